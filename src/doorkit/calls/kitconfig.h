// The kit's reading of the sysop's configuration file at start-up: a ';' starts
// a comment that runs to the line's end, blank lines are skipped, the first
// word is the keyword (case ignored) and the rest, trimmed, its value. The kit
// keeps its own keywords; every other line goes to od_settings.config_callback
// with the keyword upper-cased.
#pragma once

#include <string>
#include <string_view>

namespace odk {

struct ConfigLine {
  std::string keyword;
  std::string value;
};

// False for a line that holds nothing once the comment is cut off.
bool parse_config_line(std::string_view line, ConfigLine &parsed);
// A kit keyword sets its field of od_settings; any other goes to the callback.
void apply_config_line(const ConfigLine &line);
// Reads the whole file in order; false when there is no such file.
bool read_config_file(const char *path);

}  // namespace odk
