// Character and extension records: the codecs against bytes packed here by
// offset, and GetPlayerInfo / WritePlayerInfo on a board in a temporary
// directory.
#include "lorddata/player.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "doorkit/testing.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "support/file_text.h"
#include "support/temp_board.h"

namespace tarn {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::read_bytes;
using testing::write_file;

// Stores the low byte first. Negative values come out in two's complement: -2 with width 2 gives
// FE FF.
void put(Bytes &bytes, std::size_t offset, std::size_t width, std::int64_t value) {
  for (std::size_t i = 0; i < width; ++i)
    bytes[offset + i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
}

// Writes a length byte and then the characters, without a NUL. The field's width is not checked,
// so a text that is too long would run into the next field.
void put_text(Bytes &bytes, std::size_t offset, const std::string &text) {
  bytes[offset] = static_cast<std::uint8_t>(text.size());
  std::memcpy(bytes.data() + offset + 1, text.data(), text.size());
}

// One number field of the character record: where it lies and how to read it back.
struct NumberField {
  std::size_t offset;
  std::size_t width;
  std::int64_t value;
  // Widens each member to 64 bits so that one comparison serves every width. The sign still
  // counts: a member of the wrong signedness gives back another number than the one packed.
  std::function<std::int64_t(const PlayerRecord &)> get;
};

// The member's name is pasted into a small lambda. That also admits array elements such as
// lord_bytes_231[0], which a pointer to member could not name.
#define FIELD(off, width, value, member)                                              \
  NumberField {                                                                       \
    off, width, value, [](const PlayerRecord &r) -> std::int64_t { return r.member; } \
  }

// Offsets are written out by hand rather than taken from the codec, so a shifted field cannot
// agree with itself. The values are chosen to show mistakes: 0x1234 reveals swapped bytes,
// negative numbers a lost sign, and 200 in a single byte a sign that should not be there.
const std::vector<NumberField> &number_fields() {
  static const std::vector<NumberField> fields = {
      FIELD(72, 2, 31000, hit_points),
      FIELD(74, 2, -2, lord_word_74),
      FIELD(76, 2, 0x1234, lord_word_76),
      FIELD(78, 2, 32000, hit_max),
      FIELD(80, 2, 7, weapon_number),
      FIELD(103, 2, -300, lord_word_103),
      FIELD(105, 2, 14, forest_fights),
      FIELD(107, 2, 3, player_fights),
      FIELD(109, 4, 2000000000, gold),
      FIELD(113, 4, -5, bank),
      FIELD(117, 2, 250, defence),
      FIELD(119, 2, 251, strength),
      FIELD(121, 2, 252, charm),
      FIELD(123, 2, 253, lord_word_123),
      FIELD(125, 2, 254, lord_word_125),
      FIELD(127, 2, 12, level),
      FIELD(129, 2, 255, lord_word_129),
      FIELD(152, 2, 9, armour_number),
      FIELD(154, 1, 5, dead),
      FIELD(155, 1, 200, lord_byte_155),
      FIELD(156, 2, 77, gems),
      FIELD(158, 4, 123456789, experience),
      FIELD(162, 1, 1, sex),
      FIELD(163, 1, 99, lord_byte_163),
      FIELD(164, 2, 164, lord_word_164),
      FIELD(166, 2, 42, lays),
      FIELD(168, 2, 168, lord_word_168),
      FIELD(170, 1, 1, on_now),
      FIELD(171, 2, 4711, day_stamp),
      FIELD(179, 1, 2, class_),
      FIELD(180, 2, 1, horse),
      FIELD(208, 2, -1, married_to),
      FIELD(210, 2, 4, kids),
      FIELD(212, 2, 3, wins),
      FIELD(214, 1, 11, knight_skill),
      FIELD(215, 1, 12, mystic_skill),
      FIELD(216, 1, 13, thief_skill),
      FIELD(217, 1, 14, knight_uses),
      FIELD(218, 1, 15, mystic_uses),
      FIELD(219, 1, 16, thief_uses),
      FIELD(220, 1, 17, lord_byte_220),
      FIELD(221, 2, -221, lord_word_221),
      FIELD(223, 4, -223223, lord_long_223),
      FIELD(227, 2, 66, kills),
      FIELD(229, 2, 229, lord_word_229),
      FIELD(231, 1, 1, lord_bytes_231[0]),
      FIELD(235, 1, 5, lord_bytes_231[4]),
  };
  return fields;
}

struct TextField {
  std::size_t offset;
  std::string value;
  std::function<std::string(const PlayerRecord &)> get;
};

#define TEXT(off, value, member)                                            \
  TextField {                                                               \
    off, value, [](const PlayerRecord &r) { return std::string(r.member); } \
  }

// Two of these texts fill their fields to the last byte. At 182, one length byte and 25 characters
// end at 207, just before married_to at 208; at 173, "abcde" ends at 178, just before class_ at
// 179.
const std::vector<TextField> &text_fields() {
  static const std::vector<TextField> fields = {
      TEXT(0, "`0Gorvan", name),         TEXT(21, "Gary Ovan of the Northern Marches, esquire", real_name),
      TEXT(82, "Death Sword", weapon),   TEXT(131, "Full Body Armour", armour),
      TEXT(173, "abcde", lord_text_173), TEXT(182, "twenty-five characters!!!", lord_text_182),
  };
  return fields;
}

Bytes packed_record() {
  // Bytes that belong to no listed field stay zero, and the round trip expects them to come back
  // as zero.
  Bytes bytes(PLAYER_RECORD_SIZE, 0);
  for (const auto &f : number_fields()) put(bytes, f.offset, f.width, f.value);
  for (const auto &f : text_fields()) put_text(bytes, f.offset, f.value);
  return bytes;
}

TEST(PlayerRecordCodec, DecodesEveryFieldFromItsOffsetAndEncodesTheSameBytes) {
  const Bytes bytes = packed_record();
  PlayerRecord record{};
  EXPECT_EQ(decode_player_record(bytes.data(), bytes.size(), record), PLAYER_RECORD_SIZE);
  for (const auto &f : number_fields()) EXPECT_EQ(f.get(record), f.value) << "field at offset " << f.offset;
  for (const auto &f : text_fields()) EXPECT_EQ(f.get(record), f.value) << "field at offset " << f.offset;
  // plain_name has no place in the packed bytes; decoding derives it from name by dropping the
  // colour code "`0".
  EXPECT_STREQ(record.plain_name, "Gorvan");

  // The buffer starts as 0xEE so that a byte the encoder fails to write shows up. In a zeroed
  // buffer, such a gap could pass for a correct zero.
  Bytes again(PLAYER_RECORD_SIZE, 0xEE);
  encode_player_record(record, again.data());
  EXPECT_EQ(again, bytes);
}

TEST(PlayerRecordCodec, KeepsTheBytesAfterAStringsLength) {
  Bytes bytes = packed_record();
  // Length 5, then 15 bytes left from a longer name written earlier.
  put_text(bytes, 0, "AbcdeLEFTOVERTEXT..");
  // put_text has just stored the full length; cutting it to 5 turns the remaining characters into
  // leftovers.
  bytes[0] = 5;
  PlayerRecord record{};
  decode_player_record(bytes.data(), bytes.size(), record);
  EXPECT_STREQ(record.name, "Abcde");

  Bytes out(PLAYER_RECORD_SIZE);
  encode_player_record(record, out.data());
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(std::string(out.begin() + 1, out.begin() + 6), "Abcde");
  EXPECT_EQ(out[6], 0) << "the NUL after the length replaces the leftover's first byte";
  // Name takes byte 0 for its length and 1 to 20 for text. The five letters fill 1 to 5, the NUL
  // takes 6, and 7 to 20 must return as they were read. The record therefore has to carry the
  // whole buffer, not only the string.
  EXPECT_EQ(std::string(out.begin() + 7, out.begin() + 21),
            std::string(bytes.begin() + 7, bytes.begin() + 21));
}

TEST(PlayerRecordCodec, ALengthAboveTheWidthCountsAsTheWidth) {
  Bytes bytes = packed_record();
  put_text(bytes, 0, "TwentyCharacterName!");
  // 200 is far beyond the 20 characters the field holds. Decoding must stop at 20, and encoding
  // then writes the corrected length.
  bytes[0] = 200;
  PlayerRecord record{};
  decode_player_record(bytes.data(), bytes.size(), record);
  EXPECT_STREQ(record.name, "TwentyCharacterName!");
  Bytes out(PLAYER_RECORD_SIZE);
  encode_player_record(record, out.data());
  EXPECT_EQ(out[0], 20);
  // With a full name the NUL would fall on 1 + 20 = 21, the first byte of the next field, so the
  // encoder has to leave it out.
  EXPECT_EQ(out[21], bytes[21]) << "real_name's length byte must not be overwritten";
}

TEST(PlayerRecordCodec, AShortRecordLeavesTheFieldsBeyondItAlone) {
  const Bytes bytes = packed_record();
  PlayerRecord record{};
  record.gold = 777;
  std::strcpy(record.armour, "old armour");
  std::strcpy(record.weapon, "old weapon");
  // The record ends after the length byte of weapon (offset 82) and a few of its bytes.
  decode_player_record(bytes.data(), 86, record);
  EXPECT_EQ(record.hit_max, 32000);
  EXPECT_EQ(record.weapon[11], '\0') << "the length byte was read: the NUL goes after it";
  EXPECT_EQ(std::string(record.weapon, 3), "Dea");
  EXPECT_EQ(record.gold, 777);
  // Numbers and strings differ beyond the end: a number keeps its old value, while a string gets a
  // NUL at its start and so reads as empty.
  EXPECT_STREQ(record.armour, "") << "a string whose length byte cannot be read is empty";
  EXPECT_STREQ(record.armour + 1, "ld armour") << "the rest of its buffer stays";
}

TEST(ExtensionRecordCodec, FieldsLieAtTheirOffsetsAndTheCheckByteIsTheRealNamesInitial) {
  PlayerRecord record{};
  std::strcpy(record.real_name, "Mira Lee");
  for (int i = 0; i < 20; ++i) {
    // Items and counts get different values, one rising and one negative, so that swapping the two
    // halves of a pair would show.
    record.ext_items[i] = static_cast<std::int16_t>(100 + i);
    record.ext_counts[i] = static_cast<std::int16_t>(-i);
  }
  std::strcpy(record.ext_lines[0], "first line");
  std::strcpy(record.ext_lines[4], "fifth line");
  std::strcpy(record.ext_line6, "sixth");
  record.resurrections = 2;
  std::strcpy(record.ext_death_cry, "argh");
  std::strcpy(record.ext_victory, "hah");
  record.ext_day = 300;

  Bytes bytes(EXTENSION_RECORD_SIZE);
  encode_extension_record(record, bytes.data());
  Bytes expected(EXTENSION_RECORD_SIZE, 0);
  for (std::size_t i = 0; i < 20; ++i) {
    // The pairs are interleaved, item first, four bytes each. Pair 19 lies at 76 to 79, right
    // before the first text line at 80.
    put(expected, 4 * i, 2, 100 + static_cast<int>(i));
    put(expected, 4 * i + 2, 2, -static_cast<int>(i));
  }
  std::memcpy(&expected[80], "first line", 10);
  // Text lines are 80 bytes apart and have no length byte, unlike the strings of the character
  // record. The fifth starts at 80 + 320 = 400 and ends where ext_line6 begins, at 480.
  std::memcpy(&expected[80 + 4 * 80], "fifth line", 10);
  std::memcpy(&expected[480], "sixth", 5);
  put(expected, 558, 2, 2);
  std::memcpy(&expected[560], "argh", 4);
  std::memcpy(&expected[640], "hah", 3);
  put(expected, 717, 2, 300);
  // The last byte marks the owner: the first letter of "Mira Lee".
  expected[719] = 'M';
  EXPECT_EQ(bytes, expected);

  PlayerRecord back{};
  // Decoding hands the check byte back without judging it; comparing it with the real name is left
  // to the caller.
  EXPECT_EQ(decode_extension_record(bytes.data(), bytes.size(), back), 'M');
  EXPECT_EQ(back.ext_items[19], 119);
  EXPECT_EQ(back.ext_counts[3], -3);
  EXPECT_STREQ(back.ext_lines[4], "fifth line");
  EXPECT_EQ(back.resurrections, 2);
  EXPECT_EQ(back.ext_day, 300);
  // 719 bytes end at offset 718, one short of the check byte. The result -1 cannot be confused
  // with a byte value.
  EXPECT_EQ(decode_extension_record(bytes.data(), 719, back), -1) << "a record short of its check byte";
}

// ---- Reading and writing the files ----

class PlayerFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(board_.ok()) << board_.error();
    od_testing::begin();
    board_.point_globals();
    // A recognisable starting value: the tests can tell whether GetPlayerInfo left the node alone
    // or set it.
    opponent_node = 2;
  }

  testing::TempBoard board_;
};

TEST_F(PlayerFiles, AccountThreeIsReadFromItsRecordAndExtensionOffsets) {
  // Plant recognisable values at byte 708 of PLAYER.DAT and 2160 of PLAYERS.INV.
  Bytes players = read_bytes(board_.game_path("PLAYER.DAT"));
  // Account 3 is the fourth record, so four must be present before bytes are changed at 3 * 236 =
  // 708. The extension file follows the same rule with 3 * 720 = 2160.
  ASSERT_GE(players.size(), 4 * PLAYER_RECORD_SIZE);
  put(players, 708 + 127, 2, 9);  // level
  write_file(board_.game_path("PLAYER.DAT"), players);
  Bytes extensions = read_bytes(board_.path("PLAYERS.INV"));
  ASSERT_GE(extensions.size(), 4 * EXTENSION_RECORD_SIZE);
  // 14 bytes are the 13 letters and the NUL, which cuts off whatever longer line was there.
  std::memcpy(&extensions[2160 + 80], "Account three", 14);
  write_file(board_.path("PLAYERS.INV"), extensions);

  PlayerRecord record{};
  ASSERT_EQ(GetPlayerInfo(record, 3, SELECT_PLAYER), 0);
  EXPECT_STREQ(record.plain_name, "Aldra the Bold");
  EXPECT_STREQ(record.name, "`2Aldra`0 the Bold");
  EXPECT_EQ(record.level, 9);
  EXPECT_STREQ(record.ext_lines[0], "Account three");
  EXPECT_EQ(record.account, 3);
  EXPECT_EQ(record.is_npc, 0);
  EXPECT_EQ(opponent_node, 2) << "reading a player leaves the target's node alone";
  EXPECT_EQ(currentday, 10);
}

TEST_F(PlayerFiles, WritingBackChangesOnlyThatAccountsRecordsAndKeepsColourCodes) {
  const Bytes players_before = read_bytes(board_.game_path("PLAYER.DAT"));
  PlayerRecord record{};
  ASSERT_EQ(GetPlayerInfo(record, 3, SELECT_PLAYER), 0);
  record.gold = 4242;
  record.resurrections = 1;
  // WritePlayerInfo also stores the global day, as two bytes with the low one first, so 11 must
  // appear in CURRENT.DAY as 11, 0.
  currentday = 11;
  WritePlayerInfo(record, 3, SELECT_PLAYER);

  const Bytes players = read_bytes(board_.game_path("PLAYER.DAT"));
  // Equal sizes show that the record was replaced in place and nothing appended; they also keep
  // the indexing below within both buffers.
  ASSERT_EQ(players.size(), players_before.size());
  for (std::size_t i = 0; i < players.size(); ++i) {
    if (i >= 708 + 109 && i < 708 + 113) continue;  // gold
    ASSERT_EQ(players[i], players_before[i]) << "byte " << i;
  }
  // 4242 is 16 * 256 + 146, so the low two bytes of gold hold 146 and 16.
  EXPECT_EQ(players[708 + 109] | (players[708 + 110] << 8), 4242);
  // Starts at 709 to step over the length byte; the 18 characters include both colour codes.
  EXPECT_EQ(std::string(players.begin() + 709, players.begin() + 727), "`2Aldra`0 the Bold");
  EXPECT_EQ(read_bytes(board_.path("CURRENT.DAY")), (Bytes{11, 0}));
  const Bytes extensions = read_bytes(board_.path("PLAYERS.INV"));
  EXPECT_EQ(extensions[2160 + 558], 1);
  EXPECT_EQ(extensions[2160 + 719], 'A');

  // Read into a fresh record, so the values can only come from the files.
  PlayerRecord again{};
  ASSERT_EQ(GetPlayerInfo(again, 3, SELECT_PLAYER), 0);
  EXPECT_EQ(again.gold, 4242);
  EXPECT_EQ(again.resurrections, 1);
}

TEST_F(PlayerFiles, AnExtensionOfAnotherOwnerIsResetAndItsMessagesDeleted) {
  Bytes extensions = read_bytes(board_.path("PLAYERS.INV"));
  // The stored initial 'Z' disagrees with 'M', and that alone makes GetPlayerInfo treat the
  // extension as someone else's.
  extensions[EXTENSION_RECORD_SIZE + 719] = 'Z';  // account 1 belongs to "Mira Lee"
  extensions[EXTENSION_RECORD_SIZE + 558] = 3;
  write_file(board_.path("PLAYERS.INV"), extensions);
  write_file(board_.path("1.MSG"), Bytes{'o', 'l', 'd'});
  // Another account's message file, there to show that the reset deletes only the file of the
  // account being read.
  write_file(board_.path("4.MSG"), Bytes{'k', 'e', 'p', 't'});

  PlayerRecord record{};
  // Set beforehand so that the zero expected below proves the reset clears the caller's record
  // too.
  record.ext_items[0] = 55;
  ASSERT_EQ(GetPlayerInfo(record, 1, SELECT_PLAYER), 0);
  EXPECT_STREQ(record.ext_lines[0], "A lonely warrior.");
  EXPECT_STREQ(record.ext_death_cry, "AAAAAAAAAAAAGGGGGGGGGGHHHHHHHHHHH!!!!");
  EXPECT_STREQ(record.ext_victory, "YES!, I knew I would conquer you.");
  EXPECT_EQ(record.resurrections, 0);
  EXPECT_EQ(record.ext_items[0], 0);
  EXPECT_EQ(record.ext_day, record.day_stamp);
  EXPECT_FALSE(file_exists(board_.path("1.MSG").c_str()));
  EXPECT_TRUE(file_exists(board_.path("4.MSG").c_str()));
}

TEST_F(PlayerFiles, ARecordBeyondTheEndKeepsOldValuesAndGetsAFreshExtension) {
  PlayerRecord record{};
  // The read finds no bytes at all, which is the short record taken to its limit: gold keeps 31
  // and name becomes empty. The extension is then reset just as for a wrong owner, message file
  // included.
  record.gold = 31;
  std::strcpy(record.name, "before");
  std::strcpy(record.real_name, "Someone");
  write_file(board_.path("9.MSG"), Bytes{'x'});
  ASSERT_EQ(GetPlayerInfo(record, 9, SELECT_PLAYER), 0);
  EXPECT_STREQ(record.name, "");
  EXPECT_EQ(record.gold, 31);
  EXPECT_STREQ(record.ext_lines[0], "A lonely warrior.");
  EXPECT_FALSE(file_exists(board_.path("9.MSG").c_str()));
}

TEST_F(PlayerFiles, AnExtensionFileThatDoesNotOpenGivesTheOtherDefaultText) {
  ASSERT_EQ(std::remove(board_.path("PLAYERS.INV").c_str()), 0);
  // A directory under the file's name cannot be opened for writing, nor can a file be created in
  // its place. Unlike permission bits, this also holds for a privileged user.
  ASSERT_EQ(::mkdir(board_.path("PLAYERS.INV").c_str(), 0755), 0);  // opens for nobody
  write_file(board_.path("0.MSG"), Bytes{'x'});
  PlayerRecord record{};
  ASSERT_EQ(GetPlayerInfo(record, 0, SELECT_PLAYER), 0);
  // This text differs from the reset text only in its capital W and the missing full stop, so the
  // exact spelling is what tells the two paths apart.
  EXPECT_STREQ(record.ext_lines[0], "A lonely Warrior");
  EXPECT_TRUE(file_exists(board_.path("0.MSG").c_str())) << "no message file is deleted then";
}

TEST_F(PlayerFiles, ANonPlayerCharacterComesFromTheProgramDirectoryAndIsOnNoNode) {
  PlayerRecord record{};
  ASSERT_EQ(GetPlayerInfo(record, 0, SELECT_NPC), 0);
  EXPECT_STREQ(record.plain_name, "Old Hagar");
  EXPECT_EQ(record.is_npc, 1);
  // SetUp left 2 here, so for a non-player the read itself must have changed the node, which it
  // does not do for a player.
  EXPECT_EQ(opponent_node, NODE_NOBODY);
  EXPECT_STREQ(record.ext_lines[0], "A lonely warrior.");
}

TEST_F(PlayerFiles, AMissingRecordFileIsReportedAndTheRecordLeftAsItWas) {
  ASSERT_EQ(std::remove(board_.game_path("PLAYER.DAT").c_str()), 0);
  PlayerRecord record{};
  std::strcpy(record.name, "unchanged");
  // The result is 0 even though nothing was read, and account is set all the same. A caller
  // therefore cannot take 0 as proof that the record was filled.
  EXPECT_EQ(GetPlayerInfo(record, 2, SELECT_PLAYER), 0);
  EXPECT_STREQ(record.name, "unchanged");
  EXPECT_EQ(record.account, 2);
  // The caller is told why, not only which file.
  EXPECT_NE(od_testing::take_output().find("ERROR OPENING " + board_.game_path("PLAYER.DAT") +
                                           " (no such file or directory)"),
            std::string::npos);
  EXPECT_FALSE(file_exists(board_.game_path("PLAYER.DAT").c_str())) << "the read must not create it";
}

TEST_F(PlayerFiles, ANegativeAccountIsRefused) {
  PlayerRecord record{};
  // A negative account is turned down with -1, in contrast to the missing file above, which still
  // gives 0.
  EXPECT_EQ(GetPlayerInfo(record, -2, SELECT_PLAYER), -1);
  EXPECT_NE(od_testing::take_output().find("-2 is an Invalid Account Number!"), std::string::npos);
}

TEST_F(PlayerFiles, AMissingDayFileIsCreatedAndLeavesTheDayAlone) {
  ASSERT_EQ(std::remove(board_.path("CURRENT.DAY").c_str()), 0);
  // The new day file has no earlier day to offer, so the value set here must survive the read.
  currentday = 5;
  PlayerRecord record{};
  GetPlayerInfo(record, 0, SELECT_PLAYER);
  EXPECT_EQ(currentday, 5);
  EXPECT_TRUE(file_exists(board_.path("CURRENT.DAY").c_str()));
}

}  // namespace
}  // namespace tarn
