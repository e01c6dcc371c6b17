// od_popup_menu in a memory session.
#include <gtest/gtest.h>

#include <string>

#include "doorkit/doorkit.h"
#include "doorkit/testing.h"

namespace {

// Feeds key strings to od_popup_menu and checks the number it returns, then the characters and
// attributes on the memory screen. Each menu call follows a begin(), and keys have to be queued
// with feed() before the call that reads them. Results count items from 1; 0 is a cancel and -1 an
// error.
constexpr const char *kItems = "^Look|^Talk|E^xit";

struct MenuCase {
  const char *name;
  std::string keys;
  unsigned flags;
  int result;
};

TEST(PopupMenu, KeysChooseAnItem) {
  // In "228\r" the selection goes from item 1 to 2 to 3, back to 2, and Enter returns 2.
  const MenuCase cases[] = {
      {"enter takes the first item", "\r", 0, 1},
      {"down then enter", "\x1b[B\r", 0, 2},
      {"up wraps to the last", "\x1b[A\r", 0, 3},
      {"down wraps to the first", "\x1b[B\x1b[B\x1b[B\r", 0, 1},
      {"2 and 8 move as down and up", "228\r", 0, 2},
      {"hot key chooses at once, any case", "X", 0, 3},
      {"hot key after the caret", "t", 0, 2},
      {"escape cancels with flag 1", "\x1b", 1, 0},
      {"escape is ignored without it", std::string("\x1b") + "\x1b[B\r", 0, 2},
      {"other keys are ignored", "qz\x1b[C\r", 0, 1},
  };
  for (const MenuCase &c : cases) {
    od_testing::begin();
    od_testing::feed(c.keys);
    EXPECT_EQ(od_popup_menu("Menu", kItems, 10, 5, 0, c.flags), c.result) << c.name;
  }
}

TEST(PopupMenu, DigitsThatAreHotKeysChoose) {
  // Here 2 is an item's hot key, so it chooses without Enter instead of moving down.
  od_testing::begin();
  od_testing::feed("2");
  EXPECT_EQ(od_popup_menu("", "^1 One|^2 Two|^3 Three", 1, 1, 0, 0), 2);
}

TEST(PopupMenu, BoxShowsItemsAndComesOffLeavingWhatWasUnder) {
  od_testing::begin();
  od_printf("%s", std::string(80, 'a').c_str());
  od_printf("%s", std::string(80, 'b').c_str());
  od_printf("%s", std::string(80, 'c').c_str());
  od_printf("%s", std::string(80, 'd').c_str());
  od_printf("%s", std::string(80, 'e').c_str());
  od_testing::feed("\x1b[B");  // then the keys run out with the menu open
  // No Enter was fed, so running out of keys leaves through ExitCalled with the box still drawn
  // for the checks below.
  try {
    od_popup_menu("Do", kItems, 3, 1, 0, 0);
  } catch (const od_testing::ExitCalled &) {
  }
  // The longest item and the title plus two are both 4 wide: so is the inside.
  EXPECT_EQ(od_testing::screen_row(1).substr(2, 6), "\xDA Do \xBF");
  EXPECT_EQ(od_testing::screen_row(2).substr(2, 6), "\xB3Look\xB3");
  EXPECT_EQ(od_testing::screen_row(3).substr(2, 6), "\xB3Talk\xB3");
  // The literal is split because the E of Exit would otherwise be read as another hex digit of
  // \xB3.
  EXPECT_EQ(od_testing::screen_row(4).substr(2, 6),
            "\xB3"
            "Exit\xB3");
  EXPECT_EQ(od_testing::screen_attribute(3, 4), 0x71);  // the chosen row
  EXPECT_NE(od_testing::screen_attribute(2, 4), 0x71);

  od_testing::begin();
  od_printf("%s", std::string(80, 'a').c_str());
  od_printf("%s", std::string(80, 'b').c_str());
  od_testing::feed("\r");
  EXPECT_EQ(od_popup_menu("Do", kItems, 3, 1, 0, 0), 1);
  EXPECT_EQ(od_testing::screen_row(1), std::string(80, 'a'));
  EXPECT_EQ(od_testing::screen_row(2), std::string(80, 'b'));
  // The box covered rows 1 to 5, and only two were printed, so its bottom border must give way to
  // blanks.
  EXPECT_EQ(od_testing::screen_row(5), std::string(80, ' '));
}

TEST(PopupMenu, ErrorsWithoutAddressableTerminal) {
  od_testing::begin(od_testing::Terminal{false, false, false});
  EXPECT_EQ(od_popup_menu("T", kItems, 1, 1, 0, 1), -1);
  od_testing::begin();
  EXPECT_EQ(od_popup_menu("T", "", 1, 1, 0, 1), -1);
}

TEST(PopupMenu, BoxNearTheEdgeMovesOntoTheScreen) {
  od_testing::begin();
  od_testing::feed("\r");
  // Four columns inside plus two borders make 6, which from column 79 would run past column 80.
  EXPECT_EQ(od_popup_menu("T", kItems, 79, 24, 0, 0), 1);
}

}  // namespace
