// Nothing said may vanish without a word: when a line or an action cannot be
// delivered to a node at the fire, the sayer is told who did not get it and
// why, one line per cause, and the log says which node and why, once until
// the node is reached again. Faults come through the shared-file layer's seam
// (pauses counted, not slept) or from files laid down in the directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "messaging/chatfiles.h"
#include "messaging/exchangefiles.h"
#include "messaging/node_fixture.h"
#include "messaging/pace.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {
namespace {

using testing::count_of;

// The file a descriptor was opened on.
std::string name_of(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t size = ::readlink(link, target, sizeof target - 1);
  return size > 0 ? std::string(target, static_cast<std::size_t>(size)) : std::string();
}

bool names(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Faults on the files whose names hold the given text.
struct FaultOps : FileOps {
  std::string no_space;     // writes fail: the disk is full
  std::string not_allowed;  // opens fail: the file is another user's
  std::string held;         // every lock is refused: another node holds it
  int pauses = 0;

  int open(const char *path, int flags, unsigned mode) override {
    if (!not_allowed.empty() && names(path, not_allowed)) {
      errno = EACCES;
      return -1;
    }
    return FileOps::open(path, flags, mode);
  }
  int lock(int fd, bool exclusive) override {
    if (!held.empty() && names(name_of(fd), held)) {
      errno = EAGAIN;
      return -1;
    }
    return FileOps::lock(fd, exclusive);
  }
  long pwrite(int fd, const void *data, std::size_t size, long offset) override {
    if (!no_space.empty() && names(name_of(fd), no_space)) {
      errno = ENOSPC;
      return -1;
    }
    return FileOps::pwrite(fd, data, size, offset);
  }
  void pause(unsigned) override { ++pauses; }
};

// The caller is on node 2; Mirel sits at the fire on node 3, Tobin on node 4.
class Undelivered : public testing::NodeFixture {
 public:
  using NodeFixture::path;
  using NodeFixture::put;

 protected:
  void SetUp() override {
    NodeFixture::SetUp();
    std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "%s", path("TARNW002.LOG").c_str());
    sit("3", "Mirel");
    sit("4", "Tobin");
    set_file_ops(&faults_);
    reset_sends();
    od_testing::take_output();
  }
  void TearDown() override {
    set_file_ops(nullptr);
    reset_sends();
  }

  void sit(const std::string &k, const std::string &handle) {
    touch("QOR_IGMS." + k);
    put("INCHAT." + k, handle + std::string(21 - handle.size(), '\0'));
    board_.hold("INCHAT." + k);
  }
  std::string log() const { return bytes_of("TARNW002.LOG"); }

  FaultOps faults_;
};

struct Case {
  const char *what;
  std::function<void(Undelivered &, FaultOps &)> arrange;
  const char *notice;  // the one line the sayer sees
  const char *logged;  // the log's line
  bool tobin_gets_it;
};

class UndeliveredCauses : public Undelivered, public ::testing::WithParamInterface<Case> {};

TEST_P(UndeliveredCauses, TheSayerIsToldOncePerCauseAndTheLogSaysWhichNodeAndWhy) {
  const Case &c = GetParam();
  c.arrange(*this, faults_);
  for (int line = 1; line <= 2; ++line) {
    const std::string text = "line " + std::to_string(line) + "\n\r";
    Announce(text.c_str(), "", "", NODE_EVERYONE, 0);
    // A busy inbox is tried again until the patience runs out.
    od_testing::advance_clock(LATE_PATIENCE_MS);
    send_due();
    const std::string shown = od_testing::take_output();
    EXPECT_EQ(count_of(shown, c.notice), 1) << shown;
    EXPECT_EQ(count_of(shown, "did not get that"), 1) << "one line per cause\n" << shown;
    EXPECT_EQ(count_of(bytes_of("CHAT.4"), text), c.tobin_gets_it ? 1 : 0);
  }
  EXPECT_EQ(count_of(log(), c.logged), 1) << "said once\n" << log();
}

INSTANTIATE_TEST_SUITE_P(
    Causes, UndeliveredCauses,
    ::testing::Values(
        Case{"an inbox at its limit",
             [](Undelivered &t, FaultOps &) { t.put("CHAT.3", std::string((INBOX_LIMIT / 360) * 360, 'x')); },
             "Mirel did not get that: the inbox there is full, nothing is read from it.",
             "CHAT.3 would grow past 1 MiB", true},
        Case{"a full disk, on both nodes", [](Undelivered &, FaultOps &f) { f.no_space = "/CHAT."; },
             "Mirel and Tobin did not get that: the disk is full.",
             "Node 3 (Mirel) did not get what was said: the disk is full (No space left on device)", false},
        Case{"an inbox another user owns", [](Undelivered &, FaultOps &f) { f.not_allowed = "/CHAT.3"; },
             "Mirel did not get that: the inbox there may not be written",
             "Node 3 (Mirel) did not get what was said: its inbox may not be written (permission denied or a "
             "read-only disk) (Permission denied)",
             true},
        Case{"a lock never had", [](Undelivered &, FaultOps &f) { f.held = "/CHAT.3"; },
             "Mirel did not get that: the inbox there stayed busy.",
             "Node 3 (Mirel) did not get what was said: its inbox stayed locked or kept being taken away",
             true},
        Case{
            "a link planted as the inbox",
            [](Undelivered &t, FaultOps &) {
              ASSERT_EQ(::symlink(t.path("victim").c_str(), t.path("CHAT.3").c_str()), 0);
            },
            "Mirel did not get that: the inbox there is not a plain file.",
            "Node 3 (Mirel) did not get what was said: its inbox is a link, a FIFO or a second name, refused",
            true}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(Undelivered, ActionsToTheFireAreReportedTheSameWayAndAReachedNodeIsLoggedAgainLater) {
  faults_.no_space = "/ACTION.3";
  IGMAction("`bright green`Gorvan waves\n\r", "", "", ActionChanges{}, NODE_EVERYONE, DELIVER_ACTION, 1, 0);
  EXPECT_EQ(count_of(od_testing::take_output(), "Mirel did not get that: the disk is full."), 1);
  EXPECT_EQ(count_of(bytes_of("ACTION.4"), "Gorvan waves"), 1);
  faults_.no_space.clear();
  IGMAction("`bright green`Gorvan waves again\n\r", "", "", ActionChanges{}, 3, DELIVER_ACTION, 1, 0);
  EXPECT_EQ(od_testing::take_output().find("did not get that"), std::string::npos);
  faults_.no_space = "/ACTION.3";
  IGMAction("`bright green`Gorvan waves once more\n\r", "", "", ActionChanges{}, 3, DELIVER_ACTION, 1, 0);
  EXPECT_EQ(count_of(log(), "Node 3 (Mirel) did not get what was said: the disk is full"), 2) << log();
}

// A slow disk with a busy inbox delays lines, it does not lose them: a line
// that found Mirel's inbox busy past every attempt waits, the next one waits
// behind it even though the inbox is free by then, and both go in order at
// the next try. Tobin's inbox is not held up meanwhile.
TEST_F(Undelivered, LinesForABusyInboxWaitAndGoInOrder) {
  faults_.held = "/CHAT.3";
  Announce("first\n\r", "", "", NODE_EVERYONE, 0);
  faults_.held.clear();
  Announce("second\n\r", "", "", NODE_EVERYONE, 0);
  EXPECT_EQ(bytes_of("CHAT.3"), "");  // made by the first try, never written
  EXPECT_EQ(sends_waiting(), 2u);
  EXPECT_EQ(count_of(bytes_of("CHAT.4"), "first"), 1);
  EXPECT_EQ(count_of(bytes_of("CHAT.4"), "second"), 1);
  EXPECT_EQ(send_due(), 0);  // not yet time to try again
  EXPECT_EQ(bytes_of("CHAT.3"), "");

  od_testing::advance_clock(LATE_RETRY_MS);
  EXPECT_GT(next_send_ms(), -1);
  send_due();
  const std::string inbox = bytes_of("CHAT.3");
  ASSERT_NE(inbox.find("first"), std::string::npos);
  EXPECT_LT(inbox.find("first"), inbox.find("second"));
  EXPECT_EQ(sends_waiting(), 0u);
  EXPECT_EQ(next_send_ms(), -1);
  EXPECT_EQ(od_testing::take_output().find("did not get that"), std::string::npos);
}

// The sayer leaving gives up what still waits for a busy inbox, and says so.
TEST_F(Undelivered, WhatStillWaitsIsGivenUpAndToldWhenTheSayerLeaves) {
  faults_.held = "/CHAT.3";
  Announce("last words\n\r", "", "", NODE_EVERYONE, 0);
  EXPECT_EQ(od_testing::take_output().find("did not get that"), std::string::npos);
  send_all_waiting();
  EXPECT_EQ(count_of(od_testing::take_output(), "Mirel did not get that: the inbox there stayed busy."), 1);
  EXPECT_EQ(sends_waiting(), 0u);
}

// The sayer's own echo failing on a full disk is not news of somebody else.
TEST_F(Undelivered, TheSayerIsNeverNamedAmongThoseWhoMissedHisLine) {
  sit("2", "Gorvan");
  echo = 1;
  faults_.no_space = "/CHAT.";
  Announce("hello\n\r", "", "", NODE_EVERYONE, 0);
  echo = 0;
  const std::string shown = od_testing::take_output();
  EXPECT_EQ(count_of(shown, "Mirel and Tobin did not get that: the disk is full."), 1) << shown;
  EXPECT_EQ(count_of(shown, "Gorvan"), 0) << shown;
}

TEST_F(Undelivered, AHandleIsShownWithoutItsColoursOrControls) {
  sit("3", "`red`Mi\x1b[2Jrel");
  faults_.no_space = "/CHAT.3";
  Announce("hello\n\r", "", "", NODE_EVERYONE, 0);
  const std::string shown = od_testing::take_output();
  EXPECT_EQ(count_of(shown, "Mi[2Jrel did not get that"), 1) << shown;
  EXPECT_EQ(shown.find('\x1b' + std::string("[2J")), std::string::npos);
}

}  // namespace
}  // namespace tarn
