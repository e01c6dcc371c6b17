// The local status line: in local mode, the console's last rows (below the
// caller's area) show the caller's name, location, node, time left and the help
// text (od_settings.status_help); F1 switches to the caller's details, F10
// hides and shows it. A scrolling region keeps the caller's text above it.
// A console of 25 rows or fewer has no room below the caller's area, and the
// line stays off there rather than cover the caller's last row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace odk {

class Connection;

struct ConsoleSize {
  int rows = 0;
  int cols = 0;
};

// The two status rows for a console `cols` wide (the second is empty when the
// help text is).
std::string status_row_text(int row, bool details, int cols);

void status_start(Connection &console, ConsoleSize size);
void status_resize(ConsoleSize size);
// F1 and F10 are the sysop's: true when the key was taken here.
bool status_handle_key(int key);
// Redraws when the text changed or the caller's output wiped the rows.
void status_refresh();
void status_output_sent(std::string_view bytes);
void status_stop();
ConsoleSize console_size();
// The rows of a console of `size` that are the caller's: all but the status
// line's when it has room.
int caller_area_rows(ConsoleSize size);

}  // namespace odk
