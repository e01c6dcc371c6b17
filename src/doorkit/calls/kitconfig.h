// The kit's reading of the sysop's configuration file at start-up: a ';' starts
// a comment that runs to the line's end, blank lines are skipped, the first
// word is the keyword (case ignored) and the rest, trimmed, its value. The kit
// keeps its own keywords; every other line goes to od_settings.config_callback
// with the keyword upper-cased.
#pragma once

#include "doorkit/services.h"

namespace odk {

// ConfigLine, parse_config_line and read_config_file are in services.h.
// A kit keyword sets its field of od_settings; any other goes to the callback.
void apply_config_line(const ConfigLine &line);
// `following`: a line read again during a visit (see follow_config_file).
void apply_config_line(const ConfigLine &line, bool following);

}  // namespace odk
