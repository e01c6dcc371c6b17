// The 80x25 cells the caller sees: code-page-437 glyphs with IBM attributes,
// the cursor and the attribute that new text takes. Rows and columns are
// 1-based. Pure data: no I/O. Text follows ANSI.SYS on the DOS console: a glyph
// in column 80 moves the cursor to the next line at once, and a line feed on
// row 25 scrolls the whole screen up. Used by the kit's parser, writers and
// door-level calls only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace odk {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;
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
  int bottom = kScreenRows;
};

class ScreenModel {
 public:
  ScreenModel();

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

  static Region clamp(Region region);

 private:
  void line_feed();
  Cell blank() const { return Cell{' ', attr_}; }

  std::array<Cell, kScreenRows * kScreenCols> cells_{};
  int row_ = 1;
  int col_ = 1;
  int saved_row_ = 1;
  int saved_col_ = 1;
  std::uint8_t attr_ = kDefaultAttribute;
};

}  // namespace odk
