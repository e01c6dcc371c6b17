// The three-line entry of pages and whispers: a window at the bottom of the
// screen with three edit fields in graphics mode, three numbered prompts in
// plain text. Lines for LORD mail carry LORD's colour codes ("`0", "`2"),
// lines for a chat inbox the kit's colour names.
#include <cstdio>
#include <cstring>
#include <string>

#include "dialogs/dialogs.h"
#include "doorkit/doorkit.h"
#include "lorddata/player.h"
#include "messaging/chatfiles.h"
#include "screen/screen.h"
#include "state/state.h"

namespace tarn {

namespace {

constexpr int FIELD_LENGTH = 53;
constexpr char FIELD_FORMAT[] = "?????????????????????????????????????????????????????";
static_assert(sizeof FIELD_FORMAT == FIELD_LENGTH + 1);
constexpr std::size_t RESULT_SIZE = 120;

// How a result line is dressed for where it goes.
struct LineForm {
  // index 0..2, the typed text, the sender's name; writes one result line.
  void (*compose)(int index, const char *text, const char *name, char *out);
};

void compose_mail_line(int index, const char *text, const char *name, char *out) {
  if (index == 0) {
    std::snprintf(out, RESULT_SIZE, "`0%s`2 : %s\n", name, text);
  } else {
    std::string indent(std::strlen(name) + 3, ' ');
    std::snprintf(out, RESULT_SIZE, "`2%s%s`2\n", indent.c_str(), text);
  }
}

// Plain text has no column to line up with, so the lines are simpler.
void compose_plain_mail_line(int index, const char *text, const char *, char *out) {
  if (index == 0) {
    std::snprintf(out, RESULT_SIZE, "`0%s`2 : %s\n", player.plain_name, text);
  } else {
    std::snprintf(out, RESULT_SIZE, "`2%s\n", text);
  }
}

// A whisper's rows, each in the whisper's colours.
void compose_chat_line(int index, const char *text, const char *name, char *out) {
  if (index == 0) {
    std::snprintf(out, RESULT_SIZE, "%s%s%s : %s\n\r", WHISPER_NAME_COLOUR, name, WHISPER_TEXT_COLOUR, text);
  } else {
    std::string indent(std::strlen(name) + 3, ' ');
    std::snprintf(out, RESULT_SIZE, "%s%s%s%s\n\r", WHISPER_TEXT_COLOUR, indent.c_str(), text,
                  WHISPER_TEXT_COLOUR);
  }
}

void enter_in_window(char *results[3], const char *name, const char *title, LineForm form) {
  void *window = od_window_create(11, 19, 69, 23, title, 0x02, 0x0A, 0x02, 0);
  char texts[3][FIELD_LENGTH + 1] = {};
  for (int i = 0; i < 3; ++i) {
    int result = od_edit_str(texts[i], FIELD_FORMAT, 20 + i, 12, 0x03, 0x21, static_cast<char>(0xB1),
                             EDIT_START_FROM_TEXT | EDIT_ESCAPE_CANCELS | EDIT_ACCEPT_WHEN_FULL);
    if (result != EDIT_RESULT_ACCEPTED || texts[i][0] == '\0') break;
    form.compose(i, texts[i], name, results[i]);
  }
  if (window != nullptr) od_window_remove(window);
}

void enter_in_text(char *results[3], const char *name, LineForm form) {
  od_printf(
      "`Bright Green`You may enter three lines of chat at a time.\n\rSimply press enter if you don't want to "
      "enter a line.\n\r");
  static const char *const prompts[3] = {" 1 - ", " 2 - ", " 3 - "};
  for (int i = 0; i < 3; ++i) {
    od_printf("%s", prompts[i]);
    char text[FIELD_LENGTH + 1] = "";
    od_input_str(text, FIELD_LENGTH, 32, 254);  // code page 437 letters too
    if (text[0] == '\0') break;
    form.compose(i, text, name, results[i]);
  }
}

void clear_results(char *results[3]) {
  for (int i = 0; i < 3; ++i) std::memset(results[i], 0, RESULT_SIZE);
}

}  // namespace

void GetTarnChatLines(char *line_1, char *line_2, char *line_3, const char *name, const char *title) {
  char *results[3] = {line_1, line_2, line_3};
  clear_results(results);
  if (graphics_mode()) {
    enter_in_window(results, name, title, LineForm{compose_mail_line});
  } else {
    enter_in_text(results, name, LineForm{compose_plain_mail_line});
  }
}

void GetChatLines(char *line_1, char *line_2, char *line_3, const char *name, const char *title) {
  char *results[3] = {line_1, line_2, line_3};
  clear_results(results);
  if (graphics_mode()) {
    enter_in_window(results, name, title, LineForm{compose_chat_line});
  } else {
    enter_in_text(results, name, LineForm{compose_chat_line});
  }
}

}  // namespace tarn
