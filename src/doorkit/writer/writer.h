// Writers turn screen changes into the bytes of the caller's terminal dialect:
// ANSI (ANSI.SYS subset), AVATAR/0 or plain text. A writer remembers what the
// remote terminal shows (attribute and cursor, each possibly unknown) and sends
// only the difference. Output is appended to a buffer that the door-level calls
// hand to the connection. Rows and columns are 1-based. No I/O here.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace odk {

enum class Dialect : std::uint8_t { ansi, avatar, plain };

class TerminalWriter {
 public:
  virtual ~TerminalWriter() = default;

  Dialect dialect() const { return dialect_; }
  bool can_address() const { return dialect_ != Dialect::plain; }

  // Makes the remote show `attr` for what follows. Plain text ignores it.
  virtual void attribute(std::uint8_t attr) = 0;
  // Puts the remote cursor at (row, col) unless it is there already. Plain
  // text cannot address the cursor and ignores it.
  void move(int row, int col);
  // A glyph at the cursor. Bytes below 0x20 and 0x7F are never sent raw (a
  // terminal would take them as controls): they go out as a printable
  // stand-in of the same width (see safe_glyph).
  void glyph(std::uint8_t ch);
  // n copies of a glyph (AVATAR packs them into one command).
  void repeat_glyph(std::uint8_t ch, int count);
  // A control byte sent as it is: CR, LF, BS, TAB, BEL move the cursor as the
  // screen model does; any other (such as ENQ) leaves it where it was.
  void control(std::uint8_t ch);
  void clear_screen();  // and the cursor goes home
  // The attribute a cleared screen shows when `current` is the remote's.
  virtual std::uint8_t clear_attribute(std::uint8_t current) const { return current; }
  // Erases from the cursor (in column `col`, as the screen model has it) to
  // the end of the line in the current attribute.
  void clear_to_end_of_line(int col);
  // Scrolls the region up (lines > 0) or down; returns false when the dialect
  // cannot, and the caller redraws instead.
  bool scroll(int left, int top, int right, int bottom, int lines);
  // The caller's screen: its rows and the scrolling region the remote has
  // (line feeds on the region's last row scroll it and leave the cursor there).
  void set_geometry(int rows, int top, int bottom);
  int rows() const { return rows_; }
  // The columns of the caller's terminal (80 when not known). On a wider one
  // a glyph in column 80 does not wrap: the writer ends the line itself, as
  // the model does, so that every row starts where the model has it.
  void set_width(int cols) { width_ = cols; }
  // Sets the remote's scrolling region (rows top..bottom); false when the
  // dialect has none (AVATAR, plain text). The remote cursor is then unknown:
  // VT100 terminals send it home, ANSI.SYS leaves it.
  bool scroll_region(int top, int bottom);
  // Bytes that the remote interprets by itself (screen files, RIP text): the
  // caller says afterwards what the remote shows through assume().
  void raw(std::string_view bytes);

  // What the remote shows, as learnt elsewhere (after raw bytes).
  void assume(int row, int col, std::uint8_t attr);
  void forget();  // nothing is known about the remote
  void forget_attribute() { attr_.reset(); }

  std::optional<std::uint8_t> remote_attribute() const { return attr_; }
  void assume_cursor(int row, int col);
  bool cursor_known() const { return row_ > 0; }
  int remote_row() const { return row_; }
  int remote_col() const { return col_; }

  std::string take_output();  // bytes produced since the last call
  bool has_output() const { return !out_.empty(); }

 protected:
  explicit TerminalWriter(Dialect dialect) : dialect_(dialect) {}
  // The dialect's own bytes, for a remote whose cursor is known or not.
  virtual void send_move(int row, int col) = 0;
  virtual void send_repeat(std::uint8_t ch, int count);
  virtual void send_clear_screen() = 0;
  virtual void send_clear_to_end_of_line(int col) = 0;
  virtual bool send_scroll(int left, int top, int right, int bottom, int lines);
  virtual bool send_scroll_region(int, int) { return false; }
  // The row a line feed on `row` leads to.
  int row_after_line_feed(int row) const;

  void advance_after_glyph();  // the cursor after a glyph
  void cursor_unknown() { row_ = col_ = 0; }
  // Before anything but a glyph: a wrap that was left to the terminal is
  // made explicit.
  void settle_wrap();

  std::string out_;
  std::optional<std::uint8_t> attr_;
  int row_ = 0;  // 0: unknown
  int col_ = 0;
  // After a glyph in column 80 of row wrap_from_, terminals disagree on the
  // cursor: ANSI.SYS goes to the next line at once, others wait for the next
  // glyph. Either way the next glyph lands at the start of the next line, so a
  // move there is left to the terminal (wrap_deferred_) until something other
  // than a glyph comes.
  int wrap_from_ = 0;
  bool wrap_deferred_ = false;
  std::optional<std::uint8_t> wrap_attr_;  // the attribute of that glyph
  int rows_ = 25;
  int width_ = 80;
  int region_top_ = 1;
  int region_bottom_ = 25;

 private:
  Dialect dialect_;
};

// The printable byte sent in place of a glyph that is a control byte.
std::uint8_t safe_glyph(std::uint8_t ch);

// The least ANSI SGR sequence that takes a terminal from `from` (unknown when
// empty) to `to`; empty when nothing changes.
std::string ansi_sgr_change(std::optional<std::uint8_t> from, std::uint8_t to);

std::unique_ptr<TerminalWriter> make_writer(Dialect dialect);

}  // namespace odk
