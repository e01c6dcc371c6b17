// Dialogs with the caller: the two prompt boxes with the case-blind contains
// test, the three-line entry windows, and the key wait of the title menu and
// the prompt boxes, which keeps the caller reachable by other nodes while he
// thinks. Rows and columns are 1-based.
#pragma once

namespace tarn {

// The key wait: incoming actions and the vitality check run while it waits;
// the key comes back upper-cased.
int GetMenu();

// Position 0 is the upper window (rows 10-13), any other value the lower (20-23).
char PromptBox(const char *first, const char *second, const char *keys, int position);
void PromptString(const char *prompt, char *buffer, int max_length, unsigned char min_char,
                  unsigned char max_char, int position);
int g_strstr(const char *text, const char *pattern);

// Entry windows: three 120-byte results.
void GetTarnChatLines(char *line_1, char *line_2, char *line_3, const char *name, const char *title);
void GetChatLines(char *line_1, char *line_2, char *line_3, const char *name, const char *title);

}  // namespace tarn
