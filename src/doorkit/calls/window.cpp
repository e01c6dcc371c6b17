/*
 * Opens and closes framed windows by editing the screen model and then repainting the affected
 * region. Creation saves the covered cells, cursor and attribute before it draws, and pushes that
 * record on a shared stack; the record's address is the handle. Removal accepts only the top of
 * the stack and puts the saved state back, so nested windows unwind correctly.
 */
#include "doorkit/calls/window.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "doorkit/calls/output.h"
#include "doorkit/doorkit.h"
#include "doorkit/terminal/frame.h"

namespace odk {

namespace {

struct Window {
  Region region;
  std::vector<Cell> under;  // the cells the window covers, row by row
  int row = 1;
  int col = 1;
  std::uint8_t attr = kDefaultAttribute;
};

// Holds pointers rather than the windows themselves, so the handles given out stay valid when the
// vector grows.
std::vector<std::unique_ptr<Window>> &window_stack() {
  static std::vector<std::unique_ptr<Window>> stack;
  return stack;
}

}  // namespace

void reset_windows() {
  window_stack().clear();
}

}  // namespace odk

void *od_window_create(int left, int top, int right, int bottom, const char *title, int border_colour,
                       int title_colour, int inside_colour, int reserved) {
  (void)reserved;
  odk::ensure_started();
  if (!odk::writer().can_address()) return nullptr;  // needs ANSI (RIP included) or AVATAR
  if (left < 1 || top < 1 || right > odk::kScreenCols || bottom > odk::kScreenRows || left >= right ||
      top >= bottom) {
    return nullptr;
  }
  odk::ScreenModel &model = odk::screen_model();
  auto window = std::make_unique<odk::Window>();
  window->region = odk::Region{left, top, right, bottom};
  window->row = model.row();
  window->col = model.col();
  window->attr = model.attribute();
  // Must run before the frame is drawn, and in the row-by-row order that od_window_remove reads
  // back.
  for (int r = top; r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) window->under.push_back(model.cell(r, c));
  }

  odk::draw_frame_into_model(odk::screen_model(), window->region, static_cast<std::uint8_t>(border_colour),
                             od_settings.box_chars, static_cast<std::uint8_t>(inside_colour));
  if (title && *title) {
    const int width = right - left - 1;
    std::string label = std::string(" ") + title + " ";
    if (static_cast<int>(label.size()) > width) label.resize(static_cast<std::size_t>(width));
    // Centres the label between the corners. For left 10, right 30 and the title "Menu", width is
    // 19 and the label with its blanks is 6 long, so start is 11 + 13 / 2 = 17; the odd column is
    // left over on the right.
    const int start = left + 1 + (width - static_cast<int>(label.size())) / 2;
    for (std::size_t i = 0; i < label.size(); ++i) {
      model.set_cell(top, start + static_cast<int>(i),
                     odk::Cell{static_cast<std::uint8_t>(label[i]), static_cast<std::uint8_t>(title_colour)});
    }
  }
  odk::repaint(window->region);
  // Text written next starts inside the window, in the inside colour.
  model.set_cursor(top + 1, left + 1);
  odk::set_attribute(static_cast<std::uint8_t>(inside_colour));
  odk::flush_output();

  auto &stack = odk::window_stack();
  stack.push_back(std::move(window));
  return stack.back().get();
}

bool od_window_remove(void *handle) {
  auto &stack = odk::window_stack();
  // Windows come off in the reverse order of their creation; any other
  // handle is refused and changes nothing.
  if (!handle || stack.empty() || stack.back().get() != handle) return false;
  odk::ensure_started();
  // Ownership moves out before the pop, so the saved cells live until the function returns; after
  // that the handle is dangling.
  const std::unique_ptr<odk::Window> window = std::move(stack.back());
  stack.pop_back();
  odk::ScreenModel &model = odk::screen_model();
  const odk::Region &region = window->region;
  std::size_t i = 0;
  for (int r = region.top; r <= region.bottom; ++r) {
    for (int c = region.left; c <= region.right; ++c) model.set_cell(r, c, window->under[i++]);
  }
  odk::repaint(region);
  model.set_cursor(window->row, window->col);
  odk::set_attribute(window->attr);
  odk::flush_output();
  return true;
}
