/*
 * Opens and removes windows over a text screen and checks the kit's model of that screen: frame,
 * title, cursor and colours. A window has to give back what it covered, so the tests copy the
 * model before opening one and compare after removing it. Nested windows come off in the reverse
 * of their opening order, and a window that is refused must leave both the screen and the output
 * alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "doorkit/calls/output.h"
#include "doorkit/calls/output_fixture.h"
#include "doorkit/doorkit.h"

namespace {

class Windows : public OutputTest {
 protected:
  // A screen of varied text and colours under the windows.
  void fill_screen() {
    od_clr_scr();
    // Each row gets its own letter, 'b' in row 1 to 'y' in row 24, so a row restored from the
    // wrong place is noticed.
    for (int r = 1; r <= 24; ++r) {
      od_set_cursor(r, 1);
      od_printf("`%s`Line %02d %s", r % 3 ? "bright green" : "white on blue", r,
                std::string(60, 'a' + r % 26).c_str());
    }
    od_set_cursor(5, 7);
    od_set_attrib(0x4E);
  }

  static bool same_screen(const odk::ScreenModel &a, const odk::ScreenModel &b) {
    for (int r = 1; r <= odk::kScreenRows; ++r) {
      for (int c = 1; c <= odk::kScreenCols; ++c) {
        if (!(a.cell(r, c) == b.cell(r, c))) return false;
      }
    }
    // Cursor and attribute count too: were one of them wrong, the next text would land elsewhere
    // or in another colour.
    return a.row() == b.row() && a.col() == b.col() && a.attribute() == b.attribute();
  }
};

TEST_F(Windows, FrameTitleAndInside) {
  // Different digits show which character goes where: 1 2 3 along the top, 4 left, 8 right, 5 and
  // 6 the lower corners, 7 the bottom.
  std::memcpy(od_settings.box_chars, "12345678", 8);
  void *window = od_window_create(5, 10, 20, 13, "Answer", 0x09, 0x0B, 0x00, 0);
  ASSERT_NE(window, nullptr);
  // Columns 5 to 20 leave 14 cells between the corners; the title with its two blanks takes 8, so
  // 3 edge characters stand on each side.
  EXPECT_EQ(row(10), padded("    1222 Answer 2223"));
  EXPECT_EQ(row(11), padded("    4              8"));
  EXPECT_EQ(row(12), padded("    4              8"));
  EXPECT_EQ(row(13), padded("    5777777777777776"));
  const auto &model = odk::screen_model();
  EXPECT_EQ(model.cell(10, 5).attr, 0x09);
  EXPECT_EQ(model.cell(10, 9).attr, 0x0B);  // the blank before the title is the title's
  EXPECT_EQ(model.cell(10, 16).attr, 0x0B);
  EXPECT_EQ(model.cell(10, 17).attr, 0x09);
  EXPECT_EQ(model.cell(11, 6).attr, 0x00);
  EXPECT_EQ(model.row(), 11);  // text starts inside
  EXPECT_EQ(model.col(), 6);
}

TEST_F(Windows, TitleIsCutToTheTopEdge) {
  struct Case {
    const char *title;
    const char *top;
  };
  // Between the corners are 6 cells: "ab" with its blanks takes 4 and leaves one edge character on
  // each side, while "abcdefgh" keeps the leading blank and 5 letters and loses the blank behind
  // it.
  const Case cases[] = {
      {"", "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xBF"},
      {"ab", "\xDA\xC4 ab \xC4\xBF"},
      {"abc", "\xDA abc \xC4\xBF"},  // an odd space goes after the title
      {"abcd", "\xDA abcd \xBF"},
      {"abcdefgh", "\xDA abcde\xBF"},
  };
  for (const auto &c : cases) {
    start(Caller{});
    ASSERT_NE(od_window_create(1, 1, 8, 3, c.title, 7, 7, 7, 0), nullptr);
    EXPECT_EQ(row(1).substr(0, 8), c.top) << c.title;
  }
}

TEST_F(Windows, RemovedInReverseOrderTheyGiveBackTheScreenExactly) {
  for (Caller caller : {Caller{true, false, false}, Caller{false, true, false}, Caller{false, false, true}}) {
    start(caller);
    fill_screen();
    const odk::ScreenModel before = odk::screen_model();
    void *outer = od_window_create(3, 2, 77, 19, "Color Help Screen", 0x02, 0x0A, 0x02, 0);
    ASSERT_NE(outer, nullptr);
    od_printf("`bright red`text inside");
    // Copied after the text, so removing the inner window must also bring back the cursor and
    // colour which that text left.
    const odk::ScreenModel with_outer = odk::screen_model();
    void *inner = od_window_create(5, 10, 75, 13, "Make your choice", 0x09, 0x0B, 0x00, 0);
    ASSERT_NE(inner, nullptr);
    EXPECT_FALSE(od_window_remove(outer));  // not the last one opened
    EXPECT_TRUE(od_window_remove(inner));
    EXPECT_TRUE(same_screen(with_outer, odk::screen_model()));
    EXPECT_FALSE(od_window_remove(inner));  // already gone
    EXPECT_TRUE(od_window_remove(outer));
    EXPECT_TRUE(same_screen(before, odk::screen_model()));
    EXPECT_EQ(od_settings.current_attribute, 0x4E);

    // And the caller's terminal shows it too.
    show_remote();
    for (int r = 1; r <= odk::kScreenRows; ++r)
      EXPECT_EQ(remote_.row_text(r), before.row_text(r)) << "row " << r;
    for (int c = 1; c <= 69; ++c) EXPECT_EQ(remote_.cell(3, c).attr, before.cell(3, c).attr);
    EXPECT_EQ(remote_.row(), 5);
    EXPECT_EQ(remote_.col(), 7);
    EXPECT_EQ(remote_.attribute(), 0x4E);
  }
}

TEST_F(Windows, WindowAtTheScreenEdgesComesOffCleanly) {
  fill_screen();
  const odk::ScreenModel before = odk::screen_model();
  void *window = od_window_create(1, 1, 80, 25, "Whole screen", 0x07, 0x0F, 0x07, 0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(odk::screen_model().row_text(24), padded("\xB3").replace(79, 1, "\xB3"));
  EXPECT_TRUE(od_window_remove(window));
  EXPECT_TRUE(same_screen(before, odk::screen_model()));
}

TEST_F(Windows, RefusedWithoutScreenControlOrRoom) {
  struct Case {
    Caller caller;
    int left, top, right, bottom;
  };
  const Case cases[] = {
      {{false, false, false}, 5, 10, 75, 13},  // plain text
      {{true, false, false}, 0, 10, 75, 13},  {{true, false, false}, 5, 10, 81, 13},
      {{true, false, false}, 5, 10, 75, 26},  {{true, false, false}, 10, 10, 10, 13},  // no width
      {{true, false, false}, 5, 13, 75, 13},                                           // no height
  };
  for (const auto &c : cases) {
    start(c.caller);
    od_printf("keep");
    // Drops "keep" from the output, so the next take() shows only what the refused call sent.
    take();
    EXPECT_EQ(od_window_create(c.left, c.top, c.right, c.bottom, "t", 7, 7, 7, 0), nullptr);
    EXPECT_EQ(take(), "");
    EXPECT_EQ(row(1), padded("keep"));
  }
  EXPECT_FALSE(od_window_remove(nullptr));
}

}  // namespace
