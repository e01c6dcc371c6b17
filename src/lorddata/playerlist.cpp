// The list of every character of a game, rebuilt from the files on each call.
// Only the name of each record is read; the rest is passed over.
#include "lorddata/playerlist.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "doorkit/doorkit.h"
#include "lorddata/player.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

constexpr std::size_t NAME_WIDTH = 20;
// What is left of a record after its length byte and name.
constexpr long REST_OF_RECORD = static_cast<long>(PLAYER_RECORD_SIZE) - 1 - static_cast<long>(NAME_WIDTH);

// Reads one length byte and the name field; false when the length byte is
// missing. A length above the width counts as the width.
bool read_name(Stream &file, char (&name)[NAME_WIDTH + 1]) {
  std::memset(name, 0, sizeof name);
  const int length = file.getc();
  if (length < 0) return false;
  file.read(name, NAME_WIDTH);
  name[std::min<std::size_t>(static_cast<std::size_t>(length), NAME_WIDTH)] = '\0';
  return true;
}

void report_open_failure(const std::string &path) {
  const std::string why = failure_words(last_file_error());
  od_printf("`Bright Red`ERROR OPENING %s (%s)\n\r", path.c_str(), why.c_str());
  char line[400];
  std::snprintf(line, sizeof line, "ERROR Opening: %s (%s)", path.c_str(), why.c_str());
  od_log_write(line);
}

// Appends an entry after `tail`; false (after the message) when out of memory.
bool append_entry(PlayerListEntry *&tail, const char *name, int is_npc, int account) {
  auto *entry = new (std::nothrow) PlayerListEntry;
  if (entry == nullptr) {
    od_printf(list == nullptr
                  ? "`RED`Insufficient memory available to load Player Listing.\n\r"
                  : "`RED`Insufficient memory available to load remainder of Player Listing.\n\r");
    od_get_key(true);
    return false;
  }
  std::strncpy(entry->name, strip(name), sizeof entry->name - 1);
  entry->is_npc = static_cast<std::int16_t>(is_npc);
  entry->account = static_cast<std::int16_t>(account);
  if (tail == nullptr) {
    list = entry;
  } else {
    tail->next = entry;
  }
  tail = entry;
  return true;
}

bool is_deleted(const char *name) {
  return (name[0] == 'X' || name[0] == 'x') && name[1] == '\0';
}

// Appends every record from the current position on that is not deleted;
// false when memory ran out. Accounts are 16-bit: a record past the highest
// cannot be read back by its number, so the list ends there rather than give
// it a number that wrapped round to another record or a negative one.
bool read_records(Stream &file, PlayerListEntry *&tail, int is_npc, int first_account, bool skip_first) {
  char name[NAME_WIDTH + 1];
  for (int account = first_account; account <= INT16_MAX; ++account) {
    if (skip_first || account != first_account) file.skip(REST_OF_RECORD);
    if (!read_name(file, name)) return true;
    if (is_deleted(name)) continue;
    if (!append_entry(tail, name, is_npc, account)) return false;
  }
  return true;
}

}  // namespace

const char *strip(const char *name) {
  static char stripped[256];
  std::size_t out = 0;
  for (std::size_t in = 0; name[in] != '\0' && out < sizeof stripped - 1; ++in) {
    if (name[in] == '`') {
      if (name[in + 1] == '\0') break;
      ++in;
      continue;
    }
    stripped[out++] = name[in];
  }
  stripped[out] = '\0';
  return stripped;
}

void free_player_list() {
  while (list != nullptr) {
    PlayerListEntry *next = list->next;
    delete list;
    list = next;
  }
}

void GetPlayersList(int include_npcs) {
  free_player_list();
  PlayerListEntry *tail = nullptr;

  const std::string players = std::string(od_settings.info_path) + "PLAYER.DAT";
  if (!file_exists(players.c_str())) return;
  {
    StreamPtr file = gopen(players.c_str(), ACCESS_BINARY, SHARE_READ);
    if (!file) {
      report_open_failure(players);
      return;
    }
    // Record 0 is always listed, whatever its name and even when the file is empty.
    char name[NAME_WIDTH + 1];
    read_name(*file, name);
    if (!append_entry(tail, name, 0, 0)) return;
    if (!read_records(*file, tail, 0, 1, true)) return;
  }
  if (include_npcs == 0) return;

  const std::string npcs = std::string(doorpath) + "NPC.DAT";
  StreamPtr file = gopen(npcs.c_str(), ACCESS_BINARY, SHARE_READ);
  if (!file) {
    report_open_failure(npcs);
    return;
  }
  read_records(*file, tail, 1, 0, false);
}

}  // namespace tarn
