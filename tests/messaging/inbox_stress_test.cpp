// Several real processes at once: eight senders, forked from the test, each
// send 500 chat lines and 500 action records to node 2 while node 2 (this
// process, on a memory session of the kit) keeps taking both inboxes, pausing
// every 20 lines. Every message must be shown exactly once, whole, and in its
// sender's order.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "messaging/chatfiles.h"
#include "messaging/exchangefiles.h"
#include "messaging/messaging.h"
#include "node_fixture.h"
#include "state/state.h"

namespace tarn {
namespace {

constexpr int SENDERS = 8;
constexpr int MESSAGES = 500;

// A body that shows whether a message arrived whole: it depends on the sender
// and the number, and it fills most of a record.
std::string body(int sender, int number) {
  std::string text;
  for (int i = 0; i < 80; ++i) text += static_cast<char>('a' + (sender * 7 + number * 3 + i) % 26);
  return text;
}

std::string message(char kind, int sender, int number) {
  char head[32];
  std::snprintf(head, sizeof head, "%c%d-%04d|", kind, sender, number);
  return std::string(head) + body(sender, number) + "|\n\r";
}

// A message found in the caller's output: its head "C3-0042|" and whether the
// rest of it arrived as sent.
struct Seen {
  int kind;  // 0 chat line, 1 action
  int sender;
  int number;
  bool whole;
  std::string text;
};

std::vector<Seen> find_messages(const std::string &output) {
  std::vector<Seen> found;
  for (std::size_t at = 0; at + 8 <= output.size(); ++at) {
    const char kind = output[at];
    if ((kind != 'C' && kind != 'A') || !std::isdigit(static_cast<unsigned char>(output[at + 1])) ||
        output[at + 2] != '-' || output[at + 7] != '|') {
      continue;
    }
    bool digits = true;
    for (std::size_t i = at + 3; i < at + 7; ++i)
      digits = digits && std::isdigit(static_cast<unsigned char>(output[i]));
    if (!digits) continue;
    Seen seen{kind == 'C' ? 0 : 1, output[at + 1] - '0', std::stoi(output.substr(at + 3, 4)), false, ""};
    const std::string expected = message(kind, seen.sender, seen.number);
    seen.whole = output.compare(at, expected.size(), expected) == 0;
    seen.text = output.substr(at, expected.size());
    if (seen.sender < SENDERS) found.push_back(seen);
    at += 7;
  }
  return found;
}

long inbox_size(const char *name) {
  std::error_code error;
  const auto size = std::filesystem::file_size(std::string(doorpath) + name, error);
  return error ? 0 : static_cast<long>(size);
}

// A sender's whole life, in the child process.
[[noreturn]] void run_sender(int sender) {
  int code = 0;
  try {
    od_testing::begin();
    std::snprintf(node, sizeof node, "%u", static_cast<unsigned>(10 + sender) % 10000u);
    for (int n = 0; n < MESSAGES; ++n) {
      // The receiver is meant to keep up here; an inbox it leaves to grow past
      // INBOX_LIMIT is skipped by its senders (deadnode_test), which a slow
      // build on a busy machine would otherwise reach. Half the limit is room
      // enough for every sender's lock to meet the others'.
      while (inbox_size("CHAT.2") > INBOX_LIMIT / 2 || inbox_size("ACTION.2") > INBOX_LIMIT / 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      Announce(message('C', sender, n).c_str(), "", "", 2, 0);
      IGMAction(message('A', sender, n).c_str(), "", "", ActionChanges{}, 2, DELIVER_ACTION, 1, 0);
      // Callers type; they do not hammer. Without a breath between sends, eight
      // writers can keep the lock busy through all of one writer's retries.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // Anything gopen had to say means a message was given up.
    if (od_testing::take_output().find("ACCESS DENIED") != std::string::npos) code = 3;
  } catch (...) {
    code = 2;
  }
  _exit(code);
}

class InboxStress : public testing::NodeFixture {};

TEST_F(InboxStress, EverySendersMessagesArriveOnceWholeAndInOrder) {
  ASSERT_EQ(GetPlayerInfo(player, 1, SELECT_PLAYER), 0);
  player.hit_points = player.hit_max = 100;
  player.level = 1;
  ASSERT_TRUE(WriteInChatFile("Receiver", false));

  pid_t children[SENDERS];
  for (int s = 0; s < SENDERS; ++s) {
    children[s] = fork();
    ASSERT_GE(children[s], 0);
    if (children[s] == 0) run_sender(s);
  }

  // Let a few pages pile up first, so that the first pass pauses in the middle.
  const auto piled = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::filesystem::exists(path("CHAT.2")) == false ||
         std::filesystem::file_size(path("CHAT.2")) < 25 * 3 * CHAT_RECORD_SIZE) {
    if (std::chrono::steady_clock::now() > piled) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  int next[2][SENDERS] = {};
  int faults = 0;
  int running = SENDERS;
  int quiet_passes = 0;
  int pauses = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (running > 0 || quiet_passes < 3) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "messages stopped arriving";
    // A key for every pause prompt that all the lines together could bring (the
    // inbox grows while it is read); the ones left over are taken away again.
    od_testing::feed(std::string(SENDERS * MESSAGES / 20 + 1, ' '));
    ShowChatFile();
    ProcessIGMAction(1);
    while (od_get_key(false) != 0) {
    }
    std::string output = od_testing::take_output();
    // Lines clear the rest of their row before their line end: not part of
    // the texts compared.
    for (std::size_t at = output.find("\x1b[K"); at != std::string::npos; at = output.find("\x1b[K", at))
      output.erase(at, 3);
    pauses += testing::count_of(output, "Press any key to continue");
    bool any = false;
    for (const Seen &message : find_messages(output)) {
      any = true;
      if (message.number != next[message.kind][message.sender] || !message.whole) {
        if (++faults < 10) ADD_FAILURE() << "out of order or torn: " << message.text;
      }
      next[message.kind][message.sender] = message.number + 1;
    }
    if (output.find("ACCESS DENIED") != std::string::npos)
      ADD_FAILURE() << "the receiver was refused its inbox";
    for (int s = 0; s < SENDERS; ++s) {
      if (children[s] <= 0) continue;
      int status = 0;
      if (waitpid(children[s], &status, WNOHANG) == children[s]) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "sender " << s
            << (WIFEXITED(status) && WEXITSTATUS(status) == 3 ? " gave up a message (ACCESS DENIED)"
                                                              : " failed")
            << ", status " << status;
        children[s] = 0;
        --running;
      }
    }
    quiet_passes = (running == 0 && !any) ? quiet_passes + 1 : 0;
    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  EXPECT_EQ(faults, 0);
  EXPECT_GT(pauses, 0);
  for (int s = 0; s < SENDERS; ++s) {
    EXPECT_EQ(next[0][s], MESSAGES) << "chat lines of sender " << s;
    EXPECT_EQ(next[1][s], MESSAGES) << "actions of sender " << s;
  }
  EXPECT_FALSE(exists("CHAT.2"));
  EXPECT_FALSE(exists("ACTION.2"));
  EXPECT_FALSE(exists("ACTTEMP.2"));
}

}  // namespace
}  // namespace tarn
