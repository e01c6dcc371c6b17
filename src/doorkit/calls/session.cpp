// The kit's session: the connection, the key queue, the clock, signals, the
// caller's time and the way out. doorkit.h has its door-level calls, session.h
// what the kit's other files take from it. The sections, in this order:
//   Limits and errorlevels: the caller's minute, the inactivity warning, the
//     longest wait, the errorlevel of each way the kit ends a visit.
//   Signals: flags and the self-pipe that wakes a wait; a crash gives the
//     console back first.
//   The tests' connection: MemoryConnection, keys fed and output kept.
//   The session's state and clock: the one Session; a memory session's clock
//     moves only when a test moves it.
//   The way out: kit_exit and finish_exit, the last steps of every end.
//   Starting: the output's start for calls made before od_init, the output's
//     sinks, the start's log line, the caller's size.
//   The kernel's work: input into keys, the caller's time, inactivity, and the
//     kit's notices about them.
//   What the kit's other files use: the clock, sending to the caller, what is
//     due, the key queue.
//   The caller's characters: asking his terminal whether it speaks UTF-8, and
//     switching the connection.
//   Memory sessions: the test sessions of testing.h.
//   The door-level calls: od_init, od_exit, od_kernel and the rest.
#include "doorkit/calls/session.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "doorkit/calls/connection.h"
#include "doorkit/calls/console_fit.h"
#include "doorkit/calls/kitconfig.h"
#include "doorkit/calls/log.h"
#include "doorkit/calls/output.h"
#include "doorkit/calls/status.h"
#include "doorkit/calls/window.h"
#include "doorkit/doorkit.h"
#include "doorkit/input/keys.h"
#include "doorkit/terminal/cp437.h"
#include "doorkit/testing.h"
#include "sharefile/sharefile.h"

namespace odk {

namespace {

// ---- Limits and errorlevels ----

constexpr std::uint64_t kMinuteMs = 60 * 1000ULL;
constexpr std::uint64_t kInactivityWarningMs = 10 * 1000ULL;
constexpr int kLongestWaitMs = 10 * 60 * 1000;  // an input wait with nothing due still comes round
constexpr long kWhileWaitingEveryMs = 1000;     // od_settings.while_waiting runs at least this often
constexpr int kErrorlevelCarrierLost = 1;
constexpr int kErrorlevelSysop = 2;  // SIGTERM: the sysop (or the system) ends the visit
constexpr int kErrorlevelTimeUp = 3;
constexpr int kErrorlevelInactive = 4;

// ---- Signals ----

// Signals only raise a flag and write a byte to the self-pipe, so that a wait
// in poll() wakes; the kernel acts on the flags on the program's own path.
volatile std::sig_atomic_t signal_terminate = 0;
volatile std::sig_atomic_t signal_hangup = 0;
volatile std::sig_atomic_t signal_break = 0;
volatile std::sig_atomic_t signal_resize = 0;
int wake_pipe[2] = {-1, -1};

void on_signal(int number) {
  int saved_errno = errno;
  switch (number) {
    case SIGTERM:
      signal_terminate = 1;
      break;
    case SIGHUP:
      signal_hangup = 1;
      break;
    case SIGINT:
      signal_break = 1;
      break;
    case SIGWINCH:
      signal_resize = 1;
      break;
    default:
      break;
  }
  if (wake_pipe[1] >= 0) {
    char byte = 1;
    ssize_t ignored = ::write(wake_pipe[1], &byte, 1);
    (void)ignored;
  }
  errno = saved_errno;
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous_crash_actions[sizeof kCrashSignals / sizeof kCrashSignals[0]];

// A crash leaves the console usable: settings back, then the signal goes on to
// whoever handled it before (the default action, or a sanitizer's report).
void on_crash(int number) {
  restore_console_from_signal();
  for (std::size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
    if (kCrashSignals[i] == number) sigaction(number, &previous_crash_actions[i], nullptr);
  }
  raise(number);
}

void restore_console_at_exit() {
  restore_console_from_signal();
}

void install_signal_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (int number : {SIGTERM, SIGHUP, SIGINT, SIGWINCH}) sigaction(number, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);  // a caller who is gone is noticed by the failed write
  struct sigaction crash {};
  crash.sa_handler = on_crash;
  sigemptyset(&crash.sa_mask);
  for (std::size_t i = 0; i < sizeof kCrashSignals / sizeof kCrashSignals[0]; ++i) {
    sigaction(kCrashSignals[i], &crash, &previous_crash_actions[i]);
  }
  std::atexit(restore_console_at_exit);
}

void drain_wake_pipe() {
  if (wake_pipe[0] < 0) return;
  char buffer[64];
  while (::read(wake_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

// ---- The tests' connection ----

// Tests' connection: input is what was fed, output is kept. Keys arrive one at
// a time as the program asks for them, so that clearing the key buffer drops
// nothing a test fed ahead. A pipe that is readable while fed bytes remain lets
// the program's waits wake for them as they would for a caller's keys.
class MemoryConnection : public Connection {
 public:
  MemoryConnection() {
    if (::pipe2(ready_, O_CLOEXEC | O_NONBLOCK) != 0) ready_[0] = ready_[1] = -1;
  }
  ~MemoryConnection() override {
    for (int fd : ready_) {
      if (fd >= 0) ::close(fd);
    }
  }
  OdConnection kind() const override { return OdConnection::memory; }
  int input_fd() const override { return ready_[0]; }
  bool read_waiting(std::string &data) override {
    if (position_ < input_.size()) {
      const std::string_view byte(&input_[position_++], 1);
      if (utf8_) {
        data += typed_utf8_.decode(byte);
      } else {
        data += byte;
      }
    }
    signal_readiness();
    return true;
  }
  bool write(std::string_view bytes) override {
    gathered_.append(utf8_ ? std::string_view(to_utf8_.translate(bytes)) : bytes);
    return true;
  }
  bool write_control(std::string_view bytes) override {
    gathered_.append(bytes);
    return true;
  }
  bool utf8() const override { return utf8_; }
  void set_utf8(bool on) override { utf8_ = on; }
  bool flush() override {
    if (!gathered_.empty()) writes_.push_back(std::move(gathered_));
    gathered_.clear();
    return true;
  }
  void feed(std::string_view bytes) {
    input_.append(bytes);
    signal_readiness();
  }
  bool exhausted() const { return position_ >= input_.size(); }
  std::vector<std::string> take_writes() {
    std::vector<std::string> out;
    out.swap(writes_);
    return out;
  }

 private:
  void signal_readiness() {
    bool want = !exhausted();
    if (want == readable_ || ready_[0] < 0) return;
    char byte = 1;
    if (want) {
      readable_ = ::write(ready_[1], &byte, 1) == 1;
    } else {
      readable_ = !(::read(ready_[0], &byte, 1) == 1);
    }
  }

  std::string input_;
  std::size_t position_ = 0;
  std::string gathered_;
  std::vector<std::string> writes_;  // one entry per write to the caller
  int ready_[2] = {-1, -1};
  bool readable_ = false;
  bool utf8_ = false;
  Utf8ToCp437 typed_utf8_;
  Cp437ToUtf8 to_utf8_;
};

// ---- The session's state and clock ----

struct Session {
  std::unique_ptr<Connection> connection;
  MemoryConnection *memory = nullptr;
  KeyParser parser;
  std::deque<int> keys;
  bool starting = false;
  bool carrier_lost = false;
  bool exit_started = false;
  bool in_before_exit = false;  // the program's before-exit function is running
  int exit_errorlevel = 0;
  std::uint64_t next_minute_ms = 0;
  std::uint64_t last_key_ms = 0;
  int warned_minutes = 0;  // the time left that was last warned of
  bool inactivity_warned = false;
  bool output_lost = false;  // a send to the caller failed or stalled
  std::uint64_t virtual_clock_ms = 0;
  std::function<void(std::uint64_t)> clock_hook;  // a test's, told of every move
  long idle_polls = 0;                            // memory: polls without a key after the input ran out
  long idle_poll_limit = 1000;
};

Session &session() {
  static Session state;
  return state;
}

std::uint64_t steady_ms() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool local_console() {
  return session().connection && session().connection->kind() == OdConnection::local;
}

void start_clock(Session &s) {
  std::uint64_t now = now_ms();
  s.next_minute_ms = now + kMinuteMs;
  s.last_key_ms = now;
  s.warned_minutes = 0;
  s.inactivity_warned = false;
}

// ---- The way out ----

// Set while the kit itself ends the visit (carrier, time, inactivity, sysop),
// so that od_exit can tell such an end from the program's own call.
bool exit_by_kit = false;

[[noreturn]] void kit_exit(int errorlevel) {
  exit_by_kit = true;
  od_exit(errorlevel, false);
}

[[noreturn]] void finish_exit(int errorlevel, bool hang_up) {
  Session &s = session();
  char line[64];
  std::snprintf(line, sizeof line, "Session end, errorlevel %d", errorlevel);
  od_log_write(line);
  // The caller's terminal is put back after carrier loss too: when the caller
  // is really gone the writes just fail (SIGPIPE is ignored), but a hang-up
  // signal can come while the terminal is still there and still showing.
  if (s.connection) {
    if (od_settings.term_ansi || od_settings.term_avatar || od_settings.term_rip) od_set_attrib(0x07);
    status_stop();
    OdConnection kind = s.connection->kind();
    if (kind == OdConnection::local || (kind == OdConnection::terminal && od_settings.term_ansi)) {
      s.connection->write("\x1b[?25h");
    }
  }
  status_stop();
  if (s.connection) {
    flush_to_caller();
    if (hang_up) s.connection->hang_up();
    s.connection->restore();
  }
  close_log();
  if (s.memory != nullptr) throw od_testing::ExitCalled{errorlevel};
  std::fflush(nullptr);
  std::exit(errorlevel);
}

// ---- Starting ----

// A door-level call made before od_init starts the session: the output runs
// this start first, without knowing the session.
[[maybe_unused]] const bool start_installed = (set_session_start(od_init), true);

// The shared-file layer reports into the kit's log and output.
void show_share_report(const char *text) {
  od_printf("%s", text);
}

// The shared-file layer's waits end when the sysop ends the visit or the
// caller hangs up.
bool ending_signal_pending() {
  return signal_terminate != 0 || signal_hangup != 0;
}

void install_output() {
  tarn::set_share_reports({od_log_write, show_share_report});
  tarn::set_share_interrupt(ending_signal_pending);
  reset_output();
  reset_windows();
  set_output_sink([](std::string_view bytes) { send_to_caller(bytes); });
  set_control_sink([](std::string_view bytes) { send_control_to_caller(bytes); });
}

void log_start() {
  char line[160];
  std::snprintf(line, sizeof line, "Session start: %s, node %d",
                od_settings.caller_name[0] != '\0' ? od_settings.caller_name : "(no name yet)",
                od_settings.node_number);
  od_log_write(line);
}

// The caller's size as the kit learnt it, and the rows of the kit's screen:
// his own from 24 rows of 80 columns up, otherwise the 25 every screen was
// made for. Nothing known is 80x25.
void apply_caller_size(int rows, int cols) {
  if (rows <= 0 || cols <= 0) {
    rows = kScreenRows;
    cols = kScreenCols;
  }
  od_settings.caller_rows = rows;
  od_settings.caller_cols = cols;
  od_settings.screen_rows = rows >= 24 && cols >= kScreenCols ? std::min(rows, kMaxRows) : kScreenRows;
  resize_screen(od_settings.screen_rows);
}

// A terminal says its size itself; the local console's last rows may be the
// status line's.
void read_terminal_size(Session &s) {
  if (!s.connection) return;
  const OdConnection kind = s.connection->kind();
  if (kind != OdConnection::local && kind != OdConnection::terminal) return;
  const ConsoleSize size = console_size();
  if (size.rows <= 0 || size.cols <= 0) return;
  apply_caller_size(kind == OdConnection::local ? caller_area_rows(size) : size.rows, size.cols);
}

// ---- The kernel's work ----

// A notice of the kit's own in the middle of whatever the caller sees, on a
// line of its own: the rest of the row is cleared, so that nothing of what
// was there (a picture at the menu) is left beside it. The attribute the
// program had is put back after it.
void notice(const char *text) {
  std::uint8_t attribute = od_settings.current_attribute;
  od_printf("\n\r`bright red`%s``", text);
  od_clr_line();
  od_printf("\n\r");
  od_set_attrib(attribute);
}

void move_input(Session &s) {
  if (!s.connection) return;
  std::vector<int> keys;
  std::uint64_t now = now_ms();
  if (s.memory != nullptr) {
    while (s.keys.empty() && keys.empty() && !s.memory->exhausted()) {
      std::string byte;
      s.memory->read_waiting(byte);
      s.parser.feed(byte, now, keys);
    }
    if (keys.empty()) s.parser.flush(keys);  // nothing more is coming: a held Escape is Escape
  } else {
    std::string data;
    if (!s.connection->read_waiting(data)) s.carrier_lost = true;
    if (!data.empty()) {
      s.parser.feed(data, now, keys);
    } else {
      s.parser.tick(now, keys);
    }
    if (s.carrier_lost) s.parser.flush(keys);
  }
  for (int key : keys) {
    s.last_key_ms = now;
    s.inactivity_warned = false;
    if (local_console() && status_handle_key(key)) continue;
    s.keys.push_back(key);
  }
}

void count_time(Session &s) {
  std::uint64_t now = now_ms();
  while (now >= s.next_minute_ms) {
    if (od_settings.minutes_left > 0) --od_settings.minutes_left;
    s.next_minute_ms += kMinuteMs;
  }
  int left = od_settings.minutes_left;
  if (left <= 0) {
    notice("Your time for this visit is used up.");
    od_log_write("Time used up");
    kit_exit(kErrorlevelTimeUp);
  }
  if (left <= 3 && left != s.warned_minutes) {
    s.warned_minutes = left;
    char text[80];
    std::snprintf(text, sizeof text, "Only %d minute%s left in this visit.", left, left == 1 ? "" : "s");
    notice(text);
  }
}

void check_inactivity(Session &s) {
  if (od_settings.inactivity_seconds <= 0) return;
  std::uint64_t limit = static_cast<std::uint64_t>(od_settings.inactivity_seconds) * 1000;
  std::uint64_t idle = now_ms() - s.last_key_ms;
  if (idle >= limit) {
    notice("No key for too long: the call ends.");
    od_log_write("Inactivity time-out");
    kit_exit(kErrorlevelInactive);
  }
  if (!s.inactivity_warned && limit > kInactivityWarningMs && idle >= limit - kInactivityWarningMs) {
    s.inactivity_warned = true;
    notice("Are you still there? Press a key, or the call ends in 10 seconds.");
  }
}

}  // namespace

// ---- What the kit's other files use ----

std::uint64_t now_ms() {
  Session &s = session();
  if (s.memory != nullptr) return s.virtual_clock_ms;
  return steady_ms();
}

Connection *connection() {
  return session().connection.get();
}

void send_to_caller(std::string_view bytes) {
  Session &s = session();
  if (!s.connection || bytes.empty()) return;
  if (!s.connection->write(bytes)) s.carrier_lost = true;
  if (local_console()) status_output_sent(bytes);
}

void send_control_to_caller(std::string_view bytes) {
  Session &s = session();
  if (!s.connection || bytes.empty()) return;
  if (!s.connection->write_control(bytes)) s.carrier_lost = true;
}

bool flush_to_caller() {
  Session &s = session();
  if (!s.connection) return true;
  if (local_console()) status_refresh();
  if (s.connection->flush()) return true;
  if (!s.output_lost) {
    s.output_lost = true;
    if (s.connection->stalled()) {
      char line[80];
      std::snprintf(line, sizeof line, "The caller took no output for %d seconds",
                    (write_stall_limit() + 999) / 1000);
      od_log_write(line);
    }
  }
  s.carrier_lost = true;
  return false;
}

long due_in_ms() {
  Session &s = session();
  const std::uint64_t now = now_ms();
  // The way out is under way: the kernel counts nothing more.
  if (s.exit_started) {
    const long escape = s.parser.wait_left(now);
    return escape >= 0 ? std::min<long>(escape, kLongestWaitMs) : kLongestWaitMs;
  }
  std::uint64_t due = s.next_minute_ms;  // time left, and the status line that shows it
  if (od_settings.inactivity_seconds > 0) {
    const std::uint64_t limit = static_cast<std::uint64_t>(od_settings.inactivity_seconds) * 1000;
    std::uint64_t inactive = s.last_key_ms + limit;
    if (!s.inactivity_warned && limit > kInactivityWarningMs) inactive -= kInactivityWarningMs;
    due = std::min(due, inactive);
  }
  long left = due > now ? static_cast<long>(due - now) : 0;
  const long escape = s.parser.wait_left(now);  // a held Escape becomes Escape
  if (escape >= 0) left = std::min(left, escape);
  return left;
}

int next_key(bool wait) {
  ensure_started();
  Session &s = session();
  for (;;) {
    od_kernel();
    if (!s.keys.empty()) {
      int key = s.keys.front();
      s.keys.pop_front();
      s.idle_polls = 0;
      return key;
    }
    if (s.memory != nullptr) {
      // Fed input that has run out is a caller who is gone; a program that
      // only polls is stopped the same way after many empty polls.
      if (wait || (s.idle_poll_limit > 0 && ++s.idle_polls > s.idle_poll_limit)) {
        s.carrier_lost = true;
        od_log_write("Carrier lost");
        odk::kit_exit(odk::kErrorlevelCarrierLost);
      }
      return 0;
    }
    if (!wait) return 0;
    if (!flush_to_caller()) continue;  // the kernel ends the visit
    long longest = kLongestWaitMs;
    if (od_settings.while_waiting != nullptr) {
      od_settings.while_waiting();
      longest = kWhileWaitingEveryMs;
    }
    const int timeout = static_cast<int>(std::min<long>(due_in_ms(), longest));
    pollfd fds[2] = {{s.connection ? s.connection->input_fd() : -1, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    ::poll(fds, 2, timeout);
  }
}

void clear_keys() {
  Session &s = session();
  if (s.connection && s.memory == nullptr) {
    std::string ignored;
    if (!s.connection->read_waiting(ignored)) s.carrier_lost = true;
    s.connection->discard_input();
  }
  s.keys.clear();
  s.parser.reset();
}

// ---- The caller's characters ----

int probe_caller_utf8(int timeout_ms) {
  ensure_started();
  Session &s = session();
  if (!s.connection || s.connection->kind() == OdConnection::local || !od_settings.term_ansi) return -1;
  // From column 1, one character of two UTF-8 bytes (e acute): a UTF-8
  // terminal moves one column, a code page 437 one shows two glyphs.
  send_control_to_caller("\r\xC3\xA9\x1b[6n");
  if (!flush_to_caller()) return -1;
  const std::uint64_t deadline = now_ms() + static_cast<std::uint64_t>(std::max(timeout_ms, 0));
  std::string held;  // what came, the answer and keys typed meanwhile
  int row = 0, col = 0;
  bool answered = false;
  for (;;) {
    if (s.memory != nullptr && s.memory->exhausted()) {
      // Nothing more is coming: a memory session's time runs out at once.
      const std::uint64_t now = now_ms();
      if (now < deadline) memory_advance_clock(deadline - now);
      break;
    }
    std::string data;
    if (!s.connection->read_waiting(data)) {
      s.carrier_lost = true;
      break;
    }
    held += data;
    if (take_cursor_report(held, row, col)) {
      answered = true;
      break;
    }
    if (s.memory != nullptr) continue;
    const std::uint64_t now = now_ms();
    if (now >= deadline || ending_signal_pending()) break;
    pollfd fds[2] = {{s.connection->input_fd(), POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(deadline - now));
    drain_wake_pipe();
  }
  // The two test glyphs go again; the cursor is back at column 1 of its row.
  send_control_to_caller("\r\x1b[K");
  // A piece of an answer cut off by the time limit is nobody's key.
  if (!answered) {
    const std::size_t start = held.rfind("\x1b[");
    if (start != std::string::npos && held.find_first_not_of("0123456789;", start + 2) == std::string::npos)
      held.erase(start);
  }
  const bool utf8 = answered && col == 2;
  // Keys typed meanwhile are keys as ever, in the characters just learnt.
  if (utf8 && !s.connection->utf8()) held = Utf8ToCp437().decode(held);
  if (!held.empty()) {
    std::vector<int> keys;
    const std::uint64_t now = now_ms();
    s.parser.feed(held, now, keys);
    for (int key : keys) {
      s.last_key_ms = now;
      s.keys.push_back(key);
    }
  }
  flush_to_caller();
  if (!answered) return -1;
  return utf8 ? 1 : 0;
}

int peek_key(int wait_ms) {
  ensure_started();
  Session &s = session();
  const std::uint64_t deadline = now_ms() + static_cast<std::uint64_t>(std::max(wait_ms, 0));
  for (;;) {
    od_kernel();
    if (!s.keys.empty()) return s.keys.front();
    const std::uint64_t now = now_ms();
    if (now >= deadline) return 0;
    if (s.memory != nullptr) {
      if (s.memory->exhausted()) memory_advance_clock(deadline - now);
      continue;
    }
    pollfd fds[2] = {{s.connection ? s.connection->input_fd() : -1, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(std::min<std::uint64_t>(deadline - now, 50)));
  }
}

void set_caller_utf8(bool on) {
  Session &s = session();
  if (s.connection && s.connection->kind() != OdConnection::local) s.connection->set_utf8(on);
}

bool caller_utf8() {
  Session &s = session();
  return s.connection && s.connection->utf8();
}

// ---- Memory sessions ----

void begin_memory_session(bool ansi, bool avatar, bool rip) {
  Session &s = session();
  status_stop();
  s.connection.reset();
  close_log();
  s = Session{};
  od_settings = OdSettings{};
  od_settings.term_ansi = ansi || rip;
  od_settings.term_avatar = avatar;
  od_settings.term_rip = rip;
  auto memory = std::make_unique<MemoryConnection>();
  s.memory = memory.get();
  s.connection = std::move(memory);
  od_settings.connection_kind = OdConnection::memory;
  od_settings.started = true;
  signal_break = 0;
  install_output();
  start_clock(s);
}

void memory_feed(std::string_view bytes) {
  Session &s = session();
  if (s.memory == nullptr) return;
  s.memory->feed(bytes);
  s.idle_polls = 0;
}

std::string memory_take_output() {
  Session &s = session();
  if (s.memory != nullptr) s.memory->flush();
  std::string out;
  for (const std::string &write : memory_take_writes()) out += write;
  return out;
}

std::vector<std::string> memory_take_writes() {
  Session &s = session();
  return s.memory != nullptr ? s.memory->take_writes() : std::vector<std::string>();
}

void memory_advance_clock(std::uint64_t milliseconds) {
  Session &s = session();
  s.virtual_clock_ms += milliseconds;
  if (s.clock_hook) s.clock_hook(s.virtual_clock_ms);
}

void memory_on_clock(std::function<void(std::uint64_t)> hook) {
  session().clock_hook = std::move(hook);
}

void memory_set_caller_size(int rows, int cols) {
  apply_caller_size(rows, cols);
}

void memory_set_idle_poll_limit(long polls) {
  session().idle_poll_limit = polls;
}

}  // namespace odk

// ---- The door-level calls ----

bool odk_break_pending() {
  return odk::signal_break != 0;
}

void odk_clear_break() {
  odk::signal_break = 0;
}

void od_init() {
  odk::Session &s = odk::session();
  if (od_settings.started || s.starting) return;
  s.starting = true;
  odk::read_config_file(od_settings.config_file);
  odk::install_signal_handlers();
  s.connection = odk::open_connection(od_settings.force_local);
  od_settings.connection_kind = s.connection->kind();
  od_settings.started = true;
  odk::install_output();
  odk::start_clock(s);
  if (od_settings.connection_kind == OdConnection::local)
    odk::status_start(*s.connection, odk::console_size());
  odk::read_terminal_size(s);
  s.starting = false;
  odk::log_start();
  if (od_settings.connection_kind == OdConnection::local) odk::fit_console();
}

void od_exit(int errorlevel, bool hang_up) {
  odk::Session &s = odk::session();
  const bool by_kit = std::exchange(odk::exit_by_kit, false);
  if (!s.exit_started) {
    s.exit_started = true;
    s.exit_errorlevel = errorlevel;
    if (od_settings.before_exit != nullptr) {
      s.in_before_exit = true;
      od_settings.before_exit();
      s.in_before_exit = false;
    }
  } else if (s.in_before_exit && !by_kit) {
    // The program's own exit function ends the visit itself (it could not hand
    // the caller back, say): its errorlevel is the result. A caller lost while
    // it runs only finishes the exit already under way.
    s.exit_errorlevel = errorlevel;
  }
  odk::finish_exit(s.exit_errorlevel, hang_up);
}

void od_kernel() {
  odk::ensure_started();
  odk::Session &s = odk::session();
  odk::drain_wake_pipe();
  if (odk::signal_terminate != 0) {
    odk::signal_terminate = 0;
    od_log_write("Ended by the sysop (SIGTERM)");
    odk::kit_exit(odk::kErrorlevelSysop);
  }
  if (odk::signal_hangup != 0) {
    odk::signal_hangup = 0;
    s.carrier_lost = true;
  }
  if (odk::signal_resize != 0) {
    odk::signal_resize = 0;
    if (odk::local_console()) odk::status_resize(odk::console_size());
    odk::read_terminal_size(s);
  }
  odk::move_input(s);
  odk::follow_config_file();
  int rows = 0, cols = 0;
  if (s.connection && s.connection->take_window_size(rows, cols)) odk::apply_caller_size(rows, cols);
  // Keys that arrived before the caller went are still the program's to read.
  if (s.carrier_lost && s.keys.empty()) {
    od_log_write("Carrier lost");
    odk::kit_exit(odk::kErrorlevelCarrierLost);
  }
  if (!s.exit_started) {
    odk::count_time(s);
    odk::check_inactivity(s);
  }
  // The end of the program's pass: what it gathered goes to the caller.
  if (!odk::flush_to_caller() && s.keys.empty()) {
    od_log_write("Carrier lost");
    odk::kit_exit(odk::kErrorlevelCarrierLost);
  }
}

int od_kernel_due_ms() {
  odk::ensure_started();
  return static_cast<int>(std::min<long>(odk::due_in_ms(), odk::kLongestWaitMs));
}

void od_count_activity() {
  odk::ensure_started();
  odk::Session &s = odk::session();
  s.last_key_ms = odk::now_ms();
  s.inactivity_warned = false;
}

int od_input_fd() {
  odk::ensure_started();
  odk::Session &s = odk::session();
  return s.connection ? s.connection->input_fd() : -1;
}
