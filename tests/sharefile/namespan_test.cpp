// A round of case-blind lookups sharing one directory scan: what the shared
// scan may not get wrong inside the round, and that nothing stale is left
// behind once the round is over.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sharefile/sharefile.h"

namespace tarn {
namespace {

class NameSpan : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/namespan-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char *name) const { return dir_ + name; }
  void write(const char *name) { std::ofstream(path(name)) << "x"; }

  std::string dir_;
};

TEST_F(NameSpan, SharedScanNeverOutlivesTheRound) {
  write("chat.1");
  {
    NameLookupSpan round;
    EXPECT_EQ(resolve_path(path("CHAT.1").c_str()), path("chat.1"));
    EXPECT_EQ(resolve_path(path("CHAT.2").c_str()), path("CHAT.2"));

    // Exact names are looked at directly, whatever the shared scan says.
    write("CHAT.3");
    EXPECT_TRUE(file_exists(path("CHAT.3").c_str()));
    // A name the scan found but that has gone is not reported.
    std::filesystem::remove(path("chat.1"));
    EXPECT_FALSE(file_exists(path("CHAT.1").c_str()));

    write("chat.2");  // another program, another case, during the round
  }
  EXPECT_EQ(resolve_path(path("CHAT.2").c_str()), path("chat.2"))
      << "found at the first lookup after the round";
}

// Appends inside a round open the round's names without looking at each one
// first; an inbox another program keeps in lower case must still be the one
// written, and an inbox taken meanwhile is made anew, nothing lost.
TEST_F(NameSpan, ARoundAppendsToTheNameItFindsWhateverItsCase) {
  write("chat.3");
  write("CHAT.4");
  {
    NameLookupSpan round;
    EXPECT_FALSE(file_exists(path("INCHAT.9").c_str()));  // the round's scan is made here
    std::filesystem::remove(path("CHAT.4"));              // taken by its node meanwhile
    for (const char *inbox : {"CHAT.3", "CHAT.4", "CHAT.5"}) {
      StreamPtr file = gopen(path(inbox).c_str(), ACCESS_BINARY | ACCESS_APPEND, SHARE_EXCLUSIVE);
      ASSERT_NE(file, nullptr) << inbox;
      EXPECT_TRUE(file->append_record("abc", 3, 3)) << inbox;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(path("CHAT.3"))) << "no second inbox beside chat.3";
  EXPECT_EQ(std::filesystem::file_size(path("chat.3")), 3u) << "the torn x cut off, then the record";
  EXPECT_EQ(std::filesystem::file_size(path("CHAT.4")), 3u);
  EXPECT_EQ(std::filesystem::file_size(path("CHAT.5")), 3u);
}

TEST_F(NameSpan, ExactNamesSkipTheSearchOnlyWhileActive) {
  write("chat.1");
  {
    ExactNames exact;
    EXPECT_FALSE(file_exists(path("CHAT.1").c_str()));
    EXPECT_EQ(resolve_path(path("CHAT.1").c_str()), path("CHAT.1"));
    write("CHAT.2");
    EXPECT_TRUE(file_exists(path("CHAT.2").c_str()));
  }
  {
    ExactNames inactive(false);
    EXPECT_TRUE(file_exists(path("CHAT.1").c_str()));
  }
  EXPECT_EQ(resolve_path(path("CHAT.1").c_str()), path("chat.1"));
}

}  // namespace
}  // namespace tarn
