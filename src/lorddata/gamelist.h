// The board's LORD games: GAMELIST.DAT read into the game list of the visit's
// state, and this visit's game's name.
#pragma once

namespace tarn {

// Game list: GAMELIST.DAT into `gamelist`, and `thisgamename`.
void InitGameList();
void free_game_list();

}  // namespace tarn
