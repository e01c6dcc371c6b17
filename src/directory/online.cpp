// Who is on-line: node by node everybody inside one of the family's programs
// (with the chat handle of those at the fire), then game by game everybody
// marked on-line in a LORD game of the board. Pages after every 18 lines.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "directory/directory.h"
#include "doorkit/doorkit.h"
#include "lorddata/player.h"
#include "lorddata/playerlist.h"
#include "messaging/chatfiles.h"
#include "messaging/messaging.h"
#include "screen/screen.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

constexpr int PAGE_LINES = 18;

void print_heading(const char *heading) {
  od_printf("%s", heading);
  od_printf("`dark green`");
  print_rule();
  od_printf("\n\r");
}

const char *const NODES_HEADING =
    "`Bright white`List of Players On Now in `bright red`T`red`arnwick `bright red`C`red`hat: \n\r";
const char *const GAMES_HEADING = "`Bright White`List of Players On Now in All LORD Games: \n\r";

// The chat handle of node n's caller, when he sits at the fire.
bool listed_chat_handle(int node_number, char handle[INCHAT_RECORD_SIZE + 1]) {
  char path[160];
  std::snprintf(path, sizeof path, "%sINCHAT.%d", doorpath, node_number);
  if (!file_exists(path)) return false;
  StreamPtr file = gopen(path, ACCESS_BINARY, SHARE_READ);
  if (!file) return false;
  if (file->size() == 0) {
    // He left the room between the test and the open, and the open made an
    // empty marker in its place; left there it would seat a nameless caller
    // at the fire. No writer is inside it while we hold the lock.
    file->remove_name();
    return false;
  }
  std::memset(handle, 0, INCHAT_RECORD_SIZE + 1);
  file->read(handle, INCHAT_RECORD_SIZE);
  return true;
}

// Copies with truncation into a fixed buffer.
void copy_text(char *out, std::size_t size, const char *text) {
  const std::size_t length = strnlen(text, size - 1);
  std::memcpy(out, text, length);
  out[length] = '\0';
}

void page_break(const char *heading) {
  pause();
  g_clr_scr();
  print_heading(heading);
}

}  // namespace

void ListTarnOnLine() {
  od_save_screen(screen);
  g_clr_scr();
  print_heading(NODES_HEADING);

  int lines = 0;
  for (int n = 1; n <= nodes; ++n) {
    ModulePresence presence;
    if (!read_module_presence(n, presence)) continue;
    char handle[INCHAT_RECORD_SIZE + 1];
    if (listed_chat_handle(n, handle)) {
      od_printf(
          "     `Dark Green`Node `Bright green`%3d`Dark Green` : `Bright Green`%s `Dark Green`in the `Bright "
          "Green` %s\n\r",
          n, presence.name, presence.title);
      od_printf("                 `Dark Green`(Pretending to be `Bright Green`%s`Dark Green`)\n\r", handle);
    } else {
      od_printf(
          "     `Dark Green`Node `Bright green`%3d`Dark Green` : `Bright Green`%s `Dark Green`at`Bright "
          "Green` %s\n\r",
          n, presence.name, presence.title);
    }
    ++lines;
    if (lines % PAGE_LINES == 0) page_break(NODES_HEADING);
  }

  od_printf("\n\r");
  print_heading(GAMES_HEADING);
  lines += 4;

  for (const GameListEntry *game = gamelist; game != nullptr; game = game->next) {
    copy_text(od_settings.info_path, sizeof od_settings.info_path, game->path);
    GetPlayersList(1);
    for (const PlayerListEntry *entry = list; entry != nullptr; entry = entry->next) {
      if (entry->is_npc) continue;
      PlayerRecord record{};
      if (!read_player_record_only(record, entry->account) || record.on_now != 1) continue;
      od_printf("     `Bright green`%s`Dark Green` : In LORD game `Bright Green`%s `Dark Green`.\n\r",
                record.plain_name, game->name);
      ++lines;
      if (lines % PAGE_LINES == 0) page_break(GAMES_HEADING);
    }
  }

  copy_text(od_settings.info_path, sizeof od_settings.info_path, thisgamepath);
}

}  // namespace tarn
