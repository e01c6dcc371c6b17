// The kit's log file: one "YYYY-MM-DD HH:MM:SS text" line per od_log_write, in
// local time, appended to od_settings.log_file unless logging is off.
// The file is this node's own (no other node writes it), so it is opened
// directly and kept open. Works before the session starts.
#pragma once

#include <string>

namespace odk {

// The line as written, without its line end; control bytes become blanks so
// that data never breaks the log's one-line-per-entry form.
std::string format_log_line(const char *text, long long epoch_seconds);
// Closes the file; the next line opens it again (a new name takes effect).
void close_log();

}  // namespace odk
