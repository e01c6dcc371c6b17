/*
 * Classifies the bytes of a mixed ANSI and AVATAR stream one at a time. kTable holds the grammar,
 * build_step_table() unrolls it at compile time into kSteps, and step() looks up the current state
 * and byte, moves state_ on and returns the action for its caller to carry out. Only AVATAR
 * arguments need more than the table: step() counts them to find the command's end. Collected
 * parameters are not stored here, so a caller that needs them has to keep the bytes itself.
 */
#include "doorkit/terminal/code_grammar.h"

namespace odk {

namespace {

using State = CodeGrammar::State;
using Action = CodeGrammar::Action;

// Both ends of the range are inclusive. Within a state the 0x00 to 0xFF row stands last, since it
// would hide any row below it.
struct Transition {
  State state;
  std::uint8_t low;
  std::uint8_t high;
  Action action;
  State next;
};

// Searched in order: the first row whose state and byte range match applies.
// An AVATAR command's arguments are counted: the command and its arguments go
// on to ground once the last is read (CodeGrammar::step).
constexpr Transition kTable[] = {
    {State::ground, 0x1B, 0x1B, Action::enter_escape, State::escape},
    {State::ground, 0x16, 0x16, Action::avatar_enter, State::avatar_command},
    {State::ground, 0x19, 0x19, Action::repeat_enter, State::repeat_char},
    {State::ground, 0x0C, 0x0C, Action::form_feed, State::ground},
    {State::ground, 0x07, 0x0A, Action::execute, State::ground},
    {State::ground, 0x0D, 0x0D, Action::execute, State::ground},
    {State::ground, 0x00, 0xFF, Action::print, State::ground},

    {State::escape, '[', '[', Action::enter_csi, State::csi},
    {State::escape, 0x20, 0x2F, Action::ignore_escape, State::escape_ignore},
    {State::escape, 0x30, 0x7E, Action::cancel, State::ground},
    {State::escape, 0x1B, 0x1B, Action::enter_escape, State::escape},
    {State::escape, 0x00, 0xFF, Action::reprocess, State::ground},

    {State::escape_ignore, 0x20, 0x2F, Action::ignore, State::escape_ignore},
    {State::escape_ignore, 0x30, 0x7E, Action::cancel, State::ground},
    {State::escape_ignore, 0x1B, 0x1B, Action::enter_escape, State::escape},
    {State::escape_ignore, 0x00, 0xFF, Action::reprocess, State::ground},

    {State::csi, '0', '9', Action::collect, State::csi},
    {State::csi, ';', ';', Action::collect, State::csi},
    {State::csi, ':', ':', Action::ignore_sequence, State::csi_ignore},
    {State::csi, '<', '?', Action::ignore_sequence, State::csi_ignore},
    {State::csi, 0x20, 0x2F, Action::ignore_sequence, State::csi_ignore},
    {State::csi, 0x40, 0x7E, Action::dispatch, State::ground},
    {State::csi, 0x1B, 0x1B, Action::enter_escape, State::escape},
    {State::csi, 0x00, 0xFF, Action::reprocess, State::ground},

    {State::csi_ignore, 0x40, 0x7E, Action::cancel, State::ground},
    {State::csi_ignore, 0x20, 0x3F, Action::ignore, State::csi_ignore},
    {State::csi_ignore, 0x1B, 0x1B, Action::enter_escape, State::escape},
    {State::csi_ignore, 0x00, 0xFF, Action::reprocess, State::ground},

    {State::avatar_command, 0x00, 0xFF, Action::avatar_command, State::avatar_args},
    {State::avatar_args, 0x00, 0xFF, Action::avatar_arg, State::avatar_args},
    {State::repeat_char, 0x00, 0xFF, Action::repeat_char, State::repeat_count},
    {State::repeat_count, 0x00, 0xFF, Action::repeat_count, State::ground},
};

// Must equal the number of State values, which index the step table directly; a state numbered 9
// or more would read outside it.
constexpr std::size_t kStateCount = 9;

struct Step {
  Action action;
  State next;
};

struct StepTable {
  Step steps[kStateCount][256];
};

// The table above, looked up once per state and byte.
constexpr StepTable build_step_table() {
  StepTable table{};
  for (std::size_t s = 0; s < kStateCount; ++s) {
    for (int byte = 0; byte < 256; ++byte) {
      // The break keeps the first match: in escape, '[' (0x5B) also lies in the 0x30 to 0x7E
      // cancel row and in the catch-all, which would otherwise overwrite enter_csi.
      for (const auto &row : kTable) {
        if (static_cast<std::size_t>(row.state) == s && byte >= row.low && byte <= row.high) {
          table.steps[s][byte] = Step{row.action, row.next};
          break;
        }
      }
    }
  }
  return table;
}

constexpr StepTable kSteps = build_step_table();

constexpr std::uint8_t kAvatarPatternRepeat = 0x19;

}  // namespace

// Counts the bytes after the command byte. Unknown commands give 0, so step() ends them at once.
std::size_t avatar_argument_count(std::uint8_t command) {
  switch (command) {
    case 0x01:
      return 1;
    case 0x08:
      return 2;
    case 0x0A:
    case 0x0B:
      return 5;
    case 0x0C:
      return 3;
    case 0x0D:
      return 4;
    case kAvatarPatternRepeat:
      return 1;  // the pattern's length; the pattern and the count follow
    default:
      return 0;
  }
}

CodeGrammar::Action CodeGrammar::step(std::uint8_t byte) {
  const Step step = kSteps.steps[static_cast<std::size_t>(state_)][byte];
  // Stored first because the AVATAR branches below may replace it with ground. On reprocess the
  // byte is not read again here: the state is already ground and the caller gets the action.
  state_ = step.next;
  if (step.action == Action::avatar_command) {
    avatar_command_ = byte;
    avatar_args_read_ = 0;
    avatar_args_needed_ = avatar_argument_count(byte);
    // The table goes on to avatar_args for every command; one without arguments would swallow the
    // next byte there.
    if (avatar_args_needed_ == 0) state_ = State::ground;
  } else if (step.action == Action::avatar_arg) {
    // The need for a pattern repeat starts at 1 and is raised before the comparison below, or the
    // command would end at its length byte. A length of 3 makes it 2 + 3 = 5: the length, three
    // pattern bytes and the count. A length of 0 still leaves the count to read.
    ++avatar_args_read_;
    // The pattern repeat: its length, the pattern, and the count.
    if (avatar_command_ == kAvatarPatternRepeat && avatar_args_read_ == 1) avatar_args_needed_ = 2u + byte;
    if (avatar_args_read_ >= avatar_args_needed_) state_ = State::ground;
  }
  return step.action;
}

}  // namespace odk
