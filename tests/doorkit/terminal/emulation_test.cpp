/*
 * Feeds ANSI and AVATAR byte streams to an EmulationParser and checks the ScreenModel it draws on.
 * The parser holds an unfinished command between calls, while the screen holds the cells, the
 * cursor and the current attribute, so both must stay paired for the length of a stream. Rows and
 * columns count from 1. An attribute byte has the foreground in its low four bits, the background
 * in the next three and blink in the top bit.
 */
#include "doorkit/terminal/emulation.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using odk::EmulationParser;
using odk::ScreenModel;

// row_text returns the full width of a row, so expected text needs trailing blanks before it can
// compare equal.
std::string padded(std::string text) {
  text.resize(odk::kScreenCols, ' ');
  return text;
}

// A new pair starts at row 1, column 1 in attribute 0x07 with the parser in its ground state; the
// expected cursors and attributes below count from there.
struct Rendered {
  ScreenModel screen;
  EmulationParser parser;
};

// Repeated calls on the same pair continue one stream, so a command may begin in one call and end
// in the next.
void render(Rendered &out, std::string_view bytes) {
  out.parser.feed(out.screen, bytes);
}

// Equal means the same cursor, the same current attribute and the same cells, colours included.
// What the parser still holds is not compared.
bool same_screen(const ScreenModel &a, const ScreenModel &b) {
  if (a.row() != b.row() || a.col() != b.col() || a.attribute() != b.attribute()) return false;
  for (int r = 1; r <= odk::kScreenRows; ++r) {
    for (int c = 1; c <= odk::kScreenCols; ++c) {
      if (!(a.cell(r, c) == b.cell(r, c))) return false;
    }
  }
  return true;
}

TEST(Emulation, AnsiArtRendersAsOnTheDosConsole) {
  Rendered out;
  // The cursor moves are relative to where the text ended. "at 3,5" leaves the cursor at row 3,
  // column 11; two up and three right lead to row 1, column 14 for "up". That ends in column 16,
  // and one down and ten left put x at row 2, column 6.
  render(out,
         "\x1B[2J\x1B[1;33;44mTitle\x1B[0m\r\n"
         "\x1B[3;5Hat 3,5\x1B[2A\x1B[3Cup\x1B[1B\x1B[10Dx"
         "\x1B[5;1H\x01\x10\x1E\xDB"
         "\x1B[7;1H1234567890\x1B[7;4H\x1B[K"
         "\x1B[s\x1B[20;20H\x1B[u*");
  EXPECT_EQ(out.screen.row_text(1), padded("Title        up"));
  EXPECT_EQ(out.screen.row_text(2), padded("     x"));
  EXPECT_EQ(out.screen.row_text(3), padded("    at 3,5"));
  EXPECT_EQ(out.screen.row_text(5), padded("\x01\x10\x1E\xDB"));  // shown as glyphs, as ANSI.SYS does
  EXPECT_EQ(out.screen.row_text(7), padded("123*"));
  // Bright yellow on blue: ANSI numbers yellow 3 and blue 4, the PC attribute has them as 6 and 1.
  // Intensity adds 8 to the foreground, giving 0x1E.
  EXPECT_EQ(out.screen.cell(1, 1).attr, 0x1E);
  EXPECT_EQ(out.screen.cell(3, 5).attr, 0x07);
  EXPECT_EQ(out.screen.row(), 7);
  EXPECT_EQ(out.screen.col(), 5);
}

TEST(Emulation, SelectGraphicRendition) {
  struct Case {
    const char *sequence;
    int attr;
  };
  // Reverse is kept apart from the colours that were set. 31;42 is 0x24 and shows as 0x42 once
  // reversed; code 27 brings 0x24 back, and a second 7 changes nothing. Codes 39 and 49 restore
  // the default colours but leave intensity on, hence 0x0F. An empty parameter counts as 0, so
  // ";1" resets and then sets intensity.
  const Case cases[] = {
      {"\x1B[m", 0x07},
      {"\x1B[0m", 0x07},
      {"\x1B[1m", 0x0F},
      {"\x1B[5m", 0x87},
      {"\x1B[31m", 0x04},
      {"\x1B[32;41m", 0x42},
      {"\x1B[1;34m\x1B[22m", 0x01},
      {"\x1B[5;1m\x1B[25m", 0x0F},
      {"\x1B[1;33;44m\x1B[39;49m", 0x0F},
      {"\x1B[31;42m\x1B[7m", 0x42},         // reverse swaps the colours shown
      {"\x1B[31;42m\x1B[7m\x1B[7m", 0x42},  // twice is still reversed
      {"\x1B[31;42m\x1B[7m\x1B[27m", 0x24},
      {"\x1B[7m\x1B[32m", 0x20},     // colours set while reversed show reversed
      {"\x1B[31;42m\x1B[8m", 0x22},  // concealed: foreground as the background
      {"\x1B[1;31m\x1B[0;36m", 0x03},
      {"\x1B[38;5;1m", 0x07},  // extended colours: their 5 is no blink
      {"\x1B[4m", 0x07},       // underline: not on a PC screen
      {"\x1B[;1m", 0x0F},
  };
  for (const auto &c : cases) {
    Rendered out;
    render(out, c.sequence);
    EXPECT_EQ(out.screen.attribute(), c.attr) << testing::PrintToString(std::string(c.sequence));
  }
}

TEST(Emulation, EraseInDisplay) {
  struct Case {
    const char *sequence;
    const char *row1;
    const char *row2;
    const char *row3;
    int row;
    int col;
  };
  const Case cases[] = {
      {"\x1B[J", "aaaa", "bb", "", 2, 3},
      {"\x1B[0J", "aaaa", "bb", "", 2, 3},
      {"\x1B[1J", "", "   b", "cccc", 2, 3},
      {"\x1B[2J", "", "", "", 1, 1},  // ANSI.SYS homes the cursor
  };
  for (const auto &c : cases) {
    Rendered out;
    // The cursor stands on the third b. Erasing includes its cell in both directions: to the end
    // leaves "bb", from the start leaves only the b in column 4.
    render(out, "aaaa\r\nbbbb\r\ncccc\x1B[2;3H");
    render(out, c.sequence);
    // Adding 1 skips the ESC, so that a failure message does not send a live sequence to the
    // terminal showing it.
    EXPECT_EQ(out.screen.row_text(1), padded(c.row1)) << c.sequence + 1;
    EXPECT_EQ(out.screen.row_text(2), padded(c.row2)) << c.sequence + 1;
    EXPECT_EQ(out.screen.row_text(3), padded(c.row3)) << c.sequence + 1;
    EXPECT_EQ(out.screen.row(), c.row);
    EXPECT_EQ(out.screen.col(), c.col);
  }
}

TEST(Emulation, CursorMovesStopAtTheEdges) {
  Rendered out;
  // The far moves stop at row 1, column 1, and a position of 0;0 means the same corner, so @ lands
  // there. 999;999 stops at the opposite corner.
  render(out, "\x1B[99A\x1B[99D\x1B[0;0H@\x1B[999;999H");
  EXPECT_EQ(out.screen.row_text(1), padded("@"));
  EXPECT_EQ(out.screen.row(), 25);
  EXPECT_EQ(out.screen.col(), 80);
  render(out, "\x1B[5;5f\x1B[0A\x1B[C");  // 0 counts as 1
  EXPECT_EQ(out.screen.row(), 4);
  EXPECT_EQ(out.screen.col(), 6);
}

// The A after each sequence must land in column 1: a sequence byte shown as text would push it to
// the right, and a parser still waiting for more would swallow it.
TEST(Emulation, UnknownSequencesLeaveNoTrace) {
  const char *cases[] = {
      "\x1B[?25lA",  // private marker
      "\x1B[=7hA",
      "\x1B[1 qA",  // intermediate byte
      "\x1B[5nA",   // device status report: not ANSI.SYS
      "\x1B(BA",    // ESC not followed by [
      "\x1B"
      "7A",
      "\x1B[99999999999999999999mA",  // absurd parameter
      "\x1B[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;31mA",
  };
  for (const char *sequence : cases) {
    Rendered out;
    render(out, sequence);
    EXPECT_EQ(out.screen.row_text(1), padded("A")) << testing::PrintToString(std::string(sequence));
    EXPECT_EQ(out.parser.state(), EmulationParser::State::ground);
  }
}

TEST(Emulation, OnlyTheFirstSixteenParametersCount) {
  Rendered out;
  // 32 is the sixteenth parameter and still counts, giving intense green, 0x0A. The 5s and the 44
  // after it are dropped; had they counted, blink and a blue background would make it 0x9A.
  render(out, "\x1B[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;32;5;5;5;44mX");
  EXPECT_EQ(out.screen.attribute(), 0x0A);
}

TEST(Emulation, ControlInsideASequenceEndsIt) {
  Rendered out;
  // The control ends the sequence and also does its own work. CR returns to column 1 and LF goes
  // down a row, so "cd" starts row 2; without the CR it would start in column 3.
  render(out, "ab\x1B[1\r\x1B[\ncd");
  EXPECT_EQ(out.screen.row_text(1), padded("ab"));
  EXPECT_EQ(out.screen.row_text(2), padded("cd"));
}

TEST(Emulation, AvatarCommands) {
  struct Case {
    std::string bytes;
    const char *row1;
    const char *row2;
    int row;
    int col;
    int attr;
  };
  // Arguments are raw bytes, not digits: ^V^H takes a row and a column, ^Y a glyph and a count. In
  // the case with y and z the cursor goes from 2,5 up one and right two, so y lands at 1,7; down
  // one and left two from column 8 puts z at 2,6.
  const Case cases[] = {
      {"ab\x16\x01\x1E"
       "c",
       "abc", "", 1, 4, 0x1E},
      {std::string("\x16\x01\x9E"), "", "", 1, 1, 0x1E},  // blink masked off
      {"\x16\x01\x1E\x16\x02", "", "", 1, 1, 0x9E},
      {"\x16\x08\x02\x05x", "", "    x", 2, 6, 0x07},
      {"\x16\x08\x02\x05\x16\x03\x16\x06\x16\x06y\x16\x04\x16\x05\x16\x05z", "      y", "     z", 2, 7, 0x07},
      {"\x19-\x05", "-----", "", 1, 6, 0x07},
      {"abcdef\x16\x08\x01\x03\x16\x07", "ab", "", 1, 3, 0x07},
      {"xyz\x0C", "", "", 1, 1, 0x03},                         // AVATAR/0: ^L clears and sets cyan
      {"\x1B[7m\x16\x01\x70\x1B[32m", "", "", 1, 1, 0x72},     // ^V^A ends reverse video
      {"\x16\x09\x16\x0C\x01\x02\x03k", "k", "", 1, 2, 0x07},  // AVATAR/0+ extras skipped whole
      {"\x16\x19\x02"
       "ab\x03k",
       "k", "", 1, 2, 0x07},  // pattern repeat skipped whole
  };
  for (const auto &c : cases) {
    Rendered out;
    render(out, c.bytes);
    EXPECT_EQ(out.screen.row_text(1), padded(c.row1)) << testing::PrintToString(c.bytes);
    EXPECT_EQ(out.screen.row_text(2), padded(c.row2)) << testing::PrintToString(c.bytes);
    EXPECT_EQ(out.screen.row(), c.row) << testing::PrintToString(c.bytes);
    EXPECT_EQ(out.screen.col(), c.col) << testing::PrintToString(c.bytes);
    EXPECT_EQ(out.screen.attribute(), c.attr) << testing::PrintToString(c.bytes);
  }
}

TEST(Emulation, AvatarScrollsARegion) {
  Rendered out;
  render(out, "AAAA\r\nBBBB\r\nCCCC\r\nDDDD");
  // The arguments are lines, top, left, bottom, right. Columns 2 and 3 of each row take those of
  // the row below, so AAAA becomes ABBA, while columns 1 and 4 stay.
  render(out, std::string("\x16\x0A\x01\x01\x02\x03\x03"));  // up 1: rows 1-3, columns 2-3
  EXPECT_EQ(out.screen.row_text(1), padded("ABBA"));
  EXPECT_EQ(out.screen.row_text(2), padded("BCCB"));
  EXPECT_EQ(out.screen.row_text(3), padded("C  C"));
  // 0x50 is column 80. Row 2 moves to row 4 and overwrites DDDD, and rows 2 and 3 open blank.
  render(out, std::string("\x16\x0B\x02\x02\x01\x04\x50"));  // down 2: rows 2-4, all columns
  EXPECT_EQ(out.screen.row_text(2), padded(""));
  EXPECT_EQ(out.screen.row_text(3), padded(""));
  EXPECT_EQ(out.screen.row_text(4), padded("BCCB"));
}

TEST(Emulation, SequencesSplitAnywhereGiveTheSameScreen) {
  const std::string streams[] = {
      "\x1B[1;33;44mHi\x1B[0m",
      "x\x1B[12;40Hy\x1B[2K\x1B[s\x1B[1;1H\x1B[u!",
      std::string("\x16\x01\x1E\x16\x08\x05\x07@\x19=\x04\x16\x0A\x01\x01\x01\x19\x50"),
      "\x1B[?25l\x1B[38;5;200mZ",
  };
  for (const auto &stream : streams) {
    Rendered whole;
    render(whole, stream);
    for (std::size_t split = 1; split < stream.size(); ++split) {
      Rendered pieces;
      render(pieces, stream.substr(0, split));
      render(pieces, stream.substr(split));
      EXPECT_TRUE(same_screen(whole.screen, pieces.screen))
          << testing::PrintToString(stream) << " split at " << split;
    }
    Rendered bytes;
    // One byte per call stops the parser at every point within one run, where the loop above
    // interrupts it only once per run.
    for (char c : stream) render(bytes, std::string(1, c));
    EXPECT_TRUE(same_screen(whole.screen, bytes.screen)) << testing::PrintToString(stream) << " byte by byte";
  }
}

TEST(Emulation, DosTextEndsAtCtrlZ) {
  Rendered out;
  const std::string file = std::string("art\x19\x1A\x03") + "\x1A" + "SAUCE00 record";
  // The last argument makes a 0x1A in the text end the input. The six bytes used are "art" and the
  // three of the repeat, which draws glyph 0x1A three times; the ending 0x1A itself is not
  // counted.
  const std::size_t used = out.parser.feed(out.screen, file, true);
  // The 0x1A inside ^Y's arguments is a count, not the end of the file.
  EXPECT_EQ(used, 6u);
  EXPECT_EQ(out.screen.row_text(1), padded("art\x1A\x1A\x1A"));
}

}  // namespace
