/*
 * Checks the bytes that writers send for screen operations in three dialects: ANSI, AVATAR and
 * plain text. A writer remembers where the remote cursor stands and which attribute it shows, and
 * sends only what differs; assume tells it that state, and each operation updates it. Output
 * collects inside the writer until take_output hands it over. One test reads the bytes back
 * through the emulation parser and a screen model, to see what a terminal would show.
 */
#include "doorkit/writer/writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "doorkit/terminal/emulation.h"

namespace {

using odk::Dialect;
using odk::make_writer;
using odk::TerminalWriter;

TEST(AnsiSgrChange, LeastChangeFromWhatTheTerminalShows) {
  struct Case {
    // An empty value means that the terminal's attribute is unknown, so the change must start with
    // a reset.
    std::optional<std::uint8_t> from;
    std::uint8_t to;
    const char *expected;
  };
  // Codes appear only for what differs: 0x07 to 0xCF needs no 37, because the foreground stays 7
  // under the added intensity. Intensity and blink are switched off through a reset, which leaves
  // 0x07, so colours other than grey on black must follow again: 0x0F to 0x70 sends 0, 30 and 47.
  const Case cases[] = {
      {0x07, 0x07, ""},
      {std::nullopt, 0x07, "\x1B[0m"},
      {std::nullopt, 0x1E, "\x1B[0;1;33;44m"},
      {0x07, 0x0A, "\x1B[1;32m"},    // intensity on, foreground changes
      {0x0A, 0x0C, "\x1B[31m"},      // only the foreground
      {0x0A, 0x02, "\x1B[0;32m"},    // intensity off needs a reset
      {0x87, 0x07, "\x1B[0m"},       // blink off needs a reset
      {0x07, 0xCF, "\x1B[1;5;41m"},  // bright white on flashing red
      {0x71, 0x79, "\x1B[1m"},
      {0x02, 0x71, "\x1B[34;47m"},
      {0x1F, 0x07, "\x1B[0m"},  // after a reset grey on black needs nothing more
      {0x0F, 0x70, "\x1B[0;30;47m"},
      // The IBM colour bits are the ANSI ones reversed.
      {0x00, 0x01, "\x1B[34m"},
      {0x00, 0x03, "\x1B[36m"},
      {0x00, 0x04, "\x1B[31m"},
      {0x00, 0x06, "\x1B[33m"},
      {0x00, 0x50, "\x1B[45m"},
  };
  for (const auto &c : cases) {
    // The target is turned into an int for the message, since a uint8_t would print as a
    // character.
    EXPECT_EQ(odk::ansi_sgr_change(c.from, c.to), c.expected)
        << "from " << (c.from ? std::to_string(*c.from) : "unknown") << " to " << int{c.to};
  }
}

// Each case runs operations on a fresh writer that has just been told where
// the remote stands (row 5, column 10, attribute 0x07).
struct WriterCase {
  // One run has three expected outputs, because a dialect may have a shorter command for it or
  // none at all.
  const char *name;
  std::function<void(TerminalWriter &)> run;
  std::string ansi;
  std::string avatar;
  std::string plain;
};

// Taking ints lets values above 0x7F and plain decimal arguments stand in one list, without the
// narrowing error that a list of char would give where char is signed.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

TEST(Writers, SendOnlyWhatChanges) {
  // Plain text has no command for colours or moves, so those send nothing; it clears a line with
  // blanks and as many backspaces, which bring the cursor back. ^Y takes three bytes, so AVATAR
  // sends a run of two as it is. Its count is a single byte, so 300 is split into 255 and 45.
  const WriterCase cases[] = {
      {"same attribute", [](TerminalWriter &w) { w.attribute(0x07); }, "", "", ""},
      {"attribute", [](TerminalWriter &w) { w.attribute(0x1E); }, "\x1B[1;33;44m", bytes({0x16, 0x01, 0x1E}),
       ""},
      {"blinking attribute", [](TerminalWriter &w) { w.attribute(0x8C); }, "\x1B[1;5;31m",
       bytes({0x16, 0x01, 0x0C, 0x16, 0x02}), ""},
      {"blink only", [](TerminalWriter &w) { w.attribute(0x87); }, "\x1B[5m", bytes({0x16, 0x02}), ""},
      {"same place", [](TerminalWriter &w) { w.move(5, 10); }, "", "", ""},
      {"move", [](TerminalWriter &w) { w.move(12, 34); }, "\x1B[12;34H", bytes({0x16, 0x08, 12, 34}), ""},
      {"start of the line", [](TerminalWriter &w) { w.move(5, 1); }, "\r", "\r", ""},
      {"text then a move to where it ended",
       [](TerminalWriter &w) {
         w.glyph('h');
         w.glyph('i');
         // The two glyphs took the remembered cursor from column 10 to 12, so this move has
         // nothing to send.
         w.move(5, 12);
       },
       "hi", "hi", "hi"},
      {"clear line", [](TerminalWriter &w) { w.clear_to_end_of_line(75); }, "\x1B[K", bytes({0x16, 0x07}),
       "     \b\b\b\b\b"},
      {"clear screen", [](TerminalWriter &w) { w.clear_screen(); }, "\x1B[2J\x1B[H", "\x0C", "\x0C"},
      {"repeat", [](TerminalWriter &w) { w.repeat_glyph(0xC4, 5); }, std::string(5, '\xC4'),
       bytes({0x19, 0xC4, 5}), std::string(5, '\xC4')},
      {"short repeat", [](TerminalWriter &w) { w.repeat_glyph('-', 2); }, "--", "--", "--"},
      {"long repeat", [](TerminalWriter &w) { w.repeat_glyph('=', 300); }, std::string(300, '='),
       bytes({0x19, '=', 255, 0x19, '=', 45}), std::string(300, '=')},
      {"scroll up",
       [](TerminalWriter &w) {
         // The parameters are left, top, right, bottom and lines, while AVATAR wants lines, top,
         // left, bottom, right: 1, 3, 1, 23, 80. A false result means that the dialect cannot
         // scroll a region and the caller has to redraw it.
         if (!w.scroll(1, 3, 80, 23, 1)) w.raw("redraw");
       },
       "redraw", bytes({0x16, 0x0A, 1, 3, 1, 23, 80}), "redraw"},
      {"scroll down",
       [](TerminalWriter &w) {
         // A negative number scrolls down: -3 selects command 0x0B with a count of 3.
         if (!w.scroll(2, 4, 60, 10, -3)) w.raw("redraw");
       },
       "redraw", bytes({0x16, 0x0B, 3, 4, 2, 10, 60}), "redraw"},
      {"control characters go raw", [](TerminalWriter &w) { w.control(0x05); }, "\x05", "\x05", "\x05"},
  };
  for (const auto &c : cases) {
    for (auto [dialect, expected] : {std::pair{Dialect::ansi, c.ansi}, std::pair{Dialect::avatar, c.avatar},
                                     std::pair{Dialect::plain, c.plain}}) {
      auto writer = make_writer(dialect);
      writer->assume(5, 10, 0x07);
      c.run(*writer);
      EXPECT_EQ(writer->take_output(), expected) << c.name << " in dialect " << static_cast<int>(dialect);
    }
  }
}

TEST(Writers, UnknownRemoteGetsEverythingSaid) {
  // Without assume the remote's state is unknown, so even grey on black and the top left corner
  // are sent in full.
  auto writer = make_writer(Dialect::ansi);
  writer->attribute(0x07);
  writer->move(1, 1);
  EXPECT_EQ(writer->take_output(), "\x1B[0m\x1B[1;1H");
  auto avatar = make_writer(Dialect::avatar);
  avatar->attribute(0x07);
  EXPECT_EQ(avatar->take_output(), bytes({0x16, 0x01, 0x07}));
}

TEST(Writers, AvatarClearLeavesCyan) {
  // AVATAR/0 terminals take attribute 3 on a clear: the next text restates its own.
  auto writer = make_writer(Dialect::avatar);
  writer->assume(1, 1, 0x0A);
  // The clear changes the remembered attribute to 0x03, so 0x0A is sent again below although it
  // was current before the clear. After the second clear the request for 0x03 sends nothing, since
  // the terminal already has it.
  writer->clear_screen();
  EXPECT_EQ(writer->clear_attribute(0x1F), 0x03);
  writer->attribute(0x0A);
  writer->attribute(0x03);
  writer->clear_screen();
  writer->attribute(0x03);
  EXPECT_EQ(writer->take_output(), bytes({0x0C, 0x16, 0x01, 0x0A, 0x16, 0x01, 0x03, 0x0C}));
}

TEST(Writers, AfterColumn80OnlyTheNextGlyphGoesWithoutPlacement) {
  // Terminals disagree on where a glyph in column 80 leaves the cursor, but
  // agree on where the next glyph goes.
  struct Case {
    const char *name;
    std::function<void(TerminalWriter &)> then;
    const char *expected;
  };
  const Case cases[] = {
      {"next glyph",
       [](TerminalWriter &w) {
         // This move sends nothing yet. The glyph after it lands at row 4, column 1 by wrapping,
         // so the placement can be left out.
         w.move(4, 1);
         w.glyph('c');
       },
       "abc"},
      {"line feed",
       [](TerminalWriter &w) {
         // A line feed acts on the cursor itself, which may still be at column 80 on some
         // terminals, so the held placement must go out before it. Erasing needs the same.
         w.move(4, 1);
         w.control('\n');
       },
       "ab\x1B[4;1H\n"},
      {"erase",
       [](TerminalWriter &w) {
         w.move(4, 1);
         w.clear_to_end_of_line(1);
       },
       "ab\x1B[4;1H\x1B[K"},
      {"elsewhere", [](TerminalWriter &w) { w.move(10, 5); }, "ab\x1B[10;5H"},
  };
  for (const auto &c : cases) {
    auto writer = make_writer(Dialect::ansi);
    // From column 79, a and b fill the row, which leaves the cursor's real place in doubt in every
    // case.
    writer->assume(3, 79, 0x07);
    writer->glyph('a');
    writer->glyph('b');
    c.then(*writer);
    EXPECT_EQ(writer->take_output(), c.expected) << c.name;
  }
}

// A terminal wider than 80 columns does not wrap after column 80: the line
// ends there explicitly (a region's last row scrolls with it), so the rows
// that follow start where the model has them.
TEST(Writers, OnAWideTerminalTheLineEndsAfterColumn80) {
  struct Case {
    const char *name;
    int width;
    int row;
    std::function<void(TerminalWriter &)> then;
    const char *expected;
  };
  const Case cases[] = {
      {"next glyph", 132, 3,
       [](TerminalWriter &w) {
         // The CR LF sent after b already stands at row 4, column 1, so this move adds nothing.
         w.move(4, 1);
         w.glyph('c');
       },
       "ab\r\nc"},
      {"a row further down", 100, 3, [](TerminalWriter &w) { w.move(6, 1); }, "ab\r\n\x1B[6;1H"},
      {"line feed", 132, 3, [](TerminalWriter &w) { w.control('\n'); }, "ab\r\n\n"},
      {"the region's last row scrolls", 132, 25,
       [](TerminalWriter &w) {
         // On the last row the explicit CR LF scrolls and stays on row 25, column 1, which is just
         // where this move leads.
         w.move(25, 1);
         w.glyph('c');
       },
       "ab\r\nc"},
      {"80 columns wrap by themselves", 80, 3,
       [](TerminalWriter &w) {
         w.move(4, 1);
         w.glyph('c');
       },
       "abc"},
  };
  for (const auto &c : cases) {
    auto writer = make_writer(Dialect::ansi);
    // The region covers rows 1 to 25, so row 25 is the one whose line feed scrolls.
    writer->set_geometry(25, 1, 25);
    writer->set_width(c.width);
    writer->assume(c.row, 79, 0x07);
    writer->glyph('a');
    writer->glyph('b');
    c.then(*writer);
    EXPECT_EQ(writer->take_output(), c.expected) << c.name;
  }
}

TEST(Writers, LineControlsMoveTheRememberedCursor) {
  auto writer = make_writer(Dialect::ansi);
  // The line feed keeps row 25 and column 20, BS steps to 19, and the next tab stop after that is
  // 25. Row and column are both 25 only by these numbers.
  writer->assume(25, 20, 0x07);
  writer->control('\n');  // scrolls: stays on row 25
  writer->control('\b');
  writer->control('\t');
  EXPECT_EQ(writer->remote_row(), 25);
  EXPECT_EQ(writer->remote_col(), 25);
  writer->control('\r');
  EXPECT_EQ(writer->remote_col(), 1);
}

TEST(Writers, ControlGlyphsNeverLeaveRaw) {
  for (Dialect dialect : {Dialect::ansi, Dialect::avatar, Dialect::plain}) {
    auto writer = make_writer(dialect);
    writer->assume(1, 1, 0x07);
    // glyph asks for a picture, unlike control, so a value below 0x20 must reach the terminal as
    // some printable character. These 32, the 0x7F and three runs of ten make the 63 columns
    // checked below.
    for (int ch = 0; ch < 0x20; ++ch) writer->glyph(static_cast<std::uint8_t>(ch));
    writer->glyph(0x7F);
    // ESC and ^V begin commands and ^L clears the screen, so a run of them sent raw would be
    // obeyed instead of shown.
    writer->repeat_glyph(0x1B, 10);
    writer->repeat_glyph(0x16, 10);
    writer->repeat_glyph(0x0C, 10);
    const std::string out = writer->take_output();
    // Read by a terminal, it is 63 printable glyphs on row 1 and nothing else.
    odk::ScreenModel terminal;
    odk::EmulationParser parser;
    parser.feed(terminal, out);
    // Any other state would mean that the output ends inside a command and would swallow part of
    // what is sent next.
    EXPECT_EQ(parser.state(), odk::EmulationParser::State::ground);
    EXPECT_EQ(terminal.row(), 1) << "dialect " << int(dialect);
    EXPECT_EQ(terminal.col(), 64) << "dialect " << int(dialect);
    for (int col = 1; col < 64; ++col) {
      const auto glyph = terminal.cell(1, col).glyph;
      EXPECT_TRUE(glyph >= 0x20 && glyph != 0x7F) << "column " << col << " in dialect " << int(dialect);
    }
    // AVATAR is left out because its repeat command itself uses control bytes: 0x19, the glyph and
    // a count of 10.
    if (dialect != Dialect::avatar) {
      // The length 33 is given because the list starts with a NUL, at which a plain C string would
      // end. It covers the 32 control values and 0x7F.
      EXPECT_EQ(out.find_first_of(
                    std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F"
                                "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F\x7F",
                                33)),
                std::string::npos);
    }
  }
}

}  // namespace
