// The recap: the last lines said at the fire, kept in TARNHIST.DAT in the
// program directory (a ring of the last 50, written once per line by the node
// that says it, with the sayer's LORD account), and shown dimmed to a caller
// who sits down, without the lines of callers he ignores. The file's layout,
// its reader and its writer live in recap.cpp. Callers: Announce, which
// records every line, and the chat room, which shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lorddata/gamepath.h"

namespace tarn {

constexpr char RECAP_FILE_NAME[] = "TARNHIST.DAT";
constexpr int RECAP_SLOTS = 50;
constexpr std::size_t RECAP_HEADER_SIZE = 16;
constexpr std::size_t RECAP_RECORD_SIZE = 132;
// The first layout, without the sayer: still read, and turned into the present
// one by the next line written.
constexpr std::size_t RECAP_V1_RECORD_SIZE = 128;
constexpr std::size_t RECAP_V1_FILE_SIZE = RECAP_HEADER_SIZE + RECAP_SLOTS * RECAP_V1_RECORD_SIZE;
constexpr std::size_t RECAP_FILE_SIZE = RECAP_HEADER_SIZE + RECAP_SLOTS * RECAP_RECORD_SIZE;

// Adds one display line (as a chat inbox record holds it) to the history,
// said by the caller of LORD account `sender` (-1: not known) of the game
// `game` (0: not known; then the line is never taken for an ignored
// caller's, as the same account of another game may have said it; the game
// rides in the sender's mark in the text's tail). An empty text
// adds nothing. A history file that is damaged, cut or not ours is started
// afresh first. Returns the line's number in the history, 0 when it was not
// kept.
std::uint32_t record_recap_line(const char *text, std::int16_t sender = -1, GameKey game = 0);

// A line of the history: its display text, its sayer's LORD account (-1
// where the file does not say) and when it was said (seconds since 1970, 0
// where the file does not say).
struct RecapLine {
  std::string text;
  std::int16_t sender = -1;
  std::int64_t said = 0;
  GameKey game = 0;  // from the sender's mark in the text's tail; 0 when it has none
  bool operator==(const RecapLine &) const = default;
};

// The last `count` lines of the history that the caller hears (none from the
// callers he ignores), oldest first; none when the file is missing, damaged,
// cut or not ours, or when count is 0 or less.
std::vector<RecapLine> read_recap_lines(int count);
// Their texts only.
std::vector<std::string> read_recap(int count);

// Whether the history that the last read_recap found held line `number`
// with this text: such a line, arriving live just after, was said before
// the caller sat down and is not shown again.
bool recap_held(std::uint32_t number, const char *text);

// How the relay writes a line from IRC: "`Bright Cyan`alice@IRC`Cyan` : ...",
// an action as "`Cyan`* `Bright Cyan`alice@IRC`Cyan` ...", and the rows after
// the first of a long line indented under it.
constexpr char REMOTE_LEAD_HEAD[] = "`Bright Cyan`";
constexpr char REMOTE_LEAD_TAIL[] = "`Cyan` : ";
constexpr char REMOTE_ACTION_HEAD[] = "`Cyan`* `Bright Cyan`";
constexpr char REMOTE_ACTION_TAIL[] = "`Cyan` ";
constexpr char REMOTE_CONTINUED[] = "`Cyan`    ";
// The speaker a line in that form names ("alice@IRC"); empty for any other.
std::string remote_speaker_of(const std::string &text);

// Shows lines read by read_recap to the caller: a short heading, then each line
// dimmed, without its own colours, after the time it was said ("HH:MM", local
// time; "--:--" where the history does not say) when `with_times`. Nothing
// at all when there are none.
void ShowRecap(const std::vector<RecapLine> &lines, bool with_times);
void ShowRecap(const std::vector<std::string> &lines);
// A line's time as the recap shows it.
std::string recap_time(std::int64_t said);

// The file image, for the reader, the writer and tests. decode_recap is false
// for anything that is not a whole, undamaged history file; on success `lines`
// holds its lines oldest first and `last` the number of the newest (0: none).
bool decode_recap(const std::uint8_t *bytes, std::size_t size, std::vector<std::string> &lines,
                  std::uint32_t &last);
// The same with each line's sayer and time.
bool decode_recap_lines(const std::uint8_t *bytes, std::size_t size, std::vector<RecapLine> &lines,
                        std::uint32_t &last);
// An empty history file.
std::vector<std::uint8_t> empty_recap_image();
// Line number `number` (from 1) as it is stored: it goes to the slot
// (number - 1) % RECAP_SLOTS, at RECAP_HEADER_SIZE + slot * RECAP_RECORD_SIZE.
// The sayer's mark (with his game) and a time `said` above 0 ride after the
// text in the text field where it leaves room for them; the text is never
// cut for them.
void encode_recap_record(std::uint32_t number, const char *text, std::uint8_t out[RECAP_RECORD_SIZE],
                         std::int16_t sender = -1, GameKey game = 0, std::int64_t said = 0);

// A display text without its colour descriptions and control characters
// (the line end included): what a dimmed recap line shows.
std::string plain_display_text(const char *text);

}  // namespace tarn
