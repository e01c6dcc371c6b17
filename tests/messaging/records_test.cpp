// Record layouts shared with the other modules of the family, checked against
// records packed by hand at the documented offsets: what the program writes
// equals what the test packs, and what the test packs reads back exactly.
#include <gtest/gtest.h>

#include <ctime>

#include "lorddata/gamepath.h"
#include "lorddata/player.h"
#include "messaging/exchangefiles.h"
#include "messaging/messaging.h"
#include "node_fixture.h"

namespace tarn {
namespace {

using testing::fnv1a;
using testing::pack16;
using testing::pack32;
using testing::pack_action;
using testing::pack_text;
using testing::PackedChanges;

// Thirteen different values, so that two swapped fields cannot cancel out. They include both
// 16-bit limits, negative numbers in both widths, and numbers whose two bytes differ: 0x1234 must
// lie in the file as 34 12, and 513 as 01 02. A wrong sign, width or byte order therefore changes
// the record.
PackedChanges odd_changes() {
  PackedChanges c;
  c.hit_points = -7;
  c.hit_max = 300;
  c.charm = -1;
  c.experience = -123456789;
  c.gold = 2000000000;
  c.bank = -2;
  c.lays = 1;
  c.kids = -32768;
  c.strength = 32767;
  c.defence = 513;
  c.forest_fights = -300;
  c.player_fights = 9;
  c.gems = 0x1234;
  return c;
}

// Copies field by field between two separate types, so the hand-packed side does not depend on how
// the program declares its changes.
ActionChanges as_changes(const PackedChanges &p) {
  ActionChanges c;
  c.hit_points = p.hit_points;
  c.hit_max = p.hit_max;
  c.charm = p.charm;
  c.experience = p.experience;
  c.gold = p.gold;
  c.bank = p.bank;
  c.lays = p.lays;
  c.kids = p.kids;
  c.strength = p.strength;
  c.defence = p.defence;
  c.forest_fights = p.forest_fights;
  c.player_fights = p.player_fights;
  c.gems = p.gems;
  return c;
}

// The size is passed along because records are full of zero bytes; a string built from the pointer
// alone would end at the first one.
std::string as_string(const std::uint8_t *bytes, std::size_t size) {
  return {reinterpret_cast<const char *>(bytes), size};
}

TEST(ActionRecordLayout, EncodesAndDecodesAtTheDocumentedOffsets) {
  const PackedChanges packed = odd_changes();
  const std::string expected = pack_action("`Bright Green`one\n\r", "two", "", packed);

  // The third text is never set, so the comparison below also requires a new record to start with
  // it empty.
  ActionRecord record;
  std::snprintf(record.text1, sizeof record.text1, "`Bright Green`one\n\r");
  std::snprintf(record.text2, sizeof record.text2, "two");
  record.changes = as_changes(packed);
  std::uint8_t out[ACTION_RECORD_SIZE];
  encode_action_record(record, out);
  // Compares all 392 bytes, including those behind each text's terminator, which must be zero.
  EXPECT_EQ(as_string(out, sizeof out), expected);

  const ActionRecord back = decode_action_record(reinterpret_cast<const std::uint8_t *>(expected.data()));
  EXPECT_STREQ(back.text1, "`Bright Green`one\n\r");
  EXPECT_STREQ(back.text2, "two");
  EXPECT_STREQ(back.text3, "");
  const ActionChanges want = as_changes(packed);
  EXPECT_EQ(back.changes.hit_points, want.hit_points);
  EXPECT_EQ(back.changes.hit_max, want.hit_max);
  EXPECT_EQ(back.changes.charm, want.charm);
  EXPECT_EQ(back.changes.experience, want.experience);
  EXPECT_EQ(back.changes.gold, want.gold);
  EXPECT_EQ(back.changes.bank, want.bank);
  EXPECT_EQ(back.changes.lays, want.lays);
  EXPECT_EQ(back.changes.kids, want.kids);
  EXPECT_EQ(back.changes.strength, want.strength);
  EXPECT_EQ(back.changes.defence, want.defence);
  EXPECT_EQ(back.changes.forest_fights, want.forest_fights);
  EXPECT_EQ(back.changes.player_fights, want.player_fights);
  EXPECT_EQ(back.changes.gems, want.gems);
}

TEST(ActionRecordLayout, TextsWithoutTerminatorAreCutInsideTheirField) {
  std::string garbage = pack_action("", "", "");
  // Fills exactly the three 120-byte texts and leaves the changes from offset 360 at zero. With no
  // terminator anywhere, each text may keep 119 characters and must not run on into the next
  // field.
  for (std::size_t i = 0; i < 360; ++i) garbage[i] = 'x';
  const ActionRecord back = decode_action_record(reinterpret_cast<const std::uint8_t *>(garbage.data()));
  EXPECT_EQ(std::strlen(back.text1), 119u);
  EXPECT_EQ(std::strlen(back.text2), 119u);
  EXPECT_EQ(std::strlen(back.text3), 119u);
}

TEST(ModulePresenceLayout, EncodesAndDecodesAtTheDocumentedOffsets) {
  // The 63 bytes are a name of 21, a title of 40 and a 16-bit account at 61.
  std::string expected(63, '\0');
  pack_text(expected, 0, "Gorvan");
  pack_text(expected, 21, "Tarnwick Chat v1.01");
  pack16(expected, 61, -2);

  ModulePresence presence;
  std::snprintf(presence.name, sizeof presence.name, "Gorvan");
  std::snprintf(presence.title, sizeof presence.title, "Tarnwick Chat v1.01");
  presence.account = -2;
  std::uint8_t out[MODULE_PRESENCE_SIZE];
  encode_module_presence(presence, out);
  EXPECT_EQ(as_string(out, sizeof out), expected);

  // Another module's record, full fields without terminators.
  std::string foreign(63, 'N');
  // Overwrites the last two filler bytes with 0x1234, so an account read one byte off would pick
  // up an 'N'. The name and title keep 20 and 39 characters, one less than their fields.
  pack16(foreign, 61, 4660);
  const ModulePresence back =
      decode_module_presence(reinterpret_cast<const std::uint8_t *>(foreign.data()), foreign.size());
  EXPECT_EQ(std::string(back.name), std::string(20, 'N'));
  EXPECT_EQ(std::string(back.title), std::string(39, 'N'));
  EXPECT_EQ(back.account, 4660);
}

TEST(WayfarerLayout, EncodesAndDecodesAtTheDocumentedOffsets) {
  std::string expected(62, '\0');
  pack32(expected, 0, 9999900);
  pack16(expected, 4, 3001);
  for (int i = 0; i < 7; ++i) {
    // Entry i has its time at 6 + 8i and its count at 10 + 8i. The last one, i = 6, starts at 54
    // and ends at 62, the size of the file.
    pack32(expected, 6 + 8 * i, 1700000000 + i);
    pack32(expected, 10 + 8 * i, -i);
  }
  WayfarerState state;
  state.gold = 9999900;
  state.gems = 3001;
  for (int i = 0; i < 7; ++i) state.entries[i] = {1700000000 + i, -i};
  std::uint8_t out[WAYFARER_SIZE];
  encode_wayfarer(state, out);
  EXPECT_EQ(as_string(out, sizeof out), expected);

  // The 42 is the time given to entries the file lacks. This file is complete, so it must not turn
  // up in any of them.
  const WayfarerState back =
      decode_wayfarer(reinterpret_cast<const std::uint8_t *>(expected.data()), expected.size(), 42);
  EXPECT_EQ(back.gold, 9999900);
  EXPECT_EQ(back.gems, 3001);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(back.entries[i].time, 1700000000 + i);
    EXPECT_EQ(back.entries[i].count, -i);
  }
}

TEST(WayfarerLayout, AShortFileIsFilledWithStartingValues) {
  std::string bytes(62, '\0');
  pack32(bytes, 0, 77);
  pack16(bytes, 4, 5);
  pack32(bytes, 6, 1000);
  pack32(bytes, 10, 3);
  // 6 + 8 + 5 bytes: the second entry is cut short.
  const WayfarerState back = decode_wayfarer(reinterpret_cast<const std::uint8_t *>(bytes.data()), 19, 555);
  EXPECT_EQ(back.gold, 77);
  EXPECT_EQ(back.gems, 5);
  EXPECT_EQ(back.entries[0].time, 1000);
  EXPECT_EQ(back.entries[0].count, 3);
  // The second entry's time, bytes 14 to 17, is still inside the 19 bytes, but its count is not. A
  // partly present entry is dropped whole, so it gets 555 and not the zero that was read.
  for (int i = 1; i < 7; ++i) {
    EXPECT_EQ(back.entries[i].time, 555);
    EXPECT_EQ(back.entries[i].count, 0);
  }
}

// Cutting texts to their fields.
struct FitCase {
  const char *what;
  std::string text;
  std::string expected;
};

// A field of 120 holds 119 characters. A closing line end is kept by cutting the text before it to
// 117. A colour is kept or dropped whole: 110 letters and the 14 characters of `bright green`
// would need 124, so the colour goes, while 100 letters and `red` leave room for 14 more.
TEST(FitText, CutsToTheFieldWithoutLeavingHalfAColourOrLosingTheLineEnd) {
  const std::string a119(119, 'a');
  const std::string a200(200, 'a');
  const FitCase cases[] = {
      {"fits exactly", a119, a119},
      {"one too long", a119 + "b", a119},
      {"long, keeps its line end", a200 + "\n\r", std::string(117, 'a') + "\n\r"},
      {"cut inside a colour drops the colour", std::string(110, 'a') + "`bright green`x",
       std::string(110, 'a')},
      {"cut after a whole colour keeps it", std::string(100, 'a') + "`red`" + a200,
       std::string(100, 'a') + "`red`" + std::string(14, 'a')},
      {"cut inside a colour before the line end", std::string(110, 'a') + "`bright green`x\n\r",
       std::string(110, 'a') + "\n\r"},
      {"a split line end in the middle leaves no empty line", std::string(116, 'a') + "\n\r" + a200 + "\n\r",
       std::string(116, 'a') + "\n\r"},
  };
  for (const FitCase &c : cases) {
    char field[TEXT_FIELD_SIZE];
    // Filled with 'z' beforehand so that the loop below can tell zeroed bytes from untouched ones;
    // the whole rest of the field must be cleared, as it goes into a file.
    std::memset(field, 'z', sizeof field);
    fit_text(field, sizeof field, c.text);
    EXPECT_EQ(std::string(field), c.expected) << c.what;
    for (std::size_t i = std::strlen(field); i < sizeof field; ++i) ASSERT_EQ(field[i], '\0') << c.what;
  }
}

// The program's files against hand-packed bytes.
class ExchangeFiles : public testing::NodeFixture {};

TEST_F(ExchangeFiles, PresenceFileIsWrittenAsPackedAndReadBack) {
  std::snprintf(player.plain_name, sizeof player.plain_name, "Mirel");
  lord.account = 1;
  ASSERT_TRUE(write_module_presence());

  std::string expected(63, '\0');
  pack_text(expected, 0, "Mirel");
  pack_text(expected, 21, "Tarnwick Chat v1.01");
  pack16(expected, 61, 1);
  // This program's tail after the family's 63 bytes: his game.
  expected.resize(71, '\0');
  // The tail is the mark at 63, the game's key in four bytes at 65, and at 69 the low 16 bits of
  // the hash over the 69 bytes before it, 71 bytes in all.
  expected.replace(63, 2, "Tg");
  pack32(expected, 65, static_cast<std::int32_t>(game_key(thisgamepath)));
  const std::uint32_t check = fnv1a(expected.substr(0, 69));
  pack16(expected, 69, static_cast<std::int16_t>(check & 0xFFFF));
  EXPECT_EQ(bytes_of("QOR_IGMS.2"), expected);

  // A record of the bare 63 bytes, without the tail, must still be read.
  std::string other(63, '\0');
  pack_text(other, 0, "Quill");
  pack_text(other, 21, "Another Module v2");
  pack16(other, 61, 7);
  put("QOR_IGMS.3", other);
  ModulePresence read;
  ASSERT_TRUE(read_module_presence(3, read));
  EXPECT_STREQ(read.name, "Quill");
  EXPECT_STREQ(read.title, "Another Module v2");
  EXPECT_EQ(read.account, 7);
}

TEST_F(ExchangeFiles, PresenceOfANodeThatIsNotThereIsNotMadeUp) {
  ModulePresence read;
  EXPECT_FALSE(read_module_presence(4, read));
  // Asking about an absent node must not create its file, or the question itself would make the
  // node look present.
  EXPECT_FALSE(exists("QOR_IGMS.4"));
  // An empty file (a node that has only just begun to write it) is no presence,
  // and is not left behind as one.
  touch("QOR_IGMS.3");
  EXPECT_FALSE(read_module_presence(3, read));
  EXPECT_FALSE(exists("QOR_IGMS.3"));
}

TEST_F(ExchangeFiles, ActionRecordIsAppendedAsPacked) {
  present(3, false);
  const PackedChanges packed = odd_changes();
  IGMAction("first\n\r", "", "third", as_changes(packed), 3, DELIVER_ACTION, 0, 0);
  IGMAction("again", "", "", ActionChanges{}, 3, DELIVER_ACTION, 0, 0);
  // Both records are there in the order sent, 392 bytes each; the second must not replace the
  // first.
  EXPECT_EQ(bytes_of("ACTION.3"),
            pack_action("first\n\r", "", "third", packed) + pack_action("again", "", ""));
}

TEST_F(ExchangeFiles, ActionRecordAfterATornRecordStaysAligned) {
  present(3, false);
  // One whole record and 100 bytes of another, 492 in all. The fragment has to go, so that the
  // next record starts at 392, a multiple of the record size; otherwise every later record would
  // be read shifted.
  put("ACTION.3", pack_action("whole", "", "") + std::string(100, 'x'));
  IGMAction("next", "", "", ActionChanges{}, 3, DELIVER_ACTION, 0, 0);
  EXPECT_EQ(bytes_of("ACTION.3"), pack_action("whole", "", "") + pack_action("next", "", ""));
}

TEST_F(ExchangeFiles, WayfarerFileIsReadAndWrittenAsPacked) {
  std::string before(62, '\0');
  pack32(before, 0, 1000);
  pack16(before, 4, 10);
  for (int i = 0; i < 7; ++i) {
    pack32(before, 6 + 8 * i, 1600000000 + 86400 * i);
    pack32(before, 10 + 8 * i, i * 3);
  }
  put("WAYFARER.DAT", before);
  // The amounts are added to what the file holds: 1000 + 600 gold and 10 + 2 gems. The seven
  // entries must come through unchanged.
  UpdateWayfarer(600, 2);
  std::string after = before;
  pack32(after, 0, 1600);
  pack16(after, 4, 12);
  EXPECT_EQ(bytes_of("WAYFARER.DAT"), after);
}

TEST_F(ExchangeFiles, MissingWayfarerFileStartsFromTheDefaults) {
  // The clock is read before and after the update, because the starting time written to the
  // entries can only be known to lie between the two.
  const auto before = static_cast<std::int32_t>(std::time(nullptr));
  UpdateWayfarer(250, 0);
  const auto after = static_cast<std::int32_t>(std::time(nullptr));
  const std::string bytes = bytes_of("WAYFARER.DAT");
  ASSERT_EQ(bytes.size(), 62u);
  // The fallback time of 0 lies far below the first clock reading, so an entry filled in by the
  // decoder instead of the file would fail the check.
  const WayfarerState state = decode_wayfarer(reinterpret_cast<const std::uint8_t *>(bytes.data()), 62, 0);
  EXPECT_EQ(state.gold, 250);
  EXPECT_EQ(state.gems, 0);
  for (const WayfarerEntry &entry : state.entries) {
    EXPECT_GE(entry.time, before);
    EXPECT_LE(entry.time, after);
    EXPECT_EQ(entry.count, 0);
  }
}

}  // namespace
}  // namespace tarn
