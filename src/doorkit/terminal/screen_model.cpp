/*
 * Keeps a grid of glyph and attribute cells up to date as text, cursor moves, erasures and scrolls
 * arrive. Bytes enter through put, which handles line controls itself and passes other bytes to
 * put_glyph; both can end in line_feed, which scrolls the region or steps down. Erasing and
 * scrolling share clear_region, so opened cells take the current attribute. Cell access goes
 * through index_of, which clamps to the current row count, except in resize, which also reaches
 * rows beyond it.
 */
#include "doorkit/terminal/screen_model.h"

#include <algorithm>

namespace odk {

namespace {

int clamp_col(int col) {
  return std::clamp(col, 1, kScreenCols);
}

constexpr int kTabWidth = 8;

}  // namespace

ScreenModel::ScreenModel() {
  cells_.fill(Cell{});
}

int ScreenModel::clamp_row(int row) const {
  return std::clamp(row, 1, rows_);
}

std::size_t ScreenModel::index_of(int row, int col) const {
  // Row 2, column 5 gives 1 * 80 + 4 = 84; out-of-range coordinates land on the nearest edge cell.
  const int index = (clamp_row(row) - 1) * kScreenCols + (clamp_col(col) - 1);
  return static_cast<std::size_t>(index);
}

void ScreenModel::resize(int rows) {
  rows = std::clamp(rows, 1, kMaxRows);
  if (row_ > rows) {
    // The cursor's line stays in sight: everything moves up with it.
    const int shift = row_ - rows;
    // Must run while rows_ still holds the old height, because scroll_up clamps to it. Going from
    // 25 to 20 rows with the cursor on 23 shifts by 3, so old row 23 becomes row 20.
    scroll_up(Region{1, 1, kScreenCols, rows_}, shift);
    row_ -= shift;
    saved_row_ = std::max(1, saved_row_ - shift);
  }
  // Rows that go or come are blank.
  for (int r = std::min(rows, rows_) + 1; r <= kMaxRows; ++r) {
    // Indexed directly, since index_of would clamp rows past rows_ back onto the screen.
    for (int c = 1; c <= kScreenCols; ++c)
      cells_[static_cast<std::size_t>((r - 1) * kScreenCols + (c - 1))] = Cell{};
  }
  rows_ = rows;
  top_ = 1;
  bottom_ = rows_;
  saved_row_ = clamp_row(saved_row_);
}

void ScreenModel::set_scroll_region(int top, int bottom) {
  if (top < 1 || bottom > rows_ || top >= bottom) {
    top = 1;
    bottom = rows_;
  }
  top_ = top;
  bottom_ = bottom;
}

Region ScreenModel::clamp(Region region) const {
  region.left = clamp_col(region.left);
  region.right = clamp_col(region.right);
  region.top = clamp_row(region.top);
  region.bottom = clamp_row(region.bottom);
  return region;
}

void ScreenModel::put(std::uint8_t byte) {
  switch (byte) {
    case '\r':
      col_ = 1;
      break;
    case '\n':
      line_feed();
      break;
    case '\b':
      if (col_ > 1) --col_;
      break;
    case '\t':
      // Columns 1 to 8 go to 9, and 9 to 16 go to 17; from 73 on the sum is 81 and is cut to 80.
      col_ = std::min(kScreenCols, (col_ - 1) / kTabWidth * kTabWidth + kTabWidth + 1);
      break;
    case '\a':
      break;
    default:
      put_glyph(byte);
      break;
  }
}

void ScreenModel::put_glyph(std::uint8_t glyph) {
  cells_[index_of(row_, col_)] = Cell{glyph, attr_};
  if (col_ < kScreenCols) {
    ++col_;
    return;
  }
  col_ = 1;
  line_feed();
}

void ScreenModel::line_feed() {
  // A cursor below the region steps down to the last screen row and then stays there without
  // scrolling.
  if (row_ == bottom_) {
    scroll_up(Region{1, top_, kScreenCols, bottom_}, 1);
    if (top_ > 1) ++region_scrolls_;
  } else if (row_ < rows_) {
    ++row_;
  }
}

void ScreenModel::set_cursor(int row, int col) {
  row_ = clamp_row(row);
  col_ = clamp_col(col);
}

void ScreenModel::move_cursor(int rows, int cols) {
  set_cursor(row_ + rows, col_ + cols);
}

void ScreenModel::save_cursor() {
  saved_row_ = row_;
  saved_col_ = col_;
}

void ScreenModel::restore_cursor() {
  set_cursor(saved_row_, saved_col_);
}

void ScreenModel::clear_region(Region region) {
  region = clamp(region);
  for (int r = region.top; r <= region.bottom; ++r) {
    for (int c = region.left; c <= region.right; ++c) cells_[index_of(r, c)] = blank();
  }
}

void ScreenModel::clear_screen() {
  clear_region(Region{});
  set_cursor(1, 1);
}

void ScreenModel::clear_to_end_of_screen() {
  clear_to_end_of_line();
  // Without this test, row_ + 1 on the last row would be clamped back to it and wipe the cells
  // left of the cursor.
  if (row_ < rows_) clear_region(Region{1, row_ + 1, kScreenCols, rows_});
}

void ScreenModel::clear_to_start_of_screen() {
  clear_to_start_of_line();
  // Likewise, row 0 would be clamped to row 1 and erase the text right of the cursor.
  if (row_ > 1) clear_region(Region{1, 1, kScreenCols, row_ - 1});
}

void ScreenModel::clear_to_end_of_line() {
  clear_region(Region{col_, row_, kScreenCols, row_});
}
void ScreenModel::clear_to_start_of_line() {
  clear_region(Region{1, row_, col_, row_});
}
void ScreenModel::clear_line() {
  clear_region(Region{1, row_, kScreenCols, row_});
}

void ScreenModel::scroll_up(Region region, int lines) {
  region = clamp(region);
  if (lines <= 0 || region.left > region.right || region.top > region.bottom) return;
  const int height = region.bottom - region.top + 1;
  // Beyond this point lines is less than the height, so the closing clear stays inside the region.
  if (lines >= height) {
    clear_region(region);
    return;
  }
  // Runs top down so each source row is read before it is overwritten: with rows 1..5 and 2 lines,
  // rows 3..5 land on 1..3 and 4..5 are blanked.
  for (int r = region.top; r <= region.bottom - lines; ++r) {
    for (int c = region.left; c <= region.right; ++c) cells_[index_of(r, c)] = cells_[index_of(r + lines, c)];
  }
  clear_region(Region{region.left, region.bottom - lines + 1, region.right, region.bottom});
}

void ScreenModel::scroll_down(Region region, int lines) {
  region = clamp(region);
  if (lines <= 0 || region.left > region.right || region.top > region.bottom) return;
  const int height = region.bottom - region.top + 1;
  if (lines >= height) {
    clear_region(region);
    return;
  }
  // Runs bottom up for the same reason, as rows now move to higher numbers.
  for (int r = region.bottom; r >= region.top + lines; --r) {
    for (int c = region.left; c <= region.right; ++c) cells_[index_of(r, c)] = cells_[index_of(r - lines, c)];
  }
  clear_region(Region{region.left, region.top, region.right, region.top + lines - 1});
}

const Cell &ScreenModel::cell(int row, int col) const {
  return cells_[index_of(row, col)];
}

void ScreenModel::set_cell(int row, int col, Cell cell) {
  cells_[index_of(row, col)] = cell;
}

std::string ScreenModel::row_text(int row) const {
  std::string text(kScreenCols, ' ');
  // Glyph bytes are copied unconverted, so the string can hold control values, zero included.
  for (int c = 1; c <= kScreenCols; ++c)
    text[static_cast<std::size_t>(c - 1)] = static_cast<char>(cell(row, c).glyph);
  return text;
}

}  // namespace odk
