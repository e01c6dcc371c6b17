// The pieces of the chat screen that the loop and its commands share.
#include "chat/room.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "doorkit/doorkit.h"
#include "messaging/pace.h"
#include "screen/screen.h"

namespace tarn {

namespace {

std::size_t waiting_on_bar = 0;  // the count the bar shows now

}  // namespace

void print_bar(const char *lead, const char *ending) {
  od_printf("%s", lead);
  od_repeat(' ', 23);
  od_printf("`dark blue on white`Use `bright blue on white`/?`dark blue on white` for a menu of commands.");
  // While his lines wait their turn, the bar says how many.
  waiting_on_bar = sends_waiting();
  if (waiting_on_bar > 0) {
    char count[32];
    std::snprintf(count, sizeof count, "%zu waiting ", waiting_on_bar);
    const int length = static_cast<int>(std::strlen(count));
    if (length < 23) od_repeat(' ', static_cast<std::uint8_t>(23 - length));
    od_printf("`dark blue on white`%s", count);
  } else {
    od_repeat(' ', 23);
  }
  od_printf("%s", ending);
}

void show_waiting_on_bar() {
  if (graphics_mode() && sends_waiting() != waiting_on_bar) redraw_bar();
}

int chat_area_bottom() {
  return od_settings.screen_rows;
}

void redraw_bar() {
  int row = 0, col = 0;
  od_get_cursor(&row, &col);
  const int attribute = od_settings.current_attribute;
  od_set_cursor(1, 1);
  print_bar("`dark green on white`", "`green`");
  od_clr_line();
  od_set_cursor(2, 1);
  od_clr_line();
  od_set_cursor(std::max(row, CHAT_AREA_TOP), col);
  od_set_attrib(attribute);
}

bool keep_chat_layout() {
  if (!graphics_mode()) return false;
  static int laid_out_rows = 0;  // the rows the screen had when the region was set
  int top = 0, bottom = 0;
  od_get_scroll_region(&top, &bottom);
  if (top == CHAT_AREA_TOP && bottom == chat_area_bottom()) {
    laid_out_rows = chat_area_bottom();
    return true;
  }
  if (laid_out_rows != 0 && laid_out_rows != chat_area_bottom()) {
    // The caller's terminal changed size and did with its rows what it
    // does; the screen as the kit keeps it is drawn again.
    static unsigned char whole[OD_SCREEN_BUFFER_SIZE];
    od_save_screen(whole);
    od_restore_screen(whole);
  }
  if (!od_set_scroll_region(CHAT_AREA_TOP, chat_area_bottom())) return false;
  laid_out_rows = chat_area_bottom();
  redraw_bar();
  return true;
}

void scroll_chat_area() {
  if (!graphics_mode()) return;
  od_scroll(1, CHAT_AREA_TOP, 80, chat_area_bottom(), 1, 0);
  // The cursor follows its line up, but never out of the chat area: rows 1
  // and 2 belong to the bar, whose redraw would wipe what is typed there.
  int row = 0;
  od_get_cursor(&row, nullptr);
  if (row > CHAT_AREA_TOP) od_disp_emu("\x1b[1A", true);
}

void erase_prompt(int start_row, int start_col) {
  if (graphics_mode()) {
    // Backspaces are not safe here: on some terminals a backspace in column
    // 1 goes up into a line that the terminal marked as wrapped.
    od_putch('\r');
    od_clr_line();
    return;
  }
  int row = 0, col = 0;
  od_get_cursor(&row, &col);
  const bool same_line = row == start_row && col >= start_col;
  const int back = same_line ? col - start_col : col - 1;
  for (int i = 0; i < back; ++i) od_putch('\b');
  od_clr_line();
}

}  // namespace tarn
