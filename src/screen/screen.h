// Screen helpers: clearing, the press-a-key pause, named screens from screen
// files or archives (RIP, ANSI, plain text), the rule under headings and the
// test for a graphics terminal. (The prompt dialogs are in dialogs/dialogs.h.)
#pragma once

#include <string>

namespace tarn {

void g_clr_scr();
void g_pause();
// g_pause, returning the key that ended it.
int g_pause_for_key();
int g_send_file(const char *key);
constexpr int ARCHIVE_RIP = -3;
constexpr int ARCHIVE_ANSI = -4;
constexpr int ARCHIVE_ASCII = -5;
int SendArchive(const char *key, int form);
// The key's section of the archive of one form in a directory ending in '/'.
bool send_archive_section(const std::string &directory, const char *key, int form);

// The screens installed with the program (ending in '/'): a screen that the
// program's directory has no form of comes from there. Empty when the
// installation has none. Tests name another directory ("" for none); nullptr
// goes back to the directory found from the program's own file.
std::string installed_screens_directory();
void set_installed_screens_directory(const char *directory);
// Whether a directory (ending in '/') holds any form of any of the module's
// screens or any of its archives: one that does was laid out for the module.
bool holds_module_screens(const std::string &directory);

// The 79-character rule under headings (0xC4 with ANSI or AVATAR, else '-').
void print_rule();

// ANSI, AVATAR or RIP: windows, menus and cursor placement may be used.
bool graphics_mode();

// Reading mode, for a caller who listens through a screen reader: his terminal
// is served as a plain-text one (lines at the cursor, no cursor placement,
// windows, menus or colours), without the pictures and the rules. Off again,
// his terminal is what it was. The kit's terminal flags say which while it is on.
void set_reading_mode(bool on);
bool reading_mode();
// Puts a saved screen back (od_restore_screen), except in reading mode: there
// what was said stays said, and nothing is read out a second time.
void put_screen_back(const void *saved);

}  // namespace tarn
