// The grammar of the codes the kit follows in what it sends and shows: ANSI.SYS
// escape sequences and AVATAR/0 (and /0+) commands among code-page-437 text.
// One state table, read a byte at a time, that says what each byte is (a glyph,
// a control, part of a sequence, the byte that completes one); the emulation
// (emulation.h) acts on what it says to draw into the screen model, and the
// translation to UTF-8 (cp437.h) to tell glyphs from codes. So a sequence is
// recognised one way only. The state carries over between bytes, so a sequence
// may arrive in pieces. No I/O.
#pragma once

#include <cstddef>
#include <cstdint>

namespace odk {

// The number of argument bytes of AVATAR's ^V command `command` (for ^V^Y,
// the pattern repeat, only its first: the pattern's length, which says how
// many follow).
std::size_t avatar_argument_count(std::uint8_t command);

class CodeGrammar {
 public:
  enum class State : std::uint8_t {
    ground,          // text
    escape,          // after ESC
    escape_ignore,   // inside an escape sequence other than CSI, up to its final byte
    csi,             // after ESC [, reading parameters
    csi_ignore,      // inside a sequence we do not follow, up to its final byte
    avatar_command,  // after ^V
    avatar_args,     // reading a ^V command's arguments
    repeat_char,     // after ^Y
    repeat_count,    // after ^Y ch
  };

  // What a byte is, in the state it arrived in.
  enum class Action : std::uint8_t {
    print,    // a glyph
    execute,  // BEL BS TAB LF CR
    enter_escape,
    enter_csi,
    collect,          // a parameter digit or separator
    ignore_sequence,  // the rest of this CSI sequence is dropped
    ignore_escape,    // the rest of this escape sequence is dropped
    dispatch,         // final byte of a CSI sequence
    cancel,           // the last byte of a sequence that is dropped
    reprocess,        // ends the sequence; the byte is to be read again, as text
    ignore,           // inside a sequence that is dropped
    form_feed,        // AVATAR ^L
    avatar_enter,     // ^V
    avatar_command,   // the command after ^V (it runs now when it takes no arguments)
    avatar_arg,       // an argument (the command runs after its last)
    repeat_enter,     // ^Y
    repeat_char,      // the glyph to repeat
    repeat_count,     // how many times
  };

  // Reads one byte: what it is, and the grammar moves on to the state after
  // it (ground after reprocess, where the same byte is to be read next).
  Action step(std::uint8_t byte);
  State state() const { return state_; }
  // The ^V command being read (after avatar_command).
  std::uint8_t avatar_command() const { return avatar_command_; }
  void reset() { *this = CodeGrammar{}; }

 private:
  State state_ = State::ground;
  std::uint8_t avatar_command_ = 0;
  std::size_t avatar_args_read_ = 0;
  std::size_t avatar_args_needed_ = 0;
};

}  // namespace odk
