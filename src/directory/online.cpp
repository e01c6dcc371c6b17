// Who is on-line: node by node everybody inside one of the family's programs
// (with the chat handle of those at the fire), then game by game everybody
// marked on-line in a LORD game of the board, a page at a time.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "directory/directory.h"
#include "doorkit/doorkit.h"
#include "lorddata/player.h"
#include "lorddata/playerlist.h"
#include "messaging/channelpeople.h"
#include "messaging/chatfiles.h"
#include "messaging/exchangefiles.h"
#include "screen/screen.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

// Rows a page of the list may fill, its heading included; the press-a-key
// prompt comes below them, and a prompt of the caller's below that still
// fits a 24-row screen.
constexpr int PAGE_ROWS = 20;
constexpr int HEADING_ROWS = 2;  // the heading and its rule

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

// Counts the rows of the current page. A page ends only when something is
// about to be printed that does not fit on it, so that every page holds its
// heading and names under it, never a heading alone.
class Pager {
 public:
  explicit Pager(const char *heading) : heading_(heading) {}

  // Makes room for `rows` rows of names under the current heading.
  void room_for(int rows) {
    if (used_ + rows > PAGE_ROWS) next_page();
    used_ += rows;
  }
  // Starts a section under a new heading, after a blank row when the page
  // already holds something; the heading goes to a new page unless one row of
  // names fits under it.
  void section(const char *heading) {
    heading_ = heading;
    if (used_ + 1 + HEADING_ROWS + 1 > PAGE_ROWS) {
      next_page();
      return;
    }
    od_printf("\n\r");
    print_heading(heading_);
    used_ += 1 + HEADING_ROWS;
  }

 private:
  void next_page() {
    g_pause();
    g_clr_scr();
    print_heading(heading_);
    used_ = HEADING_ROWS;
  }

  const char *heading_;
  int used_ = HEADING_ROWS;
};

}  // namespace

void ListTarnOnLine() {
  od_save_screen(screen);
  g_clr_scr();
  print_heading(NODES_HEADING);

  Pager pager(NODES_HEADING);
  for (int n = 1; n <= nodes; ++n) {
    ModulePresence presence;
    if (!read_module_presence(n, presence)) continue;
    char handle[INCHAT_RECORD_SIZE + 1];
    if (listed_chat_handle(n, handle)) {
      pager.room_for(2);
      od_printf(
          "     `Dark Green`Node `Bright green`%3d`Dark Green` : `Bright Green`%s `Dark Green`in the `Bright "
          "Green` %s\n\r",
          n, presence.name, presence.title);
      od_printf("                 `Dark Green`(Pretending to be `Bright Green`%s`Dark Green`)\n\r", handle);
    } else {
      pager.room_for(1);
      od_printf(
          "     `Dark Green`Node `Bright green`%3d`Dark Green` : `Bright Green`%s `Dark Green`at`Bright "
          "Green` %s\n\r",
          n, presence.name, presence.title);
    }
  }

  // The board's IRC channel, when a relay joins the fire to one: its people
  // after the board's own callers.
  ChannelPeople people;
  if (read_channel_people(people)) {
    for (const std::string &line : channel_people_lines(people, 74)) {
      pager.room_for(1);
      od_printf("     %s\n\r", line.c_str());
    }
  }

  pager.section(GAMES_HEADING);
  for (const GameListEntry *game = gamelist; game != nullptr; game = game->next) {
    copy_text(od_settings.info_path, sizeof od_settings.info_path, game->path);
    GetPlayersList(1);
    for (const PlayerListEntry *entry = list; entry != nullptr; entry = entry->next) {
      if (entry->is_npc) continue;
      PlayerRecord record{};
      if (!read_player_record_only(record, entry->account) || record.on_now != 1) continue;
      pager.room_for(1);
      od_printf("     `Bright green`%s`Dark Green` : In LORD game `Bright Green`%s `Dark Green`.\n\r",
                record.plain_name, game->name);
    }
  }

  copy_text(od_settings.info_path, sizeof od_settings.info_path, thisgamepath);
}

}  // namespace tarn
