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
  virtual void move(int row, int col) = 0;
  // A glyph at the cursor. Bytes below 0x20 and 0x7F are never sent raw (a
  // terminal would take them as controls): they go out as a printable
  // stand-in of the same width (see safe_glyph).
  void glyph(std::uint8_t ch);
  // n copies of a glyph (AVATAR packs them into one command).
  virtual void repeat_glyph(std::uint8_t ch, int count);
  // A control byte sent as it is: CR, LF, BS, TAB, BEL move the cursor as the
  // screen model does; any other (such as ENQ) leaves it where it was.
  void control(std::uint8_t ch);
  virtual void clear_screen() = 0;
  // Erases from the cursor (in column `col`, as the screen model has it) to
  // the end of the line in the current attribute.
  virtual void clear_to_end_of_line(int col) = 0;
  // Scrolls the region up (lines > 0) or down; returns false when the dialect
  // cannot, and the caller redraws instead.
  virtual bool scroll(int left, int top, int right, int bottom, int lines) {
    (void)left, (void)top, (void)right, (void)bottom, (void)lines;
    return false;
  }
  // Bytes that the remote interprets by itself (screen files, RIP text): the
  // caller says afterwards what the remote shows through assume().
  void raw(std::string_view bytes) { out_ += bytes; }

  // What the remote shows, as learnt elsewhere (after raw bytes).
  void assume(int row, int col, std::uint8_t attr);
  void forget();  // nothing is known about the remote

  std::optional<std::uint8_t> remote_attribute() const { return attr_; }
  bool cursor_known() const { return row_ > 0; }
  int remote_row() const { return row_; }
  int remote_col() const { return col_; }

  std::string take_output();  // bytes produced since the last call
  bool has_output() const { return !out_.empty(); }

 protected:
  explicit TerminalWriter(Dialect dialect) : dialect_(dialect) {}
  void advance_after_glyph();  // the cursor after a glyph, ANSI.SYS wrap
  void cursor_unknown() { row_ = col_ = 0; }

  std::string out_;
  std::optional<std::uint8_t> attr_;
  int row_ = 0;  // 0: unknown
  int col_ = 0;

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
