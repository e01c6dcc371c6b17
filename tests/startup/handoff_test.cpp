// LORD's hand-off: INFO.<node> into the visit's values and back, the
// connection rate, NODE<n>.DAT's port line, and the files at start and end.
#include "startup/handoff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "sharefile/sharefile.h"
#include "startup/startup.h"
#include "state/state.h"
#include "support/file_text.h"
#include "support/temp_board.h"

namespace {

using tarn::lord;
using tarn::testing::read_file;

// The fourteen lines of a remote ANSI caller, changed per case.
std::vector<std::string> info_lines() {
  // Text n of the file stands at index n - 1. The blanks around 45 are deliberate, as the time
  // must be read despite them, and the two rates differ so that a test can tell which one was
  // taken.
  return {"3",    "3", "RIP NO", "FAIRY NO", " 45 ",   "Gorvy", "Gorvan",
          "Ovan", "2", "2400",   "38400",    "FOSSIL", "LORD4", "CLEAN MODE OFF"};
}

// Works on lines in memory, with no board and no files. majorbbs is a global that the table below
// switches on, so it is cleared before each test.
class Handoff : public ::testing::Test {
 protected:
  void SetUp() override {
    od_testing::begin();
    tarn::majorbbs = 0;
  }
};

TEST_F(Handoff, InfoLinesIntoTheVisit) {
  struct Case {
    const char *what;
    // Numbers count from 1, as in the file; the loop subtracts 1 for the index.
    std::vector<std::pair<int, std::string>> changes;  // line number, text
    bool major_bbs;
    bool ansi, rip, local;
    long baud;
    int port;
  };
  // Each case changes only the lines it is about; the rest stay as in info_lines(). Unchanged,
  // port 2 becomes the kit's port 1 and rate_b, 38400, is the rate. A rate_a of 0 gives rate 0
  // even though rate_b is 19200, unless majorbbs is set. Port 0 overrides both rates: the session
  // is local, at rate 0 and port -1.
  const std::vector<Case> cases = {
      {"ANSI without RIP", {{2, "3"}, {3, "RIP NO"}}, false, true, false, false, 38400, 1},
      {"RIP YES turns ANSI on whatever line 2 says",
       {{2, "1"}, {3, "rip yes"}},
       false,
       true,
       true,
       false,
       38400,
       1},
      {"level below 3: plain text", {{2, " 2 "}}, false, false, false, false, 38400, 1},
      {"rate_a 0 without MBBS: rate 0", {{10, "0"}, {11, "19200"}}, false, true, false, false, 0, 1},
      {"rate_a 0 with MBBS: rate_b", {{10, "0"}, {11, "19200"}}, true, true, false, false, 19200, 1},
      {"rate_b 0: rate_a", {{10, "2400"}, {11, "0"}}, false, true, false, false, 2400, 1},
      {"both: rate_b", {{10, "2400"}, {11, "38400"}}, false, true, false, false, 38400, 1},
      {"port 0: a local session at rate 0", {{9, "0"}}, false, true, false, true, 0, -1},
      {"port 1 is the kit's port 0", {{9, "1"}}, false, true, false, false, 38400, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> lines = info_lines();
    for (const auto &[number, text] : c.changes) lines[number - 1] = text;
    // Starting the kit afresh keeps one case's terminal, rate and port from passing as the next
    // one's result. majorbbs is set before the lines are applied because it decides which rate is
    // taken.
    od_testing::begin();
    tarn::majorbbs = c.major_bbs ? 1 : 0;
    tarn::apply_info_lines(lines);
    EXPECT_EQ(od_settings.term_ansi, c.ansi);
    EXPECT_EQ(od_settings.term_rip, c.rip);
    EXPECT_FALSE(od_settings.term_avatar);
    EXPECT_EQ(od_settings.force_local, c.local);
    EXPECT_EQ(od_settings.baud, c.baud);
    EXPECT_EQ(od_settings.port, c.port);
  }
}

// Applies three sets of lines in turn without restarting the kit, so the later ones also show that
// old values are replaced, such as a last name that becomes empty.
TEST_F(Handoff, NamesAndCarriedLines) {
  std::vector<std::string> lines = info_lines();
  tarn::apply_info_lines(lines);
  EXPECT_EQ(lord.account, 3);
  EXPECT_EQ(od_settings.minutes_left, 45);
  EXPECT_STREQ(od_settings.caller_alias, "Gorvy");
  EXPECT_STREQ(od_settings.caller_name, "Gorvan Ovan");
  EXPECT_STREQ(lord.lord_line12, "FOSSIL");
  EXPECT_STREQ(lord.lord_line13, "LORD4");
  EXPECT_EQ(lord.fairy, 0);
  EXPECT_EQ(lord.clean_mode, 0);

  // The yes and on words are recognised in mixed and lower case as well as in the capitals LORD's
  // lines have here.
  lines[3] = "Fairy Yes";
  lines[13] = "clean mode on";
  // With no last name, the full name must be the first name alone, without a trailing blank.
  lines[7] = "";
  tarn::apply_info_lines(lines);
  EXPECT_STREQ(lord.last_name, "");
  EXPECT_STREQ(od_settings.caller_name, "Gorvan");
  EXPECT_EQ(lord.fairy, 1);
  EXPECT_EQ(lord.clean_mode, 1);

  // Lines longer than their fields are cut to them.
  lines[5] = std::string(40, 'h');
  lines[6] = std::string(30, 'f');
  lines[7] = std::string(30, 'l');
  lines[12] = std::string(70, 'w');
  tarn::apply_info_lines(lines);
  EXPECT_EQ(std::string(od_settings.caller_alias), std::string(35, 'h'));
  EXPECT_EQ(std::string(lord.first_name), std::string(24, 'f'));
  EXPECT_EQ(std::string(lord.last_name), std::string(24, 'l'));
  // The full name is joined from the names already cut and then cut again to 35: 24 letters, a
  // blank and the 10 letters that still fit.
  EXPECT_EQ(std::string(od_settings.caller_name), std::string(24, 'f') + " " + std::string(10, 'l'));
  EXPECT_EQ(std::string(lord.lord_line13), std::string(59, 'w'));
}

// Tries a NUL, a letter and an empty line. Each must come back as the digit 0, so that LORD is
// never handed the odd byte.
TEST_F(Handoff, APortLineThatIsNoDigitIsALocalSessionWrittenBackAsZero) {
  for (const std::string &port : {std::string(1, '\0'), std::string("X"), std::string("")}) {
    // The trace shows the character's code, 0 for the NUL and 88 for X, with -1 for the empty
    // line, because a NUL would not show as text.
    SCOPED_TRACE(static_cast<int>(port.empty() ? -1 : port[0]));
    std::vector<std::string> lines = info_lines();
    lines[8] = port;
    od_testing::begin();
    tarn::apply_info_lines(lines);
    EXPECT_TRUE(od_settings.force_local);
    const std::string written = tarn::format_info_file();
    // Fourteen line ends prove that no line was lost or split on the way, and the search below
    // places the 0 between the last name and the rates.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 14);
    EXPECT_NE(written.find("\r\nOvan\r\n0\r\n2400\r\n"), std::string::npos) << written;
  }
}

// The file is rebuilt from the visit's values, not copied. The minutes are therefore the current
// ones, and " 45 " comes back without its blanks, while the carried lines return as they were
// read.
TEST_F(Handoff, WrittenBackAsReadWithTheTimeLeftAndTerminal) {
  tarn::apply_info_lines(info_lines());
  od_settings.minutes_left = 31;
  od_settings.serial_driver = OdSerialDriver::fossil;
  EXPECT_EQ(tarn::format_info_file(),
            "3\r\n3\r\nRIP NO\r\nFAIRY NO\r\n31\r\nGorvy\r\nGorvan\r\nOvan\r\n2\r\n2400\r\n38400\r\n"
            "FOSSIL\r\nLORD4\r\nCLEAN MODE OFF\r\n");

  std::vector<std::string> lines = info_lines();
  lines[2] = "RIP YES";
  lines[3] = "FAIRY YES";
  lines[7] = "";
  lines[8] = "0";
  lines[11] = "INTERNAL";
  lines[13] = "CLEAN MODE ON";
  tarn::apply_info_lines(lines);
  od_settings.serial_driver = OdSerialDriver::internal;
  EXPECT_EQ(tarn::format_info_file(),
            "3\r\n5\r\nRIP YES\r\nFAIRY YES\r\n45\r\nGorvy\r\nGorvan\r\n\r\n0\r\n2400\r\n38400\r\n"
            "INTERNAL\r\nLORD4\r\nCLEAN MODE ON\r\n");

  lines = info_lines();
  // A plain text caller goes back as level 1. The 14 characters compared are the first three lines
  // with their line ends, 3 + 3 + 8.
  lines[1] = "1";
  tarn::apply_info_lines(lines);
  EXPECT_EQ(tarn::format_info_file().substr(0, 14), "3\r\n1\r\nRIP NO\r\n");
}

// Line 12 tells LORD which serial driver this visit used, whatever LORD wrote
// there before it started us.
TEST_F(Handoff, SerialDriverLineFollowsTheDriverUsed) {
  struct Case {
    const char *line12;
    OdSerialDriver driver;
    const char *written;
  };
  // A driver of none, where no serial driver was used, leaves LORD's own word standing. Otherwise
  // the driver decides, even over a word that names neither.
  for (const Case &c :
       {Case{"FOSSIL", OdSerialDriver::internal, "INTERNAL"}, Case{"FOSSIL", OdSerialDriver::none, "FOSSIL"},
        Case{"INTERNAL", OdSerialDriver::none, "INTERNAL"},
        Case{"INTERNAL", OdSerialDriver::fossil, "FOSSIL"},
        Case{"anything", OdSerialDriver::fossil, "FOSSIL"}}) {
    SCOPED_TRACE(c.line12);
    od_testing::begin();
    std::vector<std::string> lines = info_lines();
    lines[11] = c.line12;
    tarn::apply_info_lines(lines);
    od_settings.serial_driver = c.driver;
    EXPECT_NE(tarn::format_info_file().find(std::string("\r\n38400\r\n") + c.written + "\r\nLORD4\r\n"),
              std::string::npos)
        << tarn::format_info_file();
  }
}

TEST_F(Handoff, PortLine) {
  struct Case {
    const char *line;
    unsigned address;
    int irq;
  };
  // The address is read as hexadecimal in either case, and blanks before and between the parts are
  // allowed. The keyword must be PORT in capitals; a line without it, or with nothing after it,
  // leaves address and interrupt at 0.
  for (const Case &c :
       {Case{"PORT 2E8 5", 0x2E8, 5}, Case{"  PORT 3e8   4", 0x3E8, 4}, Case{"LOCAL", 0, 0},
        Case{"POR 2E8 5", 0, 0}, Case{"PORT", 0, 0}, Case{"port 2E8 5", 0, 0}, Case{"", 0, 0}}) {
    SCOPED_TRACE(c.line);
    od_testing::begin();
    tarn::apply_port_line(c.line);
    EXPECT_EQ(od_settings.port_address, c.address);
    EXPECT_EQ(od_settings.port_irq, c.irq);
  }
}

// The files of a real start: a board, INFO.1 for account 3 and node 1.
class HandoffFiles : public ::testing::Test {
 protected:
  // The board is made after the kit has been started, hence the pointer instead of a plain member.
  // The program name is set here because it goes into the presence file as the title. NODE1.DAT is
  // removed so that only a test that writes one has it.
  void SetUp() override {
    od_testing::begin();
    board_ = std::make_unique<tarn::testing::TempBoard>(tarn::testing::default_board_description(), "1");
    ASSERT_TRUE(board_->ok()) << board_->error();
    std::snprintf(od_settings.program_name, sizeof od_settings.program_name, "Tarnwick Chat v1.01");
    tarn::board::InfoOptions options;
    options.first_name = "Al";
    options.last_name = "Draper";
    options.port_digit = '1';
    options.rate_a = 2400;
    options.rate_b = 2400;
    options.time_left = 50;
    ASSERT_TRUE(tarn::board::write_info_file(board_->game_dir(), "1", 3, options));
    std::remove(board_->game_path("NODE1.DAT").c_str());
  }
  std::unique_ptr<tarn::testing::TempBoard> board_;
};

// Follows one start from INFO.1 through the player record to the presence file.
TEST_F(HandoffFiles, ReadsTheCallerAndAnnouncesHisPresence) {
  tarn::lordinfo();
  EXPECT_EQ(tarn::read_lord, 1);
  EXPECT_EQ(lord.account, 3);
  EXPECT_STREQ(tarn::player.plain_name, "Aldra the Bold");
  EXPECT_EQ(od_settings.node_number, 1);
  EXPECT_EQ(od_settings.baud, 2400);
  // The name starts at byte 0 and the title at byte 21, each compared with its closing NUL. The
  // tail starts at byte 63 with its mark "Tg" and brings the size to 63 + 8 = 71 bytes.
  const std::string presence = read_file(board_->path("QOR_IGMS.1"));
  // The family's 63 bytes, and the tail naming his game.
  ASSERT_EQ(presence.size(), 71u);
  EXPECT_EQ(presence.substr(63, 2), "Tg");
  EXPECT_EQ(presence.substr(0, 15), std::string("Aldra the Bold") + '\0');
  EXPECT_EQ(presence.substr(21, 20), std::string("Tarnwick Chat v1.01") + '\0');
  // LORD's node file is only read, never created.
  EXPECT_FALSE(tarn::file_exists(board_->game_path("NODE1.DAT").c_str()));
}

TEST_F(HandoffFiles, NodeFilePortLine) {
  // The port line is the fourth of the file; the three before it are filler that must be passed
  // over.
  std::ofstream(board_->game_path("NODE1.DAT"), std::ios::binary) << "a\r\nb\r\nc\r\nPORT 2E8 5\r\n";
  tarn::lordinfo();
  EXPECT_EQ(od_settings.port_address, 0x2E8u);
  EXPECT_EQ(od_settings.port_irq, 5);
}

TEST_F(HandoffFiles, RewrittenWithTheMinutesCharged) {
  tarn::lordinfo();
  // LORD gave 50 minutes in SetUp, so the 47 in the file can only come from the setting as it
  // stands at the end.
  od_settings.minutes_left = 47;
  tarn::WriteLordInfo();
  EXPECT_EQ(
      read_file(board_->game_path("INFO.1")),
      "3\r\n3\r\nRIP NO\r\nFAIRY NO\r\n47\r\nAl\r\nAl\r\nDraper\r\n1\r\n2400\r\n2400\r\nINTERNAL\r\nLORD\r\n"
      "CLEAN MODE OFF\r\n");
}

// Unlike the refusals during lordinfo() further down, which end the process, this one leaves
// through the kit's exit. The test kit turns that into an exception, so it can be caught here.
TEST_F(HandoffFiles, HeldInfoFileEndsTheVisitWithErrorlevelOne) {
  tarn::lordinfo();
  // Another program holds INFO.1 for the whole of the retries.
  tarn::StreamPtr held = tarn::try_open_exclusive(board_->game_path("INFO.1").c_str());
  ASSERT_NE(held, nullptr);
  // Throws away what lordinfo() sent, so that the search below sees only what the failed write
  // said.
  od_testing::take_output();
  try {
    tarn::WriteLordInfo();
    FAIL() << "the visit went on";
  } catch (const od_testing::ExitCalled &exit) {
    EXPECT_EQ(exit.errorlevel, 1);
  }
  EXPECT_NE(od_testing::take_output().find("ERROR OPENING " + board_->game_path("INFO.1")),
            std::string::npos);
  // The lock is let go before the file is read back, and the last name in it shows that the failed
  // write did not empty it.
  held.reset();
  EXPECT_NE(read_file(board_->game_path("INFO.1")).find("Draper"), std::string::npos)
      << "left as LORD wrote it";
}

// LORD holding PLAYER.DAT (its record file is locked against readers) until
// the seam's clock passes `held_until`; each pause moves the clock.
struct LordHoldsPlayerFile : tarn::FileOps {
  std::uint64_t clock = 0;
  std::uint64_t held_until = 0;
  int pauses = 0;
  // Only a descriptor arrives here, so the file's name is looked up through its link in /proc,
  // which ties the test to Linux. readlink does not add a closing NUL, hence the string built from
  // the returned size. EAGAIN is what a lock held elsewhere reports; other files, and PLAYER.DAT
  // once the time has come, get the real lock.
  int lock(int fd, bool exclusive) override {
    char link[64], target[4096] = "";
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t size = ::readlink(link, target, sizeof target - 1);
    const std::string name(target, size > 0 ? static_cast<std::size_t>(size) : 0);
    if (clock < held_until && name.ends_with("/PLAYER.DAT")) {
      errno = EAGAIN;
      return -1;
    }
    return tarn::FileOps::lock(fd, exclusive);
  }
  // Moves the clock instead of sleeping, so a wait of seconds costs the test no time. Time passes
  // in no other way, and a wait that never paused would never see the lock released.
  void pause(unsigned milliseconds) override {
    ++pauses;
    clock += milliseconds;
  }
  std::uint64_t clock_ms() override { return clock; }
};

// The wait for PLAYER.DAT has to outlast the ordinary retries: at 400 ms the file is still held,
// and only from 2000 ms on can it be locked.
TEST_F(HandoffFiles, ACallerWaitsAMomentForLordToLetGoOfItsPlayerFile) {
  LordHoldsPlayerFile lord_busy;
  lord_busy.held_until = 2000;  // far past the shared-file retries' 400 ms
  std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "%s",
                board_->path("TARNW001.LOG").c_str());
  tarn::set_file_ops(&lord_busy);
  ::testing::internal::CaptureStdout();
  tarn::lordinfo();
  const std::string told = ::testing::internal::GetCapturedStdout();
  // The seam points at a local object, so it has to be put back before the test returns.
  tarn::set_file_ops(nullptr);
  EXPECT_EQ(tarn::read_lord, 1);
  EXPECT_STREQ(tarn::player.plain_name, "Aldra the Bold");
  // Comparing the whole of standard output, not searching it, is what proves the notice came a
  // single time however many pauses there were.
  EXPECT_EQ(told, "LORD is busy with its player file; one moment...\n\r") << "told once";
  EXPECT_GE(lord_busy.clock, 2000u);
  EXPECT_NE(read_file(board_->path("TARNW001.LOG")).find("Waiting for " + board_->game_path("PLAYER.DAT")),
            std::string::npos);
}

using HandoffFilesDeathTest = HandoffFiles;

TEST_F(HandoffFilesDeathTest, APlayerFileHeldPastTheWaitEndsTheVisitWithNothingChanged) {
  LordHoldsPlayerFile lord_busy;
  // The clock never gets this far, so the file stays held until the program gives up.
  lord_busy.held_until = UINT64_MAX;
  tarn::set_file_ops(&lord_busy);
  // The exit happens in a child process, which leaves this one running to put the file operations
  // back and look at the disk. The missing presence file shows that the player file is waited for
  // before the caller is announced.
  EXPECT_EXIT(tarn::lordinfo(), ::testing::ExitedWithCode(1), "");
  tarn::set_file_ops(nullptr);
  EXPECT_FALSE(tarn::file_exists(board_->path("QOR_IGMS.1").c_str()));
}

TEST_F(HandoffFilesDeathTest, APresenceFileThatCannotBeMadeIsToldLikeItsNeighbours) {
  // A directory that is not empty stands where QOR_IGMS.1 goes.
  const std::string in_the_way = board_->path("QOR_IGMS.1");
  // A directory under that name cannot be opened for writing, and the file inside keeps it from
  // being removed as an empty one.
  ASSERT_EQ(::mkdir(in_the_way.c_str(), 0755), 0);
  tarn::testing::write_file(in_the_way + "/keep", "x");
  // The refusal goes to standard output; the death test reads standard error.
  EXPECT_EXIT(
      {
        ::dup2(2, 1);
        tarn::lordinfo();
      },
      ::testing::ExitedWithCode(1), "ERROR OPENING .*QOR_IGMS\\.1 \\([^)]*\\)\n\r");
  // The directory can only be removed once it is empty, so the file inside goes first.
  std::remove((in_the_way + "/keep").c_str());
  ::rmdir(in_the_way.c_str());
}

// With no INFO.1 there is no caller to serve, so lordinfo() does not return but ends the process
// with status 1. The empty pattern accepts whatever is written to standard error.
TEST_F(HandoffFilesDeathTest, MissingInfoFileEndsTheProgram) {
  std::remove(board_->game_path("INFO.1").c_str());
  EXPECT_EXIT(tarn::lordinfo(), ::testing::ExitedWithCode(1), "");
}

}  // namespace
