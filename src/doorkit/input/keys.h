// Key decoding, the lowest layer of the kit: the caller's bytes in, key codes
// out (0..255 characters and the ExtendedKey values of extended_keys.h). No I/O and no
// clock: the caller of the parser tells it the time, so that a lone Escape, or
// a sequence split across reads, is decided the same way in tests and live.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace odk {

class KeyParser {
 public:
  // How long the parser holds an Escape (or a started sequence) for the bytes
  // that could follow it before it gives them up as typed keys.
  static constexpr std::uint64_t escape_wait_ms = 100;

  // Bytes received at `now_ms`; every key they complete is appended to `keys`.
  void feed(std::string_view bytes, std::uint64_t now_ms, std::vector<int> &keys);
  // Time passing without bytes: a held sequence older than the wait is given up.
  void tick(std::uint64_t now_ms, std::vector<int> &keys);
  // Gives up a held sequence at once (no more bytes are coming).
  void flush(std::vector<int> &keys);
  // Milliseconds until tick() has something to decide; -1 when nothing is held.
  long wait_left(std::uint64_t now_ms) const;
  bool holding() const { return state_ != State::ground; }
  void reset();

  enum class State : std::uint8_t { ground, escape, csi_start, csi, ss3, linux_function, overlong };

 private:
  void step(unsigned char byte, std::vector<int> &keys);
  void finish(unsigned char final_byte, std::vector<int> &keys);
  void give_up(std::vector<int> &keys);

  State state_ = State::ground;
  std::string held_;  // the sequence so far, after the Escape
  std::uint64_t held_since_ = 0;
  bool after_cr_ = false;  // a LF or NUL right after CR belongs to that Enter
};

// A terminal's answer to "where is the cursor?" (ESC[6n), ESC [ row ; column R,
// found anywhere in `bytes`: true with the row and column (1-based), and the
// answer taken out of `bytes`, which keeps whatever came around it (keys typed
// meanwhile). False, with `bytes` unchanged, while no whole answer is there.
bool take_cursor_report(std::string &bytes, int &row, int &col);

}  // namespace odk
