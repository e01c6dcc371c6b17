// tarnwick who <family directory> [--json]: the sysop's look at his board
// from the shell: who sits at the fire, who is elsewhere in the module, the
// relay's state, the channel's people and the other boards' callers, read from the files the nodes and
// the relay keep. It reads only, and starts no caller's session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

struct WhoCaller {
  int node = 0;
  std::string handle;      // at the fire; empty for a caller at the menu
  std::string name;        // his LORD name
  std::string game;        // the game of GAMELIST.DAT whose player he is; empty when unknown
  std::int64_t since = 0;  // when he sat down (at the fire) or came in (at the menu); 0 unknown
};

enum class WhoRelay { none, joined, not_joined, down };

struct BoardWho {
  std::vector<WhoCaller> fire, menu;
  WhoRelay relay = WhoRelay::none;
  std::string channel;
  std::int64_t relay_since = 0;  // the relay's last word in TARNIRC.DAT
  int channel_total = 0;
  std::vector<std::string> channel_people;
  // The other boards on the channel, as their relays told ours.
  struct OtherFire {
    std::string board;
    bool told = false;  // its relay has said who sits there
    std::vector<std::string> callers;
  };
  std::vector<OtherFire> other_fires;
};

// The report for a person (`now` to tell how long ago) and for scripts.
// Texts are code page 437 as the files hold them; the JSON is UTF-8.
std::string who_text(const BoardWho &board, std::int64_t now);
std::string who_json(const BoardWho &board, std::int64_t now);

// Reads the board of the family directory the program entered; the exit code.
int TarnWho(bool json);

}  // namespace tarn
