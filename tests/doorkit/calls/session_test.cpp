// The session in a memory connection: the way out through od_exit, the
// countdown of the caller's time and inactivity.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "doorkit/calls/output.h"
#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "doorkit/testing.h"
#include "support/file_text.h"
#include "wait/mswait.h"

namespace {

int before_exit_calls = 0;
void count_before_exit() {
  ++before_exit_calls;
}

// A before-exit function that waits for a key the caller never sends.
void wait_in_before_exit() {
  ++before_exit_calls;
  od_get_key(true);
}

// A before-exit function that cannot hand the caller back and ends the visit
// with a failure of its own.
void fail_in_before_exit() {
  ++before_exit_calls;
  od_exit(1, false);
}

int exit_level_of(void (*body)()) {
  try {
    body();
  } catch (const od_testing::ExitCalled &exit) {
    return exit.errorlevel;
  }
  return -1;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    od_testing::begin();
    before_exit_calls = 0;
    char name[] = "/tmp/kitlogXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    log_name_ = name;
    std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "%s", name);
  }
  void TearDown() override { std::remove(log_name_.c_str()); }

  std::string log_text() const { return tarn::testing::read_file(log_name_); }

  int exit_level(void (*body)()) {
    try {
      body();
    } catch (const od_testing::ExitCalled &exit) {
      return exit.errorlevel;
    }
    ADD_FAILURE() << "od_exit was not called";
    return -1;
  }

  std::string log_name_;
};

TEST_F(SessionTest, ExitRunsTheBeforeExitFunctionOnceAndLogs) {
  od_settings.before_exit = count_before_exit;
  EXPECT_EQ(exit_level([] { od_exit(7, false); }), 7);
  EXPECT_EQ(before_exit_calls, 1);
  EXPECT_NE(log_text().find("Session end, errorlevel 7"), std::string::npos) << log_text();
}

TEST_F(SessionTest, CarrierLossInsideTheBeforeExitFunctionFinishesTheFirstExit) {
  od_settings.before_exit = wait_in_before_exit;
  EXPECT_EQ(exit_level([] { od_exit(0, false); }), 0);
  EXPECT_EQ(before_exit_calls, 1);
}

TEST_F(SessionTest, AnExitFromTheBeforeExitFunctionEndsWithItsOwnErrorlevel) {
  od_settings.before_exit = fail_in_before_exit;
  EXPECT_EQ(exit_level([] { od_exit(0, false); }), 1);
  EXPECT_EQ(before_exit_calls, 1);
  EXPECT_NE(log_text().find("Session end, errorlevel 1"), std::string::npos) << log_text();
}

TEST_F(SessionTest, ExitPutsTheCallersAttributeBack) {
  od_set_attrib(0x1E);
  od_testing::take_output();
  exit_level([] { od_exit(0, false); });
  EXPECT_EQ(od_settings.current_attribute, 0x07);
  EXPECT_NE(od_testing::take_output().find("\x1b[0m"), std::string::npos);
}

struct WaitCase {
  const char *what;
  const char *keys;  // what the caller sends for the wait to end
  void (*wait)();
};

// What the kit's calls produce between two waits reaches the caller in one
// write, made before the wait (and before the way out).
TEST_F(SessionTest, OutputIsGatheredAndWrittenOnceBeforeEveryWait) {
  const WaitCase cases[] = {
      {"od_kernel, the end of a pass", "", [] { od_kernel(); }},
      {"od_get_key", "k", [] { od_get_key(true); }},
      {"od_get_answer", "y", [] { od_get_answer("YN"); }},
      {"od_input_str", "\r",
       [] {
         char text[8];
         od_input_str(text, 7, 32, 126);
       }},
      {"the program's mswait", "", [] { tarn::mswait(50); }},
      {"od_exit", "", [] { exit_level_of([] { od_exit(0, false); }); }},
  };
  for (const WaitCase &c : cases) {
    SCOPED_TRACE(c.what);
    od_testing::begin();
    od_settings.log_disabled = true;
    od_printf("`bright red`one");
    od_set_cursor(5, 5);
    od_clr_line();
    od_putch('t');
    od_repeat('w', 2);
    od_disp_emu("\x1b[1mo", true);
    EXPECT_TRUE(od_testing::take_writes().empty()) << "nothing is written before a wait";
    od_testing::feed(c.keys);
    c.wait();
    const std::vector<std::string> writes = od_testing::take_writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_NE(writes[0].find("one"), std::string::npos) << writes[0];
    EXPECT_NE(writes[0].find("tww\x1b[1mo"), std::string::npos) << writes[0];
  }
}

// A wait that lasts until the kit says its work is due misses nothing: the
// next minute of the caller's time, the inactivity warning, then its end.
TEST_F(SessionTest, TheKitSaysWhenItsWorkIsDue) {
  struct DueCase {
    int inactivity_seconds;
    std::uint64_t idle_ms;
    int due_ms;
  };
  const DueCase cases[] = {
      {200, 0, 60000},      // the first minute
      {0, 59500, 500},      // no inactivity limit
      {30, 0, 20000},       // the warning ten seconds before the end
      {30, 20000, 10000},   // warned: the end
      {200, 175000, 5000},  // the fourth minute
  };
  for (const DueCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.inactivity_seconds) + " s limit, idle " + std::to_string(c.idle_ms) +
                 " ms");
    od_testing::begin();
    od_settings.log_disabled = true;
    od_settings.inactivity_seconds = c.inactivity_seconds;
    od_testing::advance_clock(c.idle_ms);
    od_kernel();
    EXPECT_EQ(od_kernel_due_ms(), c.due_ms);
  }
}

TEST_F(SessionTest, TimeLeftCountsDownWithWarningsAndEndsAtZero) {
  od_settings.minutes_left = 4;
  od_settings.inactivity_seconds = 0;
  od_settings.before_exit = count_before_exit;
  od_kernel();
  EXPECT_EQ(od_testing::take_output().find("left in this visit"), std::string::npos);

  const char *warnings[] = {"Only 3 minutes left", "Only 2 minutes left", "Only 1 minute left"};
  for (const char *warning : warnings) {
    od_testing::advance_clock(60 * 1000);
    od_kernel();
    EXPECT_NE(od_testing::take_output().find(warning), std::string::npos) << warning;
    od_kernel();  // once only
    EXPECT_EQ(od_testing::take_output().find("left in this visit"), std::string::npos) << warning;
  }
  EXPECT_EQ(od_settings.minutes_left, 1);
  od_testing::advance_clock(59 * 1000);
  od_kernel();
  EXPECT_EQ(od_settings.minutes_left, 1);
  od_testing::advance_clock(1000);
  EXPECT_EQ(exit_level([] { od_kernel(); }), 3);
  EXPECT_EQ(before_exit_calls, 1);
}

TEST_F(SessionTest, TimeChangedByTheProgramIsCountedFromItsNewValue) {
  od_settings.inactivity_seconds = 0;
  od_testing::advance_clock(30 * 1000);
  od_settings.minutes_left = 20;  // e.g. read from the hand-off after the start
  od_testing::advance_clock(30 * 1000);
  od_kernel();
  EXPECT_EQ(od_settings.minutes_left, 19);
}

TEST_F(SessionTest, InactivityWarnsTenSecondsBeforeAndEndsTheCall) {
  od_settings.inactivity_seconds = 30;
  od_testing::advance_clock(19 * 1000);
  od_kernel();
  EXPECT_EQ(od_testing::take_output().find("Are you still there"), std::string::npos);
  od_testing::advance_clock(1000);
  od_kernel();
  EXPECT_NE(od_testing::take_output().find("Are you still there"), std::string::npos);

  od_testing::feed("k");  // a key starts the count again
  EXPECT_EQ(od_get_key(false), 'k');
  od_testing::advance_clock(29 * 1000);
  od_kernel();
  od_testing::advance_clock(1000);
  EXPECT_EQ(exit_level([] { od_kernel(); }), 4);
}

// A caller reading what arrives for him is not idle; his time still runs.
TEST_F(SessionTest, ActivityCountedByTheProgramKeepsTheCallButNotItsTime) {
  od_settings.inactivity_seconds = 30;
  od_settings.minutes_left = 3;
  for (int second = 25; second <= 175; second += 25) {
    od_testing::advance_clock(25 * 1000);
    od_count_activity();
    od_kernel();
  }
  EXPECT_EQ(od_testing::take_output().find("Are you still there"), std::string::npos);
  od_testing::advance_clock(5 * 1000);
  EXPECT_EQ(exit_level([] { od_kernel(); }), 3);  // three minutes are up
}

// The warning stands on a row of its own: what was there before (a picture)
// is cleared to the end of the row, not left beside it.
TEST_F(SessionTest, InactivityWarningClearsItsRow) {
  od_settings.inactivity_seconds = 30;
  od_set_cursor(5, 1);
  od_printf("%s\n\r%s", std::string(79, 'x').c_str(), std::string(79, 'y').c_str());
  od_set_cursor(5, 1);
  od_testing::advance_clock(20 * 1000);
  od_kernel();
  std::string warning = "Are you still there? Press a key, or the call ends in 10 seconds.";
  warning.resize(80, ' ');
  EXPECT_EQ(od_testing::screen_row(6), warning);
}

TEST_F(SessionTest, InactivityZeroNeverEndsTheCall) {
  od_settings.inactivity_seconds = 0;
  od_testing::advance_clock(3600 * 1000);
  od_settings.minutes_left = 500;
  od_kernel();
  SUCCEED();
}

TEST_F(SessionTest, LogLinesAreTimeStampedAndDataCannotBreakThem) {
  od_log_write("ERROR Opening: x\r\nforged line");
  std::string text = log_text();
  ASSERT_GE(text.size(), 20u);
  // "YYYY-MM-DD HH:MM:SS " then the text, one line.
  EXPECT_EQ(text[4], '-');
  EXPECT_EQ(text[10], ' ');
  EXPECT_EQ(text[13], ':');
  EXPECT_EQ(text.substr(20), "ERROR Opening: x  forged line\n");
}

// A log moved away (logrotate) or removed: the next line starts a new file
// under its name, and the moved file keeps what it had.
TEST_F(SessionTest, AMovedOrRemovedLogIsStartedAgain) {
  const std::string moved = log_name_ + ".1";
  od_log_write("before the move");
  ASSERT_EQ(std::rename(log_name_.c_str(), moved.c_str()), 0);
  od_log_write("after the move");
  EXPECT_NE(tarn::testing::read_file(moved).find("before the move"), std::string::npos);
  EXPECT_EQ(tarn::testing::read_file(moved).find("after the move"), std::string::npos);
  EXPECT_NE(log_text().find("after the move"), std::string::npos);
  std::remove(moved.c_str());

  std::remove(log_name_.c_str());
  od_log_write("after the removal");
  EXPECT_NE(log_text().find("after the removal"), std::string::npos);
}

TEST_F(SessionTest, LogIsSkippedWhenDisabledOrUnopenable) {
  od_settings.log_disabled = true;
  od_log_write("hidden");
  EXPECT_EQ(log_text(), "");
  od_settings.log_disabled = false;
  std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "/nonexistent/dir/x.log");
  od_log_write("nowhere");
  od_log_write("nowhere again");  // noted once on stderr, then silent
  SUCCEED();
}

}  // namespace

// The rows the kit's screen takes from the caller's size: his own from 24
// rows of 80 columns up (at most 100), 25 otherwise or when nothing is known.
TEST_F(SessionTest, TheScreenTakesTheCallersRowsFrom24By80) {
  struct Case {
    int rows, cols, screen;
  };
  const Case cases[] = {{0, 0, 25},   {24, 80, 24}, {25, 80, 25},  {50, 132, 50},
                        {23, 80, 25}, {50, 79, 25}, {300, 80, 100}};
  for (const Case &c : cases) {
    od_testing::set_caller_size(c.rows, c.cols);
    EXPECT_EQ(od_settings.screen_rows, c.screen) << c.rows << "x" << c.cols;
    EXPECT_EQ(odk::screen_model().rows(), c.screen) << c.rows << "x" << c.cols;
  }
}

namespace {

std::string typed_keys() {
  std::string keys;
  for (int key = od_get_key(false); key != 0; key = od_get_key(false)) keys.push_back(static_cast<char>(key));
  return keys;
}

// The question to the caller's terminal at start-up, on the kit's clock: its
// answer, keys typed around it, and no answer at all.
TEST(ProbeCallerUtf8, TheTerminalsAnswerDecides) {
  struct Case {
    const char *name;
    bool ansi;
    std::string answer;
    int expected;
    std::uint64_t waited_ms;
    std::string keys_after;
  } cases[] = {
      {"one column: UTF-8", true, "\x1b[7;2R", 1, 0, ""},
      {"two columns: code page 437", true, "\x1b[7;3R", 0, 0, ""},
      {"keys typed around the answer stay keys", true, "ab\x1b[1;2Rc", 1, 0, "abc"},
      {"no answer: the time runs out", true, "q", -1, 1500, "q"},
      {"a half answer is no answer", true, "\x1b[7;", -1, 1500, ""},
      {"plain text: nothing is asked", false, "\x1b[7;2R", -1, 0, ""},
  };
  for (const Case &c : cases) {
    od_testing::begin({c.ansi});
    od_testing::set_idle_poll_limit(0);
    od_testing::feed(c.answer);
    const std::uint64_t before = odk::now_ms();
    EXPECT_EQ(odk::probe_caller_utf8(1500), c.expected) << c.name;
    EXPECT_EQ(odk::now_ms() - before, c.waited_ms) << c.name;
    const std::string sent = od_testing::take_output();
    if (c.ansi) {
      EXPECT_EQ(sent, "\r\xC3\xA9\x1b[6n\r\x1b[K") << c.name;
      EXPECT_EQ(typed_keys(), c.keys_after) << c.name;
    } else {
      EXPECT_EQ(sent, "") << c.name;
    }
    EXPECT_FALSE(odk::caller_utf8()) << c.name << ": the probe switches nothing";
  }
}

TEST(ProbeCallerUtf8, KeysTypedInUtf8WhileAskedArriveInTheCodePage) {
  od_testing::begin();
  od_testing::set_idle_poll_limit(0);
  od_testing::feed("\xC3\xA9\x1b[2;2R\xC3\xBC");
  EXPECT_EQ(odk::probe_caller_utf8(1000), 1);
  odk::set_caller_utf8(true);
  EXPECT_EQ(typed_keys(), "\x82\x81");
}

// Switched to UTF-8, a caller gets the code page's glyphs as UTF-8 and what
// he types comes back in the code page; switched back, bytes pass as they are.
TEST(ProbeCallerUtf8, TheSwitchTranslatesBothWays) {
  od_testing::begin();
  od_testing::set_idle_poll_limit(0);
  odk::set_caller_utf8(true);
  EXPECT_TRUE(odk::caller_utf8());
  od_printf("Caf\x82 \xC9");
  EXPECT_TRUE(od_testing::take_output().ends_with("Caf\xC3\xA9 \xE2\x95\x94"));
  od_testing::feed("\xC3\xBC\xE2\x82\xAC");
  EXPECT_EQ(typed_keys(),
            "\x81"
            "EUR");
  odk::set_caller_utf8(false);
  od_printf("Caf\x82");
  EXPECT_EQ(od_testing::take_output(), "Caf\x82");
}

}  // namespace

namespace {

// A remote caller whose screen is too small reads what the screens need and
// goes on with a key; one large enough reads nothing.
TEST(WarnSmallScreen, BelowEightyColumnsOrTwentyFourRows) {
  struct Case {
    int rows, cols;
    bool warned;
  } cases[] = {
      {20, 60, true}, {30, 79, true}, {23, 80, true}, {24, 80, false}, {25, 80, false}, {50, 132, false},
  };
  for (const Case &c : cases) {
    od_testing::begin();
    od_testing::set_idle_poll_limit(0);
    od_testing::set_caller_size(c.rows, c.cols);
    od_testing::feed("x");
    odk::warn_small_screen();
    const std::string shown = od_testing::take_output();
    char expected[80];
    std::snprintf(expected, sizeof expected, "your screen has %d of %d.", c.rows, c.cols);
    EXPECT_EQ(shown.find(expected) != std::string::npos, c.warned)
        << c.rows << "x" << c.cols << ": " << shown;
    EXPECT_EQ(typed_keys(), c.warned ? "" : "x") << c.rows << "x" << c.cols << ": the key goes on";
  }
}

}  // namespace
