// Which LORD game the player files come from: the kit's door-information path
// (od_settings.info_path), pointed at another game of the board for a look at
// its players and back at this visit's game afterwards. And who a player is
// on a board of several games: his game and his account together.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

// Points the kit's door-information path (the LORD game player files come from) at `path`.
void set_info_path(const char *path);
// Points the kit's door-information path back at this visit's LORD game.
void reset_path();

// A LORD game of the board, as a number small enough for a record's tail:
// FNV-1a over its directory (its real path when it exists, else as written),
// case folded, without a trailing separator (so "/bbs/LORD/", "/bbs/lord"
// and a link to it are one game). Never 0: 0 stands for a game not known (a
// record of an older version).
using GameKey = std::uint32_t;
GameKey game_key(const char *lord_directory);
// This visit's game (thisgamepath).
GameKey this_game_key();
// The directory of the game with this key: this visit's or one of
// GAMELIST.DAT's; empty when the board has no such game.
std::string game_directory(GameKey key);

// One player of the board: account numbers repeat from game to game, so the
// game is part of who he is.
struct PlayerId {
  GameKey game = 0;
  std::int16_t account = -1;
  bool operator==(const PlayerId &) const = default;
  bool known() const { return game != 0 && account >= 0; }
};

}  // namespace tarn
