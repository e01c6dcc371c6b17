// Choosing a target from what the caller typed, in both scopes: node numbers,
// full names, part names with their questions asked strictly in node order and
// then game by game, and the three refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "directory/directory.h"
#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "lorddata/gamelist.h"
#include "lorddata/gamepath.h"
#include "lorddata/player.h"
#include "messaging/chatfiles.h"
#include "messaging/exchangefiles.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "support/temp_board.h"

namespace {

// Game 0: Bob, Bobby and Carol on-line, Dora not. Game 1: Boris on-line, Zed not.
const char *kBoard = R"(
[board]
nodes = 4
[game]
dir = LORD
name = Home Game
[player]
name = `0Bob
online = yes
[player]
name = Bobby
online = yes
[player]
name = Carol
online = yes
[player]
name = Dora
[game]
dir = LORD2
name = Far Game
[player]
name = Boris
online = yes
[player]
name = Zed
[npc]
name = Bogart
)";

// Indexes for game_dir, in the order in which the games stand in kBoard.
constexpr int kHome = 0, kFar = 1;
// No presence is written for node 77, so a lookup cannot arrive at it by itself. In the table it
// also marks a target found in a game's list, who has no node; the test turns it into 0 for that
// comparison.
constexpr int kUnchanged = 77;  // opponent_node before the call

// One lookup and what must come of it. The name, node and game are compared when a target is
// expected; on a refusal they are not looked at.
struct TargetCase {
  // Shown when a case fails. The tests themselves are named by index, because GoogleTest does not
  // allow the spaces of these texts in a test name.
  const char *what;
  const char *text;
  int scope;         // 1 at the fire, 0 the whole board
  const char *keys;  // answers to the questions
  // 0 when a target is expected, -1 for a refusal.
  int result;
  const char *name;               // opponent's plain_name when chosen
  int node;                       // opponent_node afterwards
  // Compared with the game of the target found. The kit's own path must be back at the home game
  // in every case, whatever stands here.
  int game;                       // the game the kit's path is left at
  // An empty list is a check too: the lookup must then show nothing at all.
  std::vector<std::string> said;  // texts shown, in this order
  // Goes into tarn::nodes. With 2, node 4 must still be found, so that setting does not limit the
  // numbers a caller may type.
  int nodes = 4;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TargetCase; without it a failing case would be printed as raw bytes.
void PrintTo(const TargetCase &c, std::ostream *os) {
  *os << c.what;
}

class CheckTarnInputTest : public ::testing::TestWithParam<TargetCase> {
 protected:
  void TearDown() override { tarn::free_game_list(); }
  // The globals point at this board before InitGameList builds the list that TearDown frees. Node
  // 1 gets no presence, which makes it the node outside the family.
  void SetUp() override {
    od_testing::Terminal plain;
    plain.ansi = false;
    od_testing::begin(plain);
    ASSERT_TRUE(board_.ok()) << board_.error();
    board_.point_globals();
    tarn::InitGameList();
    // The last argument is the account, counted from 0 in the order of kBoard's home game. On the
    // nodes Bobby comes after Carol, so node order and account order differ.
    write_presence(2, "Bob", 0);
    write_presence(3, "Carol", 2);
    write_presence(4, "Bobby", 1);
    write_presence(200, "Carol", 2);  // a big board's node
    // Nodes 2 and 4 get a handle and node 3 none: Carol is in the family but not at the fire, and
    // "3" is refused there.
    write_inchat(2, "Bobcat");
    write_inchat(4, "Bobo");
  }

  // Writes the record without its tail, so it names no game, and the lookup takes the caller for a
  // player of the home game. The names are copied unchecked and must fit their fields.
  void write_presence(int node_number, const char *name, std::int16_t account) {
    tarn::ModulePresence presence;
    std::strcpy(presence.name, name);
    std::strcpy(presence.title, "Tarnwick Chat v1.01");
    presence.account = account;
    std::uint8_t bytes[tarn::MODULE_PRESENCE_SIZE];
    tarn::encode_module_presence(presence, bytes);
    std::ofstream(board_.path("QOR_IGMS." + std::to_string(node_number)), std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes), sizeof bytes);
  }
  void write_inchat(int node_number, const char *handle) {
    // The field starts as zeros and at most its size less one is copied, so the handle always ends
    // in a zero byte and the file has the full record length.
    char field[tarn::INCHAT_RECORD_SIZE] = {};
    std::strncpy(field, handle, sizeof field - 1);
    std::ofstream(board_.path("INCHAT." + std::to_string(node_number)), std::ios::binary)
        .write(field, sizeof field);
    board_.hold("INCHAT." + std::to_string(node_number));  // as that node's program does
  }

  tarn::testing::TempBoard board_{kBoard};
};

TEST_P(CheckTarnInputTest, ChoosesOrRefuses) {
  const TargetCase &c = GetParam();
  tarn::nodes = static_cast<std::int16_t>(c.nodes);
  tarn::opponent_node = kUnchanged;
  // Marks both globals before the call, so the checks below would notice if the lookup stored its
  // result there instead of returning it.
  std::strcpy(tarn::opponent.plain_name, "(none)");
  od_testing::feed(c.keys);
  // Output from before the call must not count, above all for the cases that expect silence.
  od_testing::take_output();

  const tarn::TargetLookup lookup = tarn::CheckTarnInput(c.text, 1, c.scope);
  std::string said = od_testing::take_output();

  EXPECT_EQ(lookup.target ? 0 : -1, c.result) << said;
  // The target is tested again because the EXPECT above does not stop the test, and an empty one
  // must not be dereferenced.
  if (c.result == 0 && lookup.target) {
    // The target comes back whole: his name (his handle at the fire), the
    // node he was found on (none for a game's list) and his game.
    EXPECT_STREQ(lookup.target->record.plain_name, c.name);
    EXPECT_EQ(lookup.target->node, c.node == kUnchanged ? 0 : c.node);
    EXPECT_EQ(lookup.target->game, board_.game_dir(c.game));
    // The account alone would not tell players apart: 0 is Bob in the home game and Boris in the
    // far one. The game's key makes the pair distinct.
    EXPECT_EQ(lookup.target->id, (tarn::PlayerId{tarn::game_key(board_.game_dir(c.game).c_str()),
                                                 lookup.target->record.account}));
  }
  // Nothing else changes: no global target, the kit's game path at home.
  EXPECT_EQ(tarn::opponent_node, kUnchanged);
  EXPECT_STREQ(tarn::opponent.plain_name, "(none)");
  // Holds for a target in the far game as well: the lookup may visit other games but has to come
  // back.
  EXPECT_EQ(std::string(od_settings.info_path), board_.game_dir(kHome));
  // The search goes on after the text found last. "Do you mean Bob" is expected twice when "bo" is
  // refused on the nodes and asked again for the home game; searching from the start, one question
  // would satisfy both.
  std::size_t from = 0;
  for (const std::string &text : c.said) {
    std::size_t at = said.find(text, from);
    // Stops here on a miss, since adding to npos would wrap and make the next search start at a
    // meaningless place.
    ASSERT_NE(at, std::string::npos) << "\"" << text << "\" missing or out of order in:\n" << said;
    from = at + text.size();
  }
  if (c.said.empty()) {
    EXPECT_EQ(said, "");
  }
  // Once a question has been asked the name did match somebody, so the refusal must say that
  // nobody was chosen or that he is not on now, and not that the name is invalid.
  if (c.result != 0 && said.find("Do you mean") != std::string::npos) {
    EXPECT_EQ(said.find("Invalid Name"), std::string::npos) << said;
  }
}

// A std::string and not a character pointer, so that "1" + kInvalidNode in the tables joins the
// two.
const std::string kInvalidNode = " is an Invalid Node Number!  List on-line players for valid nodes.";
const std::string kInvalidName = " is an Invalid Name!  List on-line players for valid nodes.";

// The whole board: nodes first, then the players of each game. For "bo" with the keys NNNNY the
// questions are Bob on node 2 and Bobby on node 4, then Bob and Bobby again from the home game,
// then Boris, who is accepted and has no node. Dora's case shows that a yes is not enough: she
// matches "dor" but is not on-line. "03", "0" and "-" are looked up as names, not as node numbers.
INSTANTIATE_TEST_SUITE_P(
    Board, CheckTarnInputTest,
    ::testing::Values(
        TargetCase{"a node number", "2", 0, "", 0, "Bob", 2, kHome, {}},
        TargetCase{"a node outside the family", "1", 0, "", -1, "", kUnchanged, kHome, {"1" + kInvalidNode}},
        TargetCase{"a node beyond Nodes", "4", 0, "", 0, "Bobby", 4, kHome, {}, 2},
        TargetCase{"a full name on a node", "BOBBY", 0, "", 0, "Bobby", 4, kHome, {}},
        TargetCase{"a node above 127", "200", 0, "", 0, "Carol", 200, kHome, {}},
        TargetCase{"part names in node order",
                   "bo",
                   0,
                   "NY",
                   0,
                   "Bobby",
                   4,
                   kHome,
                   {"Do you mean Bob (Y/n) ?", "Do you mean Bobby (Y/n) ?"}},
        TargetCase{"Enter says yes", "bo", 0, "\r", 0, "Bob", 2, kHome, {"Do you mean Bob (Y/n) ?"}},
        TargetCase{"then game by game",
                   "bo",
                   0,
                   "NNNNY",
                   0,
                   "Boris",
                   kUnchanged,
                   kFar,
                   {"Do you mean Bob (Y/n)", "Do you mean Bobby (Y/n)", "Do you mean Bob (Y/n)",
                    "Do you mean Bobby (Y/n)", "Do you mean Boris (Y/n)"}},
        TargetCase{"nobody accepted in any game",
                   "bo",
                   0,
                   "NNNNN",
                   -1,
                   "",
                   kUnchanged,
                   kHome,
                   {"Do you mean Boris (Y/n)", "Nobody chosen."}},
        TargetCase{"on-line in another game", "boris", 0, "", 0, "Boris", kUnchanged, kFar, {}},
        TargetCase{"in a game but not on-line",
                   "zed",
                   0,
                   "",
                   -1,
                   "",
                   kUnchanged,
                   kHome,
                   {"zed is NOT on Now!  List on-line players for valid nodes."}},
        TargetCase{"accepted part name not on-line",
                   "dor",
                   0,
                   "Y",
                   -1,
                   "",
                   kUnchanged,
                   kHome,
                   {"Do you mean Dora (Y/n)", "dor is NOT on Now!"}},
        TargetCase{"a non-player character is never offered",
                   "bogart",
                   0,
                   "",
                   -1,
                   "",
                   kUnchanged,
                   kHome,
                   {"bogart" + kInvalidName}},
        TargetCase{"03 is a name", "03", 0, "", -1, "", kUnchanged, kHome, {"03" + kInvalidName}},
        TargetCase{"0 is a name", "0", 0, "", -1, "", kUnchanged, kHome, {"0" + kInvalidName}},
        TargetCase{"a lone minus is a name", "-", 0, "", -1, "", kUnchanged, kHome, {"-" + kInvalidName}}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// At the fire the handles alone count, and the target's name is his handle. "bob" matches Bobcat
// on node 2 and Bobo on node 4; when both are refused the search ends there, without the round of
// the games that the whole board gets.
INSTANTIATE_TEST_SUITE_P(
    Fire, CheckTarnInputTest,
    ::testing::Values(
        TargetCase{"a node number gives the handle", "2", 1, "", 0, "Bobcat", 2, kHome, {}},
        TargetCase{
            "a node in the family but not at the fire", "3", 1, "", -1, "", 3, kHome, {"3" + kInvalidNode}},
        TargetCase{"a full handle", "BOBO", 1, "", 0, "Bobo", 4, kHome, {}},
        TargetCase{"part handles in node order",
                   "bob",
                   1,
                   "NY",
                   0,
                   "Bobo",
                   4,
                   kHome,
                   {"Do you mean Bobcat (Y/n) ?", "Do you mean Bobo (Y/n) ?"}},
        TargetCase{"nobody accepted", "bob", 1, "NN", -1, "", kUnchanged, kHome, {"Nobody chosen."}},
        TargetCase{"a LORD name is not a handle",
                   "carol",
                   1,
                   "",
                   -1,
                   "",
                   kUnchanged,
                   kHome,
                   {"carol" + kInvalidName}}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// A TEST_F on this parameterized fixture runs once, outside the tables, and must not call
// GetParam.
TEST_F(CheckTarnInputTest, APlayerOfAnotherGameLeavesThisGamesMessagesAlone) {
  // Bobby, account 1 of this game, has a message waiting; Zed is account 1 of
  // the other game, and PLAYERS.INV is numbered by this game's accounts.
  std::ofstream(board_.path("1.MSG"), std::ios::binary) << "A letter for Bobby\r\n";
  od_testing::feed("");
  const tarn::TargetLookup lookup = tarn::CheckTarnInput("Zed", 1, 0);  // found, but not on now
  EXPECT_FALSE(lookup.target);
  // This reason, rather than an invalid name, shows that Zed was found in the far game. Without it
  // the message could survive simply because that game was never read.
  EXPECT_EQ(lookup.why, tarn::NoTarget::not_on_now);
  EXPECT_TRUE(tarn::file_exists(board_.path("1.MSG").c_str()));
}

// Boris, account 0 of the far game, sits at the fire on node 3 as "Zoë
// Far": his presence record names his game, so he is found as himself (not
// as account 0 of this game, Bob), and names are compared accent-blind.
TEST_F(CheckTarnInputTest, ACallerOfAnotherGameIsFoundAsHimselfAndNamesAreAccentBlind) {
  tarn::nodes = 4;
  tarn::ModulePresence presence;
  std::strcpy(presence.name, "Boris");
  presence.account = 0;
  // The key goes in the tail, so the buffer has room for record and tail. Opening the file below
  // truncates it, and Boris takes the place of Carol, whom SetUp put on node 3.
  presence.game = tarn::game_key(board_.game_dir(kFar).c_str());
  std::uint8_t bytes[tarn::MODULE_PRESENCE_SIZE + tarn::MODULE_PRESENCE_TAIL_SIZE];
  tarn::encode_module_presence_tail(presence, bytes);
  std::ofstream(board_.path("QOR_IGMS.3"), std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes), sizeof bytes);
  // Byte 0x89 is the e with two dots in code page 437, which a plain e must match. The escape ends
  // at the space, as that is no hex digit.
  write_inchat(3, "Zo\x89 Far");
  struct Case {
    const char *text;
    int scope;
    const char *name;
  };
  // The same caller is reached in both scopes: "3" gives his handle at the fire and his LORD name
  // on the whole board, while node, game and identity stay the same.
  for (const Case &c : {Case{"zoe far", 1, "Zo\x89 Far"}, Case{"ZO\x89 FAR", 1, "Zo\x89 Far"},
                        Case{"3", 1, "Zo\x89 Far"}, Case{"3", 0, "Boris"}, Case{"BORIS", 0, "Boris"}}) {
    SCOPED_TRACE(c.text);
    od_testing::feed("");
    const tarn::TargetLookup lookup = tarn::CheckTarnInput(c.text, 1, c.scope);
    ASSERT_TRUE(lookup.target);
    EXPECT_STREQ(lookup.target->record.plain_name, c.name);
    EXPECT_EQ(lookup.target->node, 3);
    // Account 0 with the far game's key is Boris; with the home game's key it would be Bob.
    EXPECT_EQ(lookup.target->id, (tarn::PlayerId{presence.game, 0}));
    EXPECT_EQ(lookup.target->game, board_.game_dir(kFar));
    EXPECT_EQ(std::string(od_settings.info_path), board_.game_dir(kHome));
  }
}

TEST_F(CheckTarnInputTest, TheCursorWaitsOnTheQuestionsRow) {
  tarn::nodes = 4;
  od_testing::feed("NY");
  // Writes are taken one by one here, because the joined output would not show whether a line end
  // went out together with the question, before the key was read.
  od_testing::take_writes();
  ASSERT_TRUE(tarn::CheckTarnInput("bob", 1, 1).target);
  std::vector<std::string> writes = od_testing::take_writes();
  int questions = 0;
  for (const std::string &write : writes) {
    if (write.find("Do you mean") == std::string::npos) continue;
    ++questions;
    EXPECT_EQ(write.back(), '?') << "the line ended before the answer: " << write;
  }
  // Without the count the loop would also pass if no question had been written. N refuses Bobcat
  // and Y accepts Bobo, which makes two.
  EXPECT_EQ(questions, 2);
}

TEST_F(CheckTarnInputTest, HandleOfACallerWhoLeftTheFireIsNotFound) {
  // The presence file of node 4 stays, so Bobby is still in the family; the marker alone decides
  // whether his handle can be found.
  std::remove(board_.path("INCHAT.4").c_str());
  od_testing::feed("");
  EXPECT_FALSE(tarn::CheckTarnInput("Bobo", 1, 1).target);
}

}  // namespace
