// The transcript of the fire: with `ChatLog <days>` in TARNWICK.CFG (0, the
// default, is off), what is said to the whole fire (lines, actions, coming
// and going; never a whisper or a page) is kept as UTF-8 text in the folder
// CHATLOG of the program directory, one file a day (YYYY-MM-DD.TXT), each
// line with its time. The node that says a thing writes it; files older
// than <days> days are removed by the next node that writes.
#pragma once

#include <cstdint>
#include <string>

namespace tarn {

constexpr char TRANSCRIPT_FOLDER[] = "CHATLOG";
constexpr int CHAT_LOG_MAX_DAYS = 3650;

// ChatLog from the configuration; the days kept, 0 when off.
void set_chat_log_days(int days);
int chat_log_days();

// A display text said to the whole fire (with colour descriptions and the
// line end): one line of today's file, when the transcript is on.
void transcribe(const char *display_text);
// The line as written: "HH:MM:SS " and the text without colours or control
// bytes, code page 437 turned into UTF-8, at `now` (seconds since 1970,
// local time). Empty for a text that shows nothing.
std::string transcript_line(const char *display_text, std::int64_t now);
// The day's file name, "YYYY-MM-DD.TXT" (local time).
std::string transcript_file_name(std::int64_t now);
// Removes the day files of the folder older than `days` days before `now`'s
// day (today counts as the first); other files are left alone.
void prune_transcripts(std::int64_t now, int days);

}  // namespace tarn
