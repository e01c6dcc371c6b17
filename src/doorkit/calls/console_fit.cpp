#include "doorkit/calls/console_fit.h"

#include <poll.h>

#include <algorithm>
#include <cstdio>

#include "doorkit/calls/output.h"
#include "doorkit/calls/session.h"
#include "doorkit/doorkit.h"
#include "doorkit/services.h"

namespace odk {

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;
constexpr int kAnswerWaitMs = 1000;  // how long a terminal gets to resize itself
constexpr int kStepMs = 50;

bool large_enough(ConsoleSize size) {
  // A size the system does not know (a console without one) is taken as it comes.
  return size.rows <= 0 || size.cols <= 0 || (size.rows >= kRows && size.cols >= kCols);
}

// Waits up to `ms` for input or a signal (a resize wakes the poll).
// What is gathered for the caller (the window-size request above all) leaves
// before the wait, or the terminal could not answer it.
void nap(int ms) {
  flush_to_caller();
  pollfd input{od_input_fd(), POLLIN, 0};
  ::poll(&input, input.fd >= 0 ? 1 : 0, ms);
}

// The warning of a screen too small, and the wait for a key or a larger
// screen. `has` names the screen ("this console", "your screen").
void warn_until_large(const char *has, int rows, int cols, bool (*large)()) {
  od_printf(
      "\n\r`bright white`The screens need %d rows of %d columns; %s has %d of %d.\n\r"
      "`white`Please make the window larger, or press a key to go on as it is.``\n\r",
      kRows, kCols, has, rows, cols);
  while (!large()) {
    if (od_get_key(false) != 0) break;
    if (od_settings.connection_kind == OdConnection::memory) {
      memory_advance_clock(kStepMs * 4);  // a test's session: no real time passes
    } else {
      nap(kStepMs * 4);
    }
  }
  od_printf("\n\r");
}

bool console_large_enough() {
  return large_enough(console_size());
}

// A remote caller's screen works from 24 rows of 80 columns (the room uses
// his rows); less than 80 columns breaks every screen. Unknown is 80x25.
bool remote_large_enough() {
  return od_settings.caller_cols >= kCols && od_settings.caller_rows >= kRows - 1;
}

}  // namespace

std::string console_grow_request(ConsoleSize size) {
  if (large_enough(size)) return {};
  char text[32];
  std::snprintf(text, sizeof text, "\x1b[8;%d;%dt", std::max(size.rows, kRows), std::max(size.cols, kCols));
  return text;
}

void fit_console() {
  const std::string request = console_grow_request(console_size());
  if (request.empty()) return;
  send_to_caller(request);
  for (int waited = 0; waited < kAnswerWaitMs && !large_enough(console_size()); waited += kStepMs)
    nap(kStepMs);
  const ConsoleSize size = console_size();
  if (large_enough(size)) {
    od_kernel();  // the status line follows the new size
    return;
  }
  warn_until_large("this console", size.rows, size.cols, console_large_enough);
}

void warn_small_screen() {
  ensure_started();
  if (od_settings.connection_kind == OdConnection::local || remote_large_enough()) return;
  warn_until_large("your screen", od_settings.caller_rows, od_settings.caller_cols, remote_large_enough);
}

}  // namespace odk
