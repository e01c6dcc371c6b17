// The millisecond wait of every polling loop: sleeps in poll() over the wake-up
// sources (caller input, changes to the node's inboxes in the program directory,
// Ctrl-Break in local mode) and returns early when one fires. Capped at 30000 ms.
#pragma once

#include <cstdint>

namespace tarn {

// Returns true when the wait ended early (a key, an inbox change, Ctrl-Break).
bool mswait(std::uint16_t milliseconds);

// The wait itself, over a given input descriptor (-1: none); mswait passes the
// kit's. Tests call it directly.
bool mswait_on(std::uint16_t milliseconds, int input_fd);

// Starts watching `doorpath` for files written or moved in whose names are
// this node's inboxes (CHAT.<node>, ACTION.<node>); safe to call again.
void mswait_watch_inboxes();

}  // namespace tarn
