#include "doorkit/writer/writer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <utility>

#include "doorkit/terminal/screen_model.h"

namespace odk {

namespace {

constexpr char kEsc = '\x1B';
constexpr std::uint8_t kBright = 0x08;
constexpr std::uint8_t kBlink = 0x80;
constexpr std::uint8_t kAvatarClearAttribute = 0x03;  // AVATAR/0: ^L leaves cyan on black

// IBM colour order (black, blue, green, cyan, red, magenta, brown, white) to
// the ANSI order (black, red, green, yellow, blue, magenta, cyan, white): the
// two orders differ by reversing the three colour bits.
constexpr std::array<int, 8> kIbmToAnsi{0, 4, 2, 6, 1, 5, 3, 7};

int foreground(std::uint8_t attr) {
  return attr & 0x07;
}
int background(std::uint8_t attr) {
  return (attr >> 4) & 0x07;
}

// ANSI.SYS subset: SGR 0/1/5/30-37/40-47 and CUP, ED 2, EL. SGR 22 and 25 are
// not in ANSI.SYS, so bits that go off are turned off by a reset.
class AnsiWriter final : public TerminalWriter {
 public:
  AnsiWriter() : TerminalWriter(Dialect::ansi) {}

  void attribute(std::uint8_t attr) override {
    out_ += ansi_sgr_change(attr_, attr);
    attr_ = attr;
  }

  void send_move(int row, int col) override {
    if (row_ == row && col == 1) {
      out_ += '\r';
    } else {
      out_ += kEsc;
      out_ += '[' + std::to_string(row) + ';' + std::to_string(col) + 'H';
    }
  }

  void send_clear_screen() override { out_ += "\x1B[2J\x1B[H"; }

  void send_clear_to_end_of_line(int) override { out_ += "\x1B[K"; }

  bool send_scroll_region(int top, int bottom) override {
    out_ += kEsc;
    out_ += '[' + std::to_string(top) + ';' + std::to_string(bottom) + 'r';
    return true;
  }
};

// AVATAR/0: ^V^A attr (the blink bit is masked off there and set by ^V^B),
// ^V^H row col, ^V^G, ^L, ^Y ch n, ^V^J / ^V^K scrolling.
class AvatarWriter final : public TerminalWriter {
 public:
  AvatarWriter() : TerminalWriter(Dialect::avatar) {}

  void attribute(std::uint8_t attr) override {
    if (attr_ == attr) return;
    if (attr_ && (*attr_ | kBlink) == attr) {
      out_ += "\x16\x02";  // only blink goes on
    } else {
      out_ += "\x16\x01";
      out_ += static_cast<char>(attr & 0x7F);
      if (attr & kBlink) out_ += "\x16\x02";
    }
    attr_ = attr;
  }

  void send_move(int row, int col) override {
    if (row_ == row && col == 1) {
      out_ += '\r';
    } else {
      out_ += "\x16\x08";
      out_ += static_cast<char>(row);
      out_ += static_cast<char>(col);
    }
  }

  void send_repeat(std::uint8_t ch, int count) override {
    const std::uint8_t sent = safe_glyph(ch);
    while (count > 2) {  // ^Y ch n is three bytes: shorter from three copies on
      const int run = std::min(count, 255);
      out_ += '\x19';
      out_ += static_cast<char>(sent);
      out_ += static_cast<char>(run);
      for (int i = 0; i < run; ++i) advance_after_glyph();
      count -= run;
    }
    TerminalWriter::send_repeat(ch, count);
  }

  void send_clear_screen() override {
    out_ += '\x0C';
    attr_ = kAvatarClearAttribute;
  }

  void send_clear_to_end_of_line(int) override { out_ += "\x16\x07"; }

  std::uint8_t clear_attribute(std::uint8_t) const override { return kAvatarClearAttribute; }

  bool send_scroll(int left, int top, int right, int bottom, int lines) override {
    const int count = std::abs(lines);
    if (count == 0 || count > 255) return count == 0;
    out_ += "\x16";
    out_ += lines > 0 ? '\x0A' : '\x0B';
    for (int value : {count, top, left, bottom, right}) out_ += static_cast<char>(value);
    return true;
  }
};

// Plain text: no colour, no cursor addressing.
class PlainWriter final : public TerminalWriter {
 public:
  PlainWriter() : TerminalWriter(Dialect::plain) {}

  void attribute(std::uint8_t attr) override { attr_ = attr; }
  void send_move(int, int) override {}

  void send_clear_screen() override { out_ += '\x0C'; }

  // Blanks up to column 79 and back again: a blank in column 80 would wrap
  // the line on many terminals, and backspaces do not climb back.
  void send_clear_to_end_of_line(int col) override {
    const int count = std::max(0, kScreenCols - std::clamp(col, 1, kScreenCols));
    out_.append(static_cast<std::size_t>(count), ' ');
    out_.append(static_cast<std::size_t>(count), '\b');
  }
};

}  // namespace

std::uint8_t safe_glyph(std::uint8_t ch) {
  switch (ch) {
    case 0x00:
      return ' ';
    case 0x07:  // bullet
      return 0xF9;
    case 0x10:  // right-pointing triangle, right arrow
    case 0x1A:
      return '>';
    case 0x11:  // left-pointing triangle, left arrow (also ESC)
    case 0x1B:
      return '<';
    case 0x18:  // up arrow, up triangle
    case 0x1E:
      return '^';
    case 0x19:  // down arrow, down triangle
    case 0x1F:
      return 'v';
    default:
      return ch < 0x20 || ch == 0x7F ? 0xFE : ch;  // a small square
  }
}

std::string ansi_sgr_change(std::optional<std::uint8_t> from, std::uint8_t to) {
  if (from == to) return {};
  const bool reset = !from || ((*from & kBright) && !(to & kBright)) || ((*from & kBlink) && !(to & kBlink));
  // After a reset the terminal shows grey on black without intensity or blink.
  const std::uint8_t base = reset ? kDefaultAttribute : *from;
  std::string params = reset ? "0" : "";
  const auto add = [&params](int value) {
    if (!params.empty()) params += ';';
    params += std::to_string(value);
  };
  if ((to & kBright) && !(base & kBright)) add(1);
  if ((to & kBlink) && !(base & kBlink)) add(5);
  if (foreground(to) != foreground(base)) add(30 + kIbmToAnsi[static_cast<std::size_t>(foreground(to))]);
  if (background(to) != background(base)) add(40 + kIbmToAnsi[static_cast<std::size_t>(background(to))]);
  if (params.empty()) return {};
  return std::string("\x1B[") + params + 'm';
}

int TerminalWriter::row_after_line_feed(int row) const {
  if (row == region_bottom_) return row;
  return std::min(row + 1, rows_);
}

void TerminalWriter::set_geometry(int rows, int top, int bottom) {
  rows_ = rows;
  region_top_ = top;
  region_bottom_ = bottom;
}

bool TerminalWriter::scroll_region(int top, int bottom) {
  settle_wrap();
  if (!send_scroll_region(top, bottom)) return false;
  region_top_ = top;
  region_bottom_ = bottom;
  cursor_unknown();
  wrap_from_ = 0;
  return true;
}

void TerminalWriter::move(int row, int col) {
  if (!can_address()) return;
  if (!cursor_known() && wrap_from_ > 0) {
    // After a glyph in column 80 the next glyph lands at the start of the
    // next line on every terminal: a move there is left to it.
    row_ = row_after_line_feed(wrap_from_);
    col_ = 1;
    wrap_deferred_ = true;
  }
  if (row_ == row && col_ == col) return;
  if (wrap_deferred_) {
    if (wrap_from_ == region_bottom_) {
      settle_wrap();  // the scroll must happen on every terminal first
      if (row_ == row && col_ == col) return;
    } else {
      // An absolute move ends a pending wrap where no scroll is due.
      wrap_deferred_ = false;
      wrap_from_ = 0;
      cursor_unknown();
    }
  }
  send_move(row, col);
  row_ = row;
  col_ = col;
}

void TerminalWriter::settle_wrap() {
  const int from = std::exchange(wrap_from_, 0);
  if (!wrap_deferred_ && from > 0 && from == region_bottom_ && !cursor_known()) {
    row_ = from;  // nothing moved since: the wrap is pending all the same
    col_ = 1;
    wrap_deferred_ = true;
  }
  if (!wrap_deferred_) return;
  wrap_deferred_ = false;
  const int row = row_;
  const int col = col_;
  if (from == region_bottom_) {
    // A wrap on the region's last row: ANSI.SYS scrolled at once, a VT100
    // terminal waits for the next glyph, and a move would leave it
    // unscrolled. A blank, which lands at the start of the new last row on
    // both, and a backspace bring them together. It takes the glyph's
    // attribute, as the blank row the scroll opened does.
    const auto attr = attr_;
    if (wrap_attr_ && attr != wrap_attr_) attribute(*wrap_attr_);
    out_ += ' ';
    out_ += '\b';
    if (attr && attr != attr_) attribute(*attr);
  } else {
    cursor_unknown();
    send_move(row, col);
  }
  row_ = row;
  col_ = col;
}

void TerminalWriter::glyph(std::uint8_t ch) {
  wrap_deferred_ = false;
  out_ += static_cast<char>(safe_glyph(ch));
  advance_after_glyph();
}

void TerminalWriter::repeat_glyph(std::uint8_t ch, int count) {
  if (count <= 0) return;
  wrap_deferred_ = false;
  send_repeat(ch, count);
}

void TerminalWriter::send_repeat(std::uint8_t ch, int count) {
  for (int i = 0; i < count; ++i) glyph(ch);
}

void TerminalWriter::clear_screen() {
  wrap_from_ = 0;
  wrap_deferred_ = false;
  send_clear_screen();
  row_ = col_ = 1;
}

void TerminalWriter::clear_to_end_of_line(int col) {
  settle_wrap();
  send_clear_to_end_of_line(col);
}

bool TerminalWriter::scroll(int left, int top, int right, int bottom, int lines) {
  settle_wrap();
  return send_scroll(left, top, right, bottom, lines);
}

bool TerminalWriter::send_scroll(int, int, int, int, int) {
  return false;
}

void TerminalWriter::raw(std::string_view bytes) {
  settle_wrap();
  out_ += bytes;
}

void TerminalWriter::control(std::uint8_t ch) {
  settle_wrap();
  out_ += static_cast<char>(ch);
  if (!cursor_known()) return;
  switch (ch) {
    case '\r':
      col_ = 1;
      break;
    case '\n':
      row_ = row_after_line_feed(row_);
      break;
    case '\b':
      col_ = std::max(col_ - 1, 1);
      break;
    case '\t':
      col_ = std::min(kScreenCols, (col_ - 1) / 8 * 8 + 9);
      break;
    default:
      break;
  }
}

void TerminalWriter::advance_after_glyph() {
  if (!cursor_known()) {
    wrap_from_ = 0;
    return;
  }
  // A terminal wider than the screen has room after column 80: the line
  // ends here, as in the model.
  if (col_ >= kScreenCols && width_ > kScreenCols && can_address()) {
    out_ += "\r\n";
    row_ = row_after_line_feed(row_);
    col_ = 1;
    wrap_from_ = 0;
    return;
  }
  // In column 80 terminals differ (see wrap_from_).
  if (col_ >= kScreenCols) {
    wrap_from_ = row_;
    wrap_attr_ = attr_;
    cursor_unknown();
  } else {
    wrap_from_ = 0;
    ++col_;
  }
}

void TerminalWriter::assume(int row, int col, std::uint8_t attr) {
  assume_cursor(row, col);
  attr_ = attr;
}

void TerminalWriter::assume_cursor(int row, int col) {
  row_ = row;
  col_ = col;
  wrap_from_ = 0;
  wrap_deferred_ = false;
}

void TerminalWriter::forget() {
  assume_cursor(0, 0);
  attr_.reset();
}

std::string TerminalWriter::take_output() {
  std::string out;
  out.swap(out_);
  return out;
}

std::unique_ptr<TerminalWriter> make_writer(Dialect dialect) {
  switch (dialect) {
    case Dialect::ansi:
      return std::make_unique<AnsiWriter>();
    case Dialect::avatar:
      return std::make_unique<AvatarWriter>();
    case Dialect::plain:
      break;
  }
  return std::make_unique<PlainWriter>();
}

}  // namespace odk
