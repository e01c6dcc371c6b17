// LORD's files as they may be found after a crash, a full disk or another
// program's mistake: empty, cut short, with bytes past the last record, length
// bytes above their fields, NULs and bytes above 127 in names, a day file of
// one byte, more records than an account number can count. Each is read the
// way LORD's own rules say, and nothing is read or written outside a field
// (the sanitizer build sees to the second part).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "lorddata/playerlist.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "support/file_text.h"
#include "support/temp_board.h"

namespace tarn {
namespace {

using Bytes = std::string;

using testing::read_file;
using testing::write_file;

// One character record as LORD writes it.
Bytes character(const char *name, const char *real_name, std::int32_t gold) {
  PlayerRecord record{};
  // The record starts as zeros and the copy leaves out the last byte, so a name that fills the
  // field still ends in a NUL.
  std::strncpy(record.name, name, sizeof record.name - 1);
  std::strncpy(record.real_name, real_name, sizeof record.real_name - 1);
  record.gold = gold;
  std::uint8_t bytes[PLAYER_RECORD_SIZE];
  encode_player_record(record, bytes);
  // The length is passed because the encoded record holds NULs, at which a plain conversion from a
  // pointer would stop.
  return Bytes(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

// One extension record whose first description line and owner are given.
Bytes extension(const char *first_line, char owner) {
  PlayerRecord record{};
  std::strncpy(record.ext_lines[0], first_line, sizeof record.ext_lines[0] - 1);
  // The encoder takes the check byte of an extension from the first letter of the real name. It
  // ties the extension to its character: 'M' goes with "Mira Lee".
  record.real_name[0] = owner;
  std::uint8_t bytes[EXTENSION_RECORD_SIZE];
  encode_extension_record(record, bytes);
  return Bytes(reinterpret_cast<const char *>(bytes), sizeof bytes);
}

// A name field of its own: the length byte and the 20 bytes exactly as given.
Bytes with_name_field(Bytes record, std::uint8_t length, const Bytes &field) {
  record[0] = static_cast<char>(length);
  // Padding with NULs and cutting to 20 keeps the record's size, so every later field stays at its
  // offset whatever the length byte claims.
  record.replace(1, 20, (field + Bytes(20, '\0')).substr(0, 20));
  return record;
}

// Gives each test a board of its own in temporary files and points the game's globals at it. The
// tests then overwrite single files on that board before they call the reader.
class DamagedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(board_.ok()) << board_.error();
    od_testing::begin();
    board_.point_globals();
  }
  // The player list hangs on a global and would otherwise outlive the test that built it.
  void TearDown() override { free_player_list(); }

  std::string players() const { return board_.game_path("PLAYER.DAT"); }
  std::string extensions() const { return board_.path("PLAYERS.INV"); }
  std::string npcs() const { return board_.path("NPC.DAT"); }

  testing::TempBoard board_;
};

// ---- One character read from damaged files ----

struct ReadCase {
  const char *what;
  Bytes player_dat;
  Bytes players_inv;
  std::int16_t account;
  // Expected; the record starts as "Previous" / "Prev Ious" with 77 gold.
  const char *name;
  // The name without colour codes: a backtick goes together with the byte after it, while bytes
  // above 127 stay.
  const char *plain_name;
  const char *real_name;
  std::int32_t gold;
  const char *first_line;
  // The messages go whenever the extension is not the character's own. That covers one that is
  // missing or cut short, and one whose check byte differs from the first letter of the real name,
  // as when an empty PLAYER.DAT leaves that name empty.
  bool messages_kept;  // <account>.MSG survives
};

class ReadingDamagedFiles : public DamagedFiles, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadingDamagedFiles, GiveWhatCouldBeReadAndDefaultsForTheRest) {
  const ReadCase &c = GetParam();
  write_file(players(), c.player_dat);
  write_file(extensions(), c.players_inv);
  // The file is named after the account, 0.MSG for account 0, and must exist beforehand so that
  // its removal can be seen.
  const std::string messages = board_.path(std::to_string(c.account) + ".MSG");
  write_file(messages, "old");

  // The reader decodes over what the buffer holds, so these values show which bytes the file did
  // not supply. In the case cut after 26 bytes, "Mira" comes from the file and " Iou" from "Prev
  // Ious", eight characters as the length byte says, and gold stays 77.
  PlayerRecord record{};
  std::strcpy(record.name, "Previous");
  std::strcpy(record.real_name, "Prev Ious");
  record.gold = 77;
  // Damage is not reported as an error: the result is 0 even when both files give nothing.
  EXPECT_EQ(GetPlayerInfo(record, c.account, SELECT_PLAYER), 0);
  // The conversion stops at the first NUL, so for the name with a NUL inside only what stands
  // before it is compared.
  EXPECT_EQ(Bytes(record.name), c.name);
  EXPECT_EQ(Bytes(record.plain_name), c.plain_name);
  EXPECT_EQ(Bytes(record.real_name), c.real_name);
  EXPECT_EQ(record.gold, c.gold);
  EXPECT_STREQ(record.ext_lines[0], c.first_line);
  EXPECT_EQ(file_exists(messages.c_str()), c.messages_kept);
  EXPECT_EQ(record.account, c.account);
  EXPECT_EQ(od_testing::take_output(), "");
}

const Bytes mira = character("Mirel", "Mira Lee", 500);
const Bytes mira_extension = extension("Own text", 'M');

// In the case cut before gold, account 2 has just 100 bytes. Its name and real name end by byte 71
// and are read whole; gold lies beyond the cut and stays 77. The 719 bytes of PLAYERS.INV are one
// short of a record, and an extension is taken whole or not at all, so the default line appears.
// The last case needs the check byte and the initial compared as the same type: \xC9 is 201 as an
// unsigned byte but -55 as a signed char.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadingDamagedFiles,
    ::testing::Values(
        ReadCase{"intact, for comparison", mira, mira_extension, 0, "Mirel", "Mirel", "Mira Lee", 500,
                 "Own text", true},
        ReadCase{"an empty PLAYER.DAT", "", mira_extension, 0, "", "", "", 77, "A lonely warrior.", false},
        // real_name's length byte (8) and four of its bytes are there; the
        // bytes that are not keep what the buffer held.
        ReadCase{"cut inside real_name", mira.substr(0, 26), mira_extension, 0, "Mirel", "Mirel", "Mira Iou",
                 77, "Own text", true},
        ReadCase{"cut before gold in the last record",
                 mira + mira + character("Tobin", "Tob In", 900).substr(0, 100), "", 2, "Tobin", "Tobin",
                 "Tob In", 77, "A lonely warrior.", false},
        ReadCase{"bytes past the last whole record", mira + Bytes(50, '\xEE'),
                 mira_extension + Bytes(99, 'j'), 0, "Mirel", "Mirel", "Mira Lee", 500, "Own text", true},
        ReadCase{"a name length above the field", with_name_field(mira, 255, "ABCDEFGHIJKLMNOPQRST"),
                 mira_extension, 0, "ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST", "Mira Lee", 500,
                 "Own text", true},
        ReadCase{"a NUL, a colour code and bytes above 127 in the name",
                 with_name_field(mira, 8,
                                 Bytes("\xC9\xCD`\x02"
                                       "A\0BC",
                                       8)),
                 mira_extension, 0,
                 "\xC9\xCD`\x02"
                 "A",
                 "\xC9\xCD"
                 "A",
                 "Mira Lee", 500, "Own text", true},
        ReadCase{"an empty PLAYERS.INV", mira, "", 0, "Mirel", "Mirel", "Mira Lee", 500, "A lonely warrior.",
                 false},
        ReadCase{"PLAYERS.INV cut before the check byte", mira, mira_extension.substr(0, 719), 0, "Mirel",
                 "Mirel", "Mira Lee", 500, "A lonely warrior.", false},
        ReadCase{"an extension of someone whose initial is above 127",
                 character("Ecu",
                           "\xC9"
                           "cu",
                           1),
                 extension("Mine", '\xC9'), 0, "Ecu", "Ecu",
                 "\xC9"
                 "cu",
                 1, "Mine", true}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(DamagedFiles, AnEmptyCharacterFileGivesAnEmptyCharacterOnNoNode) {
  write_file(npcs(), "");
  // Set to a real node number first, so that NODE_NOBODY afterwards must have come from the read.
  opponent_node = 3;
  PlayerRecord record{};
  std::strcpy(record.name, "Previous");
  EXPECT_EQ(GetPlayerInfo(record, 1, SELECT_NPC), 0);
  EXPECT_STREQ(record.name, "");
  EXPECT_EQ(record.is_npc, 1);
  EXPECT_EQ(opponent_node, NODE_NOBODY);
}

TEST_F(DamagedFiles, LengthsAboveEveryFieldAreReadAndWrittenBackAsTheFieldWidth) {
  Bytes bytes = mira;
  // These are the length bytes of the six strings, each now claiming 255. The text of a field
  // starts one byte further on, and the loops below fill every field to its full width, so a
  // length cut down to the width shows as a string of exactly that size.
  for (std::size_t offset : {0, 21, 82, 131, 173, 182}) bytes[offset] = '\xFF';
  for (std::size_t i = 0; i < 50; ++i) bytes[22 + i] = static_cast<char>('a' + i % 26);
  for (std::size_t i = 0; i < 5; ++i) bytes[174 + i] = 'q';
  for (std::size_t i = 0; i < 25; ++i) bytes[183 + i] = 'r';
  for (std::size_t i = 0; i < 20; ++i) bytes[83 + i] = bytes[132 + i] = bytes[1 + i] = 'w';
  write_file(players(), bytes);

  PlayerRecord record{};
  ASSERT_EQ(GetPlayerInfo(record, 0, SELECT_PLAYER), 0);
  EXPECT_EQ(std::strlen(record.name), 20u);
  EXPECT_EQ(std::strlen(record.real_name), 50u);
  EXPECT_EQ(std::strlen(record.weapon), 20u);
  EXPECT_EQ(std::strlen(record.armour), 20u);
  EXPECT_EQ(Bytes(record.lord_text_173), "qqqqq");
  EXPECT_EQ(Bytes(record.lord_text_182), Bytes(25, 'r'));
  // Each field is read at its fixed offset; a reader that stepped on by the length byte would look
  // for gold in the wrong place.
  EXPECT_EQ(record.gold, 500) << "numbers after the strings are where they were";

  WritePlayerInfo(record, 0, SELECT_PLAYER);
  const Bytes written = read_file(players());
  ASSERT_EQ(written.size(), PLAYER_RECORD_SIZE);
  // Offset of each length byte and the width of the field behind it, which is the value the writer
  // must put there instead of 255.
  const std::vector<std::pair<std::size_t, int>> lengths = {{0, 20},   {21, 50}, {82, 20},
                                                            {131, 20}, {173, 5}, {182, 25}};
  for (const auto &[offset, length] : lengths) EXPECT_EQ(written[offset], length) << "at " << offset;
  Bytes expected = bytes;
  for (const auto &[offset, length] : lengths) expected[offset] = static_cast<char>(length);
  EXPECT_EQ(written, expected) << "apart from the length bytes, the record goes back as it came";
}

TEST_F(DamagedFiles, ANegativeAccountIsNeverWritten) {
  const Bytes players_before = read_file(players());
  const Bytes extensions_before = read_file(extensions());
  PlayerRecord record{};
  // A real character is loaded first, so a write that did go through would have something to put
  // into the files.
  ASSERT_EQ(GetPlayerInfo(record, 1, SELECT_PLAYER), 0);
  WritePlayerInfo(record, -1, SELECT_PLAYER);
  // The lowest value a 16-bit account can have. Multiplied by the record size, a negative account
  // would give a place before the start of the file.
  WritePlayerInfo(record, -32768, SELECT_PLAYER);
  EXPECT_EQ(read_file(players()), players_before);
  EXPECT_EQ(read_file(extensions()), extensions_before);
}

// ---- CURRENT.DAY ----

struct DayCase {
  const char *what;
  Bytes file;
  // The day is two bytes, low byte first: 01 02 is read as 0x0201, and FE FF as -2.
  std::int16_t day_after_reading;  // currentday was 7
  Bytes file_after_writing;        // currentday written back as read
};

class DayFile : public DamagedFiles, public ::testing::WithParamInterface<DayCase> {};

TEST_P(DayFile, IsReadOnlyWhenWholeAndWrittenAsTwoBytes) {
  const DayCase &c = GetParam();
  write_file(board_.path("CURRENT.DAY"), c.file);
  // A value that none of the files holds, so a 7 after reading means the file was too short and
  // the day was left alone.
  currentday = 7;
  PlayerRecord record{};
  // Reading a character also reads CURRENT.DAY, and writing one writes it back, which is why the
  // test needs no call of its own for the day.
  ASSERT_EQ(GetPlayerInfo(record, 0, SELECT_PLAYER), 0);
  EXPECT_EQ(currentday, c.day_after_reading);
  WritePlayerInfo(record, 0, SELECT_PLAYER);
  EXPECT_EQ(read_file(board_.path("CURRENT.DAY")), c.file_after_writing);
}

// A file of no bytes or one byte becomes 07 00 on writing. Of the three-byte file just the first
// two are written over: the 03 at its end survives, so the writer must not empty the file first.
// The lengths given to Bytes keep the NUL in 07 00.
INSTANTIATE_TEST_SUITE_P(Files, DayFile,
                         ::testing::Values(DayCase{"empty", "", 7, Bytes("\x07\x00", 2)},
                                           DayCase{"one byte", "\x09", 7, Bytes("\x07\x00", 2)},
                                           DayCase{"negative", "\xFE\xFF", -2, "\xFE\xFF"},
                                           DayCase{"longer than a day", "\x01\x02\x03", 0x0201,
                                                   "\x01\x02\x03"}),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

// ---- The player list from damaged files ----

using Entry = std::tuple<Bytes, int, int>;  // name, is_npc, account

// Copies the global list into values that can be compared in one step, in the order in which the
// entries are linked.
std::vector<Entry> entries() {
  std::vector<Entry> out;
  for (const PlayerListEntry *e = list; e != nullptr; e = e->next)
    out.emplace_back(e->name, e->is_npc, e->account);
  return out;
}

struct ListCase {
  const char *what;
  Bytes player_dat;
  Bytes npc_dat;
  std::vector<Entry> entries;
};

class ListingDamagedFiles : public DamagedFiles, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListingDamagedFiles, ListWhatTheNamesSay) {
  const ListCase &c = GetParam();
  write_file(players(), c.player_dat);
  write_file(npcs(), c.npc_dat);
  GetPlayersList(1);
  // Order matters here: the players come first, then the NPCs, each in file order and with
  // accounts counted from 0 in their own file.
  EXPECT_EQ(entries(), c.entries);
  EXPECT_EQ(od_testing::take_output(), "");
}

// A record that is cut short is still listed with as much of its name as is there: the single byte
// 05 gives an NPC with an empty name, and 03 "Cut" gives account 1. The two bytes left of the
// character "x" are its length and its letter, enough to leave it out as deleted. A name of NULs
// is listed as empty, and names lose their colour codes.
INSTANTIATE_TEST_SUITE_P(
    Files, ListingDamagedFiles,
    ::testing::Values(ListCase{"a name length above the field",
                               mira + with_name_field(mira, 200, "ABCDEFGHIJKLMNOPQRST"),
                               "",
                               {{"Mirel", 0, 0}, {"ABCDEFGHIJKLMNOPQRST", 0, 1}}},
                      ListCase{"NULs, colour codes and bytes above 127",
                               with_name_field(mira, 7,
                                               Bytes("\xC9`\x01"
                                                     "A\0BC",
                                                     7)) +
                                   with_name_field(mira, 3, Bytes("\0\0\0", 3)),
                               with_name_field(mira, 4, "\xFF\xFE`0"),
                               {{"\xC9"
                                 "A",
                                 0, 0},
                                {"", 0, 1},
                                {"\xFF\xFE", 1, 0}}},
                      ListCase{"a one-byte NPC.DAT", mira, "\x05", {{"Mirel", 0, 0}, {"", 1, 0}}},
                      ListCase{"a deleted character at the end of a cut file",
                               mira + character("x", "", 0).substr(0, 2),
                               "",
                               {{"Mirel", 0, 0}}},
                      ListCase{"bytes past the last whole record of both files",
                               mira + mira.substr(0, 230),
                               character("Npc", "", 0) + "\x03"
                                                         "Cut",
                               {{"Mirel", 0, 0}, {"Mirel", 0, 1}, {"Npc", 1, 0}, {"Cut", 1, 1}}}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(DamagedFiles, RecordsBeyondTheLastAccountNumberAreNotListed) {
  // A file far longer than any game (holes read as nulls): the list stops at
  // the highest account a character can be read back by.
  write_file(players(), mira);
  // Makes the file 32771 records long, three more than the accounts 0 to 32767 can number, without
  // writing them one by one.
  std::filesystem::resize_file(players(), (32768 + 3) * PLAYER_RECORD_SIZE);
  write_file(npcs(), character("Npc", "", 0));
  GetPlayersList(1);
  const std::vector<Entry> all = entries();
  // The 32768 players that can be numbered and the one NPC. The size is asserted because entry
  // 32767 is read next.
  ASSERT_EQ(all.size(), 32768u + 1);
  EXPECT_EQ(all[32767], Entry("", 0, 32767));
  EXPECT_EQ(all.back(), Entry("Npc", 1, 0));
  // A 16-bit account counted one too far would wrap from 32767 to -32768. The assertion stops at
  // the first such entry and does not report thousands.
  for (const Entry &e : all) ASSERT_GE(std::get<2>(e), 0);
}

}  // namespace
}  // namespace tarn
