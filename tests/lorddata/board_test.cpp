// Sample boards: the description format and what lay_out writes, read back
// through the program's own readers.
#include "board.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "lorddata/playerlist.h"
#include "state/state.h"
#include "support/file_text.h"
#include "support/temp_board.h"

namespace tarn {
namespace {

using testing::read_file;

// The path starts from this source file's directory as __FILE__ gives it, then climbs two levels
// to reach tools/. If the compiler was handed a relative source path, the result also depends on
// the working directory of the test run.
std::string sample_description() {
  const auto path = std::filesystem::path(__FILE__).parent_path() / "../../tools/sample-board.txt";
  return read_file(path.string());
}

class SampleBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT in SetUp makes gtest skip the test body, so the tests may use board_ without
    // checking it again.
    od_testing::begin();
    board_ = std::make_unique<testing::TempBoard>(sample_description());
    ASSERT_TRUE(board_->ok()) << board_->error();
  }
  // The player list hangs on a global that outlives the fixture. Freeing it here keeps its entries
  // out of the next test, and TearDown runs even when an ASSERT has cut the body short.
  void TearDown() override { free_player_list(); }
  std::unique_ptr<testing::TempBoard> board_;
};

TEST_F(SampleBoard, ReadsBackThroughTheProgramsOwnReaders) {
  GetPlayersList(1);
  std::vector<std::string> names;
  // Walks the links in order, so the comparison fixes the order of the entries as well as their
  // names. The names here carry no colour codes, unlike the record's own name further down.
  for (const PlayerListEntry *e = list; e != nullptr; e = e->next) names.push_back(e->name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Gorvan", "Mirel", "Aldra the Bold", "Tobin", "Red Fang", "Bartholomew",
                                      "Sela", "Old Hagar", "Wandering Bard", "Healer Oona"}));

  PlayerRecord gorvan{}, aldra{};
  ASSERT_EQ(GetPlayerInfo(gorvan, 0, SELECT_PLAYER), 0);
  ASSERT_EQ(GetPlayerInfo(aldra, 3, SELECT_PLAYER), 0);
  EXPECT_STREQ(gorvan.name, "`0Gorvan");
  // married_to holds an account number. Account 0 points to 3 and account 3 points back to 0, so 0
  // is a real spouse here and must not be read as "unmarried".
  EXPECT_EQ(gorvan.married_to, 3);
  EXPECT_EQ(aldra.married_to, 0);
  EXPECT_EQ(gorvan.on_now, 0);  // on-line only while the demo's node 1 runs
  EXPECT_STREQ(gorvan.ext_lines[0], "Sharpening his sword by the fire.")
      << "its own extension, not a reset one";
  EXPECT_EQ(currentday, 112);
  EXPECT_EQ(gorvan.day_stamp, 112);

  EXPECT_EQ(read_file(board_->path("GAMELIST.DAT")), board_->game_dir(0) + "\r\nThe Realm of Teskara\r\n" +
                                                         board_->game_dir(1) +
                                                         "\r\nThe Northern Reaches\r\n");
  const std::string config = read_file(board_->path("TARNWICK.CFG"));
  // The line ends on both sides make this match a whole line: "Nodes 80" would not pass.
  EXPECT_NE(config.find("\r\nNodes 8\r\n"), std::string::npos);
  EXPECT_NE(config.find("\r\nPollTime 50\r\n"), std::string::npos);
  for (int n = 1; n <= 8; ++n)
    EXPECT_TRUE(std::filesystem::exists(board_->game_path("NODE" + std::to_string(n) + ".DAT")));
  EXPECT_EQ(read_file(board_->game_path("INFO.1")),
            "0\r\n3\r\nRIP NO\r\nFAIRY "
            "NO\r\n60\r\nGary\r\nGary\r\nOvan\r\n0\r\n0\r\n0\r\nINTERNAL\r\nLORD\r\nCLEAN MODE OFF\r\n");
  // INFO.1 is compared in full, while INFO.2 is only searched for one run of lines, so what
  // follows that run is left open.
  EXPECT_NE(read_file(board_->game_path("INFO.2"))
                .find("3\r\n3\r\nRIP NO\r\nFAIRY NO\r\n30\r\nAl\r\nAl\r\nDraper\r\n"),
            std::string::npos);
}

TEST(BoardDescription, AccountsMayLeaveGapsThatAreFilledWithDeletedRecords) {
  od_testing::begin();
  // The first player gives no account and gets 0; the second asks for 3. Accounts 1 and 2 lie
  // between them and must not turn up in the list.
  testing::TempBoard board("[game]\ndir = LORD\n[player]\nname = One\n[player]\naccount = 3\nname = Three\n");
  ASSERT_TRUE(board.ok()) << board.error();
  GetPlayersList(0);
  std::vector<std::pair<std::string, int>> entries;
  // Each name is copied into a std::string, which is why the list can be freed before the
  // comparison.
  for (const PlayerListEntry *e = list; e != nullptr; e = e->next) entries.emplace_back(e->name, e->account);
  free_player_list();
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, int>>{{"One", 0}, {"Three", 3}}));
}

TEST(BoardDescription, MistakesAreReportedWithTheirLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[nonsense]", "line 1: unknown section [nonsense]"},
      {"[board]\n\n[player]\nname = A", "line 3: [player] belongs to a [game] above it"},
      {"[game]\ndir = LORD\n[player]\nlevel = high", "line 4: bad key or value: level = high"},
      {"nodes = 4", "line 1: a key before any section"},
      {"[game]\ndir = ../elsewhere", "line 2: bad key or value: dir = ../elsewhere"},
      {"[game]\nname = No directory", "line 2: a [game] without dir"},
      {"[info]\nnode = 1/2", "line 2: bad key or value: node = 1/2"},
  };
  for (const auto &[text, message] : cases) {
    board::Description description;
    std::string error;
    EXPECT_FALSE(board::parse_description(text, description, error)) << text;
    EXPECT_EQ(error, message) << text;
  }
}

}  // namespace
}  // namespace tarn
