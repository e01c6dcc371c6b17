// A local console too small for the caller's 80x25 area: the kit asks the
// terminal to grow (the xterm window-size request, which many terminals
// honour) and, if it stays small, says once what size is needed; called by
// od_init once the session runs. A remote caller's too small screen gets the
// same words (warn_small_screen), called by the program once his size is known.
#pragma once

#include <string>

#include "doorkit/calls/status.h"

namespace odk {

// The request for a window of at least 80x25 that keeps what is larger;
// empty when `size` is large enough or unknown.
std::string console_grow_request(ConsoleSize size);

// Asks, waits a moment for the terminal to answer, and if the console is
// still too small shows what size is needed until a key is pressed or the
// console is large enough. The key is not passed on.
void fit_console();

// warn_small_screen (services.h): the same warning for a remote caller
// narrower than 80 columns or lower than 24 rows, as far as the kit knows.

}  // namespace odk
