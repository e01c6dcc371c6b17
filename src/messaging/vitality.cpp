// The vitality check after every poll: a caller at 0 hit points or below is
// dead for this visit. The family hears of it, the healer takes his pouch, he
// loses a tenth of his experience, and the visit ends through the kit (whose
// exit routine does not store these changes in LORD's player file).
#include <cstdint>

#include "doorkit/doorkit.h"
#include "lorddata/player.h"
#include "messaging/messaging.h"
#include "screen/screen.h"
#include "state/state.h"
#include "wait/mswait.h"

namespace tarn {

namespace {

// Here AVATAR alone does not count: the death window is drawn for ANSI or RIP.
bool graphical() {
  return od_settings.term_ansi || od_settings.term_rip;
}

constexpr std::uint8_t DEAD = 5;

}  // namespace

void Alive() {
  if (player.hit_points > 0) return;

  mswait(500);
  g_clr_scr();
  g_send_file("QOR_0006");
  od_get_key(true);

  ChatAction(player.plain_name, "DEAD!USER", NODE_EVERYONE, 0, 0);
  player.dead = DEAD;
  UpdateWayfarer(player.gold, 0);
  player.gold = 0;
  player.experience -= player.experience / 10;

  void *window = nullptr;
  if (graphical()) window = od_window_create(5, 10, 75, 13, "You have been killed", 0x09, 0x0B, 0x00, 0);
  if (window != nullptr) {
    od_set_attrib(0x03);
    od_set_cursor(11, 7);
    od_printf("`Bright red`There is no-one to save you this time.");
    od_set_attrib(0x03);
    od_set_cursor(12, 7);
    od_printf("`Dark green`Press any key to enter the afterlife...");
    od_get_key(true);
    od_window_remove(window);
  } else {
    od_printf("`Bright Red`You have been killed!!!\n\r");
    od_printf("There is no-one to save you this time.\n\r");
    od_printf("`Dark green`Press any key to enter the afterlife...\n\r");
    od_get_key(true);
  }
  od_exit(0, false);
}

}  // namespace tarn
