// Code page 437, the character set of BBS terminals, and its Unicode forms for
// consoles and clients that speak UTF-8. Pure functions; used by the kit's
// connection when it translates what the writers send.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "doorkit/services.h"
#include "doorkit/terminal/code_grammar.h"

namespace odk {

// cp437_glyph_utf8, the UTF-8 form of one glyph, is in services.h.

// A stream of code-page-437 bytes, as the writers and screen files send it,
// as UTF-8. Only glyphs are translated: the bytes the kit's code grammar
// (code_grammar.h, the emulation's too) reads as controls or as parts of a
// code pass as they are (BEL, BS, TAB, LF, CR, the form feed, escape
// sequences, AVATAR's ^V commands with their arguments and the count of a ^Y
// repeat), so that a control sent as a control never shows as a glyph. Every
// other byte becomes the UTF-8 form of its glyph, the repeated character of
// ^Y included. The state carries over, so a sequence may arrive in pieces.
class Cp437ToUtf8 {
 public:
  std::string translate(std::string_view bytes);

 private:
  CodeGrammar grammar_;
};

// One stream from its start (see Cp437ToUtf8).
std::string cp437_to_utf8(std::string_view bytes);

// The nearest plain spelling of a character code page 437 lacks: a letter
// without its marks ("a" for U+0101), a sign as it is usually written
// ("EUR", "...", quotes and dashes as ASCII). Empty when there is none (an
// emoji) or the character is ASCII.
std::string_view plain_form(char32_t code);

}  // namespace odk
