// Screens by key: the order of forms and of separate files before archives,
// archive sections, the pause, the clear with the RIP key bar, and the rule.
#include "screen/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "state/state.h"
#include "support/file_text.h"
#include "support/temp_board.h"

namespace {

using tarn::testing::TempBoard;

// The three flags are independent, so a table can describe an AVATAR caller without ANSI; whatever
// else the kit's Terminal holds keeps its default.
od_testing::Terminal terminal(bool ansi, bool avatar, bool rip) {
  od_testing::Terminal t;
  t.ansi = ansi;
  t.avatar = avatar;
  t.rip = rip;
  return t;
}

// Each test gets a fresh board, because gtest builds a new fixture object for every test. The tarn
// settings are globals that outlive the fixture, so they are set on the way in and put back on the
// way out.
class ScreenFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test writes its files into a
    // board that was not made.
    ASSERT_TRUE(board_.ok()) << board_.error();
    std::strcpy(tarn::executable, "tarnwick");
    tarn::answered = 0;
    tarn::set_installed_screens_directory("");  // none unless a test makes some
  }
  void TearDown() override {
    tarn::answered = 0;
    // Leaving a test's path in this global would let a later test pick up screens from another
    // test's board.
    tarn::set_installed_screens_directory(nullptr);
  }

  // The temporary stream closes at the end of the statement, so the bytes can be read by the next
  // one. A name may lead into a subdirectory, but that directory must already exist, since
  // ofstream makes none.
  void put(const std::string &name, const std::string &bytes) {
    std::ofstream(board_.path(name), std::ios::binary) << bytes;
  }
  // Starts a memory session; doorpath (the board's) survives the kit's reset.
  static void begin(od_testing::Terminal t) {
    od_testing::begin(t);
    // Drops whatever the start itself printed, so that a later comparison with an empty string
    // speaks only of the call under test.
    od_testing::take_output();
  }

  TempBoard board_;
};

// Every row lays out its files, starts a session for its terminal and sends the same key. The file
// contents name their source, so the text found in the output tells which file or archive won.
TEST_F(ScreenFiles, BestFormTheTerminalTakesWithPlainTextLast) {
  struct Case {
    const char *what;
    od_testing::Terminal term;
    std::vector<std::pair<const char *, const char *>> files;
    const char *shown;  // nullptr: nothing found
  };
  // The form outranks the container: a section in the RIP archive beats a separate ANSI file, and
  // a section in the ANSI archive beats a separate plain file. A form the terminal cannot take is
  // passed over, even when it is the only one there.
  const std::vector<Case> cases = {
      {"RIP caller, RIP file",
       terminal(true, false, true),
       {{"TITLE001.RIP", "rip-file"}, {"TITLE001.ANS", "ans-file"}},
       "rip-file"},
      {"RIP and ANSI, no RIP form: the ANSI file",
       terminal(true, false, true),
       {{"TITLE001.ANS", "ans-file"}},
       "ans-file"},
      {"RIP archive before the ANSI file",
       terminal(true, false, true),
       {{"TARNRIP.ART", "@#TITLE001\r\nrip-archive\r\n"}, {"TITLE001.ANS", "ans-file"}},
       "rip-archive"},
      {"ANSI archive before the plain file",
       terminal(true, false, false),
       {{"TARNANS.ART", "@#TITLE001\r\nans-archive\r\n"}, {"TITLE001.ASC", "asc-file"}},
       "ans-archive"},
      {"only the plain archive, ANSI caller",
       terminal(true, false, false),
       {{"TARNASC.ART", "@#TITLE001\r\nasc-archive\r\n"}},
       "asc-archive\r\n"},
      {"AVATAR without ANSI gets plain text",
       terminal(false, true, false),
       {{"TITLE001.ANS", "ans-file"}, {"TITLE001.ASC", "asc-file"}},
       "asc-file"},
      {"plain caller never gets ANSI",
       terminal(false, false, false),
       {{"TITLE001.ANS", "ans-file"}},
       nullptr},
      {"a name in lower case is found",
       terminal(false, false, false),
       {{"title001.asc", "lower-file"}},
       "lower-file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // All rows share one board, so a file left by the row before could win in this one. This list
    // must name every file the table uses; a new name in a row has to be added here too.
    for (const char *name : {"TITLE001.RIP", "TITLE001.ANS", "TITLE001.ASC", "title001.asc", "TARNRIP.ART",
                             "TARNANS.ART", "TARNASC.ART"}) {
      // The result is ignored because most of these files are normally absent.
      std::remove(board_.path(name).c_str());
    }
    for (const auto &[name, bytes] : c.files) put(name, bytes);
    begin(c.term);
    const int shown = tarn::g_send_file("TITLE001");
    const std::string out = od_testing::take_output();
    if (c.shown == nullptr) {
      // Nothing found means both a zero result and no output at all, not even a line break.
      EXPECT_EQ(shown, 0);
      EXPECT_EQ(out, "");
    } else {
      EXPECT_NE(shown, 0);
      EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    }
  }
}

// The program's own directory is searched through all forms the terminal can take before the
// installed one is looked at. So an own plain screen beats an installed ANSI one, while an own RIP
// file does not count for an ANSI caller and the installed screen is shown.
TEST_F(ScreenFiles, AScreenTheProgramsDirectoryLacksComesFromTheInstalledOnes) {
  const std::string installed = board_.path("installed");
  // Made before the first row, because put cannot create the directory it writes into.
  std::filesystem::create_directories(installed);
  struct Case {
    const char *what;
    od_testing::Terminal term;
    std::vector<std::pair<const char *, const char *>> own;        // in the program's directory
    std::vector<std::pair<const char *, const char *>> installed;  // installed with the program
    const char *shown;                                             // nullptr: nothing found
  };
  const std::vector<Case> cases = {
      {"none of its own: the installed file",
       terminal(true, false, false),
       {},
       {{"TITLE001.ANS", "installed-ans"}},
       "installed-ans"},
      {"none of its own: the installed archive",
       terminal(true, false, false),
       {},
       {{"TARNANS.ART", "@#TITLE001\r\ninstalled-archive\r\n"}},
       "installed-archive"},
      {"the sysop's own plain screen beats an installed ANSI one",
       terminal(true, false, false),
       {{"TITLE001.ASC", "own-asc"}},
       {{"TITLE001.ANS", "installed-ans"}},
       "own-asc"},
      {"the sysop's own archive section",
       terminal(true, false, false),
       {{"TARNASC.ART", "@#TITLE001\r\nown-archive\r\n"}},
       {{"TITLE001.ANS", "installed-ans"}},
       "own-archive"},
      {"only a RIP form of its own for an ANSI caller",
       terminal(true, false, false),
       {{"TITLE001.RIP", "own-rip"}},
       {{"TITLE001.ANS", "installed-ans"}},
       "installed-ans"},
      {"nowhere", terminal(true, false, false), {}, {{"OTHER001.ANS", "other"}}, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The names are appended directly to these prefixes, so each must end in a slash; the
    // installed path has none and gets it here.
    for (const std::string &dir : {board_.path(""), installed + "/"}) {
      for (const char *name :
           {"TITLE001.RIP", "TITLE001.ANS", "TITLE001.ASC", "OTHER001.ANS", "TARNANS.ART", "TARNASC.ART"}) {
        std::remove((dir + name).c_str());
      }
    }
    for (const auto &[name, bytes] : c.own) put(name, bytes);
    for (const auto &[name, bytes] : c.installed) put(std::string("installed/") + name, bytes);
    // The string lives until the end of the test, so the pointer stays valid through every row
    // whether or not the setter copies it.
    tarn::set_installed_screens_directory(installed.c_str());
    begin(c.term);
    const int shown = tarn::g_send_file("TITLE001");
    const std::string out = od_testing::take_output();
    if (c.shown == nullptr) {
      EXPECT_EQ(shown, 0);
      EXPECT_EQ(out, "");
    } else {
      EXPECT_NE(shown, 0);
      EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    }
  }
}

TEST_F(ScreenFiles, ArchiveSections) {
  // One archive holds the edge cases of the format: a key in lower case with text behind it, a
  // line with leading blanks, an empty line, a section with no lines, and a last section that no
  // further key line ends.
  put("TARNASC.ART",
      "@#tarn0001 the title, any text after the key\r\n"
      "   first line lost its blanks\r\n"
      "\r\n"
      "second line\r\n"
      "@#EMPTY001\r\n"
      "@#TARN0002\r\n"
      "last section runs to the end\r\n");
  // Each line starts with its own cursor position, so the text lands correctly only if the codes
  // pass through untouched.
  put("TARNANS.ART", "@#TARN0001\r\n\x1b[5;10Hone\r\n\x1b[6;10Htwo\r\n");
  begin(terminal(false, false, false));

  struct Case {
    const char *key;
    int form;
    // 1 when the section exists, even with nothing in it; 0 when the key or the whole archive is
    // missing.
    int result;
    std::string output;
  };
  // The first row shows the leading blanks and the empty line dropped. EMPTY001 and TARN0003 both
  // print nothing, and only the result tells them apart.
  const std::vector<Case> cases = {
      {"TARN0001", tarn::ARCHIVE_ASCII, 1, "first line lost its blanks\r\nsecond line\r\n"},
      {"EMPTY001", tarn::ARCHIVE_ASCII, 1, ""},
      {"TARN0002", tarn::ARCHIVE_ASCII, 1, "last section runs to the end\r\n"},
      {"TARN0003", tarn::ARCHIVE_ASCII, 0, ""},
      {"TARN0001", tarn::ARCHIVE_RIP, 0, ""},  // no RIP archive
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " form " + std::to_string(c.form));
    EXPECT_EQ(tarn::SendArchive(c.key, c.form), c.result);
    // Taking the output also empties it, so each row compares only its own text.
    EXPECT_EQ(od_testing::take_output(), c.output);
  }

  // The ANSI form adds no line breaks: the section's own codes place it.
  begin(terminal(true, false, false));
  EXPECT_EQ(tarn::SendArchive("TARN0001", tarn::ARCHIVE_ANSI), 1);
  const std::string out = od_testing::take_output();
  EXPECT_NE(out.find("\x1b[5;10Hone\x1b[6;10Htwo"), std::string::npos) << out;
  EXPECT_EQ(out.find('\n'), std::string::npos);
  // The code asks for row 5, column 10. Columns count from 1 and string positions from 0, hence
  // offset 9.
  EXPECT_EQ(od_testing::screen_row(5).substr(9, 3), "one");
  EXPECT_EQ(od_testing::screen_row(6).substr(9, 3), "two");
}

TEST_F(ScreenFiles, TheShippedArchiveHoldsEveryScreen) {
  const std::string shipped = tarn::testing::read_file(std::string(TW_SOURCE_DIR) + "/screens/TARNANS.ART");
  // Stops here if the archive could not be read; the checks below would otherwise blame the
  // sections.
  ASSERT_FALSE(shipped.empty());
  put("TARNANS.ART", shipped);
  begin(terminal(true, false, false));
  for (const char *key : {"TARN0001", "TARN0002", "TARN0003", "QOR_0006", "QOR_KEYS"}) {
    SCOPED_TRACE(key);
    // Without the clear, cells painted by the previous screen would be counted for this one.
    od_clr_scr();
    EXPECT_EQ(tarn::SendArchive(key, tarn::ARCHIVE_ANSI), 1);
    int painted = 0;
    for (int row = 1; row <= 25; ++row) {
      // The comparison adds 1 for each cell that is not blank, over all 25 rows.
      for (char ch : od_testing::screen_row(row)) painted += ch != ' ';
    }
    // A low floor that tells a painted screen from a nearly empty one; it is not a measure of the
    // art.
    EXPECT_GT(painted, 20);
  }
  // The title leaves the corner where the menu is printed empty.
  od_clr_scr();
  tarn::SendArchive("TARN0001", tarn::ARCHIVE_ANSI);
  for (int row = 1; row <= 12; ++row) {
    EXPECT_EQ(od_testing::screen_row(row).substr(0, 57), std::string(57, ' ')) << "row " << row;
  }
}

TEST_F(ScreenFiles, AnsweringTerminalsRepliesAreSwallowedAfterAScreen) {
  put("TITLE001.ASC", "art");
  // The pass with 0 is the control: keys typed ahead must survive a screen when the terminal is
  // not marked as answering.
  for (int answering : {1, 0}) {
    SCOPED_TRACE(answering);
    begin(terminal(false, false, false));
    tarn::answered = static_cast<std::uint8_t>(answering);
    // Fed before the screen is sent, so both characters are already waiting when it ends.
    od_testing::feed("ab");
    tarn::g_send_file("TITLE001");
    // The call does not wait, so 0 means that both characters are gone, not only the first.
    EXPECT_EQ(od_get_key(false), answering ? 0 : 'a');
  }
}

TEST_F(ScreenFiles, ClearShowsTheKeyBarToRipCallersThenGrey) {
  put("QOR_KEYS.RIP", "!|keys");
  begin(terminal(true, false, true));
  // Sets another colour first, so that the grey found after the clear must come from the clear.
  od_printf("`bright red`");
  tarn::g_clr_scr();
  std::string out = od_testing::take_output();
  EXPECT_NE(out.find("!|keys"), std::string::npos);
  EXPECT_EQ(od_settings.current_attribute, 0x07);
  // A RIP caller's cursor ends in row 3, below two rows left free; the ANSI caller further down
  // ends in row 1.
  EXPECT_EQ(od_testing::cursor_row(), 3);

  // The key file is still on the board, so only the terminal decides that it is not sent.
  begin(terminal(true, false, false));
  tarn::g_clr_scr();
  out = od_testing::take_output();
  EXPECT_EQ(out.find("!|keys"), std::string::npos);
  EXPECT_EQ(od_testing::cursor_row(), 1);
}

TEST(Pause, TakesExactlyOneKeyUnderACentredPrompt) {
  od_testing::begin();
  // Two keys are fed so that the last check can find the second one still waiting.
  od_testing::feed("ab");
  tarn::g_pause();
  const std::string row = od_testing::screen_row(1);
  // The prompt has 29 characters; centred in 80 columns it starts after (80 - 29) / 2 = 25 blanks,
  // and 25 + 29 gives the 54 compared.
  EXPECT_EQ(row.substr(0, 54), std::string(25, ' ') + "< Press any key to continue >");
  EXPECT_EQ(od_testing::cursor_row(), 2);
  EXPECT_EQ(od_testing::cursor_col(), 1);
  EXPECT_EQ(od_get_key(false), 'b');
}

TEST(PrintRule, BoxLineWithGraphicsDashesWithout) {
  struct Case {
    od_testing::Terminal term;
    char ch;
  };
  // ANSI or AVATAR alone is enough for the line character, 0xC4 in the PC character set; a
  // terminal with neither gets dashes.
  for (const Case &c :
       {Case{terminal(true, false, false), '\xC4'}, Case{terminal(false, true, false), '\xC4'},
        Case{terminal(false, false, false), '-'}}) {
    od_testing::begin(c.term);
    tarn::print_rule();
    // The rule is 79 characters long and leaves column 80 blank.
    EXPECT_EQ(od_testing::screen_row(1).substr(0, 80), std::string(79, c.ch) + " ");
  }
}

}  // namespace
