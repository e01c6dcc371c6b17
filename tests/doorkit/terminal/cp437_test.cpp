/*
 * Checks conversion both ways between code page 437 and UTF-8: single bytes to glyphs, byte
 * streams to UTF-8 text, and decoded characters back to code page 437. A stream mixes text with
 * terminal controls, so the translator follows ANSI and AVATAR commands to know which bytes are
 * arguments and must pass unchanged. Cp437ToUtf8 carries that state from one translate call to the
 * next, so the pieces of a stream must go through one object in order. In the other direction
 * utf8_front reads one character and cp437_form gives its replacement.
 */
#include "doorkit/terminal/cp437.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Cp437, GlyphsOfTheWholeCodePage) {
  struct Case {
    int byte;
    const char *utf8;
  };
  // Bytes below 0x20 have pictures here although a stream passes some of them through: 0x0D is a
  // note as a glyph, but a carriage return in cp437_to_utf8. The two blanks stay distinct, 0x00 as
  // a space and 0xFF as U+00A0.
  const Case cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x07, "\u2022"}, {0x0D, "\u266A"}, {0x1B, "\u2190"},
      {0x1F, "\u25BC"}, {0x41, "A"},      {0x7F, "\u2302"}, {0x80, "\u00C7"}, {0xB0, "\u2591"},
      {0xB3, "\u2502"}, {0xC4, "\u2500"}, {0xCD, "\u2550"}, {0xDA, "\u250C"}, {0xDB, "\u2588"},
      {0xE1, "\u00DF"}, {0xF9, "\u2219"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(odk::cp437_glyph_utf8(static_cast<std::uint8_t>(c.byte)), c.utf8) << "byte " << c.byte;
  }
}

TEST(Cp437, StreamKeepsItsControlsAndTranslatesTheRest) {
  EXPECT_EQ(odk::cp437_to_utf8("\x1B[1;32m\xDA\xC4\xBF\r\n\b\t\a\x01 ok"),
            "\x1B[1;32m\u250C\u2500\u2510\r\n\b\t\a\u263A ok");
  // Every byte gives well-formed UTF-8 of one character.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string_view glyph = odk::cp437_glyph_utf8(static_cast<std::uint8_t>(byte));
    ASSERT_FALSE(glyph.empty());
    const auto lead = static_cast<unsigned char>(glyph[0]);
    // The lead byte tells how long the character must be. Byte 0xB0 gives U+2591, encoded E2 96
    // 91; the lead E2 lies below 0xF0, so three bytes are expected, and a second character would
    // make the size differ.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    EXPECT_EQ(glyph.size(), length) << "byte " << byte;
  }
}

// What the kit sends as a control stays a control on a UTF-8 terminal: a
// form feed that clears a plain-text screen must not show as a glyph, nor
// AVATAR's commands and their arguments.
TEST(Cp437, ControlsSentAsControlsAreNeverTranslated) {
  struct Case {
    const char *what;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a form feed",
       "\x0C"
       "menu",
       "\x0C"
       "menu"},
      {"an AVATAR attribute",
       "\x16\x01\x1F"
       "A\x1F",
       "\x16\x01\x1F"
       "A\u25BC"},
      {"an AVATAR cursor move", "\x16\x08\x0C\x01\xDB", "\x16\x08\x0C\x01\u2588"},
      {"an AVATAR scroll", "\x16\x0A\x01\x03\x01\x17\x50\x0C", "\x16\x0A\x01\x03\x01\x17\x50\x0C"},
      {"an AVATAR repeat: the glyph is a glyph, the count a count", "\x19\xC4\x07", "\x19\u2500\x07"},
      {"a sequence we do not follow", "\x1B[?25l\x01", "\x1B[?25l\u263A"},
      {"a control inside a sequence ends it", "\x1B[1\r\x02", "\x1B[1\r\u263B"},
      {"an AVATAR pattern repeat ends after its count",
       "\x16\x19\x02"
       "ab\x03\x01",
       "\x16\x19\x02"
       "ab\x03\u263A"},
      {"a stray ESC: what follows is text again", "\x1B\x01\x1B\x1B[2J\x02", "\x1B\u263A\x1B\x1B[2J\u263B"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(odk::cp437_to_utf8(c.in), c.out) << c.what;
    // The same bytes in two writes, cut anywhere.
    for (std::size_t cut = 1; cut < c.in.size(); ++cut) {
      // A new translator for each cut, so that no state from the previous cut reaches this one.
      odk::Cp437ToUtf8 stream;
      // The first result is stored before the second call because + does not fix the order in
      // which its operands are evaluated, and the second call depends on the state the first one
      // leaves.
      const std::string first = stream.translate(c.in.substr(0, cut));
      EXPECT_EQ(first + stream.translate(c.in.substr(cut)), c.out) << c.what << ", cut after " << cut;
    }
  }
  // A command split between two writes.
  odk::Cp437ToUtf8 stream;
  // ^V^A still waits for its attribute when the first write ends. The next write's first 0x0E is
  // that attribute and passes unchanged; the second 0x0E is text and becomes U+266B.
  EXPECT_EQ(stream.translate("\x16\x01"), "\x16\x01");
  EXPECT_EQ(stream.translate("\x0E\x0E"), "\x0E\u266B");
  EXPECT_EQ(stream.translate("\x1B[3"), "\x1B[3");
  EXPECT_EQ(stream.translate("2m\xDA"), "2m\u250C");
}

}  // namespace

namespace {

// The program's one UTF-8 decoder: what is a character, what is broken and
// how far a broken sequence reaches, what waits for the next read.
TEST(Utf8Front, CharactersBrokenFormsAndCuts) {
  using State = odk::Utf8Char::State;
  struct Case {
    const char *name;
    std::string bytes;
    State state;
    char32_t code;  // when ok
    std::size_t length;
  };
  // The length says how many bytes belong to the result. E2 82 followed by x is broken with length
  // 2, so x is left to be read as its own character; the same two bytes at the end of the input
  // are cut, since the third may still come. A broken run reaches four bytes at most, so five
  // stray continuation bytes give length 4.
  const Case cases[] = {
      {"ASCII", "a", State::ok, 'a', 1},
      {"a control is a character", "\x1B[", State::ok, 0x1B, 1},
      {"NUL", std::string(1, '\0'), State::ok, 0, 1},
      {"two bytes", "\xC3\xA9x", State::ok, 0xE9, 2},
      {"a C1 control is a character", "\xC2\x9B", State::ok, 0x9B, 2},
      {"three bytes", "\xE2\x82\xAC", State::ok, 0x20AC, 3},
      {"four bytes", "\xF0\x9F\x94\xA5", State::ok, 0x1F525, 4},
      {"the last code", "\xF4\x8F\xBF\xBF", State::ok, 0x10FFFF, 4},
      {"overlong '/' in two", "\xC0\xAF", State::broken, 0, 2},
      {"overlong NUL in two", "\xC0\x80", State::broken, 0, 2},
      {"overlong in two, the highest", "\xC1\xBF", State::broken, 0, 2},
      {"overlong in three", "\xE0\x80\xAF", State::broken, 0, 3},
      {"overlong e acute in three", "\xE0\x83\xA9", State::broken, 0, 3},
      {"overlong in four", "\xF0\x80\x80\xAF", State::broken, 0, 4},
      {"overlong euro in four", "\xF0\x82\x82\xAC", State::broken, 0, 4},
      {"a surrogate, the first", "\xED\xA0\x80", State::broken, 0, 3},
      {"a surrogate, the last", "\xED\xBF\xBF", State::broken, 0, 3},
      {"just below the surrogates", "\xED\x9F\xBF", State::ok, 0xD7FF, 3},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", State::broken, 0, 4},
      {"a start of five", "\xF8\x88\x80\x80\x80", State::broken, 0, 4},
      {"0xFF", "\xFFx", State::broken, 0, 1},
      {"a stray continuation byte", "\x80x", State::broken, 0, 1},
      {"a run of them is one mistake", "\x80\x80\x80\x80\x80", State::broken, 0, 4},
      {"a start without its rest", "\xC3x", State::broken, 0, 1},
      {"a start with part of its rest", "\xE2\x82x", State::broken, 0, 2},
      {"cut at the end", "\xE2\x82", State::cut, 0, 2},
      {"a lone start at the end", "\xF0", State::cut, 0, 1},
  };
  for (const Case &c : cases) {
    const odk::Utf8Char got = odk::utf8_front(c.bytes);
    EXPECT_EQ(got.state, c.state) << c.name;
    EXPECT_EQ(got.length, c.length) << c.name;
    // The code has a meaning for state ok alone; the zeros in the other rows only fill the field.
    if (c.state == State::ok) {
      EXPECT_EQ(static_cast<std::uint32_t>(got.code), static_cast<std::uint32_t>(c.code)) << c.name;
    }
  }
}

TEST(Utf8Front, CodePage437Forms) {
  // One character may become several bytes or none. The euro sign becomes three letters, a
  // character without a likeness becomes a question mark, and C1 controls, combining marks and
  // zero-width characters vanish, so the length of the text can change.
  const std::pair<char32_t, const char *> cases[] = {
      {'A', "A"},      {0x1B, "\x1B"}, {0xE9, "\x82"},  {0x2591, "\xB0"}, {0x00A0, "\xFF"},
      {0x20AC, "EUR"}, {0x0151, "o"},  {0x2026, "..."}, {0x1F525, "?"},   {0x2603, "?"},
      {0x9B, ""},      {0x0301, ""},   {0x200D, ""},    {0xFEFF, ""},
  };
  for (const auto &[code, want] : cases)
    EXPECT_EQ(odk::cp437_form(code), want) << std::hex << static_cast<std::uint32_t>(code);
}

}  // namespace
