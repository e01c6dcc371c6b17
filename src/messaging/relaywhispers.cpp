// TARNWSP.DAT, n x 256 bytes, little-endian, one record per whisper:
//   offset  width  field
//        0      4  magic "TWw1"
//        4      2  int16 the whisperer's node
//        6     21  his handle, NUL-terminated, zero after
//       27     64  to whom ("alice@IRC"), NUL-terminated, zero after
//       91    161  the text, NUL-terminated, zero after
//      252      4  uint32 FNV-1a of bytes 0 to 251
// Names and text are code page 437 without control bytes. Writers append a
// record under the exclusive lock; the relay reads all and empties the file
// under it. A damaged record is passed over.
#include "messaging/relaywhispers.h"

#include <algorithm>
#include <cstring>

#include "sharefile/checksum.h"
#include "sharefile/littleendian.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

constexpr char MAGIC[4] = {'T', 'W', 'w', '1'};
constexpr std::size_t FROM_AT = 6, FROM_SIZE = 21;
constexpr std::size_t TO_AT = 27, TO_SIZE = 64;
constexpr std::size_t TEXT_AT = 91, TEXT_SIZE = 161;
constexpr std::size_t CHECK_AT = 252;
static_assert(TEXT_AT + TEXT_SIZE == CHECK_AT && CHECK_AT + 4 == RELAY_WHISPER_SIZE);

std::string path() {
  return std::string(doorpath) + RELAY_WHISPERS_FILE;
}

std::string clean(const std::string &text, std::size_t room) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    if (out.size() + 1 >= room) break;
    out += c;
  }
  return out;
}

void put_field(std::uint8_t *at, std::size_t size, const std::string &text) {
  const std::string shown = clean(text, size);
  std::memcpy(at, shown.data(), shown.size());
}

// A field: terminated, zero after, no control byte; empty only where allowed.
bool get_field(const std::uint8_t *at, std::size_t size, std::string &text) {
  const std::size_t length = strnlen(reinterpret_cast<const char *>(at), size);
  if (length == 0 || length >= size) return false;
  if (!std::all_of(at + length, at + size, [](std::uint8_t b) { return b == 0; })) return false;
  if (std::any_of(at, at + length, [](std::uint8_t b) { return b < 0x20 || b == 0x7F; })) return false;
  text.assign(reinterpret_cast<const char *>(at), length);
  return true;
}

}  // namespace

std::vector<std::uint8_t> encode_relay_whisper(const RelayWhisper &whisper) {
  std::vector<std::uint8_t> record(RELAY_WHISPER_SIZE, 0);
  std::memcpy(record.data(), MAGIC, sizeof MAGIC);
  le::put16(record.data() + 4, static_cast<std::int16_t>(std::clamp(whisper.node, 0, 32767)));
  put_field(record.data() + FROM_AT, FROM_SIZE, whisper.from);
  put_field(record.data() + TO_AT, TO_SIZE, whisper.to);
  put_field(record.data() + TEXT_AT, TEXT_SIZE, whisper.text);
  le::put32(record.data() + CHECK_AT, static_cast<std::int32_t>(fnv1a32(record.data(), CHECK_AT)));
  return record;
}

bool decode_relay_whisper(const std::uint8_t *bytes, std::size_t size, RelayWhisper &whisper) {
  whisper = RelayWhisper{};
  if (size != RELAY_WHISPER_SIZE || std::memcmp(bytes, MAGIC, sizeof MAGIC) != 0) return false;
  if (static_cast<std::uint32_t>(le::get32(bytes + CHECK_AT)) != fnv1a32(bytes, CHECK_AT)) return false;
  whisper.node = le::get16(bytes + 4);
  if (whisper.node < 1) return false;
  return get_field(bytes + FROM_AT, FROM_SIZE, whisper.from) &&
         get_field(bytes + TO_AT, TO_SIZE, whisper.to) &&
         get_field(bytes + TEXT_AT, TEXT_SIZE, whisper.text) && whisper.to.find('@') != std::string::npos;
}

bool queue_relay_whisper(const RelayWhisper &whisper, std::string &why) {
  const std::string name = path();
  StreamPtr file = gopen(name.c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
  if (!file) {
    why = "the relay's whisper file cannot be opened";
    return false;
  }
  const long size = file->size();
  if (size < 0 || static_cast<std::size_t>(size) >= RELAY_WHISPERS_MAX * RELAY_WHISPER_SIZE) {
    why = "the relay is not taking whispers now";
    return false;
  }
  // A piece of a record a writer left is cut off first.
  const long whole = size - size % static_cast<long>(RELAY_WHISPER_SIZE);
  const std::vector<std::uint8_t> record = encode_relay_whisper(whisper);
  if (!file->seek(whole) || !file->write(record.data(), record.size()) ||
      !file->truncate(whole + static_cast<long>(record.size()))) {
    why = "the relay's whisper file cannot be written";
    return false;
  }
  return true;
}

std::vector<RelayWhisper> take_relay_whispers() {
  std::vector<RelayWhisper> whispers;
  const std::string name = path();
  if (!file_exists(name.c_str())) return whispers;
  StreamPtr file = gopen(name.c_str(), ACCESS_BINARY | ACCESS_EXISTING, SHARE_EXCLUSIVE);
  if (!file) return whispers;
  const long size = file->size();
  if (size <= 0) return whispers;
  const std::size_t count =
      std::min<std::size_t>(static_cast<std::size_t>(size) / RELAY_WHISPER_SIZE, RELAY_WHISPERS_MAX);
  std::vector<std::uint8_t> bytes(count * RELAY_WHISPER_SIZE);
  if (file->seek(0)) bytes.resize(file->read(bytes.data(), bytes.size()));
  file->truncate(0);
  for (std::size_t at = 0; at + RELAY_WHISPER_SIZE <= bytes.size(); at += RELAY_WHISPER_SIZE) {
    RelayWhisper whisper;
    if (decode_relay_whisper(bytes.data() + at, RELAY_WHISPER_SIZE, whisper)) whispers.push_back(whisper);
  }
  return whispers;
}

}  // namespace tarn
