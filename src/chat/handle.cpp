// Whether a chat handle may be used. The presence files (INCHAT.<n>) it
// looks at are read by read_chat_handle in messaging/chatfiles.cpp, which the
// target search shares.
#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "chat/chat.h"
#include "chat/room.h"
#include "doorkit/doorkit.h"
#include "lorddata/player.h"
#include "lorddata/playerlist.h"
#include "messaging/chatfiles.h"
#include "state/state.h"

namespace tarn {

namespace {

// The handle read as a decimal number the way the C library's atoi does
// (leading blanks, a sign, digits), kept as a signed 16-bit value.
std::int16_t handle_as_number(const char *text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  std::uint16_t value = 0;
  while (std::isdigit(static_cast<unsigned char>(*text))) {
    value = static_cast<std::uint16_t>(value * 10 + (*text++ - '0'));
  }
  if (negative) value = static_cast<std::uint16_t>(-value);
  return static_cast<std::int16_t>(value);
}

}  // namespace

int CheckHandle(const char *handle) {
  // A handle such as 42 would be taken for a node number by the target search.
  std::int16_t number = handle_as_number(handle);
  char as_text[8];
  std::snprintf(as_text, sizeof as_text, "%d", number);
  if (number != 0 && std::strcmp(as_text, handle) == 0) {
    od_printf("\n\r`Dark Green`You can not use handles that are numbers!\n\r");
    return -1;
  }

  if (strcasecmp(handle, player.plain_name) == 0) return 0;

  for (int k = 1; k <= nodes; ++k) {
    char in_use[INCHAT_RECORD_SIZE];
    if (!read_chat_handle(k, in_use)) continue;
    if (strcasecmp(in_use, handle) == 0) {
      od_printf(
          "\n\r`bright green`%s`dark green` is already in use on node`bright green` %d`dark green`.\n\r",
          handle, k);
      return -1;
    }
  }

  GetPlayersList(1);
  for (const PlayerListEntry *entry = list; entry != nullptr; entry = entry->next) {
    if (strcasecmp(entry->name, handle) != 0) continue;
    if (entry->is_npc) {
      od_printf("`bright green`%s`dark green` is already in use by a `magenta`Teskaran`dark green`.\n\r",
                handle);
    } else {
      od_printf("`bright green`%s`dark green` is already in use by a player.\n\r", handle);
    }
    return -1;
  }
  return 0;
}

}  // namespace tarn
