// The door-level input calls over the session's key queue.
#include <cctype>
#include <cstring>

#include "doorkit/calls/output.h"
#include "doorkit/calls/session.h"
#include "doorkit/doorkit.h"

namespace {

constexpr int kEnter = '\r';
constexpr int kBackspace = '\b';

}  // namespace

int od_get_key(bool wait) {
  return odk::next_key(wait);
}

// Returns the character as spelled in options, not as typed: with "Yn", a typed "y" gives "Y".
char od_get_answer(const char *options) {
  for (;;) {
    int key = odk::next_key(true);
    // Keys outside 1 to 0xFF are skipped before std::tolower, which is defined only for unsigned
    // char values and EOF.
    if (key <= 0 || key > 0xFF || options == nullptr) continue;
    int wanted = std::tolower(key);
    for (const char *p = options; *p != '\0'; ++p) {
      if (std::tolower(static_cast<unsigned char>(*p)) == wanted) return *p;
    }
  }
}

void od_clear_keybuffer() {
  odk::ensure_started();
  odk::clear_keys();
}

// The buffer needs max_length + 1 bytes, as the terminator is added after the last character.
void od_input_str(char *buffer, int max_length, unsigned char min_char, unsigned char max_char) {
  odk::ensure_started();
  int length = 0;
  if (buffer != nullptr) buffer[0] = '\0';
  for (;;) {
    int key = odk::next_key(true);
    if (key == kEnter) break;
    if (key == kBackspace) {
      if (length > 0) {
        --length;
        od_printf("\b \b");
      }
      continue;
    }
    // Enter and backspace are handled above this test, so they work even when min_char and
    // max_char leave them out.
    if (key > 0xFF || key < min_char || key > max_char || buffer == nullptr || length >= max_length) continue;
    buffer[length++] = static_cast<char>(key);
    const char echo[2] = {static_cast<char>(key), '\0'};
    od_printf("%s", echo);  // data path: a control character allowed in the range still shows safely
  }
  if (buffer != nullptr) buffer[length] = '\0';
  od_printf("\n\r");
}
