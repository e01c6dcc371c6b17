// The title screen and its menu and the information screen. The menu's key
// wait, which keeps the caller reachable by other nodes while he thinks, is
// GetMenu in dialogs/keywait.cpp.
#include <cctype>

#include "chat/chat.h"
#include "dialogs/dialogs.h"
#include "directory/directory.h"
#include "doorkit/doorkit.h"
#include "lorddata/player.h"
#include "messaging/messaging.h"
#include "screen/screen.h"
#include "startup/handoff.h"
#include "startup/startup.h"
#include "state/state.h"

namespace tarn {

namespace {

constexpr const char *SLOGAN = "Pull up a log, the fire is warm.";
constexpr const char *LEAD_PROGRAMMER = "Wren Halloway";
constexpr const char *ASSISTANT_PROGRAMMER = "Tobin Marsh";
constexpr const char *ARTWORK = "Isla Fenn";

void print_menu() {
  od_printf("`Dark green`Welcome to our `bright red`T`red`arnwick `bright red`C`red`hat\n\r");
  od_printf("`Dark green`feel free to join in the conversation anytime you are ready\n\r\n\r");
  od_printf("`bright green`S`Dark green`)it and chat\n\r");
  od_printf("`bright green`I`Dark green`)GM Information\n\r");
  od_printf("`bright green`O`Dark green`)n-line Players List (all games)\n\r");
  od_printf("`bright green`L`Dark green`)ist Players (for this game)\n\r");
  od_printf("`bright green`P`Dark green`)age a player not in Tarnwick Chat\n\r");
  od_printf("`bright green`Y`Dark green`)our information\n\r");
  od_printf("\n\r`bright green`Q`Dark green`)uit back to `Bright green`L.O.R.D.\n\r");
}

}  // namespace

void Title() {
  int key = 0;
  do {
    // What arrived while the last screen was up comes in its box over that
    // screen; the key that closes it is the caller's choice, as it is in
    // the menu's own wait: he may have typed it for the menu already.
    const int closing = TakeActions(0, true);
    Alive();
    g_clr_scr();
    g_send_file("TARN0001");
    if (od_settings.term_ansi) od_set_cursor(1, 1);
    print_menu();

    key = closing > 0 && closing < 256 ? std::toupper(closing) : GetMenu();
    switch (key) {
      case 'S':
        IGMArena();
        break;
      case 'I':
        Information();
        g_pause();
        break;
      case 'O':
        ListTarnOnLine();
        g_pause();
        break;
      case 'L':
        ShowPlayersList(0);
        g_pause();
        break;
      case 'P':
        SendTarnTelegram();
        break;
      case 'Y':
        PlayersInfo(player);
        break;
      default:
        break;
    }
  } while (key != 'Q');
}

void Information() {
  g_clr_scr();
  od_printf("`bright green`");
  if (od_settings.term_ansi || od_settings.term_avatar || od_settings.term_rip) {
    od_draw_box(5, 1, 75, 13);
    od_set_cursor(2, 7);
    od_printf("`bright white`%s TM\n\r", od_settings.program_name);
    od_set_cursor(4, 7);
    od_printf("`green`%s\n\r", MAKER_NOTICE);
    od_set_cursor(5, 7);
    od_printf("`bright green`%s\n\r", SLOGAN);
    od_set_cursor(7, 7);
    od_printf("`bright green`Creation Team:\n\r");
    od_set_cursor(8, 7);
    od_printf("`green`Lead Programmer:      `bright green`%s\n\r", LEAD_PROGRAMMER);
    od_set_cursor(9, 7);
    od_printf("`green`Assistant Programmer: `bright green`%s\n\r", ASSISTANT_PROGRAMMER);
    od_set_cursor(10, 7);
    od_printf("`green`Artwork:              `bright green`%s\n\r", ARTWORK);
    od_set_cursor(12, 7);
    od_printf("`green`Thank you to all the beta testers, users and friends.\n\r");
    od_set_cursor(15, 1);
  } else {
    od_printf("`bright white`%s TM\n\r", od_settings.program_name);
    od_printf("`green`%s\n\r", MAKER_NOTICE);
    od_printf("`bright green`%s\n\r\n\r", SLOGAN);
    od_printf("`bright green`Creation Team:\n\r");
    od_printf("`green`Lead Programmer:      `bright green`%s.\n\r", LEAD_PROGRAMMER);
    od_printf("`green`Assistant Programmer: `bright green`%s.\n\r", ASSISTANT_PROGRAMMER);
    od_printf("`green`Artwork:              `bright green`%s.\n\r\n\r", ARTWORK);
    od_printf("`green`Thank you to all the beta testers, users and friends.\n\r");
    od_printf("\n\r\n\r");
  }
}

}  // namespace tarn
