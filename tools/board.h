// Sample boards: lays out a LORD directory per game and the program directory
// from a short description (the format is in tools/README.md), and writes
// LORD's hand-off file INFO.<node>. Used by the boardmaker program, the host
// simulator and tests. Records go through the program's own encoders.
#pragma once

#include <string>
#include <vector>

#include "lorddata/player.h"

namespace tarn::board {

// The values of one INFO.<node> hand-off file.
struct InfoOptions {
  int terminal_level = 3;  // 3 or more: ANSI
  bool rip = false;
  bool fairy = false;
  int time_left = 60;
  std::string handle;      // line 6; the first name when empty
  std::string first_name;  // line 7
  std::string last_name;   // line 8, may be empty
  char port_digit = '0';   // '0' local
  long rate_a = 0;
  long rate_b = 0;
  bool fossil = false;
  std::string line13 = "LORD";
  bool clean_mode = false;
};

struct Character {
  PlayerRecord record{};
  bool extension = true;  // write its PLAYERS.INV / NPCS.INV record
};

struct Game {
  std::string dir;                  // directory under the board's root
  std::string name;                 // display name in GAMELIST.DAT
  std::string port_line = "LOCAL";  // fourth line of every NODE<n>.DAT
  std::vector<Character> players;   // by account, gaps filled with deleted records
};

struct Info {
  std::string node = "1";
  std::string game;    // a game's dir; the first game when empty
  int account = -1;    // or found by `player`
  std::string player;  // plain name of the player
  InfoOptions options;
};

struct Description {
  int nodes = 4;
  int polltime = 50;
  bool write_nodes = true;     // a Nodes line in TARNWICK.CFG
  bool write_polltime = true;  // a PollTime line
  int recap_lines = -1;        // a RecapLines line unless -1
  std::string live_typing;     // the LiveTyping line's value; no line when empty
  bool logging = false;
  std::string sysop = "Sysop";
  std::string system = "Tarnwick Test BBS";
  int day = 1;
  std::string program = "TARNWICK";  // the program directory under the root
  std::vector<Game> games;
  std::vector<Character> npcs;
  std::vector<Info> infos;
};

// Where a board was laid out; directories end in '/'.
struct Layout {
  std::string root;
  std::string program_dir;
  std::vector<std::string> game_dirs;
};

// A new character with the defaults a fresh LORD player has.
PlayerRecord new_character(const std::string &name, int day = 1);

// false with a message naming the line on a malformed description.
bool parse_description(const std::string &text, Description &description, std::string &error);
bool lay_out(const Description &description, const std::string &root, Layout &layout, std::string &error);

// INFO.<node> in `lord_dir` (ending in '/'), fourteen CR LF lines for `account`.
bool write_info_file(const std::string &lord_dir, const std::string &node, int account,
                     const InfoOptions &options);

// Whole-file writers used by lay_out, also handy for tests.
bool write_player_file(const std::string &path, const std::vector<Character> &characters);
bool write_extension_file(const std::string &path, const std::vector<Character> &characters);
bool write_current_day(const std::string &path, int day);

}  // namespace tarn::board
