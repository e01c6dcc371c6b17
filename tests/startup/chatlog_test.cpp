// The fire's transcript through real stays at the fire, on the kit's clock
// (the board's clock follows it from kWallClock, 2027-01-15 08:00 UTC, and
// the days between stays pass at once): what is said to the whole fire is
// kept with its time in the day's file, a whisper never; a day later the
// next file starts, and past the days kept the old ones go. Callers are told when they sit down; with ChatLog
// 0 nothing is written and nobody is told.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "fire_fixture.h"
#include "messaging/transcript.h"

namespace {

using tarn::testing::FireFixture;
using tarn::testing::holds;
using tarn::testing::kWallClock;
using tarn::testing::read_file;

constexpr std::int64_t kDay = 24 * 3600;
std::int64_t days_passed = 0;

class ChatLogTest : public FireFixture {
 protected:
  void SetUp() override {
    FireFixture::SetUp();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    days_passed = 0;
    tarn::set_board_clock(
        [] { return kWallClock + days_passed * kDay + static_cast<std::int64_t>(odk::now_ms() / 1000); });
  }
  void TearDown() override {
    tarn::set_chat_log_days(0);
    FireFixture::TearDown();
  }
  std::string day_file(const char *name) const {
    return read_file(board_.path(std::string(tarn::TRANSCRIPT_FOLDER) + "/" + name));
  }
};

TEST_F(ChatLogTest, WhatIsSaidToTheFireIsKeptByDayWithItsTime) {
  tarn::set_chat_log_days(2);
  at_moments({{5000, [] { od_testing::feed("hello fire\r/wSparrow\rpsst, a secret\r\r/q"); }}});
  const std::string said = stay("\rx");
  EXPECT_TRUE(holds(said, "This fire is logged by the sysop.")) << said;
  const std::string first = day_file("2027-01-15.TXT");
  EXPECT_TRUE(holds(first, "08:00:00 Gorvan has sat down to chat!\n")) << first;
  EXPECT_TRUE(holds(first, "08:00:05 Gorvan : hello fire\n")) << first;
  EXPECT_TRUE(holds(first, "Gorvan has left the campfire!")) << first;
  EXPECT_FALSE(holds(first, "psst")) << "a whisper was kept: " << first;
  EXPECT_TRUE(holds(read_file(board_.path("CHAT.2")), "psst, a secret")) << "the whisper went out";

  // The next day's recap says when the first day's line was said.
  days_passed = 1;
  tarn::recap_lines = 10;
  const std::string next = stay("\rxthe next day\r/q");
  EXPECT_TRUE(holds(next, "08:00 Gorvan : hello fire")) << next;
  EXPECT_TRUE(holds(day_file("2027-01-16.TXT"), "Gorvan : the next day\n")) << day_file("2027-01-16.TXT");

  // Two days later, with two days kept, the first two days' files have gone.
  days_passed = 3;
  stay("\rxlater\r/q");
  EXPECT_TRUE(holds(day_file("2027-01-18.TXT"), "Gorvan : later")) << day_file("2027-01-18.TXT");
  for (const char *gone : {"2027-01-15.TXT", "2027-01-16.TXT"}) {
    EXPECT_FALSE(std::filesystem::exists(board_.path(std::string(tarn::TRANSCRIPT_FOLDER) + "/" + gone)))
        << gone;
  }
}

TEST_F(ChatLogTest, OffByDefaultNothingIsKeptNorTold) {
  const std::string said = stay("\rxhello fire\r/q");
  EXPECT_FALSE(holds(said, "logged")) << said;
  // The recap shows the line without its time.
  tarn::recap_lines = 10;
  const std::string again = stay("\rx/q");
  EXPECT_TRUE(holds(again, "Gorvan : hello fire")) << again;
  EXPECT_FALSE(holds(again, ":00 Gorvan")) << again;
  EXPECT_FALSE(std::filesystem::exists(board_.path(tarn::TRANSCRIPT_FOLDER)));
}

}  // namespace
