// The millisecond wait: what ends it early and what must not.
#include "wait/mswait.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "messaging/chatfiles.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "support/file_text.h"
#include "support/temp_board.h"
#include "wait/nodewake.h"

namespace tarn {
namespace {

using Clock = std::chrono::steady_clock;

using testing::read_file;
using testing::write_file;

TEST(Mswait, ShortWaitsReturnAtOnceWithoutLooking) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(write(input[1], "k", 1), 1);
  EXPECT_FALSE(mswait_on(0, input[0]));
  EXPECT_FALSE(mswait_on(10, input[0]));
  close(input[0]);
  close(input[1]);
}

TEST(Mswait, AKeyEndsTheWaitEarly) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const auto start = Clock::now();
  EXPECT_FALSE(mswait_on(60, input[0]));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(60)) << "without a key the wait runs its time";
  ASSERT_EQ(write(input[1], "k", 1), 1);
  EXPECT_TRUE(mswait_on(20000, input[0]));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  close(input[0]);
  close(input[1]);
}

TEST(Mswait, AMemorySessionMovesTheKitsClockInsteadOfSleeping) {
  od_testing::begin();
  const auto start = Clock::now();
  EXPECT_FALSE(mswait(30000));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
}

// Ctrl-Break reaches the program as SIGINT, which the kit turns into its break
// flag; a node in a real session (here a forked one whose caller is a pipe)
// must stop waiting at once.
TEST(Mswait, CtrlBreakEndsTheWait) {
  int caller[2], ready[2];
  ASSERT_EQ(pipe(caller), 0);
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(caller[0], STDIN_FILENO);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    od_settings = OdSettings{};  // a fresh start, whatever session this process had
    od_settings.log_disabled = true;
    od_init();
    (void)!write(ready[1], "r", 1);
    const auto start = Clock::now();
    const bool early = mswait(30000);
    _exit(early && Clock::now() - start < std::chrono::seconds(20) ? 0 : 1);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  for (int fd : {caller[0], caller[1], ready[0], ready[1]}) close(fd);
}

struct InboxEvent {
  const char *what;
  std::function<void(const testing::TempBoard &)> before_watch;  // may be empty
  std::function<void(const testing::TempBoard &)> during_wait;
  bool wakes;
};

void append_chat_line(const std::string &path) {
  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
  ASSERT_NE(file, nullptr);
  file->append_record(std::string(120, 'x').data(), 120, 120);
}

class InboxWake : public ::testing::TestWithParam<InboxEvent> {
 protected:
  void SetUp() override {
    od_testing::begin();
    ASSERT_TRUE(board_.ok()) << board_.error();
    board_.point_globals();
  }
  testing::TempBoard board_{"[game]\ndir = LORD\n", "1"};
};

TEST_P(InboxWake, OnlyThisNodesInboxesBeingWrittenWake) {
  const InboxEvent &e = GetParam();
  if (e.before_watch) e.before_watch(board_);
  mswait_watch_inboxes();
  e.during_wait(board_);
  EXPECT_EQ(mswait_on(40, -1), e.wakes);
}

INSTANTIATE_TEST_SUITE_P(
    Events, InboxWake,
    ::testing::Values(
        InboxEvent{
            "a chat line for this node", {}, [](auto &b) { append_chat_line(b.path("CHAT.1")); }, true},
        InboxEvent{
            "an action for this node", {}, [](auto &b) { write_file(b.path("ACTION.1"), "record"); }, true},
        InboxEvent{"written in lower case", {}, [](auto &b) { write_file(b.path("chat.1"), "line"); }, true},
        InboxEvent{"moved in",
                   {},
                   [](auto &b) {
                     write_file(b.path("ACTION.NEW"), "record");
                     rename_file(b.path("ACTION.NEW").c_str(), b.path("ACTION.1").c_str());
                   },
                   true},
        InboxEvent{"another node's inbox", {}, [](auto &b) { append_chat_line(b.path("CHAT.2")); }, false},
        InboxEvent{"another file of this node",
                   {},
                   [](auto &b) { write_file(b.path("INCHAT.1"), "handle"); },
                   false},
        InboxEvent{"created by a look that reads",
                   {},
                   [](auto &b) { gopen(b.path("CHAT.1").c_str(), ACCESS_BINARY, SHARE_READ); },
                   false},
        InboxEvent{"opened for update and left empty",
                   {},
                   [](auto &b) { gopen(b.path("ACTION.1").c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE); },
                   false},
        InboxEvent{"this node reading and deleting its chat inbox",
                   [](auto &b) { append_chat_line(b.path("CHAT.1")); },
                   [](auto &b) {
                     StreamPtr file = gopen(b.path("CHAT.1").c_str(), ACCESS_BINARY, SHARE_READ);
                     ASSERT_NE(file, nullptr);
                     file->remove_name();
                   },
                   false},
        InboxEvent{"this node taking its action inbox by rename",
                   [](auto &b) { write_file(b.path("ACTION.1"), "record"); },
                   [](auto &b) {
                     StreamPtr file = try_open_exclusive(b.path("ACTION.1").c_str());
                     ASSERT_NE(file, nullptr);
                     file->rename_name(b.path("ACTTEMP.1").c_str());
                   },
                   false}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// A plain other program of the family: it opens, locks and appends to an
// inbox by itself and rings nobody.
void append_as_other_program(const std::string &path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) _exit(2);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLKW, &whole) != 0) _exit(3);
  struct stat status {};
  fstat(fd, &status);
  const std::string record(120, 'o');
  if (pwrite(fd, record.data(), record.size(), status.st_size) != 120) _exit(4);
  close(fd);
}

// How often this thread has gone to sleep and been woken so far.
long times_slept() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

class WakeUps : public ::testing::Test {
 protected:
  void SetUp() override {
    od_testing::begin();
    ASSERT_TRUE(board_.ok()) << board_.error();
    board_.point_globals();
    log_ = board_.path("TARNW001.LOG");
    std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "%s", log_.c_str());
    od_settings.log_disabled = false;
    mswait_set_ring_quiet(0);  // each case starts with the watch awake
  }
  void TearDown() override { mswait_set_ring_quiet(RING_QUIETS_WATCH_MS); }
  testing::TempBoard board_{"[board]\nnodes = 4\n[game]\ndir = LORD\n", "1"};
  std::string log_;
};

TEST_F(WakeUps, ANodeWokenByItsSocketAloneTakesItsInbox) {
  // Written before the node watches, so that only the ring can wake it.
  append_chat_line(board_.path("CHAT.1"));
  mswait_watch_inboxes();
  ring_node(doorpath, 1);
  EXPECT_TRUE(mswait_on(20000, -1));
  EXPECT_TRUE(mswait_woken_by_ring());
  od_testing::take_output();
  ShowChatFile();
  EXPECT_NE(od_testing::take_output().find("xxxx"), std::string::npos);
  EXPECT_FALSE(file_exists(board_.path("CHAT.1").c_str())) << "the inbox is taken";
  EXPECT_FALSE(mswait_on(40, -1)) << "one ring, one wake-up";
}

// The sysop's commands ring the node of the caller they mute, kick or ban:
// no inbox comes with that ring, and it must still end the wait at once, so
// that the pass looks at the sysop's file (with the watch awake or resting).
TEST_F(WakeUps, ARingWithNoInboxStillEndsTheWait) {
  for (const int quiet_ms : {0, 5000}) {
    SCOPED_TRACE(quiet_ms);
    mswait_set_ring_quiet(quiet_ms);
    mswait_watch_inboxes();
    if (quiet_ms > 0) {
      // A line and its ring first: the watch then rests.
      append_chat_line(board_.path("CHAT.1"));
      ring_node(doorpath, 1);
      ASSERT_TRUE(mswait_on(20000, -1));
      ShowChatFile();
      od_testing::take_output();
    }
    const auto start = Clock::now();
    std::thread sysop([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ring_node(doorpath, 1);
    });
    const bool woken = mswait_on(20000, -1);
    sysop.join();
    EXPECT_TRUE(woken);
    EXPECT_TRUE(mswait_woken_by_ring());
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  }
}

TEST_F(WakeUps, ASenderRingsTheNodesItWroteTo) {
  mswait_watch_inboxes();
  write_file(board_.path("INCHAT.1"), std::string(21, '\0'));
  board_.hold("INCHAT.1");  // as node 1's program does while its caller is at the fire
  // Another node's line lands in this node's inbox and rings it.
  std::snprintf(node, sizeof node, "%s", "2");
  Announce("hello\n\r", "", "", NODE_EVERYONE, 0);
  std::snprintf(node, sizeof node, "%s", "1");
  EXPECT_TRUE(mswait_on(20000, -1));
  EXPECT_TRUE(file_exists(board_.path("CHAT.1").c_str()));
}

TEST_F(WakeUps, AnOtherProgramsWriteReachesTheNodeThroughTheWatch) {
  mswait_watch_inboxes();
  // Writes to other nodes' inboxes come first, so the watch is paused when
  // this node's own write arrives; the pause must not lose it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int k = 2; k <= 4; ++k) append_as_other_program(board_.path("CHAT." + std::to_string(k)));
    usleep(5000);
    append_as_other_program(board_.path("chat.1"));
    _exit(0);
  }
  const auto start = Clock::now();
  EXPECT_TRUE(mswait_on(30000, -1));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(20)) << "seen long before the wait ran out";
  EXPECT_FALSE(mswait_woken_by_ring());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(WakeUps, ANameHeldByAnotherProgramLeavesTheWatchAloneWithOneLogLine) {
  // Node 3: a board laid out afresh may get the directory inode of an earlier
  // case's, whose node 1 this process still holds.
  std::snprintf(node, sizeof node, "%s", "3");
  WakeSocket squatter;
  ASSERT_EQ(squatter.bind(doorpath, 3), WakeSocket::Bound::yes);
  mswait_watch_inboxes();
  mswait_watch_inboxes();
  const std::string log = read_file(log_);
  EXPECT_NE(log.find("wake-up socket is held by another program"), std::string::npos) << log;
  EXPECT_EQ(log.find("wake-up socket"), log.rfind("wake-up socket")) << "said once: " << log;

  ring_node(doorpath, 3);  // reaches the squatter, not the node
  EXPECT_FALSE(mswait_on(40, -1));
  EXPECT_TRUE(squatter.drain());
  append_chat_line(board_.path("CHAT.3"));
  EXPECT_TRUE(mswait_on(20000, -1)) << "the watch still wakes the node";
}

TEST_F(WakeUps, TwoBoardsOnOneMachineDoNotWakeEachOther) {
  testing::TempBoard other("[board]\nnodes = 4\n[game]\ndir = LORD\n", "1");
  ASSERT_TRUE(other.ok());
  const std::string other_dir = other.path("");
  board_.point_globals();
  // Written before the node watches: only a ring that reaches it wakes it (a
  // ring is taken as a wake-up while something waits at the names rung for).
  append_chat_line(board_.path("CHAT.1"));
  mswait_watch_inboxes();
  EXPECT_NE(wake_address(doorpath, 1), wake_address(other_dir, 1));
  ring_node(other_dir, 1);
  EXPECT_FALSE(mswait_on(40, -1));
  ring_node(doorpath, 2);
  EXPECT_FALSE(mswait_on(40, -1)) << "another node of the same board";
  ring_node(doorpath, 1);
  EXPECT_TRUE(mswait_on(20000, -1));
}

// One write, one wake-up: the watch and the ring both tell of a line, in
// either order, and the node wakes once for it. While our senders ring, what
// they write to other nodes' inboxes wakes nobody; a program that does not
// ring is still heard through the watch once it has rested.
TEST_F(WakeUps, OneWriteWakesTheNodeOnce) {
  struct Order {
    const char *what;
    bool ring_first;  // the ring is there before the wait looks, or comes during the pass
  };
  for (const Order order : {Order{"ring already there", true}, Order{"ring during the pass", false}}) {
    SCOPED_TRACE(order.what);
    mswait_watch_inboxes();
    append_chat_line(board_.path("CHAT.1"));
    if (order.ring_first) ring_node(doorpath, 1);
    EXPECT_TRUE(mswait_on(20000, -1));
    if (!order.ring_first) ring_node(doorpath, 1);  // the sender rings after the close the watch saw
    ShowChatFile();
    od_testing::take_output();
    EXPECT_FALSE(file_exists(board_.path("CHAT.1").c_str())) << "the inbox is taken";
    EXPECT_FALSE(mswait_on(40, -1)) << "a second wake-up for the same line";
  }
}

TEST_F(WakeUps, WhileOurSendersRingOtherNodesMailWakesNobody) {
  mswait_set_ring_quiet(300);
  mswait_watch_inboxes();
  // The sender's round: this node, then the nodes after it.
  append_chat_line(board_.path("CHAT.1"));
  ring_node(doorpath, 1);
  EXPECT_TRUE(mswait_on(20000, -1));
  EXPECT_TRUE(mswait_woken_by_ring());
  ShowChatFile();
  od_testing::take_output();
  for (int k = 2; k <= 4; ++k) append_chat_line(board_.path("CHAT." + std::to_string(k)));
  const long slept = times_slept();
  EXPECT_FALSE(mswait_on(100, -1));
  EXPECT_LE(times_slept() - slept, 1) << "the rest of the round woke the node";

  // A program that does not ring writes for this node meanwhile: heard once
  // the watch has rested, or at once with the next ring.
  const auto start = Clock::now();
  append_as_other_program(board_.path("chat.1"));
  EXPECT_TRUE(mswait_on(20000, -1));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(mswait_woken_with_exact_names()) << "another spelling is searched for";
  std::remove(board_.path("chat.1").c_str());
  append_as_other_program(board_.path("CHAT.2"));
  append_as_other_program(board_.path("chat.1"));
  ring_node(doorpath, 1);  // our sender's next line, to another node's inbox... and a ring for this one
  EXPECT_TRUE(mswait_on(20000, -1));
  EXPECT_FALSE(mswait_woken_with_exact_names()) << "the ring's pass also searches for what the watch saw";
}

// While our senders ring, the watch asks the kernel for nothing that their
// writes make: no node collects an event for every inbox of every line (N
// nodes, N times N events a line), neither the nodes rung nor the sender
// itself. Once the rest is over it listens again, and what a program that
// does not ring wrote meanwhile is found then, under either spelling.
TEST_F(WakeUps, ARestingWatchCollectsNoEventsAndLooksWhenItEnds) {
  struct Case {
    const char *name;  // written by a program that does not ring, during the rest
    bool exact;
  };
  for (const Case c : {Case{"CHAT.1", true}, Case{"chat.1", false}}) {
    SCOPED_TRACE(c.name);
    mswait_set_ring_quiet(300);
    mswait_watch_inboxes();
    for (int line = 0; line < 3; ++line) {
      // Another node's sender: its round writes every node's inbox and rings each.
      for (int k : {2, 1, 3, 4}) append_chat_line(board_.path("CHAT." + std::to_string(k)));
      ring_node(doorpath, 1);
      EXPECT_TRUE(mswait_on(20000, -1));
      EXPECT_TRUE(mswait_woken_by_ring());
      ShowChatFile();
      od_testing::take_output();
      EXPECT_EQ(mswait_watch_backlog(), 0u) << "line " << line;
    }
    // This node's own round.
    write_file(board_.path("INCHAT.2"), std::string(21, '\0'));
    board_.hold("INCHAT.2");
    Announce("said here\n\r", "", "", NODE_EVERYONE, 0);
    EXPECT_TRUE(file_exists(board_.path("CHAT.2").c_str()));
    EXPECT_EQ(mswait_watch_backlog(), 0u) << "the sender's own writes";

    append_as_other_program(board_.path(c.name));
    EXPECT_TRUE(mswait_on(20000, -1)) << "found when the rest ends";
    EXPECT_FALSE(mswait_woken_by_ring());
    EXPECT_EQ(mswait_woken_with_exact_names(), c.exact);
    std::remove(board_.path(c.name).c_str());
    append_chat_line(board_.path("CHAT.3"));
    EXPECT_GT(mswait_watch_backlog(), 0u) << "listening again";
    EXPECT_FALSE(mswait_on(40, -1)) << "another node's mail";
    for (int k = 2; k <= 4; ++k) std::remove(board_.path("CHAT." + std::to_string(k)).c_str());
  }
}

// While the rings go on, the rest does not end; what a program that does not
// ring wrote under another spelling is searched for by a ring's pass at least
// every SPELLING_SEARCH_MS, and whenever the exact names hold nothing: our
// sender appends to the inbox it finds under any spelling, and rings.
TEST_F(WakeUps, WhileTheRingsGoOnARingsPassSearchesForOtherSpellingsWhenDue) {
  struct Case {
    const char *what;
    unsigned search_every;
    bool exact_name_written;  // our sender's line is in CHAT.1 (else in chat.1)
    bool exact;
  };
  const Case cases[] = {
      {"a search due", 0, true, false},
      {"no search due", 60000, true, true},
      {"our sender's line in the lower-case inbox", 60000, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    mswait_set_ring_quiet(60000, c.search_every);
    mswait_watch_inboxes();
    append_chat_line(board_.path("CHAT.1"));
    ring_node(doorpath, 1);
    EXPECT_TRUE(mswait_on(20000, -1));  // the rest begins
    ShowChatFile();
    od_testing::take_output();
    if (c.exact_name_written) append_chat_line(board_.path("CHAT.1"));
    append_as_other_program(board_.path("chat.1"));  // no event: the watch rests
    if (!c.exact_name_written) append_chat_line(board_.path("CHAT.1"));
    ring_node(doorpath, 1);
    EXPECT_TRUE(mswait_on(20000, -1));
    EXPECT_TRUE(mswait_woken_by_ring());
    EXPECT_EQ(mswait_woken_with_exact_names(), c.exact) << "told to search";
    std::remove(board_.path("chat.1").c_str());
    std::remove(board_.path("CHAT.1").c_str());
    mswait_set_ring_quiet(0);
    EXPECT_FALSE(mswait_on(20, -1));  // the rest ends
  }
}

TEST(MswaitWatch, FollowsTheProgramDirectoryWhenItChanges) {
  od_testing::begin();
  testing::TempBoard first("[game]\ndir = LORD\n");
  testing::TempBoard second("[game]\ndir = LORD\n");
  ASSERT_TRUE(first.ok() && second.ok());
  first.point_globals();
  mswait_watch_inboxes();
  mswait_watch_inboxes();  // again: nothing changes
  append_chat_line(first.path("CHAT.1"));
  EXPECT_TRUE(mswait_on(40, -1));

  second.point_globals();
  mswait_watch_inboxes();
  append_chat_line(first.path("CHAT.1"));
  EXPECT_FALSE(mswait_on(40, -1));
  append_chat_line(second.path("CHAT.1"));
  EXPECT_TRUE(mswait_on(40, -1));
}

}  // namespace
}  // namespace tarn
