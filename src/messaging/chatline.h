// A chat line as the fire holds it: "`Bright Green`<handle>`Dark Green` :
// <text>\n\r", the form every node writes to the inboxes and the history,
// and the form the relay reads back to tell a caller's line (sent to IRC as
// "<handle> text") from a canned action or a notice. One definition for
// both, so that a change to one side cannot leave the other reading wrong.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn {

constexpr std::string_view CHAT_LINE_LEAD = "`Bright Green`";
constexpr std::string_view CHAT_LINE_SEPARATOR = "`Dark Green` : ";
constexpr std::string_view CHAT_LINE_END = "\n\r";

// The line of `handle` saying `text` (display texts both).
std::string chat_line(std::string_view handle, std::string_view text);

// What a line leaves for its text after `handle` in a record of
// `record_size` bytes with its closing NUL (may be 0 or less for a handle
// that takes it all).
int chat_line_room(std::string_view handle, std::size_t record_size);

// Whether `line` is a chat line; its handle and its text (without the line
// end) when it is. The first separator after the lead ends the handle.
bool split_chat_line(std::string_view line, std::string_view &handle, std::string_view &text);

}  // namespace tarn
