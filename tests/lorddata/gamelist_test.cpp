// GAMELIST.DAT into the game list, and the name of this visit's game.
#include "lorddata/gamelist.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "lorddata/gamepath.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "support/temp_board.h"

namespace tarn {
namespace {

// One file to read and what must come of it: file becomes GAMELIST.DAT, this_game becomes
// thisgamepath, and the last two fields are compared with the list and thisgamename. The text in
// what cannot serve as a test name, since gtest allows no blanks there; the suite numbers its
// cases instead.
struct GameListCase {
  const char *what;
  std::string file;
  const char *this_game;
  std::vector<std::pair<std::string, std::string>> entries;
  const char *this_name;
};

class GameList : public ::testing::TestWithParam<GameListCase> {
 protected:
  void SetUp() override {
    od_testing::begin();
    ASSERT_TRUE(board_.ok()) << board_.error();
    // InitGameList takes no arguments and works from globals, so they must point at this board
    // before a test calls it.
    board_.point_globals();
  }
  void TearDown() override { free_game_list(); }
  testing::TempBoard board_{"[game]\ndir = LORD\nname = Sample\n"};
};

// Copies the linked list into plain pairs, keeping its order, so that a case can be compared in
// one step.
std::vector<std::pair<std::string, std::string>> read_back() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const GameListEntry *e = gamelist; e != nullptr; e = e->next) out.emplace_back(e->path, e->name);
  return out;
}

TEST_P(GameList, ReadsPairsAndFindsThisGame) {
  const GameListCase &c = GetParam();
  // The stream is a temporary, so the file is written out and closed at the end of this statement,
  // before InitGameList opens it. Binary mode keeps the line ends and the Ctrl-Z exactly as the
  // case spells them.
  std::ofstream(board_.path("GAMELIST.DAT"), std::ios::binary | std::ios::trunc) << c.file;
  std::strcpy(thisgamepath, c.this_game);
  InitGameList();
  EXPECT_EQ(read_back(), c.entries);
  EXPECT_STREQ(thisgamename, c.this_name);
  EXPECT_EQ(od_testing::take_output(), "");
}

// An entry without a name line is kept with an empty name. Ctrl-Z ends the reading, so /c/ is not
// listed. Both /a/ and /A/ match /a/, and the later one leaves "Two" as the name. A line too long
// for its field loses its tail: of 300 characters 255 stay, and the other 45 are not taken for the
// name line.
INSTANTIATE_TEST_SUITE_P(
    Files, GameList,
    ::testing::Values(GameListCase{"case ignored",
                                   "/BBS/LORD/\r\nThe Realm\r\n",
                                   "/bbs/lord/",
                                   {{"/BBS/LORD/", "The Realm"}},
                                   "The Realm"},
                      GameListCase{"the separator counts",
                                   "/BBS/LORD/\r\nThe Realm\r\n",
                                   "/BBS/LORD",
                                   {{"/BBS/LORD/", "The Realm"}},
                                   ""},
                      GameListCase{"no name line", "/bbs/lord/\r\n", "/x/", {{"/bbs/lord/", ""}}, ""},
                      GameListCase{"empty file", "", "/x/", {}, ""},
                      GameListCase{"blank lines between pairs, leading blanks, Ctrl-Z",
                                   "  /a/\r\n  First\r\n\r\n\r\n/b/\r\nSecond\r\n\x1A/c/\r\nHidden\r\n",
                                   "/b/",
                                   {{"/a/", "First"}, {"/b/", "Second"}},
                                   "Second"},
                      GameListCase{"the last match wins",
                                   "/a/\nOne\n/A/\nTwo\n/b/\nThree\n",
                                   "/a/",
                                   {{"/a/", "One"}, {"/A/", "Two"}, {"/b/", "Three"}},
                                   "Two"},
                      GameListCase{"long lines are cut to their fields",
                                   std::string(300, 'p') + "\n" + std::string(200, 'n') + "\n",
                                   "/x/",
                                   {{std::string(255, 'p'), std::string(159, 'n')}},
                                   ""}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// Pauses are counted, not slept.
struct NoPauses : FileOps {
  void pause(unsigned) override {}
};

TEST(GameListMissing, SaysSoWaitsForAKeyAndLeavesTheListEmpty) {
  od_testing::begin();
  testing::TempBoard board("[game]\ndir = LORD\n");
  ASSERT_TRUE(board.ok());
  // Laying out the board has already written the file, so it has to be removed again to get the
  // failing open.
  std::remove(board.path("GAMELIST.DAT").c_str());
  NoPauses no_pauses;
  set_file_ops(&no_pauses);
  // The key is queued beforehand because InitGameList waits for one before it returns.
  od_testing::feed("k");
  InitGameList();
  // no_pauses is a local, so its address must be withdrawn before the test ends.
  set_file_ops(nullptr);
  EXPECT_EQ(gamelist, nullptr);
  const std::string output = od_testing::take_output();
  const auto denied = output.find("FILE OPEN: ACCESS DENIED");
  const auto unable = output.find("Unable to open " + board.path("GAMELIST.DAT") + ".");
  EXPECT_NE(denied, std::string::npos);
  EXPECT_NE(unable, std::string::npos);
  EXPECT_LT(denied, unable);
  EXPECT_EQ(od_get_key(false), 0) << "the key was taken by the wait";
}

// A game is one game however its directory is written; two directories are
// two games.
TEST(GameKey, OneDirectoryHoweverWrittenIsOneGame) {
  testing::TempBoard board("[game]\ndir = LORD\n[game]\ndir = LORD2\n");
  ASSERT_TRUE(board.ok()) << board.error();
  const std::string home = board.game_dir(0);  // ends in a separator
  // The trailing separator is cut off first; otherwise the link would be made inside the
  // directory, as "-link", instead of beside it.
  const std::string link = home.substr(0, home.size() - 1) + "-link";
  ASSERT_EQ(::symlink(home.c_str(), link.c_str()), 0);
  const GameKey key = game_key(home.c_str());
  EXPECT_NE(key, 0u);
  // Three other spellings of one directory: without the final separator, up and down again through
  // "..", and through the symbolic link.
  for (const std::string &same : {home.substr(0, home.size() - 1), home + "../" + "LORD/", link + "/"}) {
    EXPECT_EQ(game_key(same.c_str()), key) << same;
  }
  EXPECT_NE(game_key(board.game_dir(1).c_str()), key);
  // A directory that is not there is taken as written, case folded.
  EXPECT_EQ(game_key("/no/such/LORD/"), game_key("/no/such/lord"));
  ::unlink(link.c_str());
}

}  // namespace
}  // namespace tarn
