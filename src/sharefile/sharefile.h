// Shared file access: every open of a file that other nodes share goes through
// here. Two DOS sharing modes on whole-file OFD locks (read mode denies writers,
// exclusive mode denies everybody), 81 attempts with eight 50 ms pauses, the
// identity re-check after each lock, whole-record appends at the size taken
// under the lock, DOS text translation, and names found without regard to case.
// The protocol in words is in the comment at the top of sharefile.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct stat;

namespace tarn {

// gopen access flags.
constexpr unsigned ACCESS_BINARY = 0;
constexpr unsigned ACCESS_TEXT = 1;      // CR dropped and Ctrl-Z ends on reading; LF written as CR LF
constexpr unsigned ACCESS_APPEND = 2;    // every write goes to the end of the file
constexpr unsigned ACCESS_EXISTING = 4;  // a missing file is not created: the open fails at once
// gopen share selectors.
constexpr int SHARE_READ = 1;        // read mode: others may read, not write
constexpr int SHARE_EXCLUSIVE = 16;  // exclusive mode: nobody else may open it
// myopen sharing flags.
constexpr int SH_DENYWR = 32;  // others may read, not write
constexpr int SH_DENYRW = 16;  // nobody else may open the file

// How an open failed, from errno, mapped in exactly one place. Only a refused
// lock is "denied"; an open() that fails for want of permission is "other".
enum class OpenFailure { none, denied, missing, other };
enum class FailedCall { open, lock };
OpenFailure classify_errno(int error, FailedCall call = FailedCall::lock);

// An open shared file, held (and locked) until it is closed or destroyed.
class Stream {
 public:
  virtual ~Stream() = default;
  // Reading from the current position; text streams drop CR and stop at Ctrl-Z.
  virtual std::size_t read(void *buffer, std::size_t size) = 0;
  virtual int getc() = 0;                         // -1 at the end
  virtual bool read_line(std::string &line) = 0;  // without the line end; false at the end
  virtual bool seek(long offset) = 0;             // from the start; false when impossible
  virtual bool skip(long offset) = 0;             // relative to the current position
  virtual long tell() const = 0;
  virtual long size() = 0;
  // Writing at the current position (text streams write LF as CR LF), looping on short writes.
  virtual bool write(const void *data, std::size_t size) = 0;
  bool write(const std::string &text) { return write(text.data(), text.size()); }
  bool printf(const char *format, ...) __attribute__((format(printf, 2, 3)));
  // One whole record or message in a single write at the size taken under the
  // lock; with record_size > 0 a torn last record is cut off first.
  bool append_record(const void *data, std::size_t size, std::size_t record_size) {
    return append_record_within(data, size, record_size, -1) == Appended::written;
  }
  // The same, unless the file would then be longer than `limit` bytes (no
  // limit when negative): then nothing is written and the result is `full`.
  enum class Appended { written, full, failed };
  virtual Appended append_record_within(const void *data, std::size_t size, std::size_t record_size,
                                        long limit) = 0;
  virtual bool truncate(long size) = 0;
  // Inbox hand-off while the lock is held: delete the name, or rename it.
  virtual bool remove_name() = 0;
  virtual bool rename_name(const char *new_path) = 0;
  virtual const std::string &path() const = 0;
  // Whether the path still names this open file (the identity re-check).
  virtual bool still_named() = 0;
  virtual void close() = 0;
};
using StreamPtr = std::unique_ptr<Stream>;

// Opens with creation of a missing file; null after the messages of a failure.
StreamPtr gopen(const char *path, unsigned access, int share);
// Opens with a stream mode ("rt", "r+b", "w", ...); a missing file opened "r+b"
// or "r+t" is created and the mode string itself is changed to "w+b"/"w+t".
StreamPtr myopen(const char *path, char *mode, int sharing);
// One attempt at an exclusive lock on an existing file, no retries, no creation,
// no messages: null when missing or held by another node.
StreamPtr try_open_exclusive(const char *path);
// A file its owner keeps for a whole stay: opened (created when missing) in
// read mode, so that others may read it and nobody may take it exclusively,
// through a descriptor that the owner also rewrites it with. Retries and
// messages as gopen's. The lock lasts while the stream lives, and dies with
// the process however it ends.
StreamPtr gopen_held(const char *path);
// Waits until an existing file could be opened in read mode (nobody holds it
// exclusively), for up to `patience_ms` of the seam's clock, pausing between
// looks. `waiting` (may be null) runs once, at the first refused look. True
// at once when the file is free or its state cannot be told this way (the
// open that follows reports that); false when it is still held at the end or
// a signal ended the wait.
bool wait_until_readable(const char *path, unsigned patience_ms, void (*waiting)(const char *path));
// Whether anybody holds an existing file: opened in read mode (its read lock
// tried at once; refused means a writer holds it) and asked whether another
// lock would refuse an exclusive one. Never waits, creates or writes, and
// never opens for writing, so that its close is no finished write to anyone
// who watches the directory. `unknown` where this cannot be told (the file
// cannot be opened, or the kernel keeps only process locks, which a process
// loses on closing any descriptor).
enum class Holder { absent, held, nobody, unknown };
Holder probe_holder(const char *path);

// Whether a directory is on a file system that other machines may share
// (NFS, SMB, FUSE, cluster file systems...), or cannot be told: there no
// inotify event reports another machine's writes, a wake-up socket reaches
// only this machine's nodes, and time stamps come from another clock.
bool on_shared_filesystem(const char *directory);

// Names are looked up without regard to case (DOS semantics).
std::string resolve_path(const char *path);  // the existing name, or the path as given
bool file_exists(const char *path);
bool remove_file(const char *path);
bool rename_file(const char *from, const char *to);

// While one of these lives, a case-blind lookup of a missing name reuses the
// scan of its directory made earlier in the same span instead of reading the
// directory again for every name (a round of writes to many nodes' files). A
// name another program writes in another case meanwhile is found at the next
// lookup after the span; exact names are always looked at directly.
class NameLookupSpan {
 public:
  NameLookupSpan();
  ~NameLookupSpan();
  NameLookupSpan(const NameLookupSpan &) = delete;
  NameLookupSpan &operator=(const NameLookupSpan &) = delete;
};

// While one of these is active, a name missing as written is missing: no
// search of the directory for it in another case. For looks at names that
// this program itself wrote exactly (a node woken by its own senders' ring).
class ExactNames {
 public:
  explicit ExactNames(bool active = true);
  ~ExactNames();
  ExactNames(const ExactNames &) = delete;
  ExactNames &operator=(const ExactNames &) = delete;

 private:
  bool active_;
};

// Retry policy shared by gopen and myopen.
constexpr int OPEN_ATTEMPTS = 81;
constexpr unsigned OPEN_PAUSE_MS = 50;

// The seam through which every system call passes, so that tests can inject a
// refusal, a short write or an error. The default calls the system.
struct FileOps {
  virtual ~FileOps() = default;
  virtual int open(const char *path, int flags, unsigned mode);
  virtual int lock(int fd, bool exclusive);  // 0, or -1 with errno (EAGAIN/EACCES: refused)
  // Whether a lock of another open file would refuse an exclusive one on fd:
  // 1 yes, 0 no, -1 with errno. Takes nothing, so fd may be open read-only.
  virtual int held_by_another(int fd);
  virtual long pread(int fd, void *buffer, std::size_t size, long offset);
  virtual long pwrite(int fd, const void *data, std::size_t size, long offset);
  virtual int close(int fd);
  virtual int file_status(int fd, struct ::stat &status);            // fstat
  virtual int path_status(const char *path, struct ::stat &status);  // stat
  virtual int truncate(int fd, long size);                           // ftruncate
  virtual void pause(unsigned milliseconds);                         // the 50 ms pause between attempts
  virtual std::uint64_t clock_ms();                                  // a steady clock, for waits with a limit
};
void set_file_ops(FileOps *ops);  // nullptr restores the system
FileOps &file_ops();

// Where this layer reports: `log` gets lines for the log (what failed, on
// which file, the errno text), `show` texts for the caller (collisions and
// refusals, with the kit's colour names). Nothing calls above this layer; the
// door kit points both at its log and its output when a session starts, and
// the program does so first thing, before anything opens a file. Until then
// reports go nowhere.
struct ShareReports {
  void (*log)(const char *line) = nullptr;
  void (*show)(const char *text) = nullptr;
};
void set_share_reports(const ShareReports &reports);
ShareReports share_reports();  // as set last

// ---- Waits that a signal ends ----
// Every wait in this layer (the pauses between attempts, the re-opens after
// a lost name, a caller's longer wait) asks `pending` before it goes on, and
// gives up at once when it says true: the sysop's SIGTERM or a hang-up ends
// the visit however busy the files are. The door kit points it at its
// signal flags. Until then nothing ends a wait early.
void set_share_interrupt(bool (*pending)());

// ---- The family directory's own files ----
// Files directly in this directory (the program's, where the nodes' exchange
// files, the history and the logs live) are opened for creating or writing
// only when the name itself is a regular file with one name: never through a
// symbolic link (O_NOFOLLOW), never a FIFO or device, never a second name of
// another file. Such a file is refused, said once in the log, and nothing is
// written through it. Every open in this layer, here or elsewhere, is made
// without blocking (O_NONBLOCK) and used only when it ends on a regular file,
// so that a FIFO can never hang a node. Files in other directories (LORD's
// PLAYER.DAT, INFO.<n>, 3RDPARTY.DAT) are followed through links as before.
// Empty: no such directory.
void set_family_directory(const char *directory);
// The directory set last, with its separator at the end; empty when none.
const std::string &current_family_directory();

// Why the last open or write through this layer failed (0 after an open
// that succeeded): an errno value (ENOSPC for a full disk, EACCES, ...), or
// one of these.
constexpr int OPEN_REFUSED_LINK = -1;         // the name is a symbolic link
constexpr int OPEN_REFUSED_NOT_REGULAR = -2;  // a FIFO, a device, or a file with several names
constexpr int OPEN_NAME_KEPT_TAKEN = -3;      // every open found the name taken away before its lock
int last_file_error();
// That reason in a few words for the caller and the log: "permission
// denied", "read-only file system", "the disk is full", ...
std::string failure_words(int error);

}  // namespace tarn
