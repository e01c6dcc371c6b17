// The cells the caller sees, 80 columns by the caller's rows (25 unless the
// kit learnt another size): code-page-437 glyphs with IBM attributes, the
// cursor, the attribute that new text takes and the scrolling region. Rows and
// columns are 1-based. Pure data: no I/O. Text follows ANSI.SYS on the DOS
// console: a glyph in column 80 moves the cursor to the next line at once, and
// a line feed on the last row of the scrolling region (the whole screen unless
// one was set, as VT100 terminals take it) scrolls that region up. Used by the
// kit's parser, writers and door-level calls only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace odk {

inline constexpr int kScreenRows = 25;  // the rows of a caller whose size is not known
inline constexpr int kScreenCols = 80;
inline constexpr int kMaxRows = 100;                     // the most rows the kit keeps of a taller screen
inline constexpr std::uint8_t kDefaultAttribute = 0x07;  // grey on black

struct Cell {
  std::uint8_t glyph = ' ';
  std::uint8_t attr = kDefaultAttribute;
  friend bool operator==(const Cell &, const Cell &) = default;
};

// A rectangle of cells, 1-based and inclusive.
struct Region {
  int left = 1;
  int top = 1;
  int right = kScreenCols;
  int bottom = kMaxRows;  // cut to the screen's rows by ScreenModel::clamp
};

class ScreenModel {
 public:
  ScreenModel();

  int rows() const { return rows_; }
  // A screen of `rows` (cut to 1..kMaxRows). The top rows keep what they
  // show; when the cursor's row is gone the content moves up with it, as
  // terminals keep the cursor's line in sight. The scrolling region becomes
  // the whole screen, as terminals reset it when they change size.
  void resize(int rows);

  // Line feeds on the region's last row scroll rows top..bottom only; an
  // invalid region (top >= bottom, outside the screen) is the whole screen.
  void set_scroll_region(int top, int bottom);
  int region_top() const { return top_; }
  int region_bottom() const { return bottom_; }
  bool whole_screen_scrolls() const { return top_ == 1 && bottom_ == rows_; }
  // Line feeds that scrolled a region which leaves rows above it fixed, since
  // the count was last taken: a terminal that ignores the region scrolled
  // those rows away.
  int take_region_scrolls() { return std::exchange(region_scrolls_, 0); }

  int row() const { return row_; }
  int col() const { return col_; }
  std::uint8_t attribute() const { return attr_; }
  void set_attribute(std::uint8_t attr) { attr_ = attr; }

  // A byte of text: CR, LF, BS, TAB and BEL act as line controls, every other
  // byte is shown as its glyph.
  void put(std::uint8_t byte);
  // Always a glyph, whatever its value, in the current attribute.
  void put_glyph(std::uint8_t glyph);

  void set_cursor(int row, int col);     // clamped to the screen
  void move_cursor(int rows, int cols);  // relative, clamped; no wrap, no scroll
  void save_cursor();
  void restore_cursor();

  // Erasing fills with blanks in the current attribute. clear_screen homes.
  void clear_screen();
  void clear_to_end_of_screen();
  void clear_to_start_of_screen();
  void clear_to_end_of_line();
  void clear_to_start_of_line();
  void clear_line();
  void clear_region(Region region);

  // Moves the cells of the region up (or down) by `lines`; the lines that open
  // up are blanks in the current attribute. More lines than the region holds
  // clears it.
  void scroll_up(Region region, int lines);
  void scroll_down(Region region, int lines);

  const Cell &cell(int row, int col) const;
  void set_cell(int row, int col, Cell cell);
  std::string row_text(int row) const;  // the row's 80 glyphs

  Region clamp(Region region) const;

 private:
  void line_feed();
  Cell blank() const { return Cell{' ', attr_}; }
  int clamp_row(int row) const;
  std::size_t index_of(int row, int col) const;

  std::array<Cell, kMaxRows * kScreenCols> cells_{};
  int rows_ = kScreenRows;
  int top_ = 1;
  int bottom_ = kScreenRows;
  int region_scrolls_ = 0;
  int row_ = 1;
  int col_ = 1;
  int saved_row_ = 1;
  int saved_col_ = 1;
  std::uint8_t attr_ = kDefaultAttribute;
};

}  // namespace odk
