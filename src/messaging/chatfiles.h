// The chat room's files between nodes: the presence file INCHAT.<n> (the
// handle a caller sits at the fire under) and the inbox CHAT.<n> (120-byte
// display lines), with Announce, which delivers a line to every node present.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "messaging/sendermark.h"

namespace tarn {

// A whisper's colours, from the sender's name to its last row: what one
// caller says to another alone never passes for a line to the whole fire.
constexpr char WHISPER_NAME_COLOUR[] = "`Bright Magenta`";
constexpr char WHISPER_TEXT_COLOUR[] = "`Magenta`";

constexpr std::size_t CHAT_RECORD_SIZE = 120;
constexpr std::size_t INCHAT_RECORD_SIZE = 21;

// Chat files.
void Announce(const char *text1, const char *text2, const char *text3, int target, std::int16_t include_self);
// Announce for a process with no caller to tell: who did not get it comes
// back, one line per cause ("Mirel did not get that: the inbox there is
// full"), instead of being printed; empty when every node got it.
std::vector<std::string> announce_reporting(const char *text1, const char *text2, const char *text3,
                                            int target, std::int16_t include_self);
// Announce for the relay: one line from IRC with who said it in the record
// beside it (RemoteMark, sendermark.h), so that each caller's filters know him.
std::vector<std::string> announce_remote(const char *text, const RemoteMark &from, int target);
void ShowChatFile();
bool WriteInChatFile(const char *handle, bool replace);
void RemoveInChatFile();
// The handle this caller sits at the fire under, as his presence file holds
// it; empty while he does not sit there. The notice of a caller who hangs up
// at the fire names him so, as the room knew him.
const std::string &seated_handle();

// Lines that found a node's inbox busy past every attempt (a slow disk, a
// busy reader) are not lost at once: they wait here, in order, and every
// later line for that node waits behind them. They are tried again from the
// sender's waits (send_due) and given up, with the sayer told, only when the
// inbox stays busy for LATE_PATIENCE_MS of the kit's clock, or when the
// sender leaves (`last_chance`).
constexpr unsigned LATE_PATIENCE_MS = 10000;
constexpr unsigned LATE_RETRY_MS = 250;
std::size_t late_lines_waiting();
// Milliseconds until the next try (0: now); -1 when no line waits.
long next_late_try_ms();
// Tries the waiting lines again; how many reached their inbox.
int retry_late_lines(bool last_chance);
// A new visit: no line waits.
void forget_late_lines();

// The handle field of INCHAT.<node_number>; false when the file is absent or unreadable.
bool read_chat_handle(int node_number, char handle[INCHAT_RECORD_SIZE]);

}  // namespace tarn
