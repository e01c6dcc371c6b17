// Screen helpers: clearing, the press-a-key pause, named screens from screen
// files or archives (RIP, ANSI, plain text), and the two prompt dialogs with the
// case-blind contains test.
#pragma once

namespace tarn {

void g_clr_scr();
void pause();
int g_send_file(const char *key);
constexpr int ARCHIVE_RIP = -3;
constexpr int ARCHIVE_ANSI = -4;
constexpr int ARCHIVE_ASCII = -5;
int SendArchive(const char *key, int form);

// Position 0 is the upper window (rows 10-13), any other value the lower (20-23).
char PromptBox(const char *first, const char *second, const char *keys, int position);
void PromptString(const char *prompt, char *buffer, int max_length, unsigned char min_char,
                  unsigned char max_char, int position);
int g_strstr(const char *text, const char *pattern);

// The 79-character rule under headings (0xC4 with ANSI or AVATAR, else '-').
void print_rule();

}  // namespace tarn
