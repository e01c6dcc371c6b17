// kitsampler: lets a sysop check a terminal against the door kit, and gives the
// end-to-end tests a small program over every kit call. A menu leads to the
// colours, a window over text, the two line editors, a screen file and a key
// viewer.
//
//   kitsampler [--remote] [--avatar|--plain|--rip] [--minutes N] [--log FILE] [screen-file]
//
// Local mode (the console) by default; --remote serves the caller on
// stdin/stdout (a terminal, a telnet socket or a pipe).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "doorkit/doorkit.h"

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

void show_colours() {
  od_clr_scr();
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
  wait_for_key();
}

void show_window() {
  od_clr_scr();
  for (int row = 1; row <= 20; ++row) {
    od_printf("Line %2d of the text under the window. The quick brown fox jumps over the dog.\n\r", row);
  }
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
                           EDIT_FLAG_EDIT_STRING | EDIT_FLAG_ALLOW_CANCEL);
  od_set_cursor(8, 1);
  od_set_attrib(0x07);
  const char *how = result == EDIT_RETURN_ACCEPT   ? "accepted"
                    : result == EDIT_RETURN_CANCEL ? "cancelled"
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
  if (key >= OD_KEY_UP && key <= OD_KEY_F10) return names[key - OD_KEY_UP];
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
  od_printf("`bright white`Door kit sampler`` - %s, node %d, %d minutes left\n\r", od_control.user_name,
            od_control.od_node, od_control.user_timelimit);
  int choice = od_popup_menu("Sampler", items, 30, 6, 0, 1);
  if (choice >= 0) return choice == 0 ? 6 : choice;
  // Without ANSI or AVATAR there is no pop-up menu: a plain one.
  od_printf("\n\r[C]olours [W]indow [L]ine editors [S]creen file [K]eys [Q]uit: ");
  const char answer = od_get_answer("CWLSKQ");
  od_printf("%c\n\r", answer);
  return static_cast<int>(std::strchr("CWLSKQ", answer) - "CWLSKQ") + 1;
}

}  // namespace

int main(int argc, char **argv) {
  bool remote = false;
  od_control.user_ansi = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--remote") == 0) {
      remote = true;
    } else if (std::strcmp(argv[i], "--avatar") == 0) {
      od_control.user_ansi = false;
      od_control.user_avatar = true;
    } else if (std::strcmp(argv[i], "--plain") == 0) {
      od_control.user_ansi = false;
    } else if (std::strcmp(argv[i], "--rip") == 0) {
      od_control.user_rip = true;
    } else if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc) {
      od_control.user_timelimit = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
      std::snprintf(od_control.od_logfile_name, sizeof od_control.od_logfile_name, "%s", argv[++i]);
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr,
                   "usage: %s [--remote] [--avatar|--plain|--rip] [--minutes N] [--log FILE] [screen-file]\n",
                   argv[0]);
      return 2;
    } else {
      art_file = argv[i];
    }
  }
  od_control.od_force_local = !remote;
  od_control.od_node = 1;
  std::snprintf(od_control.user_name, sizeof od_control.user_name, "Sam Sampler");
  std::snprintf(od_control.user_location, sizeof od_control.user_location, "The Testing Grounds");
  std::snprintf(od_control.od_prog_name, sizeof od_control.od_prog_name, "kitsampler");
  od_control.od_before_exit = before_exit;
  od_init();
  std::snprintf(od_control.od_status_help, sizeof od_control.od_status_help,
                "Door kit sampler - [F1]=User Info [F10]=Disable Status Line");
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
