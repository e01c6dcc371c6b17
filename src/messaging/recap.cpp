// The history of the fire: TARNHIST.DAT in the program directory holds the
// last 50 lines said there, so that a caller who sits down sees what was said
// before he came. The node that says a line writes it once, under the file's
// exclusive lock; a caller who sits down reads it under the read lock.
//
// TARNHIST.DAT, 6616 bytes, little-endian:
//   offset  width  field
//        0      8  magic "TARNHIST"
//        8      2  int16 version, 2
//       10      2  int16 record size, 132
//       12      2  int16 slots, 50
//       14      2  zero
//       16  50x132 the slots; line number n (from 1) lives in slot (n - 1) % 50
// A slot:
//        0      4  uint32 line number, 0 while the slot was never used
//        4      2  int16 the sayer's LORD account, -1 when not known (so that a
//                  caller who ignores him does not see his lines)
//        6      2  zero
//        8    120  display text as a chat inbox holds it, NUL-terminated;
//                  after the NUL, where the text leaves room: the time the
//                  line was said, 'T' and a uint32 (seconds since 1970), and
//                  the sayer's mark (messaging/sendermark.h) when his game
//                  is known. A text of at most 102 bytes has the time at
//                  103 and the mark at 108; one of 103 to 107 bytes the mark
//                  alone; one of 108 to 114 bytes (no mark fits) the time
//                  at 115
//      128      4  uint32 FNV-1a of bytes 0 to 127
// An unused slot is all zero. A whole file holds exactly the lines
// last - 49 .. last (or 1 .. last), each in its own slot. Anything else -- a
// cut or longer file, another magic or version, a bad checksum, a line in the
// wrong slot, a gap -- is a damaged or foreign file: readers show nothing from
// it and the next writer starts it afresh. Version 1 (6416 bytes, 128-byte
// slots without the account and its two zero bytes) is read as lines whose
// sayer is not known; the next line written turns it into version 2.
// The time rides in the text field, after the text's NUL, so that a reader
// or writer that knows nothing of it still reads and writes the same file:
// it sees the text, and a slot it writes simply has no time.
#include "messaging/recap.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

#include "doorkit/doorkit.h"
#include "messaging/boardclock.h"
#include "messaging/callerprefs.h"
#include "messaging/exchangefiles.h"
#include "messaging/sendermark.h"
#include "messaging/wordfilter.h"
#include "screen/screen.h"
#include "sharefile/checksum.h"
#include "sharefile/littleendian.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

constexpr char MAGIC[8] = {'T', 'A', 'R', 'N', 'H', 'I', 'S', 'T'};
constexpr std::int16_t VERSION = 2;
constexpr std::size_t SENDER_OFFSET = 4;
constexpr std::size_t TEXT_OFFSET = 8;
constexpr std::size_t CHECK_OFFSET = TEXT_OFFSET + TEXT_FIELD_SIZE;
static_assert(CHECK_OFFSET + 4 == RECAP_RECORD_SIZE);
// Version 1: no sayer.
constexpr std::int16_t V1 = 1;
constexpr std::size_t V1_TEXT_OFFSET = 4;
constexpr std::size_t V1_CHECK_OFFSET = V1_TEXT_OFFSET + TEXT_FIELD_SIZE;
static_assert(V1_CHECK_OFFSET + 4 == RECAP_V1_RECORD_SIZE);
// Line numbers stay within 31 bits; the history starts afresh before that.
constexpr std::uint32_t LAST_NUMBER = std::numeric_limits<std::int32_t>::max();
// Lines shown before the caller is asked to go on, as with the chat inbox.
constexpr int PAGE_LINES = 20;
// The time at the end of the text field: a mark, then four bytes.
constexpr char TIME_MARK = 'T';
constexpr std::size_t TIME_MARK_AT = TEXT_FIELD_SIZE - 5;
constexpr std::size_t TIMED_TEXT_MAX = TIME_MARK_AT - 1;  // bytes of text before the NUL
// Where the time goes in a field that also carries the sayer's mark.
constexpr std::size_t MARKED_TIME_AT = SENDER_MARK_OFFSET - 5;

std::uint32_t checksum(const std::uint8_t *bytes, std::size_t size) {
  return fnv1a32(bytes, size);
}

std::uint32_t get_u32(const std::uint8_t *at) {
  return static_cast<std::uint32_t>(le::get32(at));
}

std::string history_path() {
  return std::string(doorpath) + RECAP_FILE_NAME;
}

// Up to one byte more than a history file holds, so that a longer file shows.
std::vector<std::uint8_t> read_whole(Stream &file) {
  std::vector<std::uint8_t> bytes(RECAP_FILE_SIZE + 1);
  if (!file.seek(0)) return {};
  bytes.resize(file.read(bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> empty_recap_image() {
  std::vector<std::uint8_t> image(RECAP_FILE_SIZE, 0);
  std::memcpy(image.data(), MAGIC, sizeof MAGIC);
  le::put16(image.data() + 8, VERSION);
  le::put16(image.data() + 10, static_cast<std::int16_t>(RECAP_RECORD_SIZE));
  le::put16(image.data() + 12, static_cast<std::int16_t>(RECAP_SLOTS));
  return image;
}

void encode_recap_record(std::uint32_t number, const char *text, std::uint8_t out[RECAP_RECORD_SIZE],
                         std::int16_t sender, GameKey game, std::int64_t said) {
  std::memset(out, 0, RECAP_RECORD_SIZE);
  le::put32(out, static_cast<std::int32_t>(number));
  le::put16(out + SENDER_OFFSET, sender < 0 ? static_cast<std::int16_t>(-1) : sender);
  char *field = reinterpret_cast<char *>(out + TEXT_OFFSET);
  const bool timed = said > 0 && said <= std::numeric_limits<std::uint32_t>::max();
  fit_text(field, TEXT_FIELD_SIZE, text);
  const std::size_t length = std::strlen(field);
  const bool marked = sender >= 0 && game != 0 && length < SENDER_MARK_OFFSET;
  if (timed && (marked ? length < MARKED_TIME_AT : length <= TIMED_TEXT_MAX)) {
    const std::size_t at = marked ? MARKED_TIME_AT : TIME_MARK_AT;
    field[at] = TIME_MARK;
    le::put32(out + TEXT_OFFSET + at + 1, static_cast<std::int32_t>(static_cast<std::uint32_t>(said)));
  }
  if (marked) put_sender_mark(field, SenderMark{sender, SenderKind::talk, game});
  le::put32(out + CHECK_OFFSET, static_cast<std::int32_t>(checksum(out, CHECK_OFFSET)));
}

namespace {

bool decode_whole(const std::uint8_t *bytes, std::size_t size, std::vector<RecapLine> &lines,
                  std::uint32_t &last) {
  if (size < RECAP_HEADER_SIZE || std::memcmp(bytes, MAGIC, sizeof MAGIC) != 0) return false;
  const std::int16_t version = le::get16(bytes + 8);
  const bool v1 = version == V1;
  if (!v1 && version != VERSION) return false;
  const std::size_t record_size = v1 ? RECAP_V1_RECORD_SIZE : RECAP_RECORD_SIZE;
  const std::size_t text_offset = v1 ? V1_TEXT_OFFSET : TEXT_OFFSET;
  const std::size_t check_offset = v1 ? V1_CHECK_OFFSET : CHECK_OFFSET;
  if (size != RECAP_HEADER_SIZE + RECAP_SLOTS * record_size) return false;
  if (le::get16(bytes + 10) != static_cast<std::int16_t>(record_size) ||
      le::get16(bytes + 12) != static_cast<std::int16_t>(RECAP_SLOTS) || le::get16(bytes + 14) != 0) {
    return false;
  }
  std::vector<std::pair<std::uint32_t, RecapLine>> used;
  for (int slot = 0; slot < RECAP_SLOTS; ++slot) {
    const std::uint8_t *record = bytes + RECAP_HEADER_SIZE + static_cast<std::size_t>(slot) * record_size;
    const std::uint32_t number = get_u32(record);
    if (number == 0) {
      if (std::any_of(record, record + record_size, [](std::uint8_t b) { return b != 0; })) return false;
      continue;
    }
    if (number > LAST_NUMBER || (number - 1) % RECAP_SLOTS != static_cast<std::uint32_t>(slot)) return false;
    if (get_u32(record + check_offset) != checksum(record, check_offset)) return false;
    RecapLine line;
    if (!v1) {
      line.sender = le::get16(record + SENDER_OFFSET);
      if (line.sender < -1 || record[SENDER_OFFSET + 2] != 0 || record[SENDER_OFFSET + 3] != 0) return false;
    }
    const char *text = reinterpret_cast<const char *>(record + text_offset);
    const std::size_t length = strnlen(text, TEXT_FIELD_SIZE);
    if (length == 0 || length == TEXT_FIELD_SIZE) return false;
    line.text.assign(text, length);
    const auto mark = get_sender_mark(text);
    if (mark && mark->account == line.sender) line.game = mark->game;
    if (!v1) {
      // With a mark, the time can only sit before it; without, at the end.
      const std::size_t at = mark ? MARKED_TIME_AT : TIME_MARK_AT;
      if (length < at && text[at] == TIME_MARK)
        line.said = static_cast<std::uint32_t>(le::get32(record + text_offset + at + 1));
    }
    used.emplace_back(number, std::move(line));
    last = std::max(last, number);
  }
  // Exactly the newest lines, one a slot: no gap and nothing left over.
  const std::uint32_t expected = std::min<std::uint32_t>(last, RECAP_SLOTS);
  if (used.size() != expected) {
    last = 0;
    return false;
  }
  for (const auto &entry : used) {
    if (entry.first + RECAP_SLOTS <= last) {
      last = 0;
      return false;
    }
  }
  std::sort(used.begin(), used.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  for (auto &entry : used) lines.push_back(std::move(entry.second));
  return true;
}

}  // namespace

bool decode_recap_lines(const std::uint8_t *bytes, std::size_t size, std::vector<RecapLine> &lines,
                        std::uint32_t &last) {
  lines.clear();
  last = 0;
  if (decode_whole(bytes, size, lines, last)) return true;
  // A file found damaged after some of its lines were read gives nothing at
  // all: no lines and no newest number.
  lines.clear();
  last = 0;
  return false;
}

bool decode_recap(const std::uint8_t *bytes, std::size_t size, std::vector<std::string> &lines,
                  std::uint32_t &last) {
  std::vector<RecapLine> with_senders;
  const bool whole = decode_recap_lines(bytes, size, with_senders, last);
  lines.clear();
  for (RecapLine &line : with_senders) lines.push_back(std::move(line.text));
  return whole;
}

std::uint32_t record_recap_line(const char *text, std::int16_t sender, GameKey game) {
  if (text == nullptr || text[0] == '\0') return 0;
  const std::string path = history_path();
  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
  if (!file) return 0;  // gopen has said why; the line still goes out

  const std::vector<std::uint8_t> bytes = read_whole(*file);
  std::vector<RecapLine> lines;
  std::uint32_t last = 0;
  const bool whole = decode_recap_lines(bytes.data(), bytes.size(), lines, last) && last < LAST_NUMBER;
  if (!whole) {
    last = 0;
    lines.clear();
  }
  const bool current = whole && bytes.size() == RECAP_FILE_SIZE;

  std::uint8_t record[RECAP_RECORD_SIZE];
  const std::uint32_t number = last + 1;
  // The time goes with every line that leaves room for it (with the sayer's
  // mark, a text of up to 102 bytes; without, 114). A longer line keeps its
  // whole text and goes without: the relay sends the history's text to IRC
  // and knows its own lines by it, so nothing of the text is given up for it.
  encode_recap_record(number, text, record, sender, game, board_now());
  const long offset = static_cast<long>(RECAP_HEADER_SIZE + ((number - 1) % RECAP_SLOTS) * RECAP_RECORD_SIZE);

  bool written;
  if (current) {
    written = file->seek(offset) && file->write(record, sizeof record);
  } else {
    if (!whole && !bytes.empty()) od_log_write(("Starting afresh: " + path).c_str());
    // A whole file of the first layout keeps its lines, their sayers unknown.
    std::vector<std::uint8_t> image = empty_recap_image();
    std::uint32_t kept = last - static_cast<std::uint32_t>(lines.size());
    for (const RecapLine &line : lines) {
      ++kept;
      encode_recap_record(kept, line.text.c_str(),
                          image.data() + RECAP_HEADER_SIZE + ((kept - 1) % RECAP_SLOTS) * RECAP_RECORD_SIZE,
                          line.sender, line.game, line.said);
    }
    std::memcpy(image.data() + offset, record, sizeof record);
    written = file->seek(0) && file->write(image.data(), image.size()) &&
              file->truncate(static_cast<long>(image.size()));
  }
  if (!written) {
    od_log_write(("ERROR Writing: " + path).c_str());
    return 0;
  }
  return number;
}

namespace {

// The lines of the history as the last read_recap found them, by number.
struct HeldLines {
  std::uint32_t last = 0;
  std::vector<std::string> texts;  // lines last - size + 1 .. last
};

std::string text_of_field(const char *field) {
  return std::string(field, strnlen(field, TEXT_FIELD_SIZE));
}

HeldLines &held_lines() {
  static HeldLines held;
  return held;
}

}  // namespace

bool recap_held(std::uint32_t number, const char *text) {
  const HeldLines &held = held_lines();
  if (number == 0 || number > held.last || held.last - number >= held.texts.size()) return false;
  return held.texts[held.texts.size() - 1 - (held.last - number)] == text_of_field(text);
}

std::string remote_speaker_of(const std::string &text) {
  const auto between = [&](std::string_view head, std::string_view tail) {
    if (text.rfind(head, 0) != 0) return std::string();
    const std::size_t end = text.find(tail, head.size());
    return end == std::string::npos ? std::string() : text.substr(head.size(), end - head.size());
  };
  std::string name = between(REMOTE_LEAD_HEAD, REMOTE_LEAD_TAIL);
  if (name.empty()) name = between(REMOTE_ACTION_HEAD, REMOTE_ACTION_TAIL);
  return name;
}

std::vector<std::string> read_recap(int count) {
  std::vector<std::string> texts;
  for (RecapLine &line : read_recap_lines(count)) texts.push_back(std::move(line.text));
  return texts;
}

std::vector<RecapLine> read_recap_lines(int count) {
  held_lines() = HeldLines{};
  if (count <= 0) return {};
  const std::string path = history_path();
  if (!file_exists(path.c_str())) return {};
  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY, SHARE_READ);
  if (!file) return {};
  const std::vector<std::uint8_t> bytes = read_whole(*file);
  file->close();

  std::vector<RecapLine> all;
  std::uint32_t last = 0;
  if (!decode_recap_lines(bytes.data(), bytes.size(), all, last)) return {};
  // The numbers of the lines the recap may show: the newest `count`.
  held_lines().last = last;
  const std::size_t shown_from = all.size() > static_cast<std::size_t>(count) ? all.size() - count : 0;
  for (std::size_t i = shown_from; i < all.size(); ++i) held_lines().texts.push_back(all[i].text);
  refresh_own_prefs();
  std::vector<RecapLine> lines;
  bool left_out = false;  // the line before was left out: so are its rows that follow
  for (RecapLine &line : all) {
    // The lines of a caller he ignores are left out, as they were at the fire.
    if (line.sender >= 0 && !wanted_from(SenderMark{line.sender, SenderKind::talk, line.game})) continue;
    // And those of a person of IRC or another board's caller he ignores by
    // name: the relay's lines (no sayer here) name him in their lead.
    if (line.sender < 0) {
      if (left_out && line.text.rfind(REMOTE_CONTINUED, 0) == 0) continue;
      const std::string name = remote_speaker_of(line.text);
      left_out = !name.empty() && !wanted_remote(RemoteMark{name, SenderKind::talk});
      if (left_out) continue;
    } else {
      left_out = false;
    }
    lines.push_back(std::move(line));
  }
  if (lines.size() > static_cast<std::size_t>(count)) {
    lines.erase(lines.begin(), lines.end() - count);
  }
  return lines;
}

std::string recap_time(std::int64_t said) {
  if (said <= 0) return "--:--";
  const std::time_t at = static_cast<std::time_t>(said);
  std::tm moment{};
  if (::localtime_r(&at, &moment) == nullptr) return "--:--";
  char stamp[8];
  std::strftime(stamp, sizeof stamp, "%H:%M", &moment);
  return stamp;
}

std::string plain_display_text(const char *text) {
  const std::string_view whole = text != nullptr ? text : "";
  const char delimiter = od_settings.colour_delimiter;
  std::string out;
  // As the kit reads colours: text between two delimiters is a colour
  // description; a delimiter without its partner is shown as text.
  std::size_t pos = 0;
  while (pos < whole.size()) {
    const std::size_t open = delimiter ? whole.find(delimiter, pos) : std::string_view::npos;
    const std::size_t close = open == std::string_view::npos ? open : whole.find(delimiter, open + 1);
    if (close == std::string_view::npos) {
      out.append(whole.substr(pos));
      break;
    }
    out.append(whole.substr(pos, open - pos));
    pos = close + 1;
  }
  std::erase_if(out, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  return out;
}

void ShowRecap(const std::vector<std::string> &texts) {
  std::vector<RecapLine> lines;
  for (const std::string &text : texts) lines.push_back(RecapLine{text});
  ShowRecap(lines, false);
}

void ShowRecap(const std::vector<RecapLine> &lines, bool with_times) {
  if (lines.empty()) return;
  od_printf("`dark green`Earlier at the fire:\n\r");
  int shown = 0;
  for (const RecapLine &line : lines) {
    if (shown == PAGE_LINES) {
      g_pause();
      od_printf("\n\r");
      shown = 0;
    }
    // Dimmed: the line's own colours would make it look said just now.
    const std::string text = plain_display_text(filtered_for_caller(line.text.c_str()).c_str());
    if (with_times) {
      od_printf("`bright black`%s %s", recap_time(line.said).c_str(), text.c_str());
    } else {
      od_printf("`bright black`%s", text.c_str());
    }
    end_chat_line(!text.empty());
    ++shown;
  }
  od_set_attrib(0x02);
}

}  // namespace tarn
