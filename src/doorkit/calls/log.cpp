#include "doorkit/calls/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "doorkit/doorkit.h"

namespace odk {

namespace {

struct LogFile {
  int fd = -1;
  std::string name;         // the name the descriptor belongs to
  std::string failed_name;  // a name that could not be opened: noted once, then skipped
};

LogFile &log_file() {
  static LogFile file;
  return file;
}

}  // namespace

std::string format_log_line(const char *text, long long epoch_seconds) {
  std::time_t when = static_cast<std::time_t>(epoch_seconds);
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
  std::string line = stamp;
  for (const char *p = text == nullptr ? "" : text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    line.push_back(c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c));
  }
  return line;
}

void close_log() {
  LogFile &file = log_file();
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  file.name.clear();
  file.failed_name.clear();
}

}  // namespace odk

void od_log_write(const char *text) {
  if (od_settings.log_disabled || od_settings.log_file[0] == '\0') return;
  odk::LogFile &file = odk::log_file();
  const std::string name = od_settings.log_file;
  if (file.fd >= 0 && file.name != name) {
    ::close(file.fd);
    file.fd = -1;
  }
  // The log was moved away or removed (logrotate, the sysop): the next line
  // starts a new file under the name, with no signal needed (a node's SIGHUP
  // is its caller hanging up).
  struct stat open_status {};
  struct stat named_status {};
  if (file.fd >= 0 && ::fstat(file.fd, &open_status) == 0 &&
      (::stat(name.c_str(), &named_status) != 0 || named_status.st_dev != open_status.st_dev ||
       named_status.st_ino != open_status.st_ino)) {
    ::close(file.fd);
    file.fd = -1;
  }
  if (file.fd < 0) {
    if (file.failed_name == name) return;
    // Read and write for everybody, less the umask: on a board whose nodes
    // run as several users of one group (umask 002), each may append. Never
    // through a link planted under the log's name, never into a FIFO (which
    // would also hang the open): a regular file or no log.
    file.fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    const char *problem = file.fd < 0 ? std::strerror(errno) : nullptr;
    if (file.fd < 0 && errno == ELOOP) problem = "it is a symbolic link";
    struct stat status {};
    if (file.fd >= 0 &&
        (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1)) {
      problem = "it is not a regular file with one name";
      ::close(file.fd);
      file.fd = -1;
    }
    if (file.fd < 0) {
      std::fprintf(stderr, "Log file %s cannot be opened (%s); nothing is logged in it.\n", name.c_str(),
                   problem);
      file.failed_name = name;
      return;
    }
    file.name = name;
  }
  std::string line = odk::format_log_line(text, static_cast<long long>(std::time(nullptr)));
  line += '\n';
  const char *data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(file.fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;  // a full disk loses the line, not the visit
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}
