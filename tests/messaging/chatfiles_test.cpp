// The chat room's files: the own inbox shown in pages of 20 lines and taken
// away once read, records that a dead writer left, and the presence file.
#include "messaging/chatfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "messaging/node_fixture.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {
namespace {

using testing::count_of;
using testing::pack_chat;
using testing::pack_chat_message;

const char *const PROMPT = "Press any key to continue";

class ChatInbox : public testing::NodeFixture {
 protected:
  void SetUp() override {
    NodeFixture::SetUp();
    od_testing::take_output();
  }

  // Shows the inbox; the output, or "<ended>" when the kit ran out of keys.
  std::string show() {
    try {
      ShowChatFile();
    } catch (const od_testing::ExitCalled &) {
      return "<ended>";
    }
    // Each line clears the rest of its row before its line end (ANSI); the
    // texts are compared without those clears.
    std::string output = od_testing::take_output();
    for (std::size_t at = output.find("\x1b[K"); at != std::string::npos; at = output.find("\x1b[K", at))
      output.erase(at, 3);
    return output;
  }

  static std::string line(int n) { return "line " + std::to_string(n) + "|\n\r"; }
};

TEST_F(ChatInbox, PagesHoldTwentyLinesAndNoLineIsShownTwice) {
  struct Case {
    const char *what;
    int messages;
    int lines_per_message;
    int pauses;
    int lines_before_first_pause;
  };
  const Case cases[] = {
      {"nothing to pause for", 19, 1, 0, 19},
      // The placeholders of the 20th message bring the pause.
      {"twenty one-line messages", 20, 1, 1, 20},
      {"twenty-one one-line messages", 21, 1, 1, 20},
      // The line read after the 20th shown one is shown just before the pause.
      {"three-line messages", 7, 3, 1, 21},
      {"two pages", 45, 1, 2, 20},
      {"an inbox read in several goes", 600, 1, 30, 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string inbox;
    int n = 0;
    for (int m = 0; m < c.messages; ++m) {
      std::string texts[3];
      for (int i = 0; i < c.lines_per_message; ++i) texts[i] = line(++n);
      inbox += pack_chat_message(texts[0], texts[1], texts[2]);
    }
    put("CHAT.2", inbox);
    od_testing::feed(std::string(static_cast<std::size_t>(c.pauses), ' '));
    const std::string output = show();
    ASSERT_NE(output, "<ended>");
    EXPECT_EQ(count_of(output, PROMPT), c.pauses);
    std::size_t last = 0;
    for (int i = 1; i <= n; ++i) {
      const std::size_t at = output.find(line(i));
      ASSERT_NE(at, std::string::npos) << i;
      EXPECT_EQ(count_of(output, line(i)), 1) << i;
      EXPECT_GE(at, last) << i;
      last = at;
    }
    if (c.pauses > 0) {
      const std::size_t prompt = output.find(PROMPT);
      EXPECT_LT(output.find(line(c.lines_before_first_pause)), prompt);
      if (c.lines_before_first_pause < n) {
        EXPECT_GT(output.find(line(c.lines_before_first_pause + 1)), prompt);
      }
    }
    EXPECT_FALSE(exists("CHAT.2"));
    EXPECT_EQ(od_get_key(false), 0);
  }
}

TEST_F(ChatInbox, NoInboxShowsNothing) {
  EXPECT_EQ(show(), "");
  EXPECT_FALSE(exists("CHAT.2"));
}

TEST_F(ChatInbox, ATornRecordAtTheEndIsDroppedWithTheFile) {
  put("CHAT.2", pack_chat("whole one\n\r") + pack_chat("whole two\n\r") + std::string(50, 'x'));
  const std::string output = show();
  EXPECT_EQ(count_of(output, "whole one"), 1);
  EXPECT_EQ(count_of(output, "whole two"), 1);
  EXPECT_EQ(output.find("xxxxx"), std::string::npos);
  EXPECT_FALSE(exists("CHAT.2"));
}

TEST_F(ChatInbox, ARecordWithoutTerminatorStaysInsideItsField) {
  put("CHAT.2", std::string(120, 'a') + pack_chat("next\n\r"));
  const std::string output = show();
  EXPECT_EQ(count_of(output, std::string(119, 'a')), 1);
  EXPECT_EQ(count_of(output, std::string(120, 'a')), 0);
  EXPECT_EQ(count_of(output, "next"), 1);
}

TEST_F(ChatInbox, ControlBytesInARecordAreNotPassedOn) {
  restart_session({false, false, false});
  put("CHAT.2", pack_chat("\x1b[2Jhi\x07\x08\x0c\x16\x01there\n\r"));
  EXPECT_EQ(show(), "[2Jhithere\n\r");
}

// A carriage return or line feed moves the cursor only as part of a line end:
// a lone one in a record would let the rest of it write over the start of the
// receiver's line, as if somebody else had said it.
TEST_F(ChatInbox, ALoneCarriageReturnOrLineFeedIsDropped) {
  restart_session({false, false, false});
  struct Case {
    const char *what;
    std::string record;
    std::string shown;
  };
  const Case cases[] = {
      {"a spoofed line", "cr-spoof\rSysop: give me your password\n\r",
       "cr-spoofSysop: give me your password\n\r"},
      {"a lone line feed", "one\ntwo\n\r", "onetwo\n\r"},
      {"both line ends", "a\r\nb\n\r", "a\r\nb\n\r"},
      {"a line end and a lone return", "a\n\r\rb\n\r", "a\n\rb\n\r"},
      {"a return at the end", "tail\r", "tail"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    put("CHAT.2", pack_chat(c.record));
    EXPECT_EQ(show(), c.shown);
  }
}

TEST_F(ChatInbox, AnInboxHeldByAWriterIsLeftForTheNextPass) {
  put("CHAT.2", pack_chat_message("waiting\n\r"));
  {
    // A writer that keeps it past every retry: the pass gives up quietly.
    StreamPtr writer = gopen(path("CHAT.2").c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
    ASSERT_TRUE(writer);
    EXPECT_EQ(show().find("waiting"), std::string::npos);
    EXPECT_TRUE(exists("CHAT.2"));
  }
  EXPECT_EQ(count_of(show(), "waiting"), 1);
}

TEST_F(ChatInbox, PresenceFileHoldsTheHandleField) {
  ASSERT_TRUE(WriteInChatFile("Gorvan", false));
  std::string expected(21, '\0');
  expected.replace(0, 6, "Gorvan");
  EXPECT_EQ(bytes_of("INCHAT.2"), expected);

  // Without replace the file is updated in place; with it, written afresh.
  put("INCHAT.2", std::string(30, 'z'));
  ASSERT_TRUE(WriteInChatFile("Mirel", false));
  EXPECT_EQ(bytes_of("INCHAT.2"), std::string("Mirel") + std::string(16, '\0') + std::string(9, 'z'));
  ASSERT_TRUE(WriteInChatFile("A handle far too long for it", true));
  EXPECT_EQ(bytes_of("INCHAT.2"), std::string("A handle far too lon") + '\0');

  RemoveInChatFile();
  EXPECT_FALSE(exists("INCHAT.2"));
  RemoveInChatFile();  // nothing to remove is no fault
}

// Planted under this node's own names by a local user who may write the
// directory: nothing goes through them, and they do not keep the node deaf
// (its inbox) or its caller from sitting down (the presence file's new copy).
TEST_F(ChatInbox, PlantedNamesOfTheNodesOwnFilesGoAndNothingGoesThroughThem) {
  const std::string victim = path("victim");
  struct Case {
    const char *name;
    bool fifo;
  };
  for (const Case &c : {Case{"CHAT.2", false}, Case{"CHAT.2", true}, Case{"INCHAT.2.NEW", false},
                        Case{"INCHAT.2.NEW", true}}) {
    SCOPED_TRACE(std::string(c.name) + (c.fifo ? " as a FIFO" : " as a link"));
    put("victim", "the victim's own bytes");
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(path(c.name).c_str(), 0600), 0);
    } else {
      ASSERT_EQ(::symlink(victim.c_str(), path(c.name).c_str()), 0);
    }
    if (std::string(c.name) == "CHAT.2") {
      EXPECT_EQ(show(), "");
      EXPECT_FALSE(exists(c.name));
      put("CHAT.2", pack_chat_message("heard again\n\r"));
      EXPECT_EQ(count_of(show(), "heard again"), 1);
    } else {
      ASSERT_TRUE(WriteInChatFile("Gorvan", false));
      EXPECT_EQ(bytes_of("INCHAT.2").substr(0, 6), "Gorvan");
      RemoveInChatFile();
    }
    EXPECT_EQ(bytes_of("victim"), "the victim's own bytes");
  }
}

// A node typed as "01" names its own files so; the others name it "1".
class NodeTextWithZero : public testing::NodeFixture {
 protected:
  NodeTextWithZero() : NodeFixture("01") {}
};

TEST_F(NodeTextWithZero, OwnFilesCarryTheNodeTextAsTyped) {
  ASSERT_TRUE(WriteInChatFile("Gorvan", false));
  EXPECT_TRUE(exists("INCHAT.01"));
  EXPECT_FALSE(exists("INCHAT.1"));
  echo = 1;
  Announce("echoed\n\r", "", "", NODE_EVERYONE, 0);
  EXPECT_FALSE(exists("CHAT.01"));
  EXPECT_FALSE(exists("CHAT.1"));

  put("CHAT.01", pack_chat_message("for 01\n\r"));
  od_testing::take_output();
  ShowChatFile();
  EXPECT_EQ(count_of(od_testing::take_output(), "for 01"), 1);
  EXPECT_FALSE(exists("CHAT.01"));
}

}  // namespace
}  // namespace tarn
