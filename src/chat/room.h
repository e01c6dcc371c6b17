// Pieces the chat loop and its slash commands share: the state of one stay at
// the fire, the bar at the top of the screen, the chat area and the erasing of
// a prompt (room.cpp). The loop (arena.cpp) calls the commands (commands.cpp),
// never the other way round; both build on room.cpp. Rows and columns are
// 1-based. Callers: src/chat/ only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "messaging/chatfiles.h"

namespace tarn {

// One stay at the fire.
struct ChatRoomState {
  char handle[INCHAT_RECORD_SIZE] = "";
};

// What a command asks of the loop once it has run.
enum class CommandOutcome {
  stay,        // go on with the next pass
  quit,        // /Q: leave with the leave notice
  leave_room,  // the presence file could not be rewritten: back to the menu at once
};

// "/" and "\" from the loop (commands.cpp).
CommandOutcome SlashCommand(ChatRoomState &room);
void CannedAction(ChatRoomState &room);

// A command typed as a line after "/" (the letters that are no single-key
// command): its word ("me", "msg", or one that is unknown) and what follows.
struct TypedCommand {
  std::string word;  // as typed
  std::string rest;  // what follows the word, trimmed
};
TypedCommand parse_command_line(const std::string &typed);
// The command prompt's line, made from the table of commands: every
// single-key command the caller has, named by its word where `width` columns
// leave room (with the key he presses after it), by its key alone otherwise.
std::string command_prompt(int width);
// A whisper in one line, "<handle or node> <text>": the handle of a caller at
// the fire (case ignored; the longest that fits) or his node number, then the
// text. `handles[i]` is node i+1's handle, empty where nobody sits. False when
// no caller fits or no text follows.
bool split_whisper(const std::string &typed, const std::vector<std::string> &handles, int &node,
                   std::string &text);

// "/M" (moderate.cpp): the moderators' mute, kick, ban, unmute, unban and
// list; false, having done nothing, when the caller is no moderator.
bool ModerateAtFire();
// Whether TARNWICK.CFG names the caller a moderator now.
bool ModeratorHere();
// "/filter": the sysop's word filter off or on again for this caller.
void toggle_word_filter();

// The bar at the top of the chat screen: `lead` is its colour, `ending` what follows it.
void print_bar(const char *lead, const char *ending);
// The first row of the chat area; the bar and a blank row are above it.
constexpr int CHAT_AREA_TOP = 3;
// The chat area's last row: the caller's last row as the kit knows it.
int chat_area_bottom();
// Scrolls the chat area up by one line and the cursor with it, never above
// the area's first row; graphics mode only.
void scroll_chat_area();
// Puts the bar (row 1) and the blank row 2 back, the cursor where it was.
void redraw_bar();
// Draws the bar again when the count of the caller's sends that wait their
// turn, which it shows, has changed (graphics mode).
void show_waiting_on_bar();
// Where the caller's terminal takes a scrolling region (ANSI), the chat area
// scrolls by itself and the bar stays: sets it when it is not (at entry,
// after a clear, after the caller's screen changed size, which also repaints
// the screen) and draws the bar again then. True while the region holds.
bool keep_chat_layout();
// Erases a one-line prompt that began at (start_row, start_col) together with
// the answer echoed after it; the cursor ends where the prompt began (in
// graphics mode at the start of its line).
void erase_prompt(int start_row, int start_col);
// How many characters a chat line under this handle may hold so that the
// composed line fits one inbox record (arena.cpp).
int max_line_length(const char *handle);
// The bytes a typed text may take in that record, colour descriptions
// included (at least max_line_length).
int record_room(const char *handle);

}  // namespace tarn
