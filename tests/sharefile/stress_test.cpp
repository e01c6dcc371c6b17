// Shared files between real processes in real time: another node holding a
// file for a while or for longer than the retries last, and eight nodes
// appending thousands of records each to one inbox while its owner keeps
// taking it, both ways an inbox is taken.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "doorkit/testing.h"
#include "sharefile/sharefile.h"

namespace tarn {
namespace {

using Clock = std::chrono::steady_clock;

class SharedDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tarnwick-stress-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
    od_testing::begin();
    set_file_ops(nullptr);
  }
  void TearDown() override {
    for (pid_t pid : children_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }
  std::string path(const std::string &name) const { return dir_ + name; }

  // Another node: a child process that opens the file through this same layer,
  // holds it for `hold_ms` and ends, which lets go of it. Returns once it holds it.
  bool hold_in_child(const std::string &file, int share, int hold_ms) {
    int ready[2];
    if (pipe(ready) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
      ::close(ready[0]);
      od_testing::begin();
      StreamPtr held = gopen(file.c_str(), ACCESS_BINARY, share);
      const char state = held ? 'L' : 'E';
      (void)!::write(ready[1], &state, 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
      _exit(0);
    }
    ::close(ready[1]);
    children_.push_back(pid);
    char state = 'E';
    (void)!::read(ready[0], &state, 1);
    ::close(ready[0]);
    return state == 'L';
  }

  std::string dir_;
  std::vector<pid_t> children_;
};

// ---- Another node holding the file ----

struct HoldCase {
  const char *what;
  int holder_share;
  int hold_ms;
  std::function<StreamPtr(const char *)> open;
  bool opens;
  const char *message;  // must appear; nullptr: no denial may appear
};

StreamPtr gopen_reading(const char *file) {
  return gopen(file, ACCESS_BINARY, SHARE_READ);
}
StreamPtr gopen_writing(const char *file) {
  return gopen(file, ACCESS_BINARY, SHARE_EXCLUSIVE);
}
StreamPtr myopen_reading(const char *file) {
  char mode[] = "rt";
  return myopen(file, mode, SH_DENYWR);
}
StreamPtr myopen_writing(const char *file) {
  char mode[] = "r+b";
  return myopen(file, mode, SH_DENYRW);
}

class HeldByAnotherNode : public SharedDirectory, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(HeldByAnotherNode, OpensOrIsDeniedAfterTheRetries) {
  const HoldCase &c = GetParam();
  const std::string file = path("PLAYER.DAT");
  std::FILE *seed = std::fopen(file.c_str(), "wb");  // laid out before any node runs
  ASSERT_NE(seed, nullptr);
  std::fputs("record", seed);
  std::fclose(seed);
  ASSERT_TRUE(hold_in_child(file, c.holder_share, c.hold_ms));

  StreamPtr opened = c.open(file.c_str());
  EXPECT_EQ(opened != nullptr, c.opens);
  const std::string output = od_testing::take_output();
  if (c.message != nullptr) {
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
  } else {
    // A holder that lets go at 200 ms does so about when the 41st attempt is
    // made, so an "OPEN COLLISION" line may or may not come; a denial may not.
    EXPECT_EQ(output.find("ACCESS DENIED"), std::string::npos) << output;
  }
  if (opened) {
    char bytes[6];
    EXPECT_EQ(opened->read(bytes, sizeof bytes), sizeof bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    RealTime, HeldByAnotherNode,
    ::testing::Values(
        HoldCase{"a writer for 200 ms", SHARE_EXCLUSIVE, 200, gopen_reading, true, nullptr},
        HoldCase{"a writer for 2 s", SHARE_EXCLUSIVE, 2000, gopen_reading, false, "GOPEN: ACCESS DENIED"},
        HoldCase{"a writer for 2 s, myopen", SHARE_EXCLUSIVE, 2000, myopen_reading, false,
                 "FILE OPEN: ACCESS DENIED"},
        HoldCase{"a reader admits readers", SHARE_READ, 2000, gopen_reading, true, nullptr},
        HoldCase{"a reader admits readers, myopen", SHARE_READ, 2000, myopen_reading, true, nullptr},
        HoldCase{"a reader keeps writers out", SHARE_READ, 2000, gopen_writing, false,
                 "GOPEN: ACCESS DENIED"},
        HoldCase{"a reader keeps writers out, myopen", SHARE_READ, 2000, myopen_writing, false,
                 "FILE OPEN: ACCESS DENIED"}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// ---- Many writers, one inbox ----

constexpr int WRITERS = 8;
constexpr int RECORDS_EACH = 2000;
constexpr std::size_t RECORD_SIZE = 64;

// A record shows its writer and number, and whether it arrived whole: every
// byte after the head depends on both.
std::string make_record(int writer, int number) {
  char head[16];
  std::snprintf(head, sizeof head, "%d:%05d:", writer, number);
  std::string record(head);
  while (record.size() < RECORD_SIZE - 1)
    record += static_cast<char>('a' + (writer * 5 + number + record.size()) % 26);
  record += '\n';
  return record;
}

enum class Taking { read_then_delete, rename };

class InboxTakenUnderLoad : public SharedDirectory, public ::testing::WithParamInterface<Taking> {
 protected:
  void start_writers(const std::string &inbox) {
    for (int w = 0; w < WRITERS; ++w) {
      const pid_t pid = fork();
      if (pid == 0) {
        od_testing::begin();
        for (int n = 0; n < RECORDS_EACH; ++n) {
          const std::string record = make_record(w, n);
          // A sender whose open ran out of attempts tries again, as the chat does.
          for (;;) {
            StreamPtr file = gopen(inbox.c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
            if (file && file->append_record(record.data(), record.size(), RECORD_SIZE)) break;
          }
          od_testing::take_output();
        }
        _exit(0);
      }
      children_.push_back(pid);
    }
  }

  bool writers_done() {
    for (pid_t &pid : children_) {
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
        pid = -1;
      }
    }
    std::erase(children_, -1);
    return children_.empty();
  }

  // Everything of one take, in file order.
  void take(const std::string &bytes) {
    ASSERT_EQ(bytes.size() % RECORD_SIZE, 0u) << "a record was cut";
    for (std::size_t at = 0; at < bytes.size(); at += RECORD_SIZE) {
      const std::string record = bytes.substr(at, RECORD_SIZE);
      int writer = -1, number = -1;
      ASSERT_EQ(std::sscanf(record.c_str(), "%d:%d:", &writer, &number), 2) << record;
      ASSERT_TRUE(writer >= 0 && writer < WRITERS && number >= 0 && number < RECORDS_EACH) << record;
      ASSERT_EQ(record, make_record(writer, number)) << "torn record";
      ASSERT_EQ(number, next_[writer]) << "writer " << writer << ": lost, repeated or out of order";
      ++next_[writer];
      ++taken_;
    }
  }

  std::string read_whole(Stream &file) {
    std::string bytes(static_cast<std::size_t>(file.size()), '\0');
    bytes.resize(file.read(bytes.data(), bytes.size()));
    return bytes;
  }

  int next_[WRITERS] = {};
  int taken_ = 0;
};

TEST_P(InboxTakenUnderLoad, EveryRecordArrivesOnceWholeAndInItsWritersOrder) {
  const Taking taking = GetParam();
  const std::string inbox = path(taking == Taking::rename ? "ACTION.1" : "CHAT.1");
  const std::string taken = path("ACTTEMP.1");
  start_writers(inbox);

  const auto deadline = Clock::now() + std::chrono::minutes(5);  // a hang, not a speed limit
  bool last_pass = false;
  while (!last_pass && !HasFatalFailure()) {
    ASSERT_LT(Clock::now(), deadline) << "the writers never finished; " << taken_ << " records taken";
    last_pass = writers_done();  // after the last writer ended, one more pass takes the rest
    if (!file_exists(inbox.c_str())) {
      if (!last_pass) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (taking == Taking::read_then_delete) {
      // The chat inbox: read under a lock that keeps writers out, deleted while held.
      StreamPtr file = gopen(inbox.c_str(), ACCESS_BINARY, SHARE_READ);
      if (!file) {
        last_pass = false;
        continue;
      }
      const std::string bytes = read_whole(*file);
      ASSERT_TRUE(file->remove_name());
      file->close();
      take(bytes);
    } else {
      // The action inbox: taken by rename under an exclusive lock, without waiting.
      StreamPtr file = try_open_exclusive(inbox.c_str());
      if (!file) {
        last_pass = false;  // a sender holds it; come round again
        continue;
      }
      ASSERT_TRUE(file->rename_name(taken.c_str()));
      file->close();
      StreamPtr in = gopen(taken.c_str(), ACCESS_BINARY, SHARE_READ);
      ASSERT_NE(in, nullptr);
      const std::string bytes = read_whole(*in);
      ASSERT_TRUE(in->remove_name());
      take(bytes);
    }
  }
  EXPECT_EQ(taken_, WRITERS * RECORDS_EACH);
  EXPECT_FALSE(file_exists(inbox.c_str()));
  od_testing::take_output();
}

INSTANTIATE_TEST_SUITE_P(BothWays, InboxTakenUnderLoad,
                         ::testing::Values(Taking::read_then_delete, Taking::rename), [](const auto &info) {
                           return info.param == Taking::rename ? std::string("Rename")
                                                               : std::string("ReadThenDelete");
                         });

}  // namespace
}  // namespace tarn
