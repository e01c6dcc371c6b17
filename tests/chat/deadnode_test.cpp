// Nodes whose program died without its exit (kill -9, a power cut) leave
// their presence files behind. A caller at the fire holds his INCHAT.<n> in
// read mode for his whole stay, so the senders can tell: a presence file that
// nobody holds is a dead node's, and nothing more is sent there. Whatever
// happens, no inbox grows past 1 MiB through appends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "messaging/chatfiles.h"
#include "messaging/exchangefiles.h"
#include "messaging/node_fixture.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "wait/nodewake.h"

namespace tarn {
namespace {

using testing::count_of;

// Node n's program at the fire, in a process of its own: it sits down under a
// handle and stays until it is killed. With `rings`, it holds its wake-up
// socket as the program does for the whole visit.
class NodeProcess {
 public:
  NodeProcess(const char *node_text, const char *handle, bool rings = false) {
    int ready[2];
    if (pipe(ready) != 0) return;
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      std::snprintf(node, sizeof node, "%s", node_text);
      WakeSocket socket;
      const bool bound = !rings || socket.bind(doorpath, own_node_number()) == WakeSocket::Bound::yes;
      const char ok = bound && WriteInChatFile(handle, false) ? 'S' : 'E';
      (void)!::write(ready[1], &ok, 1);
      for (;;) pause_forever();
    }
    ::close(ready[1]);
    char ok = 'E';
    (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    seated_ = ok == 'S';
  }
  ~NodeProcess() { kill_hard(); }
  NodeProcess(const NodeProcess &) = delete;
  NodeProcess &operator=(const NodeProcess &) = delete;

  bool seated() const { return seated_; }
  // Killed without a chance to clean up, as kill -9 or a power cut.
  void kill_hard() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  static void pause_forever() { ::pause(); }
  pid_t pid_ = -1;
  bool seated_ = false;
};

// The caller is on node 2; nodes 3 and 4 sit at the fire in processes of
// their own.
class DeadNodes : public testing::NodeFixture {
 protected:
  void SetUp() override {
    NodeFixture::SetUp();
    std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "%s", path("TARNW002.LOG").c_str());
    for (int k = 3; k <= 4; ++k) touch("QOR_IGMS." + std::to_string(k));
  }
  std::string log() const { return bytes_of("TARNW002.LOG"); }
  void say(const char *line) { Announce(line, "", "", NODE_EVERYONE, 0); }
};

TEST_F(DeadNodes, AKilledNodeIsSkippedAndItsFilesAreLeftAlone) {
  NodeProcess three("3", "Fox");
  NodeProcess four("4", "Wren");
  ASSERT_TRUE(three.seated());
  ASSERT_TRUE(four.seated());
  say("before\n\r");
  EXPECT_EQ(count_of(bytes_of("CHAT.3"), "before"), 1);
  EXPECT_EQ(count_of(bytes_of("CHAT.4"), "before"), 1);

  three.kill_hard();
  say("after\n\r");
  say("and again\n\r");
  IGMAction("at the fire only\n\r", "", "", ActionChanges{}, NODE_EVERYONE, DELIVER_ACTION, 1, 0);
  EXPECT_EQ(count_of(bytes_of("CHAT.3"), "after"), 0);
  EXPECT_EQ(count_of(bytes_of("CHAT.3"), "and again"), 0);
  EXPECT_FALSE(exists("ACTION.3"));
  EXPECT_EQ(count_of(bytes_of("CHAT.4"), "and again"), 1) << "the live node still hears everything";
  EXPECT_EQ(count_of(bytes_of("ACTION.4"), "at the fire only"), 1);
  EXPECT_EQ(count_of(log(), "Node 3 is skipped"), 1) << "said once\n" << log();

  // Never another node's files: the dead node's are its next caller's to clear.
  for (const char *name : {"INCHAT.3", "QOR_IGMS.3", "CHAT.3"}) EXPECT_TRUE(exists(name)) << name;
  // The module presence may be another family program's and is not judged.
  IGMAction("to the family\n\r", "", "", ActionChanges{}, NODE_EVERYONE, DELIVER_ACTION, 0, 0);
  EXPECT_EQ(count_of(bytes_of("ACTION.3"), "to the family"), 1);

  // A new caller on node 3 is heard again (and a later death said again).
  std::remove(path("INCHAT.3").c_str());
  NodeProcess next("3", "Owl");
  ASSERT_TRUE(next.seated());
  say("welcome back\n\r");
  EXPECT_EQ(count_of(bytes_of("CHAT.3"), "welcome back"), 1);
  next.kill_hard();
  say("gone again\n\r");
  EXPECT_EQ(count_of(log(), "Node 3 is skipped"), 2) << log();
}

// A sender does not look at every node's lock for every line: a node seen
// holding its presence file stays trusted while the name leads to that same
// file, while a socket is bound at its wake-up name, and for
// PRESENCE_TRUST_MS of the kit's clock. So a node whose program dies, or
// whose presence file is made anew, is judged at once.
TEST_F(DeadNodes, ANodeSeenAliveIsTrustedOnlyWhileItsSocketAnswersAndNotForLong) {
  struct Case {
    const char *what;
    std::function<void(NodeProcess &, WakeSocket &)> goes;
    int lines_still_sent;  // of three said after it went
    bool trusted_until_the_clock_runs_out;
  };
  const Case cases[] = {
      {"killed: its socket goes with it", [](NodeProcess &three, WakeSocket &) { three.kill_hard(); }, 0,
       false},
      {"its presence file made anew, unheld, while the program lives",
       [this](NodeProcess &, WakeSocket &) {
         std::remove(path("INCHAT.3").c_str());
         put("INCHAT.3", std::string(21, '\0'));
       },
       0, false},
      {"killed, and another program answers at its socket's name",
       [](NodeProcess &three, WakeSocket &squatter) {
         three.kill_hard();
         ASSERT_EQ(squatter.bind(doorpath, 3), WakeSocket::Bound::yes);
       },
       3, true},
  };
  int skipped_said = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(path("CHAT.3").c_str());
    std::remove(path("INCHAT.3").c_str());
    NodeProcess three("3", "Fox", true);
    ASSERT_TRUE(three.seated());
    say("seen alive\n\r");
    EXPECT_EQ(count_of(bytes_of("CHAT.3"), "seen alive"), 1);
    WakeSocket squatter;
    c.goes(three, squatter);
    for (const char *line : {"one\n\r", "two\n\r", "three\n\r"}) say(line);
    const std::string inbox = bytes_of("CHAT.3");
    EXPECT_EQ(count_of(inbox, "one") + count_of(inbox, "two") + count_of(inbox, "three"), c.lines_still_sent);
    if (c.trusted_until_the_clock_runs_out) {
      od_testing::advance_clock(PRESENCE_TRUST_MS);
      say("later\n\r");
      EXPECT_EQ(count_of(bytes_of("CHAT.3"), "later"), 0) << "looked at again once the trust ran out";
    }
    EXPECT_EQ(count_of(log(), "Node 3 is skipped"), ++skipped_said) << log();
    EXPECT_TRUE(exists("INCHAT.3")) << "never another node's files";
  }
}

// The owner's lock lasts through a handle change and goes when he stands up.
TEST_F(DeadNodes, TheCallerHoldsHisPresenceFileForHisWholeStay) {
  const std::string own = path("INCHAT.2");
  EXPECT_EQ(probe_holder(own.c_str()), Holder::absent);
  ASSERT_TRUE(WriteInChatFile("Gorvan", false));
  EXPECT_EQ(probe_holder(own.c_str()), Holder::held);
  // Other nodes' readers share it.
  char mode[] = "rb";
  EXPECT_NE(myopen(own.c_str(), mode, SH_DENYWR), nullptr);
  ASSERT_TRUE(WriteInChatFile("Quill", true));
  EXPECT_EQ(probe_holder(own.c_str()), Holder::held);
  EXPECT_EQ(bytes_of("INCHAT.2"), std::string("Quill") + std::string(16, '\0'));
  RemoveInChatFile();
  EXPECT_EQ(probe_holder(own.c_str()), Holder::absent);

  // Removed under him (a sysop, a clean-up): the next write makes and holds a new one.
  ASSERT_TRUE(WriteInChatFile("Gorvan", false));
  std::remove(own.c_str());
  ASSERT_TRUE(WriteInChatFile("Fox", true));
  EXPECT_EQ(probe_holder(own.c_str()), Holder::held);
  EXPECT_EQ(bytes_of("INCHAT.2").substr(0, 4), std::string("Fox") + '\0');
  RemoveInChatFile();
}

// On a slow disk a caller's sit-down takes a while. Whenever a sender looks
// meanwhile (here: at every lock the sit-down takes), the presence file is
// either not there yet or there and held, never there and unheld, which
// would take the caller for dead; and it never lacks its handle.
TEST_F(DeadNodes, ACallerSittingDownIsNeverTakenForDead) {
  struct LookAtEveryLock : FileOps {
    std::string presence;
    std::vector<Holder> seen;
    std::vector<std::string> handles;
    bool looking = false;
    int lock(int fd, bool exclusive) override {
      if (!looking) {
        looking = true;
        seen.push_back(probe_holder(presence.c_str()));
        handles.push_back(testing::read_file(presence));
        looking = false;
      }
      return FileOps::lock(fd, exclusive);
    }
  } looks;
  looks.presence = path("INCHAT.2");
  set_file_ops(&looks);
  const bool seated = WriteInChatFile("Gorvan", false);
  set_file_ops(nullptr);
  ASSERT_TRUE(seated);
  ASSERT_FALSE(looks.seen.empty());
  for (std::size_t i = 0; i < looks.seen.size(); ++i) {
    EXPECT_NE(looks.seen[i], Holder::nobody) << "look " << i;
    EXPECT_TRUE(looks.handles[i].empty() || looks.handles[i].starts_with("Gorvan")) << "look " << i;
  }
  EXPECT_EQ(probe_holder(looks.presence.c_str()), Holder::held);
  EXPECT_EQ(bytes_of("INCHAT.2"), std::string("Gorvan") + std::string(15, '\0'));
  EXPECT_FALSE(exists("INCHAT.2.NEW"));
  RemoveInChatFile();
}

// A node that reads nothing, while its presence looks alive: its inbox stops
// at 1 MiB and the sender says so once.
TEST_F(DeadNodes, NoInboxGrowsPastOneMebibyte) {
  present(3, true);
  struct Case {
    const char *inbox;
    std::size_t record;
    void (*send)();
  };
  const Case cases[] = {
      {"CHAT.3", 3 * CHAT_RECORD_SIZE, [] { Announce("one more\n\r", "", "", 3, 0); }},
      {"ACTION.3", ACTION_RECORD_SIZE,
       [] { IGMAction("one more\n\r", "", "", ActionChanges{}, 3, DELIVER_ACTION, 1, 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.inbox);
    const std::size_t whole = static_cast<std::size_t>(INBOX_LIMIT) / c.record;
    put(c.inbox, std::string((whole - 1) * c.record, 'x'));
    c.send();
    EXPECT_EQ(bytes_of(c.inbox).size(), whole * c.record) << "up to the limit";
    c.send();
    c.send();
    EXPECT_EQ(bytes_of(c.inbox).size(), whole * c.record) << "never past it";
    EXPECT_EQ(count_of(log(), std::string(c.inbox) + " would grow past 1 MiB"), 1) << log();
    // Taken by its node: the sender goes on.
    std::remove(path(c.inbox).c_str());
    c.send();
    EXPECT_EQ(count_of(bytes_of(c.inbox), "one more"), 1);
  }
}

}  // namespace
}  // namespace tarn
