// The chat room's files between nodes: the presence file INCHAT.<n> (the
// handle a caller sits at the fire under) and the inbox CHAT.<n> (120-byte
// display lines), with Announce, which delivers a line to every node present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

constexpr std::size_t CHAT_RECORD_SIZE = 120;
constexpr std::size_t INCHAT_RECORD_SIZE = 21;

// Chat files.
void Announce(const char *text1, const char *text2, const char *text3, int target, std::int16_t include_self);
// Announce for a process with no caller to tell: who did not get it comes
// back, one line per cause ("Mirel did not get that: the inbox there is
// full"), instead of being printed; empty when every node got it.
std::vector<std::string> announce_reporting(const char *text1, const char *text2, const char *text3,
                                            int target, std::int16_t include_self);
void ShowChatFile();
bool WriteInChatFile(const char *handle, bool replace);
void RemoveInChatFile();

// The handle field of INCHAT.<node_number>; false when the file is absent or unreadable.
bool read_chat_handle(int node_number, char handle[INCHAT_RECORD_SIZE]);

}  // namespace tarn
