// Choosing a target player from what the caller typed: a node number, a full
// name or part of one (with a question for each part match). In the chat-room
// scope the candidates are the handles at the fire; in the board scope they
// are the callers in the family's modules, then the on-line players of every
// LORD game of the board. Candidates are tried strictly in that order and the
// first one the caller accepts wins.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialogs/dialogs.h"
#include "directory/directory.h"
#include "doorkit/doorkit.h"
#include "lorddata/gamepath.h"
#include "lorddata/player.h"
#include "lorddata/playerlist.h"
#include "messaging/chatfiles.h"
#include "messaging/exchangefiles.h"
#include "screen/screen.h"
#include "state/state.h"

namespace tarn {

namespace {

constexpr int SCOPE_CHAT = 1;
constexpr int MAX_NODE_NUMBER = 9999;  // node texts are at most four digits

void say_invalid_node(const char *text) {
  od_printf(
      "`Bright Red`%s is an Invalid Node Number!  `dark green`List on-line players for valid nodes.\n\r",
      text);
}
void say_invalid_name(const char *text) {
  od_printf("`Bright Red`%s is an Invalid Name!  `dark green`List on-line players for valid nodes.\n\r",
            text);
}
void say_not_on_now(const char *text) {
  od_printf("`Bright Red`%s is NOT on Now!  `dark green`List on-line players for valid nodes.\n\r", text);
}

// Set when a question was refused during this choice, by CheckTarnInput or
// by its caller just before it: a caller who said no to every one of them
// chose nobody, and is not told that his text is no name.
bool asked = false;

void say_nobody_chosen() {
  od_printf("`Dark green`Nobody chosen.\n\r");
}

// Y or Enter: yes; N: no. The cursor waits after the question, on its row.
bool answer_question() {
  asked = true;
  const bool yes = od_get_answer("YN\r") != 'N';
  od_printf("\n\r");
  return yes;
}
bool ask_board(const char *name) {
  od_printf(
      "`Dark green`Do you mean `bright green`%s`dark green` (`bright green`Y`dark green`/`bright "
      "green`n`dark "
      "green`) ?",
      name);
  return answer_question();
}
bool ask_chat(const char *handle) {
  od_printf(
      "`Dark green`Do you mean `bright green`%s `dark green`(`bright green`Y`dark green`/`bright "
      "green`n`dark "
      "green`) ?",
      handle);
  return answer_question();
}

// The typed text read as a node number: it reads back as the same text and is not 0.
bool as_node_number(const char *text, int &number) {
  errno = 0;
  char *end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (errno != 0 || value == 0) return false;
  char again[24];
  std::snprintf(again, sizeof again, "%ld", value);
  if (strcasecmp(again, text) != 0) return false;
  number = static_cast<int>(value);
  return true;
}

// Loads the caller's character from the game the kit reads now.
bool load_opponent(std::int16_t account) {
  return GetPlayerInfo(opponent, account, SELECT_PLAYER) == 0;
}

// A player found in a game's list: another game's character is read from its
// player file alone, so that this game's extension records and message files,
// numbered by this game's accounts, are left alone.
bool load_game_opponent(std::int16_t account) {
  if (strcasecmp(od_settings.info_path, thisgamepath) == 0) return load_opponent(account);
  return read_player_record_only(opponent, account);
}

void copy_handle(const char *handle) {
  std::snprintf(opponent.plain_name, sizeof opponent.plain_name, "%s", handle);
}

int by_node_number(const char *text, int number, int scope) {
  ModulePresence presence;
  if (number < 1 || number > MAX_NODE_NUMBER || !read_module_presence(number, presence) ||
      !load_opponent(presence.account)) {
    say_invalid_node(text);
    return -1;
  }
  opponent_node = static_cast<std::int16_t>(number);
  if (scope != SCOPE_CHAT) return 0;
  char handle[INCHAT_RECORD_SIZE];
  if (read_chat_handle(number, handle)) {
    copy_handle(handle);
    return 0;
  }
  say_invalid_node(text);
  return -1;
}

int by_handle(const char *text) {
  for (int i = 1; i <= nodes; ++i) {
    char handle[INCHAT_RECORD_SIZE];
    if (!read_chat_handle(i, handle)) continue;
    bool exact = strcasecmp(handle, text) == 0;
    if (!exact && !(g_strstr(handle, text) && ask_chat(handle))) continue;
    // A caller at the fire is found only while he is inside the family's modules.
    ModulePresence presence;
    if (!read_module_presence(i, presence) || !load_opponent(presence.account)) continue;
    copy_handle(handle);
    opponent_node = static_cast<std::int16_t>(i);
    return 0;
  }
  if (asked) {
    say_nobody_chosen();
  } else {
    say_invalid_name(text);
  }
  return -1;
}

// One game's player list: 0 chosen and on-line, -1 refused, 1 nobody chosen here.
int in_game(const char *text) {
  GetPlayersList(1);
  for (const PlayerListEntry *entry = list; entry != nullptr; entry = entry->next) {
    if (entry->is_npc) continue;
    bool exact = strcasecmp(entry->name, text) == 0;
    if (!exact && !(g_strstr(entry->name, text) && ask_board(entry->name))) continue;
    if (load_game_opponent(entry->account) && opponent.on_now) return 0;
    say_not_on_now(text);
    return -1;
  }
  return 1;
}

int by_name(const char *text) {
  for (int i = 1; i <= nodes; ++i) {
    ModulePresence presence;
    if (!read_module_presence(i, presence)) continue;
    bool exact = strcasecmp(presence.name, text) == 0;
    if (!exact && !(g_strstr(presence.name, text) && ask_board(presence.name))) continue;
    if (!load_opponent(presence.account)) continue;
    opponent_node = static_cast<std::int16_t>(i);
    return 0;
  }
  for (const GameListEntry *game = gamelist; game != nullptr; game = game->next) {
    set_info_path(game->path);
    int result = in_game(text);
    if (result == 0) return 0;  // the page goes into this game
    if (result < 0) {
      reset_path();
      return -1;
    }
  }
  reset_path();
  if (asked) {
    say_nobody_chosen();
  } else {
    say_invalid_name(text);
  }
  return -1;
}

}  // namespace

bool ask_do_you_mean(const char *name) {
  const bool yes = ask_board(name);
  if (yes) asked = false;  // chosen: no choice goes on
  return yes;
}

int CheckTarnInput(const char *text, int number_is_node, int scope) {
  reset_path();
  int number = 0;
  int result = 0;
  if (number_is_node && as_node_number(text, number)) {
    result = by_node_number(text, number, scope);
  } else if (scope == SCOPE_CHAT) {
    result = by_handle(text);
  } else {
    result = by_name(text);
  }
  asked = false;
  return result;
}

}  // namespace tarn
