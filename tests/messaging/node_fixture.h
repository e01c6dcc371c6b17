// Test fixture for the files between nodes: a memory session of the kit and a
// small board in a temporary directory, seen from one node ("2" of four unless
// a test says otherwise), with helpers to lay down and read exchange files and
// to pack records by hand at explicit offsets, independently of the program's
// own codecs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "messaging/exchangefiles.h"
#include "state/state.h"
#include "support/file_text.h"
#include "support/temp_board.h"

namespace tarn::testing {

// The kit's session has to start before the board: starting it resets the
// control record, which the board then points at its LORD directory.
struct MemorySession {
  explicit MemorySession(od_testing::Terminal terminal = {}) { od_testing::begin(terminal); }
};

class NodeFixture : public ::testing::Test {
 protected:
  explicit NodeFixture(const std::string &own_node = "2", od_testing::Terminal terminal = {})
      : session_(terminal), board_(default_board_description(), own_node) {}

  void SetUp() override {
    ASSERT_TRUE(board_.ok()) << board_.error();
    std::snprintf(od_settings.program_name, sizeof od_settings.program_name, "Tarnwick Chat v1.01");
    echo = 0;
    player = PlayerRecord{};
    opponent = PlayerRecord{};
  }

  // A new session for another kind of terminal, still on this board.
  void restart_session(od_testing::Terminal terminal) {
    od_testing::begin(terminal);
    std::snprintf(od_settings.info_path, sizeof od_settings.info_path, "%s", board_.game_dir().c_str());
    std::snprintf(od_settings.program_name, sizeof od_settings.program_name, "Tarnwick Chat v1.01");
  }

  std::string path(const std::string &name) const { return board_.path(name); }
  bool exists(const std::string &name) const { return std::ifstream(path(name)).good(); }
  void touch(const std::string &name) const { put(name, ""); }
  void put(const std::string &name, const std::string &bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string bytes_of(const std::string &name) const { return read_file(path(name)); }

  // Node k sits in a module of the family (QOR_IGMS.k) and maybe at the fire (INCHAT.k).
  void present(int k, bool at_fire) {
    touch("QOR_IGMS." + std::to_string(k));
    if (at_fire) {
      put("INCHAT." + std::to_string(k), std::string(21, '\0'));
      board_.hold("INCHAT." + std::to_string(k));  // as the caller's program does
    }
  }

  MemorySession session_;
  TempBoard board_;
};

// Hand packing, offsets written out.
inline void pack16(std::string &b, std::size_t at, std::int16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void pack32(std::string &b, std::size_t at, std::int32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * i)) & 0xFF);
}
// The 32-bit FNV-1a hash the program's own files carry as their check,
// written out here so that a test does not take the code's word for it.
inline std::uint32_t fnv1a(const std::string &bytes) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char b : bytes) {
    hash ^= b;
    hash *= 16777619u;
  }
  return hash;
}
inline void pack_text(std::string &b, std::size_t at, const std::string &text) {
  std::memcpy(&b[at], text.data(), text.size());
}

struct PackedChanges {
  std::int16_t hit_points = 0, hit_max = 0, charm = 0;
  std::int32_t experience = 0, gold = 0, bank = 0;
  std::int16_t lays = 0, kids = 0, strength = 0, defence = 0, forest_fights = 0, player_fights = 0, gems = 0;
};

// ACTION.<n>: texts at 0, 120, 240; changes from 360.
inline std::string pack_action(const std::string &t1, const std::string &t2, const std::string &t3,
                               const PackedChanges &c = {}) {
  std::string b(392, '\0');
  pack_text(b, 0, t1);
  pack_text(b, 120, t2);
  pack_text(b, 240, t3);
  pack16(b, 360, c.hit_points);
  pack16(b, 362, c.hit_max);
  pack16(b, 364, c.charm);
  pack32(b, 366, c.experience);
  pack32(b, 370, c.gold);
  pack32(b, 374, c.bank);
  pack16(b, 378, c.lays);
  pack16(b, 380, c.kids);
  pack16(b, 382, c.strength);
  pack16(b, 384, c.defence);
  pack16(b, 386, c.forest_fights);
  pack16(b, 388, c.player_fights);
  pack16(b, 390, c.gems);
  return b;
}

// CHAT.<n>: one 120-byte text record.
inline std::string pack_chat(const std::string &text) {
  std::string b(120, '\0');
  pack_text(b, 0, text);
  return b;
}

inline std::string pack_chat_message(const std::string &t1, const std::string &t2 = "",
                                     const std::string &t3 = "") {
  return pack_chat(t1) + pack_chat(t2) + pack_chat(t3);
}

inline int count_of(const std::string &haystack, const std::string &needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++n;
  return n;
}

}  // namespace tarn::testing
