// The player list and strip.
#include "lorddata/playerlist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "state/state.h"
#include "support/temp_board.h"

namespace tarn {
namespace {

// Checks that strip() drops backquote colour codes, and that GetPlayersList() turns the player and
// character files into the global linked list. Each list test lays out a temporary board,
// sometimes damages a file on it, calls GetPlayersList() and compares a snapshot of the list. The
// list outlives a call, so the fixture frees it after each test.
TEST(Strip, RemovesLordColourCodes) {
  const std::vector<std::pair<const char *, const char *>> cases = {
      {"`0Gorvan", "Gorvan"},
      {"`2Aldra`0 the Bold", "Aldra the Bold"},
      {"`0`2`@", ""},             // colour codes only
      {"Trailing`", "Trailing"},  // a lone backquote at the end goes alone
      {"``x", "x"},               // a backquote is itself the code's character
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto &[name, plain] : cases) EXPECT_STREQ(strip(name), plain) << name;
}

using Entry = std::tuple<std::string, int, int>;  // name, is_npc, account

// Copies the global list, in its own order, into a vector that EXPECT_EQ can compare in one step;
// a null list gives an empty vector.
std::vector<Entry> entries() {
  std::vector<Entry> out;
  for (const PlayerListEntry *e = list; e != nullptr; e = e->next)
    out.emplace_back(e->name, e->is_npc, e->account);
  return out;
}

class PlayerList : public ::testing::Test {
 protected:
  void SetUp() override { od_testing::begin(); }
  void TearDown() override { free_player_list(); }
  // Returns void because ASSERT_TRUE may only be used in a void function.
  void lay_out(const std::string &description) {
    board_ = std::make_unique<testing::TempBoard>(description);
    ASSERT_TRUE(board_->ok()) << board_->error();
  }
  std::unique_ptr<testing::TempBoard> board_;
};

TEST_F(PlayerList, ListsPlayersThenCharactersSkippingDeletedOnesButCountingThem) {
  lay_out(R"(
[game]
dir = LORD
[player]
name = X
[player]
name = `0Gorvan
[player]
deleted = yes
[player]
name = x
[player]
name = `2Mirel
[npc]
name = X
[npc]
name = `4Old Hagar
)");
  GetPlayersList(1);
  // The account is the record's index in its own file: deleted record 2 and "x" in record 3 are
  // left out, yet Mirel keeps 4. A name of X in either case drops a record, except player record
  // 0, which is listed regardless.
  EXPECT_EQ(entries(),
            (std::vector<Entry>{{"X", 0, 0}, {"Gorvan", 0, 1}, {"Mirel", 0, 4}, {"Old Hagar", 1, 1}}));
  EXPECT_EQ(od_testing::take_output(), "");
}

TEST_F(PlayerList, IsRebuiltOnEveryCall) {
  lay_out("[game]\ndir = LORD\n[player]\nname = One\n");
  GetPlayersList(1);
  // A second call that appended instead of starting over would list One twice.
  GetPlayersList(1);
  EXPECT_EQ(entries(), (std::vector<Entry>{{"One", 0, 0}}));
}

TEST_F(PlayerList, AnEmptyPlayerFileStillListsRecordZero) {
  lay_out("[game]\ndir = LORD\n");
  GetPlayersList(1);
  EXPECT_EQ(entries(), (std::vector<Entry>{{"", 0, 0}}));
}

TEST_F(PlayerList, AMissingPlayerFileGivesAnEmptyListSilently) {
  lay_out("[game]\ndir = LORD\n[player]\nname = One\n[npc]\nname = Npc\n");
  // The board has a character too, so the null list shows that characters are not listed without a
  // player file.
  std::remove(board_->game_path("PLAYER.DAT").c_str());
  list = new PlayerListEntry;  // a stale list from an earlier call goes away
  GetPlayersList(1);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(od_testing::take_output(), "");
}

TEST_F(PlayerList, ARecordCutShortEndsTheListAfterItsName) {
  lay_out("[game]\ndir = LORD\n[player]\nname = One\n[player]\nname = Two\n");
  // Leave record 1 with its length byte and a part of its name only.
  std::filesystem::resize_file(board_->game_path("PLAYER.DAT"), PLAYER_RECORD_SIZE + 3);
  GetPlayersList(0);
  // The three bytes left of record 1 are its length byte and "Tw", so the name ends where the file
  // does.
  EXPECT_EQ(entries(), (std::vector<Entry>{{"One", 0, 0}, {"Tw", 0, 1}}));
}

TEST_F(PlayerList, AnUnopenableCharacterFileIsReportedAndThePlayersKept) {
  lay_out("[game]\ndir = LORD\n[player]\nname = One\n");
  std::remove(board_->path("NPC.DAT").c_str());
  // A directory under that name makes the file present but unopenable, which must be reported,
  // unlike the missing player file above.
  std::filesystem::create_directory(board_->path("NPC.DAT"));
  GetPlayersList(1);
  EXPECT_EQ(entries(), (std::vector<Entry>{{"One", 0, 0}}));
  EXPECT_NE(od_testing::take_output().find("ERROR OPENING " + board_->path("NPC.DAT")), std::string::npos);
}

}  // namespace
}  // namespace tarn
