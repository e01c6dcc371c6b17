// The module's own keywords of TARNWICK.CFG; the kit hands over every line
// whose keyword it does not use.
#include <strings.h>

#include <cstdlib>
#include <string>

#include "config/config.h"
#include "doorkit/doorkit.h"
#include "messaging/moderation.h"
#include "messaging/transcript.h"
#include "messaging/wordfilter.h"
#include "state/state.h"

namespace tarn {

namespace {

// The decimal value of the options (leading blanks and a sign allowed, the
// number ends at the first non-digit, nothing readable gives 0), brought into
// [low, high]. Stored in 16 bits, a value such as a poll time of 40000 would
// otherwise wrap round to a negative number and change how the loops wait.
std::int16_t in_range(const char *options, long low, long high) {
  const long value = std::strtol(options != nullptr ? options : "", nullptr, 10);
  return static_cast<std::int16_t>(value < low ? low : value > high ? high : value);
}

// Node numbers are at most four digits (they become file names); a wait is
// capped at 30 seconds anyway; the history of the fire holds 50 lines.
constexpr long MAX_NODES = 9999;
constexpr long MAX_POLLTIME = 30000;
constexpr long MAX_RECAP_LINES = 50;

bool nodes_given = false;

}  // namespace

bool nodes_line_read() {
  return nodes_given;
}

WordFilterAction word_filter_action_of(const char *options) {
  return options != nullptr && strcasecmp(options, "REFUSE") == 0 ? WordFilterAction::refuse
                                                                  : WordFilterAction::mask;
}

bool switched_on(const char *options) {
  for (const char *word : {"YES", "Y", "ON", "TRUE", "1"}) {
    if (options != nullptr && strcasecmp(options, word) == 0) return true;
  }
  return false;
}

void MyConfig(char *keyword, char *options) {
  if (keyword == nullptr) return;
  if (strcasecmp(keyword, "NODES") == 0) {
    nodes_given = true;
    const int before = nodes;
    nodes = in_range(options, 0, MAX_NODES);
    // Read again while running (the sysop changed the file): from now on the
    // nodes up to the new number are reached.
    if (before != 0 && before != nodes) {
      const std::string line = "Nodes " + std::to_string(before) + " -> " + std::to_string(nodes);
      od_log_write(line.c_str());
    }
  } else if (strcasecmp(keyword, "POLLTIME") == 0) {
    polltime = in_range(options, 0, MAX_POLLTIME);
  } else if (strcasecmp(keyword, "RECAPLINES") == 0) {
    // No value keeps the default; 0 is the way to say none.
    if (options != nullptr && options[0] != '\0') recap_lines = in_range(options, 0, MAX_RECAP_LINES);
  } else if (strcasecmp(keyword, "LIVETYPING") == 0) {
    live_typing = switched_on(options) ? 1 : 0;
  } else if (strcasecmp(keyword, "CHATLOG") == 0) {
    set_chat_log_days(in_range(options, 0, CHAT_LOG_MAX_DAYS));
  } else if (strcasecmp(keyword, "FLOODMUTE") == 0) {
    set_flood_mute(in_range(options, 0, FLOOD_MUTE_MAX_REFUSALS), flood_mute_minutes());
  } else if (strcasecmp(keyword, "FLOODMUTEMINUTES") == 0) {
    set_flood_mute(flood_mute_refusals(), in_range(options, 1, FLOOD_MUTE_MAX_MINUTES));
  } else if (strcasecmp(keyword, "WORDFILTER") == 0) {
    set_word_filter_file(options != nullptr ? options : "");
  } else if (strcasecmp(keyword, "WORDFILTERACTION") == 0) {
    set_word_filter_action(word_filter_action_of(options));
  }
}

}  // namespace tarn
