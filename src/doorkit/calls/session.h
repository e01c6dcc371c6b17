// The kit's session: the connection, the key queue, the clock, signals, the
// countdown of the caller's time and the way out through od_exit. The public
// calls are in doorkit.h, and what the program needs of the session beside
// them (its clock, the flush, Ctrl-Break) in services.h; this is what the kit's
// own files share. One thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "doorkit/services.h"

namespace odk {

class Connection;

// The next key from the queue: waits for one when `wait` (running the kernel
// while it waits), otherwise 0 at once when none is there.
int next_key(bool wait);
// Empties the key queue and what the connection holds.
void clear_keys();
// Gathers code-page-437 bytes for the caller (the output side's sink).
void send_to_caller(std::string_view bytes);
// A control byte for the caller, past any translation of glyphs.
void send_control_to_caller(std::string_view bytes);
// Milliseconds until od_kernel has work of its own while nobody types.
long due_in_ms();
// The session's connection; null before the start.
Connection *connection();

// Memory sessions (tests); their clock moves through memory_advance_clock (services.h).
void begin_memory_session(bool ansi, bool avatar, bool rip);
void memory_feed(std::string_view bytes);
std::string memory_take_output();               // flushes first
std::vector<std::string> memory_take_writes();  // one entry per write made
void memory_set_idle_poll_limit(long polls);
void memory_set_caller_size(int rows, int cols);
void memory_on_clock(std::function<void(std::uint64_t)> hook);

}  // namespace odk
