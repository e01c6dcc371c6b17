// Dialects followed:
//  - ANSI.SYS (the DOS console driver): CUU/CUD/CUF/CUB (A B C D), CUP/HVP
//    (H f), ED (J: 0 to the end, 1 to the start, 2 the whole screen and home,
//    as ANSI.SYS homes), EL (K: 0, 1, 2), SGR (m) 0 1 5 7 8 22 25 27 30-37
//    39 40-47 49, save/restore cursor (s u). Controls other than BEL, BS, TAB,
//    LF, CR and ESC show as their code-page-437 glyphs, as on the DOS console.
//    Departures: a sequence we do not follow (a private marker such as
//    ESC[?25l, an intermediate byte, an unknown final byte) is read to its
//    final byte and dropped; other escape sequences (ESC, intermediate
//    bytes 0x20-0x2F, a final byte: ESC(B, ESC 7) are dropped whole; a
//    control byte inside a sequence ends the sequence and then acts as a
//    control; SGR 38/48 end the parameter list (their colour arguments are
//    not read as attributes); parameters are capped at 9999 and only the
//    first 16 are read.
//  - AVATAR/0: ^L clears the screen and sets attribute 3 (cyan), ^V^A attr
//    (blink masked off; both also end ANSI reverse and concealed video),
//    ^V^B blink on, ^V^C/^V^D/^V^E/^V^F up/down/left/right, ^V^G clear to
//    the end of the line, ^V^H row col, ^Y ch n (ch n times), and from
//    AVATAR/0+ the scrolls ^V^J/^V^K n top left bottom right. Other
//    AVATAR/0+ commands (^V^I insert mode, ^V^L/^V^M area fills, ^V^N
//    delete, ^V^Y pattern repeat) are read with their arguments and dropped.
#include "doorkit/terminal/emulation.h"

#include <algorithm>

namespace odk {

namespace {

using State = EmulationParser::State;

enum class Action : std::uint8_t {
  print,    // a glyph
  execute,  // BEL BS TAB LF CR
  enter_escape,
  enter_csi,
  collect,          // a parameter digit or separator
  ignore_sequence,  // the rest of this CSI sequence is dropped
  ignore_escape,    // the rest of this escape sequence is dropped
  dispatch,         // final byte of a CSI sequence
  cancel,           // drop the byte and return to text
  reprocess,        // return to text and read the byte there
  ignore,           // drop the byte, stay
  form_feed,        // AVATAR ^L
  avatar_enter,
  avatar_command,
  avatar_arg,
  repeat_enter,
  repeat_char,
  repeat_count,
};

struct Transition {
  State state;
  std::uint8_t low;
  std::uint8_t high;
  Action action;
};

// Searched in order: the first row whose state and byte range match applies.
constexpr Transition kTable[] = {
    {State::ground, 0x1B, 0x1B, Action::enter_escape},
    {State::ground, 0x16, 0x16, Action::avatar_enter},
    {State::ground, 0x19, 0x19, Action::repeat_enter},
    {State::ground, 0x0C, 0x0C, Action::form_feed},
    {State::ground, 0x07, 0x0A, Action::execute},
    {State::ground, 0x0D, 0x0D, Action::execute},
    {State::ground, 0x00, 0xFF, Action::print},

    {State::escape, '[', '[', Action::enter_csi},
    {State::escape, 0x20, 0x2F, Action::ignore_escape},
    {State::escape, 0x30, 0x7E, Action::cancel},
    {State::escape, 0x1B, 0x1B, Action::enter_escape},
    {State::escape, 0x00, 0xFF, Action::reprocess},

    {State::escape_ignore, 0x20, 0x2F, Action::ignore},
    {State::escape_ignore, 0x30, 0x7E, Action::cancel},
    {State::escape_ignore, 0x1B, 0x1B, Action::enter_escape},
    {State::escape_ignore, 0x00, 0xFF, Action::reprocess},

    {State::csi, '0', '9', Action::collect},
    {State::csi, ';', ';', Action::collect},
    {State::csi, ':', ':', Action::ignore_sequence},
    {State::csi, '<', '?', Action::ignore_sequence},
    {State::csi, 0x20, 0x2F, Action::ignore_sequence},
    {State::csi, 0x40, 0x7E, Action::dispatch},
    {State::csi, 0x1B, 0x1B, Action::enter_escape},
    {State::csi, 0x00, 0xFF, Action::reprocess},

    {State::csi_ignore, 0x40, 0x7E, Action::cancel},
    {State::csi_ignore, 0x20, 0x3F, Action::ignore},
    {State::csi_ignore, 0x1B, 0x1B, Action::enter_escape},
    {State::csi_ignore, 0x00, 0xFF, Action::reprocess},

    {State::avatar_command, 0x00, 0xFF, Action::avatar_command},
    {State::avatar_args, 0x00, 0xFF, Action::avatar_arg},
    {State::repeat_char, 0x00, 0xFF, Action::repeat_char},
    {State::repeat_count, 0x00, 0xFF, Action::repeat_count},
};

constexpr std::size_t kStateCount = 9;

struct ActionTable {
  Action actions[kStateCount][256];
};

constexpr ActionTable build_action_table() {
  ActionTable table{};
  for (std::size_t s = 0; s < kStateCount; ++s) {
    for (int byte = 0; byte < 256; ++byte) {
      for (const auto &row : kTable) {
        if (static_cast<std::size_t>(row.state) == s && byte >= row.low && byte <= row.high) {
          table.actions[s][byte] = row.action;
          break;
        }
      }
    }
  }
  return table;
}

constexpr ActionTable kActions = build_action_table();

constexpr int kMaxParamValue = 9999;
constexpr std::uint8_t kAvatarClearAttribute = 0x03;

std::uint8_t swap_colours(std::uint8_t attr) {
  const int fg = attr & 0x07;
  const int bg = (attr >> 4) & 0x07;
  return static_cast<std::uint8_t>((attr & 0x88) | (fg << 4) | bg);
}

}  // namespace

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
    case 0x19:
      return 1;  // the pattern's length; the pattern and the count follow
    default:
      return 0;
  }
}

void EmulationParser::reset() {
  *this = EmulationParser{};
}

std::size_t EmulationParser::feed(ScreenModel &screen, std::string_view bytes, bool stop_at_end_of_file) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (stop_at_end_of_file && state_ == State::ground && byte == 0x1A) return i;
    const Action action = kActions.actions[static_cast<std::size_t>(state_)][byte];
    switch (action) {
      case Action::print:
        screen.put_glyph(byte);
        break;
      case Action::execute:
        screen.put(byte);
        break;
      case Action::enter_escape:
        state_ = State::escape;
        break;
      case Action::enter_csi:
        state_ = State::csi;
        params_.fill(-1);
        param_count_ = 0;
        break;
      case Action::collect:
        if (param_count_ == 0) param_count_ = 1;
        if (byte == ';') {
          ++param_count_;  // past kMaxParams the rest is counted but not kept
        } else if (param_count_ <= kMaxParams) {
          int &value = params_[param_count_ - 1];
          value = std::min(kMaxParamValue, (value < 0 ? 0 : value) * 10 + (byte - '0'));
        }
        break;
      case Action::ignore_sequence:
        state_ = State::csi_ignore;
        break;
      case Action::ignore_escape:
        state_ = State::escape_ignore;
        break;
      case Action::dispatch:
        state_ = State::ground;
        dispatch_csi(screen, byte);
        break;
      case Action::cancel:
        state_ = State::ground;
        break;
      case Action::reprocess:
        state_ = State::ground;
        continue;  // the same byte again, now as text
      case Action::ignore:
        break;
      case Action::form_feed:
        set_whole_attribute(screen, kAvatarClearAttribute);
        screen.clear_screen();
        break;
      case Action::avatar_enter:
        state_ = State::avatar_command;
        break;
      case Action::avatar_command:
        start_avatar_command(screen, byte);
        break;
      case Action::avatar_arg:
        avatar_args_[avatar_arg_count_++] = byte;
        if (avatar_command_ == 0x19 && avatar_arg_count_ == 1) avatar_args_needed_ = 2u + byte;
        if (avatar_arg_count_ >= avatar_args_needed_) {
          state_ = State::ground;
          run_avatar_command(screen);
        }
        break;
      case Action::repeat_enter:
        state_ = State::repeat_char;
        break;
      case Action::repeat_char:
        repeat_glyph_ = byte;
        state_ = State::repeat_count;
        break;
      case Action::repeat_count:
        state_ = State::ground;
        for (int n = 0; n < byte; ++n) screen.put(repeat_glyph_);
        break;
    }
    ++i;
  }
  return i;
}

int EmulationParser::param(std::size_t index, int fallback) const {
  if (index >= std::min(param_count_, kMaxParams) || params_[index] < 0) return fallback;
  return params_[index];
}

void EmulationParser::dispatch_csi(ScreenModel &screen, std::uint8_t final_byte) {
  const int count = std::max(1, param(0, 1));
  switch (final_byte) {
    case 'A':
      screen.move_cursor(-count, 0);
      break;
    case 'B':
      screen.move_cursor(count, 0);
      break;
    case 'C':
      screen.move_cursor(0, count);
      break;
    case 'D':
      screen.move_cursor(0, -count);
      break;
    case 'H':
    case 'f':
      screen.set_cursor(std::max(1, param(0, 1)), std::max(1, param(1, 1)));
      break;
    case 'J':
      switch (param(0, 0)) {
        case 0:
          screen.clear_to_end_of_screen();
          break;
        case 1:
          screen.clear_to_start_of_screen();
          break;
        case 2:
          screen.clear_screen();
          break;
        default:
          break;
      }
      break;
    case 'K':
      switch (param(0, 0)) {
        case 0:
          screen.clear_to_end_of_line();
          break;
        case 1:
          screen.clear_to_start_of_line();
          break;
        case 2:
          screen.clear_line();
          break;
        default:
          break;
      }
      break;
    case 'm':
      select_graphic_rendition(screen);
      break;
    case 's':
      screen.save_cursor();
      break;
    case 'u':
      screen.restore_cursor();
      break;
    case 'r':
      // VT100's scrolling region (not in ANSI.SYS; the kit sends it itself):
      // no parameters is the whole screen, and the cursor goes home.
      screen.set_scroll_region(param(0, 1), param(1, screen.rows()));
      screen.set_cursor(1, 1);
      break;
    default:
      break;  // not an ANSI.SYS sequence: dropped
  }
}

void EmulationParser::select_graphic_rendition(ScreenModel &screen) {
  if (shown_ != screen.attribute()) {
    // Somebody else set the attribute since: start from what shows now.
    colours_ = screen.attribute();
    reverse_ = concealed_ = false;
  }
  const std::size_t count = std::clamp<std::size_t>(param_count_, 1, kMaxParams);
  for (std::size_t i = 0; i < count; ++i) {
    const int value = param(i, 0);
    if (value >= 30 && value <= 37) {
      static constexpr std::uint8_t kAnsiToIbm[8] = {0, 4, 2, 6, 1, 5, 3, 7};
      colours_ = static_cast<std::uint8_t>((colours_ & 0xF8) | kAnsiToIbm[value - 30]);
      continue;
    }
    if (value >= 40 && value <= 47) {
      static constexpr std::uint8_t kAnsiToIbm[8] = {0, 4, 2, 6, 1, 5, 3, 7};
      colours_ = static_cast<std::uint8_t>((colours_ & 0x8F) | (kAnsiToIbm[value - 40] << 4));
      continue;
    }
    if (value == 38 || value == 48) break;  // extended colours: the rest are their arguments
    switch (value) {
      case 0:
        colours_ = kDefaultAttribute;
        reverse_ = concealed_ = false;
        break;
      case 1:
        colours_ |= 0x08;
        break;
      case 5:
        colours_ |= 0x80;
        break;
      case 7:
        reverse_ = true;
        break;
      case 8:
        concealed_ = true;
        break;
      case 22:
        colours_ &= static_cast<std::uint8_t>(~0x08);
        break;
      case 25:
        colours_ &= static_cast<std::uint8_t>(~0x80);
        break;
      case 27:
        reverse_ = false;
        break;
      case 39:
        colours_ = static_cast<std::uint8_t>((colours_ & 0xF8) | 0x07);
        break;
      case 49:
        colours_ &= 0x8F;
        break;
      default:
        break;
    }
  }
  std::uint8_t shown = reverse_ ? swap_colours(colours_) : colours_;
  if (concealed_) shown = static_cast<std::uint8_t>((shown & 0xF0) | ((shown >> 4) & 0x07));
  screen.set_attribute(shown);
  shown_ = shown;
}

// AVATAR sets the attribute whole: reverse or concealed video that ANSI
// codes turned on ends with it.
void EmulationParser::set_whole_attribute(ScreenModel &screen, std::uint8_t attr) {
  screen.set_attribute(attr);
  colours_ = attr;
  reverse_ = concealed_ = false;
  shown_ = attr;
}

void EmulationParser::start_avatar_command(ScreenModel &screen, std::uint8_t command) {
  avatar_command_ = command;
  avatar_arg_count_ = 0;
  avatar_args_needed_ = avatar_argument_count(command);
  if (avatar_args_needed_ == 0) {
    state_ = State::ground;
    run_avatar_command(screen);
  } else {
    state_ = State::avatar_args;
  }
}

void EmulationParser::run_avatar_command(ScreenModel &screen) {
  const auto arg = [this](std::size_t i) { return static_cast<int>(avatar_args_[i]); };
  switch (avatar_command_) {
    case 0x01:
      set_whole_attribute(screen, static_cast<std::uint8_t>(arg(0) & 0x7F));
      break;
    case 0x02:
      screen.set_attribute(static_cast<std::uint8_t>(screen.attribute() | 0x80));
      break;
    case 0x03:
      screen.move_cursor(-1, 0);
      break;
    case 0x04:
      screen.move_cursor(1, 0);
      break;
    case 0x05:
      screen.move_cursor(0, -1);
      break;
    case 0x06:
      screen.move_cursor(0, 1);
      break;
    case 0x07:
      screen.clear_to_end_of_line();
      break;
    case 0x08:
      screen.set_cursor(arg(0), arg(1));
      break;
    case 0x0A:
      screen.scroll_up(Region{arg(2), arg(1), arg(4), arg(3)}, arg(0));
      break;
    case 0x0B:
      screen.scroll_down(Region{arg(2), arg(1), arg(4), arg(3)}, arg(0));
      break;
    default:
      break;  // read and dropped
  }
}

}  // namespace odk
