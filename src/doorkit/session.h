// The kit's session: the connection, the key queue, the clock, signals, the
// countdown of the caller's time and the way out through od_exit. The public
// calls are in doorkit.h; this is what the kit's own files (and the program's
// millisecond wait, for Ctrl-Break) share. One thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
// Sends code-page-437 bytes to the caller (the output side's sink).
void send_to_caller(std::string_view bytes);
// The session's connection; null before the start.
Connection *connection();

// Memory sessions (tests).
void begin_memory_session(bool ansi, bool avatar, bool rip);
void memory_feed(std::string_view bytes);
std::string memory_take_output();
void memory_advance_clock(std::uint64_t milliseconds);
void memory_set_idle_poll_limit(long polls);

}  // namespace odk
