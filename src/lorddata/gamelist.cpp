// The board's LORD games from GAMELIST.DAT (pairs of lines: directory, name),
// and the name of the game this visit came from.
#include "lorddata/gamelist.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "doorkit/doorkit.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

// The next line without its leading blanks, cut to the field's width.
bool next_line(Stream &file, char *field, std::size_t size) {
  std::string line;
  if (!file.read_line(line)) return false;
  const std::size_t start = line.find_first_not_of(" \t");
  line = start == std::string::npos ? "" : line.substr(start);
  std::memset(field, 0, size);
  std::strncpy(field, line.c_str(), size - 1);
  return true;
}

void note_if_this_game(const GameListEntry &entry) {
  if (strcasecmp(entry.path, thisgamepath) == 0) {
    // A name longer than the field is cut to it.
    std::snprintf(thisgamename, sizeof thisgamename, "%.*s", static_cast<int>(sizeof thisgamename - 1),
                  entry.name);
  }
}

}  // namespace

void free_game_list() {
  while (gamelist != nullptr) {
    GameListEntry *next = gamelist->next;
    delete gamelist;
    gamelist = next;
  }
}

void InitGameList() {
  free_game_list();
  std::memset(thisgamename, 0, sizeof thisgamename);
  const std::string name = std::string(doorpath) + "GAMELIST.DAT";
  char mode[] = "rt";
  StreamPtr file = myopen(name.c_str(), mode, SH_DENYWR);
  if (!file) {
    od_printf("\n\r`bright red`Unable to open %s.\n\r", name.c_str());
    od_get_key(true);
    return;
  }

  auto *first = new (std::nothrow) GameListEntry;
  if (first == nullptr) {
    od_printf("`bright red`Insufficient memory available to load GAMELIST.DAT file.\n\r");
    if (od_settings.term_ansi || od_settings.term_avatar || od_settings.term_rip) {
      od_set_cursor(15, 7);
    } else {
      od_printf("\n\r");
    }
    od_printf("Hit a key\n\r");
    od_get_key(true);
    return;
  }
  if (!next_line(*file, first->path, sizeof first->path)) {
    delete first;
    return;
  }
  next_line(*file, first->name, sizeof first->name);
  note_if_this_game(*first);
  gamelist = first;

  GameListEntry *tail = first;
  char path[sizeof first->path];
  while (next_line(*file, path, sizeof path)) {
    if (path[0] == '\0') continue;  // blank lines between pairs
    auto *entry = new (std::nothrow) GameListEntry;
    if (entry == nullptr) {
      od_printf("`bright red`Insufficient memory available to load remainder of GAMELIST.DAT.\n\r");
      od_get_key(true);
      return;
    }
    std::memcpy(entry->path, path, sizeof path);
    next_line(*file, entry->name, sizeof entry->name);
    note_if_this_game(*entry);
    tail->next = entry;
    tail = entry;
  }
}

}  // namespace tarn
