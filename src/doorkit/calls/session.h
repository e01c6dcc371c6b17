// The kit's session: the connection, the key queue, the clock, signals, the
// countdown of the caller's time and the way out through od_exit. The public
// calls are in doorkit.h; this is what the kit's own files (and the program's
// millisecond wait, for Ctrl-Break) share. One thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Ctrl-Break (SIGINT) was pressed on the local console and not yet taken.
bool odk_break_pending();
void odk_clear_break();

namespace odk {

class Connection;

// The session's clock in milliseconds; in a memory session it moves only when a
// test advances it.
std::uint64_t now_ms();
// The next key from the queue: waits for one when `wait` (running the kernel
// while it waits), otherwise 0 at once when none is there.
int next_key(bool wait);
// Empties the key queue and what the connection holds.
void clear_keys();
// Gathers code-page-437 bytes for the caller (the output side's sink).
void send_to_caller(std::string_view bytes);
// A control byte for the caller, past any translation of glyphs.
void send_control_to_caller(std::string_view bytes);
// Sends what was gathered for the caller: the kit does it before every wait
// and at the end of od_kernel, and the program's own waits do it first. False
// when the caller is gone (the next od_kernel ends the visit).
bool flush_to_caller();
// Milliseconds until od_kernel has work of its own while nobody types.
long due_in_ms();
// The session's connection; null before the start.
Connection *connection();

// Memory sessions (tests).
void begin_memory_session(bool ansi, bool avatar, bool rip);
void memory_feed(std::string_view bytes);
std::string memory_take_output();               // flushes first
std::vector<std::string> memory_take_writes();  // one entry per write made
void memory_advance_clock(std::uint64_t milliseconds);
void memory_set_idle_poll_limit(long polls);
void memory_set_caller_size(int rows, int cols);

}  // namespace odk
