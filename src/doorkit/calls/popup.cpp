// od_popup_menu: a framed pick list over the screen. Items are separated by
// '|'; the character after '^' is an item's hot key (the '^' is not shown),
// otherwise its first character. The box comes off again before the call
// returns, leaving what was under it. The level argument (nesting of menus)
// needs nothing here: each call draws and removes its own box.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "doorkit/calls/output.h"
#include "doorkit/calls/session.h"
#include "doorkit/doorkit.h"
#include "doorkit/terminal/screen_model.h"

namespace {

constexpr unsigned kMenuAllowEscape = 0x0001;
constexpr int kEnter = '\r';
constexpr int kEscape = 27;

constexpr std::uint8_t kBorderColour = 0x1B;    // bright cyan on blue
constexpr std::uint8_t kTitleColour = 0x1F;     // bright white on blue
constexpr std::uint8_t kItemColour = 0x17;      // grey on blue
constexpr std::uint8_t kHotKeyColour = 0x1E;    // yellow on blue
constexpr std::uint8_t kSelectedColour = 0x71;  // blue on grey

struct MenuItem {
  std::string text;
  std::size_t hot_position = 0;
  char hot_key = 0;
};

std::vector<MenuItem> split_items(const char *items) {
  std::vector<MenuItem> list;
  MenuItem item;
  bool hot_marked = false;
  bool hot_next = false;
  auto finish = [&] {
    if (!hot_marked && !item.text.empty()) {
      item.hot_position = 0;
      item.hot_key = item.text[0];
    }
    list.push_back(item);
    item = MenuItem{};
    hot_marked = false;
  };
  for (const char *p = items; *p != '\0'; ++p) {
    if (*p == '|') {
      finish();
    } else if (*p == '^' && !hot_next) {
      hot_next = true;
    } else {
      if (hot_next && !hot_marked) {
        hot_marked = true;
        item.hot_position = item.text.size();
        item.hot_key = *p;
      }
      hot_next = false;
      item.text.push_back(*p);
    }
  }
  finish();
  return list;
}

bool same_key(int key, char hot) {
  return hot != 0 && key > 0 && key <= 0xFF &&
         std::tolower(key) == std::tolower(static_cast<unsigned char>(hot));
}

int find_hot_key(const std::vector<MenuItem> &items, int key) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (same_key(key, items[i].hot_key)) return static_cast<int>(i);
  }
  return -1;
}

void draw_item(const MenuItem &item, int row, int col, int width, bool selected) {
  odk::set_cursor(row, col);
  for (int i = 0; i < width; ++i) {
    std::size_t at = static_cast<std::size_t>(i);
    bool hot = at == item.hot_position && item.hot_key != 0;
    odk::set_attribute(selected ? kSelectedColour : hot ? kHotKeyColour : kItemColour);
    odk::emit_glyph(at < item.text.size() ? static_cast<std::uint8_t>(item.text[at]) : ' ');
  }
}

}  // namespace

int od_popup_menu(const char *title, const char *items, int left, int top, int level, unsigned flags) {
  (void)level;
  odk::ensure_started();
  if (items == nullptr || items[0] == '\0') return -1;
  if (!odk::writer().can_address()) return -1;  // needs ANSI (RIP included) or AVATAR
  const std::vector<MenuItem> list = split_items(items);
  const int title_length = title != nullptr ? static_cast<int>(std::strlen(title)) : 0;
  int width = title_length > 0 ? title_length + 2 : 1;
  for (const MenuItem &item : list) width = std::max(width, static_cast<int>(item.text.size()));
  const int count = static_cast<int>(list.size());
  // A box that would run off the screen moves back onto it.
  left = std::max(1, std::min(left, odk::kScreenCols - width - 1));
  top = std::max(1, std::min(top, odk::kScreenRows - count - 1));
  const int right = left + width + 1;
  const int bottom = top + count + 1;
  if (right > odk::kScreenCols || bottom > odk::kScreenRows) return -1;

  const std::uint8_t attribute = od_settings.current_attribute;
  void *window =
      od_window_create(left, top, right, bottom, title, kBorderColour, kTitleColour, kItemColour, 0);
  if (window == nullptr) return -1;

  int selected = 0;
  int chosen = -1;
  int drawn = -1;
  while (chosen < 0) {
    if (drawn != selected) {
      for (int i = 0; i < count; ++i) {
        if (drawn < 0 || i == drawn || i == selected) {
          draw_item(list[static_cast<std::size_t>(i)], top + 1 + i, left + 1, width, i == selected);
        }
      }
      odk::set_cursor(top + 1 + selected, left + 1);
      odk::flush_output();
      drawn = selected;
    }
    int key = od_get_key(true);
    int hot = find_hot_key(list, key);  // before 8 and 2, which move only where they are no hot key
    if (hot >= 0) {
      chosen = hot + 1;
    } else if (key == kEnter) {
      chosen = selected + 1;
    } else if (key == kEscape && (flags & kMenuAllowEscape) != 0) {
      chosen = 0;
    } else if (key == EXT_KEY_UP || key == '8') {
      selected = (selected + count - 1) % count;
    } else if (key == EXT_KEY_DOWN || key == '2') {
      selected = (selected + 1) % count;
    }
  }
  od_window_remove(window);
  od_set_attrib(attribute);
  return chosen;
}
