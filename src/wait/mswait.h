// The millisecond wait of every polling loop: sleeps in poll() over the wake-up
// sources (caller input, the node's wake-up socket, changes to the node's
// inboxes in the program directory, Ctrl-Break in local mode) and returns
// early when one fires. Capped at 30000 ms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

// Sends what the kit gathered for the caller first. Returns true when the
// wait ended early (a key, a wake-up, Ctrl-Break, the caller gone).
bool mswait(std::uint16_t milliseconds);

// The wait itself, over a given input descriptor (-1: none); mswait passes the
// kit's. Tests call it directly.
bool mswait_on(std::uint16_t milliseconds, int input_fd);

// Sets up this node's wake-ups for `doorpath` and `node`: binds its wake-up
// socket (where that fails, says so once in the log and relies on the watch)
// and watches the directory for files written or moved in whose names are
// this node's inboxes (CHAT.<node>, ACTION.<node>). Safe to call again.
void mswait_watch_inboxes();

// Whether the last wait was ended by the wake-up socket, and by nothing that
// another program did: this program's own senders name the inboxes exactly,
// so what they wrote is found without a search of the directory.
bool mswait_woken_by_ring();

// Whether the last wait was ended by the ring, or by the directory watch with
// events that named this node's inboxes exactly as this program writes them:
// either way a look at the exact names finds everything that arrived, without
// a search of the directory for other spellings.
bool mswait_woken_with_exact_names();

// Whether the wake-ups can stand in for looking at the inboxes: the watch is
// set up (mswait_watch_inboxes) and the program directory is on a local file
// system, where inotify sees every write. On a network file system nothing
// that other machines write wakes a node, and the poll time bounds the delay.
bool mswait_wakeups_trusted();

// How long an idle pass may wait where the wake-ups are trusted: until the
// kit has work due (the next minute of the caller's time, the inactivity
// warning), not less than `shortest` milliseconds, at most 30000.
std::uint16_t mswait_idle_ms(int shortest);

// Tests: 1 judges the wake-ups trusted, 0 not, -1 goes back to looking.
void mswait_judge_wakeups(int verdict);

// How long the directory watch is left out of the wait after a write that
// was not for this node (other nodes' inboxes change all the time while
// people talk). A write for this node by another program is seen at the
// latest when the pause ends.
constexpr unsigned WATCH_PAUSE_MS = 25;

// How long the directory watch rests after the node's socket rang, or after
// the node itself wrote to other nodes' inboxes. While our senders ring,
// their writes to every node's inboxes would only wake this node for
// nothing; resting, the watch asks the kernel for no event that a write
// makes, so that those writes cost nothing here either. A write for this
// node by a program that does not ring is found at the next ring (by its
// exact name at once, under another spelling within SPELLING_SEARCH_MS) or
// at the latest when the rest ends.
constexpr unsigned RING_QUIETS_WATCH_MS = 2000;

// While the rings go on and the watch rests, how often a ring's pass also
// searches the directory for the node's inboxes under other spellings. A
// search reads the whole directory, and waits for every file that a sender
// creates there meanwhile.
constexpr unsigned SPELLING_SEARCH_MS = 10000;

// This node is about to write to other nodes' inboxes: its watch rests as
// after a ring, so that its own writes are no events for it.
void mswait_sending();

// Tests: how many bytes of events wait in the watch's queue.
std::size_t mswait_watch_backlog();

// Tests: the rest after a ring, in milliseconds (RING_QUIETS_WATCH_MS), and
// how often a ring's pass searches for other spellings (SPELLING_SEARCH_MS).
void mswait_set_ring_quiet(unsigned milliseconds, unsigned spelling_search = SPELLING_SEARCH_MS);

}  // namespace tarn
