// The two prompt dialogs and the case-blind contains test. On a graphics
// terminal a dialog is a window over the screen, removed afterwards; on a plain
// one it prints in line and repaints the screen saved in `screen`.
#include <cctype>
#include <cstring>
#include <string>

#include "dialogs/dialogs.h"
#include "doorkit/doorkit.h"
#include "screen/screen.h"
#include "state/state.h"

namespace tarn {

namespace {

constexpr int TEXT_ATTRIBUTE = 3;    // cyan on black
constexpr int FRAME_ATTRIBUTE = 9;   // bright blue on black
constexpr int TITLE_ATTRIBUTE = 11;  // bright cyan on black
constexpr int INSIDE_ATTRIBUTE = 0;
constexpr int KEY_ESCAPE = 27;

int window_top(int position) {
  return position == 0 ? 10 : 20;
}

bool graphics_dialog() {
  return od_settings.term_ansi || od_settings.term_rip;
}

bool any_key(const char *keys) {
  return keys != nullptr && std::strlen(keys) == 3 &&
         std::toupper(static_cast<unsigned char>(keys[0])) == 'A' &&
         std::toupper(static_cast<unsigned char>(keys[1])) == 'N' &&
         std::toupper(static_cast<unsigned char>(keys[2])) == 'Y';
}

// Opens the dialog window and prints the first line; null when the kit could
// not open one, in which case the plain path is taken.
void *open_dialog(const char *title, const char *first, int position) {
  const int top = window_top(position);
  void *window =
      od_window_create(5, top, 75, top + 3, title, FRAME_ATTRIBUTE, TITLE_ATTRIBUTE, INSIDE_ATTRIBUTE, 0);
  if (window == nullptr) return nullptr;
  od_set_attrib(TEXT_ATTRIBUTE);
  od_set_cursor(top + 1, 7);
  od_printf("%s", first);
  od_set_attrib(TEXT_ATTRIBUTE);
  od_set_cursor(top + 2, 7);
  return window;
}

// A line typed into the box; Escape closes the box with no answer, which
// the callers take as Quit.
void read_answer(char *buffer, int max_length, unsigned char min_char, unsigned char max_char) {
  int length = 0;
  buffer[0] = '\0';
  for (;;) {
    const int key = od_get_key(true);
    if (key == '\r') break;
    if (key == KEY_ESCAPE) {
      length = 0;
      break;
    }
    if (key == '\b') {
      if (length > 0) {
        --length;
        od_printf("\b \b");
      }
      continue;
    }
    if (key > 0xFF || key < min_char || key > max_char || length >= max_length) continue;
    buffer[length++] = static_cast<char>(key);
    const char echo[2] = {static_cast<char>(key), '\0'};
    od_printf("%s", echo);
  }
  buffer[length] = '\0';
  od_printf("\n\r");
}

}  // namespace

char PromptBox(const char *first, const char *second, const char *keys, int position) {
  const bool any = any_key(keys);
  if (graphics_dialog()) {
    if (void *window = open_dialog("Make your choice", first, position)) {
      od_printf("%s", second);
      int key = 0;
      for (;;) {
        key = GetMenu();
        if (any || (key > 0 && key < 256 && std::strchr(keys, key) != nullptr)) break;
        if (key == KEY_ESCAPE) break;  // closes the box: the caller's "no"
      }
      od_window_remove(window);
      return static_cast<char>(key);
    }
  }
  od_save_screen(screen);
  od_printf("%s", first);
  od_printf("%s", second);
  char key = any ? static_cast<char>(od_get_key(true)) : od_get_answer(keys);
  put_screen_back(screen);
  return key;
}

void PromptString(const char *prompt, char *buffer, int max_length, unsigned char min_char,
                  unsigned char max_char, int position) {
  if (graphics_dialog()) {
    if (void *window = open_dialog("Answer", prompt, position)) {
      read_answer(buffer, max_length, min_char, max_char);
      od_window_remove(window);
      return;
    }
  }
  od_save_screen(screen);
  od_printf("%s", prompt);
  od_input_str(buffer, max_length, min_char, max_char);
  put_screen_back(screen);
}

int g_strstr(const char *text, const char *pattern) {
  // Callers pass names and the target field: 21 characters at most count.
  auto upper_copy = [](const char *source) {
    std::string copy(source, strnlen(source, 21));
    for (char &c : copy) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return copy;
  };
  return upper_copy(text).find(upper_copy(pattern)) != std::string::npos ? 1 : 0;
}

}  // namespace tarn
