// kitsampler: lets a sysop check a terminal against the door kit, and gives the
// end-to-end tests a small program over every kit call. A menu leads to the
// colours, a window over text, the two line editors, a screen file and a key
// viewer.
//
//   kitsampler [--remote] [--avatar|--plain|--rip] [--utf8] [--minutes N]
//              [--log FILE] [--script FILE] [--dump FILE] [screen-file]
//
// Local mode (the console) by default; --remote serves the caller on
// stdin/stdout (a terminal, a telnet socket or a pipe), in UTF-8 with --utf8
// (as the RemoteUTF8 keyword asks).
//
// --script runs the commands of FILE, one a line, instead of the menu, and ends
// with errorlevel 0 after the last one (see run_command for the commands).
// --dump names the file that the script's "dump" command writes the kit's own
// screen model to: "seq N", "cursor ROW COL", "attrib HEX", then 25 lines of 80
// cells, each cell four hex digits (glyph, attribute). The file is written
// beside and renamed into place, so a reader never sees half of it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "doorkit/calls/output.h"
#include "doorkit/doorkit.h"
#include "wait/mswait.h"

namespace {

const char *art_file = nullptr;

void before_exit() {
  od_log_write("kitsampler: before-exit function");
}

void wait_for_key() {
  od_printf("\n\r``Press any key to go on. ");
  od_get_key(true);
  od_printf("\n\r");
}

void draw_colours() {
  od_printf("`bright white`Attributes: foreground across, background down``\n\r\n\r");
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      od_set_attrib(background << 4 | foreground);
      od_printf(" %X%X ", background, foreground);
    }
    od_set_attrib(0x07);
    od_printf("\n\r");
  }
  od_printf(
      "\n\r`bright yellow on blue` bright yellow on blue `` `flashing bright red` flashing `` "
      "`Dark Green`dark green`` `grey on red` grey on red ``\n\r");
  od_printf("Box characters: ");
  od_repeat('\xC4', 10);
  od_printf(" \xDA\xC4\xBF \xC9\xCD\xBB \xB0\xB1\xB2\xDB\n\r");
}

void show_colours() {
  od_clr_scr();
  draw_colours();
  wait_for_key();
}

void fill_lines() {
  for (int row = 1; row <= 20; ++row) {
    od_printf("Line %2d of the text under the window. The quick brown fox jumps over the dog.\n\r", row);
  }
}

void show_window() {
  od_clr_scr();
  fill_lines();
  void *window = od_window_create(20, 5, 60, 12, "A window", 0x1F, 0x1E, 0x17, 0);
  if (window == nullptr) {
    od_printf("No window: this terminal has no ANSI or AVATAR.\n\r");
    wait_for_key();
    return;
  }
  od_set_cursor(7, 23);
  od_printf("`bright white on blue`Text inside the window.");
  od_set_cursor(9, 23);
  od_printf("`grey on blue`Press a key to take it off.");
  od_get_key(true);
  od_window_remove(window);
  od_set_cursor(22, 1);
  od_set_attrib(0x07);
  od_printf("The window is gone and the text is back.\n\r");
  wait_for_key();
}

void show_editors() {
  od_clr_scr();
  char line[41];
  od_printf("`bright cyan`Line input`` (up to 20 characters, Enter ends): ");
  od_input_str(line, 20, 32, 126);
  od_printf("You typed: [%s]\n\r\n\r", line);

  char field[31];
  std::snprintf(field, sizeof field, "%.30s", line);
  od_printf("`bright cyan`Field editor`` (arrows, Home, End, Insert, Delete, Ctrl-Y; Esc cancels):\n\r");
  int result = od_edit_str(field, "??????????????????????????????", 6, 5, 0x07, 0x70, '\xB0',
                           EDIT_START_FROM_TEXT | EDIT_ESCAPE_CANCELS);
  od_set_cursor(8, 1);
  od_set_attrib(0x07);
  const char *how = result == EDIT_RESULT_ACCEPTED    ? "accepted"
                    : result == EDIT_RESULT_CANCELLED ? "cancelled"
                                                      : "refused";
  od_printf("Field %s: [%s]\n\r", how, field);
  wait_for_key();
}

void show_art() {
  od_clr_scr();
  if (art_file == nullptr) {
    od_printf("No screen file was named on the command line.\n\r");
  } else if (!od_send_file(art_file)) {
    od_printf("The screen file %s cannot be shown.\n\r", art_file);
  }
  wait_for_key();
}

const char *key_name(int key) {
  static const char *names[] = {"Up", "Down", "Left", "Right", "Home", "End", "Insert", "Delete", "F1",
                                "F2", "F3",   "F4",   "F5",    "F6",   "F7",  "F8",     "F9",     "F10"};
  if (key >= EXT_KEY_UP && key <= EXT_KEY_F10) return names[key - EXT_KEY_UP];
  return nullptr;
}

void show_keys() {
  od_clr_scr();
  od_printf("Press keys to see what the kit makes of them; Q ends.\n\r");
  for (;;) {
    int key = od_get_key(true);
    if (key == 'q' || key == 'Q') break;
    const char *name = key_name(key);
    if (name != nullptr) {
      od_printf("Key: %s\n\r", name);
    } else {
      od_printf("Key: %d\n\r", key);
    }
  }
}

int choose() {
  static const char *items = "^Colours|^Window|^Line editors|^Screen file|^Keys|^Quit";
  od_clr_scr();
  od_printf("`bright white`Door kit sampler`` - %s, node %d, %d minutes left\n\r", od_settings.caller_name,
            od_settings.node_number, od_settings.minutes_left);
  int choice = od_popup_menu("Sampler", items, 30, 6, 0, 1);
  if (choice >= 0) return choice == 0 ? 6 : choice;
  // Without ANSI or AVATAR there is no pop-up menu: a plain one.
  od_printf("\n\r[C]olours [W]indow [L]ine editors [S]creen file [K]eys [Q]uit: ");
  const char answer = od_get_answer("CWLSKQ");
  od_printf("%c\n\r", answer);
  return static_cast<int>(std::strchr("CWLSKQ", answer) - "CWLSKQ") + 1;
}

// The scripted mode.

const char *dump_file = nullptr;
int dump_count = 0;
std::vector<void *> windows;  // open windows, the newest last
char saved_screen[OD_SCREEN_BUFFER_SIZE];

// Writes the kit's screen model (what it believes the caller sees).
void dump_model() {
  if (dump_file == nullptr) return;
  const odk::ScreenModel &model = odk::screen_model();
  std::ostringstream out;
  out << "seq " << ++dump_count << "\n";
  out << "cursor " << model.row() << ' ' << model.col() << "\n";
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X", model.attribute());
  out << "attrib " << hex << "\n";
  for (int row = 1; row <= odk::kScreenRows; ++row) {
    for (int col = 1; col <= odk::kScreenCols; ++col) {
      const odk::Cell &cell = model.cell(row, col);
      std::snprintf(hex, sizeof hex, "%02X%02X", cell.glyph, cell.attr);
      out << hex;
    }
    out << "\n";
  }
  const std::string partial = std::string(dump_file) + ".new";
  {
    std::ofstream file(partial, std::ios::trunc);
    file << out.str();
    if (!file.flush()) return;
  }
  std::rename(partial.c_str(), dump_file);
}

// The result line of an input command, on row 24.
void report(const char *text) {
  od_set_cursor(24, 1);
  od_set_attrib(0x07);
  od_clr_line();
  od_printf("%s", text);
}

int number(std::istringstream &words, int otherwise = 0) {
  std::string word;
  if (!(words >> word)) return otherwise;
  return static_cast<int>(std::strtol(word.c_str(), nullptr, 0));
}

std::string rest_of(std::istringstream &words) {
  std::string text;
  std::getline(words >> std::ws, text);
  return text;
}

// One command of a script. Numbers may be written in hex with 0x.
void run_command(const std::string &line) {
  std::istringstream words(line);
  std::string command;
  if (!(words >> command) || command[0] == '#') return;
  char result[160];
  if (command == "clear") {
    od_clr_scr();
  } else if (command == "colours") {  // every attribute and the colour words
    draw_colours();
  } else if (command == "fill") {  // 20 lines of text
    fill_lines();
  } else if (command == "print") {  // print TEXT: colour descriptions work
    od_printf("%s", rest_of(words).c_str());
  } else if (command == "newline") {
    od_printf("\n\r");
  } else if (command == "cursor") {  // cursor ROW COL
    int row = number(words, 1);
    od_set_cursor(row, number(words, 1));
  } else if (command == "region") {  // region TOP BOTTOM: the scrolling region
    int top = number(words, 1);
    od_set_scroll_region(top, number(words, 25));
  } else if (command == "putch") {  // putch 5: a byte through od_putch (controls as controls)
    od_putch(number(words, '*'));
  } else if (command == "attrib") {  // attrib 0x1E
    od_set_attrib(number(words, 0x07));
  } else if (command == "clrline") {
    od_clr_line();
  } else if (command == "repeat") {  // repeat GLYPH COUNT
    int glyph = number(words, '*');
    od_repeat(static_cast<char>(glyph), static_cast<std::uint8_t>(number(words, 1)));
  } else if (command == "box") {  // box L T R B
    int l = number(words), t = number(words), r = number(words), b = number(words);
    od_draw_box(l, t, r, b);
  } else if (command == "window") {  // window L T R B TITLE
    int l = number(words), t = number(words), r = number(words), b = number(words);
    void *window = od_window_create(l, t, r, b, rest_of(words).c_str(), 0x1F, 0x1E, 0x17, 0);
    if (window != nullptr) windows.push_back(window);
  } else if (command == "unwindow") {
    if (!windows.empty()) {
      od_window_remove(windows.back());
      windows.pop_back();
    }
  } else if (command == "save") {
    od_save_screen(saved_screen);
  } else if (command == "restore") {
    od_restore_screen(saved_screen);
  } else if (command == "scroll") {  // scroll L T R B DISTANCE
    int l = number(words), t = number(words), r = number(words), b = number(words);
    od_scroll(l, t, r, b, number(words, 1), 0);
  } else if (command == "popup") {  // popup LEFT TOP FLAGS
    int left = number(words, 30), top = number(words, 6);
    int choice = od_popup_menu("Sampler", "^Colours|^Window|^Line editors|^Screen file|^Keys|^Quit", left,
                               top, 0, static_cast<unsigned>(number(words, 1)));
    std::snprintf(result, sizeof result, "Popup: %d", choice);
    report(result);
  } else if (command == "edit") {  // edit FLAGS [TEXT]: a 20-position field on row 12
    unsigned flags = static_cast<unsigned>(number(words));
    char field[21];
    std::snprintf(field, sizeof field, "%s", rest_of(words).c_str());
    int outcome = od_edit_str(field, "????????????????????", 12, 10, 0x07, 0x70, '\xB0', flags);
    std::snprintf(result, sizeof result, "Edit: %d [%s]", outcome, field);
    report(result);
  } else if (command == "input") {  // input MAX
    char text[81];
    od_input_str(text, number(words, 20), 32, 126);
    std::snprintf(result, sizeof result, "Input: [%s]", text);
    report(result);
  } else if (command == "key") {
    od_get_key(true);
  } else if (command == "answer") {  // answer OPTIONS
    char answer = od_get_answer(rest_of(words).c_str());
    std::snprintf(result, sizeof result, "Answer: %c", answer);
    report(result);
  } else if (command == "keys") {  // the key viewer, until Q
    show_keys();
  } else if (command == "pause") {
    wait_for_key();
  } else if (command == "mswait") {  // the program's wait, until the visit ends
    for (;;) {                       // as the chat loop waits where inbox wake-ups are trusted
      tarn::mswait(static_cast<std::uint16_t>(std::clamp(od_kernel_due_ms(), 50, 30000)));
      while (od_get_key(false) != 0) {
      }
    }
  } else if (command == "art") {  // art FILE
    od_send_file(rest_of(words).c_str());
  } else if (command == "dump") {
    dump_model();
  } else if (command == "log") {
    od_log_write(rest_of(words).c_str());
  } else if (command == "exit") {
    od_exit(number(words), false);
  } else {
    od_log_write(("kitsampler: unknown script command " + command).c_str());
  }
}

[[noreturn]] void run_script(const char *name) {
  std::ifstream script(name);
  if (!script) {
    od_log_write("kitsampler: the script cannot be read");
    od_exit(2, false);
  }
  std::string line;
  while (std::getline(script, line)) run_command(line);
  od_exit(0, false);
}

}  // namespace

int main(int argc, char **argv) {
  bool remote = false;
  const char *script = nullptr;
  od_settings.term_ansi = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--remote") == 0) {
      remote = true;
    } else if (std::strcmp(argv[i], "--avatar") == 0) {
      od_settings.term_ansi = false;
      od_settings.term_avatar = true;
    } else if (std::strcmp(argv[i], "--plain") == 0) {
      od_settings.term_ansi = false;
    } else if (std::strcmp(argv[i], "--rip") == 0) {
      od_settings.term_rip = true;
    } else if (std::strcmp(argv[i], "--utf8") == 0) {
      od_settings.utf8_remote = OdUtf8::yes;  // what "RemoteUTF8 yes" sets
    } else if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc) {
      od_settings.minutes_left = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
      std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "%s", argv[++i]);
    } else if (std::strcmp(argv[i], "--script") == 0 && i + 1 < argc) {
      script = argv[++i];
    } else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc) {
      dump_file = argv[++i];
    } else if (argv[i][0] == '-') {
      std::fprintf(
          stderr,
          "usage: %s [--remote] [--avatar|--plain|--rip] [--utf8] [--minutes N] [--log FILE] [--script FILE] "
          "[--dump FILE] [screen-file]\n",
          argv[0]);
      return 2;
    } else {
      art_file = argv[i];
    }
  }
  od_settings.force_local = !remote;
  od_settings.node_number = 1;
  std::snprintf(od_settings.caller_name, sizeof od_settings.caller_name, "Sam Sampler");
  std::snprintf(od_settings.caller_location, sizeof od_settings.caller_location, "The Testing Grounds");
  std::snprintf(od_settings.program_name, sizeof od_settings.program_name, "kitsampler");
  od_settings.before_exit = before_exit;
  od_init();
  std::snprintf(od_settings.status_help, sizeof od_settings.status_help,
                "Door kit sampler - [F1]=User Info [F10]=Disable Status Line");
  if (script != nullptr) run_script(script);
  for (;;) {
    switch (choose()) {
      case 1:
        show_colours();
        break;
      case 2:
        show_window();
        break;
      case 3:
        show_editors();
        break;
      case 4:
        show_art();
        break;
      case 5:
        show_keys();
        break;
      default:
        od_clr_scr();
        od_printf("Goodbye.\n\r");
        od_exit(0, false);
    }
  }
}
