#include "doorkit/calls/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "doorkit/input/telnet.h"
#include "doorkit/terminal/cp437.h"

namespace odk {

namespace {

constexpr int kInput = STDIN_FILENO;
constexpr int kOutput = STDOUT_FILENO;
constexpr std::size_t kGatherCapacity = 32 * 1024;  // more than a pass writes; a screen file goes in pieces

// A caller who takes nothing for this long is gone (milliseconds).
volatile std::sig_atomic_t write_stall_ms = 30000;

// The console's settings as the kit found them. Plain globals because the
// signal path reads them.
struct termios saved_termios;
volatile std::sig_atomic_t termios_changed = 0;
char exit_sequence[64];
volatile std::sig_atomic_t exit_sequence_length = 0;

long monotonic_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe, unlike std::chrono's clocks
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// How the caller's output descriptor is written without ever blocking.
struct OutputTarget {
  int fd = -1;
  bool socket = false;  // send() with MSG_DONTWAIT
  bool toggle = false;  // the shared description: non-blocking only while writing
};

enum class SendResult { sent, gone, stalled };

// Writes all of `data`, waiting while the caller's side takes nothing; gives
// up when it has taken nothing for the stall limit. Only async-signal-safe
// calls, for the crash path. `done` counts the bytes sent.
SendResult send_bytes(const OutputTarget &target, const char *data, std::size_t length, std::size_t &done) {
  done = 0;
  int flags = 0;
  if (target.toggle) {
    flags = ::fcntl(target.fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(target.fd, F_SETFL, flags | O_NONBLOCK);
  }
  SendResult result = SendResult::sent;
  long last_progress = monotonic_ms();
  while (done < length) {
    const ssize_t written = target.socket
                                ? ::send(target.fd, data + done, length - done, MSG_DONTWAIT | MSG_NOSIGNAL)
                                : ::write(target.fd, data + done, length - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      last_progress = monotonic_ms();
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const long left = static_cast<long>(write_stall_ms) - (monotonic_ms() - last_progress);
      if (left <= 0) {
        result = SendResult::stalled;
        break;
      }
      pollfd out{target.fd, POLLOUT, 0};
      if (::poll(&out, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
        result = SendResult::gone;
        break;
      }
      continue;
    }
    result = SendResult::gone;
    break;
  }
  if (target.toggle && flags >= 0 && (flags & O_NONBLOCK) == 0) ::fcntl(target.fd, F_SETFL, flags);
  return result;
}

// The caller's output, gathered. Where the system allows, the descriptor is
// opened again as a description of our own, so that making it non-blocking
// changes nothing for the board that shares stdout; a socket needs no such
// thing (send() takes MSG_DONTWAIT), and a plain file never blocks.
class GatheredOutput;
GatheredOutput *volatile crash_output = nullptr;  // for the crash path

class GatheredOutput {
 public:
  explicit GatheredOutput(int fd) {
    target_.fd = fd;
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
      if (S_ISSOCK(info.st_mode)) {
        target_.socket = true;
      } else if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
        char path[32];
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
        const int own = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own >= 0) {
          target_.fd = own;
        } else {
          target_.toggle = true;
        }
      }
    }
    crash_output = this;
  }
  ~GatheredOutput() {
    if (crash_output == this) crash_output = nullptr;
    if (target_.fd != kOutput && target_.fd >= 0) ::close(target_.fd);
  }
  GatheredOutput(const GatheredOutput &) = delete;
  GatheredOutput &operator=(const GatheredOutput &) = delete;

  bool alive() const { return alive_; }
  bool stalled() const { return stalled_; }

  bool add(std::string_view bytes) {
    while (alive_ && !bytes.empty()) {
      if (length_ == kGatherCapacity && !flush()) break;
      const std::size_t room = std::min(bytes.size(), kGatherCapacity - length_);
      std::memcpy(buffer_ + length_, bytes.data(), room);
      length_ = length_ + room;  // after the copy: the crash path sends only whole additions
      bytes.remove_prefix(room);
    }
    return alive_;
  }

  bool flush() {
    if (!alive_) {
      length_ = 0;
      return false;
    }
    if (length_ == 0) return true;
    std::size_t done = 0;
    const SendResult result = send_bytes(target_, buffer_, length_, done);
    length_ = 0;
    if (result != SendResult::sent) {
      alive_ = false;
      stalled_ = result == SendResult::stalled;
    }
    return alive_;
  }

  // From a signal handler or an atexit hook: what is gathered goes out.
  void flush_from_signal() {
    if (!alive_ || length_ == 0) return;
    const std::size_t length = length_;
    length_ = 0;
    std::size_t done = 0;
    if (send_bytes(target_, buffer_, length, done) != SendResult::sent) alive_ = false;
  }

 private:
  OutputTarget target_;
  bool alive_ = true;
  bool stalled_ = false;
  volatile std::size_t length_ = 0;
  char buffer_[kGatherCapacity];
};

// Reads what is waiting on `fd` without blocking. False at end of input, a
// hang-up or a receive error.
bool read_fd(int fd, std::string &data) {
  for (;;) {
    pollfd in{fd, POLLIN, 0};
    int ready = ::poll(&in, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) return true;
    if ((in.revents & POLLNVAL) != 0) return false;
    char buffer[4096];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      data.append(buffer, static_cast<std::size_t>(got));
      if (static_cast<std::size_t>(got) < sizeof buffer) return true;
      continue;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;  // 0: end of input; EIO: the terminal hung up
  }
}

// A terminal on stdin/stdout switched to raw mode: the local console, or a
// remote caller's (pseudo-)terminal. In local mode the terminal keeps its
// signal keys, so that Ctrl-C reaches the program as Ctrl-Break.
class TerminalConnection : public Connection {
 public:
  TerminalConnection(bool local, bool utf8) : local_(local), utf8_(utf8) {
    struct termios current;
    if (::tcgetattr(kInput, &current) != 0) return;
    saved_termios = current;
    termios_changed = 1;
    struct termios raw = current;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    if (!local_) raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(kInput, TCSANOW, &raw);
  }
  ~TerminalConnection() override { restore(); }

  OdConnection kind() const override { return local_ ? OdConnection::local : OdConnection::terminal; }
  int input_fd() const override { return kInput; }
  bool read_waiting(std::string &data) override {
    if (!utf8_) return read_fd(kInput, data);
    std::string typed;
    bool open = read_fd(kInput, typed);
    data += typed_utf8_.decode(typed);
    return open;
  }
  bool write(std::string_view bytes) override {
    if (utf8_) return output_.add(to_utf8_.translate(bytes));
    return output_.add(bytes);
  }
  bool utf8() const override { return utf8_; }
  void set_utf8(bool on) override { utf8_ = on; }
  bool write_control(std::string_view bytes) override { return output_.add(bytes); }
  bool flush() override { return output_.flush(); }
  bool stalled() const override { return output_.stalled(); }
  void discard_input() override { ::tcflush(kInput, TCIFLUSH); }
  void restore() override {
    if (termios_changed != 0) {
      ::tcsetattr(kInput, TCSANOW, &saved_termios);
      termios_changed = 0;
    }
  }

 private:
  bool local_;
  bool utf8_;
  Utf8ToCp437 typed_utf8_;
  Cp437ToUtf8 to_utf8_;
  GatheredOutput output_{kOutput};
};

// Anything else on stdin: bytes as they come (UTF-8 both ways when the
// output is translated).
class PipeConnection : public Connection {
 public:
  explicit PipeConnection(bool utf8) : utf8_(utf8) {}
  OdConnection kind() const override { return OdConnection::pipe; }
  int input_fd() const override { return kInput; }
  bool read_waiting(std::string &data) override {
    if (!utf8_) return read_fd(kInput, data);
    std::string typed;
    bool open = read_fd(kInput, typed);
    data += typed_utf8_.decode(typed);
    return open;
  }
  bool write(std::string_view bytes) override {
    if (utf8_) return output_.add(to_utf8_.translate(bytes));
    return output_.add(bytes);
  }
  bool utf8() const override { return utf8_; }
  void set_utf8(bool on) override { utf8_ = on; }
  bool write_control(std::string_view bytes) override { return output_.add(bytes); }
  bool flush() override { return output_.flush(); }
  bool stalled() const override { return output_.stalled(); }

 private:
  bool utf8_;
  Utf8ToCp437 typed_utf8_;
  Cp437ToUtf8 to_utf8_;
  GatheredOutput output_{kOutput};
};

// A stream socket on stdin/stdout, speaking telnet.
class TelnetConnection : public Connection {
 public:
  explicit TelnetConnection(bool utf8) : utf8_(utf8) {
    codec_.start();
    output_.add(codec_.take_outgoing());
  }
  OdConnection kind() const override { return OdConnection::telnet; }
  int input_fd() const override { return kInput; }
  bool read_waiting(std::string &data) override {
    std::string wire;
    bool open = read_fd(kInput, wire);
    data += utf8_ ? typed_utf8_.decode(codec_.receive(wire)) : codec_.receive(wire);
    output_.add(codec_.take_outgoing());  // replies go with the next flush
    return open && output_.alive();
  }
  bool write(std::string_view bytes) override {
    if (!output_.alive()) return false;
    return output_.add(codec_.encode(utf8_ ? std::string_view(to_utf8_.translate(bytes)) : bytes));
  }
  bool write_control(std::string_view bytes) override {
    if (!output_.alive()) return false;
    return output_.add(codec_.encode(bytes));
  }
  bool flush() override { return output_.flush(); }
  bool stalled() const override { return output_.stalled(); }
  void hang_up() override { ::shutdown(kOutput, SHUT_RDWR); }
  bool take_window_size(int &rows, int &cols) override { return codec_.take_window_size(rows, cols); }
  bool utf8() const override { return utf8_; }
  void set_utf8(bool on) override { utf8_ = on; }

 private:
  TelnetCodec codec_;
  bool utf8_;
  Utf8ToCp437 typed_utf8_;
  Cp437ToUtf8 to_utf8_;
  GatheredOutput output_{kOutput};
};

bool is_stream_socket(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  int type = 0;
  socklen_t length = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

}  // namespace

std::string Utf8ToCp437::decode(std::string_view bytes) {
  std::string out;
  const std::string text = pending_ + std::string(bytes);
  pending_.clear();
  std::string_view rest = text;
  while (!rest.empty()) {
    const Utf8Char c = utf8_front(rest);
    if (c.state == Utf8Char::State::cut) {
      pending_ = std::string(rest);  // the rest comes with the next read
      break;
    }
    rest.remove_prefix(c.length);
    if (c.state == Utf8Char::State::broken) {
      out += '?';
    } else {
      out += cp437_form(c.code);  // ASCII, the keys' controls among it, as it is
    }
  }
  return out;
}

bool locale_wants_utf8() {
  const char *names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char *name : names) {
    const char *value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') continue;
    std::string text;
    for (const char *p = value; *p != '\0'; ++p) {
      if (*p != '-' && *p != '_')
        text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
    }
    return text.find("utf8") != std::string::npos;
  }
  return false;
}

std::unique_ptr<Connection> open_connection(bool local) {
  if (local) return std::make_unique<TerminalConnection>(true, locale_wants_utf8());
  const bool utf8 = od_settings.utf8_remote == OdUtf8::yes;
  if (::isatty(kInput) != 0) return std::make_unique<TerminalConnection>(false, utf8);
  if (is_stream_socket(kInput)) return std::make_unique<TelnetConnection>(utf8);
  return std::make_unique<PipeConnection>(utf8);
}

void set_console_exit_sequence(std::string_view bytes) {
  std::size_t length = bytes.size() < sizeof exit_sequence ? bytes.size() : sizeof exit_sequence;
  exit_sequence_length = 0;
  std::memcpy(exit_sequence, bytes.data(), length);
  exit_sequence_length = static_cast<std::sig_atomic_t>(length);
}

void set_write_stall_limit(int milliseconds) {
  write_stall_ms = milliseconds;
}

int write_stall_limit() {
  return write_stall_ms;
}

void restore_console_from_signal() {
  GatheredOutput *output = crash_output;
  if (termios_changed != 0 && exit_sequence_length > 0) {
    const std::string_view sequence(exit_sequence, static_cast<std::size_t>(exit_sequence_length));
    if (output != nullptr) {
      output->add(sequence);
    } else {
      ssize_t ignored = ::write(kOutput, sequence.data(), sequence.size());
      (void)ignored;
    }
  }
  if (output != nullptr) output->flush_from_signal();
  if (termios_changed == 0) return;
  ::tcsetattr(kInput, TCSANOW, &saved_termios);
  termios_changed = 0;
}

}  // namespace odk
