// The colour help: the examples show their colour names literally, each in the
// colour it names, and the backquote is the delimiter again afterwards.
#include <gtest/gtest.h>

#include <string>

#include "chat/chat.h"
#include "doorkit/doorkit.h"
#include "doorkit/testing.h"

namespace {

TEST(ColorHelp, KeyClosesTheWindowAndRestoresTheScreen) {
  od_testing::begin();
  od_printf("chat text");
  od_testing::feed("x");
  tarn::ColorHelp();
  EXPECT_EQ(od_settings.colour_delimiter, '`');
  EXPECT_EQ(od_testing::screen_row(1).substr(0, 9), "chat text");
  EXPECT_EQ(od_testing::screen_row(15).find("Blue on grey"), std::string::npos);
}

TEST(ColorHelp, ExamplesShowTheirNamesInTheirColours) {
  // No key is fed: the key wait ends the session with the window still up.
  od_testing::begin();
  try {
    tarn::ColorHelp();
    FAIL() << "the help did not wait for a key";
  } catch (const od_testing::ExitCalled &) {
  }
  EXPECT_EQ(od_settings.colour_delimiter, '`');
  std::string row15 = od_testing::screen_row(15);
  std::size_t at = row15.find("`Blue on grey`");
  ASSERT_NE(at, std::string::npos) << row15;
  EXPECT_EQ(od_testing::screen_attribute(15, static_cast<int>(at) + 1), 0x71);
  std::string row16 = od_testing::screen_row(16);
  at = row16.find("`Bright white on flashing red`");
  ASSERT_NE(at, std::string::npos) << row16;
  EXPECT_EQ(od_testing::screen_attribute(16, static_cast<int>(at) + 1), 0xCF);
  EXPECT_NE(od_testing::screen_row(4).find("(e.g. `red`)"), std::string::npos);
}

TEST(ColorHelp, PlainTextEndsWithThePauseAndTheBackquote) {
  od_testing::Terminal plain;
  plain.ansi = false;
  od_testing::begin(plain);
  od_testing::take_output();
  od_testing::feed("x\r");
  tarn::ColorHelp();
  std::string out = od_testing::take_output();
  EXPECT_NE(out.find("(e.g. `red`)"), std::string::npos);
  EXPECT_NE(out.find("`Bright white on flashing red`"), std::string::npos);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_EQ(od_settings.colour_delimiter, '`');
}

}  // namespace
