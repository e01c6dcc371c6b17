// The sysop's commands against a caller at the fire, on the kit's simulated
// clock (fire_fixture.h): a mute holds back his lines and ends when due, a
// kick sends him to the menu with the sysop's text, a ban keeps him from
// sitting down; refused commands change nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fire_fixture.h"

namespace {

using tarn::testing::FireFixture;
using tarn::testing::holds;
using tarn::testing::kWallClock;
using tarn::testing::read_file;
using tarn::testing::wall_clock;

class Sanctions : public FireFixture {};

int count(const std::string &text, const std::string &part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(Sanctions, AMuteHoldsBackHisLinesAndEndsWhenDue) {
  std::string before_end, after_end;
  at_moments({
      {1000, [&] { od_testing::feed("before the mute\r"); }},
      {2000,
       [&] {
         ASSERT_EQ(sysop({"mute", "Gorvan", "2", "shouting"}), 0);
       }},
      {3000, [&] { od_testing::feed("while muted\r\\laugh\r"); }},
      {60000, [&] { od_testing::feed("still muted\r"); }},
      // The mute was read at about 2 s and lasts two minutes.
      {121500, [&] { before_end = take(); }},
      {122500, [&] { after_end = take(); }},
      {123000, [&] { od_testing::feed("free again\r/q"); }},
  });
  const std::string said = stay("\rx");

  EXPECT_EQ(count(said, "You are muted by the sysop for 2 minutes"), 1) << said;
  EXPECT_FALSE(holds(before_end, "mute has ended")) << before_end;
  EXPECT_TRUE(holds(after_end, "The sysop's mute has ended")) << after_end;
  const std::vector<std::string> lines = lines_to_node_2();
  ASSERT_EQ(lines.size(), 2u) << said;
  EXPECT_TRUE(holds(lines[0], "before the mute"));
  EXPECT_TRUE(holds(lines[1], "free again"));
  // His action went nowhere either; his coming and going did.
  EXPECT_FALSE(holds(actions_to_node_2(), "laugh")) << actions_to_node_2();
  EXPECT_TRUE(holds(actions_to_node_2(), "has left the campfire"));
  // Logged: who, what, to whom, why.
  const std::string log = read_file(board_.path("TARNMOD.LOG"));
  EXPECT_TRUE(holds(log, "muted Gorvan (account 0, node 1) for 2 minutes: shouting")) << log;
}

TEST_F(Sanctions, UnmuteEndsAMuteAtOnce) {
  at_moments({
      {1000,
       [&] {
         ASSERT_EQ(sysop({"mute", "1"}), 0);
       }},
      {5000,
       [&] {
         ASSERT_EQ(sysop({"unmute", "Gorvan"}), 0);
       }},
      {6000, [&] { od_testing::feed("free\r/q"); }},
  });
  const std::string said = stay("\rx");
  EXPECT_TRUE(holds(said, "You are muted by the sysop for 10 minutes")) << said;
  EXPECT_TRUE(holds(said, "The sysop's mute has ended")) << said;
  ASSERT_EQ(lines_to_node_2().size(), 1u);
  EXPECT_TRUE(holds(lines_to_node_2()[0], "free"));
}

// Sent from the fire by a kick (with his handle, and the sysop's text) or by
// a ban given while he sits there: the room returns to the menu without /Q.
TEST_F(Sanctions, KickAndBanSendHimFromTheFireWithTheText) {
  struct Case {
    std::vector<std::string> command;
    const char *told;
  };
  const Case cases[] = {
      {{"kick", "Fox", "Cool", "off"}, "The sysop has sent you from the fire."},
      {{"ban", "1:0", "Spam"}, "You are banned from the fire by the sysop until he lifts the ban."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.command[0]);
    ASSERT_NO_FATAL_FAILURE(SetUp());
    std::filesystem::remove(board_.path("ACTION.2"));
    std::filesystem::remove(board_.path("TARNMOD.DAT"));
    next_ = 0;
    said_.clear();
    at_moments({
        {1000,
         [&] {
           ASSERT_EQ(sysop(c.command), 0);
           od_testing::feed("x");  // the pause after the text
         }},
    });
    const std::string said = stay("Fox\rx");
    EXPECT_TRUE(holds(said, c.told)) << said;
    EXPECT_TRUE(holds(said, c.command[0] == "kick" ? "Why: Cool off" : "Why: Spam")) << said;
    EXPECT_FALSE(std::filesystem::exists(board_.path("INCHAT.1")));
    EXPECT_TRUE(holds(actions_to_node_2(), "Fox `Dark Green`has left the campfire!")) << actions_to_node_2();
  }
}

TEST_F(Sanctions, AfterAKickHeMaySitDownAgain) {
  at_moments({
      {1000,
       [&] {
         ASSERT_EQ(sysop({"kick", "Gorvan"}), 0);
         od_testing::feed("x");  // the pause after the text
       }},
  });
  stay("\rx");
  od_testing::on_clock({});
  // On the same program, and on a new one (the kick is still in the file).
  for (bool new_program : {false, true}) {
    SCOPED_TRACE(new_program);
    if (new_program) tarn::reset_sysop_watch();
    said_.clear();
    const std::string again = stay(new_program ? "\rxnew program\r/q" : "\rxback\r/q");
    EXPECT_FALSE(holds(again, "sent you from the fire")) << again;
    EXPECT_TRUE(holds(lines_to_node_2().back(), new_program ? "new program" : "back"));
  }
}

TEST_F(Sanctions, ABanKeepsHimFromSittingDownUntilItEndsOrIsLifted) {
  ASSERT_EQ(sysop({"ban", "Gorvan", "3", "Flooding", "the", "fire"}), 0);
  std::string said = stay("x");  // the pause after the refusal
  EXPECT_TRUE(holds(said, "You are banned from the fire by the sysop until ")) << said;
  EXPECT_TRUE(holds(said, "Why: Flooding the fire")) << said;
  EXPECT_FALSE(holds(said, "Enter the handle")) << said;
  EXPECT_FALSE(std::filesystem::exists(board_.path("ACTION.2"))) << "nobody was told he sat down";

  // Three days on, the ban has ended.
  tarn::set_board_clock([] { return kWallClock + 3 * 24 * 3600; });
  said_.clear();
  said = stay("\rx/q");
  EXPECT_TRUE(holds(said, "Enter the handle")) << said;

  // Lifted before its end.
  tarn::set_board_clock(wall_clock);
  ASSERT_EQ(sysop({"unban", "Gorvan"}), 0);
  said_.clear();
  said = stay("\rx/q");
  EXPECT_FALSE(holds(said, "banned")) << said;
  const std::string log = read_file(board_.path("TARNMOD.LOG"));
  EXPECT_TRUE(holds(log, "lifted the ban of Gorvan")) << log;
}

// The commands refuse what they cannot do, and change nothing then.
TEST_F(Sanctions, RefusedCommandsChangeNothing) {
  const std::vector<std::vector<std::string>> refused = {
      {"kick", "Gorvan"},       // not at the fire
      {"mute", "Nobody"},       // no such caller or player
      {"mute", "Gorvan", "0"},  // no mute of no time
      {"ban", "9"},             // not one of the board's nodes
      {"ban", "3"},             // nobody on node 3
      {"ban", "2:0"},           // no second game
      {"ban", "1:7"},           // no player at that account
  };
  for (const auto &words : refused) {
    SCOPED_TRACE(words[0] + " " + words[1]);
    EXPECT_NE(sysop(words), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(board_.path("TARNMOD.DAT")));
  EXPECT_FALSE(std::filesystem::exists(board_.path("TARNMOD.LOG")));
}

// The board's ignore list: what he types and does goes nowhere while he is
// on it, he is not told, and it ends when the sysop takes him off.
TEST_F(Sanctions, TheBoardsIgnoreListHoldsBackHisLinesUntilTakenOff) {
  at_moments({
      {1000, [&] { od_testing::feed("before the list\r"); }},
      {2000,
       [&] {
         ASSERT_EQ(sysop({"twit", "add", "Gorvan"}), 0);
       }},
      {3000, [&] { od_testing::feed("unheard\r\\laugh\r"); }},
      {4000,
       [&] {
         ASSERT_EQ(sysop({"twit", "del", "1:0"}), 0);
       }},
      {5000, [&] { od_testing::feed("heard again\r/q"); }},
  });
  const std::string said = stay("\rx");
  EXPECT_FALSE(holds(said, "muted")) << said;
  const std::vector<std::string> lines = lines_to_node_2();
  ASSERT_EQ(lines.size(), 2u) << said;
  EXPECT_TRUE(holds(lines[0], "before the list"));
  EXPECT_TRUE(holds(lines[1], "heard again"));
  EXPECT_FALSE(holds(actions_to_node_2(), "laugh")) << actions_to_node_2();
  const std::string log = read_file(board_.path("TARNMOD.LOG"));
  EXPECT_TRUE(holds(log, "put Gorvan (account 0) on the board's ignore list")) << log;
  EXPECT_TRUE(holds(log, "took Gorvan (account 0) off the board's ignore list")) << log;
}

// On the list neither a mute nor a ban: it does not send him from the fire,
// and the list of bans does not show it. An IRC mask names no player.
TEST_F(Sanctions, TheIgnoreListIsNoSanctionAndAMaskNamesNoPlayer) {
  ASSERT_EQ(sysop({"twit", "add", "Gorvan!*@*"}), 0);
  ASSERT_EQ(sysop({"twit", "add", "Sparrow"}), 0);
  at_moments({{1000, [&] { od_testing::feed("still heard\r/q"); }}});
  const std::string said = stay("\rx");
  ASSERT_EQ(lines_to_node_2().size(), 1u) << said;
  EXPECT_FALSE(holds(said, "sent you from the fire")) << said;
  const tarn::SanctionList list = tarn::read_sanctions();
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].kind, tarn::Sanction::twit_irc);
  EXPECT_EQ(list.entries[1].kind, tarn::Sanction::twit);
  EXPECT_EQ(list.entries[1].name, "Mirel");
}

// What the list refuses changes nothing.
TEST_F(Sanctions, RefusedIgnoreListCommandsChangeNothing) {
  const std::vector<std::vector<std::string>> refused = {
      {"twit", "add"},               // nobody named
      {"twit", "add", "Nobody"},     // no such caller or player
      {"twit", "add", "a b!*@*"},    // a blank in a mask
      {"twit", "add", "x!*@*\x01"},  // a control byte
      {"twit", "del", "Nobody"},     // on no list, nobody
      {"twit", "mend", "Gorvan"},    // no such verb
      {"twit", "list", "Gorvan"},    // list takes nothing
  };
  for (const auto &words : refused) {
    SCOPED_TRACE(words[1]);
    EXPECT_NE(sysop(words), 0);
  }
  EXPECT_FALSE(std::filesystem::exists(board_.path("TARNMOD.DAT")));
  EXPECT_FALSE(std::filesystem::exists(board_.path("TARNMOD.LOG")));
}

std::string paste(int lines) {
  std::string keys;
  for (int i = 1; i <= lines; ++i) keys += "pasted " + std::to_string(i) + "\r";
  return keys;
}

// A paste of 20 lines: five go at once, ten wait their turn, five are
// refused by the pace. FloodMute 4 (more refusals in a minute than that) and
// FloodMuteMinutes 3: he is muted, told at once, it is logged, what waited is
// dropped, and it ends when due on the kit's clock.
TEST_F(Sanctions, MoreRefusalsInAMinuteThanFloodMuteAllowsMuteHim) {
  tarn::set_flood_mute(4, 3);
  std::string after_end;
  at_moments({
      {1000, [&] { od_testing::feed(paste(20)); }},
      {182500, [&] { after_end = take(); }},
      {183000, [&] { od_testing::feed("free again\r/q"); }},
  });
  const std::string said = stay("\rx");
  EXPECT_EQ(count(said, "You are muted for 3 minutes: too many lines at once."), 1) << said;
  EXPECT_FALSE(holds(said, "muted by the sysop")) << said;
  EXPECT_TRUE(holds(after_end, "The sysop's mute has ended")) << after_end;
  const std::vector<std::string> lines = lines_to_node_2();
  ASSERT_EQ(lines.size(), 6u) << said;  // the burst, then only what he said once it ended
  EXPECT_TRUE(holds(lines[5], "free again"));
  const std::string log = read_file(board_.path("TARNMOD.LOG"));
  EXPECT_TRUE(holds(log, "node 1 muted Gorvan (account 0, node 1) for 3 minutes automatically: flooding"))
      << log;
}

// As many refusals as FloodMute allows (the same paste: five refused), or
// the rule off (the default), mute nobody: what waited goes in its turn.
TEST_F(Sanctions, RefusalsWithinFloodMuteOrWithTheRuleOffMuteNobody) {
  for (const int allowed : {5, 0}) {
    SCOPED_TRACE(allowed);
    std::filesystem::remove(board_.path("CHAT.2"));
    tarn::reset_sends();
    tarn::reset_sysop_watch();
    tarn::set_flood_mute(allowed, 3);
    at_moments({
        {1000, [&] { od_testing::feed(paste(20)); }},
        {2000, [&] { od_testing::feed("/q"); }},
    });
    const std::string said = stay("\rx");
    EXPECT_FALSE(holds(said, "You are muted")) << said;
    // Every line the pace did not refuse went (the second stay starts with
    // less of the burst left: six are refused then).
    std::smatch told;
    ASSERT_TRUE(std::regex_search(said, told, std::regex("(\\d+) lines not sent"))) << said;
    const int refused = std::stoi(told[1].str());
    EXPECT_GE(refused, allowed);
    EXPECT_EQ(static_cast<int>(lines_to_node_2().size()), 20 - refused) << said;
    EXPECT_FALSE(std::filesystem::exists(board_.path("TARNMOD.DAT")));
    EXPECT_FALSE(std::filesystem::exists(board_.path("TARNMOD.LOG")));
  }
}

// A command the program's start did not enter a family directory for
// writes nowhere: not in the working directory, not where doorpath points.
TEST_F(Sanctions, ACommandWithoutAnEnteredDirectoryIsRefused) {
  tarn::set_family_directory(nullptr);
  std::vector<std::string> words = {"mute", board_.program_dir(), "Sparrow"};
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  EXPECT_NE(tarn::TarnModerate(static_cast<int>(argv.size()), argv.data()), 0);
  board_.point_globals();
  EXPECT_FALSE(std::filesystem::exists(board_.path("TARNMOD.DAT")));
}

}  // namespace
