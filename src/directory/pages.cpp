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

namespace {

// 'Y' for a personal page, 'N' (or Enter) for the invitation, 27 when Escape
// closed the menu's box: no page at all.
char wants_personal_page(bool at_fire) {
  constexpr char QUESTION[] =
      "`Dark Green`Send a personal page (`bright green`y`dark green` / `bright green`N`dark green`) ?:  "
      "`Bright Green`";
  char reply = 0;
  if (at_fire) {
    od_printf("%s", QUESTION);
    reply = od_get_answer("YN\r");
  } else {
    reply = PromptBox(QUESTION, "", "YN\r\n", 1);
  }
  od_printf("\n\r");
  return reply;
}

// One player's mail: his game and his account.
std::string mailbox(const Target &target) {
  return std::to_string(target.id.game) + "#" + std::to_string(target.id.account);
}

}  // namespace

void page_player(bool at_fire, const char *sender) {
  ListedScreen list;
  TargetPrompt prompt;
  prompt.prompt = at_fire ? "`Dark Green`Page which player, (`bright green`L`dark green`)ist or (`bright "
                            "green`Q`dark green`)uit?:  `Bright Green`"
                          : "`Dark Green`Page which player, (`bright green`L`dark green`)ist or (`bright "
                            "green`Q`dark green`)uit?";
  prompt.scope = 0;
  prompt.max_length = 21;
  prompt.in_box = !at_fire;
  prompt.ask_again = true;
  prompt.pause_always = true;
  for (;;) {
    const std::optional<Target> chosen = choose_target(prompt, list);
    if (!chosen) break;
    const Target &target = *chosen;
    if (!at_fire && page_refused(target)) {
      od_printf("\n\r");
      g_pause();
      od_printf("\n\r");
      continue;
    }
    // Refused: said, and the page ends; at the fire what he typed ahead for
    // it is his page's, not a line for the fire or a name for the prompt.
    if ((at_fire && page_refused(target)) || !page_allowed(target)) {
      if (at_fire) {
        od_clear_keybuffer();
      } else {
        od_printf("\n\r");
      }
      g_pause();
      break;
    }

    const char reply = wants_personal_page(at_fire);
    if (reply == 27) break;
    char text1[CHAT_RECORD_SIZE] = "", text2[CHAT_RECORD_SIZE] = "", text3[CHAT_RECORD_SIZE] = "";
    if (reply == 'Y') {
      char title[80];
      std::snprintf(title, sizeof title,
                    at_fire ? "Personal Page to %s. Blank line to quit." : "Paging %s. Blank line to quit.",
                    target.record.plain_name);
      if (at_fire && !list.shown) od_save_screen(screen);
      GetTarnChatLines(text1, text2, text3, sender, title);
      if (at_fire) put_screen_back(screen);
    } else {
      compose_invitation(text1, text2, text3);
    }
    send_page(target, text1, text2, text3);
    if (!at_fire) {
      tell_refused();
      // The menu is drawn again next: the caller reads how his page went first
      // (a page that waits its turn tells him when it leaves).
      if (sends_waiting() == 0) {
        od_printf("\n\r");
        g_pause();
      }
    }
    break;
  }
  list.restore();
}

void SendTarnTelegram() {
  page_player(false, player.plain_name);
}

bool page_allowed(const Target &target) {
  if (!page_cap_reached(mailbox(target))) return true;
  od_printf("`Bright Red`%s has had %d pages from you on this visit; no more until your next.\n\r",
            target.record.plain_name, PAGES_PER_PLAYER);
  return false;
}

void send_page(const Target &target, const char *text1, const char *text2, const char *text3) {
  Outgoing send;
  send.shown = std::string("page to ") + target.record.plain_name;
  // The mail goes into the game where the target was found, whenever it leaves.
  // The caller learns whether it was written: a mail file another user's
  // node created without group write refuses it.
  send.deliver = [game = target.game, account = target.id.account,
                  name = std::string(target.record.plain_name), line_1 = std::string(text1),
                  line_2 = std::string(text2), line_3 = std::string(text3)] {
    const std::string own = od_settings.info_path;
    set_info_path(game.c_str());
    std::string reason;
    const bool written =
        account >= 0 && append_mail(account, line_1.c_str(), line_2.c_str(), line_3.c_str(), reason);
    set_info_path(own.c_str());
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
  if (send_paced(std::move(send))) count_page(mailbox(target));
}

bool page_refused(const Target &target) {
  // Whoever he is, in this game or another of the board.
  if (!ignores_me(target.id)) return false;
  od_printf("`bright green`");
  show_record_text(target.record.plain_name);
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
