// Choosing a target player from what the caller typed: a node number, a full
// name or part of one (with a question for each part match). In the chat-room
// scope the candidates are the handles at the fire; in the board scope they
// are the callers in the family's modules, then the on-line players of every
// LORD game of the board. Candidates are tried strictly in that order and the
// first one the caller accepts wins. The lookup hands back whom it chose (his
// record, his game and account, his node) or why nobody; the kit's game path
// is where it was before, whatever game the target came from.
#include <strings.h>

#include <cctype>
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

// The kit's game path pointed at one game while its players are read, and
// back where it was afterwards.
class InGame {
 public:
  explicit InGame(const std::string &directory) : before_(od_settings.info_path) {
    set_info_path(directory.c_str());
  }
  ~InGame() { set_info_path(before_.c_str()); }
  InGame(const InGame &) = delete;
  InGame &operator=(const InGame &) = delete;

 private:
  std::string before_;
};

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

// A player of `directory`'s game: this game's character whole; another game's
// from its player file alone, so that this game's extension records and
// message files, numbered by this game's accounts, are left alone.
bool load_player(const std::string &directory, std::int16_t account, Target &target) {
  InGame in(directory);
  const bool own = strcasecmp(directory.c_str(), thisgamepath) == 0;
  const bool read = own ? GetPlayerInfo(target.record, account, SELECT_PLAYER) == 0
                        : read_player_record_only(target.record, account);
  if (!read) return false;
  target.game = directory;
  target.id = PlayerId{game_key(directory.c_str()), account};
  return true;
}

// The caller on a node, from his presence record: his game is the one it
// names, this game when it names none (another family program's record).
bool load_presence(const ModulePresence &presence, Target &target) {
  const std::string directory =
      presence.game == 0 ? std::string(thisgamepath) : game_directory(presence.game);
  if (directory.empty()) {
    od_log_write(("A caller's game is not on this board's game list: " + std::string(presence.name)).c_str());
    return false;
  }
  return load_player(directory, presence.account, target);
}

void copy_handle(Target &target, const char *handle) {
  std::snprintf(target.record.plain_name, sizeof target.record.plain_name, "%s", handle);
}

struct Search {
  const AskDoYouMean &ask;
  bool refused = false;
  bool asked(const char *name) {
    const bool yes = ask(name);
    if (!yes) refused = true;
    return yes;
  }
  TargetLookup none(NoTarget why) const {
    TargetLookup lookup;
    lookup.why = why == NoTarget::invalid_name && refused ? NoTarget::nobody_chosen : why;
    return lookup;
  }
};

TargetLookup chosen(Target &target) {
  TargetLookup lookup;
  lookup.target = std::move(target);
  return lookup;
}

TargetLookup by_node_number(Search &search, int number, int scope) {
  ModulePresence presence;
  Target target;
  if (number < 1 || number > MAX_NODE_NUMBER || !read_module_presence(number, presence) ||
      !load_presence(presence, target)) {
    return search.none(NoTarget::invalid_node);
  }
  target.node = number;
  if (scope != SCOPE_CHAT) return chosen(target);
  char handle[INCHAT_RECORD_SIZE];
  if (!read_chat_handle(number, handle)) return search.none(NoTarget::invalid_node);
  copy_handle(target, handle);
  return chosen(target);
}

bool same_name(const char *a, const char *b) {
  return fold_accents(a) == fold_accents(b);
}
bool name_contains(const char *name, const char *text) {
  return fold_accents(name).find(fold_accents(text)) != std::string::npos;
}

TargetLookup by_handle(Search &search, const char *text) {
  for (int i = 1; i <= nodes; ++i) {
    char handle[INCHAT_RECORD_SIZE];
    if (!read_chat_handle(i, handle)) continue;
    bool exact = same_name(handle, text);
    if (!exact && !(name_contains(handle, text) && search.asked(handle))) continue;
    // A caller at the fire is found only while he is inside the family's modules.
    ModulePresence presence;
    Target target;
    if (!read_module_presence(i, presence) || !load_presence(presence, target)) continue;
    copy_handle(target, handle);
    target.node = i;
    return chosen(target);
  }
  return search.none(NoTarget::invalid_name);
}

// One game's player list: chosen and on-line, refused (not on now), or
// nobody chosen here (empty).
std::optional<TargetLookup> in_game(Search &search, const char *text, const char *directory) {
  {
    InGame in(directory);
    GetPlayersList(1);
  }
  for (const PlayerListEntry *entry = list; entry != nullptr; entry = entry->next) {
    if (entry->is_npc) continue;
    bool exact = same_name(entry->name, text);
    if (!exact && !(name_contains(entry->name, text) && search.asked(entry->name))) continue;
    Target target;
    if (load_player(directory, entry->account, target) && target.record.on_now) return chosen(target);
    return search.none(NoTarget::not_on_now);
  }
  return std::nullopt;
}

TargetLookup by_name(Search &search, const char *text) {
  for (int i = 1; i <= nodes; ++i) {
    ModulePresence presence;
    if (!read_module_presence(i, presence)) continue;
    bool exact = same_name(presence.name, text);
    if (!exact && !(name_contains(presence.name, text) && search.asked(presence.name))) continue;
    Target target;
    if (!load_presence(presence, target)) continue;
    target.node = i;
    return chosen(target);
  }
  for (const GameListEntry *game = gamelist; game != nullptr; game = game->next) {
    if (auto result = in_game(search, text, game->path)) return *result;
  }
  return search.none(NoTarget::invalid_name);
}

// Set when a question was refused just before CheckTarnInput, by
// ask_do_you_mean: a caller who said no to every question chose nobody, and
// is not told that his text is no name.
bool asked_before = false;

// Y or Enter: yes; N: no. The cursor waits after the question, on its row.
bool answer_question() {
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

}  // namespace

std::string fold_accents(const char *text) {
  // Code page 437's accented letters and their plain forms, from 128 on.
  static constexpr char PLAIN[] =
      "CueaaaaceeeiiiAAEaAooouuyOUc$Y$f"  // 128-159
      "aiounNao?";                        // 160-168
  std::string folded;
  for (const char *p = text != nullptr ? text : ""; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    char plain = static_cast<char>(byte);
    if (byte >= 128 && byte < 128 + sizeof PLAIN - 1) plain = PLAIN[byte - 128];
    if (byte == 225) plain = 's';  // sharp s
    folded += static_cast<char>(std::tolower(static_cast<unsigned char>(plain)));
  }
  return folded;
}

TargetLookup find_target(const char *text, int number_is_node, int scope, const AskDoYouMean &ask) {
  Search search{ask};
  int number = 0;
  if (number_is_node && as_node_number(text, number)) return by_node_number(search, number, scope);
  if (scope == SCOPE_CHAT) return by_handle(search, text);
  return by_name(search, text);
}

void say_no_target(const char *text, NoTarget why) {
  switch (why) {
    case NoTarget::invalid_node:
      od_printf(
          "`Bright Red`%s is an Invalid Node Number!  `dark green`List on-line players for valid "
          "nodes.\n\r",
          text);
      break;
    case NoTarget::invalid_name:
      od_printf("`Bright Red`%s is an Invalid Name!  `dark green`List on-line players for valid nodes.\n\r",
                text);
      break;
    case NoTarget::not_on_now:
      od_printf("`Bright Red`%s is NOT on Now!  `dark green`List on-line players for valid nodes.\n\r", text);
      break;
    case NoTarget::nobody_chosen:
      od_printf("`Dark green`Nobody chosen.\n\r");
      break;
  }
}

bool ask_do_you_mean(const char *name) {
  const bool yes = ask_board(name);
  asked_before = !yes;
  return yes;
}

TargetLookup CheckTarnInput(const char *text, int number_is_node, int scope) {
  TargetLookup lookup = find_target(text, number_is_node, scope, scope == SCOPE_CHAT ? ask_chat : ask_board);
  if (!lookup.target) {
    if (asked_before && lookup.why == NoTarget::invalid_name) lookup.why = NoTarget::nobody_chosen;
    say_no_target(text, lookup.why);
  }
  asked_before = false;
  return lookup;
}

}  // namespace tarn
