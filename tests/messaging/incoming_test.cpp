// Incoming actions: taking the inbox, the quick-heal offer and its price, the
// changes added to the caller's character, the three ways of showing a record,
// and inboxes that a dead writer or garbage left behind.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "messaging/messaging.h"
#include "node_fixture.h"
#include "sharefile/sharefile.h"

namespace tarn {
namespace {

using testing::count_of;
using testing::pack_action;
using testing::PackedChanges;
using testing::read_file;

// The caller's output without the kit's escape sequences (ESC [ ... letter).
std::string plain(const std::string &output) {
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      i += 2;
      while (i < output.size() && !std::isalpha(static_cast<unsigned char>(output[i]))) ++i;
      continue;
    }
    text += output[i];
  }
  return text;
}

class Incoming : public testing::NodeFixture {
 protected:
  void SetUp() override {
    NodeFixture::SetUp();
    ASSERT_EQ(GetPlayerInfo(player, 1, SELECT_PLAYER), 0);
    player.hit_points = 100;
    player.hit_max = 100;
    player.level = 3;
    od_testing::take_output();
  }

  // One poll; false when the kit had to end the session (it ran out of keys).
  bool poll(std::int16_t in_chat) {
    try {
      ProcessIGMAction(in_chat);
    } catch (const od_testing::ExitCalled &) {
      return false;
    }
    return true;
  }

  PlayerRecord stored() {
    PlayerRecord record{};
    EXPECT_EQ(GetPlayerInfo(record, 1, SELECT_PLAYER), 0);
    return record;
  }
};

TEST_F(Incoming, NoInboxOnlyResetsTheColour) {
  od_set_attrib(0x07);
  od_testing::take_output();
  ASSERT_TRUE(poll(1));
  EXPECT_EQ(od_settings.current_attribute, 0x02);
  EXPECT_EQ(plain(od_testing::take_output()), "");
}

TEST_F(Incoming, AnInboxHeldByASenderIsLeftForTheNextPoll) {
  put("ACTION.2", pack_action("held back\n\r", "", ""));
  od_set_attrib(0x07);
  od_testing::take_output();
  {
    StreamPtr sender = gopen(path("ACTION.2").c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
    ASSERT_TRUE(sender);
    ASSERT_TRUE(poll(1));
    EXPECT_EQ(od_testing::take_output(), "");
    EXPECT_EQ(od_settings.current_attribute, 0x07);
    EXPECT_TRUE(exists("ACTION.2"));
  }
  ASSERT_TRUE(poll(1));
  EXPECT_NE(od_testing::take_output().find("held back"), std::string::npos);
  EXPECT_FALSE(exists("ACTION.2"));
}

TEST_F(Incoming, RecordsAreShownInOrderAndTheirChangesAddedAndStoredOnce) {
  put("ACTTEMP.2", pack_action("stale, never shown\n\r", "", ""));
  PackedChanges hurt;
  hurt.hit_points = -30;
  hurt.gold = 500;
  hurt.experience = -20;
  hurt.gems = 3;
  PackedChanges gift;
  gift.hit_max = 5;
  gift.charm = 2;
  gift.bank = 1000;
  gift.lays = 1;
  gift.kids = 1;
  gift.strength = 4;
  gift.defence = -4;
  gift.forest_fights = 10;
  gift.player_fights = -1;
  put("ACTION.2", pack_action("first\n\r", "second\n\r", "", hurt) + pack_action("", "", "third\n\r", gift) +
                      std::string(200, 'x'));  // a writer that died mid-record
  const PlayerRecord before = player;

  ASSERT_TRUE(poll(1));
  const std::string output = od_testing::take_output();
  EXPECT_LT(output.find("first"), output.find("second"));
  EXPECT_LT(output.find("second"), output.find("third"));
  EXPECT_EQ(output.find("stale"), std::string::npos);
  EXPECT_FALSE(exists("ACTION.2"));
  EXPECT_FALSE(exists("ACTTEMP.2"));

  EXPECT_EQ(player.hit_points, before.hit_points - 30);
  EXPECT_EQ(player.hit_max, before.hit_max + 5);
  EXPECT_EQ(player.charm, before.charm + 2);
  EXPECT_EQ(player.experience, before.experience - 20);
  EXPECT_EQ(player.gold, before.gold + 500);
  EXPECT_EQ(player.bank, before.bank + 1000);
  EXPECT_EQ(player.lays, before.lays + 1);
  EXPECT_EQ(player.kids, before.kids + 1);
  EXPECT_EQ(player.strength, before.strength + 4);
  EXPECT_EQ(player.defence, before.defence - 4);
  EXPECT_EQ(player.forest_fights, before.forest_fights + 10);
  EXPECT_EQ(player.player_fights, before.player_fights - 1);
  EXPECT_EQ(player.gems, before.gems + 3);

  const PlayerRecord saved = stored();
  EXPECT_EQ(saved.hit_points, player.hit_points);
  EXPECT_EQ(saved.gold, player.gold);
  EXPECT_EQ(saved.gems, player.gems);
  EXPECT_EQ(od_settings.current_attribute, 0x02);
}

TEST_F(Incoming, ChangesAreNotClampedButCannotWrapRound) {
  player.hit_points = 32000;
  player.gold = 2000000000;
  player.bank = -2000000000;
  PackedChanges c;
  c.hit_points = 32000;
  c.gold = 2000000000;
  c.bank = -2000000000;
  c.charm = -500;
  put("ACTION.2", pack_action("", "", "", c));
  const std::int16_t charm = player.charm;
  ASSERT_TRUE(poll(1));
  EXPECT_EQ(player.hit_points, SHRT_MAX);
  EXPECT_EQ(player.gold, INT_MAX);
  EXPECT_EQ(player.bank, INT_MIN);
  EXPECT_EQ(player.charm, charm - 500);  // below zero is fine
}

TEST_F(Incoming, AnInboxWithoutAWholeRecordStillStoresTheCharacter) {
  put("ACTION.2", std::string(391, 'x'));
  player.charm = 77;  // changed in memory only so far
  ASSERT_TRUE(poll(1));
  EXPECT_EQ(stored().charm, 77);
  EXPECT_FALSE(exists("ACTTEMP.2"));
}

TEST_F(Incoming, GarbageInTheInboxIsShownAsTextOnly) {
  std::string garbage;
  for (int i = 0; i < 3 * 392; ++i) garbage += static_cast<char>((i * 37 + 11) % 256);
  put("ACTION.2", garbage);
  const PlayerRecord before = player;
  restart_session({false, false, false});  // plain text: every control byte sent would be from the data
  ASSERT_TRUE(poll(1));
  const std::string output = od_testing::take_output();
  for (const char c : output) {
    if (c != '\r' && c != '\n') {
      EXPECT_GE(static_cast<unsigned char>(c), 0x20) << int(c);
    }
  }
  EXPECT_FALSE(exists("ACTTEMP.2"));
  // Later records still arrive.
  put("ACTION.2", pack_action("after the garbage\n\r", "", ""));
  player = before;
  ASSERT_TRUE(poll(1));
  EXPECT_NE(od_testing::take_output().find("after the garbage"), std::string::npos);
}

// The three ways records are shown; outside the chat room the records that
// arrived together share one box (or one saved screen) and one key.
TEST_F(Incoming, RecordsAreShownInlineInAWindowOrOnASavedScreen) {
  struct Case {
    const char *what;
    od_testing::Terminal terminal;
    std::int16_t in_chat;
    const char *marker;  // text only this form shows
    int keys;            // keys the two records wait for
  };
  const Case cases[] = {
      {"in the chat room", {true, false, false}, 1, nullptr, 0},
      {"window, ANSI", {true, false, false}, 0, "Incoming Inter-IGM Announcement", 1},
      {"window, AVATAR", {false, true, false}, 0, "Incoming Inter-IGM Announcement", 1},
      {"saved screen, plain text", {false, false, false}, 0, "INCOMING INTER-IGM ACTION!", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    restart_session(c.terminal);
    // Two records, the first with nothing in it at all.
    put("ACTION.2", pack_action("", "", "") + pack_action("hello there\n\r", "", ""));
    od_testing::feed(std::string(static_cast<std::size_t>(c.keys), ' '));
    ASSERT_TRUE(poll(c.in_chat));
    const std::string output = od_testing::take_output();
    EXPECT_EQ(count_of(output, "hello there"), 1);
    if (c.marker != nullptr) {
      EXPECT_EQ(count_of(output, c.marker), 1);
    }
    // Every key fed was waited for: one more poll needing a key would end the session.
    EXPECT_EQ(od_get_key(false), 0);
  }
}

// The quick-heal offer: for a badly hurt caller, before a batch that can
// hurt him, once however many records it holds; never for notices that
// change nothing or only give.
TEST_F(Incoming, TheHealIsOfferedOnlyForWhatCanHurtABadlyHurtCaller) {
  struct Case {
    std::int16_t hit_points, hit_max, level;
    std::vector<std::int16_t> changes;  // hit points each record of the batch changes
    bool offered;
  };
  const Case cases[] = {
      {30, 100, 2, {-1}, false},           // 30 < 100 / 4 is false
      {24, 100, 2, {-1}, true},            // under a quarter
      {25, 100, 2, {-1}, false},           // a quarter exactly
      {0, 100, 1, {-1}, true},             // none left
      {-5, 10, 12, {-1}, true},            // below none
      {10, 100, -2, {-1}, false},          // a bad level: no offer, no fault
      {10, 100, 2, {0}, false},            // a notice that changes nothing
      {10, 100, 2, {0, 0, 0}, false},      // three such notices
      {10, 100, 2, {5}, false},            // a gift of hit points
      {10, 100, 2, {0, -3, 0, -4}, true},  // asked once for the batch
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hit_points << "/" << c.hit_max << " level " << c.level << ", "
                                      << c.changes.size() << " records");
    std::string batch;
    for (std::int16_t change : c.changes)
      batch += pack_action("news\n\r", "", "", PackedChanges{.hit_points = change});
    put("ACTION.2", batch);
    player.hit_points = c.hit_points;
    player.hit_max = c.hit_max;
    player.level = c.level;
    player.gold = 0;
    player.bank = 0;
    od_testing::feed("N");
    ASSERT_TRUE(poll(1));
    const std::string output = plain(od_testing::take_output());
    EXPECT_EQ(count_of(output, "Incoming action and your hit points are low."), c.offered ? 1 : 0);
    EXPECT_EQ(count_of(output, "news"), static_cast<int>(c.changes.size()));
    if (!c.offered) {
      EXPECT_EQ(od_get_key(false), 'N');
    }
  }
}

// While the caller types a line the question is not asked (his keys would
// answer it): a batch that would ask waits in the inbox; others are shown.
TEST_F(Incoming, NoQuestionWhereItMayNotBeAsked) {
  player.hit_points = 10;
  player.level = 2;
  put("ACTION.2", pack_action("a blow\n\r", "", "", PackedChanges{.hit_points = -2}));
  EXPECT_EQ(TakeActions(1, false), 0);
  EXPECT_EQ(plain(od_testing::take_output()), "");
  EXPECT_TRUE(exists("ACTION.2"));
  EXPECT_EQ(player.hit_points, 10);
  put("ACTION.2", pack_action("a wave\n\r", "", ""));
  TakeActions(1, false);
  EXPECT_NE(plain(od_testing::take_output()).find("a wave"), std::string::npos);
  EXPECT_FALSE(exists("ACTION.2"));
}

// Outside the chat room the key that closes the box is handed back, so that
// the menu can take it as the caller's choice.
TEST_F(Incoming, TheKeyThatClosesTheBoxIsHandedBack) {
  for (const od_testing::Terminal terminal :
       {od_testing::Terminal{true, false, false}, od_testing::Terminal{false, false, false}}) {
    restart_session(terminal);
    put("ACTION.2",
        pack_action("Mirel has arrived\n\r", "", "") + pack_action("Tobin has arrived\n\r", "", ""));
    od_testing::feed("l");
    EXPECT_EQ(TakeActions(0, true), 'l');
    EXPECT_EQ(TakeActions(0, true), 0);  // nothing more waits
  }
}

// A box grows with the lines that arrived together and stays on the screen;
// beyond what one box holds, the rest follow in another.
TEST_F(Incoming, ManyNoticesAtOnceFitTheScreen) {
  restart_session({true, false, false});
  std::string batch;
  for (int i = 1; i <= 15; ++i) batch += pack_action("notice " + std::to_string(i) + "\n\r", "", "");
  put("ACTION.2", batch);
  od_testing::feed("ab");
  EXPECT_EQ(TakeActions(0, true), 'b');
  const std::string output = plain(od_testing::take_output());
  EXPECT_EQ(count_of(output, "Incoming Inter-IGM Announcement"), 2);
  for (int i = 1; i <= 15; ++i) EXPECT_EQ(count_of(output, "notice " + std::to_string(i) + "\n"), 1) << i;
}

TEST_F(Incoming, TheOfferComesInThreeFormsAndEnterMeansYes) {
  struct Case {
    const char *what;
    od_testing::Terminal terminal;
    std::int16_t in_chat;
    const char *keys;
    bool healed;
  };
  const Case cases[] = {
      {"in chat, no", {true, false, false}, 1, "N", false},
      {"in chat, yes", {true, false, false}, 1, "y", true},
      {"in chat, enter", {true, false, false}, 1, "\r", true},
      {"window", {true, false, false}, 0, "Y ", true},
      {"saved screen", {false, false, false}, 0, "Y ", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    restart_session(c.terminal);
    put("ACTION.2", pack_action("", "", "", PackedChanges{.hit_points = -1}));
    player.hit_points = 10;
    player.hit_max = 100;
    player.level = 1;
    player.gold = 5000;
    player.bank = 0;
    od_testing::feed(c.keys);
    ASSERT_TRUE(poll(c.in_chat));
    const std::string output = plain(od_testing::take_output());
    EXPECT_EQ(count_of(output, "Warning!"), 1);
    EXPECT_EQ(count_of(output, "Do you want to Quick Heal (Y/n)? : "), 1);
    EXPECT_EQ(player.hit_points, c.healed ? 99 : 9);
    EXPECT_EQ(stored().hit_points, player.hit_points);
    EXPECT_EQ(od_get_key(false), 0);
  }
}

struct HealCase {
  const char *what;
  std::int16_t hit_points, hit_max, level;
  std::int32_t gold, bank;
  std::int32_t expected_gold, expected_bank;
  std::int16_t expected_hit_points;
  const char *report;     // the first line, without colours
  const char *withdrawn;  // the bank line, or nullptr
};

TEST_F(Incoming, QuickHealPaysFromThePouchThenTheBank) {
  const HealCase cases[] = {
      {"pouch pays", 90, 100, 3, 500, 0, 200, 0, 100,
       "You spent 300 gold to heal 10 hit points. ( 100 of 100).", nullptr},
      {"bank tops up", 90, 100, 3, 100, 1000, 0, 800, 100,
       "You spent 300 gold to heal 10 hit points. ( 100 of 100).",
       "200 gold was withdrawn from your bank account for the healing."},
      {"not enough", 90, 100, 3, 20, 25, 0, 0, 91, "You spent 45 gold to heal 1 hit points. ( 91 of 100).",
       "25 gold was withdrawn from your bank account for the healing."},
      {"too little for one point", 90, 100, 3, 10, 10, 0, 0, 90,
       "You spent 20 gold to heal 0 hit points. ( 90 of 100).",
       "10 gold was withdrawn from your bank account for the healing."},
      {"beyond 16 bits", 0, 300, 12, 40000, 0, 4000, 0, 300,
       "You spent 36000 gold to heal 300 hit points. ( 300 of 300).", nullptr},
      {"level 0 heals free", 50, 100, 0, 10, 0, 10, 0, 100,
       "You spent 0 gold to heal 50 hit points. ( 100 of 100).", nullptr},
      {"a debt in the pouch pays nothing", 90, 100, 1, -50, 1000, -50, 900, 100,
       "You spent 100 gold to heal 10 hit points. ( 100 of 100).",
       "100 gold was withdrawn from your bank account for the healing."},
      {"below zero hit points", -20, 100, 2, 100000, 0, 97600, 0, 100,
       "You spent 2400 gold to heal 120 hit points. ( 100 of 100).", nullptr},
  };
  for (const HealCase &c : cases) {
    SCOPED_TRACE(c.what);
    player.hit_points = c.hit_points;
    player.hit_max = c.hit_max;
    player.level = c.level;
    player.gold = c.gold;
    player.bank = c.bank;
    QuickHeal();
    const std::string output = plain(od_testing::take_output());
    EXPECT_EQ(player.gold, c.expected_gold);
    EXPECT_EQ(player.bank, c.expected_bank);
    EXPECT_EQ(player.hit_points, c.expected_hit_points);
    EXPECT_NE(output.find(c.report), std::string::npos) << output;
    EXPECT_EQ(output.find("withdrawn") != std::string::npos, c.withdrawn != nullptr) << output;
    if (c.withdrawn != nullptr) {
      EXPECT_NE(output.find(c.withdrawn), std::string::npos) << output;
    }
  }
}

// LORD resets the game while the caller is here: PLAYER.DAT is emptied or
// removed. The caller's changed character must not be written into it: a
// record past the end would leave zero-filled, blank characters before it.
TEST_F(Incoming, APlayerFileResetMidVisitGetsNoRecordWrittenIntoIt) {
  const std::string player_file = board_.game_path("PLAYER.DAT");
  std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "%s", path("TARNW002.LOG").c_str());
  struct Case {
    const char *what;
    bool remove;
  };
  for (const Case c : {Case{"replaced by an empty file", false}, Case{"removed", true}}) {
    SCOPED_TRACE(c.what);
    const std::string extensions = bytes_of("PLAYERS.INV");
    if (c.remove) {
      std::remove(player_file.c_str());
    } else {
      std::ofstream(player_file, std::ios::binary | std::ios::trunc).flush();
    }
    put("ACTION.2", pack_action("a gift\n\r", "", "", PackedChanges{.gold = 25}));
    const std::int32_t gold = player.gold;
    ASSERT_TRUE(poll(1));
    EXPECT_EQ(player.gold, gold + 25) << "the change still counts for the visit";
    if (c.remove) {
      EXPECT_FALSE(std::ifstream(player_file).good()) << "LORD's player file is never created here";
    } else {
      EXPECT_EQ(read_file(player_file), "");
    }
    EXPECT_EQ(bytes_of("PLAYERS.INV"), extensions);
    EXPECT_NE(bytes_of("TARNW002.LOG").find("holds no record for account 1"), std::string::npos);
  }
}

TEST_F(Incoming, AHealthyCallerIsToldSo) {
  player.hit_points = 100;
  player.hit_max = 100;
  player.gold = 50;
  QuickHeal();
  EXPECT_NE(plain(od_testing::take_output()).find("You look healthy to me!"), std::string::npos);
  EXPECT_EQ(player.gold, 50);
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// A burst of comings and goings in one line for a caller in reading mode.
TEST(ComingsAndGoings, ASummaryNamesWhoDidWhatInOneLine) {
  struct Case {
    const char *what;
    std::vector<std::string> notices;
    std::string line;
    std::vector<std::string> others;
  } cases[] = {
      {"one deed, three callers",
       {"Aldra the Bold has sat down to chat!", "Tobin has sat down to chat!", "Mirel has sat down to chat!"},
       "Aldra the Bold, Tobin and Mirel have sat down to chat.",
       {}},
      {"deeds in the order first done",
       {"Tobin has left the campfire!", "Mirel has arrived at Tarnwick Chat v1.01!",
        "Aldra has left the campfire!"},
       "Tobin and Aldra have left the campfire; Mirel has arrived at Tarnwick Chat v1.01.",
       {}},
      {"one caller coming and going",
       {"Fox has sat down to chat!", "Fox has left the campfire!"},
       "Fox has sat down to chat; Fox has left the campfire.",
       {}},
      {"a name with \"has\" in it",
       {"Who has it has sat down to chat!", "Tobin has sat down to chat!"},
       "Who has it and Tobin have sat down to chat.",
       {}},
      {"a notice of another form is kept as it is",
       {"The fire crackles.", "Tobin has sat down to chat!"},
       "Tobin has sat down to chat.",
       {"The fire crackles."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> others;
    EXPECT_EQ(summarise_comings_and_goings(c.notices, others), c.line);
    EXPECT_EQ(others, c.others);
  }
}

}  // namespace
}  // namespace tarn
