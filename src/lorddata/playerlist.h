// The list of every character of one LORD game (players, then the family's
// non-player characters) and `strip`, which removes LORD colour codes.
#pragma once

#include <cstdint>

namespace tarn {

struct PlayerListEntry {
  char name[21] = "";
  std::int16_t is_npc = 0;
  std::int16_t account = 0;
  PlayerListEntry *next = nullptr;
};

// Rebuilds `list` from PLAYER.DAT of the kit's door-information path and, with
// include_npcs, NPC.DAT of the program directory.
void GetPlayersList(int include_npcs);
void free_player_list();
// The name without LORD colour codes, in a buffer the next call overwrites.
const char *strip(const char *name);

}  // namespace tarn
