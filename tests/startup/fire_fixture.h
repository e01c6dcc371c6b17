// A stay at the fire in a memory session, for the tests of what the sysop
// does to it: Gorvan (node 1) sits down on the kit's simulated clock while
// Mirel (node 2) sits at the fire as Sparrow; the sysop's command runs as
// from the shell, and things happen at chosen moments of the clock. The
// board's system clock stands still at kWallClock unless a test moves it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

namespace tarn::testing {

inline const char *kBoard = R"(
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

inline constexpr std::int64_t kWallClock = 1800000000;  // the system clock, standing still
inline std::int64_t wall_clock() {
  return kWallClock;
}

inline void write_presence(const std::string &path, const char *name, std::int16_t account) {
  tarn::ModulePresence presence;
  std::strcpy(presence.name, name);
  std::strcpy(presence.title, "Tarnwick Chat v1.01");
  presence.account = account;
  std::uint8_t bytes[tarn::MODULE_PRESENCE_SIZE];
  tarn::encode_module_presence(presence, bytes);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

class FireFixture : public ::testing::Test {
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
    tarn::set_flood_mute(0, tarn::FLOOD_MUTE_DEFAULT_MINUTES);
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
    next_ = 0;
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

  TempBoard board_{kBoard, "1"};
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  std::string said_;
};

inline bool holds(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

}  // namespace tarn::testing
