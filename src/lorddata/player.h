// LORD's character record (PLAYER.DAT, NPC.DAT: 236 bytes) and the family's
// extension record (PLAYERS.INV, NPCS.INV: 720 bytes), their field-by-field
// little-endian codecs, and GetPlayerInfo / WritePlayerInfo. Strings are a
// length byte and a fixed field whose bytes after the length are kept as read.
// LORD's own contract: 236-byte PLAYER.DAT records by account, a name of "X"
// marks a deleted character, on_now is 1 while the player is in the game, and
// LORD colour codes are a backquote and one character ("`0" bright green,
// "`2" dark green, "`4" dark red, "`@" bright red).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

constexpr std::size_t PLAYER_RECORD_SIZE = 236;
constexpr std::size_t EXTENSION_RECORD_SIZE = 720;

// Selector of GetPlayerInfo / WritePlayerInfo.
constexpr int SELECT_PLAYER = 0;  // PLAYER.DAT in the LORD directory, PLAYERS.INV
constexpr int SELECT_NPC = 1;     // NPC.DAT, NPCS.INV in the program directory

struct PlayerRecord {
  // File fields, in file order (offsets in player.cpp).
  char name[21];
  char real_name[51];
  std::int16_t hit_points;
  std::int16_t lord_word_74;
  std::int16_t lord_word_76;
  std::int16_t hit_max;
  std::int16_t weapon_number;
  char weapon[21];
  std::int16_t lord_word_103;
  std::int16_t forest_fights;
  std::int16_t player_fights;
  std::int32_t gold;
  std::int32_t bank;
  std::int16_t defence;
  std::int16_t strength;
  std::int16_t charm;
  std::int16_t lord_word_123;
  std::int16_t lord_word_125;
  std::int16_t level;
  std::int16_t lord_word_129;
  char armour[21];
  std::int16_t armour_number;
  std::uint8_t dead;
  std::uint8_t lord_byte_155;
  std::int16_t gems;
  std::int32_t experience;
  std::uint8_t sex;
  std::uint8_t lord_byte_163;
  std::int16_t lord_word_164;
  std::int16_t lays;
  std::int16_t lord_word_168;
  std::uint8_t on_now;
  std::int16_t day_stamp;
  char lord_text_173[6];
  std::uint8_t class_;  // 1 knight, 2 mage, otherwise thief
  std::int16_t horse;
  char lord_text_182[26];
  std::int16_t married_to;
  std::int16_t kids;
  std::int16_t wins;
  std::uint8_t knight_skill;
  std::uint8_t mystic_skill;
  std::uint8_t thief_skill;
  std::uint8_t knight_uses;
  std::uint8_t mystic_uses;
  std::uint8_t thief_uses;
  std::uint8_t lord_byte_220;
  std::int16_t lord_word_221;
  std::int32_t lord_long_223;
  std::int16_t kills;
  std::int16_t lord_word_229;
  std::uint8_t lord_bytes_231[5];

  // Worked out on reading.
  char plain_name[21];
  std::int16_t account;
  std::int16_t is_npc;

  // The extension record.
  std::int16_t ext_items[20];
  std::int16_t ext_counts[20];
  char ext_lines[5][80];
  char ext_line6[78];
  std::int16_t resurrections;
  char ext_death_cry[80];
  char ext_victory[77];
  std::int16_t ext_day;
};

// Codecs: exact bytes, no I/O. decode_* reads at most `size` bytes; fields that
// lie beyond keep their values and a string whose length byte is missing is
// empty. They return the number of bytes consumed.
void encode_player_record(const PlayerRecord &record, std::uint8_t out[PLAYER_RECORD_SIZE]);
std::size_t decode_player_record(const std::uint8_t *bytes, std::size_t size, PlayerRecord &record);
void encode_extension_record(const PlayerRecord &record, std::uint8_t out[EXTENSION_RECORD_SIZE]);
// Returns the check byte read (or -1 when the record was short of it).
int decode_extension_record(const std::uint8_t *bytes, std::size_t size, PlayerRecord &record);
void reset_extension(PlayerRecord &record, bool file_missing);

// 0, or -1 when the account cannot be positioned to.
int GetPlayerInfo(PlayerRecord &record, std::int16_t account, int selector);
// GetPlayerInfo for a record that must be whole: false, with `record` left as
// it was, when the record file does not open or holds no whole record for the
// account. A record that could not be read is never taken for a character
// (the caller's own would be an empty one, dead at 0 hit points).
bool read_whole_character(PlayerRecord &record, std::int16_t account, int selector);
// A player of the game the kit's door-information path points at, from its
// PLAYER.DAT alone (account and plain_name set, the extension fields left as
// they were). For another LORD game of the board: the family's extension
// records and message files are numbered by this game's accounts, so reading
// them for another game's character would take them for a previous owner's
// and reset them, deleting his messages. False when the record is not whole.
bool read_player_record_only(PlayerRecord &record, std::int16_t account);
// Never creates the record file and never writes a record past its end (the
// game was reset meanwhile): such a write is skipped and logged.
void WritePlayerInfo(const PlayerRecord &record, std::int16_t account, int selector);

// The caller (set by the hand-off) and the chosen target (set by the target
// search), one copy per process beside the rest of the visit's state.
extern PlayerRecord player;
extern PlayerRecord opponent;

}  // namespace tarn
