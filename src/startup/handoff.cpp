// The LORD hand-off: INFO.<node> (written by LORD before it starts us, written
// back before we return, with the time left charged) and NODE<n>.DAT's port
// line, the caller's record, the node's presence file and the kit's start.
#include "startup/handoff.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "doorkit/doorkit.h"
#include "lorddata/player.h"
#include "lorddata/playerlist.h"
#include "messaging/callerprefs.h"
#include "messaging/exchangefiles.h"
#include "messaging/messaging.h"
#include "screen/screen.h"
#include "sharefile/sharefile.h"
#include "startup/startup.h"
#include "state/state.h"
#include "wait/mswait.h"

namespace tarn {

namespace {

// Copies at most `width` characters and always ends the text.
void copy_cut(char *out, std::size_t size, const std::string &text, std::size_t width) {
  std::snprintf(out, size, "%.*s", static_cast<int>(std::min(width, size - 1)), text.c_str());
}

std::string trimmed_right(const std::string &text) {
  std::size_t end = text.size();
  while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(0, end);
}

bool equals_nocase(const std::string &line, const char *word) {
  return strcasecmp(trimmed_right(line).c_str(), word) == 0;
}

// A decimal number that is the whole line but for blanks around it, within
// [low, high]. "45 minutes", an empty line or a number past the range is not.
bool whole_number(const std::string &line, long low, long high, long &value) {
  const char *start = line.c_str();
  char *end = nullptr;
  errno = 0;
  const long number = std::strtol(start, &end, 10);
  if (end == start || errno == ERANGE) return false;
  while (*end != '\0' && std::isspace(static_cast<unsigned char>(*end))) ++end;
  if (*end != '\0' || number < low || number > high) return false;
  value = number;
  return true;
}

long number_of(const std::string &line) {
  long value = 0;
  return whole_number(line, LONG_MIN, LONG_MAX, value) ? value : 0;
}

// How long a visit waits at arrival for LORD to let go of its player file.
constexpr unsigned PLAYER_FILE_PATIENCE_MS = 5000;
constexpr std::size_t INFO_LINES = 14;

// Why these lines cannot be taken as LORD's hand-off, or empty when they can.
// LORD writes all fourteen lines; a shorter file was cut off. The numbers that
// say whose record this is and how long he may stay must read as numbers: a
// guess would play another player's character or charge the wrong time.
std::string info_lines_problem(const std::vector<std::string> &lines) {
  if (lines.size() < INFO_LINES) {
    return "holds " + std::to_string(lines.size()) + " of the 14 lines of a hand-off from LORD";
  }
  struct Number {
    int line;
    long high;
    const char *what;
  };
  static const Number numbers[] = {{1, INT16_MAX, "account number"},
                                   {5, INT16_MAX, "number of minutes left"}};
  for (const Number &number : numbers) {
    long value = 0;
    if (!whole_number(lines[number.line - 1], 0, number.high, value)) {
      return std::string("has no ") + number.what + " on line " + std::to_string(number.line);
    }
  }
  return "";
}

// Said in the log once the kit has opened it.
std::vector<std::string> info_notes;

// The hand-off file lies in the LORD directory of this visit. The kit's
// door-information path may be left pointing at another game by the on-line
// list or a target search; INFO.<node> must go back where LORD looks for it.
std::string info_path() {
  return std::string(thisgamepath) + "INFO." + node;
}

// Lines that are only compared or carried have room for 59 characters.
constexpr std::size_t CARRIED_WIDTH = 59;

}  // namespace

long connection_rate(long rate_a, long rate_b, bool major_bbs, char port_digit) {
  if (port_digit == '0') return 0;
  if (rate_a == 0 && !major_bbs) return 0;
  if (rate_b != 0 || rate_a == 0) return rate_b;
  return rate_a;
}

void apply_info_lines(const std::vector<std::string> &lines) {
  auto line = [&lines](int number) -> std::string {
    return static_cast<std::size_t>(number) <= lines.size() ? lines[number - 1] : std::string();
  };

  lord.account = static_cast<std::int16_t>(number_of(line(1)));
  od_settings.term_ansi = number_of(line(2)) >= 3;
  od_settings.term_rip = false;
  od_settings.term_avatar = false;
  const std::string rip_line = line(3).substr(0, CARRIED_WIDTH);
  if (equals_nocase(rip_line, "RIP YES")) {
    od_settings.term_ansi = true;
    od_settings.term_rip = true;
  }
  lord.fairy = equals_nocase(line(4).substr(0, CARRIED_WIDTH), "FAIRY YES") ? 1 : 0;
  od_settings.minutes_left = static_cast<int>(number_of(line(5)));
  copy_cut(od_settings.caller_alias, sizeof od_settings.caller_alias, line(6), 35);
  copy_cut(lord.first_name, sizeof lord.first_name, line(7), 24);
  copy_cut(lord.last_name, sizeof lord.last_name, line(8), 24);
  char full_name[64];
  if (lord.last_name[0] == '\0') {
    std::snprintf(full_name, sizeof full_name, "%s", lord.first_name);
  } else {
    std::snprintf(full_name, sizeof full_name, "%s %s", lord.first_name, lord.last_name);
  }
  copy_cut(od_settings.caller_name, sizeof od_settings.caller_name, full_name, 35);

  const std::string port_line = line(9);
  // One digit; anything else (an empty line, a NUL, a letter) is a local
  // session and goes back as '0', so the rewritten file keeps all its lines.
  lord.port_digit = !port_line.empty() && port_line[0] >= '0' && port_line[0] <= '9' ? port_line[0] : '0';
  lord.rate_a = static_cast<std::int32_t>(number_of(line(10)));
  lord.rate_b = static_cast<std::int32_t>(number_of(line(11)));
  copy_cut(lord.lord_line12, sizeof lord.lord_line12, line(12), CARRIED_WIDTH);
  copy_cut(lord.lord_line13, sizeof lord.lord_line13, line(13), CARRIED_WIDTH);
  lord.clean_mode = equals_nocase(line(14).substr(0, CARRIED_WIDTH), "CLEAN MODE ON") ? 1 : 0;

  // Anything but a port digit 1-9 is a local session: the caller sits at the
  // console, and the kit drives no port.
  const bool remote = lord.port_digit >= '1' && lord.port_digit <= '9';
  od_settings.port = remote ? lord.port_digit - '1' : -1;
  od_settings.baud = connection_rate(lord.rate_a, lord.rate_b, majorbbs != 0, remote ? lord.port_digit : '0');
  od_settings.force_local = !remote;
}

void apply_port_line(const std::string &line) {
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return;
  const std::size_t word_end = line.find_first_of(" \t", start);
  const std::string word =
      line.substr(start, word_end == std::string::npos ? std::string::npos : word_end - start);
  if (std::strspn(word.c_str(), "PORT") != 4 || word_end == std::string::npos) return;
  unsigned address = 0;
  int irq = 0;
  if (std::sscanf(line.c_str() + word_end, " %x %1d", &address, &irq) == 2) {
    od_settings.port_address = address;
    od_settings.port_irq = irq;
  }
}

namespace {

// Line 12 tells LORD how the port was driven, and LORD re-opens its port from
// it. The kit drives no FOSSIL and no UART here, so the line goes back as LORD
// wrote it; only a kit that really drove the port itself names its driver.
const char *serial_driver_word() {
  switch (od_settings.serial_driver) {
    case OdSerialDriver::fossil:
      return "FOSSIL";
    case OdSerialDriver::internal:
      return "INTERNAL";
    case OdSerialDriver::none:
      break;
  }
  return lord.lord_line12;
}

}  // namespace

std::string format_info_file() {
  char text[1024];
  std::snprintf(text, sizeof text,
                "%d\r\n%s\r\n%s\r\n%s\r\n%d\r\n%s\r\n%s\r\n%s\r\n%c\r\n%ld\r\n%ld\r\n%s\r\n%s\r\n%s\r\n",
                lord.account,
                od_settings.term_rip    ? "5"
                : od_settings.term_ansi ? "3"
                                        : "1",
                od_settings.term_rip ? "RIP YES" : "RIP NO", lord.fairy ? "FAIRY YES" : "FAIRY NO",
                od_settings.minutes_left, od_settings.caller_alias, lord.first_name, lord.last_name,
                lord.port_digit, static_cast<long>(lord.rate_a), static_cast<long>(lord.rate_b),
                serial_driver_word(), lord.lord_line13, lord.clean_mode ? "CLEAN MODE ON" : "CLEAN MODE OFF");
  return text;
}

void lordinfo() {
  lord.fairy = 0;
  lord.lord_line13[0] = '\0';
  lord.clean_mode = 0;
  lord.account = 0;
  od_settings.node_number = own_node_number();

  const std::string info = info_path();
  if (!file_exists(info.c_str())) {
    std::printf("ERROR:\a\a %s Does not exist!\n\r", info.c_str());
    std::exit(1);
  }
  {
    StreamPtr file = gopen(info.c_str(), ACCESS_TEXT, SHARE_READ);
    if (!file) {
      std::printf("\a\aERROR OPENING %s (%s)\n\r", info.c_str(), failure_words(last_file_error()).c_str());
      std::exit(1);
    }
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < INFO_LINES && file->read_line(line)) lines.push_back(line);
    const std::string problem = info_lines_problem(lines);
    if (!problem.empty()) {
      std::printf("ERROR: %s %s\n\r", info.c_str(), problem.c_str());
      std::exit(1);
    }
    long value = 0;
    if (!whole_number(lines[1], LONG_MIN, LONG_MAX, value)) {
      info_notes.push_back("Line 2 of " + info + " is not a terminal level: plain text");
    }
    // The rates only feed the kit's connection rate, which is 0 for a local
    // session anyway: a rate LORD did not write as a number is taken as 0
    // (and goes back as 0) rather than costing the caller his visit.
    for (const std::size_t number : {std::size_t{10}, std::size_t{11}}) {
      std::string &rate = lines[number - 1];
      if (!whole_number(rate, 0, INT32_MAX, value)) {
        info_notes.push_back("Line " + std::to_string(number) + " of " + info +
                             " is not a connection rate: taken as 0");
        rate = "0";
      }
    }
    apply_info_lines(lines);
  }

  // LORD's own node file is only read: a missing one is left missing rather
  // than created empty in LORD's directory.
  const std::string node_file = std::string(thisgamepath) + "NODE" + node + ".DAT";
  if (file_exists(node_file.c_str())) {
    StreamPtr file = gopen(node_file.c_str(), ACCESS_TEXT, SHARE_READ);
    if (!file) {
      std::printf("ERROR OPENING %s (%s)\n\r\a", node_file.c_str(), failure_words(last_file_error()).c_str());
      std::exit(1);
    }
    std::string line;
    int number = 0;
    while (number < 4 && file->read_line(line)) ++number;
    if (number == 4) apply_port_line(line);
  }

  // LORD hands over the account of a character it has; one that PLAYER.DAT
  // does not hold would play an empty record, which the vitality check takes
  // for a dead character. Refuse it before anything is announced or written.
  const std::string player_file = resolve_path((std::string(thisgamepath) + "PLAYER.DAT").c_str());
  struct stat player_status {};
  if (::stat(player_file.c_str(), &player_status) != 0 ||
      player_status.st_size < (static_cast<long>(lord.account) + 1) * static_cast<long>(PLAYER_RECORD_SIZE)) {
    std::printf("ERROR: account %d is not in %s\n\r", lord.account, player_file.c_str());
    std::exit(1);
  }
  // LORD may hold its player file for a while (saving after a fight, its
  // daily maintenance): longer than the shared-file retries wait. The caller
  // is told once and the visit waits for it, a few seconds at most.
  if (!wait_until_readable(player_file.c_str(), PLAYER_FILE_PATIENCE_MS, [](const char *path) {
        std::printf("LORD is busy with its player file; one moment...\n\r");
        std::fflush(stdout);
        od_log_write((std::string("Waiting for ") + path + ", held by another program").c_str());
      })) {
    char message[400];
    std::snprintf(message, sizeof message, "%s stayed held by another program for %u s; nothing was changed",
                  player_file.c_str(), PLAYER_FILE_PATIENCE_MS / 1000);
    od_log_write(message);
    std::printf("ERROR: %s, please try again\n\r", message);
    std::exit(1);
  }
  // A record that could not be read (the file held by another program past
  // every retry, or not readable at all) is not the caller's character: an
  // empty one would die at once. The visit ends before anything is announced.
  if (!read_whole_character(player, lord.account, SELECT_PLAYER)) {
    char message[400];
    std::snprintf(message, sizeof message, "%s could not be read for account %d; nothing was changed",
                  player_file.c_str(), lord.account);
    od_log_write(message);
    std::printf("ERROR: %s, please try again\n\r", message);
    std::exit(1);
  }

  if (!write_module_presence()) {
    // Nothing has been announced or changed yet; the sysop learns why from
    // the caller and from the log.
    const int error = last_file_error();
    char message[400];
    std::snprintf(message, sizeof message, "ERROR OPENING %sQOR_IGMS.%s (%s)", doorpath, node,
                  failure_words(error).c_str());
    od_log_write(message);
    std::printf("%s\n\r", message);
    if (error == EACCES || error == EPERM || error == EROFS) {
      std::printf(
          "Every node must be able to write %s: see \"Running as a BBS user\" in\r\n"
          "Tarnwick Chat's SYSOP.md.\r\n",
          doorpath);
    }
    std::exit(1);
  }
  read_lord = 1;
}

void InitLord(std::int16_t show_information) {
  answered = 0;
  polltime = 50;
  recap_lines = 10;
  live_typing = 0;

  std::snprintf(od_settings.config_file, sizeof od_settings.config_file, "%s",
                resolve_path(configfile).c_str());
  od_settings.config_callback = MyConfig;
  od_settings.log_disabled = false;
  od_settings.status_personality = true;
  od_settings.before_exit = BeforeExitFunction;

  list = nullptr;
  max_resurrections = 3;
  exit_on_death = 1;

  read_lord = 0;
  od_settings.no_drop_file = true;
  lordinfo();

  od_init();

  std::snprintf(od_settings.status_help, sizeof od_settings.status_help,
                "%s - [F1]=User Info [F10]=Disable Status Line", MAKER_NOTICE);
  od_settings.page_pausing = false;
  std::snprintf(od_settings.rip_clear_extra, sizeof od_settings.rip_clear_extra, "%s%s", "!|*",
                "!|w0000270M12");
  od_settings.colour_prefix_enabled = false;
  for (const std::string &note : info_notes) od_log_write(note.c_str());
  info_notes.clear();
  static const char box[8] = {'\xDA', '\xC4', '\xB7', '\xB3', '\xD4', '\xBC', '\xCD', '\xBA'};
  std::memcpy(od_settings.box_chars, box, sizeof box);
  if (!read_lord) lordinfo();

  // From here on this caller's sends carry his account, and his own settings
  // (whom he ignores, notices, the bell, reading mode) hold.
  start_own_prefs(player.account, player.plain_name);
  set_reading_mode(own_prefs().reading);

  g_clr_scr();
  od_printf("`bright green`");
  if (show_information == 1) {
    Information();
    mswait(500);
  }

  ChatAction(player.plain_name, "LOGONNOW!", NODE_EVERYONE, 0, 0);

  // A new day since the character was last here: the day's resurrections
  // start again. Written back by whoever changes the record next.
  if (player.day_stamp != player.ext_day) player.resurrections = 0;
  player.ext_day = player.day_stamp;
}

void WriteLordInfo() {
  const std::string info = info_path();
  char mode[] = "wb";
  StreamPtr file = myopen(info.c_str(), mode, SH_DENYRW);
  if (!file) {
    const std::string why = failure_words(last_file_error());
    od_printf("ERROR OPENING %s (%s)\n\r", info.c_str(), why.c_str());
    od_log_write(("Error opening the INFO.[NODE] file for update: " + info + " (" + why + ")").c_str());
    od_exit(1, false);
  }
  file->write(format_info_file());
  file->close();
}

}  // namespace tarn
