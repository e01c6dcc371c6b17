// Clearing, the press-a-key pause and named screens. A screen is looked for as
// a separate file first and then as a section of the archive of the same form;
// the plain-text form is the last resort for every caller. The program's own
// directory comes first; a screen it does not have at all comes from the
// screens installed with the program.
#include "screen/screen.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "doorkit/doorkit.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "wait/mswait.h"

namespace tarn {

namespace {

#ifndef TW_SCREENS_FROM_PROGRAM
#define TW_SCREENS_FROM_PROGRAM "../share/tarnwick/screens"
#endif

// The screens that are pictures only, without a word the caller needs.
bool is_picture(const char *key) {
  return std::strcmp(key, "TARN0001") == 0 || std::strcmp(key, "TARN0002") == 0;
}

// The caller's terminal as it was before reading mode took its graphics away.
struct TerminalFlags {
  bool ansi = false, avatar = false, rip = false;
};
std::optional<TerminalFlags> before_reading;

// Set by tests; otherwise worked out from where the program's file lies.
std::string screens_override;
bool screens_overridden = false;

bool is_directory(const std::string &path) {
  struct stat status {};
  return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A screen file of this key and extension in a directory ending in '/'.
bool send_screen_file(const std::string &directory, const char *key, const char *extension) {
  char path[512];
  std::snprintf(path, sizeof path, "%s%s.%s", directory.c_str(), key, extension);
  if (!file_exists(path)) return false;
  return od_send_file(resolve_path(path).c_str());
}

// The archive of one form: the first four letters of the program's name.
std::string archive_path(const std::string &directory, int form) {
  const char *suffix = form == ARCHIVE_RIP ? "RIP" : form == ARCHIVE_ANSI ? "ANS" : "ASC";
  char prefix[5] = "";
  std::snprintf(prefix, sizeof prefix, "%.4s", executable);
  for (char &c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return directory + prefix + suffix + ".ART";
}

// Archive lines lose their leading blanks and blank lines are skipped, so art
// in an archive places itself with cursor codes rather than with spaces.
bool next_archive_line(Stream &stream, std::string &line) {
  std::string raw;
  while (stream.read_line(raw)) {
    std::size_t start = 0;
    while (start < raw.size() && std::isspace(static_cast<unsigned char>(raw[start]))) ++start;
    if (start == raw.size()) continue;
    line.assign(raw, start, std::string::npos);
    return true;
  }
  return false;
}

bool starts_with_nocase(const std::string &text, const std::string &prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

}  // namespace

void g_clr_scr() {
  od_clr_scr();
  if (od_settings.term_rip) {
    g_send_file("QOR_KEYS");
    od_printf("``\n\r\n\r");
  }
}

void g_pause() {
  g_pause_for_key();
}

int g_pause_for_key() {
  od_repeat(' ', 25);
  od_printf("`dark green`< `bright green`Press any key to continue`dark green` >");
  const int key = od_get_key(true);
  od_printf("\n\r");
  return key;
}

std::string installed_screens_directory() {
  if (screens_overridden) return screens_override;
  char program[PATH_MAX];
  if (::realpath("/proc/self/exe", program) == nullptr) return "";
  std::string directory(program);
  directory.resize(directory.rfind('/') + 1);
  const std::string relative = TW_SCREENS_FROM_PROGRAM;
  const std::string screens = relative.empty() || relative[0] != '/' ? directory + relative : relative;
  char resolved[PATH_MAX];
  if (!is_directory(screens) || ::realpath(screens.c_str(), resolved) == nullptr) return "";
  return std::string(resolved) + "/";
}

void set_installed_screens_directory(const char *directory) {
  screens_overridden = directory != nullptr;
  screens_override = directory != nullptr ? directory : "";
  if (!screens_override.empty() && screens_override.back() != '/') screens_override += '/';
}

bool holds_module_screens(const std::string &directory) {
  static const char *const keys[] = {"TARN0001", "TARN0002", "TARN0003", "QOR_0006", "QOR_KEYS"};
  for (const char *key : keys) {
    for (const char *extension : {".RIP", ".ANS", ".ASC"}) {
      if (file_exists((directory + key + extension).c_str())) return true;
    }
  }
  for (const int form : {ARCHIVE_RIP, ARCHIVE_ANSI, ARCHIVE_ASCII}) {
    if (file_exists(archive_path(directory, form).c_str())) return true;
  }
  return false;
}

int g_send_file(const char *key) {
  // Pictures say nothing to a screen reader but their characters, one by one.
  if (reading_mode() && is_picture(key)) return 0;
  // The best form the caller takes from the program's directory; a key it has
  // no usable form of at all comes from the installed screens.
  const auto send_from = [key](const std::string &directory) {
    bool shown = false;
    if (od_settings.term_rip) {
      shown = send_screen_file(directory, key, "RIP") || send_archive_section(directory, key, ARCHIVE_RIP);
    }
    if (!shown && od_settings.term_ansi) {
      shown = send_screen_file(directory, key, "ANS") || send_archive_section(directory, key, ARCHIVE_ANSI);
    }
    if (!shown) {
      shown = send_screen_file(directory, key, "ASC") || send_archive_section(directory, key, ARCHIVE_ASCII);
    }
    return shown;
  };
  bool shown = send_from(doorpath);
  if (!shown) {
    const std::string installed = installed_screens_directory();
    if (!installed.empty() && installed != doorpath) shown = send_from(installed);
  }
  if (answered) {
    // The terminal answers the start-up probe: whatever it sends back after a
    // screen (answer-back text) must not count as keys.
    mswait(500);
    while (od_get_key(false) != 0) {
    }
  }
  return shown ? 1 : 0;
}

int SendArchive(const char *key, int form) {
  return send_archive_section(doorpath, key, form) ? 1 : 0;
}

bool send_archive_section(const std::string &directory, const char *key, int form) {
  const std::string path = archive_path(directory, form);
  if (!file_exists(path.c_str())) return false;
  char mode[] = "rt";
  StreamPtr archive = myopen(path.c_str(), mode, SH_DENYWR);
  if (!archive) return false;

  const std::string marker = std::string("@#") + key;
  std::string line;
  bool found = false;
  while (next_archive_line(*archive, line)) {
    if (starts_with_nocase(line, marker)) {
      found = true;
      break;
    }
  }
  if (!found) return false;

  while (next_archive_line(*archive, line)) {
    if (line.compare(0, 2, "@#") == 0) break;
    od_disp_emu(line.c_str(), true);
    if (form == ARCHIVE_ASCII) od_disp_emu("\r\n", true);
  }
  return true;
}

void print_rule() {
  // A screen reader would read the rule out dash by dash.
  if (reading_mode()) return;
  const bool graphics = od_settings.term_ansi || od_settings.term_avatar;
  od_repeat(graphics ? '\xC4' : '-', 79);
}

void set_reading_mode(bool on) {
  if (on && !before_reading) {
    before_reading = TerminalFlags{od_settings.term_ansi, od_settings.term_avatar, od_settings.term_rip};
    od_settings.term_ansi = od_settings.term_avatar = od_settings.term_rip = false;
  } else if (!on && before_reading) {
    od_settings.term_ansi = before_reading->ansi;
    od_settings.term_avatar = before_reading->avatar;
    od_settings.term_rip = before_reading->rip;
    before_reading.reset();
  }
}

bool reading_mode() {
  return before_reading.has_value();
}

void put_screen_back(const void *saved) {
  if (!reading_mode()) od_restore_screen(saved);
}

bool graphics_mode() {
  return od_settings.term_ansi || od_settings.term_avatar || od_settings.term_rip;
}

}  // namespace tarn
