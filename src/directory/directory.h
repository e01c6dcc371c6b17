// Player directory and pages: who is on-line in the family's modules and in
// every LORD game, choosing a target player, pages into LORD mail from the
// menu, and the character screens.
#pragma once

#include "lorddata/player.h"

namespace tarn {

void ListTarnOnLine();
// scope 1: callers at the fire; 0: anywhere in the family or on-line in a game.
int CheckTarnInput(const char *text, int number_is_node, int scope);
// "Do you mean <name> (Y/n) ?" as CheckTarnInput asks it: true for Y or Enter.
// Asked before CheckTarnInput for the same text, a refusal counts as one of
// its own: a caller who refused every question is told "Nobody chosen.".
bool ask_do_you_mean(const char *name);
void SendTarnTelegram();
struct PlayerRecord;
void PlayersInfo(const PlayerRecord &record);
void ShowPlayersList(int mode);

// Pages to the target chosen by CheckTarnInput (`opponent`, in the game the
// kit's path points at). page_allowed says why not when this visit has paged
// him PAGES_PER_PLAYER times already; send_page delivers the three lines to
// his mail at the pace of all the caller sends, and counts the page.
bool page_allowed();
void send_page(const char *text1, const char *text2, const char *text3);

// After a target was chosen for a page: true, after saying "<name> is not
// taking pages from you.", when the target ignores the caller.
bool page_refused();

// The fixed invitation to the fire, in LORD's mail colours: three 120-byte texts.
void compose_invitation(char *text1, char *text2, char *text3);

}  // namespace tarn
