// Test seam of the door kit: a session on a memory connection. Input is fed as
// the caller's bytes, output is captured as sent, and the screen model can be
// read back. When the fed input runs out, a waiting input call counts it as
// carrier loss (od_exit with errorlevel 1). In a memory session od_exit runs the
// before-exit function and the closing log line as usual and then throws
// od_testing::ExitCalled instead of ending the process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace od_testing {

struct Terminal {
  bool ansi = true;
  bool avatar = false;
  bool rip = false;
};

struct ExitCalled {
  int errorlevel;
};

// Resets the kit (control record to its defaults, screen model, key queue,
// window stack, before-exit state) and starts a session on a memory connection.
void begin(Terminal terminal = {});
void feed(std::string_view caller_bytes);
std::string take_output();  // bytes sent to the caller since the last call
// The writes made to the caller's connection since the last call, one entry
// each (the kit gathers output and writes it before each wait); unlike
// take_output, what is still gathered is left where it is.
std::vector<std::string> take_writes();
// Keys reach the program one at a time as it asks for them, so a test may feed
// everything first: od_clear_keybuffer drops only a key already taken in.
// A program that only polls (od_get_key(false)) after the fed input ran out is
// treated as having lost its caller after set_idle_poll_limit polls (1000 by
// default, 0 never), so that a polling loop cannot hang a test.
void set_idle_poll_limit(long polls);
// The kit's clock in a memory session moves only here (time left, inactivity,
// a held Escape).
void advance_clock(std::uint64_t milliseconds);
// Called with the new time whenever the clock moves (by the program's waits or
// advance_clock), so that something can happen at a moment of the simulated
// clock, such as another node's line arriving. begin() and an empty function
// stop it.
void on_clock(std::function<void(std::uint64_t now_ms)> hook);
// The caller's screen size as if his side had reported it (0 for unknown).
void set_caller_size(int rows, int cols);
// The screen model: row 1..rows as 80 code-page-437 bytes, an attribute, the cursor.
std::string screen_row(int row);
std::uint8_t screen_attribute(int row, int col);
int cursor_row();
int cursor_col();

}  // namespace od_testing
