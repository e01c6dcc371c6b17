// Pages from the main menu to a player anywhere on the board: a personal
// message of up to three lines or the fixed invitation to the fire, appended
// to LORD's mail file of the player in the game where he was found.
#include <strings.h>

#include <cstdio>

#include "dialogs/dialogs.h"
#include "directory/directory.h"
#include "doorkit/doorkit.h"
#include "lorddata/gamepath.h"
#include "lorddata/player.h"
#include "messaging/chatfiles.h"
#include "messaging/messaging.h"
#include "screen/screen.h"
#include "state/state.h"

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

void compose_invitation(char *text1, char *text2, char *text3) {
  // Names are cut, never the line ends, so that each line stays one LORD mail line.
  constexpr char first_lead[] = "`2You have been asked to go to the `@T`4arnwick`2.  `0";
  constexpr char first_end[] = "`2 in \n";
  constexpr char second_end[] = "`2 would like to have a moment of your time\n";
  constexpr int limit = static_cast<int>(CHAT_RECORD_SIZE) - 1;
  const int name_room = limit - static_cast<int>(sizeof first_lead + sizeof first_end) + 2;
  const int game_room = limit - 2 - static_cast<int>(sizeof second_end) + 1;
  std::snprintf(text1, CHAT_RECORD_SIZE, "%s%.*s%s", first_lead, name_room, player.plain_name, first_end);
  std::snprintf(text2, CHAT_RECORD_SIZE, "`0%.*s%s", game_room, thisgamename, second_end);
  std::snprintf(text3, CHAT_RECORD_SIZE, "`2to ponder the ways of the realm.\n");
}

}  // namespace tarn
