// The transcript's lines and days: a display text becomes its time and its
// plain UTF-8 text (no colours, no control bytes); the day files older than
// the days kept go, every other file of the folder stays.
#include "messaging/transcript.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "node_fixture.h"

namespace tarn {
namespace {

constexpr std::int64_t kMorning = 1800000000;  // 2027-01-15 08:00:00 UTC

class Transcript : public testing::NodeFixture {
 protected:
  void SetUp() override {
    NodeFixture::SetUp();
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};

TEST_F(Transcript, ALineIsItsTimeAndItsPlainText) {
  const struct {
    const char *shown;
    const char *kept;
  } cases[] = {
      {"`Bright Green`Gorvan`Dark Green` : hello\n\r", "08:00:00 Gorvan : hello\n"},
      {"caf\x82 \xb3 au lait", "08:00:00 caf\xc3\xa9 \xe2\x94\x82 au lait\n"},  // code page 437 in UTF-8
      {"ring\x07 \x1b[2Jclear", "08:00:00 ring [2Jclear\n"},                    // control bytes dropped
      {"`Dark Green`   \n\r", ""},                                              // shows nothing
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(transcript_line(c.shown, kMorning), c.kept);
  }
  EXPECT_EQ(transcript_file_name(kMorning), "2027-01-15.TXT");
  EXPECT_EQ(transcript_file_name(kMorning + 16 * 3600), "2027-01-16.TXT");
}

TEST_F(Transcript, DaysPastTheKeepingGoAndNothingElse) {
  const std::string folder = path(TRANSCRIPT_FOLDER);
  std::filesystem::create_directory(folder);
  for (const char *name : {"2027-01-15.TXT", "2027-01-14.TXT", "2027-01-13.TXT", "2026-12-31.TXT",
                           "2027-01-12.txt", "NOTES.TXT", "2027-01-01.BAK"}) {
    put(std::string(TRANSCRIPT_FOLDER) + "/" + name, "x\n");
  }
  prune_transcripts(kMorning, 2);  // today and yesterday
  std::set<std::string> left;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"2027-01-15.TXT", "2027-01-14.TXT", "NOTES.TXT", "2027-01-01.BAK"}));
}

}  // namespace
}  // namespace tarn
