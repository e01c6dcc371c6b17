// The canned actions: the no-target list, the message table's shape, and what
// every row turns into once real names are put in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>

#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "messaging/messaging.h"
#include "node_fixture.h"

namespace tarn {
namespace {

int names_in(const char *pattern) {
  return testing::count_of(pattern, "%s");
}

TEST(ActionTable, HasEveryKindOfRowOnceAndOnlyNamesAsConversions) {
  std::map<ActionKind, int> kinds;
  std::set<std::string> keywords;
  std::set<std::string> texts;
  for (const ActionRow &row : action_table()) {
    SCOPED_TRACE(row.keyword);
    ++kinds[row.kind];
    std::string upper = row.keyword;
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(keywords.insert(upper).second) << "keyword twice";
    EXPECT_TRUE(texts.insert(row.text).second) << "text twice";
    // A '%' that is not a name would be a conversion without an argument.
    EXPECT_EQ(testing::count_of(row.text, "%"), names_in(row.text));
    const int names = names_in(row.text);
    switch (row.kind) {
      case ActionKind::one_name:
        EXPECT_EQ(names, 1);
        break;
      case ActionKind::two_names:
        EXPECT_EQ(names, 2);
        break;
      case ActionKind::fixed:
        EXPECT_EQ(names, 0);
        break;
      case ActionKind::to_target:
        EXPECT_LE(names, 1);
        break;
      case ActionKind::thrown:
        EXPECT_EQ(names, 1);
        EXPECT_EQ(names_in(row.second), 0);
        break;
      case ActionKind::with_reply:
        EXPECT_GE(names, 1);
        EXPECT_EQ(names_in(row.second), 0);
        break;
    }
    const std::string text = row.text;
    EXPECT_EQ(text.substr(text.size() - 2), "\n\r");
    EXPECT_EQ(testing::count_of(text, "`") % 2, 0) << "a colour left open";
  }
  // 158 rows, and one-name rows of our own for SLEEP and WHISTLES.
  EXPECT_EQ(kinds[ActionKind::one_name], 58 + 2);
  EXPECT_EQ(kinds[ActionKind::two_names], 88);
  EXPECT_EQ(kinds[ActionKind::fixed], 3);
  EXPECT_EQ(kinds[ActionKind::to_target], 6);
  EXPECT_EQ(kinds[ActionKind::thrown], 1);
  EXPECT_EQ(kinds[ActionKind::with_reply], 2);
  // Every no-target word has a row but the two of the healer's camp.
  for (const char *word : no_target_keywords()) {
    const bool has_row = keywords.count(word) == 1;
    EXPECT_EQ(has_row, std::string(word) != "WAYFARERSTATS" && std::string(word) != "ROBWAYFARER") << word;
  }
}

TEST(ActionTable, RowsFitARecordWithTwoLongNames) {
  const std::string name(20, 'N');
  for (const ActionRow &row : action_table()) {
    std::string text = row.text;
    // The second name is the target's, or in FOODFIGHT the actor's node.
    const std::string second = row.kind == ActionKind::with_reply ? "1234" : name;
    for (const std::string &value : {name, second}) {
      const auto at = text.find("%s");
      if (at != std::string::npos) text.replace(at, 2, value);
    }
    // DROP's wording is given and longer than a record: it is cut when sent.
    if (std::string(row.keyword) == "DROP") continue;
    EXPECT_LE(text.size(), 119u) << row.keyword;
  }
}

TEST(CheckAction, AsksForATargetOnlyWhereTheRowNamesOne) {
  EXPECT_EQ(no_target_keywords().size(), 64u);
  for (const char *word : no_target_keywords()) {
    std::string lower = word;
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(check_action(word), 0) << word;
    EXPECT_EQ(check_action(lower.c_str()), 0) << lower;
  }
  // Every one-name row names the actor alone: asking for a target would ask
  // for a name that is never used.
  for (const ActionRow &row : action_table()) {
    if (row.kind == ActionKind::one_name) {
      EXPECT_EQ(check_action(row.keyword), 0) << row.keyword;
    }
  }
  for (const char *word : {"HUG", "CARROT", "kook", "SLEEPY", "", "SAY NO"}) {
    EXPECT_EQ(check_action(word), 1) << word;
  }
}

// What the rows become on their way out.
class Composing : public testing::NodeFixture {
 protected:
  void SetUp() override {
    NodeFixture::SetUp();
    present(2, true);
    present(3, true);
    std::snprintf(opponent.plain_name, sizeof opponent.plain_name, "%s", std::string(20, 'T').c_str());
  }
  // The first text that reached node 3, from its action inbox, or every
  // text of its chat inbox's records run together (a text may go on in the
  // next record, shown on the same row).
  std::string received() {
    const bool chat = exists("CHAT.3");
    std::string bytes = chat ? bytes_of("CHAT.3") : bytes_of("ACTION.3");
    std::remove(path("CHAT.3").c_str());
    std::remove(path("ACTION.3").c_str());
    if (bytes.size() < 120) return "";
    if (!chat) return bytes.substr(0, bytes.find('\0'));
    std::string text;
    for (std::size_t at = 0; at + 120 <= bytes.size(); at += 120)
      text += bytes.substr(at, bytes.find('\0', at) - at);
    return text;
  }
};

TEST_F(Composing, EveryRowArrivesWholeWithLongNames) {
  const std::string actor(20, 'A');
  for (const ActionRow &row : action_table()) {
    SCOPED_TRACE(row.keyword);
    ChatAction(actor.c_str(), row.keyword, 3, 0, 0);
    const std::string text = received();
    ASSERT_FALSE(text.empty());
    EXPECT_LE(text.size(), 119u);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\r");
    EXPECT_EQ(testing::count_of(text, "`") % 2, 0);
    // A row too long for two long names keeps its words; only the names
    // are shortened.
    const std::string pattern = row.text;
    const std::string ending =
        pattern.substr(pattern.rfind("%s") == std::string::npos ? 0 : pattern.rfind("%s") + 2);
    EXPECT_EQ(text.substr(text.size() - std::min(text.size(), ending.size())), ending);
    if (names_in(row.text) > 0 && std::string(row.keyword) != "DROP") {
      EXPECT_NE(text.find(actor), std::string::npos);
    }
  }
  od_testing::take_output();
}

// Texts too long for a record shorten the names in them, never the words
// that carry the meaning (a node number, the module's title) or the line end.
TEST_F(Composing, LongNamesAreShortenedNotTheText) {
  struct Case {
    const char *what;
    const char *actor;
    const char *target;
    const char *keyword;
    const char *expected;
  };
  const Case cases[] = {
      {"a whisper keeps the whole name, going on in the next record", "Aldra the Bold of th", "", "WHISPER",
       "`dark green`...Shhhh...`Bright Green`Aldra the Bold of th `Dark Green`whispered the following to you "
       "from node `bright green`2.\n\r"},
      {"a short whisper is one record", "Gorvan", "", "WHISPER",
       "`dark green`...Shhhh...`Bright Green`Gorvan `Dark Green`whispered the following to you from node "
       "`bright green`2.\n\r"},
      {"DROP with two 20-character names", "Gorvan the Greybeard", "Aldra the Bold of th", "DROP",
       "`bright cyan`Gorva`cyan` drops Aldra for one of the `bright red`L`red`odging `bright "
       "red`H`red`ouse`cyan` "
       "residents.\n\r"},
      {"a name is never cut inside a colour word", "Gor`bright red`van x", "Aldra the Bold of th", "DROP",
       "`bright cyan`Gor`cyan` drops Aldra for one of the `bright red`L`red`odging `bright "
       "red`H`red`ouse`cyan` "
       "residents.\n\r"},
      {"a short text is left as it is", "Gorvan", "Mirel", "DROP",
       "`bright cyan`Gorvan`cyan` drops Mirel for one of the `bright red`L`red`odging `bright "
       "red`H`red`ouse`cyan` "
       "residents.\n\r"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::snprintf(opponent.plain_name, sizeof opponent.plain_name, "%s", c.target);
    ChatAction(c.actor, c.keyword, 3, 0, 0);
    const std::string text = received();
    EXPECT_EQ(text, c.expected);
    // Each record holds at most 119 characters.
    EXPECT_LE(text.size(), std::string(c.keyword) == "WHISPER" ? 2 * 119u : 119u);
  }
}

TEST_F(Composing, KeywordsMatchInAnyCaseAndUnknownWordsAreQuestioned) {
  ChatAction("Gorvan", "HUG", 3, 0, 0);
  const std::string hug = received();
  ChatAction("Gorvan", "hUg", 3, 0, 0);
  EXPECT_EQ(received(), hug);
  ChatAction("Gorvan", "say maybe", 3, 0, 0);
  EXPECT_NE(received().find("MAYBE"), std::string::npos);
  od_testing::take_output();

  ChatAction("Gorvan", "HUGS", 3, 0, 0);
  EXPECT_NE(od_testing::take_output().find("What?!?!"), std::string::npos);
  EXPECT_EQ(received(), "");
  ChatAction("Gorvan", "HUGS", 3, 1, 0);
  EXPECT_EQ(od_testing::take_output().find("What?!?!"), std::string::npos);
  // The two of the healer's camp ask for no target and have no row.
  ChatAction("Gorvan", "ROBWAYFARER", 3, 0, 0);
  EXPECT_NE(od_testing::take_output().find("What?!?!"), std::string::npos);
}

TEST_F(Composing, RepliesAreShownToTheActorUnlessHeIsIncluded) {
  struct Case {
    const char *keyword;
    std::int16_t include_self;
    const char *reply;
    bool shown;
  };
  const Case cases[] = {
      {"CATCHGNOME", 0, "You caught a gnome!", true},
      {"CATCHGNOME", 1, "You caught a gnome!", false},
      {"FOODFIGHT", 0, "You are going to get it now!", true},
      {"foodfight", 1, "You are going to get it now!", false},
  };
  for (const Case &c : cases) {
    od_testing::take_output();
    ChatAction("Gorvan", c.keyword, 3, c.include_self, 0);
    EXPECT_EQ(od_testing::take_output().find(c.reply) != std::string::npos, c.shown) << c.keyword;
    EXPECT_NE(received(), "") << c.keyword;
  }
}

TEST_F(Composing, NamesCarryNoControlBytes) {
  ChatAction("Gor\x1b[2Jvan\r\n", "SMILE", 3, 0, 0);
  EXPECT_EQ(received(), "`cyan`Gor[2Jvan smiles broadly :))\n\r");
  std::snprintf(opponent.plain_name, sizeof opponent.plain_name, "Mi\x07rel");
  ChatAction("Gorvan", "WAVE", 3, 0, 0);
  EXPECT_EQ(received().find('\x07'), std::string::npos);
}

}  // namespace
}  // namespace tarn
