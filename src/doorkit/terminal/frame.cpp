/*
 * Draws a box into a screen model cell by cell: corners first, then the top and bottom edges, then
 * the sides row by row, with the inside blanked on request.
 */
#include "doorkit/terminal/frame.h"

namespace odk {

namespace {

// The order is the index into box_chars, so it must match the settings string: lower_right (5)
// comes before bottom (6).
enum BoxChar { upper_left, top, upper_right, left, lower_left, lower_right, bottom, right };

}  // namespace

void draw_frame_into_model(ScreenModel &model, Region region, std::uint8_t attr, const char *box_chars,
                           int inside) {
  const auto box = [box_chars](BoxChar which) {
    return Cell{static_cast<std::uint8_t>(box_chars[which]), 0};
  };
  const auto put = [&model, attr](int row, int col, Cell cell) {
    cell.attr = attr;
    model.set_cell(row, col, cell);
  };
  put(region.top, region.left, box(upper_left));
  put(region.top, region.right, box(upper_right));
  put(region.bottom, region.left, box(lower_left));
  put(region.bottom, region.right, box(lower_right));
  for (int c = region.left + 1; c < region.right; ++c) {
    put(region.top, c, box(top));
    put(region.bottom, c, box(bottom));
  }
  for (int r = region.top + 1; r < region.bottom; ++r) {
    put(r, region.left, box(left));
    put(r, region.right, box(right));
    // A negative value leaves the inside untouched; 0 is a real attribute and blanks it.
    if (inside >= 0) {
      for (int c = region.left + 1; c < region.right; ++c) {
        model.set_cell(r, c, Cell{' ', static_cast<std::uint8_t>(inside)});
      }
    }
  }
}

}  // namespace odk
