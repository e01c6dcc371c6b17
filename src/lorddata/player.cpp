// The character record and the extension record, byte for byte.
//
// Character record (PLAYER.DAT, NPC.DAT), 236 bytes, record n at n * 236.
// Integers little-endian and signed unless noted; "1 + w" is a length byte and
// a w-byte field whose bytes after the length are kept as they lie.
//
//   off  width   field             off  width   field
//     0  1 + 20  name              155  8       lord_byte_155
//    21  1 + 50  real_name         156  16      gems
//    72  16      hit_points        158  32      experience
//    74  16      lord_word_74      162  8       sex
//    76  16      lord_word_76      163  8       lord_byte_163
//    78  16      hit_max           164  16      lord_word_164
//    80  16      weapon_number     166  16      lays
//    82  1 + 20  weapon            168  16      lord_word_168
//   103  16      lord_word_103     170  8       on_now
//   105  16      forest_fights     171  16      day_stamp
//   107  16      player_fights     173  1 + 5   lord_text_173
//   109  32      gold              179  8       class_
//   113  32      bank              180  16      horse
//   117  16      defence           182  1 + 25  lord_text_182
//   119  16      strength          208  16      married_to
//   121  16      charm             210  16      kids
//   123  16      lord_word_123     212  16      wins
//   125  16      lord_word_125     214  6 x 8   knight/mystic/thief skill, then uses
//   127  16      level             220  8       lord_byte_220
//   129  16      lord_word_129     221  16      lord_word_221
//   131  1 + 20  armour            223  32      lord_long_223
//   152  16      armour_number     227  16      kills
//   154  8       dead              229  16      lord_word_229
//                                  231  5 x 8   lord_bytes_231
//
// Extension record (PLAYERS.INV, NPCS.INV), 720 bytes, record n at n * 720:
//
//     0  20 x (16 + 16)  ext_items[i], ext_counts[i] in pairs
//    80  5 x 80          ext_lines
//   480  78              ext_line6
//   558  16              resurrections
//   560  80              ext_death_cry
//   640  77              ext_victory
//   717  16              ext_day
//   719  8               check byte: the first character of real_name
#include "lorddata/player.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "doorkit/doorkit.h"
#include "lorddata/playerlist.h"
#include "sharefile/littleendian.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

// Writes fields in order into a fixed buffer.
class Packer {
 public:
  explicit Packer(std::uint8_t *out) : out_(out) {}
  void u8(std::uint8_t value) { out_[at_++] = value; }
  void i16(std::int16_t value) {
    le::put16(out_ + at_, value);
    at_ += 2;
  }
  void i32(std::int32_t value) {
    le::put32(out_ + at_, value);
    at_ += 4;
  }
  // Length byte (the text's length, at most the width), then the whole field.
  void text(const char *buffer, std::size_t width) {
    u8(static_cast<std::uint8_t>(strnlen(buffer, width)));
    raw(buffer, width);
  }
  void raw(const void *data, std::size_t width) {
    std::memcpy(out_ + at_, data, width);
    at_ += width;
  }
  std::size_t at() const { return at_; }

 private:
  std::uint8_t *out_;
  std::size_t at_ = 0;
};

// Reads fields in order from the bytes that were read; a field that lies beyond
// them keeps its value.
class Unpacker {
 public:
  Unpacker(const std::uint8_t *bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  bool has(std::size_t width) const { return at_ + width <= size_; }
  void u8(std::uint8_t &value) {
    if (has(1)) value = bytes_[at_];
    at_ += 1;
  }
  void i16(std::int16_t &value) {
    if (has(2)) value = le::get16(bytes_ + at_);
    at_ += 2;
  }
  void i32(std::int32_t &value) {
    if (has(4)) value = le::get32(bytes_ + at_);
    at_ += 4;
  }
  // Length byte (above the width counts as the width; missing counts as 0),
  // then as much of the field as there is, then the NUL after the length.
  void text(char *buffer, std::size_t width) {
    std::size_t length = 0;
    if (has(1)) length = bytes_[at_];
    if (length > width) length = width;
    at_ += 1;
    copy_available(buffer, width);
    buffer[length] = '\0';
  }
  // A fixed text field; its last byte is kept a NUL so that the text always ends.
  void fixed_text(char *buffer, std::size_t width) {
    copy_available(buffer, width);
    buffer[width - 1] = '\0';
  }
  std::size_t at() const { return at_ < size_ ? at_ : size_; }

 private:
  void copy_available(char *buffer, std::size_t width) {
    if (at_ < size_) std::memcpy(buffer, bytes_ + at_, std::min(width, size_ - at_));
    at_ += width;
  }
  const std::uint8_t *bytes_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// The fields of the character record, in file order, for a Packer or an Unpacker.
template <typename Io, typename Record>
void player_fields(Io &io, Record &r) {
  io.text(r.name, 20);
  io.text(r.real_name, 50);
  io.i16(r.hit_points);
  io.i16(r.lord_word_74);
  io.i16(r.lord_word_76);
  io.i16(r.hit_max);
  io.i16(r.weapon_number);
  io.text(r.weapon, 20);
  io.i16(r.lord_word_103);
  io.i16(r.forest_fights);
  io.i16(r.player_fights);
  io.i32(r.gold);
  io.i32(r.bank);
  io.i16(r.defence);
  io.i16(r.strength);
  io.i16(r.charm);
  io.i16(r.lord_word_123);
  io.i16(r.lord_word_125);
  io.i16(r.level);
  io.i16(r.lord_word_129);
  io.text(r.armour, 20);
  io.i16(r.armour_number);
  io.u8(r.dead);
  io.u8(r.lord_byte_155);
  io.i16(r.gems);
  io.i32(r.experience);
  io.u8(r.sex);
  io.u8(r.lord_byte_163);
  io.i16(r.lord_word_164);
  io.i16(r.lays);
  io.i16(r.lord_word_168);
  io.u8(r.on_now);
  io.i16(r.day_stamp);
  io.text(r.lord_text_173, 5);
  io.u8(r.class_);
  io.i16(r.horse);
  io.text(r.lord_text_182, 25);
  io.i16(r.married_to);
  io.i16(r.kids);
  io.i16(r.wins);
  io.u8(r.knight_skill);
  io.u8(r.mystic_skill);
  io.u8(r.thief_skill);
  io.u8(r.knight_uses);
  io.u8(r.mystic_uses);
  io.u8(r.thief_uses);
  io.u8(r.lord_byte_220);
  io.i16(r.lord_word_221);
  io.i32(r.lord_long_223);
  io.i16(r.kills);
  io.i16(r.lord_word_229);
  for (auto &byte : r.lord_bytes_231) io.u8(byte);
}

void set_text(char *field, std::size_t width, const char *text) {
  std::memset(field, 0, width);
  std::strncpy(field, text, width - 1);
}

// The path goes out with the reason the open failed after it.
void print_open_error(const char *format, const char *log_format, const std::string &path,
                      int error = last_file_error()) {
  const std::string named = path + " (" + failure_words(error) + ")";
  od_printf(format, named.c_str());
  char line[400];
  std::snprintf(line, sizeof line, log_format, named.c_str());
  od_log_write(line);
}

struct FileNames {
  std::string record;
  std::string extension;
};

FileNames files_for(int selector) {
  if (selector == SELECT_NPC) return {std::string(doorpath) + "NPC.DAT", std::string(doorpath) + "NPCS.INV"};
  return {std::string(od_settings.info_path) + "PLAYER.DAT", std::string(doorpath) + "PLAYERS.INV"};
}

std::string current_day_path() {
  return std::string(doorpath) + "CURRENT.DAY";
}

}  // namespace

void encode_player_record(const PlayerRecord &record, std::uint8_t out[PLAYER_RECORD_SIZE]) {
  Packer packer(out);
  player_fields(packer, record);
}

std::size_t decode_player_record(const std::uint8_t *bytes, std::size_t size, PlayerRecord &record) {
  Unpacker unpacker(bytes, size);
  player_fields(unpacker, record);
  set_text(record.plain_name, sizeof record.plain_name, strip(record.name));
  return unpacker.at();
}

void encode_extension_record(const PlayerRecord &record, std::uint8_t out[EXTENSION_RECORD_SIZE]) {
  Packer packer(out);
  for (int i = 0; i < 20; ++i) {
    packer.i16(record.ext_items[i]);
    packer.i16(record.ext_counts[i]);
  }
  for (const auto &line : record.ext_lines) packer.raw(line, sizeof line);
  packer.raw(record.ext_line6, sizeof record.ext_line6);
  packer.i16(record.resurrections);
  packer.raw(record.ext_death_cry, sizeof record.ext_death_cry);
  packer.raw(record.ext_victory, sizeof record.ext_victory);
  packer.i16(record.ext_day);
  packer.u8(static_cast<std::uint8_t>(record.real_name[0]));
}

int decode_extension_record(const std::uint8_t *bytes, std::size_t size, PlayerRecord &record) {
  Unpacker unpacker(bytes, size);
  for (int i = 0; i < 20; ++i) {
    unpacker.i16(record.ext_items[i]);
    unpacker.i16(record.ext_counts[i]);
  }
  for (auto &line : record.ext_lines) unpacker.fixed_text(line, sizeof line);
  unpacker.fixed_text(record.ext_line6, sizeof record.ext_line6);
  unpacker.i16(record.resurrections);
  unpacker.fixed_text(record.ext_death_cry, sizeof record.ext_death_cry);
  unpacker.fixed_text(record.ext_victory, sizeof record.ext_victory);
  unpacker.i16(record.ext_day);
  if (!unpacker.has(1)) return -1;
  std::uint8_t check = 0;
  unpacker.u8(check);
  return check;
}

void reset_extension(PlayerRecord &record, bool file_missing) {
  std::memset(record.ext_items, 0, sizeof record.ext_items);
  std::memset(record.ext_counts, 0, sizeof record.ext_counts);
  for (auto &line : record.ext_lines) std::memset(line, 0, sizeof line);
  set_text(record.ext_lines[0], sizeof record.ext_lines[0],
           file_missing ? "A lonely Warrior" : "A lonely warrior.");
  std::memset(record.ext_line6, 0, sizeof record.ext_line6);
  set_text(record.ext_death_cry, sizeof record.ext_death_cry, "AAAAAAAAAAAAGGGGGGGGGGHHHHHHHHHHH!!!!");
  set_text(record.ext_victory, sizeof record.ext_victory, "YES!, I knew I would conquer you.");
  record.resurrections = 0;
  record.ext_day = record.day_stamp;
}

namespace {

constexpr int READ_FAILED = -2;

// GetPlayerInfo's work: 0, -1 for an account that cannot be positioned to, or
// READ_FAILED when the record file did not open or held no whole record there.
int read_character(PlayerRecord &record, std::int16_t account, int selector) {
  const std::string day_path = current_day_path();
  if (StreamPtr day = gopen(day_path.c_str(), ACCESS_BINARY, SHARE_READ)) {
    std::uint8_t bytes[2];
    if (day->read(bytes, 2) == 2) currentday = le::get16(bytes);
  } else {
    currentday = 0;
  }

  const FileNames names = files_for(selector);
  if (selector == SELECT_NPC) opponent_node = NODE_NOBODY;
  record.account = account;
  record.is_npc = selector == SELECT_NPC ? 1 : 0;

  // LORD's player file is LORD's: never created here, even when it vanishes
  // between the look and the open.
  StreamPtr file;
  const bool exists = file_exists(names.record.c_str());
  if (exists) file = gopen(names.record.c_str(), ACCESS_BINARY | ACCESS_EXISTING, SHARE_READ);
  if (!file) {
    print_open_error("ERROR OPENING %s\n\r", "ERROR Opening: %s", names.record,
                     exists ? last_file_error() : ENOENT);
    return READ_FAILED;
  }
  if (!file->seek(static_cast<long>(account) * static_cast<long>(PLAYER_RECORD_SIZE))) {
    file->close();
    od_printf(
        "`Bright red`%d is an Invalid Account Number!`dark green` List players for account numbers.\n\r",
        account);
    return -1;
  }
  std::uint8_t bytes[EXTENSION_RECORD_SIZE];
  std::size_t got = file->read(bytes, PLAYER_RECORD_SIZE);
  decode_player_record(bytes, got, record);
  file->close();
  const bool whole = got == PLAYER_RECORD_SIZE;

  StreamPtr extension = gopen(names.extension.c_str(), ACCESS_BINARY, SHARE_READ);
  if (!extension) {
    reset_extension(record, true);
    return whole ? 0 : READ_FAILED;
  }
  int check = -1;
  if (extension->seek(static_cast<long>(account) * static_cast<long>(EXTENSION_RECORD_SIZE))) {
    got = extension->read(bytes, EXTENSION_RECORD_SIZE);
    check = decode_extension_record(bytes, got, record);
  }
  extension->close();
  if (check != static_cast<std::uint8_t>(record.real_name[0])) {
    // The extension belongs to a previous owner of the account or was never
    // written: the old owner's messages go with it.
    const std::string messages = std::string(doorpath) + std::to_string(account) + ".MSG";
    if (file_exists(messages.c_str())) remove_file(messages.c_str());
    reset_extension(record, false);
  }
  return whole ? 0 : READ_FAILED;
}

}  // namespace

int GetPlayerInfo(PlayerRecord &record, std::int16_t account, int selector) {
  return read_character(record, account, selector) == -1 ? -1 : 0;
}

bool read_whole_character(PlayerRecord &record, std::int16_t account, int selector) {
  PlayerRecord read = record;
  if (read_character(read, account, selector) != 0) return false;
  record = read;
  return true;
}

bool read_player_record_only(PlayerRecord &record, std::int16_t account) {
  if (account < 0) return false;
  const std::string path = std::string(od_settings.info_path) + "PLAYER.DAT";
  if (!file_exists(path.c_str())) return false;
  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY, SHARE_READ);
  if (!file || !file->seek(static_cast<long>(account) * static_cast<long>(PLAYER_RECORD_SIZE))) return false;
  std::uint8_t bytes[PLAYER_RECORD_SIZE];
  const std::size_t got = file->read(bytes, sizeof bytes);
  if (got < sizeof bytes) return false;
  decode_player_record(bytes, got, record);
  record.account = account;
  record.is_npc = 0;
  return true;
}

namespace {

// Where the account's record ends in a record file of `size` bytes; -1 for a
// negative account.
long record_end(std::int16_t account) {
  if (account < 0) return -1;
  return (static_cast<long>(account) + 1) * static_cast<long>(PLAYER_RECORD_SIZE);
}

// A record file that holds no record for the account (LORD reset the game
// and left an empty file, or the file is gone) gets none: a record written
// past the end would put zero bytes, blank characters, before it.
bool holds_record(long size, std::int16_t account, const std::string &path) {
  if (account >= 0 && size >= record_end(account)) return true;
  char line[400];
  std::snprintf(line, sizeof line, "%s holds no record for account %d: the character is not written back",
                path.c_str(), account);
  od_log_write(line);
  return false;
}

}  // namespace

void WritePlayerInfo(const PlayerRecord &record, std::int16_t account, int selector) {
  const FileNames names = files_for(selector);
  // A look before anything is written (CURRENT.DAY included); the file's size
  // is taken again under the lock.
  {
    struct stat status {};
    const std::string existing = resolve_path(names.record.c_str());
    const long size = ::stat(existing.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
    if (!holds_record(size, account, names.record)) return;
  }

  const std::string day_path = current_day_path();
  char day_mode[] = "r+b";
  if (StreamPtr day = myopen(day_path.c_str(), day_mode, SH_DENYRW)) {
    std::uint8_t bytes[2];
    le::put16(bytes, currentday);
    day->write(bytes, 2);
  } else {
    print_open_error("ERROR OPENING %s to write current day.\n\r", "ERROR Opening: %s to write current day",
                     day_path);
  }

  StreamPtr file = gopen(names.record.c_str(), ACCESS_BINARY | ACCESS_EXISTING, SHARE_EXCLUSIVE);
  if (!file) {
    print_open_error("`bright red`ERROR OPENING %s\n\r", "ERROR Opening: %s", names.record);
    return;
  }
  if (!holds_record(file->size(), account, names.record)) return;
  std::uint8_t bytes[EXTENSION_RECORD_SIZE];
  encode_player_record(record, bytes);
  if (!file->seek(static_cast<long>(account) * static_cast<long>(PLAYER_RECORD_SIZE))) return;
  file->write(bytes, PLAYER_RECORD_SIZE);
  file->close();

  StreamPtr extension = gopen(names.extension.c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
  if (!extension) {
    print_open_error("`bright red`ERROR OPENING %s\n\r", "ERROR Opening: %s", names.extension);
    return;
  }
  encode_extension_record(record, bytes);
  if (!extension->seek(static_cast<long>(account) * static_cast<long>(EXTENSION_RECORD_SIZE))) return;
  extension->write(bytes, EXTENSION_RECORD_SIZE);
}

PlayerRecord player;
PlayerRecord opponent;

}  // namespace tarn
