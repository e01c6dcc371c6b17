// A round of case-blind lookups sharing one directory scan: what the shared
// scan may not get wrong inside the round, and that nothing stale is left
// behind once the round is over.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "lorddata/sharefile.h"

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
  EXPECT_EQ(resolve_path(path("CHAT.2").c_str()), path("chat.2")) << "found at the first lookup after the round";
}

}  // namespace
}  // namespace tarn
