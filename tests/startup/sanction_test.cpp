// The sysop's commands against a caller at the fire, on the kit's simulated
// clock: Gorvan (node 1) sits at the fire in a memory session, Mirel (node 2)
// sits there too; the sysop's command runs as it does from the shell, at a
// moment of the clock. A mute holds back his lines and ends when due, a kick
// sends him to the menu with the sysop's text, a ban keeps him from sitting
// down.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "chat/chat.h"
#include "config/moderate.h"
#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "doorkit/testing.h"
#include "lorddata/gamelist.h"
#include "lorddata/player.h"
#include "messaging/boardclock.h"
#include "messaging/callerprefs.h"
#include "messaging/chatfiles.h"
#include "messaging/exchangefiles.h"
#include "messaging/moderation.h"
#include "messaging/pace.h"
#include "state/state.h"
#include "support/file_text.h"
#include "support/temp_board.h"

namespace {

using tarn::testing::read_file;

const char *kBoard = R"(
[board]
nodes = 4
[game]
dir = LORD
name = Home Game
[player]
name = Gorvan
hit_points = 20
[player]
name = Mirel
hit_points = 20
online = yes
)";

constexpr std::int64_t kWallClock = 1800000000;  // the system clock, standing still
std::int64_t wall_clock() {
  return kWallClock;
}

void write_presence(const std::string &path, const char *name, std::int16_t account) {
  tarn::ModulePresence presence;
  std::strcpy(presence.name, name);
  std::strcpy(presence.title, "Tarnwick Chat v1.01");
  presence.account = account;
  std::uint8_t bytes[tarn::MODULE_PRESENCE_SIZE];
  tarn::encode_module_presence(presence, bytes);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

class SanctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    od_testing::begin(od_testing::Terminal{false, false, false});
    tarn::reset_sends();
    tarn::reset_sysop_watch();
    tarn::set_board_clock(wall_clock);
    ASSERT_TRUE(board_.ok()) << board_.error();
    board_.point_globals();
    tarn::recap_lines = 0;
    tarn::live_typing = 0;
    tarn::InitGameList();
    ASSERT_EQ(tarn::GetPlayerInfo(tarn::player, 0, tarn::SELECT_PLAYER), 0);
    tarn::start_own_prefs(tarn::player.account, tarn::player.plain_name);
    write_presence(board_.path("QOR_IGMS.1"), "Gorvan", 0);
    write_presence(board_.path("QOR_IGMS.2"), "Mirel", 1);
    char field[tarn::INCHAT_RECORD_SIZE] = "Sparrow";
    std::ofstream(board_.path("INCHAT.2"), std::ios::binary).write(field, sizeof field);
    board_.hold("INCHAT.2");
    od_testing::set_idle_poll_limit(0);
  }
  void TearDown() override {
    od_testing::on_clock({});
    od_testing::set_idle_poll_limit(1000);
    tarn::set_board_clock(nullptr);
    tarn::reset_sysop_watch();
    tarn::free_game_list();
  }

  // The sysop's command line after "tarnwick", the family directory second.
  int sysop(std::vector<std::string> words) {
    words.insert(words.begin() + 1, board_.program_dir());
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    const std::int16_t poll = tarn::polltime;
    const int status = tarn::TarnModerate(static_cast<int>(argv.size()), argv.data());
    tarn::polltime = poll;  // the command reads the board's configuration
    board_.point_globals();
    return status;
  }

  // Steps of the clock at which something happens: the step runs once the
  // kit's clock has reached `at_ms`.
  struct Step {
    std::uint64_t at_ms;
    std::function<void()> run;
  };
  void at_moments(std::vector<Step> steps) {
    steps_ = std::move(steps);
    od_testing::on_clock([this](std::uint64_t now_ms) {
      while (next_ < steps_.size() && steps_[next_].at_ms <= now_ms) steps_[next_++].run();
    });
  }

  // A stay at the fire, from the handle to the room's return.
  std::string stay(const std::string &first_keys) {
    od_testing::feed(first_keys);
    try {
      tarn::IGMArena();
    } catch (const od_testing::ExitCalled &exit) {
      ADD_FAILURE() << "the visit ended, errorlevel " << exit.errorlevel << ": " << said_
                    << od_testing::take_output();
    }
    return said_ + od_testing::take_output();
  }
  // What the caller was sent so far, kept for the end of the stay.
  std::string take() {
    const std::string part = od_testing::take_output();
    said_ += part;
    return part;
  }

  std::vector<std::string> lines_to_node_2() const {
    std::vector<std::string> out;
    const std::string data = read_file(board_.path("CHAT.2"));
    for (std::size_t at = 0; at + 120 <= data.size(); at += 120) {
      std::string field = data.substr(at, 120);
      field.resize(std::strlen(field.c_str()));
      if (!field.empty()) out.push_back(field);
    }
    return out;
  }
  std::string actions_to_node_2() const { return read_file(board_.path("ACTION.2")); }

  tarn::testing::TempBoard board_{kBoard, "1"};
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::string said_;
};

bool holds(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

int count(const std::string &text, const std::string &part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(SanctionTest, AMuteHoldsBackHisLinesAndEndsWhenDue) {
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

TEST_F(SanctionTest, UnmuteEndsAMuteAtOnce) {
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
TEST_F(SanctionTest, KickAndBanSendHimFromTheFireWithTheText) {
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

TEST_F(SanctionTest, AfterAKickHeMaySitDownAgain) {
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

TEST_F(SanctionTest, ABanKeepsHimFromSittingDownUntilItEndsOrIsLifted) {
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
TEST_F(SanctionTest, RefusedCommandsChangeNothing) {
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

}  // namespace
