// The sysop's configuration program, started with "config" on the local
// console: a menu that edits TARNWICK.CFG and adds the module's entry to, or
// removes it from, LORD's 3RDPARTY.DAT. Settings stay in memory until the sysop
// quits and answers Y; the file is then replaced whole (see replace_file), so
// that the nodes' kits never read half a configuration, with the lines of the
// changed settings rewritten and every other line kept (see edited).

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/cfgtext.h"
#include "config/config.h"
#include "config/moderate.h"
#include "config/relayconfig.h"
#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "messaging/callerprefs.h"
#include "messaging/exchangefiles.h"
#include "screen/screen.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

// The directory separator of this system; a LORD directory always ends in it,
// since file names are built by appending to it.
constexpr char kSeparator = '/';

// Upper-left, top, upper-right, left, lower-left, lower-right, bottom, right:
// single lines on the top and left, double lines on the bottom and right.
constexpr char kBoxChars[8] = {'\xDA', '\xC4', '\xB7', '\xB3', '\xD4', '\xBC', '\xCD', '\xBA'};

// Entry limits.
constexpr int kNameLength = 80;
constexpr int kDirectoryLength = 128;
constexpr int kNodesLength = 4;
constexpr int kPollTimeLength = 10;
constexpr int kRecapLinesLength = 2;
constexpr int kPeersLength = 200;
// The eight lines every TARNWICK.CFG has, in their fixed order; the lines of
// later keywords follow them.
constexpr std::size_t kFixedLines = 8;

struct Settings {
  std::string sysop_name = "No Name";
  std::string bbs_name = "No Board";
  std::string lord_directory = "/lord/";
  bool logging = true;
  std::string nodes = "2";
  std::string install_state = ";FALSE";
  std::string poll_time = "50";
  std::string recap_lines = "10";
  bool live_typing = false;
  bool major = false;  // held in majorbbs while the program runs
  // --- The IRC relay's keywords, in relay_keywords() order, as text.
  std::vector<std::string> relay = relay_defaults();
  // The other boards' relays, as one list of masks separated by blanks.
  std::string peers;
  // The moderators at the fire, as one list of names separated by ", ".
  std::string moderators;

  static std::vector<std::string> relay_defaults() {
    std::vector<std::string> values;
    for (const RelayKeyword &keyword : relay_keywords()) values.emplace_back(keyword.default_value);
    return values;
  }
};

bool equal_ignoring_case(const std::string &a, const char *b) {
  return ::strcasecmp(a.c_str(), b) == 0;
}

// The value of a "Keyword value" line: the first word and the blanks after it
// skipped. A line without a value reads as empty.
std::string value_of(const std::string &line) {
  const auto space = line.find(' ');
  if (space == std::string::npos) return "";
  const auto value = line.find_first_not_of(" \t", space);
  return value == std::string::npos ? "" : line.substr(value);
}

// A family directory usually sits inside LORD's: the directory above the
// program's is the LORD directory when it holds LORD's player file.
std::string default_lord_directory() {
  std::string above(doorpath);
  while (!above.empty() && above.back() == kSeparator) above.pop_back();
  const auto slash = above.rfind(kSeparator);
  if (slash != std::string::npos) {
    above.resize(slash + 1);
    if (file_exists((above + "PLAYER.DAT").c_str())) return above;
  }
  return "/lord/";
}

// The keyword of the other boards' relays: several masks on a line, and as
// many such lines as the sysop likes; the program shows and edits them as one
// list.
constexpr const char *kPeersKeyword = "RelayPeers";

// The keyword of the moderators: LORD names (which may hold blanks) or
// game:account, separated by commas, on as many lines as the sysop likes;
// the program shows and edits them as one list.
constexpr const char *kModeratorsKeyword = "Moderators";

// The names of a Moderators value (up to a comment), added to `joined`.
std::string joined_names(const std::string &text, std::string joined = "") {
  const std::string value = text.substr(0, text.find(';'));
  std::size_t at = 0;
  while (at <= value.size()) {
    const std::size_t comma = std::min(value.find(',', at), value.size());
    const std::string item = value.substr(at, comma - at);
    at = comma + 1;
    const std::size_t first = item.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    if (!joined.empty()) joined += ", ";
    joined += item.substr(first, item.find_last_not_of(" \t") - first + 1);
  }
  return joined;
}

std::string joined_words(const std::string &text, std::string joined = "") {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t,", at);
    if (start == std::string::npos) break;
    const std::size_t end = std::min(text.find_first_of(" \t,", start), text.size());
    if (!joined.empty()) joined += ' ';
    joined += text.substr(start, end - start);
    at = end;
  }
  return joined;
}

// Reads TARNWICK.CFG: the first eight lines by position, each belonging to one
// setting whatever it says, so that an empty value never moves the lines after
// it; the later keywords by name, the last line of a keyword winning as it does
// for the nodes. Lines missing at the end of a short file leave their settings
// at the defaults; so does a file that cannot be read. The file's lines are
// kept for the save.
void read_settings(Settings &settings, ConfigText &file) {
  majorbbs = 'N';
  settings.lord_directory = default_lord_directory();
  if (!file_exists(configfile)) return;
  std::string content;
  if (!read_whole_file(configfile, content)) return;
  file = ConfigText(content);
  const auto line = [&](std::size_t number) { return file.line(number - 1); };

  const auto has = [&](std::size_t number) { return file.size() >= number; };
  if (has(1)) settings.sysop_name = value_of(line(1));
  if (has(2)) settings.bbs_name = value_of(line(2));
  if (has(3)) settings.lord_directory = value_of(line(3));
  if (has(4)) settings.nodes = value_of(line(4));
  if (has(5)) settings.logging = !equal_ignoring_case(line(5), "DisableLogging");
  if (has(6)) settings.install_state = line(6);
  if (has(7)) majorbbs = equal_ignoring_case(value_of(line(7)), "TRUE") ? 'Y' : 'N';
  if (has(8)) settings.poll_time = value_of(line(8));
  // The later keywords by name, wherever they stand after the eighth line.
  for (std::size_t i = kFixedLines; i < file.size(); ++i) {
    const std::string &text = file.line(i);
    const std::string keyword = text.substr(0, text.find(' '));
    if (equal_ignoring_case(keyword, "RecapLines")) settings.recap_lines = value_of(text);
    if (equal_ignoring_case(keyword, "LiveTyping"))
      settings.live_typing = switched_on(value_of(text).c_str());
    // The IRC relay's keywords.
    const auto relay = relay_keywords();
    for (std::size_t k = 0; k < relay.size(); ++k) {
      if (equal_ignoring_case(keyword, relay[k].keyword)) settings.relay[k] = value_of(text);
    }
  }
  for (std::size_t i : file.find_all(kPeersKeyword, kFixedLines))
    settings.peers = joined_words(ConfigText::rest_of(file.line(i)), settings.peers);
  for (std::size_t i : file.find_all(kModeratorsKeyword, kFixedLines))
    settings.moderators = joined_names(ConfigText::rest_of(file.line(i)), settings.moderators);
}

// The eight lines in their fixed order.
std::string fixed_line(std::size_t index, const Settings &settings) {
  switch (index) {
    case 0:
      return "SysopName " + settings.sysop_name;
    case 1:
      return "SystemName " + settings.bbs_name;
    case 2:
      return "LastDir " + settings.lord_directory;
    case 3:
      return "Nodes " + settings.nodes;
    case 4:
      return settings.logging ? ";DisableLogging" : "DisableLogging";
    case 5:
      return settings.install_state;
    case 6:
      return settings.major ? "MBBS TRUE" : "MBBS FALSE";
    default:
      return "PollTime " + settings.poll_time;
  }
}

// What the log says of a changed setting: the two values, or for a password
// only that it changed.
std::string change_text(const std::string &name, const std::string &before, const std::string &after,
                        bool secret = false) {
  if (secret) return name + (after.empty() ? " removed" : " changed");
  return name + " \"" + before + "\" -> \"" + after + "\"";
}

// The later keywords the program keeps: the keyword, its value as written,
// whether the file must hold it, whether it is a secret.
struct LaterLine {
  std::string keyword;
  std::string value;
  bool required;
  bool secret;
};

std::vector<LaterLine> later_lines(const Settings &settings) {
  std::vector<LaterLine> lines = {
      {"RecapLines", settings.recap_lines, true, false},
      {"LiveTyping", settings.live_typing ? "Yes" : "No", true, false},
  };
  // The IRC relay's keywords ("tarnwick relay"; nodes ignore them), written
  // only once the sysop set one of them, so that a board without the relay
  // keeps the file it always had.
  const auto relay = relay_keywords();
  const bool relay_set = settings.relay != Settings::relay_defaults();
  for (std::size_t k = 0; k < relay.size(); ++k)
    lines.push_back({relay[k].keyword, settings.relay[k], relay_set, relay[k].secret});
  return lines;
}

// A keyword whose lines the program shows as one list: when the list
// changed, the whole of it goes on the first of its lines and the others go
// (none when it is empty now); otherwise its lines stay as they were.
void edit_list(ConfigText &file, const char *keyword, const std::string &before, const std::string &after,
               std::vector<std::string> &changes) {
  if (after == before) return;
  changes.push_back(change_text(keyword, before, after));
  std::vector<std::size_t> at = file.find_all(keyword, kFixedLines);
  while (at.size() > 1) {
    file.remove(at.back());
    at.pop_back();
  }
  const std::string line = std::string(keyword) + " " + after;
  if (at.empty()) {
    if (!after.empty()) file.append(line);
  } else if (after.empty()) {
    file.remove(at.front());
  } else {
    file.set(at.front(), line);
  }
}

// The file to save: the lines read, with only the lines of the settings that
// changed from `before` (as read) to `after` rewritten in place; lines the file
// lacks are added at its end, the eight fixed ones first. `changes` gets one
// text per changed setting.
ConfigText edited(ConfigText file, const Settings &before, const Settings &after,
                  std::vector<std::string> &changes) {
  static const char *const kFixedNames[kFixedLines] = {"SysopName", "SystemName",    "LastDir", "Nodes",
                                                       "Logging",   "Install state", "MBBS",    "PollTime"};
  for (std::size_t i = 0; i < kFixedLines; ++i) {
    const std::string old_line = fixed_line(i, before);
    const std::string new_line = fixed_line(i, after);
    if (i >= file.size()) {
      file.append(new_line);
    } else if (old_line != new_line) {
      file.set(i, new_line);
    }
    if (old_line != new_line) {
      changes.push_back(i == 4   ? std::string("Logging ") + (after.logging ? "on" : "off")
                        : i == 5 ? change_text(kFixedNames[i], old_line, new_line)
                        : i == 6 ? std::string("MBBS ") + (after.major ? "TRUE" : "FALSE")
                                 : change_text(kFixedNames[i], value_of(old_line), value_of(new_line)));
    }
  }
  const std::vector<LaterLine> old_lines = later_lines(before);
  const std::vector<LaterLine> new_lines = later_lines(after);
  for (std::size_t k = 0; k < new_lines.size(); ++k) {
    const LaterLine &now = new_lines[k];
    const bool changed = now.value != old_lines[k].value;
    if (changed) changes.push_back(change_text(now.keyword, old_lines[k].value, now.value, now.secret));
    const std::optional<std::size_t> at = file.find_last(now.keyword, kFixedLines);
    if (at && changed) {
      file.set(*at, now.keyword + " " + now.value);
    } else if (!at && (changed || now.required)) {
      file.append(now.keyword + " " + now.value);
    }
  }
  edit_list(file, kPeersKeyword, before.peers, after.peers, changes);
  edit_list(file, kModeratorsKeyword, before.moderators, after.moderators, changes);
  return file;
}

// The text of a new file with these settings.
std::string settings_text(const Settings &settings) {
  std::vector<std::string> changes;
  return edited(ConfigText(), settings, settings, changes).text();
}

char yes_no(bool value) {
  return value ? 'Y' : 'N';
}

void draw_menu(const Settings &settings) {
  g_clr_scr();
  od_printf("`bright red`                    %s Configuration\n\r", od_settings.program_name);
  od_printf("`dark green`                    A chat room by the fire for LORD\n\r");
  od_printf("`dark red`");
  od_repeat(od_settings.term_ansi || od_settings.term_avatar ? '\xC4' : '-', 79);
  od_printf("\n\r`dark green`");

  const auto item = [](char key, const char *label, const char *value) {
    od_printf("`dark green`  [`bright green`%c`dark green`] %s`yellow`%s\n\r", key, label, value);
  };
  const char logging[2] = {yes_no(settings.logging), '\0'};
  const char major[2] = {majorbbs == 'Y' ? 'Y' : 'N', '\0'};
  item('1', "SysOp Name: ", settings.sysop_name.c_str());
  item('2', "BBS Name: ", settings.bbs_name.c_str());
  item('3', "Lord Directory: ", settings.lord_directory.c_str());
  item('4', "Use Logging: ", logging);
  item('5', "Total Number of Nodes: ", settings.nodes.c_str());
  item('6', "Is this a Major BBS System: ", major);
  item('8', "Keyboard Polling Rate (in ms): ", settings.poll_time.c_str());
  const char live[2] = {yes_no(settings.live_typing), '\0'};
  item('9', "Recap Lines When Sitting Down: ", settings.recap_lines.c_str());
  item('0', "Show Lines While Typing: ", live);
  const std::string callers = std::to_string(read_all_prefs(settings.lord_directory.c_str()).size());
  item('C', "Callers With Their Own Settings: ", callers.c_str());

  item('R', "IRC Relay: ", settings.relay[0].empty() ? "off" : settings.relay[0].c_str());
  item('M',
       "Moderators (/M at the fire): ", settings.moderators.empty() ? "(none)" : settings.moderators.c_str());
  const std::string twits = std::to_string(twit_list_lines().size());
  item('T', "Board's Ignore List (twits): ", twits.c_str());

  od_printf("\n\r`dark green`  [`bright green`I`dark green`] Install %s\n\r", od_settings.program_name);
  od_printf("`dark green`  [`bright green`U`dark green`] Uninstall %s\n\r", od_settings.program_name);
  od_printf("`dark green`  [`bright green`Q`dark green`] Quit Configuration\n\r");

  // LORD runs more nodes than are set here: a caller on one of the others
  // could not visit.
  const int lord_nodes = highest_lord_node(settings.lord_directory);
  const long set = std::strtol(settings.nodes.c_str(), nullptr, 10);
  if (lord_nodes > set) {
    od_printf(
        "\n\r`bright red`  LORD's directory has NODE%d.DAT, but the nodes are set to %ld: a caller on\n\r",
        lord_nodes, set);
    od_printf("`bright red`  a node above %ld cannot visit. Set the nodes (5) to %d or more.\n\r", set,
              lord_nodes);
  }
}

// The box in which the chosen action asks and reports.
void open_prompt_box() {
  if (od_settings.term_ansi || od_settings.term_avatar || od_settings.term_rip) {
    od_draw_box(5, 12, 75, 16);
    od_set_cursor(14, 7);
  } else {
    od_printf("\n\r");
  }
}

std::string read_entry(int max_length, unsigned char low, unsigned char high) {
  std::vector<char> buffer(static_cast<std::size_t>(max_length) + 1, '\0');
  od_input_str(buffer.data(), max_length, low, high);
  return buffer.data();
}

// The sysop's shell gets a clean screen in its own colours back.
void clear_for_the_shell() {
  od_set_attrib(0x07);
  od_clr_scr();
}

[[noreturn]] void leave(int errorlevel) {
  clear_for_the_shell();
  od_exit(errorlevel, false);
}

// A secret typed with a star shown for each character.
std::string read_secret(int max_length) {
  std::string typed;
  for (;;) {
    const int key = od_get_key(true);
    if (key == '\r' || key == '\n') break;
    if ((key == 8 || key == 127) && !typed.empty()) {
      typed.pop_back();
      od_printf("%c %c", 8, 8);
    } else if (key >= 32 && key < 127 && static_cast<int>(typed.size()) < max_length) {
      typed += static_cast<char>(key);
      od_putch('*');
    }
  }
  od_printf("\n\r");
  return typed;
}

// --- The IRC relay's settings: a screen of their own, one key each.
void relay_menu(Settings &settings) {
  const auto relay = relay_keywords();
  for (;;) {
    g_clr_scr();
    od_printf("`bright red`                    IRC Relay (tarnwick relay)\n\r");
    od_printf(
        "`dark green`          Joins this board's fire to one IRC channel; see SYSOP.md.\n\r`dark red`");
    od_repeat(od_settings.term_ansi || od_settings.term_avatar ? '\xC4' : '-', 79);
    od_printf("\n\r");
    std::string keys;
    for (std::size_t k = 0; k < relay.size(); ++k) {
      const char key = static_cast<char>('1' + k);
      keys += key;
      // A password is never shown, only whether there is one.
      const std::string value =
          relay[k].secret ? (settings.relay[k].empty() ? "(none)" : "(set)") : settings.relay[k];
      od_printf("`dark green`  [`bright green`%c`dark green`] %s`yellow`%s\n\r", key, relay[k].label,
                value.c_str());
    }
    const char peers_key = static_cast<char>('1' + relay.size());
    od_printf("`dark green`  [`bright green`%c`dark green`] Other Boards' Relays (IRC masks): `yellow`%s\n\r",
              peers_key, settings.peers.empty() ? "(none)" : settings.peers.c_str());
    od_printf("\n\r`dark green`  [`bright green`Q`dark green`] Back to the main menu\n\r");
    const char key = od_get_answer((keys + peers_key + "Q").c_str());
    if (key == 'Q') return;
    if (key == peers_key) {
      open_prompt_box();
      od_printf("`bright green`Enter the other boards' relays (nick!user@host, blanks between)`yellow`");
      config_box_next_line();
      settings.peers = joined_words(read_entry(kPeersLength, 32, 127));
      continue;
    }
    const std::size_t k = static_cast<std::size_t>(key - '1');
    open_prompt_box();
    if (relay[k].yes_no) {
      settings.relay[k] = switched_on(settings.relay[k].c_str()) ? "No" : "Yes";
      continue;
    }
    od_printf("`bright green`Enter the %s`yellow`", relay[k].label);
    config_box_next_line();
    settings.relay[k] = relay[k].secret ? read_secret(kNameLength) : read_entry(kDirectoryLength, 32, 127);
  }
}

// --- The board's ignore list: written to TARNMOD.DAT at once (it is the
// nodes' file, not part of TARNWICK.CFG), as `tarnwick twit` does.
void twit_menu() {
  std::string said;
  for (;;) {
    g_clr_scr();
    od_printf("`bright red`                    The Board's Ignore List\n\r");
    od_printf(
        "`dark green`   Players and IRC nick masks whose lines reach no fire (nor the relay's channel).\n\r"
        "`dark red`");
    od_repeat(od_settings.term_ansi || od_settings.term_avatar ? '\xC4' : '-', 79);
    od_printf("\n\r");
    const std::vector<std::string> lines = twit_list_lines();
    constexpr std::size_t kShown = 12;
    for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) {
      od_printf("`yellow`  ");
      show_record_text(lines[i].c_str());
      od_printf("\n\r");
    }
    if (lines.size() > kShown)
      od_printf("`dark green`  ... and %d more (tarnwick twit <dir> list)\n\r",
                static_cast<int>(lines.size() - kShown));
    if (lines.empty()) od_printf("`dark green`  Nobody is on the board's ignore list.\n\r");
    if (!said.empty()) {
      od_printf("\n\r`bright green`  ");
      show_record_text(said.c_str());
      od_printf("\n\r");
    }
    od_printf(
        "\n\r`dark green`  [`bright green`A`dark green`] Add   [`bright green`D`dark green`] Delete   "
        "[`bright green`Q`dark green`] Back to the main menu\n\r");
    const char key = od_get_answer("ADQ");
    if (key == 'Q') return;
    open_prompt_box();
    od_printf("`bright green`LORD name, handle, node, game:account or IRC mask (nick!user@host)`yellow`");
    config_box_next_line();
    const std::string given = read_entry(kNameLength, 32, 127);
    said.clear();
    if (given.empty()) continue;
    std::string result;
    const bool done = change_twit_list(key == 'A', given, sysop_login(), result);
    said = done ? result : "Not done: " + result;
  }
}

// The file keeps the lines read, with only those of the changed settings
// rewritten (see edited). A relay password in it makes it unreadable to
// others than its owner and group; the log names each change, never a
// password.
void save_and_quit(const ConfigText &file, const Settings &before, Settings after) {
  if (!file_exists((std::string(doorpath) + "GAMELIST.DAT").c_str()))
    od_printf("`green`Be sure to create the GAMELIST.DAT file (see docs for info).\n\r");
  od_set_cursor(15, 7);
  od_printf(
      "`green`Save any changes (Choose `bright green`Y`green` if you Installed or Uninstalled)? "
      "(`bright green`Y`green`/`bright green`N`green`) ");
  if (od_get_answer("YN") == 'N') leave(0);

  after.major = majorbbs == 'Y';
  std::vector<std::string> changes;
  const std::string text = edited(file, before, after, changes).text();
  bool secret = false;
  const auto relay = relay_keywords();
  for (std::size_t k = 0; k < relay.size(); ++k)
    secret = secret || (relay[k].secret && !after.relay[k].empty());
  std::string reason;
  if (replace_file(configfile, text, reason, secret ? S_IRWXO : 0)) {
    const std::string saved = std::string("Configuration saved to ") + configfile;
    if (changes.empty()) od_log_write((saved + ": no setting changed").c_str());
    for (const std::string &change : changes) od_log_write((saved + ": " + change).c_str());
    clear_for_the_shell();
    // The running nodes and the relay read the file again at their next pass
    // (a board without a file before has none running).
    if (file.size() > 0 && after.nodes != before.nodes) {
      od_printf("Nodes is %s now: the running nodes and relay take it at once, restart nothing.\n\r",
                after.nodes.c_str());
    }
    od_exit(0, false);
  }
  // The old file, if there was one, is still whole; tell the sysop, and end
  // with an errorlevel that says the save failed.
  od_log_write(("Configuration not saved: " + reason).c_str());
  od_printf("\n\r\n\r`bright red`Unable to save %s (%s).\n\r", configfile, reason.c_str());
  od_printf("`bright red`Nothing was changed. Hit a key\n\r");
  od_get_key(true);
  leave(1);
}

// Clears one caller's own settings (ignore list, notices, bell) at once: the
// file is the nodes', not part of TARNWICK.CFG.
void clear_caller_settings(const Settings &settings) {
  od_printf("`bright green`Clear the settings of which caller (LORD name or account)?`yellow`");
  config_box_next_line();
  od_printf("`bright green`Caller: `yellow`");
  const std::string wanted = read_entry(20, 32, 127);
  if (wanted.empty()) return;
  const std::vector<CallerPrefs> entries = read_all_prefs(settings.lord_directory.c_str());
  const CallerPrefs *chosen = nullptr;
  for (const CallerPrefs &entry : entries) {
    if (::strcasecmp(entry.name, wanted.c_str()) == 0 || std::to_string(entry.account) == wanted)
      chosen = &entry;
  }
  od_set_cursor(14, 7);
  od_clr_line();
  od_set_cursor(15, 7);
  od_clr_line();
  od_set_cursor(14, 7);
  if (chosen == nullptr) {
    od_printf("`bright red`No caller of that name or account has settings. Hit a key");
  } else if (clear_prefs(chosen->who(), chosen->name)) {
    od_printf("`bright green`The settings of %s (account %d) are cleared. Hit a key", chosen->name,
              static_cast<int>(chosen->account));
  } else {
    od_printf("`bright red`%s could not be written (see the log). Hit a key", PREFS_FILE_NAME);
  }
  od_get_key(true);
}

}  // namespace

std::string default_configuration_text(const std::string &lord_directory, const std::string &nodes) {
  Settings settings;
  settings.lord_directory = lord_directory;
  settings.nodes = nodes;
  return settings_text(settings);
}

void TarnConfig() {
  // The sysop's own console, which is an ANSI terminal: no drop file and no
  // serial port say otherwise.
  od_settings.force_local = true;
  od_settings.term_ansi = true;
  // No caller, no caller's status line ("Node 0 Time left: 1440 min").
  od_settings.status_shown = false;
  od_init();
  // The sysop at his own console is no caller: no inactivity limit, and a day
  // rather than a caller's hour before the kit would end the session; and
  // TARNWICK.CFG changing meanwhile (saved by another run of this program)
  // brings no caller's limits into his session.
  odk::stop_following_config_file();
  od_settings.inactivity_seconds = 0;
  od_settings.minutes_left = 24 * 60;
  std::snprintf(od_settings.status_help, sizeof od_settings.status_help,
                "%s - [F1]=User Info [F10]=Disable Status Line", MAKER_NOTICE);
  std::memcpy(od_settings.box_chars, kBoxChars, sizeof kBoxChars);

  Settings settings;
  ConfigText file;
  read_settings(settings, file);
  settings.major = majorbbs == 'Y';
  const Settings as_read = settings;

  for (;;) {
    draw_menu(settings);
    const char key = od_get_answer("123456890CRMTIUQ");
    if (key == 'R') {
      relay_menu(settings);
      continue;
    }
    if (key == 'T') {
      twit_menu();
      continue;
    }
    open_prompt_box();
    switch (key) {
      case '1':
        od_printf("`bright green`Enter the SysOp Name: `yellow`");
        settings.sysop_name = read_entry(kNameLength, 32, 127);
        break;
      case '2':
        od_printf("`bright green`Enter the BBS Name: `yellow`");
        settings.bbs_name = read_entry(kNameLength, 32, 127);
        break;
      case '3':
        od_printf("`bright green`Enter the Lord Directory: `yellow`");
        config_box_next_line();
        settings.lord_directory = read_entry(kDirectoryLength, 32, 127);
        // An empty entry stays empty (the current directory) rather than
        // becoming the root.
        if (!settings.lord_directory.empty() && settings.lord_directory.back() != kSeparator) {
          settings.lord_directory += kSeparator;
        }
        break;
      case '4':
        settings.logging = !settings.logging;
        break;
      case '5':
        od_printf("`bright green`Enter the Total Number of Nodes: `yellow`");
        settings.nodes = read_entry(kNodesLength, '0', '9');
        break;
      case '6':
        majorbbs = majorbbs == 'Y' ? 'N' : 'Y';
        break;
      case '8':
        od_printf("`bright green`Higher poll times reduce CPU usage (0 - wait for user input)`yellow`");
        config_box_next_line();
        od_printf("`bright green`Enter poll time in milliseconds (50 default): `yellow`");
        settings.poll_time = read_entry(kPollTimeLength, '0', '9');
        break;
      case '9':
        od_printf("`bright green`Lines said before shown on sitting down (0 - none, 50 most)`yellow`");
        config_box_next_line();
        od_printf("`bright green`Enter the number of recap lines (10 default): `yellow`");
        settings.recap_lines = read_entry(kRecapLinesLength, '0', '9');
        break;
      case '0':
        settings.live_typing = !settings.live_typing;
        break;
      case 'C':
        clear_caller_settings(settings);
        break;
      case 'M':
        od_printf("`bright green`LORD names or game:account, commas between (Enter: none)`yellow`");
        config_box_next_line();
        settings.moderators = joined_names(read_entry(kPeersLength, 32, 127));
        break;
      case 'I':
        if (InstallIGM(settings.lord_directory.c_str()) == InstallResult::success) {
          settings.install_state = ";TRUE";
        }
        break;
      case 'U':
        switch (UninstallIGM(settings.lord_directory.c_str())) {
          case InstallResult::success:
            settings.install_state = ";FALSE";
            break;
          case InstallResult::empty_file:
            clear_for_the_shell();
            return;
          case InstallResult::failure:
            break;
        }
        break;
      case 'Q':
        save_and_quit(file, as_read, settings);
        break;
      default:
        break;
    }
  }
}

}  // namespace tarn
