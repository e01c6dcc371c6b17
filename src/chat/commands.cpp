// The chat room's commands: "\" performs a canned action, "/" opens the
// command prompt (help and menu, colours, handle, quit, list, page, screen
// clear, echo, whisper, ignore, notices, the name bell, the caller's
// characters, scroll). Each command runs to its end inside one pass
// of the loop; only the handle, echo and the chosen target outlive it.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chat/chat.h"
#include "chat/room.h"
#include "dialogs/dialogs.h"
#include "directory/directory.h"
#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "lorddata/gamepath.h"
#include "lorddata/player.h"
#include "messaging/callerprefs.h"
#include "messaging/channelpeople.h"
#include "messaging/chatfiles.h"
#include "messaging/exchangefiles.h"
#include "messaging/messaging.h"
#include "messaging/pace.h"
#include "messaging/recap.h"
#include "messaging/relaywhispers.h"
#include "messaging/wordfilter.h"
#include "screen/screen.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

// How long an Enter after "/?" counts as part of it.
constexpr int QUESTION_ENTER_MS = 400;

bool is_word(const char *text, const char *longer, const char *shorter) {
  return strcasecmp(text, longer) == 0 || strcasecmp(text, shorter) == 0;
}

// Returns false when the presence file could not be rewritten.
bool change_handle(ChatRoomState &room) {
  od_printf("`Dark Green`Enter your new arena handle: `Bright Green`");
  char wanted[INCHAT_RECORD_SIZE] = "";
  od_input_str(wanted, INCHAT_RECORD_SIZE - 1, 32, 254);
  if (wanted[0] == '\0' || CheckHandle(wanted) != 0) return true;
  // The others learn of a new handle before any line said under it; when
  // that notice cannot wait its turn, the handle stays as it was.
  if (sends_full()) {
    tell_not_sent(std::string("/H ") + wanted);
    tell_refused();
    return true;
  }

  char notice[CHAT_RECORD_SIZE];
  std::snprintf(notice, sizeof notice,
                "`Bright Green`%s `Dark Green`is now known as `Bright Green`%s`Dark Green`.\n\r", room.handle,
                wanted);
  std::snprintf(room.handle, sizeof room.handle, "%s", wanted);
  set_called_handle(room.handle);
  Outgoing send;
  send.shown = std::string("/H ") + wanted;
  send.deliver = [text = std::string(notice)] { Announce(text.c_str(), "", "", NODE_EVERYONE, 0); };
  send_paced(std::move(send));

  if (!WriteInChatFile(room.handle, true)) {
    const std::string why = failure_words(last_file_error());
    od_printf("\n\r`Bright Red`ERROR OPENING %sINCHAT.%s (%s)\n\rNotify your SysOp\n\r", doorpath, node,
              why.c_str());
    od_log_write(("ERROR Opening: " + std::string(doorpath) + "INCHAT." + node + " (" + why + ")").c_str());
    od_get_key(true);
    return false;
  }
  return true;
}

void page(const ChatRoomState &room) {
  page_player(true, room.handle);
}

// What the whisper prompt takes: a handle, a blank and a line of text.
constexpr int WHISPER_TYPED_MAX = static_cast<int>(INCHAT_RECORD_SIZE - 1) + 1 + 70;

std::vector<std::string> handles_at_fire() {
  std::vector<std::string> handles;
  for (int i = 1; i <= nodes; ++i) {
    char handle[INCHAT_RECORD_SIZE] = "";
    handles.push_back(read_chat_handle(i, handle) ? handle : "");
  }
  return handles;
}

std::string trimmed(std::string text);

// The people of IRC and the other boards' callers as the fire names them.
std::vector<std::string> remote_names() {
  std::vector<std::string> names;
  ChannelPeople people;
  if (!read_channel_people(people)) return names;
  for (const std::string &nick : people.nicks) names.push_back(nick + "@IRC");
  for (const RemoteFire &fire : people.boards) {
    for (const std::string &caller : fire.callers) names.push_back(caller + "@" + fire.board);
  }
  return names;
}

// `typed` as a person of IRC or another board's caller: "alice@IRC" and
// "Mirel@South" whole, or "alice" alone when nobody at this fire is called
// so and it names one of them only. Empty when it names none.
std::string remote_named(const std::string &typed, const std::vector<std::string> &handles) {
  const std::vector<std::string> names = remote_names();
  for (const std::string &name : names) {
    if (strcasecmp(name.c_str(), typed.c_str()) == 0) return name;
  }
  if (typed.find('@') != std::string::npos) return "";
  for (const std::string &handle : handles) {
    if (strcasecmp(handle.c_str(), typed.c_str()) == 0) return "";
  }
  std::string found;
  for (const std::string &name : names) {
    const std::string alone = name.substr(0, name.rfind('@'));
    if (strcasecmp(alone.c_str(), typed.c_str()) != 0) continue;
    if (!found.empty()) return "";  // two of that name: he says which
    found = name;
  }
  return found;
}

// A whisper to a person of IRC or another board's caller, through the
// board's relay; said at once when it cannot go.
void send_remote_whisper(const ChatRoomState &room, const std::string &to,
                         const std::vector<std::string> &lines) {
  std::string said;
  for (const std::string &line : lines) said += line + " ";
  if (refused_by_word_filter(said)) return;
  for (const std::string &line : lines) {
    if (line.empty()) continue;
    RelayWhisper whisper;
    whisper.node = std::atoi(node);
    whisper.from = plain_display_text(room.handle);
    whisper.to = to;
    whisper.text = line;
    std::string why;
    if (!queue_relay_whisper(whisper, why)) {
      od_printf("`Bright Red`Your whisper to ");
      show_record_text(to.c_str());
      od_printf("`bright red` did not go: %s.\n\r", why.c_str());
      return;
    }
  }
  od_printf("`Dark Green`Whispered to `bright green`");
  show_record_text(to.c_str());
  od_printf("`dark green`.\n\r");
}

// "alice@IRC hello": the longest name of IRC or another board that starts
// the typed text, then a blank and the text. False when none does.
bool remote_whisper_in_one_line(const ChatRoomState &room, const std::string &typed) {
  std::string to;
  for (const std::string &name : remote_names()) {
    if (name.size() <= to.size() || typed.size() <= name.size() + 1) continue;
    if (strncasecmp(typed.c_str(), name.c_str(), name.size()) == 0 && typed[name.size()] == ' ') to = name;
  }
  if (to.empty()) return false;
  const std::string text = trimmed(typed.substr(to.size() + 1));
  if (text.empty()) return false;
  send_remote_whisper(room, to, {text.substr(0, 160)});
  return true;
}

// False when the word filter refused it (he was told).
bool send_whisper(const ChatRoomState &room, int to, const std::string &name, const char *text1,
                  const char *text2, const char *text3) {
  if (refused_by_word_filter(std::string(text1) + " " + text2 + " " + text3)) return false;
  Outgoing send;
  send.shown = "/W " + name;
  send.deliver = [handle = std::string(room.handle), to, line_1 = std::string(text1),
                  line_2 = std::string(text2), line_3 = std::string(text3)] {
    ChatAction(handle.c_str(), "WHISPER", to, 0, 0);
    Announce(line_1.c_str(), line_2.c_str(), line_3.c_str(), to, 0);
  };
  send_paced(std::move(send));
  return true;
}

// "<handle or node> <text>": the whisper goes at once. False when the typed
// text is no such pair (then it is a name to look up).
bool whisper_in_one_line(const ChatRoomState &room, const std::string &typed) {
  int to = 0;
  std::string text;
  const std::vector<std::string> handles = handles_at_fire();
  if (!split_whisper(typed, handles, to, text)) return remote_whisper_in_one_line(room, trimmed(typed));
  if (to == std::atoi(node)) {
    od_printf("`Dark Green`Whispering to yourself would be silly!\n\r");
    return true;
  }
  char line[CHAT_RECORD_SIZE];
  std::snprintf(line, sizeof line, "%s%s%s : %.*s\n\r", WHISPER_NAME_COLOUR, room.handle, WHISPER_TEXT_COLOUR,
                max_line_length(room.handle), text.c_str());
  if (!send_whisper(room, to, handles[static_cast<std::size_t>(to - 1)], line, "", "")) return true;
  od_printf("`Dark Green`Whispered to `bright green`");
  show_record_text(handles[static_cast<std::size_t>(to - 1)].c_str());
  od_printf("`dark green`.\n\r");
  return true;
}

void whisper(const ChatRoomState &room) {
  ListedScreen list;
  TargetPrompt prompt;
  prompt.prompt =
      "`Dark Green`Whisper to who? Enter handle, node (`bright green`#`dark green`), (`bright green`L`dark "
      "green`)ist or (`bright green`Q`dark green`)uit)?:  `Bright Green`";
  prompt.max_length = WHISPER_TYPED_MAX;
  prompt.highest = 254;
  prompt.ask_again = true;
  // "<name> <text>" whispers in one line, without the window; somebody of
  // IRC or of another board is whispered to through the relay.
  prompt.own_answer = [&room, &list](const std::string &typed) {
    if (whisper_in_one_line(room, typed)) return true;
    const std::string remote = remote_named(trimmed(typed), handles_at_fire());
    if (remote.empty()) return false;
    if (!list.shown) od_save_screen(screen);
    char title[96];
    std::snprintf(title, sizeof title, "Private Whisper to %.40s. Blank line to quit.", remote.c_str());
    char text1[CHAT_RECORD_SIZE] = "", text2[CHAT_RECORD_SIZE] = "", text3[CHAT_RECORD_SIZE] = "";
    GetChatLines(text1, text2, text3, room.handle, title);
    put_screen_back(screen);
    list.shown = false;
    send_remote_whisper(room, remote,
                        {plain_display_text(text1), plain_display_text(text2), plain_display_text(text3)});
    return true;
  };
  for (;;) {
    const std::optional<Target> chosen = choose_target(prompt, list);
    if (!chosen) break;
    if (chosen->node == NODE_NOBODY) {
      od_printf("`Dark Green`Whispering to `bright green`%s`dark green` would be silly!\n\r",
                chosen->record.plain_name);
      g_pause();
      continue;
    }
    if (!list.shown) od_save_screen(screen);
    char title[80];
    std::snprintf(title, sizeof title, "Private Whisper to Node %d. Blank line to quit.", chosen->node);
    char text1[CHAT_RECORD_SIZE] = "", text2[CHAT_RECORD_SIZE] = "", text3[CHAT_RECORD_SIZE] = "";
    GetChatLines(text1, text2, text3, room.handle, title);
    put_screen_back(screen);
    send_whisper(room, chosen->node, chosen->record.plain_name, text1, text2, text3);
    return;
  }
  list.restore();
}

// What may follow "\\": a keyword of up to ten characters, a blank and a target.
constexpr int ACTION_TYPED_MAX = 10 + 1 + static_cast<int>(INCHAT_RECORD_SIZE - 1);

struct TypedAction {
  std::string keyword;
  std::string target;  // empty when none was typed
};

std::string trimmed(std::string text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// "hug 3" is HUG on node 3; "say yes bob" is SAY YES on bob: the longest run
// of leading words that is a keyword wins, what follows is the target. Text
// that starts with no keyword is all keyword (and unknown).
TypedAction split_action(const char *typed) {
  const std::string text = trimmed(typed);
  if (is_action_keyword(text.c_str())) return {text, ""};
  for (std::size_t blank = text.rfind(' '); blank != std::string::npos && blank > 0;
       blank = text.rfind(' ', blank - 1)) {
    const std::string keyword = trimmed(text.substr(0, blank));
    if (is_action_keyword(keyword.c_str())) return {keyword, trimmed(text.substr(blank + 1))};
  }
  return {text, ""};
}

const char *on_off(bool on) {
  return on ? "On" : "Off";
}

// A name from a file, through the kit's output without control bytes.
void show_name(const char *name) {
  od_printf("`bright green`");
  show_record_text(name);
}

void list_ignored() {
  refresh_own_prefs();
  const CallerPrefs &prefs = own_prefs();
  if (prefs.ignored.empty() && prefs.ignored_names.empty()) {
    od_printf("`Dark Green`You are not ignoring anybody.\n\r");
    return;
  }
  od_printf("`Dark Green`You are ignoring:\n\r");
  for (const IgnoredCaller &caller : prefs.ignored) {
    od_printf("   ");
    show_name(caller.name);
    od_printf("\n\r");
  }
  for (const std::string &name : prefs.ignored_names) {
    od_printf("   ");
    show_name(name.c_str());
    od_printf("\n\r");
  }
}

// A change of his settings that could not be saved, and why when the
// settings file itself is the reason.
void tell_unsaved() {
  const std::string &why = unsaved_prefs_text();
  if (why.empty()) {
    od_printf("`Bright Red`It could not be saved: it holds for this visit only.\n\r");
  } else {
    od_printf("`Bright Red`It could not be saved (%s): it holds for this visit only.\n\r", why.c_str());
  }
}

// Toggles one caller in the ignore list; `shown` is how he is named on screen.
void toggle_ignored(const PlayerId &who, const char *lord_name, const std::string &shown) {
  bool full = false;
  const bool saved = change_own_prefs([&](CallerPrefs &prefs) {
    full = false;
    if (prefs.ignores(who)) {
      std::erase_if(prefs.ignored, [&](const IgnoredCaller &c) { return c.who() == who; });
    } else if (prefs.ignored.size() >= static_cast<std::size_t>(PREFS_MAX_IGNORED)) {
      full = true;
    } else {
      IgnoredCaller caller;
      caller.account = who.account;
      caller.game = who.game;
      std::snprintf(caller.name, sizeof caller.name, "%s", lord_name);
      prefs.ignored.push_back(caller);
    }
  });
  if (full) {
    od_printf(
        "`Dark Green`Your ignore list is full (`bright green`%d`dark green` callers); hear somebody again "
        "first.\n\r",
        PREFS_MAX_IGNORED);
    return;
  }
  if (own_prefs().ignores(who)) {
    od_printf("`Dark Green`You are ignoring ");
    show_name(shown.c_str());
    od_printf("`dark green` now: nothing from that caller reaches you.\n\r");
  } else {
    od_printf("`Dark Green`You hear ");
    show_name(shown.c_str());
    od_printf("`dark green` again.\n\r");
  }
  if (!saved) tell_unsaved();
}

// A person of IRC or another board's caller, ignored by name ("alice@IRC",
// "Mirel@South"), or heard again.
void toggle_ignored_name(const std::string &name) {
  bool full = false;
  const bool saved = change_own_prefs([&](CallerPrefs &prefs) {
    full = false;
    if (prefs.ignores_name(name)) {
      std::erase_if(prefs.ignored_names,
                    [&](const std::string &n) { return strcasecmp(n.c_str(), name.c_str()) == 0; });
    } else if (prefs.ignored_names.size() >= static_cast<std::size_t>(PREFS_MAX_IGNORED_NAMES)) {
      full = true;
    } else {
      prefs.ignored_names.push_back(name);
    }
  });
  if (full) {
    od_printf(
        "`Dark Green`You ignore `bright green`%d`dark green` people of IRC and other boards already; hear "
        "somebody again first.\n\r",
        PREFS_MAX_IGNORED_NAMES);
    return;
  }
  if (own_prefs().ignores_name(name)) {
    od_printf("`Dark Green`You are ignoring ");
    show_name(name.c_str());
    od_printf("`dark green` now: nothing from him reaches you.\n\r");
  } else {
    od_printf("`Dark Green`You hear ");
    show_name(name.c_str());
    od_printf("`dark green` again.\n\r");
  }
  if (!saved) tell_unsaved();
}

void ignore_caller() {
  ListedScreen list;
  TargetPrompt prompt;
  prompt.prompt =
      "`Dark Green`Ignore whom? Handle, node (`bright green`#`dark green`), (`bright green`L`dark "
      "green`)ist, (`bright green`Q`dark green`)uit, Enter lists: `Bright Green`";
  prompt.max_length = static_cast<int>(INCHAT_RECORD_SIZE - 1);
  prompt.own_empty = true;
  prompt.own_answer = [&list](const std::string &typed) {
    if (typed.empty()) {
      list.restore();
      list_ignored();
      return true;
    }
    // A caller already ignored is named by his LORD name or a part of it,
    // whether he is at the fire or not; a part is asked about as any other.
    refresh_own_prefs();
    const std::vector<IgnoredCaller> ignored = own_prefs().ignored;
    const IgnoredCaller *named = nullptr;
    for (const IgnoredCaller &caller : ignored) {
      if (fold_accents(caller.name) == fold_accents(typed.c_str())) named = &caller;
    }
    for (const IgnoredCaller &caller : ignored) {
      if (named != nullptr) break;
      if (g_strstr(caller.name, typed.c_str()) && ask_do_you_mean(caller.name)) named = &caller;
    }
    if (named != nullptr) {
      list.restore();
      toggle_ignored(named->who(), named->name, named->name);
      return true;
    }
    // One ignored by name, here or not; or one of IRC or another board.
    std::string by_name;
    for (const std::string &name : own_prefs().ignored_names) {
      if (strcasecmp(name.c_str(), typed.c_str()) == 0) by_name = name;
    }
    if (by_name.empty()) by_name = remote_named(typed, handles_at_fire());
    if (by_name.empty()) return false;
    list.restore();
    toggle_ignored_name(by_name);
    return true;
  };
  const std::optional<Target> chosen = choose_target(prompt, list);
  list.restore();
  if (!chosen) return;
  if (chosen->id == sender_id) {
    od_printf("`Dark Green`You can not ignore yourself.\n\r");
    return;
  }
  // Ignored as the player he is (his game and account), under his LORD
  // name: a new handle does not hide him.
  PlayerRecord character{};
  set_info_path(chosen->game.c_str());
  const bool read = read_player_record_only(character, chosen->id.account);
  reset_path();
  if (!read) {
    od_printf("`Bright Red`That caller's character could not be read.\n\r");
    return;
  }
  const std::string handle = chosen->record.plain_name;
  std::string shown = handle;
  if (strcasecmp(handle.c_str(), character.plain_name) != 0)
    shown += std::string(" (") + character.plain_name + ")";
  toggle_ignored(chosen->id, character.plain_name, shown);
}

void toggle_notices() {
  const bool saved = change_own_prefs([](CallerPrefs &prefs) { prefs.notices_off = !prefs.notices_off; });
  od_printf("`Dark green`Notices of others coming and going are now turned `Bright green`%s`dark green`.\n\r",
            on_off(!own_prefs().notices_off));
  if (!saved) tell_unsaved();
}

void toggle_bell() {
  const bool saved = change_own_prefs([](CallerPrefs &prefs) { prefs.bell = !prefs.bell; });
  od_printf("`Dark green`The bell when your name is called is now turned `Bright green`%s`dark green`.\n\r",
            on_off(own_prefs().bell));
  if (!saved) tell_unsaved();
}

const char *charset_words(CharsetChoice choice) {
  switch (choice) {
    case CharsetChoice::utf8:
      return "UTF-8";
    case CharsetChoice::cp437:
      return "code page 437";
    case CharsetChoice::board:
      break;
  }
  return "automatic";
}

// The characters his terminal shows, his choice over the board's. The screen
// is drawn again in them at once.
void choose_charset() {
  od_printf(
      "`Dark green`Your terminal shows (`bright green`U`dark green`)TF-8, (`bright green`C`dark green`)ode "
      "page 437 or (`bright green`A`dark green`)utomatic (now %s)? `Bright green`",
      charset_words(own_prefs().charset));
  const char key = od_get_answer("UCA\r");
  od_printf("\n\r");
  if (key == '\r') return;
  const CharsetChoice choice = key == 'U'   ? CharsetChoice::utf8
                               : key == 'C' ? CharsetChoice::cp437
                                            : CharsetChoice::board;
  const bool saved = change_own_prefs([choice](CallerPrefs &prefs) { prefs.charset = choice; });
  od_save_screen(screen);
  apply_caller_charset();
  put_screen_back(screen);
  od_printf("`Dark green`Your characters are now `Bright green`%s`dark green`.\n\r", charset_words(choice));
  if (!saved) od_printf("`Bright Red`It could not be saved: it holds for this visit only.\n\r");
}

// "/me waves": an action line to the whole fire, at the pace of a line.
void send_action_line(const ChatRoomState &room, const std::string &text) {
  if (text.empty() || refused_by_word_filter(text)) return;
  const std::string composed = std::string("`Bright Magenta`* ") + room.handle + " " +
                               text.substr(0, static_cast<std::size_t>(max_line_length(room.handle))) +
                               "\n\r";
  Outgoing send;
  send.shown = "/me " + text;
  send.deliver = [composed] { Announce(composed.c_str(), "", "", NODE_EVERYONE, 0); };
  send_paced(std::move(send));
}

}  // namespace

TypedCommand parse_command_line(const std::string &typed) {
  TypedCommand parsed;
  const std::string text = trimmed(typed);
  const std::size_t blank = text.find(' ');
  parsed.word = text.substr(0, blank);
  parsed.rest = blank == std::string::npos ? "" : trimmed(text.substr(blank + 1));
  return parsed;
}

bool split_whisper(const std::string &typed, const std::vector<std::string> &handles, int &node,
                   std::string &text) {
  const std::string line = trimmed(typed);
  std::size_t best = 0;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const std::string &handle = handles[i];
    if (handle.empty() || handle.size() <= best || line.size() <= handle.size() + 1) continue;
    if (strncasecmp(line.c_str(), handle.c_str(), handle.size()) == 0 && line[handle.size()] == ' ') {
      best = handle.size();
      node = static_cast<int>(i) + 1;
    }
  }
  if (best == 0) {
    // A node number: digits, a blank, the text.
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos || blank == 0) return false;
    for (std::size_t i = 0; i < blank; ++i) {
      if (line[i] < '0' || line[i] > '9') return false;
    }
    const int number = std::atoi(line.substr(0, blank).c_str());
    if (number < 1 || number > static_cast<int>(handles.size()) ||
        handles[static_cast<std::size_t>(number - 1)].empty())
      return false;
    node = number;
    best = blank;
  }
  text = trimmed(line.substr(best + 1));
  return !text.empty();
}

namespace {

// An action on a person of IRC or another board's caller: its row's words
// with his name, to the whole fire at the pace of a line.
void remote_action(const ChatRoomState &room, const std::string &keyword, const std::string &remote) {
  const ActionRow *row = nullptr;
  for (const ActionRow &candidate : action_table()) {
    if (strcasecmp(candidate.keyword, keyword.c_str()) == 0) row = &candidate;
  }
  if (row == nullptr) return;
  std::string text;
  int filled = 0;
  for (const char *p = row->text; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      text += filled++ == 0 ? std::string(room.handle) : remote;
      ++p;
    } else {
      text += *p;
    }
  }
  char line[CHAT_RECORD_SIZE];
  fit_text(line, sizeof line, text);
  Outgoing send;
  send.shown = "\\" + keyword + " " + remote;
  send.deliver = [composed = std::string(line)] { Announce(composed.c_str(), "", "", NODE_EVERYONE, 0); };
  send_paced(std::move(send));
}

}  // namespace

void CannedAction(ChatRoomState &room) {
  char typed[ACTION_TYPED_MAX + 1] = "";
  for (;;) {
    od_printf(
        "`Dark Green`Enter the action command, (`bright green`H`dark green`)elp or (`bright green`Q`dark "
        "green`)uit: `Bright Green`");
    od_input_str(typed, ACTION_TYPED_MAX, 32, 127);
    if (is_word(typed, "HELP", "H")) {
      od_save_screen(screen);
      g_clr_scr();
      g_send_file("TARN0003");
      g_pause();
      put_screen_back(screen);
      continue;
    }
    if (typed[0] == '\0' || is_word(typed, "QUIT", "Q")) return;
    break;
  }
  const TypedAction typed_action = split_action(typed);
  const char *action = typed_action.keyword.c_str();
  // Said before any target is asked for: the caller learns at once that the
  // word is wrong, not after he has chosen whom it was meant for.
  if (!is_action_keyword(action)) {
    od_printf("`Bright red`What?!?!\n\r");
    return;
  }

  std::optional<Target> found;
  ListedScreen list;
  if (check_action(action) == 0) {
    // An action without a target is performed on the caller himself.
    found = CheckTarnInput(room.handle, 1, 1).target;
  } else {
    TargetPrompt prompt;
    prompt.prompt =
        "`Dark Green`Enter handle, node (`bright green`#`dark green`), (`bright green`L`dark green`)ist or "
        "(`bright green`Q`dark green`)uit?:  `Bright Green`";
    prompt.max_length = static_cast<int>(INCHAT_RECORD_SIZE - 1);
    prompt.first_answer = typed_action.target;  // typed after the keyword: the first answer
    // On somebody of IRC or of another board: the action's words, said to
    // the whole fire (and so to the channel); nothing else of it can reach him.
    prompt.own_answer = [&room, &list, &typed_action](const std::string &typed) {
      const std::string remote = remote_named(trimmed(typed), handles_at_fire());
      if (remote.empty()) return false;
      list.restore();
      remote_action(room, typed_action.keyword, remote);
      return true;
    };
    found = choose_target(prompt, list);
  }
  list.restore();
  if (!found) return;
  const Target &chosen = *found;
  if (chosen.record.dead == 5) {
    od_printf("`Dark green`That player is dead!\n\r");
    return;
  }
  // Performed at the pace of all the caller sends, on the target as chosen now.
  Outgoing send;
  send.shown = std::string("\\") + action + " " + (check_action(action) == 0 ? "" : chosen.record.plain_name);
  send.deliver = [handle = std::string(room.handle), keyword = typed_action.keyword, to = chosen.node,
                  record = chosen.record] {
    // Two-name rows name the target as he was chosen: ChatAction reads him
    // from `opponent`, which holds him only while it runs.
    const PlayerRecord before = opponent;
    opponent = record;
    ChatAction(handle.c_str(), keyword.c_str(), to, 0, 0);
    opponent = before;
  };
  send_paced(std::move(send));
}

namespace {

CommandOutcome show_help(ChatRoomState &room, const std::string &);
CommandOutcome run_canned_action(ChatRoomState &room, const std::string &) {
  CannedAction(room);
  return CommandOutcome::stay;
}

CommandOutcome run_colour_help(ChatRoomState &, const std::string &) {
  ColorHelp();
  return CommandOutcome::stay;
}

CommandOutcome run_change_handle(ChatRoomState &room, const std::string &) {
  return change_handle(room) ? CommandOutcome::stay : CommandOutcome::leave_room;
}

CommandOutcome run_quit(ChatRoomState &, const std::string &) {
  return CommandOutcome::quit;
}

CommandOutcome run_list(ChatRoomState &, const std::string &) {
  ListTarnOnLine();
  g_pause();
  g_clr_scr();
  put_screen_back(screen);
  return CommandOutcome::stay;
}

CommandOutcome run_page(ChatRoomState &room, const std::string &) {
  page(room);
  return CommandOutcome::stay;
}

CommandOutcome run_screen_clear(ChatRoomState &, const std::string &) {
  g_clr_scr();
  print_bar("`dark blue on white`", "`green`\n\r\n\r");
  return CommandOutcome::stay;
}

CommandOutcome run_toggle_echo(ChatRoomState &, const std::string &) {
  echo = echo ? 0 : 1;
  od_printf("`Dark green`Your chat echo is now turned `Bright green`%s`dark green`.\n\r", on_off(echo != 0));
  return CommandOutcome::stay;
}

CommandOutcome run_whisper(ChatRoomState &room, const std::string &) {
  whisper(room);
  return CommandOutcome::stay;
}

CommandOutcome run_action_line(ChatRoomState &room, const std::string &rest) {
  send_action_line(room, rest);
  return CommandOutcome::stay;
}

CommandOutcome run_whisper_line(ChatRoomState &room, const std::string &rest) {
  if (!whisper_in_one_line(room, rest))
    od_printf("`Dark Green`Whisper to whom? `bright green`/msg <handle or node> <text>\n\r");
  return CommandOutcome::stay;
}

CommandOutcome run_ignore(ChatRoomState &, const std::string &) {
  ignore_caller();
  return CommandOutcome::stay;
}

CommandOutcome run_toggle_notices(ChatRoomState &, const std::string &) {
  toggle_notices();
  return CommandOutcome::stay;
}

CommandOutcome run_toggle_bell(ChatRoomState &, const std::string &) {
  toggle_bell();
  return CommandOutcome::stay;
}

CommandOutcome run_choose_charset(ChatRoomState &, const std::string &) {
  choose_charset();
  return CommandOutcome::stay;
}

// Reading mode, for a screen reader: from now on plain lines at the cursor.
CommandOutcome run_toggle_reading(ChatRoomState &, const std::string &) {
  const bool saved = change_own_prefs([](CallerPrefs &prefs) { prefs.reading = !prefs.reading; });
  const bool on = own_prefs().reading;
  if (on) {
    // The terminal's scrolling region goes while it still takes the sequence.
    if (graphics_mode()) od_set_scroll_region(1, od_settings.screen_rows);
    set_reading_mode(true);
  } else {
    set_reading_mode(false);
    if (graphics_mode()) {
      g_clr_scr();
      print_bar("`dark green on white`", "`green`\n\r\n\r");
      keep_chat_layout();
    }
  }
  od_printf(
      "`Dark green`Reading mode (plain lines for a screen reader) is now turned `Bright green`%s`dark "
      "green`.\n\r",
      on_off(on));
  if (!saved) tell_unsaved();
  return CommandOutcome::stay;
}

CommandOutcome run_toggle_word_filter(ChatRoomState &, const std::string &) {
  toggle_word_filter();
  return CommandOutcome::stay;
}

CommandOutcome run_moderate(ChatRoomState &, const std::string &) {
  ModerateAtFire();
  return CommandOutcome::stay;
}

CommandOutcome run_scroll(ChatRoomState &, const std::string &) {
  scroll_chat_area();
  return CommandOutcome::stay;
}

// Every command of the fire, in the order of the pop-up menu and the plain
// help. The help lines, the prompt line, the menu and the dispatch all come
// from here: a new command is one more row.
struct CommandRow {
  char key;               // the key after "/" that runs it by itself; 0: typed as a word
  const char *word;       // the word that runs it typed as a line ("me"); nullptr: none
  const char *menu_item;  // its item of the pop-up menu, between the bars; nullptr: not there
  const char *help;       // its line of the plain help, after the indent; nullptr: none
  int prompt_place;       // its place on the prompt line, from 1; 0: not there
  const char *prompt;     // what follows its key there: ")uit"
  CommandOutcome (*run)(ChatRoomState &room, const std::string &rest);
  bool (*offered)() = nullptr;  // when it is this caller's at all; nullptr: always
};

const CommandRow COMMANDS[] = {
    {'\\', nullptr, " ^\\ Perform Actions ", "`Bright Blue`\\ `DarkBlue`- Perform Actiona!", 0, nullptr,
     run_canned_action},
    {'C', nullptr, " /^C Color Help ", "`Bright Blue`/C`DarkBlue` - Color Help", 7, ")olors",
     run_colour_help},
    {'Q', nullptr, " /^Q Quit Chatting ", "`Bright Blue`/Q`DarkBlue` - Quit chatting", 2, ")uit", run_quit},
    {'H', nullptr, " /^H Handle Change ", "`Bright Blue`/H `DarkBlue`- Handle Change", 6, ")andle",
     run_change_handle},
    {'L', nullptr, " /^L List Players On-line ", "`Bright Blue`/L`DarkBlue` - List Players On-line", 3,
     ")ist", run_list},
    {'P', nullptr, " /^P Page Player ", "`Bright Blue`/P`DarkBlue` - Page a Player", 4, ")age", run_page},
    {'S', nullptr, " /^S Screen Clear ", "`Bright Blue`/S`DarkBlue` - Screen Clear", 12, ")creen clear",
     run_screen_clear},
    {'T', nullptr, " /^T Toggle Chat Echo", "`Bright Blue`/T`DarkBlue` - Toggle chat echo", 11, ")oggle echo",
     run_toggle_echo},
    {'W', nullptr, " /^W Whisper ",
     "`Bright Blue`/W`DarkBlue` - Whisper (`Bright Blue`/W <name> <text>`DarkBlue` or `Bright Blue`/msg "
     "<name> <text>`DarkBlue`: in one line)",
     5, ")hisper", run_whisper},
    {0, "me", nullptr, "`Bright Blue`/me <text>`DarkBlue` - An action line: * you <text>", 0, nullptr,
     run_action_line},
    {0, "msg", nullptr, nullptr, 0, nullptr, run_whisper_line},
    {'I', nullptr, " /^I Ignore a Caller ",
     "`Bright Blue`/I`DarkBlue` - Ignore a caller, or somebody of IRC (`Bright Blue`alice@IRC`DarkBlue`) or "
     "of "
     "another board (again: hear him again)",
     8, ")gnore", run_ignore},
    {'N', nullptr, " /^N Notices On/Off ",
     "`Bright Blue`/N`DarkBlue` - Notices of others coming and going on/off", 9, ")otices",
     run_toggle_notices},
    {'B', nullptr, " /^B Name Bell On/Off ",
     "`Bright Blue`/B`DarkBlue` - Bell when your name is called on/off", 10, ")ell", run_toggle_bell},
    {'U', nullptr, " /^U Characters (UTF-8) ",
     "`Bright Blue`/U`DarkBlue` - Characters your terminal shows: UTF-8, code page 437 or automatic", 13,
     ")TF-8", run_choose_charset},
    {'R', nullptr, " /^R Reading Mode On/Off ",
     "`Bright Blue`/R`DarkBlue` - Reading mode (plain lines for a screen reader) on/off", 14, ")eading mode",
     run_toggle_reading},
    {0, "filter", nullptr, "`Bright Blue`/filter`DarkBlue` - The sysop's word filter off/on for you", 0,
     nullptr, run_toggle_word_filter, word_filter_on},
    {0, "m", nullptr, "`Bright Blue`/M`DarkBlue` - Moderate: mute, kick, ban, unmute, unban, list", 0,
     nullptr, run_moderate, ModeratorHere},
    {0, "mod", nullptr, nullptr, 0, nullptr, run_moderate, ModeratorHere},
    {'?', nullptr, " /^? Display Menu ", "`Bright Blue`/? `DarkBlue`- Display Help", 1, ") Help", show_help},
    {' ', nullptr, " <Spacebar> Scroll screen ", "`Bright Blue`<Spacebar>`DarkBlue` will scroll screen ", 0,
     nullptr, run_scroll},
};

// The menu's last item, which stands for no command.
constexpr char MENU_CANCEL_ITEM[] = " Esc to Cancel Menu";
constexpr char MENU_TITLE[] = "Tarnwick Chat Command Menu (Use NumPad)";

bool is_offered(const CommandRow &row) {
  return row.offered == nullptr || row.offered();
}

const CommandRow *row_of_key(int key) {
  for (const CommandRow &row : COMMANDS) {
    if (row.key != 0 && row.key == key && is_offered(row)) return &row;
  }
  return nullptr;
}

const CommandRow *row_of_word(const std::string &word) {
  for (const CommandRow &row : COMMANDS) {
    if (row.word != nullptr && strcasecmp(row.word, word.c_str()) == 0 && is_offered(row)) return &row;
  }
  return nullptr;
}

// The menu's rows, in its order; the cancel item follows them.
std::vector<const CommandRow *> menu_rows() {
  std::vector<const CommandRow *> rows;
  for (const CommandRow &row : COMMANDS) {
    if (row.menu_item != nullptr && is_offered(row)) rows.push_back(&row);
  }
  return rows;
}

void show_plain_help() {
  od_printf("`Bright Green`Chat Help:\n\r");
  for (const CommandRow &row : COMMANDS) {
    if (row.help != nullptr && is_offered(row)) od_printf("     %s\n\r", row.help);
  }
  // This help is the plain-text one, where the scroll keys start a line.
  od_printf("     `DarkBlue`(with ANSI or AVATAR only: in plain text a blank or 2 starts a chat line)\n\r");
}

// The pop-up menu: the chosen item becomes the key of its command; 0 for none.
int choose_from_menu() {
  const std::vector<const CommandRow *> rows = menu_rows();
  std::string items;
  for (const CommandRow *row : rows) items += std::string(row->menu_item) + "|";
  items += MENU_CANCEL_ITEM;
  od_save_screen(screen);
  int key = '?';
  const int item = od_popup_menu(MENU_TITLE, items.c_str(), 1, 1, 1, 1);
  if (item >= 1 && item <= static_cast<int>(rows.size())) {
    key = rows[static_cast<std::size_t>(item - 1)]->key;
  } else if (item == static_cast<int>(rows.size()) + 1) {
    key = 0;
  }
  put_screen_back(screen);
  return key;
}

CommandOutcome run_key(ChatRoomState &room, int key) {
  const CommandRow *row = row_of_key(key);
  return row == nullptr ? CommandOutcome::stay : row->run(room, "");
}

CommandOutcome show_help(ChatRoomState &room, const std::string &) {
  // "/?" and Enter, as in other chat rooms: the Enter asks for the menu
  // too, it does not choose its first item.
  if (odk::peek_key(QUESTION_ENTER_MS) == '\r') od_get_key(false);
  if (!graphics_mode()) {
    show_plain_help();
    return CommandOutcome::stay;
  }
  const int key = choose_from_menu();
  // "Display Menu" and Escape choose nothing more.
  if (key == '?') return CommandOutcome::stay;
  return run_key(room, key);
}

// A command typed as a line: the first letter came as the key after "/".
CommandOutcome line_command(ChatRoomState &room, int first) {
  od_printf("`Bright white`/%c", first);
  char rest[WHISPER_TYPED_MAX + 8] = "";
  od_input_str(rest, WHISPER_TYPED_MAX + 6, 32, 254);
  const TypedCommand typed = parse_command_line(std::string(1, static_cast<char>(first)) + rest);
  if (const CommandRow *row = row_of_word(typed.word)) return row->run(room, typed.rest);
  od_printf("`Bright Red`Unknown command /");
  show_record_text(typed.word.c_str());
  od_printf("`bright red`: /? for the list\n\r");
  return CommandOutcome::stay;
}

}  // namespace

std::string command_prompt(int width) {
  std::vector<const CommandRow *> placed;
  for (const CommandRow &row : COMMANDS) {
    if (row.prompt_place > 0 && is_offered(row)) placed.push_back(&row);
  }
  std::stable_sort(placed.begin(), placed.end(), [](const CommandRow *a, const CommandRow *b) {
    return a->prompt_place < b->prompt_place;
  });
  // The first `named` commands with their words, the others by their keys
  // alone: as many words as one row of the caller's screen holds.
  const auto compose = [&placed](std::size_t named, const char *between, int &shown) {
    std::string text = "`cyan`Commands ";
    shown = 9;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const CommandRow &row = *placed[i];
      if (i < named) {
        text += std::string("`bright cyan`") + row.key + "`cyan`" + row.prompt + ", ";
        shown += 1 + static_cast<int>(std::strlen(row.prompt)) + 2;
      } else {
        if (i > named) {
          text += between;
          shown += static_cast<int>(std::strlen(between));
        }
        text += std::string("`bright cyan`") + row.key;
        shown += 1;
      }
    }
    if (named >= placed.size() && !placed.empty()) {
      text.resize(text.size() - 2);  // the last ", "
      shown -= 2;
    }
    text += "`cyan`: ";
    shown += 2;
    return text;
  };
  for (std::size_t named = placed.size() + 1; named-- > 0;) {
    for (const char *between : {" ", ""}) {
      int shown = 0;
      std::string text = compose(named, between, shown);
      // The key he presses is echoed after it, on the same row.
      if (shown + 1 < width) return text;
    }
  }
  int shown = 0;
  return compose(0, "", shown);
}

CommandOutcome SlashCommand(ChatRoomState &room) {
  int prompt_row = 0, prompt_col = 0;
  od_get_cursor(&prompt_row, &prompt_col);
  // Read aloud, the prompt stays where it was said: it need not fit a row.
  const bool reading = reading_mode();
  const int width = reading ? 1000 : std::min(od_settings.caller_cols, 80) - prompt_col + 1;
  od_printf("%s", command_prompt(width).c_str());
  int key = od_get_key(true);
  if (key >= 32 && key < 127) {
    od_printf("`Bright white`");
    od_putch(key);
  }
  if (reading) {
    od_printf("\n\r");
  } else {
    erase_prompt(prompt_row, prompt_col);
  }

  if (key < 256) key = std::toupper(key);
  if (row_of_key(key) != nullptr) return run_key(room, key);
  if (key >= 'A' && key <= 'Z') return line_command(room, std::tolower(key));
  if (key > ' ' && key < 127) {
    const char word[2] = {static_cast<char>(key), '\0'};
    od_printf("`Bright Red`Unknown command /");
    show_record_text(word);
    od_printf("`bright red`: /? for the list\n\r");
  }
  return CommandOutcome::stay;
}

}  // namespace tarn
