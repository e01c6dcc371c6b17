// Test fixture for a visit on node 1 of a small board: a memory session of
// the kit, the board in a temporary directory, the caller (account 3, alive)
// handed over in INFO.1, and helpers to read the files other nodes see.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "messaging/exchangefiles.h"
#include "messaging/pace.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "support/file_text.h"
#include "support/temp_board.h"

namespace tarn::testing {

class VisitFixture : public ::testing::Test {
 protected:
  void SetUp() override { begin(); }

  // (Re)starts the session; the kit's reset comes before the board's paths.
  void begin(od_testing::Terminal terminal = {},
             const std::string &description = default_board_description()) {
    od_testing::begin(terminal);
    reset_sends();
    board_.reset();
    board_ = std::make_unique<TempBoard>(description, "1");
    ASSERT_TRUE(board_->ok()) << board_->error();
    std::snprintf(od_settings.program_name, sizeof od_settings.program_name, "Tarnwick Chat v1.01");
    std::strcpy(executable, "tarnwick");
    player = PlayerRecord{};
    player.hit_points = 20;
    std::strcpy(player.plain_name, "Aldra the Bold");
    player.account = 3;
    lord = LordHandoff{};
    read_lord = 0;
    answered = 0;
    polltime = 1;
    board::InfoOptions options;
    options.first_name = "Al";
    options.last_name = "Draper";
    options.port_digit = '1';
    options.rate_a = 38400;
    options.rate_b = 38400;
    options.terminal_level = terminal.ansi ? 3 : 1;
    options.rip = terminal.rip;
    ASSERT_TRUE(board::write_info_file(board_->game_dir(), "1", 3, options));
  }

  std::string path(const std::string &name) const { return board_->path(name); }
  bool exists(const std::string &name) const { return std::ifstream(path(name)).good(); }
  void put(const std::string &name, const std::string &bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  // Another node's caller inside a module of the family.
  void present(int k, const char *name = "Mirel") const {
    ModulePresence presence;
    std::snprintf(presence.name, sizeof presence.name, "%s", name);
    std::snprintf(presence.title, sizeof presence.title, "Another Module");
    std::uint8_t bytes[MODULE_PRESENCE_SIZE];
    encode_module_presence(presence, bytes);
    put("QOR_IGMS." + std::to_string(k), std::string(reinterpret_cast<char *>(bytes), sizeof bytes));
  }
  // The first texts of the records waiting in node k's action inbox.
  std::vector<std::string> actions_of(int k) const {
    const std::string bytes = read_file(path("ACTION." + std::to_string(k)));
    std::vector<std::string> texts;
    for (std::size_t at = 0; at + ACTION_RECORD_SIZE <= bytes.size(); at += ACTION_RECORD_SIZE) {
      texts.emplace_back(bytes.c_str() + at);
    }
    return texts;
  }

  std::unique_ptr<TempBoard> board_;
};

}  // namespace tarn::testing
