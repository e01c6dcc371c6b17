// The input calls in a memory session: keys fed as the caller's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "doorkit/doorkit.h"
#include "doorkit/testing.h"

namespace {

// Feeds raw caller bytes to the key and line input calls and checks the keys, strings and echo
// they produce. SetUp opens a new memory session for each test, and feed() queues bytes that the
// calls then consume in order. Once the queue is empty, a waiting call ends the session by
// throwing ExitCalled, while a polling call returns 0 until the idle limit is reached.
class InputTest : public ::testing::Test {
 protected:
  void SetUp() override { od_testing::begin(); }
};

TEST_F(InputTest, GetKeyReturnsKeysInOrderAndZeroWhenNoneWaits) {
  od_testing::feed("a\x1b[A\x1bOPb");
  EXPECT_EQ(od_get_key(true), 'a');
  EXPECT_EQ(od_get_key(false), EXT_KEY_UP);
  EXPECT_EQ(od_get_key(false), EXT_KEY_F1);  // the sysop's status keys are his only on the local console
  EXPECT_EQ(od_get_key(false), 'b');
  EXPECT_EQ(od_get_key(false), 0);
}

TEST_F(InputTest, WaitingForAKeyAfterTheInputRanOutIsCarrierLoss) {
  od_testing::feed("x");
  EXPECT_EQ(od_get_key(true), 'x');
  try {
    od_get_key(true);
    // Reached only if the wait returns; the expected path leaves through the exception above this
    // line.
    FAIL() << "a wait without input returned";
  } catch (const od_testing::ExitCalled &exit) {
    EXPECT_EQ(exit.errorlevel, 1);
  }
}

TEST_F(InputTest, PollingForeverAfterTheInputRanOutEndsTheSession) {
  od_testing::set_idle_poll_limit(50);
  int polls = 0;
  try {
    // The counter rises only after a poll has returned, so 50 polls come back and the 51st throws.
    for (;; ++polls) od_get_key(false);
  } catch (const od_testing::ExitCalled &exit) {
    EXPECT_EQ(exit.errorlevel, 1);
  }
  EXPECT_EQ(polls, 50);
}

TEST_F(InputTest, GetAnswerIgnoresOtherKeysAndCaseAndReturnsTheOptionAsWritten) {
  // z, q and the Up key match no option and are skipped; y then matches 'Y', and the result takes
  // its case from the option string.
  od_testing::feed("zq\x1b[Ay");
  EXPECT_EQ(od_get_answer("Yn"), 'Y');
  od_testing::feed("N");
  EXPECT_EQ(od_get_answer("yn"), 'n');
}

TEST_F(InputTest, ClearKeybufferKeepsInputNotYetTakenIn) {
  od_testing::feed("ab");
  EXPECT_EQ(od_get_key(true), 'a');
  // At this point b is fed but not yet taken in, so the clear leaves it. Had it been dropped, the
  // next wait would throw ExitCalled.
  od_clear_keybuffer();
  EXPECT_EQ(od_get_key(true), 'b');
}

struct InputStrCase {
  const char *name;
  std::string keys;
  // Counts characters without the terminating NUL: a limit of 5 stores "abcde".
  int max_length;
  unsigned char low;
  unsigned char high;
  std::string expected;
};

TEST_F(InputTest, InputStrKeepsToItsLimits) {
  // Editing keys work apart from the range: 0x7F erases although it lies within 32 to 127. In the
  // Up key case, '[' and 'A' are both within 'A' to 'z', yet neither is stored, so the sequence is
  // dropped as one key.
  const InputStrCase cases[] = {
      {"plain line", "Hello\r", 10, 32, 127, "Hello"},
      {"stops storing at the limit", "abcdefgh\r", 5, 32, 127, "abcde"},
      {"keys outside the range are dropped", "a1B2c\x1b[A\r", 10, 'A', 'z', "aBc"},
      {"backspace erases, not past the start",
       "\b\bab\bc\x7f\x7f\x7f"
       "d\r",
       10, 32, 127, "d"},
      {"room comes back after a backspace", "abc\bXY\r", 3, 32, 127, "abX"},
      {"CR LF ends once", "ok\r\n", 10, 32, 127, "ok"},
      {"empty line", "\r", 10, 32, 127, ""},
  };
  for (const InputStrCase &c : cases) {
    od_testing::begin();
    od_testing::feed(c.keys);
    char buffer[64];
    // The filler exposes a missing terminator, because the string would then run on into the Qs.
    std::memset(buffer, 'Q', sizeof buffer);
    od_input_str(buffer, c.max_length, c.low, c.high);
    EXPECT_EQ(std::string(buffer), c.expected) << c.name;
  }
}

TEST_F(InputTest, InputStrEchoesAndErasesOnTheScreen) {
  od_testing::feed("abc\b\r");
  char buffer[16];
  od_input_str(buffer, 10, 32, 127);
  EXPECT_EQ(od_testing::screen_row(1), "ab" + std::string(78, ' '));
  EXPECT_EQ(od_testing::cursor_row(), 2);
  EXPECT_EQ(od_testing::cursor_col(), 1);
  std::string sent = od_testing::take_output();
  // One backspace is sent as back, blank, back, so that the erased c also disappears from the
  // caller's screen.
  EXPECT_TRUE(sent.ends_with("abc\b \b\n\r")) << sent;
}

}  // namespace
