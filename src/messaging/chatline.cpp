/*
 * Joins a handle and a text into one chat line, counts the room a record leaves for the text, and
 * takes a line apart again, all three by the same three constants.
 */
#include "messaging/chatline.h"

namespace tarn {

std::string chat_line(std::string_view handle, std::string_view text) {
  std::string line;
  line.reserve(CHAT_LINE_LEAD.size() + handle.size() + CHAT_LINE_SEPARATOR.size() + text.size() +
               CHAT_LINE_END.size());
  line.append(CHAT_LINE_LEAD).append(handle).append(CHAT_LINE_SEPARATOR).append(text).append(CHAT_LINE_END);
  return line;
}

int chat_line_room(std::string_view handle, std::size_t record_size) {
  // Sizes become int before the subtraction, so a handle too long gives a negative room instead of
  // wrapping. A 5-character handle in 120 bytes leaves 119 - (14 + 5 + 15 + 2) = 83.
  return static_cast<int>(record_size) - 1 -
         static_cast<int>(CHAT_LINE_LEAD.size() + handle.size() + CHAT_LINE_SEPARATOR.size() +
                          CHAT_LINE_END.size());
}

bool split_chat_line(std::string_view line, std::string_view &handle, std::string_view &text) {
  if (line.substr(0, CHAT_LINE_LEAD.size()) != CHAT_LINE_LEAD) return false;
  const std::size_t separator = line.find(CHAT_LINE_SEPARATOR, CHAT_LINE_LEAD.size());
  if (separator == std::string_view::npos) return false;
  // Both results are views into the caller's `line` and last only as long as its characters; on a
  // false return neither is touched.
  handle = line.substr(CHAT_LINE_LEAD.size(), separator - CHAT_LINE_LEAD.size());
  text = line.substr(separator + CHAT_LINE_SEPARATOR.size());
  // The line end is optional: a line without it still counts, and just one closing pair is taken
  // off.
  if (text.size() >= CHAT_LINE_END.size() && text.substr(text.size() - CHAT_LINE_END.size()) == CHAT_LINE_END)
    text.remove_suffix(CHAT_LINE_END.size());
  return true;
}

}  // namespace tarn
