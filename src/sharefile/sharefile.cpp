// How nodes share files
// =====================
// Every node is a separate process; this program on other nodes, LORD, the
// other modules of the family and the sysop's tools all open the same files.
// DOS sharing modes are emulated with open-file-description locks on the whole
// file (fcntl F_OFD_SETLK, l_start 0, l_len 0), taken without waiting:
//
//   mode             opened as                    lock      others may
//   read mode        O_RDONLY (+ O_CREAT)         F_RDLCK   read, not write
//   exclusive mode   O_RDWR (+ O_CREAT)           F_WRLCK   nothing
//
// Not flock (it does not conflict with fcntl locks and is mapped differently on
// network file systems), not classic F_SETLK (closing any descriptor of a file
// drops all of the process's locks on it). Only where the kernel refuses OFD
// locks (EINVAL) do we fall back to F_SETLK, and say so once in the log.
//
// A refused lock (EAGAIN, EACCES) is "access denied": the open is tried again,
// 81 attempts in all with a 50 ms pause before attempts 11, 21, ..., 81. Any
// other error ends the attempts at once. classify_errno is the one place where
// errno becomes {denied, missing, other}; the raw text goes to the log.
//
// Identity re-check: between our open() and the granted lock another node may
// have deleted or renamed the name (it took its inbox). Writing into that file
// would lose the record, so after the lock we compare fstat of the descriptor
// with stat of the name: same device and inode and a link count above zero, or
// the descriptor is closed and the open is made again at once (not counted as
// a refusal), as often as it takes, for up to 10 s, unless a signal ends the
// wait. Inode numbers are compared because an unlinked open file may survive
// on NFS as a hidden name with links.
//
// Planted files: every open is made with O_NONBLOCK, so that a FIFO cannot
// hang a node, and the fstat under the lock (the one the re-check needs
// anyway) refuses anything but a regular file. In the family directory a file
// that may be created or written is opened with O_NOFOLLOW and must have one
// name, so that a link planted under an exchange file's name never lets us
// write another file. A refusal is said once in the log. A signal (SIGTERM,
// a hang-up) ends every wait here: see set_share_interrupt.
//
// Writing records: one whole record or message in a single pwrite loop at the
// size fstat gives under the lock (never O_APPEND, which NFS does not honour).
// A size that is not a multiple of the record size means a writer died in the
// middle of a record: the torn tail is cut off first so later records align.
//
// Taking an inbox: the chat inbox is read under a read lock and its name
// deleted while the lock is still held (remove_name); the action inbox is
// locked exclusively without waiting (try_open_exclusive) and renamed while
// held (rename_name). A writer that opened the old name fails its re-check.
//
// A live caller at the fire: he holds a read-mode lock on his own INCHAT.<n>
// for his whole stay, through the one descriptor he also rewrites it with
// (gopen_held). Other nodes' readers share that lock; it dies with his
// process, however the process ends. So a sender that finds INCHAT.<n> there
// but could take it exclusively at once (probe_holder asks without taking it,
// through a read-only open) knows that its owner is
// gone: it skips node n, says so once in its log, and never deletes another
// node's files (the next caller's start-up on that node clears them). Only
// INCHAT is judged this way; another family program's files never are. No
// inbox grows past 1 MiB through appends (append_record_within): beyond it
// the sender skips that node and logs it once.
//
// Names: existing files are found without regard to case, as DOS does: the
// exact name is tried first, then a per-directory cache of upper-cased names,
// scanned again when the directory's modification time moves (or when the
// scan was made within one time-stamp tick of a change, which a later change
// could share). A NameLookupSpan lets a round of lookups share one scan. New
// files get the name exactly as the program passes it (upper case).
#include "sharefile/sharefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tarn {

namespace {

ShareReports reports;  // set_share_reports

void report_log(const char *line) {
  if (reports.log != nullptr) reports.log(line);
}

__attribute__((format(printf, 1, 2))) void report_to_caller(const char *format, ...) {
  if (reports.show == nullptr) return;
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  reports.show(text.c_str());
}

FileOps system_ops;
FileOps *current_ops = &system_ops;
bool ofd_refused = false;  // the kernel said EINVAL to F_OFD_SETLK once
int last_error = 0;        // last_file_error

// How long re-opens after a lost name go on. Each one means another node took
// the file between our open and our lock, which it may do again and again on
// a slow disk with a busy reader; but a file system whose inode numbers are
// not stable would make every re-check fail, and then the node gives up.
constexpr std::uint64_t RECHECK_PATIENCE_MS = 10000;

bool (*interrupt_pending)() = nullptr;               // set_share_interrupt
std::string family_directory;                        // set_family_directory
std::unordered_map<std::string, int> refusals_said;  // path -> refusal, said once in the log

bool interrupted() {
  return interrupt_pending != nullptr && interrupt_pending();
}

// Whether `path` names a file directly in the family directory.
bool in_family_directory(const std::string &path) {
  return !family_directory.empty() && path.size() > family_directory.size() &&
         path.compare(0, family_directory.size(), family_directory) == 0 &&
         path.find('/', family_directory.size()) == std::string::npos;
}

// A file this layer will not use, said once per name and reason.
void refuse_file(const std::string &path, int refusal, const char *what) {
  const auto said = refusals_said.find(path);
  if (said != refusals_said.end() && said->second == refusal) return;
  refusals_said[path] = refusal;
  char line[600];
  std::snprintf(line, sizeof line, "Refused %s: %s; nothing is read or written through it", path.c_str(),
                what);
  report_log(line);
}
constexpr std::size_t READ_CHUNK = 4096;
// File systems whose time stamps come from another machine's clock, at a
// granularity we cannot know (one or two seconds on some servers).
constexpr long long REMOTE_RACY_WINDOW_NS = 2000LL * 1000 * 1000;
constexpr char CTRL_Z = 0x1A;

void log_errno(const char *what, const std::string &path, int error) {
  char line[400];
  std::snprintf(line, sizeof line, "%s %s: %s", what, path.c_str(), std::strerror(error));
  report_log(line);
}

// The log line of an open that failed, and the reason kept for the caller.
void note_open_failure(const char *what, const std::string &path, int error) {
  last_error = error;
  if (error == OPEN_REFUSED_LINK || error == OPEN_REFUSED_NOT_REGULAR) return;  // said once already
  if (error == OPEN_NAME_KEPT_TAKEN) {
    char line[600];
    std::snprintf(line, sizeof line,
                  "%s %s: gave up after %llu s: another node took the file away before every lock we got",
                  what, path.c_str(), static_cast<unsigned long long>(RECHECK_PATIENCE_MS / 1000));
    report_log(line);
    return;
  }
  if (error == EINTR) {
    char line[400];
    std::snprintf(line, sizeof line, "%s %s: a signal ended the wait", what, path.c_str());
    report_log(line);
    return;
  }
  log_errno(what, path, error);
}

std::string upper(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool is_directory(const std::string &path) {
  struct stat status {};
  return ::stat(path.empty() ? "." : path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Upper-cased names of one directory, as scanned at one modification time.
struct DirectoryNames {
  timespec modified{};
  dev_t device = 0;
  ino_t inode = 0;
  bool racy = true;              // scanned so soon after a change that a later one may share its time stamp
  long long racy_window_ns = 0;  // of the file system the directory is on; 0 until known
  unsigned span = 0;             // the NameLookupSpan it was last scanned in
  std::unordered_map<std::string, std::string> by_upper;
};

std::unordered_map<std::string, DirectoryNames> directory_cache;
int open_spans = 0;
unsigned span_number = 0;  // counts the outermost spans
int exact_names = 0;       // ExactNames alive

// How long after a change of a directory a later change may still carry the
// same time stamp. A local file system stamps from the kernel's coarse clock,
// so one tick of it (doubled, for safety); a network file system stamps from
// the server's clock, whose granularity we do not know.
long long racy_window_ns(const std::string &dir) {
  if (on_shared_filesystem(dir.c_str())) return REMOTE_RACY_WINDOW_NS;
  timespec tick{};
  if (clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) return REMOTE_RACY_WINDOW_NS;
  const long long tick_ns = static_cast<long long>(tick.tv_sec) * 1000000000LL + tick.tv_nsec;
  return std::max(2 * tick_ns, 2LL * 1000 * 1000);
}

bool same_time(const timespec &a, const timespec &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads the names of a directory afresh.
void scan(const std::string &dir, const struct stat &status, DirectoryNames &names) {
  names.by_upper.clear();
  if (names.racy_window_ns == 0 || names.device != status.st_dev) names.racy_window_ns = racy_window_ns(dir);
  names.span = open_spans > 0 ? span_number : 0;
  names.modified = status.st_mtim;
  names.device = status.st_dev;
  names.inode = status.st_ino;
  // Time stamps are coarse (a kernel tick): a change made just after this
  // scan could carry the same stamp as the one before it, so a scan made
  // that soon after a change is not trusted next time. A busy directory is
  // then scanned again per lookup; a quiet one only when it changes.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long since_change_ns =
      (static_cast<long long>(now.tv_sec) - status.st_mtim.tv_sec) * 1000000000LL +
      (now.tv_nsec - status.st_mtim.tv_nsec);
  names.racy = since_change_ns < names.racy_window_ns;
  if (DIR *handle = ::opendir(dir.c_str())) {
    while (dirent *entry = ::readdir(handle)) names.by_upper.emplace(upper(entry->d_name), entry->d_name);
    ::closedir(handle);
  }
}

// The name in `directory` that equals `base` without regard to case.
std::optional<std::string> find_without_case(const std::string &directory, const std::string &base) {
  const std::string dir = directory.empty() ? "." : directory;
  struct stat status {};
  DirectoryNames &names = directory_cache[dir];
  bool fresh = false;
  if (open_spans > 0 && names.span == span_number) {
    // Scanned earlier in this span: its names stand (a name found is still
    // checked below), and the directory's stamp is not looked at.
  } else {
    if (::stat(dir.c_str(), &status) != 0) return std::nullopt;
    if (names.racy || !same_time(names.modified, status.st_mtim) || names.device != status.st_dev ||
        names.inode != status.st_ino) {
      scan(dir, status, names);
      fresh = true;
    }
    if (open_spans > 0) names.span = span_number;  // known good for the rest of the round
  }
  auto found = names.by_upper.find(upper(base));
  if (found != names.by_upper.end() && !fresh) {
    // A name that went away without the directory's stamp moving: look again.
    struct stat entry {};
    if (::lstat((directory + found->second).c_str(), &entry) != 0) {
      if (::stat(dir.c_str(), &status) != 0) return std::nullopt;
      scan(dir, status, names);
      found = names.by_upper.find(upper(base));
    }
  }
  if (found == names.by_upper.end()) return std::nullopt;
  return found->second;
}

// Runs the attempts of a retrying open: `attempt` returns true when done (an
// open stream, or a failure that ends the attempts) and false after a failure
// that counts. Returns the number of counted failures. A pending signal ends
// the attempts.
template <typename Attempt>
int retry_open(Attempt attempt) {
  int failures = 0;
  for (int number = 1; number <= OPEN_ATTEMPTS; ++number) {
    if (number > 1 && (number - 1) % 10 == 0) {
      file_ops().pause(OPEN_PAUSE_MS);
    } else if (number > 1) {
      // Let the holder run: ten attempts in the same few microseconds would all
      // meet the same lock, and a busy file would starve the late comer.
      std::this_thread::yield();
    }
    if (number > 1 && interrupted()) break;
    if (attempt()) break;
    ++failures;
  }
  return failures;
}

std::string name_in_round(const char *path);
std::string resolve_missing(const std::string &whole);

// One open of a name and its lock, with the identity re-check.
struct Locked {
  int fd = -1;
  int error = 0;
  FailedCall call = FailedCall::open;
  std::string path;  // the name actually opened
  long size = -1;    // from the identity re-check's fstat, under the lock
};

// What last_file_error keeps for a failed open: a lock that stayed refused
// is EAGAIN (held by another program), whatever code the lock call gave.
int refusal_or(const Locked &opened) {
  return classify_errno(opened.error, opened.call) == OpenFailure::denied ? EAGAIN : opened.error;
}

// Opens a name without blocking: a FIFO opens at once (and is refused below)
// instead of waiting for a writer. A file of the family directory that may be
// created or written is not followed through a link.
int open_unblocked(const std::string &path, int flags, bool own) {
  return file_ops().open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | (own ? O_NOFOLLOW : 0), 0666);
}

// After a refused O_NOFOLLOW open: whether the name is a link.
bool is_link(const std::string &path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

Locked open_and_lock(const char *path, int flags, bool exclusive) {
  FileOps &ops = file_ops();
  Locked result;
  const bool writes = (flags & (O_CREAT | O_WRONLY | O_RDWR)) != 0;
  std::uint64_t started = 0;
  for (int recheck = 0;; ++recheck) {
    // A file that is created when missing needs no look of its own first:
    // inside a round the round's scan names it, and the re-check below
    // catches a name that went meanwhile.
    // An open that does not create tries the name as written first and
    // searches for another spelling only when that is missing.
    const bool creating = (flags & O_CREAT) != 0;
    result.path = !creating ? std::string(path) : open_spans > 0 ? name_in_round(path) : resolve_path(path);
    bool own = writes && in_family_directory(result.path);
    int fd = open_unblocked(result.path, flags, own);
    if (fd < 0 && !creating && errno == ENOENT) {
      const std::string found = resolve_missing(result.path);
      if (found != result.path) {
        result.path = found;
        own = writes && in_family_directory(result.path);
        fd = open_unblocked(result.path, flags, own);
      }
    }
    if (fd < 0) {
      result.error = errno;
      result.call = FailedCall::open;
      if (own && result.error == ELOOP && is_link(result.path)) {
        refuse_file(result.path, OPEN_REFUSED_LINK, "it is a symbolic link");
        result.error = OPEN_REFUSED_LINK;
      }
      return result;
    }
    if (ops.lock(fd, exclusive) != 0) {
      result.error = errno;
      result.call = FailedCall::lock;
      ops.close(fd);
      return result;
    }
    // One fstat serves the kind of file, the identity re-check and the size.
    struct stat held {};
    struct stat named {};
    const bool status_known = ops.file_status(fd, held) == 0;
    if (status_known && (!S_ISREG(held.st_mode) || (own && held.st_nlink > 1))) {
      ops.close(fd);
      refuse_file(result.path, OPEN_REFUSED_NOT_REGULAR,
                  S_ISFIFO(held.st_mode)   ? "it is a FIFO, not a regular file"
                  : !S_ISREG(held.st_mode) ? "it is not a regular file"
                                           : "it is a second name of another file (a hard link)");
      result.error = OPEN_REFUSED_NOT_REGULAR;
      result.call = FailedCall::open;
      return result;
    }
    if (status_known && ops.path_status(result.path.c_str(), named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino && held.st_nlink > 0) {
      result.fd = fd;
      result.error = 0;
      result.size = static_cast<long>(held.st_size);
      return result;
    }
    // The name was deleted or renamed between the open and the lock: another
    // node took the file. Open the name again at once, however often that
    // happens, within the patience above, unless a signal ends the wait.
    ops.close(fd);
    if (recheck == 0) started = ops.clock_ms();
    if (interrupted()) {
      result.error = EINTR;
      break;
    }
    if (ops.clock_ms() - started >= RECHECK_PATIENCE_MS) {
      result.error = OPEN_NAME_KEPT_TAKEN;
      break;
    }
    std::this_thread::yield();
  }
  result.call = FailedCall::open;
  return result;
}

class FileStream final : public Stream {
 public:
  FileStream(int fd, std::string path, bool text, bool append, bool writable, long known_size = -1)
      : fd_(fd),
        path_(std::move(path)),
        text_(text),
        append_(append),
        writable_(writable),
        known_size_(known_size) {}
  ~FileStream() override { close(); }
  FileStream(const FileStream &) = delete;
  FileStream &operator=(const FileStream &) = delete;

  using Stream::write;

  std::size_t read(void *buffer, std::size_t size) override {
    auto *out = static_cast<char *>(buffer);
    std::size_t done = 0;
    if (text_) {
      while (done < size) {
        const int c = getc();
        if (c < 0) break;
        out[done++] = static_cast<char>(c);
      }
      return done;
    }
    while (done < size) {
      if (!fill()) break;
      const std::size_t offset = static_cast<std::size_t>(pos_ - buffer_start_);
      const std::size_t count = std::min(size - done, buffer_.size() - offset);
      std::memcpy(out + done, buffer_.data() + offset, count);
      done += count;
      pos_ += static_cast<long>(count);
    }
    return done;
  }

  int getc() override {
    for (;;) {
      if (ended_ || !fill()) return -1;
      const char c = buffer_[static_cast<std::size_t>(pos_ - buffer_start_)];
      if (text_ && c == CTRL_Z) {
        ended_ = true;
        return -1;
      }
      ++pos_;
      if (text_ && c == '\r') continue;
      return static_cast<unsigned char>(c);
    }
  }

  bool read_line(std::string &line) override {
    line.clear();
    int c = getc();
    if (c < 0) return false;
    while (c >= 0 && c != '\n') {
      line.push_back(static_cast<char>(c));
      c = getc();
    }
    return true;
  }

  bool seek(long offset) override {
    if (offset < 0) return false;
    pos_ = offset;
    ended_ = false;
    return true;
  }

  bool skip(long offset) override { return seek(pos_ + offset); }

  long tell() const override { return pos_; }

  long size() override {
    // The size seen under an exclusive lock stands until we write: nobody
    // else can change the file meanwhile.
    if (known_size_ >= 0) return known_size_;
    struct stat status {};
    if (fd_ < 0 || file_ops().file_status(fd_, status) != 0) return -1;
    return static_cast<long>(status.st_size);
  }

  bool write(const void *data, std::size_t size) override {
    if (fd_ < 0 || !writable_) return false;
    const std::string bytes = translated(data, size);
    long offset = pos_;
    if (append_) {
      offset = this->size();
      if (offset < 0) return false;
    }
    if (!write_all(bytes, offset)) return false;
    pos_ = offset + static_cast<long>(bytes.size());
    return true;
  }

  Appended append_record_within(const void *data, std::size_t size, std::size_t record_size,
                                long limit) override {
    if (fd_ < 0 || !writable_) return Appended::failed;
    long end = this->size();
    if (end < 0) return Appended::failed;
    const long torn = record_size > 0 ? end % static_cast<long>(record_size) : 0;
    const std::string bytes = translated(data, size);
    if (limit >= 0 && end - torn + static_cast<long>(bytes.size()) > limit) return Appended::full;
    if (torn != 0) {
      if (file_ops().truncate(fd_, end - torn) != 0) {
        last_error = errno;
        return Appended::failed;
      }
      end -= torn;
    }
    if (!write_all(bytes, end)) return Appended::failed;
    pos_ = end + static_cast<long>(bytes.size());
    return Appended::written;
  }

  bool truncate(long size) override {
    buffer_.clear();
    known_size_ = -1;
    return fd_ >= 0 && writable_ && size >= 0 && file_ops().truncate(fd_, size) == 0;
  }

  bool remove_name() override { return fd_ >= 0 && ::unlink(path_.c_str()) == 0; }

  bool rename_name(const char *new_path) override {
    if (fd_ < 0) return false;
    const std::string target = resolve_path(new_path);
    if (::rename(path_.c_str(), target.c_str()) != 0) return false;
    path_ = target;
    return true;
  }

  const std::string &path() const override { return path_; }

  bool still_named() override {
    struct stat held {};
    struct stat named {};
    return fd_ >= 0 && file_ops().file_status(fd_, held) == 0 &&
           file_ops().path_status(path_.c_str(), named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino && held.st_nlink > 0;
  }

  void close() override {
    if (fd_ >= 0) file_ops().close(fd_);
    fd_ = -1;
  }

 private:
  // Makes sure the buffer holds the byte at pos_; false at the end of the file.
  bool fill() {
    if (fd_ < 0) return false;
    if (pos_ >= buffer_start_ && pos_ < buffer_start_ + static_cast<long>(buffer_.size())) return true;
    // The size taken under the lock is the end: nobody can write meanwhile.
    if (known_size_ >= 0 && pos_ >= known_size_) return false;
    buffer_.resize(READ_CHUNK);
    long got;
    do {
      got = file_ops().pread(fd_, buffer_.data(), READ_CHUNK, pos_);
    } while (got < 0 && errno == EINTR);
    buffer_.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    buffer_start_ = pos_;
    return got > 0;
  }

  std::string translated(const void *data, std::size_t size) const {
    const auto *bytes = static_cast<const char *>(data);
    if (!text_) return std::string(bytes, size);
    std::string out;
    out.reserve(size + size / 8);
    for (std::size_t i = 0; i < size; ++i) {
      if (bytes[i] == '\n') out.push_back('\r');
      out.push_back(bytes[i]);
    }
    return out;
  }

  bool write_all(const std::string &bytes, long offset) {
    buffer_.clear();
    known_size_ = -1;
    std::size_t done = 0;
    while (done < bytes.size()) {
      const long wrote =
          file_ops().pwrite(fd_, bytes.data() + done, bytes.size() - done, offset + static_cast<long>(done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        last_error = wrote < 0 ? errno : EIO;
        log_errno("Write failed on", path_, last_error);
        return false;
      }
      done += static_cast<std::size_t>(wrote);
    }
    return true;
  }

  int fd_;
  std::string path_;
  bool text_;
  bool append_;
  bool writable_;
  long pos_ = 0;
  bool ended_ = false;  // a Ctrl-Z was met in a text stream
  std::vector<char> buffer_;
  long buffer_start_ = 0;
  long known_size_;  // -1: ask the file
};

}  // namespace

OpenFailure classify_errno(int error, FailedCall call) {
  switch (error) {
    case 0:
      return OpenFailure::none;
    case EAGAIN:
    case EACCES:
      // A lock held by another node; from open() the same codes mean the file
      // may not be opened at all, which no retry changes.
      return call == FailedCall::lock ? OpenFailure::denied : OpenFailure::other;
    case ENOENT:
    case ENOTDIR:
      return OpenFailure::missing;
    default:
      return OpenFailure::other;
  }
}

// ---- The system seam ----

int FileOps::open(const char *path, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::open(path, flags, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR && !interrupted());
  return fd;
}

int FileOps::lock(int fd, bool exclusive) {
  struct flock request {};
  request.l_type = exclusive ? F_WRLCK : F_RDLCK;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 0;
  if (!ofd_refused) {
    request.l_pid = 0;
    if (::fcntl(fd, F_OFD_SETLK, &request) == 0) return 0;
    if (errno != EINVAL) return -1;
    ofd_refused = true;
    report_log("File sharing: the kernel refuses open-file-description locks; using process locks");
  }
  return ::fcntl(fd, F_SETLK, &request);
}

int FileOps::held_by_another(int fd) {
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 0;
  if (ofd_refused) {
    errno = EINVAL;
    return -1;
  }
  request.l_pid = 0;
  if (::fcntl(fd, F_OFD_GETLK, &request) != 0) {
    if (errno == EINVAL) {
      ofd_refused = true;
      report_log("File sharing: the kernel refuses open-file-description locks; using process locks");
    }
    return -1;
  }
  return request.l_type == F_UNLCK ? 0 : 1;
}

long FileOps::pread(int fd, void *buffer, std::size_t size, long offset) {
  return static_cast<long>(::pread(fd, buffer, size, static_cast<off_t>(offset)));
}

long FileOps::pwrite(int fd, const void *data, std::size_t size, long offset) {
  return static_cast<long>(::pwrite(fd, data, size, static_cast<off_t>(offset)));
}

int FileOps::close(int fd) {
  return ::close(fd);
}

int FileOps::file_status(int fd, struct ::stat &status) {
  return ::fstat(fd, &status);
}

int FileOps::path_status(const char *path, struct ::stat &status) {
  return ::stat(path, &status);
}

int FileOps::truncate(int fd, long size) {
  return ::ftruncate(fd, static_cast<off_t>(size));
}

void FileOps::pause(unsigned milliseconds) {
  // A signal cuts the pause short (the retries then look at it); a plain
  // sleep_for would sleep on through it.
  timespec wanted{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
  ::nanosleep(&wanted, nullptr);
}

std::uint64_t FileOps::clock_ms() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void set_file_ops(FileOps *ops) {
  current_ops = ops != nullptr ? ops : &system_ops;
}

FileOps &file_ops() {
  return *current_ops;
}

// ---- Names ----

namespace {

// The case-blind part of a lookup, for a name that is missing as written.
std::string resolve_missing(const std::string &whole) {
  if (exact_names > 0) return whole;
  const std::size_t slash = whole.find_last_of('/');
  std::string directory = slash == std::string::npos ? "" : whole.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? whole : whole.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return whole;
  const auto cached = directory_cache.find(directory.empty() ? "." : directory);
  const bool scanned_in_round =
      open_spans > 0 && cached != directory_cache.end() && cached->second.span == span_number;
  if (!scanned_in_round && !directory.empty() && directory != "/" && !is_directory(directory)) {
    // The directory itself may be written in another case.
    std::string trimmed = directory;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::string found = resolve_path(trimmed.c_str());
    if (!is_directory(found)) return whole;
    directory = found + "/";
  }
  if (auto name = find_without_case(directory, base)) return directory + *name;
  return directory + base;
}

// The name a creating open uses inside a round: what the round's scan holds
// for it without regard to case, or the name as given. No look at the file.
std::string name_in_round(const char *path) {
  if (exact_names > 0) return path;
  const std::string whole(path);
  const std::size_t slash = whole.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "" : whole.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? whole : whole.substr(slash + 1);
  const auto cached = directory_cache.find(directory.empty() ? "." : directory);
  if (cached == directory_cache.end() || cached->second.span != span_number) return resolve_path(path);
  const auto found = cached->second.by_upper.find(upper(base));
  return found == cached->second.by_upper.end() ? whole : directory + found->second;
}

}  // namespace

std::string resolve_path(const char *path) {
  struct stat status {};
  if (::lstat(path, &status) == 0) return path;
  return resolve_missing(path);
}

NameLookupSpan::NameLookupSpan() {
  if (open_spans++ == 0) {
    ++span_number;
    if (span_number == 0) span_number = 1;  // 0 marks a scan made outside any span
  }
}

NameLookupSpan::~NameLookupSpan() {
  --open_spans;
}

bool on_shared_filesystem(const char *directory) {
  struct statfs fs {};
  if (::statfs(directory != nullptr && directory[0] != '\0' ? directory : ".", &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE (sshfs, bindfs and the like)
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x01021997:  // 9P
    case 0x01161970:  // GFS2
    case 0x7461636F:  // OCFS2
    case 0x0BD00BD0:  // Lustre
    case 0x47504653:  // GPFS
      return true;
    default:
      return false;
  }
}

bool file_exists(const char *path) {
  struct stat status {};
  if (::stat(path, &status) == 0) return true;
  const std::string found = resolve_missing(path);
  return found != path && ::stat(found.c_str(), &status) == 0;
}

ExactNames::ExactNames(bool active) : active_(active) {
  if (active_) ++exact_names;
}

ExactNames::~ExactNames() {
  if (active_) --exact_names;
}

bool remove_file(const char *path) {
  return ::unlink(resolve_path(path).c_str()) == 0;
}

bool rename_file(const char *from, const char *to) {
  return ::rename(resolve_path(from).c_str(), resolve_path(to).c_str()) == 0;
}

// ---- Opening ----

bool Stream::printf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length < 0) {
    va_end(args);
    return false;
  }
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  va_end(args);
  text.pop_back();
  return write(text);
}

StreamPtr gopen(const char *path, unsigned access, int share) {
  const bool exclusive = share == SHARE_EXCLUSIVE;
  const int flags = ((access & ACCESS_EXISTING) != 0 ? 0 : O_CREAT) | (exclusive ? O_RDWR : O_RDONLY);
  Locked opened;
  const int failures = retry_open([&] {
    opened = open_and_lock(path, flags, exclusive);
    return opened.fd >= 0 || classify_errno(opened.error, opened.call) != OpenFailure::denied;
  });
  if (failures >= 41 && failures <= 80)
    report_to_caller("\r\n`BRIGHT RED`OPEN COLLISION - File: %s Count: %d\n\r", path, failures);
  if (opened.fd < 0) {
    if (classify_errno(opened.error, opened.call) == OpenFailure::denied && interrupted())
      opened.error = EINTR;
    const OpenFailure failure = classify_errno(opened.error, opened.call);
    note_open_failure("gopen:", opened.path, opened.error);
    last_error = refusal_or(opened);
    if (failure == OpenFailure::denied) report_to_caller("\r\n`BRIGHT RED`GOPEN: ACCESS DENIED\n\r");
    return nullptr;
  }
  last_error = 0;
  return std::make_unique<FileStream>(opened.fd, opened.path, (access & ACCESS_TEXT) != 0,
                                      (access & ACCESS_APPEND) != 0, exclusive, opened.size);
}

StreamPtr myopen(const char *path, char *mode, int sharing) {
  if (mode == nullptr || mode[0] == '\0') return nullptr;
  if ((strcasecmp(mode, "r+b") == 0 || strcasecmp(mode, "r+t") == 0) && !file_exists(path))
    mode[0] = mode[0] == 'R' ? 'W' : 'w';

  const char kind = static_cast<char>(std::tolower(static_cast<unsigned char>(mode[0])));
  if (kind != 'r' && kind != 'w' && kind != 'a') return nullptr;
  const bool plus = std::strchr(mode, '+') != nullptr;
  const bool text = std::strpbrk(mode, "bB") == nullptr;  // text unless "b" is asked for
  const bool writable = kind != 'r' || plus;
  // Deny-write sharing keeps out writers, and a writable open is one: it must
  // wait for every reader, or "w" would empty the file under them. So only a
  // read-only open with sharing 32 takes the shared lock; the rest exclude.
  const bool exclusive = sharing == SH_DENYRW || writable;
  // An exclusive lock needs a descriptor open for writing, a shared one a
  // descriptor open for reading.
  int flags = exclusive ? O_RDWR : O_RDONLY;
  if (kind != 'r') flags |= O_CREAT;

  Locked opened;
  retry_open([&] {
    opened = open_and_lock(path, flags, exclusive);
    // A refused file or a signal is not worth another attempt.
    return opened.fd >= 0 || opened.error < 0 || opened.error == EINTR;
  });
  if (opened.fd < 0) {
    if (opened.error >= 0 && interrupted()) opened.error = EINTR;
    note_open_failure("myopen:", opened.path, opened.error);
    last_error = refusal_or(opened);
    report_to_caller("\n\r`BRIGHT RED`FILE OPEN: ACCESS DENIED\n\r");
    return nullptr;
  }
  last_error = 0;
  // "w" empties the file only now that nobody else can be reading it.
  if (kind == 'w' && file_ops().truncate(opened.fd, 0) != 0) {
    log_errno("myopen: cannot empty", opened.path, errno);
    file_ops().close(opened.fd);
    return nullptr;
  }
  return std::make_unique<FileStream>(opened.fd, opened.path, text, kind == 'a', writable);
}

StreamPtr gopen_held(const char *path) {
  Locked opened;
  const int failures = retry_open([&] {
    opened = open_and_lock(path, O_RDWR | O_CREAT, false);
    return opened.fd >= 0 || classify_errno(opened.error, opened.call) != OpenFailure::denied;
  });
  if (failures >= 41 && failures <= 80)
    report_to_caller("\r\n`BRIGHT RED`OPEN COLLISION - File: %s Count: %d\n\r", path, failures);
  if (opened.fd < 0) {
    if (classify_errno(opened.error, opened.call) == OpenFailure::denied && interrupted())
      opened.error = EINTR;
    note_open_failure("gopen:", opened.path, opened.error);
    last_error = refusal_or(opened);
    if (classify_errno(opened.error, opened.call) == OpenFailure::denied)
      report_to_caller("\r\n`BRIGHT RED`GOPEN: ACCESS DENIED\n\r");
    return nullptr;
  }
  last_error = 0;
  return std::make_unique<FileStream>(opened.fd, opened.path, false, false, true);
}

bool wait_until_readable(const char *path, unsigned patience_ms, void (*waiting)(const char *path)) {
  FileOps &ops = file_ops();
  const std::uint64_t started = ops.clock_ms();
  for (bool told = false;;) {
    Locked opened = open_and_lock(path, O_RDONLY, false);
    if (opened.fd >= 0) {
      ops.close(opened.fd);
      return true;
    }
    if (classify_errno(opened.error, opened.call) != OpenFailure::denied) return true;
    if (!told && waiting != nullptr) waiting(path);
    told = true;
    if (ops.clock_ms() - started >= patience_ms) return false;
    ops.pause(OPEN_PAUSE_MS);
    if (interrupted()) return false;
  }
}

Holder probe_holder(const char *path) {
  // The exact name first: a present file costs no look at the directory.
  // A link there is nobody's presence. Read-only: a close after writing (or
  // after an open for writing) is an event to every node watching the
  // directory, and a sender probes every node for every line.
  std::string name = path;
  int fd = open_unblocked(name, O_RDONLY, in_family_directory(name));
  if (fd < 0 && errno == ENOENT) {
    name = resolve_path(path);
    if (name == path) return Holder::absent;
    fd = open_unblocked(name, O_RDONLY, in_family_directory(name));
  }
  if (fd < 0) {
    if (errno == ELOOP && is_link(name)) {
      refuse_file(name, OPEN_REFUSED_LINK, "it is a symbolic link");
      return Holder::absent;
    }
    return errno == ENOENT || errno == ENOTDIR ? Holder::absent : Holder::unknown;
  }
  FileOps &ops = file_ops();
  // Read mode, as every open: a refusal means a writer holds it exclusively.
  int held = -1;
  if (ops.lock(fd, false) == 0) {
    held = ops.held_by_another(fd);
  } else if (classify_errno(errno, FailedCall::lock) == OpenFailure::denied) {
    held = 1;
  }
  ops.close(fd);  // the only descriptor of this description: its lock goes with it
  // Process locks (the fallback) do not conflict within one process and are
  // lost on any close: they cannot tell a live owner from a dead one.
  if (ofd_refused || held < 0) return Holder::unknown;
  return held == 1 ? Holder::held : Holder::nobody;
}

StreamPtr try_open_exclusive(const char *path) {
  const Locked opened = open_and_lock(path, O_RDWR, true);
  last_error = opened.error;
  if (opened.fd < 0) return nullptr;
  return std::make_unique<FileStream>(opened.fd, opened.path, false, false, true);
}

void set_share_reports(const ShareReports &wanted) {
  reports = wanted;
}

ShareReports share_reports() {
  return reports;
}

void set_share_interrupt(bool (*pending)()) {
  interrupt_pending = pending;
}

void set_family_directory(const char *directory) {
  family_directory = directory != nullptr ? directory : "";
  if (!family_directory.empty() && family_directory.back() != '/') family_directory += '/';
  refusals_said.clear();
}

const std::string &current_family_directory() {
  return family_directory;
}

int last_file_error() {
  return last_error;
}

std::string failure_words(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "permission denied";
    case EROFS:
      return "read-only file system";
    case ENOSPC:
    case EDQUOT:
      return "the disk is full";
    case EAGAIN:
      return "held by another program";
    case 0:
      return "no reason given";
    default:
      break;
  }
  if (error < 0) return "not a file this program may use";
  std::string words = std::strerror(error);
  if (!words.empty() && words.size() > 1 && !std::isupper(static_cast<unsigned char>(words[1])))
    words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
  return words;
}

}  // namespace tarn
