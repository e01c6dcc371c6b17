// Whether a chat handle may be used (names compared case- and accent-blind). The presence files (INCHAT.<n>)
// it looks at are read by read_chat_handle in messaging/chatfiles.cpp, which the target search shares.
#include <strings.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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

// A name as it is compared: ASCII letters in lower case, and the accented
// letters of code page 437 (0x80 to 0xA5, and 0xE1 the sharp s) as their
// plain letters, so that "Zo\x89" and "ZOE" are one name.
std::string folded(const char *name) {
  static constexpr const char *LETTERS_80[] = {
      "c", "u", "e", "a", "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "a", "a", "e", "ae", "ae",
      "o", "o", "o", "u", "u", "y", "o", "u", "",  "",  "",  "",  "f", "a", "i", "o", "u", "n",  "n"};
  static_assert(sizeof LETTERS_80 / sizeof LETTERS_80[0] == 0xA6 - 0x80);
  std::string out;
  for (const char *p = name; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    const char *plain = byte >= 0x80 && byte < 0xA6 ? LETTERS_80[byte - 0x80] : byte == 0xE1 ? "ss" : "";
    if (plain[0] != '\0') {
      out += plain;
    } else {
      out += static_cast<char>(std::tolower(byte));
    }
  }
  return out;
}

bool same_name(const char *a, const char *b) {
  return folded(a) == folded(b);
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

  if (same_name(handle, player.plain_name)) return 0;

  for (int k = 1; k <= nodes; ++k) {
    char in_use[INCHAT_RECORD_SIZE];
    if (!read_chat_handle(k, in_use)) continue;
    if (same_name(in_use, handle)) {
      od_printf(
          "\n\r`bright green`%s`dark green` is already in use on node`bright green` %d`dark green`.\n\r",
          handle, k);
      return -1;
    }
  }

  GetPlayersList(1);
  for (const PlayerListEntry *entry = list; entry != nullptr; entry = entry->next) {
    if (!same_name(entry->name, handle)) continue;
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
