/*
 * Keeps one or two rows of caller details at the foot of the local console and confines scrolling
 * to the rows above them. The calls share one state, reached through status(): start and resize
 * set the scrolling region and then refresh, while a handled key changes what is shown and
 * refreshes. A refresh composes the rows, compares them with what was last drawn and writes only
 * on a difference. Output passed to status_output_sent is searched for screen clears, which force
 * the next refresh to draw. Before status_start and after status_stop the console pointer is null
 * and nothing is written.
 */
#include "doorkit/calls/status.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "doorkit/calls/connection.h"
#include "doorkit/doorkit.h"

namespace odk {

namespace {

constexpr int kLeastRowsWithStatus = 26;                // the caller's 25 rows and one for the line
constexpr const char *kStatusColour = "\x1b[0;30;47m";  // black on grey

struct Status {
  Connection *console = nullptr;
  ConsoleSize size;
  bool details = false;
  bool drawn_on = false;  // the rows show the line now
  // Emptied while drawn_on stays true when output has cleared the screen: composed text is never
  // empty, so the next refresh sees a difference and draws.
  std::string drawn;      // what they show
};

Status &status() {
  static Status state;
  return state;
}

bool has_room(ConsoleSize size) {
  return size.rows >= kLeastRowsWithStatus;
}

bool has_room(const Status &s) {
  return s.console != nullptr && has_room(s.size);
}

// A console of 26 rows gives up one and a console of 27 or more gives up two, so the caller keeps
// at least 25. Only meaningful when has_room is true.
int status_rows(ConsoleSize size) {
  return size.rows > kLeastRowsWithStatus ? 2 : 1;
}

int status_rows(const Status &s) {
  return status_rows(s.size);
}

// The first row of the line: the console's last rows.
int first_status_row(const Status &s) {
  // With 50 rows and two for the status this is 50 - 2 + 1 = 49, so the caller's region ends at
  // row 48.
  return s.size.rows - status_rows(s) + 1;
}

// Control bytes become spaces, so an ESC inside a name cannot start a terminal sequence in the
// status row.
std::string clean(const char *text) {
  std::string out;
  for (const char *p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    out.push_back(c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c));
  }
  return out;
}

// Cuts or pads to exactly `cols` bytes, so a shorter text still covers all of the longer one it
// replaces. A width of zero or less gives an empty string.
std::string fit(std::string text, int cols) {
  std::size_t width = cols > 0 ? static_cast<std::size_t>(cols) : 0;
  text.resize(width, ' ');
  return text;
}

const char *terminal_name() {
  if (od_settings.term_rip) return "RIP";
  if (od_settings.term_avatar) return "AVATAR";
  if (od_settings.term_ansi) return "ANSI";
  return "plain text";
}

void send(std::string_view bytes) {
  if (status().console != nullptr) status().console->write(bytes);
}

void set_region(const Status &s) {
  char text[96];
  if (has_room(s)) {
    std::snprintf(text, sizeof text, "\x1b[r\x1b[%d;1H\x1b[J\x1b[0m\x1b[?25h", first_status_row(s));
    // Stored before the region is sent, so a signal arriving in between already finds the bytes
    // that lift it.
    set_console_exit_sequence(text);
    // Setting the margins moves the cursor to the top left, hence the save (ESC 7) and restore
    // (ESC 8) around it. The literals are split because a 7 straight after the hex escape would be
    // read as part of it.
    std::snprintf(text, sizeof text,
                  "\x1b"
                  "7\x1b[1;%dr\x1b"
                  "8",
                  first_status_row(s) - 1);
  } else {
    set_console_exit_sequence("\x1b[0m\x1b[?25h");
    std::snprintf(text, sizeof text,
                  "\x1b"
                  "7\x1b[r\x1b"
                  "8");
  }
  send(text);
}

std::string compose(const Status &s) {
  std::string text;
  for (int row = 1; row <= status_rows(s); ++row) {
    char move[24];
    std::snprintf(move, sizeof move, "\x1b[%d;1H", first_status_row(s) + row - 1);
    text += move;
    text += status_row_text(row, s.details, s.size.cols);
  }
  return text;
}

// Works out the rows from s.size, so it has to run while that is still the size the line was drawn
// with; status_resize stores the new size only afterwards.
void erase(Status &s) {
  if (!s.drawn_on) return;
  char text[48];
  std::snprintf(text, sizeof text,
                "\x1b"
                "7\x1b[%d;1H\x1b[0m\x1b[J\x1b"
                "8",
                first_status_row(s));
  send(text);
  s.drawn_on = false;
  s.drawn.clear();
}

}  // namespace

std::string status_row_text(int row, bool details, int cols) {
  char text[512];
  if (row == 1 && !details) {
    std::snprintf(text, sizeof text, " %s of %s   Node %d   Time left: %d min",
                  clean(od_settings.caller_name).c_str(), clean(od_settings.caller_location).c_str(),
                  od_settings.node_number, od_settings.minutes_left);
  } else if (row == 1) {
    std::snprintf(text, sizeof text, " Name: %s   Alias: %s   Location: %s",
                  clean(od_settings.caller_name).c_str(), clean(od_settings.caller_alias).c_str(),
                  clean(od_settings.caller_location).c_str());
  } else if (!details) {
    std::snprintf(text, sizeof text, " %s", clean(od_settings.status_help).c_str());
  } else {
    std::snprintf(text, sizeof text, " Node %d   Time left: %d min   Terminal: %s   Rate: %ld   [F1]=Back",
                  od_settings.node_number, od_settings.minutes_left, terminal_name(), od_settings.baud);
  }
  return fit(text, cols);
}

int caller_area_rows(ConsoleSize size) {
  return has_room(size) ? size.rows - status_rows(size) : size.rows;
}

ConsoleSize console_size() {
  winsize window{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) != 0) return {};
  return {window.ws_row, window.ws_col};
}

void status_start(Connection &console, ConsoleSize size) {
  Status &s = status();
  // Starts from fresh state, with the details view off. Only the console's address is kept, so the
  // object must outlive the line, until status_stop.
  s = Status{};
  s.console = &console;
  s.size = size;
  set_region(s);
  status_refresh();
}

void status_resize(ConsoleSize size) {
  Status &s = status();
  if (s.console == nullptr) return;
  erase(s);
  s.size = size;
  set_region(s);
  status_refresh();
}

bool status_handle_key(int key) {
  Status &s = status();
  if (s.console == nullptr) return false;
  if (key == EXT_KEY_F10) {
    od_settings.status_shown = !od_settings.status_shown;
  } else if (key == EXT_KEY_F1) {
    s.details = !s.details;
    // Asking for the details also brings back a line that F10 had hidden.
    od_settings.status_shown = true;
  } else {
    return false;
  }
  status_refresh();
  return true;
}

void status_refresh() {
  Status &s = status();
  if (!has_room(s)) return;
  if (!od_settings.status_shown) {
    erase(s);
    return;
  }
  std::string text = compose(s);
  if (s.drawn_on && text == s.drawn) return;
  std::string out =
      "\x1b"
      "7";
  out += kStatusColour;
  out += text;
  out +=
      "\x1b"
      "8";
  send(out);
  s.drawn_on = true;
  s.drawn = std::move(text);
}

// A clear of the whole screen (or from the cursor down) wipes the status rows
// too: draw them again at the next refresh.
void status_output_sent(std::string_view bytes) {
  Status &s = status();
  if (!s.drawn_on) return;
  for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos; at = bytes.find("\x1b[", at + 2)) {
    // Skips one run of digits and looks for J: ESC[J and ESC[2J match, while ESC[1;1H stops at the
    // semicolon and does not.
    std::size_t end = at + 2;
    while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') ++end;
    if (end < bytes.size() && bytes[end] == 'J') {
      s.drawn.clear();
      return;
    }
  }
  if (bytes.find('\x0C') != std::string_view::npos) s.drawn.clear();
}

void status_stop() {
  Status &s = status();
  if (s.console == nullptr) return;
  if (has_room(s)) {
    // The shell goes on under the caller's area, where the status line was.
    char text[48];
    std::snprintf(text, sizeof text, "\x1b[r\x1b[%d;1H\x1b[0m\x1b[J", first_status_row(s));
    send(text);
  }
  // The region is already lifted, so from here a signal has only the colour to reset and the
  // cursor to show.
  set_console_exit_sequence("\x1b[0m\x1b[?25h");
  s = Status{};
}

}  // namespace odk
