/*
 * Gives tests a plain interface to the in-memory session: each function passes straight on to the
 * kit's session or screen model and keeps no state here. A test begins a session, feeds bytes or
 * advances the clock, and then looks at the output or the screen.
 */
#include "doorkit/testing.h"

#include <utility>

#include "doorkit/calls/output.h"
#include "doorkit/calls/session.h"

namespace od_testing {

void begin(Terminal terminal) {
  odk::begin_memory_session(terminal.ansi, terminal.avatar, terminal.rip);
}

void feed(std::string_view caller_bytes) {
  odk::memory_feed(caller_bytes);
}

std::string take_output() {
  return odk::memory_take_output();
}

std::vector<std::string> take_writes() {
  return odk::memory_take_writes();
}

std::string screen_row(int row) {
  return odk::screen_model().row_text(row);
}

std::uint8_t screen_attribute(int row, int col) {
  return odk::screen_model().cell(row, col).attr;
}

int cursor_row() {
  return odk::screen_model().row();
}

int cursor_col() {
  return odk::screen_model().col();
}

void advance_clock(std::uint64_t milliseconds) {
  odk::memory_advance_clock(milliseconds);
}

void on_clock(std::function<void(std::uint64_t now_ms)> hook) {
  // The hook is moved on, so anything it captures by reference must outlive its use.
  odk::memory_on_clock(std::move(hook));
}

void set_idle_poll_limit(long polls) {
  odk::memory_set_idle_poll_limit(polls);
}

void set_caller_size(int rows, int cols) {
  odk::memory_set_caller_size(rows, cols);
}

}  // namespace od_testing
