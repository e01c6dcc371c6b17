#include "doorkit/calls/kitconfig.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "doorkit/doorkit.h"
#include "sharefile/sharefile.h"

namespace odk {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string upper(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

template <std::size_t N>
void copy_field(char (&field)[N], const std::string &value) {
  std::size_t length = value.size() < N - 1 ? value.size() : N - 1;
  std::memcpy(field, value.data(), length);
  field[length] = '\0';
}

// The file read last and its stamp then, which od_kernel compares.
std::string read_path;
FileStamp read_stamp;

// Yes/no values of the kit's switches; an empty value means yes (the keyword alone).
bool switch_value(const std::string &value) {
  std::string v = upper(value);
  return !(v == "NO" || v == "FALSE" || v == "OFF" || v == "0");
}

}  // namespace

bool parse_config_line(std::string_view line, ConfigLine &parsed) {
  std::size_t comment = line.find(';');
  if (comment != std::string_view::npos) line = line.substr(0, comment);
  std::size_t start = 0;
  while (start < line.size() && is_blank(line[start])) ++start;
  std::size_t end = line.size();
  while (end > start && is_blank(line[end - 1])) --end;
  if (start == end) return false;
  line = line.substr(start, end - start);
  std::size_t keyword_end = 0;
  while (keyword_end < line.size() && !is_blank(line[keyword_end])) ++keyword_end;
  std::size_t value_start = keyword_end;
  while (value_start < line.size() && is_blank(line[value_start])) ++value_start;
  parsed.keyword = std::string(line.substr(0, keyword_end));
  parsed.value = std::string(line.substr(value_start));
  return true;
}

void apply_config_line(const ConfigLine &line) {
  apply_config_line(line, false);
}

void apply_config_line(const ConfigLine &line, bool following) {
  const std::string keyword = upper(line.keyword);
  // During a visit only the inactivity limit of the kit's own keywords may
  // change: the names, the log and the caller's translation stay as started.
  if (following && (keyword == "SYSOPNAME" || keyword == "SYSTEMNAME" || keyword == "DISABLELOGGING" ||
                    keyword == "LOGFILENAME" || keyword == "REMOTEUTF8"))
    return;
  if (keyword == "SYSOPNAME") {
    copy_field(od_settings.sysop_name, line.value);
  } else if (keyword == "SYSTEMNAME") {
    copy_field(od_settings.system_name, line.value);
  } else if (keyword == "DISABLELOGGING") {
    od_settings.log_disabled = switch_value(line.value);
  } else if (keyword == "LOGFILENAME") {
    if (!line.value.empty()) copy_field(od_settings.log_file, line.value);
  } else if (keyword == "INACTIVITYTIMEOUT") {
    char *end = nullptr;
    long seconds = std::strtol(line.value.c_str(), &end, 10);
    if (end != line.value.c_str() && *end == '\0' && seconds >= 0 && seconds <= 24L * 60 * 60) {
      od_settings.inactivity_seconds = static_cast<int>(seconds);
    }
  } else if (keyword == "REMOTEUTF8") {
    const std::string value = upper(line.value);
    od_settings.utf8_remote = value == "AUTO"            ? OdUtf8::automatic
                              : switch_value(line.value) ? OdUtf8::yes
                                                         : OdUtf8::no;
  } else if (od_settings.config_callback != nullptr) {
    // The callback may write into its arguments: hand it copies.
    std::vector<char> keyword_text(keyword.begin(), keyword.end());
    keyword_text.push_back('\0');
    std::vector<char> options(line.value.begin(), line.value.end());
    options.push_back('\0');
    od_settings.config_callback(keyword_text.data(), options.data());
  }
}

FileStamp file_stamp(const char *path) {
  struct stat status {};
  if (path == nullptr || ::stat(path, &status) != 0) return {};
  return FileStamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                   static_cast<std::uint64_t>(status.st_size),
                   static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec};
}

namespace {

// Reads the file's lines; false when it cannot be read.
bool read_lines(const char *path, std::vector<ConfigLine> &lines) {
  if (path == nullptr || path[0] == '\0' || !tarn::file_exists(path)) return false;
  // Taken before the read: a change while it reads is seen at the next look.
  read_path = path;
  read_stamp = file_stamp(path);
  // Held only for the read: the callback runs after the file is closed.
  tarn::StreamPtr file = tarn::gopen(path, tarn::ACCESS_TEXT, tarn::SHARE_READ);
  if (!file) return false;
  std::string text;
  ConfigLine line;
  while (file->read_line(text)) {
    if (parse_config_line(text, line)) lines.push_back(line);
  }
  return true;
}

}  // namespace

void follow_config_file() {
  if (read_path.empty() || file_stamp(read_path.c_str()) == read_stamp) return;
  const std::string path = read_path;
  std::vector<ConfigLine> lines;
  if (!read_lines(path.c_str(), lines)) return;
  od_log_write((path + " changed: its settings are read again").c_str());
  for (const ConfigLine &line : lines) apply_config_line(line, true);
}

void stop_following_config_file() {
  read_path.clear();
}

bool read_config_file(const char *path) {
  if (path == nullptr || path[0] == '\0' || !tarn::file_exists(path)) return false;
  std::vector<ConfigLine> lines;
  if (!read_lines(path, lines)) return false;
  for (const ConfigLine &line : lines) apply_config_line(line);
  return true;
}

}  // namespace odk

bool od_read_config() {
  return odk::read_config_file(od_settings.config_file);
}
