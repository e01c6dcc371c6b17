// The chat room's commands: "\" performs a canned action, "/" opens the
// command prompt (help and menu, colours, handle, quit, list, page, screen
// clear, echo, whisper, ignore, notices, the name bell, the caller's
// characters, scroll). Each command runs to its end inside one pass
// of the loop; only the handle, echo and the chosen target outlive it.
#include <strings.h>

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
#include "messaging/chatfiles.h"
#include "messaging/exchangefiles.h"
#include "messaging/messaging.h"
#include "messaging/pace.h"
#include "screen/screen.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

// How long an Enter after "/?" counts as part of it.
constexpr int QUESTION_ENTER_MS = 400;

constexpr char MENU_TITLE[] = "Tarnwick Chat Command Menu (Use NumPad)";
constexpr char MENU_ITEMS[] =
    " ^\\ Perform Actions | /^C Color Help | /^Q Quit Chatting | /^H Handle Change | /^L List Players "
    "On-line | "
    "/^P Page Player | /^S Screen Clear | /^T Toggle Chat Echo| /^W Whisper | /^I Ignore a Caller | "
    "/^N Notices On/Off | /^B Name Bell On/Off | /^U Characters (UTF-8) | /^? Display Menu | <Spacebar> "
    "Scroll "
    "screen | Esc to Cancel Menu";
// The key each menu item stands for; the last item stands for none.
constexpr char MENU_KEYS[] = "\\CQHLPSTWINBU? ";

bool is_word(const char *text, const char *longer, const char *shorter) {
  return strcasecmp(text, longer) == 0 || strcasecmp(text, shorter) == 0;
}

void show_plain_help() {
  od_printf("`Bright Green`Chat Help:\n\r");
  od_printf("     `Bright Blue`\\ `DarkBlue`- Perform Actiona!\n\r");
  od_printf("     `Bright Blue`/C`DarkBlue` - Color Help\n\r");
  od_printf("     `Bright Blue`/Q`DarkBlue` - Quit chatting\n\r");
  od_printf("     `Bright Blue`/H `DarkBlue`- Handle Change\n\r");
  od_printf("     `Bright Blue`/L`DarkBlue` - List Players On-line\n\r");
  od_printf("     `Bright Blue`/P`DarkBlue` - Page a Player\n\r");
  od_printf("     `Bright Blue`/S`DarkBlue` - Screen Clear\n\r");
  od_printf("     `Bright Blue`/T`DarkBlue` - Toggle chat echo\n\r");
  od_printf(
      "     `Bright Blue`/W`DarkBlue` - Whisper (`Bright Blue`/W <name> <text>`DarkBlue` or `Bright "
      "Blue`/msg <name> <text>`DarkBlue`: in one line)\n\r");
  od_printf("     `Bright Blue`/me <text>`DarkBlue` - An action line: * you <text>\n\r");
  od_printf("     `Bright Blue`/I`DarkBlue` - Ignore a caller (again: hear him again)\n\r");
  od_printf("     `Bright Blue`/N`DarkBlue` - Notices of others coming and going on/off\n\r");
  od_printf("     `Bright Blue`/B`DarkBlue` - Bell when your name is called on/off\n\r");
  od_printf(
      "     `Bright Blue`/U`DarkBlue` - Characters your terminal shows: UTF-8, code page 437 or "
      "automatic\n\r");
  od_printf("     `Bright Blue`/? `DarkBlue`- Display Help\n\r");
  od_printf("     `Bright Blue`<Spacebar>`DarkBlue` will scroll screen \n\r");
  // This help is the plain-text one, where the scroll keys start a line.
  od_printf("     `DarkBlue`(with ANSI or AVATAR only: in plain text a blank or 2 starts a chat line)\n\r");
}

// The pop-up menu: the chosen item becomes the key of its command.
int choose_from_menu() {
  od_save_screen(screen);
  int key = '?';
  int item = od_popup_menu(MENU_TITLE, MENU_ITEMS, 1, 1, 1, 1);
  if (item >= 1 && item <= static_cast<int>(sizeof MENU_KEYS - 1)) {
    key = MENU_KEYS[item - 1];
  } else if (item == static_cast<int>(sizeof MENU_KEYS)) {
    key = 0;  // "Esc to Cancel Menu"
  }
  od_restore_screen(screen);
  return key;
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

void send_whisper(const ChatRoomState &room, int to, const std::string &name, const char *text1,
                  const char *text2, const char *text3) {
  Outgoing send;
  send.shown = "/W " + name;
  send.deliver = [handle = std::string(room.handle), to, line_1 = std::string(text1),
                  line_2 = std::string(text2), line_3 = std::string(text3)] {
    ChatAction(handle.c_str(), "WHISPER", to, 0, 0);
    Announce(line_1.c_str(), line_2.c_str(), line_3.c_str(), to, 0);
  };
  send_paced(std::move(send));
}

// "<handle or node> <text>": the whisper goes at once. False when the typed
// text is no such pair (then it is a name to look up).
bool whisper_in_one_line(const ChatRoomState &room, const std::string &typed) {
  int to = 0;
  std::string text;
  const std::vector<std::string> handles = handles_at_fire();
  if (!split_whisper(typed, handles, to, text)) return false;
  if (to == std::atoi(node)) {
    od_printf("`Dark Green`Whispering to yourself would be silly!\n\r");
    return true;
  }
  char line[CHAT_RECORD_SIZE];
  std::snprintf(line, sizeof line, "`Bright Green`%s`Dark Green` : %.*s\n\r", room.handle,
                max_line_length(room.handle), text.c_str());
  send_whisper(room, to, handles[static_cast<std::size_t>(to - 1)], line, "", "");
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
  // "<name> <text>" whispers in one line, without the window.
  prompt.own_answer = [&room](const std::string &typed) { return whisper_in_one_line(room, typed); };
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
    od_restore_screen(screen);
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
  if (prefs.ignored.empty()) {
    od_printf("`Dark Green`You are not ignoring anybody.\n\r");
    return;
  }
  od_printf("`Dark Green`You are ignoring:\n\r");
  for (const IgnoredCaller &caller : prefs.ignored) {
    od_printf("   ");
    show_name(caller.name);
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
    if (named == nullptr) return false;
    list.restore();
    toggle_ignored(named->who(), named->name, named->name);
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
  od_restore_screen(screen);
  od_printf("`Dark green`Your characters are now `Bright green`%s`dark green`.\n\r", charset_words(choice));
  if (!saved) od_printf("`Bright Red`It could not be saved: it holds for this visit only.\n\r");
}

// The keys that are commands by themselves after "/"; another letter starts
// a command typed as a line.
constexpr char SINGLE_KEYS[] = "?\\CQHLPSTWINBU";

// "/me waves": an action line to the whole fire, at the pace of a line.
void send_action_line(const ChatRoomState &room, const std::string &text) {
  if (text.empty()) return;
  const std::string composed = std::string("`Bright Magenta`* ") + room.handle + " " +
                               text.substr(0, static_cast<std::size_t>(max_line_length(room.handle))) +
                               "\n\r";
  Outgoing send;
  send.shown = "/me " + text;
  send.deliver = [composed] { Announce(composed.c_str(), "", "", NODE_EVERYONE, 0); };
  send_paced(std::move(send));
}

// A command typed as a line: the first letter came as the key after "/".
void line_command(ChatRoomState &room, int first) {
  od_printf("`Bright white`/%c", first);
  char rest[WHISPER_TYPED_MAX + 8] = "";
  od_input_str(rest, WHISPER_TYPED_MAX + 6, 32, 254);
  const TypedCommand typed = parse_command_line(std::string(1, static_cast<char>(first)) + rest);
  switch (typed.command) {
    case LineCommand::me:
      send_action_line(room, typed.rest);
      break;
    case LineCommand::msg:
      if (!whisper_in_one_line(room, typed.rest))
        od_printf("`Dark Green`Whisper to whom? `bright green`/msg <handle or node> <text>\n\r");
      break;
    case LineCommand::unknown:
      od_printf("`Bright Red`Unknown command /");
      show_record_text(typed.word.c_str());
      od_printf("`bright red`: /? for the list\n\r");
      break;
  }
}

}  // namespace

TypedCommand parse_command_line(const std::string &typed) {
  TypedCommand parsed;
  const std::string text = trimmed(typed);
  const std::size_t blank = text.find(' ');
  parsed.word = text.substr(0, blank);
  parsed.rest = blank == std::string::npos ? "" : trimmed(text.substr(blank + 1));
  if (strcasecmp(parsed.word.c_str(), "me") == 0) parsed.command = LineCommand::me;
  if (strcasecmp(parsed.word.c_str(), "msg") == 0) parsed.command = LineCommand::msg;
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
      od_restore_screen(screen);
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

CommandOutcome SlashCommand(ChatRoomState &room) {
  int prompt_row = 0, prompt_col = 0;
  od_get_cursor(&prompt_row, &prompt_col);
  od_printf(
      "`cyan`Commands `bright cyan`?`cyan`) Help, `bright cyan`Q`cyan`)uit, `bright cyan`L`cyan`)ist, "
      "`bright "
      "cyan`P`cyan`)age, `bright cyan`W`cyan`)hisper, `bright cyan`H`cyan`)andle, `bright "
      "cyan`C`cyan`)olors, "
      "`bright cyan`I`cyan`)gnore: ");
  int key = od_get_key(true);
  if (key >= 32 && key < 127) {
    od_printf("`Bright white`");
    od_putch(key);
  }
  erase_prompt(prompt_row, prompt_col);

  if (key < 256) key = std::toupper(key);
  if (key >= 'A' && key <= 'Z' && std::strchr(SINGLE_KEYS, key) == nullptr) {
    line_command(room, std::tolower(key));
    return CommandOutcome::stay;
  }
  if (key > ' ' && key < 127 && std::strchr(SINGLE_KEYS, key) == nullptr) {
    const char word[2] = {static_cast<char>(key), '\0'};
    od_printf("`Bright Red`Unknown command /");
    show_record_text(word);
    od_printf("`bright red`: /? for the list\n\r");
    return CommandOutcome::stay;
  }
  if (key == '?') {
    // "/?" and Enter, as in other chat rooms: the Enter asks for the menu
    // too, it does not choose its first item.
    if (odk::peek_key(QUESTION_ENTER_MS) == '\r') od_get_key(false);
    if (graphics_mode()) {
      key = choose_from_menu();
    } else {
      show_plain_help();
    }
  }
  if (key == '\\') CannedAction(room);
  if (key == 'C') ColorHelp();
  if (key == 'H' && !change_handle(room)) return CommandOutcome::leave_room;
  if (key == 'Q') return CommandOutcome::quit;
  if (key == 'L') {
    ListTarnOnLine();
    g_pause();
    g_clr_scr();
    od_restore_screen(screen);
  }
  if (key == 'P') page(room);
  if (key == 'S') {
    g_clr_scr();
    print_bar("`dark blue on white`", "`green`\n\r\n\r");
  }
  if (key == 'T') {
    echo = echo ? 0 : 1;
    od_printf("`Dark green`Your chat echo is now turned `Bright green`%s`dark green`.\n\r",
              echo ? "On" : "Off");
  }
  if (key == 'W') whisper(room);
  if (key == 'I') ignore_caller();
  if (key == 'N') toggle_notices();
  if (key == 'B') toggle_bell();
  if (key == 'U') choose_charset();
  if (key == ' ') scroll_chat_area();
  return CommandOutcome::stay;
}

}  // namespace tarn
