// The sysop's configuration program, started with "config" on the local
// console: a menu that edits TARNWICK.CFG and adds the module's entry to, or
// removes it from, LORD's 3RDPARTY.DAT. Settings stay in memory until the sysop
// quits and answers Y; the file is then replaced whole (see replace_file), so
// that the nodes' kits never read half a configuration.

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/relayconfig.h"
#include "doorkit/doorkit.h"
#include "messaging/callerprefs.h"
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
  std::string chat_log;  // ChatLog as the file holds it: kept, not edited here
  // --- The IRC relay's keywords, in relay_keywords() order, as text.
  std::vector<std::string> relay = relay_defaults();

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

// Reads TARNWICK.CFG by position: each line belongs to one setting whatever it
// says, so an empty value never moves the lines after it. Lines missing at the
// end of a short file leave their settings at the defaults; so does a file that
// cannot be read.
void read_settings(Settings &settings) {
  majorbbs = 'N';
  settings.lord_directory = default_lord_directory();
  if (!file_exists(configfile)) return;
  char mode[] = "rt";
  StreamPtr in = myopen(configfile, mode, SH_DENYWR);
  if (!in) return;
  std::vector<std::string> lines;
  std::string line;
  while (in->read_line(line)) lines.push_back(line);
  in->close();

  const auto has = [&](std::size_t number) { return lines.size() >= number; };
  if (has(1)) settings.sysop_name = value_of(lines[0]);
  if (has(2)) settings.bbs_name = value_of(lines[1]);
  if (has(3)) settings.lord_directory = value_of(lines[2]);
  if (has(4)) settings.nodes = value_of(lines[3]);
  if (has(5)) settings.logging = !equal_ignoring_case(lines[4], "DisableLogging");
  if (has(6)) settings.install_state = lines[5];
  if (has(7)) majorbbs = equal_ignoring_case(value_of(lines[6]), "TRUE") ? 'Y' : 'N';
  if (has(8)) settings.poll_time = value_of(lines[7]);
  // The later keywords by name, wherever they stand after the eighth line.
  for (std::size_t i = kFixedLines; i < lines.size(); ++i) {
    const std::string keyword = lines[i].substr(0, lines[i].find(' '));
    if (equal_ignoring_case(keyword, "RecapLines")) settings.recap_lines = value_of(lines[i]);
    if (equal_ignoring_case(keyword, "ChatLog")) settings.chat_log = value_of(lines[i]);
    if (equal_ignoring_case(keyword, "LiveTyping"))
      settings.live_typing = switched_on(value_of(lines[i]).c_str());
    // The IRC relay's keywords.
    const auto relay = relay_keywords();
    for (std::size_t k = 0; k < relay.size(); ++k) {
      if (equal_ignoring_case(keyword, relay[k].keyword)) settings.relay[k] = value_of(lines[i]);
    }
  }
}

// The eight lines in their fixed order, then the later keywords, as DOS text.
std::string settings_text(const Settings &settings) {
  std::string text;
  const auto add = [&](const std::string &line) { text += line + "\r\n"; };
  add("SysopName " + settings.sysop_name);
  add("SystemName " + settings.bbs_name);
  add("LastDir " + settings.lord_directory);
  add("Nodes " + settings.nodes);
  add(settings.logging ? ";DisableLogging" : "DisableLogging");
  add(settings.install_state);
  add(majorbbs == 'Y' ? "MBBS TRUE" : "MBBS FALSE");
  add("PollTime " + settings.poll_time);
  add("RecapLines " + settings.recap_lines);
  add(std::string("LiveTyping ") + (settings.live_typing ? "Yes" : "No"));
  if (!settings.chat_log.empty()) add("ChatLog " + settings.chat_log);
  // The IRC relay's keywords ("tarnwick relay"; nodes ignore them).
  // Written only once the sysop set one of them, so that a board without
  // the relay keeps the file it always had.
  const auto relay = relay_keywords();
  if (settings.relay != Settings::relay_defaults()) {
    for (std::size_t k = 0; k < relay.size(); ++k)
      add(std::string(relay[k].keyword) + " " + settings.relay[k]);
  }
  return text;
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
    od_printf("\n\r`dark green`  [`bright green`Q`dark green`] Back to the main menu\n\r");
    const char key = od_get_answer((keys + "Q").c_str());
    if (key == 'Q') return;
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

void save_and_quit(const Settings &settings) {
  od_printf("`green`Be sure to create the GAMELIST.DAT file (see docs for info).\n\r");
  od_set_cursor(15, 7);
  od_printf(
      "`green`Save any changes (Choose `bright green`Y`green` if you Installed or Uninstalled)? "
      "(`bright green`Y`green`/`bright green`N`green`) ");
  if (od_get_answer("YN") == 'N') leave(0);

  std::string reason;
  if (replace_file(configfile, settings_text(settings), reason)) leave(0);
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
  } else if (clear_prefs(chosen->account)) {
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
  od_init();
  // The sysop at his own console is no caller: no inactivity limit, and a day
  // rather than a caller's hour before the kit would end the session.
  od_settings.inactivity_seconds = 0;
  od_settings.minutes_left = 24 * 60;
  std::snprintf(od_settings.status_help, sizeof od_settings.status_help,
                "%s - [F1]=User Info [F10]=Disable Status Line", MAKER_NOTICE);
  std::memcpy(od_settings.box_chars, kBoxChars, sizeof kBoxChars);

  Settings settings;
  read_settings(settings);

  for (;;) {
    draw_menu(settings);
    const char key = od_get_answer("123456890CRIUQ");
    if (key == 'R') {
      relay_menu(settings);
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
        save_and_quit(settings);
        break;
      default:
        break;
    }
  }
}

}  // namespace tarn
