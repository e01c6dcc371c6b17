// Where the caller's bytes come from and go to: the console or a remote
// terminal on stdin/stdout (raw mode, restored on every way out), a pipe used
// as it is, a socket speaking telnet, or memory for tests. The session owns
// one; output arrives as code-page-437 bytes and is translated here (telnet
// escaping, UTF-8 for consoles and clients that want it).
//
// Output is gathered and leaves in one write when the session flushes (before
// every wait and at the end of a pass of the program's loop). It is written
// without blocking: a caller whose side takes nothing for the stall limit (30
// seconds) is gone, on every kind of connection, so that a caller who stops
// reading cannot hold his node in a write.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "doorkit/doorkit.h"

namespace odk {

class Connection {
 public:
  virtual ~Connection() = default;
  virtual OdConnection kind() const = 0;
  // Descriptor to poll for caller input; -1 when there is none.
  virtual int input_fd() const { return -1; }
  // Appends the caller's data bytes waiting now, without blocking. False when
  // the caller is gone (end of input, hang-up, receive error).
  virtual bool read_waiting(std::string &data) = 0;
  // Gathers code-page-437 bytes for the caller; false when the caller is gone.
  // They leave with the next flush (or sooner when a great deal is gathered).
  virtual bool write(std::string_view bytes) = 0;
  // Gathers control bytes that must reach the caller as they are, never
  // translated as glyphs (the ENQ probe). Same order as write().
  virtual bool write_control(std::string_view bytes) { return write(bytes); }
  // Sends what was gathered. False when the caller is gone: a send failed, or
  // his side took nothing for the stall limit (then stalled() is true).
  virtual bool flush() { return true; }
  virtual bool stalled() const { return false; }
  // Drops what the caller typed ahead and the system still holds.
  virtual void discard_input() {}
  // The caller's window size when his side reported a new one since the last
  // call (telnet's NAWS); false otherwise. A terminal's size is read by the
  // session itself.
  virtual bool take_window_size(int &, int &) { return false; }
  // Whether the caller's side speaks UTF-8: what is sent is translated from
  // code page 437 and what he types back to it. The local console follows its
  // locale; a remote caller starts as RemoteUTF8 says and may be switched
  // while connected (his terminal answered the start-up question, or he chose).
  virtual bool utf8() const { return false; }
  virtual void set_utf8(bool) {}
  // Leaves raw mode; safe to call more than once.
  virtual void restore() {}
  virtual void hang_up() {}
};

// What a UTF-8 console or client types, back to code page 437, through the
// program's one decoder (utf8_front) and cp437_form: a character the code
// page has becomes its byte, any other its nearest plain form ("EUR",
// quotes, "-", a letter without its marks) or else '?'; a broken sequence
// is one '?'. ASCII passes as it is, controls too (they are keys).
// A sequence split across reads is completed by the next one.
class Utf8ToCp437 {
 public:
  std::string decode(std::string_view bytes);

 private:
  std::string pending_;
};

// Opens the caller's connection on stdin/stdout: the console in local mode,
// otherwise whatever stdin is (terminal, stream socket, anything else as a pipe).
std::unique_ptr<Connection> open_connection(bool local);

// True when the locale of the environment asks for UTF-8 (LC_ALL, LC_CTYPE, LANG).
bool locale_wants_utf8();

// The longest a caller's side may take nothing before he counts as gone; tests
// shorten it. Milliseconds.
void set_write_stall_limit(int milliseconds);
int write_stall_limit();

// What was gathered for the caller goes out, then the console's terminal
// settings back as they were, from a signal handler or an atexit hook: only
// async-signal-safe calls. Does nothing more when the kit never changed them.
void restore_console_from_signal();
// Extra bytes the console needs on the way out (for example the scrolling
// region of the local status line reset); kept in a fixed buffer for the
// signal path.
void set_console_exit_sequence(std::string_view bytes);

}  // namespace odk
