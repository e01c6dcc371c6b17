// The sysop's configuration program driven key by key in a memory session:
// what the menu shows, how TARNWICK.CFG is read back by position, what a save
// writes, and that quitting without saving touches nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "messaging/callerprefs.h"
#include "state/state.h"
#include "support/file_text.h"

namespace fs = std::filesystem;

namespace tarn {
namespace {

// A failed save also ends with errorlevel 1 once its report has had its key, so this number alone
// does not tell the two ends apart.
constexpr int kCarrierLost = 1;  // the memory session's end when the keys run out
// Lies outside the errorlevels 0 and 1 that the tests expect from an exit, so a plain return of
// TarnConfig cannot be mistaken for one.
constexpr int kReturned = -1;

using testing::read_file;
using testing::trim_right;
using testing::write_file;

// Columns first..last (1-based) of a screen row.
std::string columns(int row, int first, int last) {
  // Both ends count, hence the + 1 in the length: columns(12, 5, 75) takes 71 characters from
  // offset 4, the full width of the prompt box. substr throws if the row is shorter than first - 1
  // characters.
  return od_testing::screen_row(row).substr(static_cast<std::size_t>(first - 1),
                                            static_cast<std::size_t>(last - first + 1));
}

// A saved file as an older program wrote it: the eight fixed lines alone.
std::string eight_lines_of(const std::string &saved_file) {
  // The cut falls just after the line end of the eighth line, so tests can append later keywords
  // directly. Text without "RecapLines " comes back whole, because find then gives npos. A name or
  // directory holding that word would be cut too early.
  return saved_file.substr(0, saved_file.find("RecapLines "));
}

// A program directory holding TARNWICK.CFG and a LORD directory, as the entry
// sets them up before it hands over to the configuration program.
class ConfigProgramTest : public ::testing::Test {
 protected:
  // The paths and texts set here are globals that outlive a test, so each test gets them anew.
  // TARNWICK.CFG itself is not created. The directory above door holds no player file, which is
  // why the default LORD directory shows as /lord/ and not as a path under root_.
  void SetUp() override {
    // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tw-config-XXXXXX";
    // If this fails, SetUp returns at once and the test body is skipped. TearDown still runs, with
    // root_ empty, and removes nothing.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "door");
    fs::create_directories(root_ / "lord");
    lord_dir_ = (root_ / "lord").string() + "/";
    cfg_ = root_ / "door" / "TARNWICK.CFG";
    // The closing slash matters: the install tests put the executable's name straight after
    // doorpath to get the expected list entry.
    std::snprintf(doorpath, sizeof doorpath, "%s/", (root_ / "door").c_str());
    std::snprintf(configfile, sizeof configfile, "%s", cfg_.c_str());
    std::strcpy(executable, "TARNWICK.EXE");
    std::strcpy(description, "`@T`4arnwick `@C`4hat");
    majorbbs = 0;
    od_testing::begin();
    std::strcpy(od_settings.program_name, "Tarnwick Chat v1.01");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs the program on the given keys: the errorlevel it ended with, or
  // kReturned when it handed back to the entry.
  static int run(const std::string &keys) {
    // Keys add up: those fed before the call are still used, and run("") adds none. The session is
    // not started afresh here, so a test that runs the program again calls od_testing::begin()
    // first to drop the old screen.
    od_testing::feed(keys);
    try {
      TarnConfig();
    } catch (const od_testing::ExitCalled &end) {
      // In the memory session the program's exit arrives as an exception, so the test process
      // lives on and can look at the screen and files the run left behind.
      return end.errorlevel;
    }
    return kReturned;
  }

  // The nine values of the menu, in the order 1, 2, 3, 4, 5, 6, 8, 9, 0.
  static std::vector<std::string> shown_values() {
    // Each label ends in a blank, so that it is found even when its value is empty: screen rows
    // are padded with blanks to the full width, and trim_right then leaves "". Blanks at the end
    // of a value are lost the same way.
    static const char *const labels[] = {"SysOp Name: ",
                                         "BBS Name: ",
                                         "Lord Directory: ",
                                         "Use Logging: ",
                                         "Total Number of Nodes: ",
                                         "Is this a Major BBS System: ",
                                         "Keyboard Polling Rate (in ms): ",
                                         "Recap Lines When Sitting Down: ",
                                         "Show Lines While Typing: "};
    std::vector<std::string> values;
    for (int i = 0; i < 9; ++i) {
      const std::string row = od_testing::screen_row(4 + i);
      const auto at = row.find(labels[i]);
      // A row without its label is returned whole between angle brackets, so a failed comparison
      // shows what stood there instead of a bare empty value.
      values.push_back(at == std::string::npos ? "<" + row + ">"
                                               : trim_right(row.substr(at + std::strlen(labels[i]))));
    }
    return values;
  }

  // Builds the exact text a save is expected to write with no relay, moderator or other extra
  // setting. Logging is stored the other way round: true gives ";DisableLogging", false the bare
  // keyword. The sixth line is passed in whole, as ";TRUE" or ";FALSE", and dir must already end
  // in its slash.
  std::string saved(const std::string &sysop, const std::string &bbs, const std::string &dir,
                    const std::string &nodes_value, bool logging, const std::string &state, bool mbbs,
                    const std::string &poll, const std::string &recap = "10", bool live = false) const {
    return "SysopName " + sysop + "\r\nSystemName " + bbs + "\r\nLastDir " + dir + "\r\nNodes " +
           nodes_value + "\r\n" + (logging ? ";DisableLogging" : "DisableLogging") + "\r\n" + state + "\r\n" +
           (mbbs ? "MBBS TRUE" : "MBBS FALSE") + "\r\nPollTime " + poll + "\r\nRecapLines " + recap +
           "\r\nLiveTyping " + (live ? "Yes" : "No") + "\r\n";
  }

  fs::path root_;
  std::string lord_dir_;
  // Only the path; the program finds the file through the global configfile. Tests that need a
  // file write it first, the others start without one.
  fs::path cfg_;
};

TEST_F(ConfigProgramTest, MenuWithoutAFileShowsTheDefaults) {
  // With no keys the program draws the menu and ends while waiting for the first one. The screen
  // can still be read after that.
  EXPECT_EQ(run(""), kCarrierLost);
  EXPECT_TRUE(od_settings.force_local);
  EXPECT_TRUE(std::string(od_settings.status_help).ends_with(" - [F1]=User Info [F10]=Disable Status Line"));
  // The length is given because the eight bytes need not end in a zero. Their order is upper left
  // corner, top, upper right corner, left side, lower left corner, lower right corner, bottom,
  // right side, as the prompt box test shows them in use.
  EXPECT_EQ(std::string(od_settings.box_chars, 8), "\xDA\xC4\xB7\xB3\xD4\xBC\xCD\xBA");

  EXPECT_EQ(trim_right(od_testing::screen_row(1)), "                    Tarnwick Chat v1.01 Configuration");
  EXPECT_EQ(od_testing::screen_row(3), std::string(79, '\xC4') + " ");
  // Entry i stands on screen row 4 + i, the empty string being the blank row 17. Other tests rely
  // on these places: the first nine entries are what shown_values reads, and the ignore list on
  // row 16 is looked up by its number. A new menu line moves them.
  const std::vector<std::string> rows = {
      "  [1] SysOp Name: No Name",
      "  [2] BBS Name: No Board",
      "  [3] Lord Directory: /lord/",
      "  [4] Use Logging: Y",
      "  [5] Total Number of Nodes: 2",
      "  [6] Is this a Major BBS System: N",
      "  [8] Keyboard Polling Rate (in ms): 50",
      "  [9] Recap Lines When Sitting Down: 10",
      "  [0] Show Lines While Typing: N",
      "  [C] Callers With Their Own Settings: 0",
      "  [R] IRC Relay: off",
      "  [M] Moderators (/M at the fire): (none)",
      "  [T] Board's Ignore List (twits): 0",
      "",
      "  [I] Install Tarnwick Chat v1.01",
      "  [U] Uninstall Tarnwick Chat v1.01",
      "  [Q] Quit Configuration",
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(trim_right(od_testing::screen_row(4 + static_cast<int>(i))), rows[i]) << "row " << 4 + i;
  }
  // Showing the menu must not create the file; only an answered save may.
  EXPECT_FALSE(fs::exists(cfg_));
}

// The sysop's console is his session, not a caller's: TARNWICK.CFG saved
// meanwhile (by another run of this program) with a caller's inactivity
// limit must not bring that limit into it and end his work unsaved.
TEST_F(ConfigProgramTest, AFileChangedMeanwhileBringsNoCallersLimitIntoTheSysopsSession) {
  write_file(cfg_, "SysopName Ann\r\nSystemName Fire\r\nInactivityTimeout 600\r\n");
  // od_read_config reads the file named in od_settings, not the one in configfile, so both have to
  // name the same path here.
  std::snprintf(od_settings.config_file, sizeof od_settings.config_file, "%s", cfg_.c_str());
  ASSERT_TRUE(od_read_config());  // as a start reads it
  // The new text differs from the first in length as well as in its limit, so the change does not
  // show in the file's time alone, which two quick writes may share.
  write_file(cfg_, "SysopName Ann\r\nSystemName Fire\r\nInactivityTimeout 5\r\n; saved elsewhere\r\n");
  EXPECT_EQ(run("1Bob\r"), kCarrierLost);
  // Zero means that neither the 600 read at the start nor the 5 written afterwards is in force.
  EXPECT_EQ(od_settings.inactivity_seconds, 0);
}

TEST_F(ConfigProgramTest, AnExistingFileIsReadBackByPosition) {
  struct Case {
    const char *name;
    std::string file;
    std::vector<std::string> values;
  };
  // The first eight lines count by place, whatever their first word: "RecapLines 5" on line one
  // makes 5 the sysop's name and leaves the recap at 10. A missing line keeps its default, but a
  // line with an empty value gives an empty value, so "Nodes " shows "" and not 2. The sixth line,
  // the installation state, has no place on the menu and so none in the values.
  const Case cases[] = {
      {"a saved file",
       saved("Ann Sysop", "Fireside BBS", "/bbs/lord/", "16", false, ";TRUE", true, "120"),
       {"Ann Sysop", "Fireside BBS", "/bbs/lord/", "N", "16", "Y", "120", "10", "N"}},
      {"a file of eight lines keeps the defaults of the later keywords",
       eight_lines_of(saved("Ann", "Fire", "/l/", "4", true, ";FALSE", false, "50")),
       {"Ann", "Fire", "/l/", "Y", "4", "N", "50", "10", "N"}},
      {"the later keywords by name, wherever they follow the eighth line",
       eight_lines_of(saved("Ann", "Fire", "/l/", "4", true, ";FALSE", false, "50")) +
           "InactivityTimeout 300\r\nlivetyping yes\r\nRECAPLINES 0\r\n",
       {"Ann", "Fire", "/l/", "Y", "4", "N", "50", "0", "Y"}},
      {"not before it",
       "RecapLines 5\r\nLiveTyping Yes\r\n",
       {"5", "Yes", "/lord/", "Y", "2", "N", "50", "10", "N"}},
      {"a short file keeps the defaults of the missing lines",
       "SysopName Ann\r\nSystemName Fireside\r\n",
       {"Ann", "Fireside", "/lord/", "Y", "2", "N", "50", "10", "N"}},
      {"empty values do not shift the lines after them",
       "SysopName \r\nSystemName\r\nLastDir /l/\r\nNodes \r\ndisablelogging\r\n;TRUE\r\nMBBS "
       "true\r\nPollTime 0\r\n",
       {"", "", "/l/", "N", "", "Y", "0", "10", "N"}},
      {"unix line ends, a value with blanks, anything but TRUE is N",
       "x Ann  Sysop\nx Fire\nx /l/\nx 4\n;DisableLogging\n;FALSE\nMBBS yes\nx 7\n",
       {"Ann  Sysop", "Fire", "/l/", "Y", "4", "N", "7", "10", "N"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(cfg_, c.file);
    // Starts a fresh session, so that the values read below come from this case's menu and not
    // from the one before.
    od_testing::begin();
    EXPECT_EQ(run(""), kCarrierLost);
    EXPECT_EQ(shown_values(), c.values);
  }
}

TEST_F(ConfigProgramTest, EverySettingIsEditedAndSavedAsTheEightLinesInOrderThenTheLaterOnes) {
  // The literals are split to keep a menu key apart from the digits typed after it: 5 then 16, 8
  // then 120, 9 then 25. The keys 4, 6 and 0 switch their setting at once and take no Enter, so
  // "45" turns logging off and then opens the node prompt. The last two keys quit and save.
  const std::string keys =
      "1Ann Sysop\r2Fireside BBS\r3/bbs/lord\r45"
      "16\r68"
      "120\r9"
      "25\r0qy";
  EXPECT_EQ(run(keys), 0);
  // The directory was typed without its slash and is expected with one.
  const std::string expected =
      saved("Ann Sysop", "Fireside BBS", "/bbs/lord/", "16", false, ";FALSE", true, "120", "25", true);
  EXPECT_EQ(read_file(cfg_), expected);

  // Read back at the next start, and saved again unchanged.
  od_testing::begin();
  EXPECT_EQ(run("QY"), 0);
  // Every value differs from its default apart from the installation state, so a setting lost in
  // reading back would show as a changed file.
  EXPECT_EQ(read_file(cfg_), expected);
}

// ChatLog (the transcript's days) has no key here; a save keeps it as it stood.
TEST_F(ConfigProgramTest, ASaveKeepsTheTranscriptsDays) {
  write_file(
      cfg_, eight_lines_of(saved("Ann", "Fire", "/l/", "4", true, ";FALSE", false, "50")) + "ChatLog 14\r\n");
  EXPECT_EQ(run("QY"), 0);
  EXPECT_NE(read_file(cfg_).find("\r\nChatLog 14\r\n"), std::string::npos) << read_file(cfg_);
}

// The IRC relay's keywords: a screen of their own; written after the others
// once one is set, read back by name; the password never on the screen.
// A save rewrites only the lines of the settings that changed: comments,
// blank lines, keywords the program does not know and each line's own end stay
// where they were; a line the file lacks is added at its end.
TEST_F(ConfigProgramTest, ASaveKeepsEveryLineItDoesNotEdit) {
  const std::string eight = eight_lines_of(saved("Ann", "Fire", "/l/", "3", true, ";FALSE", false, "50"));
  // Holds what a rewrite from known settings alone would lose: comments, one of them indented, an
  // empty line, keywords without a menu key, and an unknown keyword whose value contains a
  // semicolon.
  const std::string later =
      "; kit settings\r\nInactivityTimeout 600\r\n\r\nRemoteUTF8 yes\r\nRecapLines 10\r\n"
      "  ; indented comment\r\nLiveTyping No\r\nFutureKeyword a;b\r\n";
  struct Case {
    const char *name;
    std::string file;
    std::string keys;
    std::string expected;
  };
  // Of a keyword given twice the last counts and is the one edited: 7 becomes 20, the first line
  // keeps its 3, and the remark behind the edited value goes. Lists differ: all their lines merge
  // into the first one's place. Added lines take the file's own line end, "\n" in the unix case.
  // In the relay cases the first Q leaves the relay screen, the second quits. One relay setting
  // changed brings in all eight relay keywords, the others with their defaults.
  const Case cases[] = {
      {"nothing changed", eight + later, "QY", eight + later},
      {"one fixed line", eight + later, "54\rQY",
       eight_lines_of(saved("Ann", "Fire", "/l/", "4", true, ";FALSE", false, "50")) + later},
      {"a later keyword in place, the last of two",
       eight + "RecapLines 3\r\n;x\r\nrecaplines 7 ; seven\r\nLiveTyping No\r\n", "920\rQY",
       eight + "RecapLines 3\r\n;x\r\nRecapLines 20\r\nLiveTyping No\r\n"},
      {"a line the program never wrote is left as it stands",
       "x Ann  Sysop\nx Fire\nx /l/\nx 4\n;DisableLogging\n;FALSE\nMBBS yes\nx 7\n", "4QY",
       "x Ann  Sysop\nx Fire\nx /l/\nx 4\nDisableLogging\n;FALSE\nMBBS yes\nx 7\nRecapLines 10\nLiveTyping "
       "No\n"},
      {"a short file gets the rest of the eight lines first, a last line without an end gets one",
       "SysopName Ann\r\n; mine\r\nLastDir /l/", "0QY",
       "SysopName Ann\r\n; mine\r\nLastDir /l/\r\nNodes 2\r\n;DisableLogging\r\n;FALSE\r\nMBBS "
       "FALSE\r\nPollTime 50\r\nRecapLines 10\r\nLiveTyping Yes\r\n"},
      {"the relay's keywords appended once one is set, an existing one edited in place",
       eight + "RecapLines 10\r\nLiveTyping No\r\nRelayNick Old ; mine\r\n", "R6Fire\rQQY",
       eight +
           "RecapLines 10\r\nLiveTyping No\r\nRelayNick Fire\r\nRelayServer \r\nRelayPort 6667\r\nRelayTLS "
           "No\r\nRelayCAFile \r\nRelayChannel #tarnwick\r\nRelayPassword \r\nRelayBoard Tarnwick\r\n"},
      {"the other boards' relays: several lines become one list in the place of the first",
       eight + "RecapLines 10\r\nLiveTyping No\r\nRelayPeers a!b@c, d!e@f\r\n;x\r\nRelayPeers g!h@i\r\n",
       "R9a!b@c g!h@i j!k@l\rQQY",
       eight + "RecapLines 10\r\nLiveTyping No\r\nRelayPeers a!b@c g!h@i j!k@l\r\n;x\r\n"},
      {"an emptied list removes its lines",
       eight + "RecapLines 10\r\nLiveTyping No\r\nRelayPeers a!b@c\r\n;x\r\nRelayPeers g!h@i\r\n", "R9\rQQY",
       eight + "RecapLines 10\r\nLiveTyping No\r\n;x\r\n"},
      {"the moderators: names with blanks, commas between, on one line in the place of the first",
       eight +
           "RecapLines 10\r\nLiveTyping No\r\nModerators Aldra the Bold ; mine\r\n;x\r\nmoderators 1:3\r\n",
       "MAldra the Bold ,1:3,  Gorvan,\rQY",
       eight + "RecapLines 10\r\nLiveTyping No\r\nModerators Aldra the Bold, 1:3, Gorvan\r\n;x\r\n"},
      {"no moderator left removes the lines",
       eight + "RecapLines 10\r\nLiveTyping No\r\nModerators Gorvan\r\n", "M\rQY",
       eight + "RecapLines 10\r\nLiveTyping No\r\n"},
      {"moderators left as read are not rewritten",
       eight + "RecapLines 10\r\nLiveTyping No\r\nModerators  Gorvan,Mirel ; two\r\n", "QY",
       eight + "RecapLines 10\r\nLiveTyping No\r\nModerators  Gorvan,Mirel ; two\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(cfg_, c.file);
    od_testing::begin();
    EXPECT_EQ(run(c.keys), 0);
    // The whole file is compared byte for byte, so a changed line end or a moved line fails as
    // surely as a wrong value.
    EXPECT_EQ(read_file(cfg_), c.expected);
  }
}

// The log names each changed setting with its old and new value, a password
// only as changed; a file with a password loses every permission of others.
TEST_F(ConfigProgramTest, ASaveIsLoggedAndAPasswordHidesTheFileFromOthers) {
  std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "%s", (root_ / "TARNW000.LOG").c_str());
  write_file(cfg_, saved("Ann", "Fire", "/l/", "3", true, ";FALSE", false, "50"));
  // The starting mode lets others read the file, so the later loss of that right can be seen.
  fs::permissions(cfg_, fs::perms(0664));
  // Reads the log anew at each call, since every run adds to it. A log not yet written gives an
  // empty text, so the expectation fails with a message instead of an error from reading.
  const auto log = [&] {
    return fs::exists(root_ / "TARNW000.LOG") ? read_file(root_ / "TARNW000.LOG") : "";
  };

  EXPECT_EQ(run("54\r4QY"), 0);
  EXPECT_NE(log().find("Nodes \"3\" -> \"4\""), std::string::npos) << log();
  EXPECT_NE(log().find("Logging off"), std::string::npos) << log();
  // Without a password a save keeps the mode the file had.
  EXPECT_EQ(fs::status(cfg_).permissions(), fs::perms(0664));

  od_testing::begin();
  std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "%s", (root_ / "TARNW000.LOG").c_str());
  // The password holds a semicolon, which starts a remark behind other values in this file.
  EXPECT_EQ(run("R7se;cret\rQQY"), 0);
  EXPECT_NE(log().find("RelayPassword changed"), std::string::npos) << log();
  EXPECT_EQ(log().find("se;cret"), std::string::npos) << log();
  // 0664 without the last digit's rights is 0660: the group keeps reading and writing, others get
  // nothing.
  EXPECT_EQ(fs::status(cfg_).permissions(), fs::perms(0660));

  od_testing::begin();
  std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "%s", (root_ / "TARNW000.LOG").c_str());
  EXPECT_EQ(run("QY"), 0);
  EXPECT_NE(log().find("no setting changed"), std::string::npos) << log();
}

TEST_F(ConfigProgramTest, TheRelaySettingsAreEditedOnTheirOwnScreen) {
  // R opens the relay screen, where 3 switches TLS without an Enter and the rest are typed
  // entries. Q goes back to the menu, then q and y save.
  const std::string keys =
      "R1irc.example.org\r3"
      "5fire\r7se;cret\r8North Gate\rQqy";
  EXPECT_EQ(run(keys), 0);
  const std::string text = read_file(cfg_);
  // 15 is the length of "LiveTyping No" with its line end. The block runs to the end of the file,
  // so the comparison also shows that nothing follows the eight relay lines.
  const std::string block = text.substr(text.find("LiveTyping No\r\n") + 15);
  EXPECT_EQ(block,
            "RelayServer irc.example.org\r\nRelayPort 6667\r\nRelayTLS Yes\r\nRelayCAFile \r\n"
            "RelayChannel fire\r\nRelayNick Tarnwick\r\nRelayPassword se;cret\r\nRelayBoard North Gate\r\n");

  od_testing::begin();
  // The keys run out on the relay screen, so that is the screen searched below.
  EXPECT_EQ(run("R"), kCarrierLost);
  bool server_shown = false;
  for (int row = 1; row <= 24; ++row) {
    const std::string shown = od_testing::screen_row(row);
    EXPECT_EQ(shown.find("se;cret"), std::string::npos) << shown;
    if (shown.find("IRC Server (host name): irc.example.org") != std::string::npos) server_shown = true;
    if (shown.find("Server or SASL Password:") != std::string::npos) {
      EXPECT_NE(shown.find("(set)"), std::string::npos);
    }
  }
  EXPECT_TRUE(server_shown);

  // Without any of them set, the file has no relay lines at all.
  fs::remove(cfg_);
  od_testing::begin();
  EXPECT_EQ(run("qy"), 0);
  EXPECT_EQ(read_file(cfg_).find("Relay"), std::string::npos);
}

// The board's ignore list is the nodes' file: each change is written at
// once, whether the sysop saves TARNWICK.CFG or not, and logged.
TEST_F(ConfigProgramTest, TheBoardsIgnoreListIsEditedOnItsOwnScreenAndWrittenAtOnce) {
  // Both files belong to the program's directory, not to the LORD directory.
  const fs::path list = root_ / "door" / "TARNMOD.DAT";
  const fs::path log = root_ / "door" / "TARNMOD.LOG";
  // A mask is put on; a name nobody has is refused and changes nothing.
  EXPECT_EQ(run("TAPest!*@*\rAnobody here\rQ"), kCarrierLost);
  // The refused name is not counted; only the mask is.
  EXPECT_EQ(trim_right(od_testing::screen_row(16)), "  [T] Board's Ignore List (twits): 1");
  ASSERT_TRUE(fs::exists(list));
  const std::string held = read_file(list);
  EXPECT_NE(held.find("\tTWITIRC\t0\t0\t"), std::string::npos) << held;
  EXPECT_NE(held.find("\tPest!*@*\t"), std::string::npos) << held;
  // A line written for the refused name would make a third line end.
  EXPECT_EQ(std::count(held.begin(), held.end(), '\n'), 2) << held;
  EXPECT_NE(read_file(log).find("put IRC mask Pest!*@* on the board's ignore list"), std::string::npos);

  // Taken off by the mask in another case, the configuration left unsaved.
  od_testing::begin();
  // T and D take the mask off, one Q leaves the list, the next quits, and N declines the save. The
  // list has changed all the same.
  EXPECT_EQ(run("TDpest!*@*\rQQN"), 0);
  EXPECT_EQ(read_file(list).find("TWITIRC"), std::string::npos) << read_file(list);
  EXPECT_NE(read_file(log).find("took IRC mask pest!*@* off the board's ignore list"), std::string::npos);
  EXPECT_FALSE(fs::exists(cfg_));
}

TEST_F(ConfigProgramTest, TogglesFlipBackAndEntriesKeepTheirLimits) {
  const std::string too_long(90, 'n');
  // Letters and blanks are not digits; the name stops at 80 characters.
  EXPECT_EQ(run("4466"
                "5a 1x2\r"
                "8 9z9\r"
                "1" +
                too_long + "\rQY"),
            0);
  // 4 and 6 were each pressed twice, so both settings are back where they began. "a 1x2" leaves
  // 12, " 9z9" leaves 99, and of the 90 letters 80 remain.
  EXPECT_EQ(read_file(cfg_),
            saved(std::string(80, 'n'), "No Board", "/lord/", "12", true, ";FALSE", false, "99"));
}

TEST_F(ConfigProgramTest, TheLordDirectoryAlwaysEndsInASeparator) {
  struct Case {
    const char *typed;
    const char *stored;
  };
  // A slash already typed is not doubled, and an empty entry stays empty: a separator added to it
  // would turn it into the root directory.
  const Case cases[] = {{"/bbs/lord", "/bbs/lord/"}, {"/bbs/lord/", "/bbs/lord/"}, {"", ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.typed);
    od_testing::begin();
    EXPECT_EQ(run(std::string("3") + c.typed + "\rQY"), 0);
    EXPECT_EQ(read_file(cfg_), saved("No Name", "No Board", c.stored, "2", true, ";FALSE", false, "50"));
  }
}

TEST_F(ConfigProgramTest, ActionsAskInsideThePromptBox) {
  struct Case {
    const char *key;
    const char *row14;
    const char *row15;
  };
  // The texts expected on the two inner rows of the box. A prompt of one line leaves row 15 blank,
  // and Q has its reminder on row 14 only while there is no GAMELIST.DAT.
  const Case cases[] = {
      {"1", "Enter the SysOp Name:", ""},
      {"2", "Enter the BBS Name:", ""},
      {"3", "Enter the Lord Directory:", ""},
      {"5", "Enter the Total Number of Nodes:", ""},
      {"8", "Higher poll times reduce CPU usage (0 - wait for user input)",
       "Enter poll time in milliseconds (50 default):"},
      {"9", "Lines said before shown on sitting down (0 - none, 50 most)",
       "Enter the number of recap lines (10 default):"},
      {"Q", "Be sure to create the GAMELIST.DAT file (see docs for info).",
       "Save any changes (Choose Y if you Installed or Uninstalled)? (Y/N)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.key);
    od_testing::begin();
    EXPECT_EQ(run(c.key), kCarrierLost);  // ends while it waits for the answer
    // The frame covers rows 12 to 16 and columns 5 to 75: two corners and 69 line characters make
    // 71. The text is read from column 7 on, inside the frame.
    EXPECT_EQ(columns(12, 5, 75), "\xDA" + std::string(69, '\xC4') + "\xB7");
    EXPECT_EQ(columns(13, 5, 5) + columns(13, 75, 75), "\xB3\xBA");
    EXPECT_EQ(columns(16, 5, 75), "\xD4" + std::string(69, '\xCD') + "\xBC");
    EXPECT_EQ(trim_right(columns(14, 7, 74)), c.row14);
    EXPECT_EQ(trim_right(columns(15, 7, 74)), c.row15);
  }
  EXPECT_FALSE(fs::exists(cfg_));

  // With a game list there is nothing to remind the sysop of.
  write_file(root_ / "door" / "GAMELIST.DAT", "/lord/\r\nLORD\r\n");
  od_testing::begin();
  EXPECT_EQ(run("Q"), kCarrierLost);
  EXPECT_EQ(trim_right(columns(14, 7, 74)), "");
}

TEST_F(ConfigProgramTest, TheConsoleIsTakenForAnAnsiTerminal) {
  // The session begins as a plain terminal. The box and the escape sequences in the output must
  // come all the same, because the program sets the terminal kind itself.
  od_testing::begin(od_testing::Terminal{.ansi = false, .avatar = false, .rip = false});
  EXPECT_EQ(run("1"), kCarrierLost);
  EXPECT_EQ(od_testing::screen_row(3), std::string(79, '\xC4') + " ");
  EXPECT_EQ(columns(12, 5, 75), "\xDA" + std::string(69, '\xC4') + "\xB7");
  EXPECT_NE(od_testing::take_output().find("\x1b["), std::string::npos);
}

TEST_F(ConfigProgramTest, InstallationStateReachesTheFileOnlyWithYes) {
  // The saved LORD directory is the test's own, as that is where the program looks for
  // 3RDPARTY.DAT.
  write_file(cfg_, saved("Ann", "Fire", lord_dir_, "4", true, ";FALSE", false, "50"));
  const std::string before = read_file(cfg_);
  const fs::path list = root_ / "lord" / "3RDPARTY.DAT";

  // Installed, then quit without saving: the list has the entry, the file is as it was.
  EXPECT_EQ(run("I QN"), 0);
  EXPECT_EQ(read_file(list),
            std::string(doorpath) + "TARNWICK.EXE * " + lord_dir_ + "\r\n`@T`4arnwick `@C`4hat\r\n");
  EXPECT_EQ(read_file(cfg_), before);

  od_testing::begin();
  EXPECT_EQ(run("U I QY"), 0);
  EXPECT_EQ(read_file(cfg_), saved("Ann", "Fire", lord_dir_, "4", true, ";TRUE", false, "50"));
  EXPECT_EQ(read_file(list),
            std::string(doorpath) + "TARNWICK.EXE * " + lord_dir_ + "\r\n`@T`4arnwick `@C`4hat\r\n");

  od_testing::begin();
  EXPECT_EQ(run("U QY"), 0);
  EXPECT_EQ(read_file(cfg_), saved("Ann", "Fire", lord_dir_, "4", true, ";FALSE", false, "50"));
  EXPECT_EQ(read_file(list), "");
}

TEST_F(ConfigProgramTest, MajorBbsSettingChoosesTheEntryForm) {
  write_file(cfg_, saved("Ann", "Fire", lord_dir_, "4", true, ";FALSE", true, "50"));
  EXPECT_EQ(run("I QY"), 0);
  EXPECT_EQ(read_file(root_ / "lord" / "3RDPARTY.DAT"),
            std::string(doorpath) + "TARNWICK.EXE * " + lord_dir_ + " MBBS\r\n`@T`4arnwick `@C`4hat\r\n");
  // SetUp cleared this global, so the value comes from the "MBBS TRUE" line of the file.
  EXPECT_EQ(majorbbs, 'Y');
}

TEST_F(ConfigProgramTest, AnEmptyListEndsTheProgramWithoutSaving) {
  write_file(cfg_, saved("Ann", "Fire", lord_dir_, "4", true, ";TRUE", false, "50"));
  const std::string before = read_file(cfg_);
  // A list holding nothing but an empty line counts as empty. U then hands back to the entry by a
  // plain return, and the name just typed is lost.
  write_file(root_ / "lord" / "3RDPARTY.DAT", "\r\n");
  EXPECT_EQ(run("1Changed\rU"), kReturned);
  EXPECT_EQ(read_file(cfg_), before);
}

TEST_F(ConfigProgramTest, AFailedSaveIsReportedAndEndsWithAnError) {
  // The directory "gone" does not exist, so the file cannot be opened for writing, whatever rights
  // the user running the test has.
  std::snprintf(configfile, sizeof configfile, "%s", (root_ / "gone" / "TARNWICK.CFG").c_str());
  od_testing::take_output();
  // These keys wait in the session for the run below, which adds none of its own and so ends at
  // the report.
  od_testing::feed("QY");
  // The report waits for a key before the program ends.
  EXPECT_EQ(run(""), kCarrierLost);
  EXPECT_NE(od_testing::take_output().find("Unable to save " + std::string(configfile)), std::string::npos);
  od_testing::begin();
  // The blank is the key the report waits for; with it the program reaches its own error end.
  EXPECT_EQ(run("QY "), 1);
  EXPECT_FALSE(fs::exists(root_ / "gone"));
}

TEST_F(ConfigProgramTest, TheSysopsShellGetsAClearGreyScreenBack) {
  struct Case {
    const char *name;
    const char *keys;
    int end;
  };
  const Case cases[] = {
      {"saved", "QY", 0},
      {"not saved", "1Somebody\rQN", 0},
      {"the save failed", "QY ", 1},
      {"an empty list on uninstall", "U", kReturned},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(root_ / "lord" / "3RDPARTY.DAT", "\r\n");
    // The expected end also chooses the path: 1 stands for the failed save and points into the
    // missing directory. The temporary path's text stays valid until snprintf has returned.
    std::snprintf(configfile, sizeof configfile, "%s",
                  c.end == 1 ? (root_ / "gone" / "TARNWICK.CFG").c_str() : cfg_.c_str());
    write_file(cfg_, saved("Ann", "Fire", lord_dir_, "4", true, ";FALSE", false, "50"));
    od_testing::begin();
    EXPECT_EQ(run(c.keys), c.end);
    for (int row = 1; row <= 25; ++row)
      EXPECT_EQ(trim_right(od_testing::screen_row(row)), "") << "row " << row;
    EXPECT_EQ(od_testing::cursor_row(), 1);
    EXPECT_EQ(od_testing::cursor_col(), 1);
    // 0x07 is light grey on black, the usual colour of a text screen. Blank rows alone would not
    // show that a coloured background was left behind.
    EXPECT_EQ(od_testing::screen_attribute(14, 7), 0x07);
  }
}

TEST_F(ConfigProgramTest, TheLordDirectoryAboveTheProgramsIsTheDefaultWhenItHoldsThePlayerFile) {
  struct Case {
    const char *name;
    const char *player_file;  // in the directory above the program's, or nullptr
    bool above;               // the default is that directory
  };
  const Case cases[] = {
      {"PLAYER.DAT above", "PLAYER.DAT", true},
      {"written in lower case", "player.dat", true},
      {"no player file above", nullptr, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The first two letters of the case names, "PL", "wr" and "no", give each case a directory of
    // its own, so a player file left by one case is not found by the next.
    const fs::path lord = root_ / ("lord-" + std::string(c.name).substr(0, 2));
    fs::create_directories(lord / "teskara");
    if (c.player_file != nullptr) write_file(lord / c.player_file, "");
    // Only the program's directory moves. There is no TARNWICK.CFG yet, so the value shown is the
    // default.
    std::snprintf(doorpath, sizeof doorpath, "%s/", (lord / "teskara").c_str());
    od_testing::begin();
    EXPECT_EQ(run(""), kCarrierLost);
    EXPECT_EQ(shown_values()[2], c.above ? lord.string() + "/" : "/lord/");
  }
  // A saved LORD directory wins over the guess.
  write_file(cfg_, saved("Ann", "Fire", "/bbs/lord/", "4", true, ";FALSE", false, "50"));
  od_testing::begin();
  EXPECT_EQ(run(""), kCarrierLost);
  EXPECT_EQ(shown_values()[2], "/bbs/lord/");
}

// The count of callers with settings of their own, and C clearing one of
// them at once, by LORD name or account; an unknown one is said so.
TEST_F(ConfigProgramTest, CallersSettingsAreCountedAndOneIsCleared) {
  // The results are checked because the counts below start from these two records, accounts 1 and
  // 4.
  ASSERT_TRUE(change_prefs(lord_dir_.c_str(), 1, "Mirel", [](CallerPrefs &p) { p.bell = true; }));
  ASSERT_TRUE(change_prefs(lord_dir_.c_str(), 4, "Tobin", [](CallerPrefs &p) { p.notices_off = true; }));
  const auto count_row = [] {
    for (int row = 4; row <= 20; ++row) {
      const std::string text = trim_right(od_testing::screen_row(row));
      if (text.find("[C] Callers With Their Own Settings: ") != std::string::npos) return text;
    }
    return std::string("<none>");
  };
  EXPECT_EQ(run(""), kCarrierLost);
  EXPECT_EQ(count_row(), "  [C] Callers With Their Own Settings: 2");

  od_testing::begin();
  EXPECT_EQ(run("cnobody\rx"), kCarrierLost);
  // The message is sought in the output because x has answered its pause and the menu is back on
  // the screen by then.
  EXPECT_NE(od_testing::take_output().find("No caller of that name or account has settings."),
            std::string::npos);
  EXPECT_EQ(count_row(), "  [C] Callers With Their Own Settings: 2");

  od_testing::begin();
  EXPECT_EQ(run("cMIREL\rx"), kCarrierLost);
  EXPECT_NE(od_testing::take_output().find("The settings of Mirel (account 1) are cleared."),
            std::string::npos);
  EXPECT_EQ(count_row(), "  [C] Callers With Their Own Settings: 1");
  od_testing::begin();
  EXPECT_EQ(run("c4\rx"), kCarrierLost);
  // The count falls from 2 to 1 to 0 over separate runs, none of which quit with a save: a cleared
  // record is gone at once.
  EXPECT_EQ(count_row(), "  [C] Callers With Their Own Settings: 0");
  EXPECT_TRUE(read_all_prefs(lord_dir_.c_str()).empty());
}

}  // namespace
}  // namespace tarn
