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

// A stream of code-page-437 bytes as UTF-8. CR, LF, BS, BEL, TAB and ESC pass
// as they are, since in a stream they act as controls (ESC starts the writers'
// sequences, whose other bytes are plain ASCII); every other byte becomes the
// UTF-8 form of its glyph.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace odk
