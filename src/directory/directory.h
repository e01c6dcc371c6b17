// Player directory and pages: who is on-line in the family's modules and in
// every LORD game, choosing a target player, pages into LORD mail from the
// menu, and the character screens.
#pragma once

#include "lorddata/player.h"

namespace tarn {

void ListTarnOnLine();
// scope 1: callers at the fire; 0: anywhere in the family or on-line in a game.
int CheckTarnInput(const char *text, int number_is_node, int scope);
void SendTarnTelegram();
struct PlayerRecord;
void PlayersInfo(const PlayerRecord &record);
void ShowPlayersList(int mode);

// The fixed invitation to the fire, in LORD's mail colours: three 120-byte texts.
void compose_invitation(char *text1, char *text2, char *text3);

}  // namespace tarn
