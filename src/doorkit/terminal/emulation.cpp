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

using State = CodeGrammar::State;
using Action = CodeGrammar::Action;

constexpr int kMaxParamValue = 9999;
constexpr std::uint8_t kAvatarClearAttribute = 0x03;

std::uint8_t swap_colours(std::uint8_t attr) {
  const int fg = attr & 0x07;
  const int bg = (attr >> 4) & 0x07;
  return static_cast<std::uint8_t>((attr & 0x88) | (fg << 4) | bg);
}

}  // namespace

void EmulationParser::reset() {
  *this = EmulationParser{};
}

std::size_t EmulationParser::feed(ScreenModel &screen, std::string_view bytes, bool stop_at_end_of_file) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (stop_at_end_of_file && grammar_.state() == State::ground && byte == 0x1A) return i;
    switch (grammar_.step(byte)) {
      case Action::print:
        screen.put_glyph(byte);
        break;
      case Action::execute:
        screen.put(byte);
        break;
      case Action::enter_csi:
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
      case Action::dispatch:
        dispatch_csi(screen, byte);
        break;
      case Action::reprocess:
        continue;  // the same byte again, now as text
      case Action::form_feed:
        set_whole_attribute(screen, kAvatarClearAttribute);
        screen.clear_screen();
        break;
      case Action::avatar_command:
        avatar_arg_count_ = 0;
        if (grammar_.state() == State::ground) run_avatar_command(screen);  // it takes no arguments
        break;
      case Action::avatar_arg:
        avatar_args_[avatar_arg_count_++] = byte;
        if (grammar_.state() == State::ground) run_avatar_command(screen);  // that was the last
        break;
      case Action::repeat_char:
        repeat_glyph_ = byte;
        break;
      case Action::repeat_count:
        for (int n = 0; n < byte; ++n) screen.put(repeat_glyph_);
        break;
      case Action::enter_escape:
      case Action::ignore_sequence:
      case Action::ignore_escape:
      case Action::cancel:
      case Action::ignore:
      case Action::avatar_enter:
      case Action::repeat_enter:
        break;  // the grammar's state says it all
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

void EmulationParser::run_avatar_command(ScreenModel &screen) {
  const auto arg = [this](std::size_t i) { return static_cast<int>(avatar_args_[i]); };
  switch (grammar_.avatar_command()) {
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
