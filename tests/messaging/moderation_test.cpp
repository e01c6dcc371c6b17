// TARNMOD.DAT, the sysop's list: what is written reads back the same; lines
// that cannot be read are left out and counted, the others kept; a file that
// is not the list reads as empty; ended entries are dropped.
#include "messaging/moderation.h"

#include <gtest/gtest.h>

#include <string>

namespace tarn {
namespace {

const char kHead[] = "TARNMOD 1 9\n";

TEST(SanctionFile, WhatIsWrittenReadsBackTheSame) {
  SanctionList list;
  list.next_serial = 4;
  SanctionEntry mute;
  mute.serial = 2;
  mute.account = 12;
  mute.name = "Mirel";
  mute.node = 3;
  mute.issued = 1800000000;
  mute.until = 1800000600;
  mute.reason = "shouting\tat\x1b[2Jeveryone";  // a tab and an escape become blanks
  SanctionEntry ban = mute;
  ban.serial = 3;
  ban.kind = Sanction::ban;
  ban.until = 0;
  ban.node = 0;
  ban.reason = "";
  list.entries = {mute, ban};

  const std::string text = encode_sanctions(list);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "TARNMOD 1 4\n");
  int damaged = -1;
  const SanctionList back = decode_sanctions(text, damaged);
  EXPECT_EQ(damaged, 0);
  EXPECT_EQ(back.next_serial, 4u);
  ASSERT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(back.entries[0].reason, "shouting at [2Jeveryone");
  EXPECT_EQ(back.entries[0].kind, Sanction::mute);
  EXPECT_EQ(back.entries[1].kind, Sanction::ban);
  EXPECT_EQ(back.entries[1].until, 0);
  EXPECT_TRUE(back.entries[0].names(12, "MIREL"));
  EXPECT_FALSE(back.entries[0].names(13, "Mirel"));
  EXPECT_FALSE(back.entries[0].names(12, "Mire"));
}

TEST(SanctionFile, UnreadableLinesAreLeftOutAndCounted) {
  const std::string good = "5\tBAN\t1\t0\t100\t0\tMirel\tspam\n";
  const struct {
    const char *what;
    std::string line;
  } cases[] = {
      {"too few fields", "6\tMUTE\t1\t0\t100\t200\tMirel\n"},
      {"an unknown kind", "6\tSHUN\t1\t0\t100\t200\tMirel\tx\n"},
      {"an account past LORD's", "6\tMUTE\t40000\t0\t100\t200\tMirel\tx\n"},
      {"a negative time", "6\tMUTE\t1\t0\t-100\t200\tMirel\tx\n"},
      {"no name", "6\tMUTE\t1\t0\t100\t200\t\tx\n"},
      {"serial zero", "0\tMUTE\t1\t0\t100\t200\tMirel\tx\n"},
      {"a node past 9999", "6\tKICK\t1\t10000\t100\t200\tMirel\tx\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    int damaged = 0;
    const SanctionList list = decode_sanctions(kHead + c.line + good, damaged);
    EXPECT_EQ(damaged, 1);
    ASSERT_EQ(list.entries.size(), 1u);
    EXPECT_EQ(list.entries[0].serial, 5u);
  }
}

TEST(SanctionFile, AFileThatIsNotTheListReadsAsEmpty) {
  for (const std::string &text :
       {std::string("TARNMOD 2 4\n"), std::string("PK\3\4 whatever\n1\tBAN\t1\t0\t1\t0\tX\t\n"),
        std::string("TARNMOD 1\n")}) {
    int damaged = 0;
    const SanctionList list = decode_sanctions(text, damaged);
    EXPECT_TRUE(list.entries.empty()) << text;
    EXPECT_GT(damaged, 0) << text;
  }
  int damaged = -1;
  EXPECT_TRUE(decode_sanctions("", damaged).entries.empty());
  EXPECT_EQ(damaged, 0);
}

// A serial already used would hide a new kick from a node that has seen it.
TEST(SanctionFile, TheNextSerialIsPastEveryEntry) {
  int damaged = 0;
  const SanctionList list = decode_sanctions("TARNMOD 1 2\n7\tKICK\t1\t2\t100\t700\tMirel\t\n", damaged);
  EXPECT_EQ(list.next_serial, 8u);
  // A file written with CR LF (edited on another system) reads the same.
  EXPECT_EQ(decode_sanctions("TARNMOD 1 2\r\n7\tKICK\t1\t2\t100\t700\tMirel\t\r\n", damaged).entries.size(),
            1u);
  EXPECT_EQ(damaged, 0);
}

TEST(SanctionFile, EndedEntriesAreDropped) {
  int damaged = 0;
  SanctionList list = decode_sanctions(std::string(kHead) +
                                           "1\tMUTE\t1\t0\t100\t200\tA\t\n"  // ended
                                           "2\tMUTE\t1\t0\t100\t201\tB\t\n"  // ends after now
                                           "3\tBAN\t1\t0\t100\t0\tC\t\n"     // until lifted
                                           "4\tBAN\t1\t0\t100\t150\tD\t\n",  // ended
                                       damaged);
  drop_ended(list, 200);
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].name, "B");
  EXPECT_EQ(list.entries[1].name, "C");
}

}  // namespace
}  // namespace tarn
