// Pages from the main menu to a player anywhere on the board: a personal
// message of up to three lines or the fixed invitation to the fire, appended
// to LORD's mail file of the player in the game where he was found.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "dialogs/dialogs.h"
#include "directory/directory.h"
#include "doorkit/doorkit.h"
#include "lorddata/gamepath.h"
#include "lorddata/player.h"
#include "messaging/callerprefs.h"
#include "messaging/chatfiles.h"
#include "messaging/exchangefiles.h"
#include "messaging/pace.h"
#include "screen/screen.h"
#include "state/state.h"

namespace tarn {

void SendTarnTelegram() {
  bool list_shown = false;
  for (;;) {
    char target[22] = "";
    PromptString(
        "`Dark Green`Page which player, (`bright green`L`dark green`)ist or (`bright green`Q`dark "
        "green`)uit?",
        target, 21, 32, 127, 1);
    if (strcasecmp(target, "LIST") == 0 || strcasecmp(target, "L") == 0) {
      ListTarnOnLine();
      list_shown = true;
      continue;
    }
    if (target[0] == '\0' || strcasecmp(target, "QUIT") == 0 || strcasecmp(target, "Q") == 0) break;

    if (CheckTarnInput(target, 1, 0) != 0 || page_refused()) {
      reset_path();
      od_printf("\n\r");
      g_pause();
      od_printf("\n\r");
      continue;
    }

    if (!page_allowed()) {
      reset_path();
      od_printf("\n\r");
      g_pause();
      break;
    }

    // CheckTarnInput left the kit's path at the target's game: the mail goes there.
    char reply = PromptBox(
        "`Dark Green`Send a personal page (`bright green`y`dark green` / `bright green`N`dark green`) ?:  "
        "`Bright "
        "Green`",
        "", "YN\r\n", 1);
    od_printf("\n\r");
    if (reply == 27) break;  // Escape closed the box: no page at all
    char text1[CHAT_RECORD_SIZE] = "", text2[CHAT_RECORD_SIZE] = "", text3[CHAT_RECORD_SIZE] = "";
    if (reply == 'Y') {
      char title[80];
      std::snprintf(title, sizeof title, "Paging %s. Blank line to quit.", opponent.plain_name);
      GetTarnChatLines(text1, text2, text3, player.plain_name, title);
    } else {
      compose_invitation(text1, text2, text3);
    }
    send_page(text1, text2, text3);
    tell_refused();
    reset_path();
    // The menu is drawn again next: the caller reads how his page went first
    // (a page that waits its turn tells him when it leaves).
    if (sends_waiting() == 0) {
      od_printf("\n\r");
      g_pause();
    }
    break;
  }
  reset_path();
  if (list_shown) put_screen_back(screen);
}

namespace {

// One player's mail: his game's directory and his account.
std::string mailbox() {
  return std::string(od_settings.info_path) + "#" + std::to_string(opponent.account);
}

}  // namespace

bool page_allowed() {
  if (!page_cap_reached(mailbox())) return true;
  od_printf("`Bright Red`%s has had %d pages from you on this visit; no more until your next.\n\r",
            opponent.plain_name, PAGES_PER_PLAYER);
  return false;
}

void send_page(const char *text1, const char *text2, const char *text3) {
  Outgoing send;
  send.shown = std::string("page to ") + opponent.plain_name;
  // The mail goes into the game where the target was found, whenever it leaves.
  // The caller learns whether it was written: a mail file another user's
  // node created without group write refuses it.
  send.deliver = [game = std::string(od_settings.info_path), account = opponent.account,
                  name = std::string(opponent.plain_name), line_1 = std::string(text1),
                  line_2 = std::string(text2), line_3 = std::string(text3)] {
    const std::string own = od_settings.info_path;
    std::snprintf(od_settings.info_path, sizeof od_settings.info_path, "%s", game.c_str());
    std::string reason;
    const bool written =
        account >= 0 && append_mail(account, line_1.c_str(), line_2.c_str(), line_3.c_str(), reason);
    std::snprintf(od_settings.info_path, sizeof od_settings.info_path, "%s", own.c_str());
    if (account < 0) return;
    od_printf("`dark green`Your page to `bright green`");
    show_record_text(name.c_str());
    if (written) {
      od_printf("`dark green` was delivered.\n\r");
    } else {
      od_printf("`bright red` could not be delivered: %s.\n\r", reason.c_str());
      od_log_write(("A page to " + name + " could not be delivered: " + reason).c_str());
    }
  };
  if (send_paced(std::move(send))) count_page(mailbox());
}

bool page_refused() {
  // Settings are kept by this game's accounts: a player of another game of
  // the board is somebody else.
  if (std::strncmp(od_settings.info_path, thisgamepath, sizeof od_settings.info_path - 1) != 0) return false;
  if (!ignores_me(opponent.account)) return false;
  od_printf("`bright green`");
  show_record_text(opponent.plain_name);
  od_printf("`dark green` is not taking pages from you.\n\r");
  return true;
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
