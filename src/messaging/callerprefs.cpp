// Each caller's settings (whom he ignores, notices, the bell) in TARNPREF.DAT,
// the receiver's filters built on them, and the name called at the fire.
//
// TARNPREF.DAT, in the program directory, 16 + n x 592 bytes, little-endian:
//   offset  width  field
//        0      8  magic "TARNPREF"
//        8      2  int16 version, 2
//       10      2  int16 record size, 592
//       12      2  int16 ignore list capacity, 20
//       14      2  zero
//       16  n x 592  one record per player of the board (game and account)
//                  that has something set, any order
// A record:
//        0      2  int16 account (record number in his game's PLAYER.DAT)
//        2     21  the account's LORD name, without colour codes, NUL-terminated
//       23      1  flags: bit 0 notices of others coming and going off,
//                  bit 1 bell when his name is called,
//                  bits 2-3 his characters: 0 as the board decides, 1 UTF-8,
//                  2 code page 437 (3 is no value),
//                  bit 4 reading mode (for a screen reader); bit 5 the
//                  sysop's word filter off for him; other bits zero
//       24      1  number of ignored callers, 0 to 20
//       25  20 x 23  the ignored callers, in the order they were ignored:
//                  int16 account, then his LORD name (21 bytes, NUL-terminated);
//                  unused places all zero
//      485      7  zero
//      492      4  uint32 the owner's game: game_key of his LORD directory
//                  (lorddata/gamepath.h); 0 for a first-version record that
//                  no node of its game has placed yet (see below)
//      496  20 x 4  uint32 the game of each ignored caller, place by place
//                  (0 as for the owner); unused places zero
//      576     12  zero
//      588      4  uint32 FNV-1a of bytes 0 to 587
// Version 1 (records of 496 bytes: bytes 0 to 491 as above, then the FNV-1a
// of bytes 0 to 491 at 492) kept one record per account number, whatever the
// game. It is still read: a record, and an ignored caller in it, belongs to
// the game whose player list holds its account under its name, and is placed
// there when a node of that game reads it; the next change writes version 2.
// A caller's ignores of people of IRC and of other boards' callers, who have
// no account here, are by name, in a record of a second kind (at most one per
// player, beside his record of the first kind or alone; version 2 only):
//        0      2  int16 -2 minus the owner's account (so always below -1)
//        2     21  the owner's LORD name, as above
//       23      1  zero
//       24      1  number of names, 1 to 10
//       25  10 x 46  the names as the fire shows them ("alice@IRC",
//                  "Mirel@South"), NUL-terminated, zero after; unused places
//                  all zero
//      485      7  zero
//      492      4  uint32 the owner's game, as above
//      496     92  zero
//      588      4  uint32 FNV-1a of bytes 0 to 587
// A record whose checksum or values are wrong, a second record of one player,
// and a piece of a record at the end are left out when the file is read (and
// logged); another magic, version or size means the file is not ours: nothing
// set. Writers read the file, change one player's record and write the whole
// file back under the exclusive lock; a record with nothing set is not kept.
// The names let a record whose account LORD deleted, or gave to a new player,
// drop out instead of passing to him.
#include "messaging/callerprefs.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "irc/irc.h"
#include "lorddata/player.h"
#include "lorddata/playerlist.h"
#include "messaging/exchangefiles.h"
#include "messaging/sendermark.h"
#include "messaging/wordfilter.h"
#include "sharefile/checksum.h"
#include "sharefile/littleendian.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

constexpr char MAGIC[8] = {'T', 'A', 'R', 'N', 'P', 'R', 'E', 'F'};
constexpr std::int16_t VERSION = 2;
constexpr std::int16_t OLD_VERSION = 1;
constexpr std::size_t NAME_SIZE = 21;
constexpr std::size_t FLAGS_AT = 23;
constexpr std::size_t COUNT_AT = 24;
constexpr std::size_t IGNORED_AT = 25;
constexpr std::size_t IGNORED_SIZE = 2 + NAME_SIZE;
constexpr std::size_t OWNER_GAME_AT = 492;
constexpr std::size_t IGNORED_GAMES_AT = OWNER_GAME_AT + 4;
constexpr std::size_t CHECK_AT = 588;
constexpr std::size_t OLD_CHECK_AT = 492;
static_assert(IGNORED_AT + PREFS_MAX_IGNORED * IGNORED_SIZE + 7 == OWNER_GAME_AT);
static_assert(IGNORED_GAMES_AT + PREFS_MAX_IGNORED * 4 + 12 == CHECK_AT);
static_assert(CHECK_AT + 4 == PREFS_RECORD_SIZE);
static_assert(OLD_CHECK_AT + 4 == PREFS_OLD_RECORD_SIZE);
constexpr std::uint8_t FLAG_NOTICES_OFF = 1;
constexpr std::uint8_t FLAG_BELL = 2;
constexpr std::uint8_t CHARSET_SHIFT = 2;
constexpr std::uint8_t CHARSET_MASK = 3 << CHARSET_SHIFT;
constexpr std::uint8_t FLAG_READING = 1 << 4;
constexpr std::uint8_t FLAG_FILTER_OFF = 1 << 5;

// How a name called stands out.
constexpr char CALLED_COLOUR[] = "`bright yellow on blue`";

std::uint32_t checksum(const std::uint8_t *bytes, std::size_t size) {
  return fnv1a32(bytes, size);
}

std::string prefs_path() {
  return std::string(doorpath) + PREFS_FILE_NAME;
}

void copy_name(char (&out)[NAME_SIZE], const char *name) {
  std::memset(out, 0, sizeof out);
  if (name != nullptr) std::memcpy(out, name, strnlen(name, NAME_SIZE - 1));
}

void encode_record(const CallerPrefs &entry, std::uint8_t *out) {
  std::memset(out, 0, PREFS_RECORD_SIZE);
  le::put16(out, entry.account);
  le::put_text(out + 2, NAME_SIZE, entry.name);
  out[FLAGS_AT] = static_cast<std::uint8_t>(
      (entry.notices_off ? FLAG_NOTICES_OFF : 0) | (entry.bell ? FLAG_BELL : 0) |
      (static_cast<std::uint8_t>(entry.charset) << CHARSET_SHIFT) | (entry.reading ? FLAG_READING : 0) |
      (entry.filter_off ? FLAG_FILTER_OFF : 0));
  const std::size_t count = std::min<std::size_t>(entry.ignored.size(), PREFS_MAX_IGNORED);
  out[COUNT_AT] = static_cast<std::uint8_t>(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t *slot = out + IGNORED_AT + i * IGNORED_SIZE;
    le::put16(slot, entry.ignored[i].account);
    le::put_text(slot + 2, NAME_SIZE, entry.ignored[i].name);
    le::put32(out + IGNORED_GAMES_AT + i * 4, static_cast<std::int32_t>(entry.ignored[i].game));
  }
  le::put32(out + OWNER_GAME_AT, static_cast<std::int32_t>(entry.game));
  le::put32(out + CHECK_AT, static_cast<std::int32_t>(checksum(out, CHECK_AT)));
}

bool all_zero(const std::uint8_t *from, const std::uint8_t *to) {
  return std::all_of(from, to, [](std::uint8_t b) { return b == 0; });
}

// A name field holds a name: not empty, no control bytes, terminated, zero
// after the terminator.
bool name_field_ok(const std::uint8_t *field) {
  const std::size_t length = strnlen(reinterpret_cast<const char *>(field), NAME_SIZE);
  if (length == 0 || length >= NAME_SIZE || !all_zero(field + length, field + NAME_SIZE)) return false;
  return std::none_of(field, field + length, [](std::uint8_t b) { return b < 0x20 || b == 0x7F; });
}

// A record of either version: `old` for the first, without the games.
bool decode_record(const std::uint8_t *in, bool old, CallerPrefs &entry) {
  const std::size_t check_at = old ? OLD_CHECK_AT : CHECK_AT;
  if (static_cast<std::uint32_t>(le::get32(in + check_at)) != checksum(in, check_at)) return false;
  const std::uint8_t flags = in[FLAGS_AT];
  const std::uint8_t count = in[COUNT_AT];
  if ((flags & ~(FLAG_NOTICES_OFF | FLAG_BELL | CHARSET_MASK | FLAG_READING | FLAG_FILTER_OFF)) != 0 ||
      count > PREFS_MAX_IGNORED)
    return false;
  if ((flags & CHARSET_MASK) == CHARSET_MASK) return false;
  if (!all_zero(in + IGNORED_AT + PREFS_MAX_IGNORED * IGNORED_SIZE, in + OWNER_GAME_AT)) return false;
  if (!old && !all_zero(in + IGNORED_GAMES_AT + PREFS_MAX_IGNORED * 4, in + CHECK_AT)) return false;
  entry = CallerPrefs{};
  entry.account = le::get16(in);
  if (entry.account < 0 || !name_field_ok(in + 2)) return false;
  if (!old) {
    entry.game = static_cast<GameKey>(le::get32(in + OWNER_GAME_AT));
  }
  le::get_text(entry.name, NAME_SIZE, in + 2);
  entry.notices_off = (flags & FLAG_NOTICES_OFF) != 0;
  entry.bell = (flags & FLAG_BELL) != 0;
  entry.filter_off = (flags & FLAG_FILTER_OFF) != 0;
  entry.charset = static_cast<CharsetChoice>((flags & CHARSET_MASK) >> CHARSET_SHIFT);
  entry.reading = (flags & FLAG_READING) != 0;
  for (std::size_t i = 0; i < PREFS_MAX_IGNORED; ++i) {
    const std::uint8_t *slot = in + IGNORED_AT + i * IGNORED_SIZE;
    const std::uint8_t *game = in + IGNORED_GAMES_AT + i * 4;
    if (i >= count) {
      if (!all_zero(slot, slot + IGNORED_SIZE) || (!old && !all_zero(game, game + 4))) return false;
      continue;
    }
    IgnoredCaller ignored;
    ignored.account = le::get16(slot);
    if (ignored.account < 0 || !name_field_ok(slot + 2)) return false;
    le::get_text(ignored.name, NAME_SIZE, slot + 2);
    if (!old) {
      ignored.game = static_cast<GameKey>(le::get32(game));
    }
    entry.ignored.push_back(ignored);
  }
  return !entry.nothing_set();
}

constexpr std::size_t NAMES_AT = 25;
constexpr std::size_t NAME_SLOT = PREFS_IGNORED_NAME_MAX + 1;
static_assert(NAMES_AT + PREFS_MAX_IGNORED_NAMES * NAME_SLOT + 7 == OWNER_GAME_AT);

// The main part of an entry: what the record of the first kind holds.
bool main_part_set(const CallerPrefs &entry) {
  CallerPrefs main = entry;
  main.ignored_names.clear();
  return !main.nothing_set();
}

void encode_names_record(const CallerPrefs &entry, std::uint8_t *out) {
  std::memset(out, 0, PREFS_RECORD_SIZE);
  le::put16(out, static_cast<std::int16_t>(-2 - entry.account));
  le::put_text(out + 2, NAME_SIZE, entry.name);
  const std::size_t count = std::min<std::size_t>(entry.ignored_names.size(), PREFS_MAX_IGNORED_NAMES);
  out[COUNT_AT] = static_cast<std::uint8_t>(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string &name = entry.ignored_names[i];
    std::memcpy(out + NAMES_AT + i * NAME_SLOT, name.data(), std::min(name.size(), PREFS_IGNORED_NAME_MAX));
  }
  le::put32(out + OWNER_GAME_AT, static_cast<std::int32_t>(entry.game));
  le::put32(out + CHECK_AT, static_cast<std::int32_t>(checksum(out, CHECK_AT)));
}

// A record of the second kind: the owner's account and name, and the names.
bool decode_names_record(const std::uint8_t *in, CallerPrefs &entry) {
  if (static_cast<std::uint32_t>(le::get32(in + CHECK_AT)) != checksum(in, CHECK_AT)) return false;
  const std::int16_t field = le::get16(in);
  const std::uint8_t count = in[COUNT_AT];
  if (field > -2 || in[FLAGS_AT] != 0 || count == 0 || count > PREFS_MAX_IGNORED_NAMES) return false;
  if (!all_zero(in + NAMES_AT + PREFS_MAX_IGNORED_NAMES * NAME_SLOT, in + OWNER_GAME_AT)) return false;
  if (!all_zero(in + IGNORED_GAMES_AT, in + CHECK_AT)) return false;
  if (!name_field_ok(in + 2)) return false;
  entry = CallerPrefs{};
  entry.account = static_cast<std::int16_t>(-2 - field);
  entry.game = static_cast<GameKey>(le::get32(in + OWNER_GAME_AT));
  le::get_text(entry.name, NAME_SIZE, in + 2);
  for (std::size_t i = 0; i < PREFS_MAX_IGNORED_NAMES; ++i) {
    const std::uint8_t *slot = in + NAMES_AT + i * NAME_SLOT;
    if (i >= count) {
      if (!all_zero(slot, slot + NAME_SLOT)) return false;
      continue;
    }
    const std::size_t length = strnlen(reinterpret_cast<const char *>(slot), NAME_SLOT);
    if (length == 0 || length >= NAME_SLOT || !all_zero(slot + length, slot + NAME_SLOT)) return false;
    if (std::any_of(slot, slot + length, [](std::uint8_t b) { return b < 0x20 || b == 0x7F; })) return false;
    entry.ignored_names.emplace_back(reinterpret_cast<const char *>(slot), length);
  }
  return true;
}

// The largest file of this kind a board can have: one record for each
// account LORD can number. Anything larger is damaged, and is never read
// into memory.
constexpr long MAX_FILE_SIZE = static_cast<long>(PREFS_HEADER_SIZE + (INT16_MAX + 1L) * PREFS_RECORD_SIZE);

// What a read found.
enum class Contents { empty, ours, damaged_ours, foreign, too_large };

std::string why_unsaved;  // unsaved_prefs_text

struct FileImage {
  std::vector<std::uint8_t> bytes;
  bool too_large = false;
};

FileImage read_whole(Stream &file, long limit = MAX_FILE_SIZE) {
  FileImage image;
  const long size = file.size();
  if (size > limit) {
    image.too_large = true;
    return image;
  }
  if (size <= 0 || !file.seek(0)) return image;
  image.bytes.resize(static_cast<std::size_t>(size));
  image.bytes.resize(file.read(image.bytes.data(), image.bytes.size()));
  return image;
}

// Whether a file that decode_prefs refused is still ours (our magic and no
// later version: damaged, and rewritten by the next change) or another
// program's or a later version's (left as it is).
bool ours_though_damaged(const std::vector<std::uint8_t> &bytes) {
  if (bytes.size() < sizeof MAGIC || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0) return false;
  return bytes.size() < 10 || le::get16(bytes.data() + 8) <= VERSION;
}

// The file's entries; a damaged file or damaged records are logged.
std::vector<CallerPrefs> decode_logged(const FileImage &image, const std::string &path, Contents &contents) {
  std::vector<CallerPrefs> entries;
  contents = Contents::empty;
  if (image.too_large) {
    contents = Contents::too_large;
    od_log_write(("Damaged, read as nothing set and left as it is: " + path + " is larger than " +
                  std::to_string(MAX_FILE_SIZE) + " bytes, more than any board's accounts fill")
                     .c_str());
    return entries;
  }
  const std::vector<std::uint8_t> &bytes = image.bytes;
  if (bytes.empty()) return entries;
  int damaged = 0;
  contents = Contents::ours;
  if (!decode_prefs(bytes.data(), bytes.size(), entries, damaged)) {
    entries.clear();
    if (ours_though_damaged(bytes)) {
      contents = Contents::damaged_ours;
      od_log_write(("Damaged, read as nothing set: " + path).c_str());
    } else {
      contents = Contents::foreign;
      od_log_write(("Damaged, read as nothing set: " + path +
                    " is another program's or a later version's, and is left as it is")
                       .c_str());
    }
  } else if (damaged > 0) {
    od_log_write(("Damaged records left out: " + std::to_string(damaged) + " in " + path).c_str());
  }
  return entries;
}

std::vector<CallerPrefs> decode_logged(const FileImage &image, const std::string &path) {
  Contents contents;
  return decode_logged(image, path, contents);
}

bool same_name(const char *a, const char *b) {
  return strcasecmp(a, b) == 0;
}

GameKey game_key_of(const char *lord_directory) {
  return lord_directory != nullptr && lord_directory[0] != '\0' ? game_key(lord_directory) : 0;
}

}  // namespace

bool CallerPrefs::ignores_name(const std::string &name) const {
  // Under IRC's case mapping, as the server tells nicks apart: "[]\\~" are
  // the capitals of "{}|^", so a changed bracket is the same person.
  const std::string key = irc::folded(name);
  return std::any_of(ignored_names.begin(), ignored_names.end(),
                     [&](const std::string &n) { return irc::folded(n) == key; });
}

bool CallerPrefs::ignores(const PlayerId &other) const {
  return std::any_of(ignored.begin(), ignored.end(),
                     [&other](const IgnoredCaller &c) { return c.who() == other; });
}

std::vector<std::uint8_t> encode_prefs(const std::vector<CallerPrefs> &entries) {
  std::vector<std::uint8_t> image(PREFS_HEADER_SIZE, 0);
  std::memcpy(image.data(), MAGIC, sizeof MAGIC);
  le::put16(image.data() + 8, VERSION);
  le::put16(image.data() + 10, static_cast<std::int16_t>(PREFS_RECORD_SIZE));
  le::put16(image.data() + 12, static_cast<std::int16_t>(PREFS_MAX_IGNORED));
  for (const CallerPrefs &entry : entries) {
    if (entry.nothing_set() || entry.account < 0) continue;
    if (main_part_set(entry)) {
      const std::size_t at = image.size();
      image.resize(at + PREFS_RECORD_SIZE);
      encode_record(entry, image.data() + at);
    }
    // The kind is told by -2 minus the account, which the last account
    // LORD can number leaves no room for.
    if (!entry.ignored_names.empty() && entry.account < INT16_MAX) {
      const std::size_t at = image.size();
      image.resize(at + PREFS_RECORD_SIZE);
      encode_names_record(entry, image.data() + at);
    }
  }
  return image;
}

bool decode_prefs(const std::uint8_t *bytes, std::size_t size, std::vector<CallerPrefs> &entries,
                  int &damaged) {
  entries.clear();
  damaged = 0;
  if (size < PREFS_HEADER_SIZE || std::memcmp(bytes, MAGIC, sizeof MAGIC) != 0) return false;
  const std::int16_t version = le::get16(bytes + 8);
  const bool old = version == OLD_VERSION;
  const std::size_t record_size = old ? PREFS_OLD_RECORD_SIZE : PREFS_RECORD_SIZE;
  if ((version != VERSION && !old) || le::get16(bytes + 10) != static_cast<std::int16_t>(record_size) ||
      le::get16(bytes + 12) != static_cast<std::int16_t>(PREFS_MAX_IGNORED) || le::get16(bytes + 14) != 0) {
    return false;
  }
  const std::size_t records = (size - PREFS_HEADER_SIZE) / record_size;
  if ((size - PREFS_HEADER_SIZE) % record_size != 0) ++damaged;  // a writer died in the middle
  std::vector<CallerPrefs> names_records;
  for (std::size_t i = 0; i < records; ++i) {
    const std::uint8_t *record = bytes + PREFS_HEADER_SIZE + i * record_size;
    if (!old && le::get16(record) <= -2) {
      CallerPrefs names;
      const bool ok = decode_names_record(record, names);
      const bool repeated = ok && std::any_of(names_records.begin(), names_records.end(),
                                              [&](const CallerPrefs &e) { return e.who() == names.who(); });
      if (!ok || repeated) {
        ++damaged;
      } else {
        names_records.push_back(std::move(names));
      }
      continue;
    }
    CallerPrefs entry;
    const bool ok = decode_record(record, old, entry);
    const bool repeated = ok && std::any_of(entries.begin(), entries.end(),
                                            [&](const CallerPrefs &e) { return e.who() == entry.who(); });
    if (!ok || repeated) {
      ++damaged;
      continue;
    }
    entries.push_back(std::move(entry));
  }
  // The names go to their owner's entry, or make one; a record of a name
  // other than its account's record says is damaged.
  for (CallerPrefs &names : names_records) {
    const auto owner = std::find_if(entries.begin(), entries.end(),
                                    [&](const CallerPrefs &e) { return e.who() == names.who(); });
    if (owner == entries.end()) {
      entries.push_back(std::move(names));
    } else if (same_name(owner->name, names.name)) {
      owner->ignored_names = std::move(names.ignored_names);
    } else {
      ++damaged;
    }
  }
  return true;
}

bool LordRoster::holds(std::int16_t account, const char *name) const {
  if (!known) return true;
  if (account < 0 || static_cast<std::size_t>(account) >= names.size()) return false;
  const std::string &now = names[static_cast<std::size_t>(account)];
  return !now.empty() && same_name(now.c_str(), name);
}

LordRoster read_roster(const char *lord_directory) {
  LordRoster roster;
  if (lord_directory == nullptr || lord_directory[0] == '\0') return roster;
  std::string directory = lord_directory;
  if (!directory.empty() && directory.back() != '/' && directory.back() != '\\') directory += '/';
  const std::string path = directory + "PLAYER.DAT";
  if (!file_exists(path.c_str())) return roster;
  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY | ACCESS_EXISTING, SHARE_READ);
  if (!file) return roster;
  // Never more than LORD can number; a larger file judges nobody gone.
  const FileImage image = read_whole(*file, static_cast<long>((INT16_MAX + 1L) * PLAYER_RECORD_SIZE));
  file->close();
  if (image.too_large) return roster;
  const std::vector<std::uint8_t> &bytes = image.bytes;
  roster.known = true;
  for (std::size_t at = 0; at + 1 + 20 <= bytes.size() && roster.names.size() <= INT16_MAX;
       at += PLAYER_RECORD_SIZE) {
    char name[21] = {};
    std::memcpy(name, bytes.data() + at + 1, std::min<std::size_t>(bytes[at], 20));
    std::string plain = strip(name);
    // LORD marks a deleted player with the name X.
    if (plain == "X" || plain == "x") plain.clear();
    roster.names.push_back(plain);
  }
  return roster;
}

void prune_prefs(std::vector<CallerPrefs> &entries, const LordRoster &roster, GameKey game) {
  if (!roster.known || game == 0) return;
  // First-version entries and ignored callers whom this game's list holds are this game's.
  // (A first-version file holds no entry of the second: none can repeat another.)
  auto place = [&](GameKey &of, std::int16_t account, const char *name) {
    if (of == 0 && roster.holds(account, name)) of = game;
  };
  for (CallerPrefs &entry : entries) {
    const bool was_old = entry.game == 0;
    place(entry.game, entry.account, entry.name);
    // Whom a first-version entry ignored were callers of its owner's game.
    for (IgnoredCaller &c : entry.ignored) {
      if (was_old && entry.game == game) place(c.game, c.account, c.name);
    }
  }
  std::erase_if(entries,
                [&](const CallerPrefs &e) { return e.game == game && !roster.holds(e.account, e.name); });
  for (CallerPrefs &entry : entries) {
    std::erase_if(entry.ignored, [&](const IgnoredCaller &c) {
      return (c.game == game || (entry.game == game && c.game == 0)) && !roster.holds(c.account, c.name);
    });
  }
  std::erase_if(entries, [](const CallerPrefs &e) { return e.nothing_set(); });
}

std::vector<CallerPrefs> read_all_prefs(const char *lord_directory) {
  const std::string path = prefs_path();
  if (!file_exists(path.c_str())) return {};
  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY | ACCESS_EXISTING, SHARE_READ);
  if (!file) return {};
  const FileImage image = read_whole(*file);
  file->close();
  std::vector<CallerPrefs> entries = decode_logged(image, path);
  prune_prefs(entries, read_roster(lord_directory), game_key_of(lord_directory));
  return entries;
}

namespace {

// The read-modify-write under the exclusive lock; `edit` changes the entries.
bool rewrite_prefs(const char *lord_directory, const std::function<void(std::vector<CallerPrefs> &)> &edit) {
  const std::string path = prefs_path();
  // Read before the lock is taken: the player list is LORD's, and nodes
  // waiting for this file should not wait for it too.
  const LordRoster roster = read_roster(lord_directory);
  why_unsaved.clear();
  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
  if (!file) return false;  // gopen has said why
  Contents contents;
  std::vector<CallerPrefs> entries = decode_logged(read_whole(*file), path, contents);
  // Every caller's settings are in it, in a form this version cannot read:
  // rewriting it would lose them all.
  if (contents == Contents::foreign || contents == Contents::too_large) {
    why_unsaved = contents == Contents::foreign
                      ? "the settings file is another program's or a later version's, and stays as it is"
                      : "the settings file is damaged (far too large) and stays as it is; tell your SysOp";
    return false;
  }
  prune_prefs(entries, roster, game_key_of(lord_directory));
  edit(entries);
  const std::vector<std::uint8_t> image = encode_prefs(entries);
  const bool written = file->seek(0) && file->write(image.data(), image.size()) &&
                       file->truncate(static_cast<long>(image.size()));
  if (!written) od_log_write(("ERROR Writing: " + path).c_str());
  return written;
}

}  // namespace

const std::string &unsaved_prefs_text() {
  return why_unsaved;
}

bool change_prefs(const char *lord_directory, std::int16_t account, const char *name,
                  const std::function<void(CallerPrefs &)> &change, CallerPrefs *result) {
  CallerPrefs changed;
  // Without a directory: this visit's game.
  const GameKey game = lord_directory != nullptr ? game_key(lord_directory) : this_game_key();
  const bool written = rewrite_prefs(lord_directory, [&](std::vector<CallerPrefs> &entries) {
    auto found = std::find_if(entries.begin(), entries.end(), [&](const CallerPrefs &e) {
      return e.who() == PlayerId{game, account};
    });
    if (found == entries.end()) {
      CallerPrefs fresh;
      fresh.account = account;
      fresh.game = game;
      copy_name(fresh.name, name);
      entries.push_back(fresh);
      found = entries.end() - 1;
    }
    change(*found);
    found->account = account;
    found->game = game;
    // An ignored caller named without his game is one of the owner's.
    for (IgnoredCaller &c : found->ignored) {
      if (c.game == 0) c.game = game;
    }
    if (found->ignored.size() > PREFS_MAX_IGNORED) found->ignored.resize(PREFS_MAX_IGNORED);
    if (found->ignored_names.size() > PREFS_MAX_IGNORED_NAMES)
      found->ignored_names.resize(PREFS_MAX_IGNORED_NAMES);
    changed = *found;
    if (found->nothing_set()) entries.erase(found);
  });
  if (result != nullptr) *result = changed;
  return written;
}

bool clear_prefs(const PlayerId &owner, const char *name, bool *found) {
  bool was = false;
  // No pruning here: the sysop names the player he means. A first-version
  // record not placed in its game yet is his when it bears his name.
  const bool written = rewrite_prefs(nullptr, [&](std::vector<CallerPrefs> &entries) {
    was = std::erase_if(entries, [&](const CallerPrefs &e) {
            return e.who() == owner ||
                   (e.game == 0 && e.account == owner.account && name != nullptr && same_name(e.name, name));
          }) > 0;
  });
  if (found != nullptr) *found = was;
  return written;
}

// The caller of this visit.
namespace {

struct FileSeen {
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileSeen &) const = default;
};

// How often a look at a file missing under its exact name searches the
// directory for another spelling (a file copied in by hand). The program
// directory changes with every line said, as the inboxes come and go, so a
// search at every look would read it for every line on every node.
constexpr std::uint64_t OTHER_SPELLING_EVERY_MS = 10000;

struct SpellingSearch {
  std::string found;  // the name found, or the path as written
  std::uint64_t at = 0;
  bool made = false;
};

FileSeen look_at(const std::string &path) {
  FileSeen seen;
  struct stat status {};
  // The exact name first: this program writes the file under it.
  if (::stat(path.c_str(), &status) != 0) {
    static std::unordered_map<std::string, SpellingSearch> searches;
    SpellingSearch &search = searches[path];
    const std::uint64_t now = odk::now_ms();
    if (!search.made || now - search.at >= OTHER_SPELLING_EVERY_MS)
      search = {resolve_path(path.c_str()), now, true};
    if (search.found == path || ::stat(search.found.c_str(), &status) != 0) return seen;
  }
  seen.present = true;
  seen.device = status.st_dev;
  seen.inode = status.st_ino;
  seen.size = status.st_size;
  seen.changed_ns = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  return seen;
}

struct OwnPrefs {
  bool started = false;
  CallerPrefs prefs;
  FileSeen seen;
  // LORD's player list as last read: a record deleted or given to a new
  // player there ends what the settings say of its old owner.
  FileSeen players_seen;
  std::string handle;
};

std::string players_path() {
  std::string directory = thisgamepath;
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory + "PLAYER.DAT";
}

OwnPrefs &own() {
  static OwnPrefs state;
  return state;
}

// The own entry out of the file's entries (pruned already).
void take_own(const std::vector<CallerPrefs> &entries) {
  OwnPrefs &state = own();
  CallerPrefs mine;
  mine.account = state.prefs.account;
  mine.game = state.prefs.game;
  copy_name(mine.name, state.prefs.name);
  for (const CallerPrefs &e : entries) {
    if (e.who() == mine.who() && same_name(e.name, mine.name)) mine = e;
  }
  state.prefs = mine;
}

void reload_own() {
  OwnPrefs &state = own();
  state.seen = look_at(prefs_path());
  state.players_seen = look_at(players_path());
  take_own(state.seen.present ? read_all_prefs(thisgamepath) : std::vector<CallerPrefs>{});
}

}  // namespace

void start_own_prefs(std::int16_t account, const char *name) {
  OwnPrefs &state = own();
  state = OwnPrefs{};
  state.started = true;
  state.prefs.account = account;
  copy_name(state.prefs.name, name);
  state.prefs.game = this_game_key();
  sender_id = PlayerId{state.prefs.game, account};
  reload_own();
}

void refresh_own_prefs() {
  OwnPrefs &state = own();
  if (state.started &&
      (!(look_at(prefs_path()) == state.seen) || !(look_at(players_path()) == state.players_seen)))
    reload_own();
}

const CallerPrefs &own_prefs() {
  return own().prefs;
}

bool change_own_prefs(const std::function<void(CallerPrefs &)> &change) {
  OwnPrefs &state = own();
  CallerPrefs result;
  if (state.started && change_prefs(thisgamepath, state.prefs.account, state.prefs.name, change, &result)) {
    state.seen = look_at(prefs_path());
    state.prefs = result;
    return true;
  }
  // Not saved: it holds for this visit.
  change(state.prefs);
  return false;
}

bool wants_utf8(CharsetChoice own, OdUtf8 board, int answered) {
  if (own != CharsetChoice::board) return own == CharsetChoice::utf8;
  if (board != OdUtf8::automatic) return board == OdUtf8::yes;
  return answered == 1;
}

namespace {

// How long a terminal has to answer where its cursor went. A terminal that
// answers does so within a round trip; one that does not costs this once.
constexpr int CHARSET_ANSWER_MS = 1000;
constexpr int NOT_ASKED = -2;
int terminal_answer = NOT_ASKED;

}  // namespace

void apply_caller_charset() {
  if (od_settings.connection_kind == OdConnection::local) return;
  const CharsetChoice own = own_prefs().charset;
  if (own == CharsetChoice::board && od_settings.utf8_remote == OdUtf8::automatic &&
      terminal_answer == NOT_ASKED) {
    terminal_answer = odk::probe_caller_utf8(CHARSET_ANSWER_MS);
  }
  const bool utf8 = wants_utf8(own, od_settings.utf8_remote, terminal_answer);
  odk::set_caller_utf8(utf8);
  const char *why = own != CharsetChoice::board                    ? "his own choice"
                    : od_settings.utf8_remote != OdUtf8::automatic ? "RemoteUTF8"
                    : terminal_answer >= 0                         ? "his terminal's answer"
                                                                   : "no answer from his terminal";
  od_log_write(
      (std::string("Caller's characters: ") + (utf8 ? "UTF-8" : "code page 437") + " (" + why + ")").c_str());
}

bool ignores_me(const PlayerId &other) {
  if (!sender_id.known()) return false;
  for (const CallerPrefs &e : read_all_prefs(thisgamepath)) {
    if (e.who() == other) return e.ignores(sender_id);
  }
  return false;
}

bool wanted_from(const std::optional<SenderMark> &mark) {
  if (!mark || sent_by_me(*mark)) return true;
  const CallerPrefs &prefs = own_prefs();
  if (mark->game != 0 && prefs.ignores(mark->who())) return false;
  if (mark->kind == SenderKind::notice && prefs.notices_off) return false;
  return true;
}

bool wanted_remote(const RemoteMark &mark) {
  const CallerPrefs &prefs = own_prefs();
  if (prefs.ignores_name(mark.name)) return false;
  return !(mark.kind == SenderKind::notice && prefs.notices_off);
}

void set_called_handle(const char *handle) {
  own().handle = handle != nullptr ? handle : "";
}

std::vector<std::pair<std::size_t, std::size_t>> called_name_spans(const char *text,
                                                                   const std::vector<std::string> &names) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  const std::string_view whole = text != nullptr ? text : "";
  const char delimiter = od_settings.colour_delimiter;
  // The visible characters and where each stands in the text. As the kit reads
  // colours: text between two delimiters is a colour description; a delimiter
  // without its partner is shown as text.
  std::string visible;
  std::vector<std::size_t> at;
  for (std::size_t pos = 0; pos < whole.size();) {
    if (delimiter != '\0' && whole[pos] == delimiter) {
      const std::size_t close = whole.find(delimiter, pos + 1);
      if (close != std::string_view::npos) {
        pos = close + 1;
        continue;
      }
    }
    visible += static_cast<char>(std::tolower(static_cast<unsigned char>(whole[pos])));
    at.push_back(pos);
    ++pos;
  }
  auto word_char = [&](std::size_t i) { return std::isalnum(static_cast<unsigned char>(visible[i])) != 0; };
  for (const std::string &name : names) {
    std::string wanted;
    for (char c : name) wanted += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
    if (wanted.empty() || wanted.find_first_not_of(' ') == std::string::npos) continue;
    for (std::size_t found = visible.find(wanted); found != std::string::npos;
         found = visible.find(wanted, found + 1)) {
      const std::size_t end = found + wanted.size();
      if ((found > 0 && word_char(found - 1)) || (end < visible.size() && word_char(end))) continue;
      const std::size_t start = at[found], stop = at[end - 1] + 1;
      // Only a name written in one piece, with no colour description inside.
      if (stop - start != wanted.size()) continue;
      const bool overlaps = std::any_of(spans.begin(), spans.end(), [&](const auto &s) {
        return start < s.first + s.second && s.first < stop;
      });
      if (!overlaps) spans.emplace_back(start, stop - start);
    }
  }
  std::sort(spans.begin(), spans.end());
  return spans;
}

std::vector<std::string> called_names(const std::string &handle, const std::string &lord_name) {
  // Words too common to be somebody's name, however they are written.
  static constexpr const char *SMALL_WORDS[] = {"the", "and", "of",  "von", "van", "der", "den", "del",
                                                "des", "les", "los", "las", "das", "die", "dem", "for"};
  std::vector<std::string> names;
  auto add = [&names](const std::string &name) {
    if (name.empty()) return;
    const bool known = std::any_of(names.begin(), names.end(),
                                   [&](const std::string &n) { return same_name(n.c_str(), name.c_str()); });
    if (!known) names.push_back(name);
  };
  add(handle);
  add(lord_name);
  for (const std::string &whole : {handle, lord_name}) {
    std::size_t pos = 0;
    while (pos < whole.size()) {
      const std::size_t start = whole.find_first_not_of(' ', pos);
      if (start == std::string::npos) break;
      const std::size_t end = std::min(whole.find(' ', start), whole.size());
      const std::string word = whole.substr(start, end - start);
      const std::size_t letters =
          static_cast<std::size_t>(std::count_if(word.begin(), word.end(), [](char c) {
            return std::isalpha(static_cast<unsigned char>(c)) || c < 0;
          }));
      const bool small = std::any_of(std::begin(SMALL_WORDS), std::end(SMALL_WORDS),
                                     [&](const char *w) { return same_name(w, word.c_str()); });
      if (letters >= 3 && !small) add(word);
      pos = end;
    }
  }
  return names;
}

void show_chat_line(const char *raw, const std::optional<SenderMark> &mark) {
  // The sysop's word filter masks here, at the receiver: a caller who turned
  // it off sees the line as it was said. His own lines come back masked, as
  // the others see them.
  const std::string whole = filtered_for_caller(std::string(raw, strnlen(raw, TEXT_FIELD_SIZE - 1)).c_str());
  const char *text = whole.c_str();
  if (mark && sent_by_me(*mark)) {
    show_chat_line_text(text);
    return;
  }
  const std::vector<std::string> names = called_names(own().handle, player.plain_name);
  const auto spans = called_name_spans(whole.c_str(), names);
  if (spans.empty()) {
    show_chat_line_text(text);
    return;
  }
  if (own_prefs().bell) od_putch('\a');
  std::size_t pos = 0;
  for (const auto &[start, length] : spans) {
    show_record_text(whole.substr(pos, start - pos).c_str());
    const int colour = od_settings.current_attribute;
    od_printf("%s", CALLED_COLOUR);
    show_record_text(whole.substr(start, length).c_str());
    od_set_attrib(colour);
    pos = start + length;
  }
  show_chat_line_text(whole.substr(pos).c_str());  // the rest and the line end
}

}  // namespace tarn
