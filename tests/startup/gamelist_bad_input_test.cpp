// The two text files read at start-up, GAMELIST.DAT and the sysop's
// configuration file, with lines of several kilobytes, NULs and bytes above
// 127: long lines are cut to their fields without turning into extra lines,
// and every setting stays inside its field and range.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "doorkit/testing.h"
#include "lorddata/gamelist.h"
#include "state/state.h"
#include "support/temp_board.h"

namespace tarn {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Gives each test a board of one game in a temporary directory. The tests write their own input
// file there and call the reader directly, so one malformed file is tried at a time. The list is
// freed in TearDown because gamelist is a global that would otherwise carry over into the next
// case.
class StartupFile : public ::testing::Test {
 protected:
  void SetUp() override {
    od_testing::begin();
    ASSERT_TRUE(board_.ok()) << board_.error();
    board_.point_globals();
  }
  void TearDown() override { free_game_list(); }
  // Binary mode keeps CR LF, NULs and high bytes exactly as the case spells them, and truncation
  // replaces a file of that name the board may already hold.
  void write(const std::string &name, const std::string &bytes) {
    std::ofstream(board_.path(name), std::ios::binary | std::ios::trunc) << bytes;
  }
  testing::TempBoard board_{"[game]\ndir = LORD\nname = Sample\n"};
};

// ---- GAMELIST.DAT ----

struct GameListCase {
  const char *what;
  std::string file;
  const char *this_game;
  // Directory and name pairs in the order of the list.
  Pairs entries;
  // Kept apart from entries because thisgamename is the shorter field: the same long name keeps
  // 159 characters in the list but 127 here.
  std::string this_name;
};

class LongGameList : public StartupFile, public ::testing::WithParamInterface<GameListCase> {};

// thisgamepath has to be set before InitGameList, which takes thisgamename from the entry with
// that path. Comparing the whole list also catches a surplus entry, which is what the tail of a
// cut line would become if it were read as a line of its own.
TEST_P(LongGameList, KeepsItsPairsAndCutsEachLineToItsField) {
  const GameListCase &c = GetParam();
  write("GAMELIST.DAT", c.file);
  std::strcpy(thisgamepath, c.this_game);
  InitGameList();
  Pairs read;
  for (const GameListEntry *e = gamelist; e != nullptr; e = e->next) read.emplace_back(e->path, e->name);
  EXPECT_EQ(read, c.entries);
  EXPECT_EQ(std::string(thisgamename), c.this_name);
  EXPECT_EQ(od_testing::take_output(), "");
}

// The first directory has 5001 characters and keeps 255, the slash and 254 letters. The last file
// is given with its length, 25, because a string built from the bare literal would end at the
// first NUL. Reading stops at a NUL only for that line: "Ab", NUL, "cd" gives "Ab", and "/b/"
// still follows.
INSTANTIATE_TEST_SUITE_P(
    Files, LongGameList,
    ::testing::Values(GameListCase{"a directory line of several kilobytes",
                                   "/" + std::string(5000, 'p') + "\r\nLong\r\n/b/\r\nSecond\r\n",
                                   "/b/",
                                   {{"/" + std::string(254, 'p'), "Long"}, {"/b/", "Second"}},
                                   "Second"},
                      GameListCase{"this game's name of several kilobytes, above 127",
                                   "/a/\r\n\xC9" + std::string(4000, '\xCD') + "\r\n/b/\r\nB\r\n",
                                   "/a/",
                                   {{"/a/", "\xC9" + std::string(158, '\xCD')}, {"/b/", "B"}},
                                   "\xC9" + std::string(126, '\xCD')},
                      GameListCase{"NULs in a name and after a directory",
                                   std::string("/a/\0junk\r\nAb\0cd\r\n/b/\r\nB\r\n", 25),
                                   "/a/",
                                   {{"/a/", "Ab"}, {"/b/", "B"}},
                                   "Ab"}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// ---- The configuration file ----

struct ConfigCase {
  const char *what;
  std::string file;
  std::int16_t nodes;     // starts at 0
  std::int16_t polltime;  // starts at 50
  std::string sysop_name;
};

class LongConfigLines : public StartupFile, public ::testing::WithParamInterface<ConfigCase> {};

// The callback must be in place before the file is read, since the settings reach the globals
// through it. Nodes and polltime are globals too, so they are put back to known values for each
// case; a result of 0 or 50 then shows that no line touched them.
TEST_P(LongConfigLines, SetOnlyWhatTheyNameWithinRange) {
  const ConfigCase &c = GetParam();
  write("TARNWICK.CFG", c.file);
  od_settings.config_callback = MyConfig;
  nodes = 0;
  polltime = 50;
  ASSERT_TRUE(odk::read_config_file(board_.path("TARNWICK.CFG").c_str()));
  EXPECT_EQ(nodes, c.nodes);
  EXPECT_EQ(polltime, c.polltime);
  EXPECT_EQ(std::string(od_settings.sysop_name), c.sysop_name);
}

// Out of range numbers stop at the nearest limit: four thousand nines give 9999 nodes, and the
// huge negative PollTime gives 0. An unknown keyword is passed over and the line after it still
// counts. The length 32 keeps the NULs in the last file, where "Nodes 8", NUL, " 12" gives 8.
INSTANTIATE_TEST_SUITE_P(
    Files, LongConfigLines,
    ::testing::Values(
        ConfigCase{"a sysop name of several kilobytes",
                   "SysopName " + std::string(5000, 'S') + "\r\nNodes 4\r\n", 4, 50,
                   std::string(sizeof od_settings.sysop_name - 1, 'S')},
        ConfigCase{"numbers of thousands of digits",
                   "Nodes " + std::string(4000, '9') + "\r\nPollTime -" + std::string(3000, '9') + "\r\n",
                   9999, 0, ""},
        ConfigCase{"a keyword of several kilobytes", std::string(3000, 'K') + " 5\r\nPollTime 20\r\n", 0, 20,
                   ""},
        ConfigCase{"a comment and a run of blanks of several kilobytes",
                   ";" + std::string(6000, 'c') + "\r\n" + std::string(20000, ' ') + "Nodes 3\r\n", 3, 50,
                   ""},
        ConfigCase{"NULs and bytes above 127",
                   std::string("Nodes 8\0 12\r\nSysopName \xC9\xCD Jo\0e\r\n", 32), 8, 50, "\xC9\xCD Jo"}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace tarn
