// The chat room: the per-node chat files (presence INCHAT.<n>, inbox CHAT.<n>)
// and Announce, the chat loop, the slash commands, the three-line entry
// windows and the colour help.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

constexpr std::size_t CHAT_RECORD_SIZE = 120;
constexpr std::size_t INCHAT_RECORD_SIZE = 21;

// Chat files.
void Announce(const char *text1, const char *text2, const char *text3, int target,
              std::int16_t include_self);
void ShowChatFile();
bool WriteInChatFile(const char *handle, bool replace);
void RemoveInChatFile();

// The chat room.
void IGMArena();
int CheckHandle(const char *handle);

// Entry windows: three 120-byte results.
void GetTarnChatLines(char *line_1, char *line_2, char *line_3, const char *name, const char *title);
void GetChatLines(char *line_1, char *line_2, char *line_3, const char *name, const char *title);

void ColorHelp();

}  // namespace tarn
