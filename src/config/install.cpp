// The module's entry in LORD's list of add-on places, 3RDPARTY.DAT in the LORD
// directory: two lines, the command line LORD runs (the asterisk stands for the
// node number) and the menu text. The file belongs to LORD and to every other
// add-on, so it is never rewritten in place: the new content goes to a
// temporary file in the same directory, which is then renamed over the old
// one. A failure at any step leaves the old file whole, and a LORD node that
// reads it meanwhile sees either the old list or the new one.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "config/config.h"
#include "doorkit/doorkit.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

constexpr char kAddOnList[] = "3RDPARTY.DAT";
constexpr char kEndOfText = '\x1A';  // Ctrl-Z ends a DOS text file

bool box_has_graphics() {
  return od_settings.term_ansi || od_settings.term_avatar || od_settings.term_rip;
}

bool equal_ignoring_case(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool is_blank_line(const std::string &line) {
  return line.find_first_not_of(" \t\r\f\v") == std::string::npos;
}

std::string directory_of(const std::string &path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool directory_exists(const std::string &directory) {
  struct stat info {};
  return ::stat(directory.empty() ? "." : directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The file a name finally stands for: a symbolic link (one add-on list shared
// by several games) is followed, so that the file it leads to is replaced and
// the link stays. A name that is no link, or does not exist, is itself. False
// when the links cannot be followed (a loop, or one that cannot be read).
bool follow_links(std::string path, std::string &target) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
      target = path;
      return true;
    }
    std::string next(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
    const ssize_t length = ::readlink(path.c_str(), next.data(), next.size());
    if (length < 0 || static_cast<std::size_t>(length) >= next.size()) return false;
    next.resize(static_cast<std::size_t>(length));
    path = next[0] == '/' ? next : directory_of(path) + next;
  }
  return false;
}

// The text of a DOS text file ends at the first Ctrl-Z.
std::string text_part(const std::string &content) {
  const auto end = content.find(kEndOfText);
  return end == std::string::npos ? content : content.substr(0, end);
}

// The line end the file already uses: LF only when it has line feeds and no
// carriage return before any of them, otherwise DOS's CR LF.
std::string line_end_of(const std::string &text) {
  const auto lf = text.find('\n');
  if (lf == std::string::npos) return "\r\n";
  return text.find("\r\n") == std::string::npos ? "\n" : "\r\n";
}

std::vector<std::string> split_lines(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Reads the whole file through an open shared stream. A read that stops short
// of the file's size failed: rewriting from it would lose the rest of the list.
bool read_all(Stream &stream, std::string &content) {
  content.clear();
  char buffer[4096];
  for (;;) {
    const std::size_t got = stream.read(buffer, sizeof buffer);
    if (got == 0) break;
    content.append(buffer, got);
  }
  return static_cast<long>(content.size()) == stream.size();
}

// A line of the list that is the entry's command line: case does not matter,
// and blanks in front of a line do not hide an entry.
bool is_entry_line(const std::string &line, const std::string &command_line) {
  const auto first = line.find_first_not_of(" \t");
  return first != std::string::npos && equal_ignoring_case(line.substr(first), command_line);
}

// The entry's first line: the command line LORD builds the call from.
std::string entry_command_line(const char *lord_directory) {
  std::string line = std::string(doorpath) + executable + " * " + lord_directory;
  if (majorbbs == 'Y') line += " MBBS";
  return line;
}

void wait_for_key() {
  od_get_key(true);
}

// While the list is opened the shared-file layer only logs: what went wrong
// is said inside the prompt box, in its place, not printed over the box.
class QuietOpens {
 public:
  QuietOpens() : saved_(share_reports()) { set_share_reports({saved_.log, nullptr}); }
  ~QuietOpens() { set_share_reports(saved_); }
  QuietOpens(const QuietOpens &) = delete;
  QuietOpens &operator=(const QuietOpens &) = delete;

 private:
  ShareReports saved_;
};

// Shows a failure in the prompt box: the path that could not be used and why
// (when known), then the second line, then waits for a key.
void report_failure(const std::string &path, const char *second_format, const std::string &why = "") {
  if (why.empty()) {
    od_printf("`bright red`Unable to open %s.\n\r", path.c_str());
  } else {
    // The name alone, so that the reason stays inside the box; the log has the path.
    od_printf("`bright red`Unable to change %s: %s.\n\r", kAddOnList, why.c_str());
  }
  config_box_next_line();
  od_printf(second_format, od_settings.program_name);
  wait_for_key();
}

// Why the last open through the shared-file layer failed, in a few words.
std::string open_failure_words() {
  const int error = last_file_error();
  return error != 0 ? failure_words(error) : "it is in use";
}

// A failed change in the box: the few words of a failed open or write, or
// none (the box then names the path only).
std::string shown_reason() {
  const int error = last_file_error();
  return error != 0 ? failure_words(error) : "";
}

void report_success(const char *format) {
  od_printf(format, od_settings.program_name);
  config_box_next_line();
  od_printf("Hit a key\n\r");
  wait_for_key();
}

}  // namespace

void config_box_next_line() {
  if (box_has_graphics()) {
    od_set_cursor(15, 7);
  } else {
    od_printf("\n\r");
  }
}

bool replace_file(const char *path, const std::string &content, std::string &reason, mode_t withheld) {
  std::string target;
  if (!follow_links(resolve_path(path), target)) {
    reason = "cannot follow the symbolic links at " + std::string(path);
    return false;
  }
  const std::string directory = directory_of(target);
  if (!directory_exists(directory)) {
    reason = "no directory " + (directory.empty() ? std::string(".") : directory);
    return false;
  }
  // The temporary name carries the process number, so that two programs
  // replacing the same file never write into each other's copy.
  const std::string temporary = target + "." + std::to_string(::getpid()) + ".new";
  StreamPtr out = gopen(temporary.c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
  if (!out) {
    reason = "cannot create " + temporary + ": " + failure_words(last_file_error());
    return false;
  }
  if (!out->truncate(0) || !out->seek(0) || !out->write(content)) {
    reason = "cannot write " + temporary;
    out->close();
    remove_file(temporary.c_str());
    return false;
  }
  out->close();
  out.reset();

  // The new copy keeps the old file's owner, group and permissions (the
  // sysop may run this as root on a board whose files belong to its BBS
  // user), and reaches the disk before it takes the old one's name, so that
  // even a power cut leaves one whole file. The owner first: changing it may
  // clear the set-id bits that the mode then puts back.
  struct stat old_info {};
  if (::stat(target.c_str(), &old_info) == 0) {
    if (::chown(temporary.c_str(), old_info.st_uid, old_info.st_gid) != 0 &&
        ::chown(temporary.c_str(), static_cast<uid_t>(-1), old_info.st_gid) != 0) {
      // Not allowed to give it away (we are not root): ours it stays, and
      // its permissions still follow the old file's.
    }
    ::chmod(temporary.c_str(), old_info.st_mode & 07777);
  }
  struct stat new_info {};
  if (withheld != 0 && ::stat(temporary.c_str(), &new_info) == 0)
    ::chmod(temporary.c_str(), new_info.st_mode & 07777 & ~withheld);
  // A private file nobody else knows yet: opened only to flush it.
  const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  if (!rename_file(temporary.c_str(), target.c_str())) {
    reason = "cannot rename " + temporary + " to " + target + ": " + std::strerror(errno);
    remove_file(temporary.c_str());
    return false;
  }
  return true;
}

bool has_addon_entry(const std::string &path, const std::string &command_line) {
  if (!file_exists(path.c_str())) return false;
  char mode[] = "rb";
  StreamPtr in = myopen(resolve_path(path.c_str()).c_str(), mode, SH_DENYWR);
  std::string content;
  if (!in || !read_all(*in, content)) return false;
  for (const auto &line : split_lines(text_part(content))) {
    if (is_entry_line(line, command_line)) return true;
  }
  return false;
}

EntryChange add_addon_entry(const std::string &path, const std::string &command_line,
                            const std::string &menu_text, std::string &reason) {
  if (!directory_exists(directory_of(path))) {
    reason = "no directory " + directory_of(path);
    return EntryChange::failed;
  }

  // The old list is held against other writers until the new one is in place.
  std::string old_content;
  StreamPtr held;
  if (file_exists(path.c_str())) {
    char mode[] = "r+b";
    held = myopen(resolve_path(path.c_str()).c_str(), mode, SH_DENYRW);
    if (!held) {
      reason = open_failure_words();
      return EntryChange::failed;
    }
    if (!read_all(*held, old_content)) {
      reason = "it cannot be read";
      return EntryChange::failed;
    }
  }

  std::string text = text_part(old_content);
  for (const auto &line : split_lines(text)) {
    if (is_entry_line(line, command_line)) return EntryChange::already_there;
  }
  const std::string eol = line_end_of(text);
  // The entry starts on a line of its own even when the last line has no end.
  if (!text.empty() && text.back() != '\n') text += eol;
  text += command_line + eol;
  text += menu_text + eol;

  if (!replace_file(path.c_str(), text, reason)) return EntryChange::failed;
  return EntryChange::added;
}

InstallResult InstallIGM(const char *lord_directory) {
  const std::string path = std::string(lord_directory) + kAddOnList;
  QuietOpens quiet;
  std::string reason;
  switch (add_addon_entry(path, entry_command_line(lord_directory), description, reason)) {
    case EntryChange::added:
      report_success("`bright red`%s has been installed!\n\r");
      return InstallResult::success;
    case EntryChange::already_there:
      // Installed already: a second copy would only show LORD's callers the
      // place twice.
      od_printf("`bright red`%s is already installed.\n\r", od_settings.program_name);
      config_box_next_line();
      od_printf("Nothing was added. Hit a key\n\r");
      wait_for_key();
      return InstallResult::success;
    case EntryChange::failed:
      break;
  }
  od_log_write(("Install failed: " + reason).c_str());
  report_failure(path, "Didn't install %s, Hit any key\n\r", shown_reason());
  return InstallResult::failure;
}

InstallResult UninstallIGM(const char *lord_directory) {
  const std::string path = std::string(lord_directory) + kAddOnList;
  if (!file_exists(path.c_str())) {
    report_failure(path, "Didn't uninstall %s, Press any key\n\r");
    return InstallResult::failure;
  }
  QuietOpens quiet;
  char mode[] = "r+b";
  StreamPtr held = myopen(resolve_path(path.c_str()).c_str(), mode, SH_DENYRW);
  if (!held) {
    const std::string why = open_failure_words();
    od_log_write(("Uninstall failed: cannot open " + path + ": " + why).c_str());
    report_failure(path, "Didn't uninstall %s, Press any key\n\r", why);
    return InstallResult::failure;
  }

  std::vector<std::string> lines;
  std::string eol;
  try {
    std::string content;
    if (!read_all(*held, content)) {
      held.reset();
      od_log_write(("Uninstall failed: cannot read " + path).c_str());
      report_failure(path, "Didn't uninstall %s, Press any key\n\r", "it cannot be read");
      return InstallResult::failure;
    }
    const std::string text = text_part(content);
    eol = line_end_of(text);
    // Blank lines are dropped; every other line is kept whole, however long.
    for (auto &line : split_lines(text)) {
      if (!is_blank_line(line)) lines.push_back(std::move(line));
    }
  } catch (const std::bad_alloc &) {
    held.reset();
    od_printf("`bright red`Insufficient memory available to load 3RDPARTY.DAT file.\n\r");
    config_box_next_line();
    od_printf("Hit a key\n\r");
    wait_for_key();
    return InstallResult::failure;
  }
  if (lines.empty()) return InstallResult::empty_file;

  // Every copy of the entry goes, each with the menu-text line after it.
  const std::string entry = entry_command_line(lord_directory);
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (is_entry_line(lines[i], entry)) {
      ++i;  // the menu text
      continue;
    }
    text += lines[i] + eol;
  }

  std::string reason;
  if (!replace_file(path.c_str(), text, reason)) {
    held.reset();
    od_log_write(("Uninstall failed: " + reason).c_str());
    report_failure(path, "Didn't uninstall %s, Press any key\n\r", shown_reason());
    return InstallResult::failure;
  }
  held.reset();
  report_success("`bright red`%s has been uninstalled!\n\r");
  return InstallResult::success;
}

}  // namespace tarn
