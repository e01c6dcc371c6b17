// Pages from the main menu to a player anywhere on the board: a personal
// message of up to three lines or the fixed invitation to the fire, appended
// to LORD's mail file of the player in the game where he was found.
#include <strings.h>

#include <cstdio>

#include "chat/chat.h"
#include "chat/room.h"
#include "directory/directory.h"
#include "doorkit/doorkit.h"
#include "messaging/messaging.h"
#include "screen/screen.h"
#include "startup/state.h"

namespace tarn {

void SendTarnTelegram() {
  bool list_shown = false;
  for (;;) {
    char target[22] = "";
    PromptString("`Dark Green`Page which player, (`bright green`L`dark green`)ist or (`bright green`Q`dark green`)uit?",
                 target, 21, 32, 127, 1);
    if (strcasecmp(target, "LIST") == 0 || strcasecmp(target, "L") == 0) {
      ListTarnOnLine();
      list_shown = true;
      continue;
    }
    if (target[0] == '\0' || strcasecmp(target, "QUIT") == 0 || strcasecmp(target, "Q") == 0) break;

    if (CheckTarnInput(target, 1, 0) != 0) {
      reset_path();
      od_printf("\n\r");
      pause();
      od_printf("\n\r");
      continue;
    }

    // CheckTarnInput left the kit's path at the target's game: the mail goes there.
    char reply = PromptBox(
        "`Dark Green`Send a personal page (`bright green`y`dark green` / `bright green`N`dark green`) ?:  `Bright "
        "Green`",
        "", "YN\r\n", 1);
    od_printf("\n\r");
    char text1[CHAT_RECORD_SIZE] = "", text2[CHAT_RECORD_SIZE] = "", text3[CHAT_RECORD_SIZE] = "";
    if (reply == 'Y') {
      char title[80];
      std::snprintf(title, sizeof title, "Paging %s. Blank line to quit.", opponent.plain_name);
      GetTarnChatLines(text1, text2, text3, player.plain_name, title);
    } else {
      compose_invitation(text1, text2, text3);
    }
    IGMAction(text1, text2, text3, ActionChanges{}, opponent.account, DELIVER_MAIL, 0, 0);
    reset_path();
    break;
  }
  reset_path();
  if (list_shown) od_restore_screen(screen);
}

}  // namespace tarn
