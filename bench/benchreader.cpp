// The chat benchmark's clock and reader, and the probe of the physical limit.
//
//   benchreader measure LINES SENDER_FD RECEIVER_FD...
//       Types LINES chat lines on the sender's terminal (the master side of its
//       pseudo-terminal, inherited from the caller) and, for each, prints one
//       line per receiving terminal: the milliseconds from Enter until the
//       line's text arrived there.
//   benchreader probe LINES RECEIVERS [THREADS]
//       The same measurement against the least that any program could do: one
//       sender process and RECEIVERS receiver processes, each on its own
//       pseudo-terminal. For each line the sender appends one chat message
//       (three 120-byte records) to every receiver's inbox under the locks
//       (open, OFD lock, fstat, stat, pwrite, close) and rings the receiver's
//       datagram socket; the receiver takes its inbox under a read lock
//       (read, delete) and writes the 120-byte line to its terminal.
//       With THREADS above 1 the sender's appends are shared out among that
//       many threads of a fixed pool (thread t takes receivers t+1, t+1+THREADS,
//       ... in ascending order), each append under the same locks; a line is
//       out to every receiver before the next one starts, so the order of
//       lines in each inbox stays that of the serial walk.
//
// Both read every terminal with epoll and nothing else, so the figures carry
// only the few microseconds of one epoll round. Run by bench/latency.py.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t RECORD = 120;
constexpr int LINE_TIMEOUT_MS = 20000;
constexpr int GAP_MS = 30;  // quiet time between two lines
// A caller may send one line a second once his burst is spent; lines typed
// faster are refused by the room, so they go out no faster than that.
constexpr int PACE_MS = 1010;

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

[[noreturn]] void die(const char *what) {
  std::fprintf(stderr, "benchreader: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

void write_all(int fd, const char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) die("write");
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
}

struct Terminal {
  int fd;
  std::string seen;
};

// Reads whatever is waiting on every ready terminal; calls back with each one
// that received bytes and the time the round returned.
template <typename OnBytes>
void read_round(int epoll, std::vector<Terminal> &terminals, int timeout_ms, OnBytes on_bytes) {
  epoll_event events[256];
  const int ready = ::epoll_wait(epoll, events, 256, timeout_ms);
  const double at = now_ms();
  for (int i = 0; i < ready; ++i) {
    Terminal &t = terminals[events[i].data.u32];
    char buffer[65536];
    const ssize_t got = ::read(t.fd, buffer, sizeof buffer);
    if (got > 0) {
      t.seen.append(buffer, static_cast<std::size_t>(got));
      on_bytes(events[i].data.u32, at);
    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      ::epoll_ctl(epoll, EPOLL_CTL_DEL, t.fd, nullptr);
    }
  }
}

// Types the lines on terminals[0] and times their arrival on the others.
int measure(int lines, std::vector<int> fds) {
  std::vector<Terminal> terminals;
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll < 0) die("epoll_create1");
  for (std::size_t i = 0; i < fds.size(); ++i) {
    terminals.push_back({fds[i], {}});
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u32 = static_cast<std::uint32_t>(i);
    if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fds[i], &event) != 0) die("epoll_ctl");
  }
  const std::size_t receivers = terminals.size() - 1;
  std::vector<double> samples;
  for (int line = 0; line < lines; ++line) {
    char token[32];
    std::snprintf(token, sizeof token, "line%05dq", line);
    for (Terminal &t : terminals) t.seen.clear();
    // The token is typed and echoed first, so that the time counts from
    // Enter alone.
    write_all(terminals[0].fd, token, std::strlen(token));
    const double echo_deadline = now_ms() + LINE_TIMEOUT_MS;
    while (terminals[0].seen.find(token) == std::string::npos) {
      if (now_ms() > echo_deadline) {
        std::fprintf(stderr, "benchreader: the sender never echoed %s\n", token);
        return 1;
      }
      read_round(epoll, terminals, 100, [](std::uint32_t, double) {});
    }
    for (std::size_t i = 1; i < terminals.size(); ++i) terminals[i].seen.clear();
    std::vector<bool> arrived(terminals.size(), false);
    std::size_t pending = receivers;
    // The clock is read before Enter goes out: read after, a reader that
    // loses the processor in between would time the line from later than it
    // left, on a busy machine from after it had arrived everywhere.
    const double enter = now_ms();
    write_all(terminals[0].fd, "\r", 1);
    while (pending > 0) {
      if (now_ms() - enter > LINE_TIMEOUT_MS) {
        std::fprintf(stderr, "benchreader: %s never reached %zu terminal(s)\n", token, pending);
        return 1;
      }
      read_round(epoll, terminals, 100, [&](std::uint32_t index, double at) {
        if (index == 0 || arrived[index]) return;
        Terminal &t = terminals[index];
        if (t.seen.find(token) == std::string::npos) {
          if (t.seen.size() > 4096) t.seen.erase(0, t.seen.size() - 64);
          return;
        }
        arrived[index] = true;
        --pending;
        std::printf("%.4f\n", at - enter);
      });
    }
    const double quiet_until = std::max(now_ms() + GAP_MS, enter + PACE_MS);
    while (now_ms() < quiet_until) read_round(epoll, terminals, GAP_MS, [](std::uint32_t, double) {});
  }
  std::fflush(stdout);
  return 0;
}

// ---- The probe ----

bool lock_whole(int fd, short type) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &request) == 0;
}

// Open, lock without waiting (a few tries), and the identity re-check.
int open_locked(const std::string &path, int flags, short type) {
  for (int attempt = 0; attempt < 100000; ++attempt) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    if (!lock_whole(fd, type)) {
      ::close(fd);
      sched_yield();
      continue;
    }
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_nlink > 0)
      return fd;
    ::close(fd);
  }
  return -1;
}

std::string probe_address(int k) {
  char name[64];
  const int length =
      std::snprintf(name, sizeof name, "%cbenchprobe/%d/%d", '\0', static_cast<int>(getppid()), k);
  return std::string(name, static_cast<std::size_t>(length));
}

socklen_t address_of(const std::string &name, sockaddr_un &address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.data(), name.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
}

void make_raw(int fd) {
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return;
  cfmakeraw(&mode);
  tcsetattr(fd, TCSANOW, &mode);
}

[[noreturn]] void receiver(const std::string &dir, int k, int ready_fd) {
  const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un address;
  const socklen_t length = address_of(probe_address(k), address);
  if (sock < 0 || ::bind(sock, reinterpret_cast<sockaddr *>(&address), length) != 0) _exit(3);
  (void)!::write(ready_fd, "r", 1);
  ::close(ready_fd);
  const std::string inbox = dir + "/CHAT." + std::to_string(k);
  for (;;) {
    char byte[64];
    if (::recv(sock, byte, sizeof byte, 0) < 0) {
      if (errno == EINTR) continue;
      _exit(0);
    }
    while (::recv(sock, byte, sizeof byte, MSG_DONTWAIT) > 0) {
    }
    const int fd = open_locked(inbox, O_RDONLY, F_RDLCK);
    if (fd < 0) continue;
    std::string records(RECORD * 64, '\0');
    const ssize_t got = ::pread(fd, records.data(), records.size(), 0);
    ::unlink(inbox.c_str());
    ::close(fd);
    for (ssize_t at = 0; at + static_cast<ssize_t>(RECORD) <= got; at += RECORD) {
      if (records[static_cast<std::size_t>(at)] == '\0') continue;
      write_all(STDOUT_FILENO, records.data() + at, strnlen(records.data() + at, RECORD));
    }
  }
}

// One message into receiver k's inbox under the locks, then its ring.
void deliver(const std::string &dir, int k, const char *message, std::size_t size, int sock,
             const sockaddr_un &address, socklen_t length) {
  const std::string inbox = dir + "/CHAT." + std::to_string(k);
  const int fd = open_locked(inbox, O_RDWR | O_CREAT, F_WRLCK);
  if (fd < 0) return;
  struct stat status {};
  ::fstat(fd, &status);  // the size: taken from the re-check's fstat in the program
  (void)!::pwrite(fd, message, size, status.st_size);
  ::close(fd);
  (void)::sendto(sock, "w", 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&address), length);
}

// A fixed pool of threads that only append: the line is the one thing they
// share, and the caller waits until every one of them has finished it.
class FanOut {
 public:
  FanOut(int threads, const std::string &dir, int receivers, const std::vector<sockaddr_un> &addresses,
         const std::vector<socklen_t> &lengths)
      : dir_(dir), receivers_(receivers), threads_(threads), addresses_(addresses), lengths_(lengths) {
    for (int t = 0; t < threads; ++t) pool_.emplace_back([this, t] { work(t); });
  }

  void send(const char *message, std::size_t size) {
    std::unique_lock<std::mutex> hold(mutex_);
    message_ = message;
    size_ = size;
    busy_ = threads_;
    ++round_;
    start_.notify_all();
    done_.wait(hold, [this] { return busy_ == 0; });
  }

 private:
  void work(int t) {
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    unsigned seen = 0;
    for (;;) {
      const char *message;
      std::size_t size;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        start_.wait(hold, [&] { return round_ != seen; });
        seen = round_;
        message = message_;
        size = size_;
      }
      for (int k = t + 1; k <= receivers_; k += threads_)
        deliver(dir_, k, message, size, sock, addresses_[static_cast<std::size_t>(k)],
                lengths_[static_cast<std::size_t>(k)]);
      std::lock_guard<std::mutex> hold(mutex_);
      if (--busy_ == 0) done_.notify_one();
    }
  }

  const std::string dir_;
  const int receivers_;
  const int threads_;
  const std::vector<sockaddr_un> &addresses_;
  const std::vector<socklen_t> &lengths_;
  std::mutex mutex_;
  std::condition_variable start_, done_;
  unsigned round_ = 0;
  int busy_ = 0;
  const char *message_ = nullptr;
  std::size_t size_ = 0;
  std::vector<std::thread> pool_;
};

[[noreturn]] void sender(const std::string &dir, int receivers, int threads) {
  std::vector<sockaddr_un> addresses(static_cast<std::size_t>(receivers) + 1);
  std::vector<socklen_t> lengths(addresses.size());
  for (int k = 1; k <= receivers; ++k)
    lengths[static_cast<std::size_t>(k)] =
        address_of(probe_address(k), addresses[static_cast<std::size_t>(k)]);
  const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  FanOut *pool = threads > 1 ? new FanOut(threads, dir, receivers, addresses, lengths) : nullptr;
  std::string typed;
  for (;;) {
    char key;
    const ssize_t got = ::read(STDIN_FILENO, &key, 1);
    if (got <= 0) _exit(0);
    if (key != '\r') {
      typed.push_back(key);
      write_all(STDOUT_FILENO, &key, 1);  // echoed as typed
      continue;
    }
    char message[3 * RECORD] = {};
    std::snprintf(message, RECORD, "`Bright Green`Probe`Dark Green` : %s\n\r", typed.c_str());
    typed.clear();
    if (pool != nullptr) {
      pool->send(message, sizeof message);
      continue;
    }
    for (int k = 1; k <= receivers; ++k)
      deliver(dir, k, message, sizeof message, sock, addresses[static_cast<std::size_t>(k)],
              lengths[static_cast<std::size_t>(k)]);
  }
}

// Processor time of a process so far, in nanoseconds (0 when unknown).
long long cpu_ns(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/schedstat", static_cast<int>(pid));
  FILE *file = std::fopen(path, "r");
  if (file == nullptr) return 0;
  long long ns = 0;
  if (std::fscanf(file, "%lld", &ns) != 1) ns = 0;
  std::fclose(file);
  return ns;
}

// How often a process has slept and been woken so far (its voluntary context
// switches; 0 when unknown).
long long wakeups(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE *file = std::fopen(path, "r");
  if (file == nullptr) return 0;
  long long count = 0;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::sscanf(line, "voluntary_ctxt_switches: %lld", &count) == 1) break;
  }
  std::fclose(file);
  return count;
}

// Starts `body` in a child on a new pseudo-terminal; returns the master side.
template <typename Body>
int on_terminal(pid_t &child, Body body) {
  int master = -1;
  child = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (child < 0) die("forkpty");
  if (child == 0) {
    make_raw(STDIN_FILENO);
    body();
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  return master;
}

int probe(int lines, int receivers, int threads) {
  // Where the board's files lie too (TMPDIR, as bench/latency.py's board):
  // creating and deleting the inboxes costs what the file system makes it.
  const char *temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary != nullptr && *temporary != '\0' ? temporary : "/tmp") + "/benchprobe-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) die("mkdtemp");
  const std::string dir = pattern;
  std::vector<pid_t> children;
  std::vector<int> fds;
  int ready[2];
  if (::pipe(ready) != 0) die("pipe");
  pid_t child;
  const int sending = on_terminal(child, [&] {
    ::close(ready[0]);
    ::close(ready[1]);
    sender(dir, receivers, threads);
  });
  children.push_back(child);
  fds.push_back(sending);
  for (int k = 1; k <= receivers; ++k) {
    fds.push_back(on_terminal(child, [&] {
      ::close(ready[0]);
      receiver(dir, k, ready[1]);
    }));
    children.push_back(child);
  }
  ::close(ready[1]);
  for (int k = 1; k <= receivers; ++k) {
    char byte;
    if (::read(ready[0], &byte, 1) != 1) die("a receiver did not start");
  }
  for (int fd : fds) make_raw(fd);
  std::vector<long long> before, woken_before;
  for (pid_t pid : children) before.push_back(cpu_ns(pid));
  for (pid_t pid : children) woken_before.push_back(wakeups(pid));
  const int result = measure(lines, fds);
  // The processor time per line of the sender and of a receiver (the mean),
  // and a receiver's wake-ups per line, on standard error: the same figures
  // as the benchmark takes of the program.
  long long receivers_ns = 0;
  long long receivers_woken = 0;
  for (std::size_t i = 1; i < children.size(); ++i) {
    receivers_ns += cpu_ns(children[i]) - before[i];
    receivers_woken += wakeups(children[i]) - woken_before[i];
  }
  std::fprintf(stderr, "per line: sender %.3f ms, receiver %.3f ms, wakeups %.2f\n",
               static_cast<double>(cpu_ns(children[0]) - before[0]) / 1e6 / lines,
               static_cast<double>(receivers_ns) / 1e6 / lines / std::max(1, receivers),
               static_cast<double>(receivers_woken) / lines / std::max(1, receivers));
  for (pid_t pid : children) ::kill(pid, SIGTERM);
  for (pid_t pid : children) ::waitpid(pid, nullptr, 0);
  for (int k = 1; k <= receivers; ++k) ::unlink((dir + "/CHAT." + std::to_string(k)).c_str());
  ::rmdir(dir.c_str());
  return result;
}

}  // namespace

int main(int argc, char **argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (argc >= 4 && std::strcmp(argv[1], "measure") == 0) {
    std::vector<int> fds;
    for (int i = 3; i < argc; ++i) fds.push_back(std::atoi(argv[i]));
    if (fds.size() < 2) return 2;
    return measure(std::atoi(argv[2]), fds);
  }
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "probe") == 0)
    return probe(std::atoi(argv[2]), std::atoi(argv[3]), argc == 5 ? std::max(1, std::atoi(argv[4])) : 1);
  std::fprintf(stderr,
               "usage: benchreader measure LINES SENDER_FD RECEIVER_FD...\n"
               "       benchreader probe LINES RECEIVERS [THREADS]\n");
  return 2;
}
