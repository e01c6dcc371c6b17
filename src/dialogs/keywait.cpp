// The key wait of the title menu and the prompt boxes.
#include <algorithm>
#include <cctype>
#include <cstdint>

#include "dialogs/dialogs.h"
#include "doorkit/doorkit.h"
#include "messaging/messaging.h"
#include "messaging/pace.h"
#include "state/state.h"
#include "wait/mswait.h"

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
    return key >= 0 && key < 256 ? std::toupper(key) : key;
  }
  // Where the node's wake-ups can be trusted (its socket for this program's
  // senders, the directory watch for the family's other programs), an idle
  // menu sleeps until one of them, a key, the kit's own work or the next of
  // the caller's waiting sends wakes it, and every pass looks at the inbox: a
  // caller thinking at the menu costs the machine nothing. Elsewhere (a
  // network file system) the menu polls: the inbox every third pass, the
  // character's life on every pass. Either way the pass that brings the key
  // is finished, but not with a wait: the key is answered at once.
  mswait_watch_inboxes();
  const bool trusted = mswait_wakeups_trusted();
  for (int pass = 0;; ++pass) {
    // What the caller sent faster than the pace leaves from here too.
    send_due();
    key = od_get_key(false);
    // A key that closes a notice box is the caller's choice: he pressed
    // it with the menu before him. A key already in hand is not held up
    // by a box that would want another; the inbox waits for the next look.
    if (key == 0 && (trusted || pass % 3 == 0)) key = TakeActions(0, true);
    Alive();
    if (key != 0) break;
    std::uint16_t wait = static_cast<std::uint16_t>(polltime);
    if (trusted) {
      wait = mswait_idle_ms(polltime);
      const long next = next_send_ms();
      if (next >= 0) wait = static_cast<std::uint16_t>(std::min<long>(wait, std::max<long>(next, polltime)));
    }
    mswait(wait);
  }
  return key >= 0 && key < 256 ? std::toupper(key) : key;
}

}  // namespace tarn
