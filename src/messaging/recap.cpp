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
//        8    120  display text as a chat inbox holds it, NUL-terminated; when
//                  the sayer's game is known and the text leaves room, its
//                  tail holds his sender's mark (messaging/sendermark.h)
//      128      4  uint32 FNV-1a of bytes 0 to 127
// An unused slot is all zero. A whole file holds exactly the lines
// last - 49 .. last (or 1 .. last), each in its own slot. Anything else -- a
// cut or longer file, another magic or version, a bad checksum, a line in the
// wrong slot, a gap -- is a damaged or foreign file: readers show nothing from
// it and the next writer starts it afresh. Version 1 (6416 bytes, 128-byte
// slots without the account and its two zero bytes) is read as lines whose
// sayer is not known; the next line written turns it into version 2.
#include "messaging/recap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "doorkit/doorkit.h"
#include "messaging/callerprefs.h"
#include "messaging/exchangefiles.h"
#include "messaging/sendermark.h"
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
                         std::int16_t sender, GameKey game) {
  std::memset(out, 0, RECAP_RECORD_SIZE);
  le::put32(out, static_cast<std::int32_t>(number));
  le::put16(out + SENDER_OFFSET, sender < 0 ? static_cast<std::int16_t>(-1) : sender);
  char *field = reinterpret_cast<char *>(out + TEXT_OFFSET);
  fit_text(field, TEXT_FIELD_SIZE, text);
  if (sender >= 0 && game != 0) put_sender_mark(field, SenderMark{sender, SenderKind::talk, game});
  le::put32(out + CHECK_OFFSET, static_cast<std::int32_t>(checksum(out, CHECK_OFFSET)));
}

bool decode_recap_lines(const std::uint8_t *bytes, std::size_t size, std::vector<RecapLine> &lines,
                        std::uint32_t &last) {
  lines.clear();
  last = 0;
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
    if (const auto mark = get_sender_mark(text); mark && mark->account == line.sender) line.game = mark->game;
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
  encode_recap_record(number, text, record, sender, game);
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
                          line.sender, line.game);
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

std::vector<std::string> read_recap(int count) {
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
  std::vector<std::string> lines;
  for (RecapLine &line : all) {
    // The lines of a caller he ignores are left out, as they were at the fire.
    if (line.sender >= 0 && !wanted_from(SenderMark{line.sender, SenderKind::talk, line.game})) continue;
    lines.push_back(std::move(line.text));
  }
  if (lines.size() > static_cast<std::size_t>(count)) {
    lines.erase(lines.begin(), lines.end() - count);
  }
  return lines;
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

void ShowRecap(const std::vector<std::string> &lines) {
  if (lines.empty()) return;
  od_printf("`dark green`Earlier at the fire:\n\r");
  int shown = 0;
  for (const std::string &line : lines) {
    if (shown == PAGE_LINES) {
      g_pause();
      od_printf("\n\r");
      shown = 0;
    }
    // Dimmed: the line's own colours would make it look said just now.
    const std::string text = plain_display_text(line.c_str());
    od_printf("`bright black`%s", text.c_str());
    end_chat_line(!text.empty());
    ++shown;
  }
  od_set_attrib(0x02);
}

}  // namespace tarn
