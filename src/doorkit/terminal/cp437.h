// Code page 437, the character set of BBS terminals, and its Unicode forms for
// consoles and clients that speak UTF-8. Pure functions; used by the kit's
// connection when it translates what the writers send.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace odk {

// The UTF-8 form of the glyph that code page 437 shows for `glyph`, the bytes
// below 0x20 and 0x7F included (0x01 is a smiling face, 0x1B a left arrow).
// 0x00 shows as a blank.
std::string_view cp437_glyph_utf8(std::uint8_t glyph);

// A stream of code-page-437 bytes, as the writers and screen files send it,
// as UTF-8. Only glyphs are translated: what the kit's emulation takes as a
// control passes as it is (BEL, BS, TAB, LF, CR, the form feed, escape
// sequences, AVATAR's ^V commands with their arguments and the count of a ^Y
// repeat), so that a control sent as a control never shows as a glyph. Every
// other byte becomes the UTF-8 form of its glyph, the repeated character of
// ^Y included. The state carries over, so a sequence may arrive in pieces.
class Cp437ToUtf8 {
 public:
  std::string translate(std::string_view bytes);

 private:
  enum class State : std::uint8_t { text, escape, escape_rest, csi, csi_rest, avatar, avatar_args, repeat, repeat_count };
  State state_ = State::text;
  std::size_t args_left_ = 0;
  bool pattern_length_next_ = false;  // ^V^Y: the first argument says how many follow
};

// One stream from its start (see Cp437ToUtf8).
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace odk
