// Whom a sysop's <who> names: a node number, game:account (by the game's
// number or name), a handle at the fire, a LORD name in the module, a LORD
// name of somebody absent in any game; and the refusals when it names nobody
// or several.
#include "config/moderate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace {

// Node 1: Gorvan at the fire as Fox; node 3: Mirel in the module, not at the
// fire; node 4: Fox's namesake at the fire under the handle "Owl". Two games;
// "Tobin" plays in both under different accounts, "Quill" only far away.
const std::vector<PresentCaller> kPresent = {
    {1, 0, "Gorvan", "Fox"},
    {3, 1, "Mirel", ""},
    {4, 2, "Fox", "`%Owl"},
};
const std::vector<BoardGame> kGames = {
    {"/bbs/lord/", "Home Game", {"Gorvan", "Mirel", "Fox", "", "Tobin"}},
    {"/bbs/lord2/", "Far Game", {"Tobin", "Quill"}},
};

TEST(FindCulprit, EachFormNamesOneCaller) {
  struct Case {
    const char *who;
    std::int16_t account;
    const char *name;
    int node;
    bool at_fire;
  };
  const Case cases[] = {
      {"1", 0, "Gorvan", 1, true},           // a node number
      {"3", 1, "Mirel", 3, false},           // in the module, not at the fire
      {"1:1", 1, "Mirel", 3, false},         // game by number: found on his node
      {"far game:1", 1, "Quill", 0, false},  // game by name, absent
      {"fox", 0, "Gorvan", 1, true},         // a handle wins over a LORD name
      {"OWL", 2, "Fox", 4, true},            // a handle without its colour
      {"mirel", 1, "Mirel", 3, false},       // a LORD name in the module
      {"Quill", 1, "Quill", 0, false},       // a LORD name of somebody absent
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.who);
    Culprit found;
    std::string reason;
    ASSERT_TRUE(find_culprit(c.who, 4, kPresent, kGames, found, reason)) << reason;
    EXPECT_EQ(found.account, c.account);
    EXPECT_EQ(found.name, c.name);
    EXPECT_EQ(found.node, c.node);
    EXPECT_EQ(found.at_fire, c.at_fire);
  }
}

TEST(FindCulprit, NobodyOrSeveralIsRefusedWithTheReason) {
  const struct {
    const char *who;
    const char *reason;
  } cases[] = {
      {"5", "not one of the board's 4 nodes"},
      {"0", "not one of the board's 4 nodes"},
      {"2", "nobody is in the module on node 2"},
      {"3:1", "no game 3"},
      {"1:3", "no player at account 3"},  // a deleted player
      {"1:x", "no player at account x"},
      {"Tobin", "give game:account"},  // two games, two accounts
      {"Hagar", "nobody at the fire"},
      {"", "name somebody"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.who);
    Culprit found;
    std::string reason;
    EXPECT_FALSE(find_culprit(c.who, 4, kPresent, kGames, found, reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

}  // namespace
}  // namespace tarn
