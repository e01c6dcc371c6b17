/*
 * Carries the caller's bytes over stdin and stdout, as a terminal, a telnet socket or a pipe,
 * chosen once by open_connection. Reads take what is waiting without blocking and, with UTF-8 on,
 * turn it into code page 437; writes go the other way and end in write_all. Telnet adds its codec
 * next to the wire in both directions. The terminal's original settings and an exit sequence sit
 * in globals, so that restore_console_from_signal can put the console back without touching any
 * object.
 */
#include "doorkit/connection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "doorkit/cp437.h"
#include "doorkit/telnet.h"

namespace odk {

namespace {

constexpr int kInput = STDIN_FILENO;
constexpr int kOutput = STDOUT_FILENO;
constexpr int kWriteStallMs = 30000;  // a caller who takes nothing for this long is gone

// The console's settings as the kit found them. Plain globals because the
// signal path reads them.
struct termios saved_termios;
// Says that saved_termios is filled and still has to be put back; both restore paths test it and
// clear it.
volatile std::sig_atomic_t termios_changed = 0;
char exit_sequence[64];
volatile std::sig_atomic_t exit_sequence_length = 0;

// Continues after partial writes until everything is out. On a full non-blocking descriptor it
// waits for room, and the stall limit starts anew with each wait. After false, part of the bytes
// may already have been sent.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd, POLLOUT, 0};
      if (::poll(&out, 1, kWriteStallMs) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Reads what is waiting on `fd` without blocking. False at end of input, a
// hang-up or a receive error.
bool read_fd(int fd, std::string &data) {
  // Loops only while reads fill the buffer: with 5000 bytes waiting it takes 4096, then 904, and
  // stops. Bytes from earlier rounds stay in `data` even when the result is false, so the caller
  // should use them before acting on the end.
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
    // Fails when stdin is no terminal; the flag then stays 0 and restore has nothing to undo.
    if (::tcgetattr(kInput, &current) != 0) return;
    saved_termios = current;
    termios_changed = 1;
    struct termios raw = current;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    // With output processing off, a line feed no longer gets a carriage return from the terminal
    // driver; writers have to send both.
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    if (!local_) raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // A read returns as soon as one byte is there, with no timer; read_fd polls first and so does
    // not wait here.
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
    if (utf8_) return write_all(kOutput, to_utf8_.translate(bytes));
    return write_all(kOutput, bytes);
  }
  // Drops only what the terminal driver still holds; bytes already read, or half a character kept
  // in typed_utf8_, are not affected.
  void discard_input() override { ::tcflush(kInput, TCIFLUSH); }
  // Clearing the flag makes a second call harmless, such as the destructor's after an explicit
  // restore.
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
    if (utf8_) return write_all(kOutput, to_utf8_.translate(bytes));
    return write_all(kOutput, bytes);
  }

 private:
  bool utf8_;
  Utf8ToCp437 typed_utf8_;
  Cp437ToUtf8 to_utf8_;
};

// A stream socket on stdin/stdout, speaking telnet.
class TelnetConnection : public Connection {
 public:
  explicit TelnetConnection(bool utf8) : utf8_(utf8) {
    // The opening negotiation is sent at once; if that fails, the connection starts out dead and
    // write refuses.
    codec_.start();
    alive_ = write_all(kOutput, codec_.take_outgoing());
  }
  OdConnection kind() const override { return OdConnection::telnet; }
  int input_fd() const override { return kInput; }
  bool read_waiting(std::string &data) override {
    std::string wire;
    bool open = read_fd(kInput, wire);
    // Telnet commands are taken out before the UTF-8 decoding, and write applies the two in the
    // opposite order. Receiving comes before take_outgoing so that replies to these very bytes go
    // out now.
    data += utf8_ ? typed_utf8_.decode(codec_.receive(wire)) : codec_.receive(wire);
    std::string replies = codec_.take_outgoing();
    if (!replies.empty() && !write_all(kOutput, replies)) alive_ = false;
    return open && alive_;
  }
  bool write(std::string_view bytes) override {
    if (!alive_) return false;
    std::string wire = codec_.encode(utf8_ ? std::string_view(to_utf8_.translate(bytes)) : bytes);
    alive_ = write_all(kOutput, wire);
    return alive_;
  }
  // Shuts down the socket itself in both directions, so the call ends even if another process
  // still holds a descriptor for it.
  void hang_up() override { ::shutdown(kOutput, SHUT_RDWR); }

 private:
  TelnetCodec codec_;
  bool utf8_;
  Utf8ToCp437 typed_utf8_;
  Cp437ToUtf8 to_utf8_;
  bool alive_ = true;
};

// Only stream sockets qualify; a datagram socket falls through to PipeConnection.
bool is_stream_socket(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  int type = 0;
  socklen_t length = sizeof type;
  return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

}  // namespace

// Turns typed UTF-8 into code page 437, one byte per character, with '?' for what has no match. A
// character split between reads is kept in pending_: if é arrives as C3 and then A9, the first
// call returns nothing for it and the second returns 0x82.
std::string Utf8ToCp437::decode(std::string_view bytes) {
  std::string out;
  std::string text = pending_ + std::string(bytes);
  pending_.clear();
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80             ? 1
                         : (lead & 0xE0) == 0xC0 ? 2
                         : (lead & 0xF0) == 0xE0 ? 3
                         : (lead & 0xF8) == 0xF0 ? 4
                                                 : 0;
    if (length == 1) {
      out.push_back(text[i++]);
      continue;
    }
    if (length == 0) {  // a stray continuation byte or no UTF-8 at all
      out.push_back('?');
      ++i;
      continue;
    }
    std::size_t have = 1;
    // Stops at the first byte that is no continuation. In E2 82 41 it counts two bytes, which
    // become one '?', and 41 is then decoded by itself as 'A'.
    while (have < length && i + have < text.size() &&
           (static_cast<unsigned char>(text[i + have]) & 0xC0) == 0x80) {
      ++have;
    }
    if (have < length && i + have == text.size()) {
      pending_ = text.substr(i);  // the rest comes with the next read
      break;
    }
    char glyph = '?';
    if (have == length) {
      std::string_view sequence(text.data() + i, length);
      // ASCII was handled above, so only the upper half is searched. Characters outside it, such
      // as the euro sign, stay '?'.
      for (int b = 0x80; b <= 0xFF; ++b) {
        if (cp437_glyph_utf8(static_cast<std::uint8_t>(b)) == sequence) {
          glyph = static_cast<char>(b);
          break;
        }
      }
    }
    out.push_back(glyph);
    i += have;
  }
  return out;
}

bool locale_wants_utf8() {
  const char *names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char *name : names) {
    const char *value = std::getenv(name);
    // The first variable that is set and not empty decides alone: LC_ALL=C gives false even if
    // LANG names UTF-8. Dashes and underscores are dropped and case is folded, so en_US.UTF-8
    // becomes enusutf8 and matches.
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
  const bool utf8 = od_settings.utf8_remote;
  // A terminal is tested for first, then a stream socket; whatever remains is treated as a pipe.
  if (::isatty(kInput) != 0) return std::make_unique<TerminalConnection>(false, utf8);
  if (is_stream_socket(kInput)) return std::make_unique<TelnetConnection>(utf8);
  return std::make_unique<PipeConnection>(utf8);
}

void set_console_exit_sequence(std::string_view bytes) {
  std::size_t length = bytes.size() < sizeof exit_sequence ? bytes.size() : sizeof exit_sequence;
  // The length is zero during the copy, so a signal in the middle writes no half-changed sequence.
  // Anything beyond the 64 bytes of the buffer is cut off.
  exit_sequence_length = 0;
  std::memcpy(exit_sequence, bytes.data(), length);
  exit_sequence_length = static_cast<std::sig_atomic_t>(length);
}

// Keeps to write and tcsetattr, which POSIX allows in a signal handler, and to plain globals. It
// does nothing unless a terminal was switched to raw mode, so pipes and sockets never receive the
// exit sequence.
void restore_console_from_signal() {
  if (termios_changed == 0) return;
  if (exit_sequence_length > 0) {
    ssize_t ignored = ::write(kOutput, exit_sequence, static_cast<std::size_t>(exit_sequence_length));
    (void)ignored;
  }
  ::tcsetattr(kInput, TCSANOW, &saved_termios);
  termios_changed = 0;
}

}  // namespace odk
