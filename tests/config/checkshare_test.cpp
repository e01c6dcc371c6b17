// One run of the share check whose other run never comes, or went away: it
// waits on the shared-file layer's clock (here a clock that jumps at every
// pause, so that nothing waits on real time), says which step it waited for,
// removes its own files and leaves the other's alone. And two runs at once,
// one on a machine that keeps its locks to itself.
#include "config/checkshare.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sharefile/sharefile.h"

namespace fs = std::filesystem;

namespace tarn {
namespace {

// A second passes at every pause.
struct JumpingClock : FileOps {
  void pause(unsigned) override { now_ms += 1000; }
  std::uint64_t clock_ms() override { return now_ms; }
  std::uint64_t now_ms = 0;
};

class LonelyCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tw-checkshare-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    set_file_ops(&clock_);
  }
  void TearDown() override {
    set_file_ops(nullptr);
    fs::remove_all(dir_);
  }
  int run(std::string &said) {
    CheckShareOptions options;
    options.meet_seconds = 30;
    options.step_seconds = 20;
    options.host = "node-a";
    said.clear();
    return check_share(dir_.string(), options, [&said](const std::string &line) { said += line + "\n"; });
  }
  void put(const std::string &name, const std::string &text) { std::ofstream(dir_ / name) << text; }
  std::vector<std::string> names() const {
    std::vector<std::string> all;
    for (const auto &entry : fs::directory_iterator(dir_)) all.push_back(entry.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  }

  JumpingClock clock_;
  fs::path dir_;
};

TEST_F(LonelyCheck, WhatItWaitedForIsSaidAndOnlyItsOwnFilesGo) {
  struct Case {
    const char *name;
    std::vector<std::pair<std::string, std::string>> there;  // files another run left
    int status;
    std::string says;
    std::uint64_t waited_ms;        // on the jumping clock
    std::vector<std::string> left;  // the files after it
  };
  const Case cases[] = {
      {"nobody comes", {}, CHECKSHARE_NOT_SAFE, "No second run came within 30 seconds.", 30000, {}},
      {"the first run went away after it came",
       {{"TWCHECK.1", "node-b 4711\nend\n"}},
       CHECKSHARE_NOT_SAFE,
       "The run on node-b did not answer: waited 20 seconds for it to lock " +
           (dir_ / "TWCHECK.L1").string() + ".",
       20000,
       {"TWCHECK.1"}},
      {"a first run's file never written whole",
       {{"TWCHECK.1", "node-b 47"}},
       CHECKSHARE_NOT_SAFE,
       "TWCHECK.1 is there but holds no whole run's name",
       20000,
       {"TWCHECK.1"}},
      {"both places taken",
       {{"TWCHECK.1", "node-b 1\nend\n"}, {"TWCHECK.2", "node-c 2\nend\n"}},
       CHECKSHARE_USAGE,
       "Another check is running in " + dir_.string() + "/",
       0,
       {"TWCHECK.1", "TWCHECK.2"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto &entry : fs::directory_iterator(dir_)) fs::remove(entry.path());
    for (const auto &[name, text] : c.there) put(name, text);
    clock_.now_ms = 0;
    std::string said;
    EXPECT_EQ(run(said), c.status);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(clock_.now_ms, c.waited_ms);
    EXPECT_EQ(names(), c.left);
    EXPECT_EQ(said.find("Safe:"), std::string::npos) << said;
  }
}

// A machine whose share keeps locks to itself: every lock it asks for is
// granted, and it never sees another's.
struct LocksKeptAtHome : FileOps {
  int lock(int, bool) override { return 0; }
  int held_by_another(int) override { return 0; }
};

// One run in a child process: its exit code; what it said goes to `report`.
pid_t start_run(const fs::path &dir, const fs::path &report, const char *host, FileOps *ops) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  set_file_ops(ops);
  std::ofstream out(report);
  CheckShareOptions options;
  options.meet_seconds = 30;
  options.step_seconds = 30;
  options.host = host;
  const int status = check_share(dir.string(), options, [&out](const std::string &line) {
    out << line << "\n";
    out.flush();
  });
  out.close();
  ::_exit(status);
}

int exit_code(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Two runs at once, one of them on a machine whose locks stay at home: both
// say that neither machine's lock is honoured on the other, and not safe.
TEST(TwoRuns, LocksThatStayOnOneMachineAreSaidNotSafeByBoth) {
  char pattern[] = "/tmp/tw-checkshare-pair-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const fs::path dir = root / "shared";
  fs::create_directories(dir);
  LocksKeptAtHome at_home;
  const pid_t first = start_run(dir, root / "a.txt", "node-a", nullptr);
  for (int i = 0; i < 400 && !fs::exists(dir / "TWCHECK.1"); ++i) ::usleep(10000);
  const pid_t second = start_run(dir, root / "b.txt", "node-b", &at_home);
  const int first_status = exit_code(first);
  const int second_status = exit_code(second);
  const auto said = [&root](const char *name) {
    std::ifstream in(root / name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  for (const auto &[status, text] :
       {std::pair{first_status, said("a.txt")}, std::pair{second_status, said("b.txt")}}) {
    EXPECT_EQ(status, CHECKSHARE_NOT_SAFE) << text;
    EXPECT_NE(text.find("NOT SAFE: a lock taken on node-a is not honoured on node-b: node-b was granted"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("NOT SAFE: a lock taken on node-b is not honoured on node-a: node-a was granted"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ok: a rename on node-a is seen on node-b."), std::string::npos) << text;
    EXPECT_NE(text.find("NOT SAFE: nodes on"), std::string::npos) << text;
  }
  EXPECT_TRUE(fs::is_empty(dir));
  fs::remove_all(root);
}

}  // namespace
}  // namespace tarn
