// The fire's transcript: CHATLOG/YYYY-MM-DD.TXT in the program directory.
// Lines are appended whole under the exclusive lock, one write each, so that
// nodes saying things at once never mix their lines. The folder is made by
// the first node that writes; a folder or a day file that is a symbolic link
// (or anything but a plain directory or file) is refused, said once in the
// log, and nothing is written through it.
#include "messaging/transcript.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "messaging/boardclock.h"
#include "messaging/recap.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

int days_kept = 0;
std::string pruned_day;    // the day whose pruning was done, by this process
std::string refused_note;  // what was said in the log about a refused path

std::tm local_day(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}

void note_refused(const std::string &path, const char *why) {
  const std::string note = path + ": " + why + "; the fire's transcript is not written";
  if (note == refused_note) return;
  refused_note = note;
  od_log_write(note.c_str());
}

// The folder, made when missing; false when it is not a plain directory.
bool folder_ready(const std::string &folder) {
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) {
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      note_refused(folder, std::strerror(errno));
      return false;
    }
    if (::lstat(folder.c_str(), &status) != 0) return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    note_refused(folder, "it is not a plain directory");
    return false;
  }
  return true;
}

// Whether `name` is a day file's name: YYYY-MM-DD.TXT.
bool day_file_name(const char *name) {
  static const char pattern[] = "dddd-dd-dd.TXT";
  if (std::strlen(name) != sizeof pattern - 1) return false;
  for (std::size_t i = 0; pattern[i] != '\0'; ++i) {
    const char c = name[i];
    if (pattern[i] == 'd' ? (c < '0' || c > '9') : std::toupper(static_cast<unsigned char>(c)) != pattern[i])
      return false;
  }
  return true;
}

}  // namespace

void set_chat_log_days(int days) {
  days_kept = days < 0 ? 0 : days > CHAT_LOG_MAX_DAYS ? CHAT_LOG_MAX_DAYS : days;
}

int chat_log_days() {
  return days_kept;
}

std::string transcript_file_name(std::int64_t now) {
  const std::tm day = local_day(now);
  char name[32];
  std::strftime(name, sizeof name, "%Y-%m-%d.TXT", &day);
  return name;
}

std::string transcript_line(const char *display_text, std::int64_t now) {
  const std::string plain = plain_display_text(display_text);
  if (plain.find_first_not_of(' ') == std::string::npos) return "";
  const std::tm moment = local_day(now);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%H:%M:%S ", &moment);
  std::string line = stamp;
  for (char c : plain) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      line.push_back(c);
    } else {
      line.append(odk::cp437_glyph_utf8(byte));
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
}

void prune_transcripts(std::int64_t now, int days) {
  if (days <= 0) return;
  const std::string folder = std::string(doorpath) + TRANSCRIPT_FOLDER;
  // The oldest day kept: today counts as the first of `days`.
  const std::string oldest = transcript_file_name(now - static_cast<std::int64_t>(days - 1) * 24 * 3600);
  DIR *dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> old;
  while (const dirent *entry = ::readdir(dir)) {
    if (!day_file_name(entry->d_name)) continue;
    // The names sort as their days do (the letters' case aside).
    if (std::string(entry->d_name, 10) < oldest.substr(0, 10)) old.push_back(entry->d_name);
  }
  ::closedir(dir);
  for (const std::string &name : old) {
    const std::string path = folder + "/" + name;
    if (!remove_file(path.c_str())) od_log_write(("Cannot remove the old transcript " + path).c_str());
  }
}

void transcribe(const char *display_text) {
  if (days_kept <= 0 || display_text == nullptr) return;
  const std::int64_t now = board_now();
  const std::string line = transcript_line(display_text, now);
  if (line.empty()) return;
  const std::string folder = std::string(doorpath) + TRANSCRIPT_FOLDER;
  if (!folder_ready(folder)) return;
  const std::string name = transcript_file_name(now);
  if (name != pruned_day) {
    prune_transcripts(now, days_kept);
    pruned_day = name;
  }
  const std::string path = folder + "/" + name;
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && (!S_ISREG(status.st_mode) || status.st_nlink != 1)) {
    note_refused(path, "it is not a plain file with one name");
    return;
  }
  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY | ACCESS_APPEND, SHARE_EXCLUSIVE);
  if (!file) return;  // gopen has said why
  if (!file->append_record(line.data(), line.size(), 0))
    od_log_write(("ERROR Writing: " + path + " (" + failure_words(last_file_error()) + ")").c_str());
}

}  // namespace tarn
