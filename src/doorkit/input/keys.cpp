#include "doorkit/input/keys.h"

#include <cstdlib>

#include "doorkit/input/extended_keys.h"

namespace odk {

namespace {

// The byte-level recogniser. Callers' terminals send the VT100/VT220 and xterm
// forms (CSI "ESC [" and SS3 "ESC O" sequences), the Linux console's function
// keys (ESC [ [ A..E), and BBS terminals' ANSI forms (ESC [ H for Home, ESC [ K
// for End, ESC [ @ for Insert). A sequence is ESC, an introducer, parameter
// and intermediate bytes, then one final byte, as ECMA-48 lays out CSI.
// Departures: a byte that cannot continue a sequence drops what was held and is
// read afresh (so a broken sequence never swallows the next key), and an
// Escape followed by an ordinary byte is the Escape key and then that byte.
enum class Action : std::uint8_t {
  key,         // the byte is a key
  start,       // ESC: hold it and wait for what follows
  collect,     // part of a sequence
  finish,      // final byte: look the sequence up
  escape_key,  // ESC then a byte that starts no sequence: Escape, then the byte
  abort,       // cannot continue: drop the held bytes, read the byte afresh
  ignore,      // the rest of a sequence too long to be anybody's key
};

using State = KeyParser::State;

struct Transition {
  State state;
  unsigned char low;
  unsigned char high;
  Action action;
  State next;
};

// First matching row wins; every state ends in a catch-all row.
constexpr Transition transitions[] = {
    {State::ground, 0x1B, 0x1B, Action::start, State::escape},
    {State::ground, 0x00, 0xFF, Action::key, State::ground},

    {State::escape, '[', '[', Action::collect, State::csi_start},
    {State::escape, 'O', 'O', Action::collect, State::ss3},
    {State::escape, 0x00, 0xFF, Action::escape_key, State::ground},

    {State::csi_start, '[', '[', Action::collect, State::linux_function},
    {State::csi_start, 0x20, 0x3F, Action::collect, State::csi},
    {State::csi_start, 0x40, 0x7E, Action::finish, State::ground},
    {State::csi_start, 0x00, 0xFF, Action::abort, State::ground},

    {State::csi, 0x20, 0x3F, Action::collect, State::csi},
    {State::csi, 0x40, 0x7E, Action::finish, State::ground},
    {State::csi, 0x00, 0xFF, Action::abort, State::ground},

    {State::ss3, 0x40, 0x7E, Action::finish, State::ground},
    {State::ss3, 0x00, 0xFF, Action::abort, State::ground},

    {State::linux_function, 'A', 'E', Action::finish, State::ground},
    {State::linux_function, 0x00, 0xFF, Action::abort, State::ground},

    {State::overlong, 0x20, 0x3F, Action::ignore, State::overlong},
    {State::overlong, 0x40, 0x7E, Action::ignore, State::ground},
    {State::overlong, 0x00, 0xFF, Action::abort, State::ground},
};

constexpr int any_parameter = -1;
constexpr int no_parameter = 0;

// Complete sequences: the introducer ('[' CSI, 'O' SS3, 'L' the Linux console's
// ESC [ [), the first numeric parameter, and the final byte. Parameters after
// the first (xterm's modifier in ESC [ 1 ; 5 A) are ignored.
struct Sequence {
  char introducer;
  int parameter;
  char final_byte;
  int key;
};

constexpr Sequence sequences[] = {
    {'[', any_parameter, 'A', EXT_KEY_UP},
    {'[', any_parameter, 'B', EXT_KEY_DOWN},
    {'[', any_parameter, 'C', EXT_KEY_RIGHT},
    {'[', any_parameter, 'D', EXT_KEY_LEFT},
    {'[', any_parameter, 'H', EXT_KEY_HOME},
    {'[', any_parameter, 'F', EXT_KEY_END},
    {'[', no_parameter, 'K', EXT_KEY_END},
    {'[', no_parameter, '@', EXT_KEY_INSERT},
    {'[', 1, '~', EXT_KEY_HOME},
    {'[', 7, '~', EXT_KEY_HOME},
    {'[', 4, '~', EXT_KEY_END},
    {'[', 8, '~', EXT_KEY_END},
    {'[', 2, '~', EXT_KEY_INSERT},
    {'[', 3, '~', EXT_KEY_DELETE},
    {'[', 11, '~', EXT_KEY_F1},
    {'[', 12, '~', EXT_KEY_F2},
    {'[', 13, '~', EXT_KEY_F3},
    {'[', 14, '~', EXT_KEY_F4},
    {'[', 15, '~', EXT_KEY_F5},
    {'[', 17, '~', EXT_KEY_F6},
    {'[', 18, '~', EXT_KEY_F7},
    {'[', 19, '~', EXT_KEY_F8},
    {'[', 20, '~', EXT_KEY_F9},
    {'[', 21, '~', EXT_KEY_F10},
    {'[', any_parameter, 'P', EXT_KEY_F1},
    {'[', any_parameter, 'Q', EXT_KEY_F2},
    {'[', any_parameter, 'R', EXT_KEY_F3},
    {'[', any_parameter, 'S', EXT_KEY_F4},
    {'O', no_parameter, 'A', EXT_KEY_UP},
    {'O', no_parameter, 'B', EXT_KEY_DOWN},
    {'O', no_parameter, 'C', EXT_KEY_RIGHT},
    {'O', no_parameter, 'D', EXT_KEY_LEFT},
    {'O', no_parameter, 'H', EXT_KEY_HOME},
    {'O', no_parameter, 'F', EXT_KEY_END},
    {'O', no_parameter, 'P', EXT_KEY_F1},
    {'O', no_parameter, 'Q', EXT_KEY_F2},
    {'O', no_parameter, 'R', EXT_KEY_F3},
    {'O', no_parameter, 'S', EXT_KEY_F4},
    {'L', no_parameter, 'A', EXT_KEY_F1},
    {'L', no_parameter, 'B', EXT_KEY_F2},
    {'L', no_parameter, 'C', EXT_KEY_F3},
    {'L', no_parameter, 'D', EXT_KEY_F4},
    {'L', no_parameter, 'E', EXT_KEY_F5},
};

constexpr std::size_t longest_sequence = 16;  // longer ones are nobody's key: dropped

const Transition &lookup(State state, unsigned char byte) {
  for (const Transition &row : transitions) {
    if (row.state == state && byte >= row.low && byte <= row.high) return row;
  }
  std::abort();  // every state has a catch-all row
}

}  // namespace

void KeyParser::reset() {
  state_ = State::ground;
  held_.clear();
  held_since_ = 0;
  after_cr_ = false;
}

void KeyParser::feed(std::string_view bytes, std::uint64_t now_ms, std::vector<int> &keys) {
  tick(now_ms, keys);
  for (char c : bytes) {
    if (state_ == State::ground) held_since_ = now_ms;  // a sequence would start now
    step(static_cast<unsigned char>(c), keys);
  }
}

void KeyParser::tick(std::uint64_t now_ms, std::vector<int> &keys) {
  if (state_ != State::ground && now_ms >= held_since_ + escape_wait_ms) give_up(keys);
}

void KeyParser::flush(std::vector<int> &keys) {
  if (state_ != State::ground) give_up(keys);
}

long KeyParser::wait_left(std::uint64_t now_ms) const {
  if (state_ == State::ground) return -1;
  std::uint64_t due = held_since_ + escape_wait_ms;
  return now_ms >= due ? 0 : static_cast<long>(due - now_ms);
}

// A held sequence that nothing completed: the Escape was a key of its own and
// the bytes after it were typed.
void KeyParser::give_up(std::vector<int> &keys) {
  if (state_ == State::overlong) {  // its Escape was no key either
    state_ = State::ground;
    return;
  }
  std::string rest = held_;
  state_ = State::ground;
  held_.clear();
  keys.push_back(27);
  for (char c : rest) step(static_cast<unsigned char>(c), keys);
}

void KeyParser::step(unsigned char byte, std::vector<int> &keys) {
  const Transition &row = lookup(state_, byte);
  switch (row.action) {
    case Action::key:
      if (after_cr_ && (byte == '\n' || byte == '\0')) {
        after_cr_ = false;  // CR LF and CR NUL are one Enter
        return;
      }
      after_cr_ = byte == '\r';
      if (byte == '\0') return;       // a NUL is no key (0 means "none")
      if (byte == '\n') byte = '\r';  // a lone LF ends a line as well
      if (byte == 0x7F) byte = '\b';  // most terminals' Backspace key sends DEL
      keys.push_back(byte);
      break;
    case Action::start:
      after_cr_ = false;
      held_.clear();
      break;
    case Action::collect:
      held_.push_back(static_cast<char>(byte));
      if (held_.size() > longest_sequence) {
        held_.clear();
        state_ = State::overlong;
        return;
      }
      break;
    case Action::finish:
      finish(byte, keys);
      break;
    case Action::escape_key:
      keys.push_back(27);
      state_ = State::ground;
      step(byte, keys);
      return;
    case Action::ignore:
      break;
    case Action::abort:
      held_.clear();
      state_ = State::ground;
      step(byte, keys);
      return;
  }
  state_ = row.next;
}

void KeyParser::finish(unsigned char final_byte, std::vector<int> &keys) {
  char introducer = held_.empty() ? '[' : held_[0];
  if (state_ == State::linux_function) introducer = 'L';
  int parameter = no_parameter;
  if (introducer == '[' && held_.size() > 1) {
    parameter = std::atoi(held_.c_str() + 1);  // digits up to the first ';'
  }
  for (const Sequence &sequence : sequences) {
    if (sequence.introducer != introducer || sequence.final_byte != static_cast<char>(final_byte)) continue;
    if (sequence.parameter != any_parameter && sequence.parameter != parameter) continue;
    keys.push_back(sequence.key);
    break;
  }
  held_.clear();  // unknown sequences (Page Up, mouse reports) are nobody's key
}

bool take_cursor_report(std::string &bytes, int &row, int &col) {
  for (std::size_t start = bytes.find("\x1b["); start != std::string::npos;
       start = bytes.find("\x1b[", start + 1)) {
    std::size_t i = start + 2;
    long numbers[2] = {0, 0};
    bool ok = true;
    for (int n = 0; n < 2 && ok; ++n) {
      const std::size_t first = i;
      while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9' && i - first < 4) {
        numbers[n] = numbers[n] * 10 + (bytes[i] - '0');
        ++i;
      }
      ok = i > first && i < bytes.size() && bytes[i] == (n == 0 ? ';' : 'R');
      ++i;
    }
    if (!ok || numbers[0] < 1 || numbers[1] < 1) continue;
    row = static_cast<int>(numbers[0]);
    col = static_cast<int>(numbers[1]);
    bytes.erase(start, i - start);
    return true;
  }
  return false;
}

}  // namespace odk
