// The prompt dialogs on graphics and plain terminals, and the case-blind
// contains test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/dialogs.h"
#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "screen/screen.h"
#include "state/state.h"
#include "support/temp_board.h"

namespace {

// A terminal without ANSI, on which the dialogs have no window to draw and must ask in running
// text.
od_testing::Terminal plain_terminal() {
  od_testing::Terminal t;
  t.ansi = false;
  return t;
}

// A memory session over a board, the caller alive (the menu's key wait
// checks) and a screen with something on every row behind the dialog.
class Prompt : public ::testing::Test {
 protected:
  // Not a SetUp, because the tests choose the terminal and two of them start afresh for each row
  // of a table. The ASSERT below returns from this function alone, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE; otherwise a test would go on without a board.
  void begin(od_testing::Terminal t = {}) {
    od_testing::begin(t);
    board_ = std::make_unique<tarn::testing::TempBoard>();
    ASSERT_TRUE(board_->ok()) << board_->error();
    tarn::player = tarn::PlayerRecord{};
    tarn::player.hit_points = 10;
    tarn::polltime = 1;
    // Each row gets nine characters of its own, "behind 01" to "behind 24", so a row that is lost,
    // shifted or put back in the wrong place shows up in expect_background_intact.
    for (int row = 1; row <= 24; ++row) {
      od_set_cursor(row, 1);
      od_printf("behind %02d", row);
    }
  }
  void expect_background_intact() {
    for (int row = 1; row <= 24; ++row) {
      char expected[16];
      std::snprintf(expected, sizeof expected, "behind %02d", row);
      EXPECT_EQ(od_testing::screen_row(row).substr(0, 9), expected) << "row " << row;
      // Index 9 is column 10, the first one after the text. The rest of the row must be blank,
      // which catches pieces of a frame left to the right of it.
      EXPECT_EQ(od_testing::screen_row(row).substr(9).find_first_not_of(' '), std::string::npos)
          << "row " << row;
    }
  }

  std::unique_ptr<tarn::testing::TempBoard> board_;
};

TEST_F(Prompt, BoxWaitsForAKeyOfTheSetAndRestoresTheScreen) {
  ASSERT_NO_FATAL_FAILURE(begin());
  // The x is outside the set and is passed over; the small y matches and comes back as the set
  // writes it, 'Y'.
  od_testing::feed("xy");
  EXPECT_EQ(tarn::PromptBox("Really?", "Y or N", "YN\r\n", 0), 'Y');
  expect_background_intact();
}

// Escape closes the box whatever keys it waits for: the caller's "no".
TEST_F(Prompt, EscapeClosesTheBox) {
  ASSERT_NO_FATAL_FAILURE(begin());
  od_testing::feed("x\x1b");
  EXPECT_EQ(tarn::PromptBox("Really?", "Y or N", "YN\r\n", 0), '\x1b');
  expect_background_intact();
}

TEST_F(Prompt, BoxTakesAnyKeyWithAny) {
  ASSERT_NO_FATAL_FAILURE(begin());
  od_testing::feed("%");
  // The word "any" is a keyword here and not a set of three letters: '%' is none of them and is
  // still returned.
  EXPECT_EQ(tarn::PromptBox("first", "second", "any", 1), '%');
  expect_background_intact();
}

TEST_F(Prompt, BoxWindowsAtBothPositions) {
  struct Case {
    int position;
    int top;
  };
  // The window is four rows high: title border, two lines of text and bottom border. Position 0
  // puts it on rows 10 to 13, position 1 on rows 20 to 23.
  for (const Case &c : {Case{0, 10}, Case{1, 20}}) {
    SCOPED_TRACE(c.position);
    ASSERT_NO_FATAL_FAILURE(begin());
    // No key: the wait ends the session with the window still up.
    EXPECT_THROW(tarn::PromptBox("`bright red`first line", "second line", "YN", c.position),
                 od_testing::ExitCalled);
    EXPECT_NE(od_testing::screen_row(c.top).find(" Make your choice "), std::string::npos);
    // Strings from screen_row count from 0 while screen_attribute counts columns from 1, so index
    // 4 here and column 5 below are the same border cell, and index 6 and column 7 the first
    // letter of the text.
    EXPECT_EQ(od_testing::screen_row(c.top).substr(4, 1), std::string(1, od_settings.box_chars[0]));
    EXPECT_EQ(od_testing::screen_row(c.top + 1).substr(6, 10), "first line");
    EXPECT_EQ(od_testing::screen_attribute(c.top + 1, 7), 0x0C);
    EXPECT_EQ(od_testing::screen_row(c.top + 2).substr(6, 11), "second line");
    // The colour code at the start of the first line takes up no columns and does not carry over:
    // the second line has the attribute 0x03.
    EXPECT_EQ(od_testing::screen_attribute(c.top + 2, 7), 0x03);
    EXPECT_EQ(od_testing::screen_attribute(c.top, 5), 0x09);
    // Columns 5 to 75 of the bottom border must be drawn without a gap.
    EXPECT_EQ(od_testing::screen_row(c.top + 3).substr(4, 71).find_first_of(' '), std::string::npos);
  }
}

TEST_F(Prompt, PlainBoxAnswersAsTheSetIsWrittenAndRepaints) {
  ASSERT_NO_FATAL_FAILURE(begin(plain_terminal()));
  // Throws away what begin() wrote, so that "behind 24" in the later output can come from the
  // repaint alone.
  od_testing::take_output();
  od_testing::feed("xn");
  EXPECT_EQ(tarn::PromptBox("Really? ", "(Y/N)", "YN", 0), 'N');
  const std::string out = od_testing::take_output();
  EXPECT_NE(out.find("Really? (Y/N)"), std::string::npos) << out;
  EXPECT_NE(out.find("behind 24"), std::string::npos) << "the screen is repainted";
}

// In reading mode a box is a question in line, and what was on the screen
// before it is not read out again afterwards.
TEST_F(Prompt, ReadingModeAsksInLineAndPutsNothingBack) {
  ASSERT_NO_FATAL_FAILURE(begin());
  tarn::set_reading_mode(true);
  // begin() wrote "behind" on 24 rows; that output has to go first, or the check that nothing is
  // read out again would fail on it.
  od_testing::take_output();
  od_testing::feed("n");
  const char answer = tarn::PromptBox("Really? ", "(Y/N)", "YN", 0);
  const std::string out = od_testing::take_output();
  // The mode is not part of the fixture, so it is switched off here, ahead of the checks.
  tarn::set_reading_mode(false);
  EXPECT_EQ(answer, 'N');
  EXPECT_NE(out.find("Really? (Y/N)"), std::string::npos) << out;
  EXPECT_EQ(out.find("behind"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
}

TEST_F(Prompt, StringReadsWithinLimits) {
  struct Case {
    od_testing::Terminal term;
    std::string typed;
    int max;
    std::string result;
  };
  // The control characters 1 and 2 lie below the lower limit of 32 and are dropped. Their literals
  // are split because a hex escape takes every hex digit that follows: "\x01b" in one piece would
  // be the single byte 0x1b, Escape.
  const std::vector<Case> cases = {
      {{}, "Mirel\r", 21, "Mirel"},
      {{},
       "a\x01"
       "b\x02"
       "c\r",
       21,
       "abc"},
      // Escape closes the box with no answer, which is Quit to the callers.
      {{}, "Mir\x1b", 21, ""},
      {{}, std::string(25, 'z') + "\r", 21, std::string(21, 'z')},
      {plain_terminal(), "Tobin\r", 21, "Tobin"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_NO_FATAL_FAILURE(begin(c.term));
    od_testing::feed(c.typed);
    // The old text must not survive: the Escape case expects an empty string, so the buffer has to
    // be cleared even when there is no answer. With 64 bytes there is room to see more than 21
    // characters arrive if the limit fails.
    char buffer[64] = "old";
    tarn::PromptString("Which player?", buffer, c.max, 32, 127, 0);
    EXPECT_EQ(std::string(buffer), c.result);
    if (c.term.ansi) {
      expect_background_intact();
    } else {
      EXPECT_NE(od_testing::take_output().find("behind 24"), std::string::npos) << "the screen is repainted";
    }
  }
}

TEST_F(Prompt, StringWindowIsTitledAnswer) {
  ASSERT_NO_FATAL_FAILURE(begin());
  char buffer[22] = "";
  // With no key fed, the wait ends the session while the window is up. The title is then on row
  // 20, the question on row 21, and the cursor waits on row 22 under the question's first letter.
  EXPECT_THROW(tarn::PromptString("Which player?", buffer, 21, 32, 127, 1), od_testing::ExitCalled);
  EXPECT_NE(od_testing::screen_row(20).find(" Answer "), std::string::npos);
  EXPECT_EQ(od_testing::screen_row(21).substr(6, 13), "Which player?");
  EXPECT_EQ(od_testing::cursor_row(), 22);
  EXPECT_EQ(od_testing::cursor_col(), 7);
}

TEST(GStrstr, ContainsWithoutRegardToCase) {
  struct Case {
    const char *text;
    const char *pattern;
    bool found;
  };
  // An empty pattern is contained in any text, a pattern longer than the text never is, and "nib"
  // shows that the letters of "Tobin" must also come in the right order.
  for (const Case &c :
       {Case{"Bobby", "bo", true}, Case{"Bob", "bobby", false}, Case{"Aldra the Bold", "THE b", true},
        Case{"Mirel", "", true}, Case{"", "x", false}, Case{"Tobin", "nib", false}}) {
    EXPECT_EQ(tarn::g_strstr(c.text, c.pattern) != 0, c.found) << c.text << " / " << c.pattern;
  }
}

}  // namespace
