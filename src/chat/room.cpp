// The pieces of the chat screen that the loop and its commands share.
#include "chat/room.h"

#include "doorkit/doorkit.h"
#include "screen/screen.h"

namespace tarn {

void print_bar(const char *lead, const char *ending) {
  od_printf("%s", lead);
  od_repeat(' ', 23);
  od_printf("`dark blue on white`Use `bright blue on white`/?`dark blue on white` for a menu of commands.");
  od_repeat(' ', 23);
  od_printf("%s", ending);
}

void scroll_chat_area() {
  if (!graphics_mode()) return;
  od_scroll(1, 3, 80, 23, 1, 0);
  // The cursor follows its line up, but never out of the chat area: rows 1
  // and 2 belong to the bar, whose redraw would wipe what is typed there.
  int row = 0;
  od_get_cursor(&row, nullptr);
  if (row > CHAT_AREA_TOP) od_disp_emu("\x1b[1A", true);
}

}  // namespace tarn
