// Giving a mute, kick or ban, and lifting one: the same for the sysop's
// command line (`tarnwick mute` and the others, src/config/moderate.cpp) and
// for the moderators he names in TARNWICK.CFG, who give them at the fire with
// "/M". Finding whom a <who> names, writing TARNMOD.DAT, the line in
// TARNMOD.LOG (who did what to whom, and why) and ringing the culprit's node
// are here; the node's side of a sanction is in moderation.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

// Whom a <who> names. `node` is where he is in the module now (0: absent);
// `at_fire` whether he sits at the fire there.
struct Culprit {
  std::int16_t account = -1;
  std::string name;
  int node = 0;
  bool at_fire = false;
};

// A number as the sysop types it (minutes, days, a node, an account): one to
// nine digits and nothing else.
bool all_digits(const std::string &text);
// Names, handles and masks as the sysop types them: case-blind.
bool same_text(const std::string &a, const std::string &b);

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

// One mute, kick, ban, unmute or unban. `amount` is the mute's minutes or
// the ban's days; 0 takes the default (10 minutes; until lifted).
enum class SanctionCommand { mute, kick, ban, unmute, unban };
struct SanctionOrder {
  SanctionCommand command = SanctionCommand::mute;
  std::string who;
  std::int64_t amount = 0;
  std::string reason;
};
constexpr int DEFAULT_MUTE_MINUTES = 10;
constexpr std::int64_t LONGEST_MUTE_MINUTES = 60 * 24 * 365;
constexpr std::int64_t LONGEST_BAN_DAYS = 365 * 100;

// Carries out the order: `by` names who gave it in the log (the sysop's
// login, or "moderator <name> ..."); `self` is the account and name of a
// moderator, who may not sanction himself (account -1: the sysop). True with
// what was done in `said` ("Muted Mirel (account 1, node 2) for 3 minutes"),
// or false with why not.
bool give_sanction(const SanctionOrder &order, const std::string &by, std::int16_t self_account,
                   const std::string &self_name, std::string &said);

// ---- The moderators named in TARNWICK.CFG ----

// One name of a `Moderators` line: a LORD name, or game:account (the game
// by its number in GAMELIST.DAT, from 1, or by its name).
struct ModeratorName {
  std::string name;  // a LORD name; empty for game:account
  std::string game;  // game:account: the game as written
  std::int16_t account = -1;
};
// The names of one `Moderators` value, separated by commas (a LORD name
// may hold blanks): blanks around each are dropped; a game:account whose
// account is no number 0 to 32767 is left out and named in `refused`.
std::vector<ModeratorName> parse_moderators(const std::string &value, std::vector<std::string> &refused);
// Every `Moderators` line of TARNWICK.CFG, as the file stands now.
std::vector<ModeratorName> read_moderators();
// Whether the caller of this visit (his LORD name and account in the game at
// `game_directory`) is one of them.
bool is_moderator(const std::vector<ModeratorName> &moderators, const std::vector<BoardGame> &games,
                  const std::string &game_directory, std::int16_t account, const std::string &name);

}  // namespace tarn
