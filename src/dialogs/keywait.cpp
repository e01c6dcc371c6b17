// The key wait of the title menu and the prompt boxes.
#include <algorithm>
#include <cctype>
#include <cstdint>

#include "dialogs/dialogs.h"
#include "doorkit/doorkit.h"
#include "messaging/messaging.h"
#include "messaging/pace.h"
#include "state/mswait.h"
#include "state/state.h"

namespace tarn {

int GetMenu() {
  // Keys typed while the last screen was still being sent do not count.
  mswait(50);
  od_clear_keybuffer();

  int key = 0;
  if (polltime == 0) {
    // What the caller sent faster than the pace leaves while he thinks.
    while (sends_waiting() > 0 && (key = od_get_key(false)) == 0) {
      mswait(static_cast<std::uint16_t>(std::clamp<long>(next_send_ms(), 20, 1000)));
      send_due();
    }
    if (key == 0) key = od_get_key(true);
    ProcessIGMAction(0);
    Alive();
  } else {
    // The inbox is looked at every third pass, the character's life on every
    // pass; the pass that brings the key is finished, wait included.
    for (int pass = 0; key == 0; ++pass) {
      // What the caller sent faster than the pace leaves from here too.
      send_due();
      key = od_get_key(false);
      // A key that closes a notice box is the caller's choice: he pressed
      // it with the menu before him. A key already in hand is not held up
      // by a box that would want another; the inbox waits for the next look.
      if (key == 0 && pass % 3 == 0) key = TakeActions(0, true);
      Alive();
      mswait(static_cast<std::uint16_t>(polltime));
    }
  }
  return key >= 0 && key < 256 ? std::toupper(key) : key;
}

}  // namespace tarn
