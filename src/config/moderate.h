// The sysop's commands against a caller, on the command line: tarnwick mute,
// kick, ban, unmute, unban and bans, each with the family directory first.
// They write TARNMOD.DAT (src/messaging/moderation.h), log to TARNMOD.LOG and
// ring the node of a caller who is there, so that his node acts at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// Whether `word` (argv[1]) is one of these commands.
bool is_sanction_command(const char *word);
// The command from its word on (argv[0] is "mute", "kick", ...); the exit code.
int TarnModerate(int argc, char **argv);

// Whom a sysop's <who> names. `node` is where he is in the module now (0:
// absent); `at_fire` whether he sits at the fire there.
struct Culprit {
  std::int16_t account = -1;
  std::string name;
  int node = 0;
  bool at_fire = false;
};

// What the board shows of the callers and the games, for finding <who>.
struct PresentCaller {
  int node = 0;
  std::int16_t account = -1;
  std::string name;    // his LORD name (QOR_IGMS.<n>)
  std::string handle;  // his handle at the fire; empty when not there
};
struct BoardGame {
  std::string directory;  // the LORD directory, from GAMELIST.DAT
  std::string name;
  std::vector<std::string> players;  // plain names by account; empty for a deleted one
};

// The board's games with their players (GAMELIST.DAT of the family directory).
std::vector<BoardGame> read_games();
// The callers in the module on nodes 1 to `board_nodes`, with their handles
// when they sit at the fire.
std::vector<PresentCaller> read_present(int board_nodes);

// <who>: a node number, game:account (the game by its number in GAMELIST.DAT,
// from 1, or its name), a handle at the fire, or a LORD name (callers in the
// module first, then every game's players). False with the reason when it
// names nobody or several.
bool find_culprit(const std::string &who, int board_nodes, const std::vector<PresentCaller> &present,
                  const std::vector<BoardGame> &games, Culprit &found, std::string &reason);

}  // namespace tarn
