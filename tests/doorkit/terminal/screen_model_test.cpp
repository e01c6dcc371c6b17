/*
 * Drives a ScreenModel directly, without a parser, to fix how glyphs, line controls, scrolling,
 * erasing and resizing act on its cells. All of these work from a shared cursor, counted from 1,
 * and a current attribute that also colours newly opened rows. A scroll region limits what a line
 * feed on its last row moves. Resizing drops that region, so it has to be set again afterwards.
 */
#include "doorkit/terminal/screen_model.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using odk::ScreenModel;

// Line controls act as controls here. LF alone keeps the column, so callers that want a new line
// at column 1 send CR as well.
void type(ScreenModel &screen, std::string_view text) {
  for (char c : text) screen.put(static_cast<std::uint8_t>(c));
}

std::string padded(std::string text) {
  text.resize(odk::kScreenCols, ' ');
  return text;
}

TEST(ScreenModel, LineControlsPlaceText) {
  ScreenModel screen;
  // T overwrites the t of "two" and leaves the cursor in column 2; LF keeps that column and BS
  // steps back to 1. "three" then ends at column 6, TAB goes to 9, X moves on to 10, and BEL moves
  // nothing.
  type(screen, "one\n\rtwo\rT\n\bthree\tX\a");
  EXPECT_EQ(screen.row_text(1), padded("one"));
  EXPECT_EQ(screen.row_text(2), padded("Two"));
  // LF keeps the column; BS stops at nothing but column 1; TAB goes to 9.
  EXPECT_EQ(screen.row_text(3), padded("three   X"));
  EXPECT_EQ(screen.row(), 3);
  EXPECT_EQ(screen.col(), 10);
}

TEST(ScreenModel, TabStopsEveryEightColumnsUpToTheLast) {
  struct Case {
    int from;
    int to;
  };
  // Stops lie at 9, 17 and so on up to 73. A tab on a stop goes to the next one, so 9 leads to 17;
  // from 73 the next would be 81, so the cursor is held at 80 and does not wrap.
  for (auto [from, to] : {Case{1, 9}, Case{8, 9}, Case{9, 17}, Case{72, 73}, Case{73, 80}, Case{80, 80}}) {
    ScreenModel screen;
    screen.set_cursor(1, from);
    screen.put('\t');
    EXPECT_EQ(screen.col(), to) << "from " << from;
  }
}

TEST(ScreenModel, GlyphInColumn80WrapsAtOnceAndTheLastRowScrolls) {
  ScreenModel screen;
  // Two glyphs from column 79 fill the row, and the second wraps to row 25 at once, without
  // waiting for a third. Nothing scrolls yet, since row 25 is still free.
  screen.set_cursor(24, 79);
  screen.set_attribute(0x1E);
  type(screen, "ab");
  EXPECT_EQ(screen.row(), 25);
  EXPECT_EQ(screen.col(), 1);
  screen.set_cursor(25, 80);
  type(screen, "c");
  // Row 25 went up to 24 and a new row opened in the current attribute.
  EXPECT_EQ(screen.row_text(23).substr(78), "ab");
  // substr counts from 0, so index 79 is column 80.
  EXPECT_EQ(screen.row_text(24).substr(79), "c");
  EXPECT_EQ(screen.row_text(25), padded(""));
  EXPECT_EQ(screen.cell(25, 1).attr, 0x1E);
  EXPECT_EQ(screen.row(), 25);
  EXPECT_EQ(screen.col(), 1);
}

TEST(ScreenModel, LineFeedOnTheLastRowScrollsTheWholeScreen) {
  ScreenModel screen;
  for (int i = 1; i <= 26; ++i) type(screen, std::to_string(i) + "\r\n");
  EXPECT_EQ(screen.row_text(1), padded("3"));
  EXPECT_EQ(screen.row_text(24), padded("26"));
  EXPECT_EQ(screen.row_text(25), padded(""));
}

// Fills row 1 with ten As, row 2 with ten Bs and so on to Y in row 25, so the letters found after
// a scroll tell which row they came from.
class RegionScroll : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int r = 1; r <= odk::kScreenRows; ++r) {
      screen_.set_cursor(r, 1);
      type(screen_, std::string(10, static_cast<char>('A' + r - 1)));
    }
    // The cursor is parked amid the ten Gs of row 7, so that erasing to either side leaves some of
    // them.
    screen_.set_cursor(7, 7);
  }
  ScreenModel screen_;
};

TEST_F(RegionScroll, UpMovesOnlyTheRegion) {
  screen_.set_attribute(0x20);
  // A Region is left, top, right, bottom: here columns 3 to 5 of rows 2 to 4. The row that opens
  // at the bottom takes the current attribute 0x20 inside those columns only; column 6 keeps 0x07.
  screen_.scroll_up(odk::Region{3, 2, 5, 4}, 1);
  EXPECT_EQ(screen_.row_text(1), padded("AAAAAAAAAA"));
  EXPECT_EQ(screen_.row_text(2), padded("BBCCCBBBBB"));
  EXPECT_EQ(screen_.row_text(3), padded("CCDDDCCCCC"));
  EXPECT_EQ(screen_.row_text(4), padded("DD   DDDDD"));
  EXPECT_EQ(screen_.row_text(5), padded("EEEEEEEEEE"));
  EXPECT_EQ(screen_.cell(4, 3).attr, 0x20);
  EXPECT_EQ(screen_.cell(4, 6).attr, 0x07);
  EXPECT_EQ(screen_.row(), 7);  // scrolling leaves the cursor
  EXPECT_EQ(screen_.col(), 7);
}

TEST_F(RegionScroll, DownMovesOnlyTheRegion) {
  // Of rows 2 to 4 only B fits after moving down two; C and D leave the region and are lost,
  // without reaching row 5.
  screen_.scroll_down(odk::Region{1, 2, 80, 4}, 2);
  EXPECT_EQ(screen_.row_text(2), padded(""));
  EXPECT_EQ(screen_.row_text(3), padded(""));
  EXPECT_EQ(screen_.row_text(4), padded("BBBBBBBBBB"));
  EXPECT_EQ(screen_.row_text(5), padded("EEEEEEEEEE"));
}

TEST_F(RegionScroll, MoreLinesThanTheRegionHoldsClearsIt) {
  // Five lines are more than the two rows hold. Both come out blank, and row 4 is not pulled in.
  screen_.scroll_up(odk::Region{1, 2, 80, 3}, 5);
  EXPECT_EQ(screen_.row_text(1), padded("AAAAAAAAAA"));
  EXPECT_EQ(screen_.row_text(2), padded(""));
  EXPECT_EQ(screen_.row_text(3), padded(""));
  EXPECT_EQ(screen_.row_text(4), padded("DDDDDDDDDD"));
}

TEST_F(RegionScroll, ErasingAroundTheCursor) {
  struct Case {
    void (ScreenModel::*erase)();
    const char *row6;
    const char *row7;
    const char *row8;
  };
  const Case cases[] = {
      {&ScreenModel::clear_to_end_of_line, "FFFFFFFFFF", "GGGGGG", "HHHHHHHHHH"},
      {&ScreenModel::clear_to_start_of_line, "FFFFFFFFFF", "       GGG", "HHHHHHHHHH"},
      {&ScreenModel::clear_line, "FFFFFFFFFF", "", "HHHHHHHHHH"},
      {&ScreenModel::clear_to_end_of_screen, "FFFFFFFFFF", "GGGGGG", ""},
      {&ScreenModel::clear_to_start_of_screen, "", "       GGG", "HHHHHHHHHH"},
  };
  for (const auto &c : cases) {
    // The framework calls SetUp once per test, not per case, so the screen is refilled here.
    // Typing the ten letters again is enough, because the columns beyond them hold blanks
    // throughout.
    SetUp();
    (screen_.*c.erase)();
    EXPECT_EQ(screen_.row_text(6), padded(c.row6));
    EXPECT_EQ(screen_.row_text(7), padded(c.row7));
    EXPECT_EQ(screen_.row_text(8), padded(c.row8));
  }
}

TEST(ScreenModel, CursorIsClampedAndRestored) {
  ScreenModel screen;
  screen.set_cursor(0, 200);
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.col(), 80);
  screen.set_cursor(5, 6);
  screen.save_cursor();
  // The move stops at the corner and does not touch the saved position, which restore_cursor then
  // brings back.
  screen.move_cursor(-10, -10);
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.col(), 1);
  screen.restore_cursor();
  EXPECT_EQ(screen.row(), 5);
  EXPECT_EQ(screen.col(), 6);
}

}  // namespace

namespace {

// Line feeds on the region's last row scroll only the region; rows outside
// it stay, and the count of such scrolls tells that they happened.
TEST(ScreenModel, ALineFeedOnTheRegionsLastRowScrollsOnlyTheRegion) {
  ScreenModel screen;
  screen.resize(30);
  type(screen, "bar\n\r\n\r");
  for (int n = 3; n <= 30; ++n) type(screen, "line " + std::to_string(n) + (n < 30 ? "\n\r" : ""));
  // Setting the region leaves the cursor on row 30; the next line feed scrolls the region because
  // of that.
  screen.set_scroll_region(3, 30);
  EXPECT_EQ(screen.take_region_scrolls(), 0);
  type(screen, "\n\rnew");
  // Taking the count also clears it: the second scroll below is reported as 1 again, not 2.
  EXPECT_EQ(screen.take_region_scrolls(), 1);
  EXPECT_EQ(screen.row_text(1), padded("bar"));
  EXPECT_EQ(screen.row_text(3), padded("line 4"));
  EXPECT_EQ(screen.row_text(29), padded("line 30"));
  EXPECT_EQ(screen.row_text(30), padded("new"));
  EXPECT_EQ(screen.row(), 30);
  // A glyph in column 80 of the last row wraps into the region too.
  screen.set_cursor(30, 1);
  type(screen, std::string(80, 'x'));
  EXPECT_EQ(screen.take_region_scrolls(), 1);
  EXPECT_EQ(screen.row_text(29), std::string(80, 'x'));
  EXPECT_EQ(screen.row_text(1), padded("bar"));
  // An invalid region is the whole screen.
  for (auto [top, bottom] : {std::pair{5, 5}, std::pair{0, 10}, std::pair{3, 31}}) {
    screen.set_scroll_region(top, bottom);
    EXPECT_TRUE(screen.whole_screen_scrolls()) << top << ".." << bottom;
  }
}

// A screen that changes size keeps its top rows, or, when the cursor's row is
// gone, moves up with it; the region becomes the whole screen.
TEST(ScreenModel, ResizingKeepsTheCursorsLineInSight) {
  struct Case {
    int rows;
    int cursor_row;   // before
    int expect_row;   // after
    const char *top;  // row 1 after
  };
  const Case cases[] = {{50, 20, 20, "row 1"},
                        {24, 20, 20, "row 1"},
                        {24, 25, 24, "row 2"},
                        {10, 25, 10, "row 16"},
                        {500, 25, 25, "row 1"}};
  for (const Case &c : cases) {
    ScreenModel screen;
    for (int r = 1; r <= 25; ++r) {
      screen.set_cursor(r, 1);
      type(screen, "row " + std::to_string(r));
    }
    screen.set_cursor(c.cursor_row, 1);
    screen.set_scroll_region(3, 25);
    // Rows are dropped from the top only as far as the cursor needs. Going to 10 rows with the
    // cursor on 25 drops 15, so "row 16" comes first and the cursor is on row 10; going to 24 with
    // the cursor on 20 drops none from the top.
    screen.resize(c.rows);
    // A height beyond kMaxRows, such as the 500 asked for above, is cut to that limit.
    EXPECT_EQ(screen.rows(), std::min(c.rows, odk::kMaxRows));
    EXPECT_EQ(screen.row(), c.expect_row) << c.rows;
    EXPECT_EQ(screen.row_text(1), padded(c.top)) << c.rows;
    EXPECT_TRUE(screen.whole_screen_scrolls());
    if (c.rows > 25) {
      EXPECT_EQ(screen.row_text(26), padded("")) << c.rows;
    }
  }
}

}  // namespace
