// The moderators named in TARNWICK.CFG: the names of a Moderators line, and
// whom they make a moderator (a LORD name in any game of the board, or one
// account of one game).
#include "messaging/moderators.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn {
namespace {

// Writes an entry with a name as that name and one without as game:account, each closed by a bar.
// An empty name is thus the sign of a game account, and a stray blank entry would show up in the
// result. "1:3, Home Game:0" becomes "1:3|Home Game:0|".
std::string described(const std::vector<ModeratorName> &names) {
  std::string out;
  for (const ModeratorName &n : names)
    out += (n.name.empty() ? n.game + ":" + std::to_string(n.account) : n.name) + "|";
  return out;
}

TEST(ModeratorsLine, NamesAreSeparatedByCommasAndGameAccountsChecked) {
  struct Case {
    const char *value;
    const char *names;
    std::vector<std::string> refused;
  } const cases[] = {
      {"Aldra the Bold", "Aldra the Bold|", {}},
      {"  Aldra the Bold ,Gorvan,, ", "Aldra the Bold|Gorvan|", {}},
      {"1:3, Home Game:0", "1:3|Home Game:0|", {}},
      {"1:x, :3, 2:-1, 1:99999, Gorvan", "Gorvan|", {"1:x", ":3", "2:-1", "1:99999"}},
      {"1:32767", "1:32767|", {}},
      {"", "", {}},
  };
  for (const Case &c : cases) {
    // Made anew for each case, since the list is compared whole and in order with the refusals
    // expected of this one value.
    std::vector<std::string> refused;
    EXPECT_EQ(described(parse_moderators(c.value, refused)), c.names) << c.value;
    EXPECT_EQ(refused, c.refused) << c.value;
  }
}

TEST(ModeratorsLine, ANameInAnyGameOrOneAccountOfOneGame) {
  // Order matters here: "2:0" counts games from 1 and accounts from 0, so it is Tobin in Far Game,
  // and "Far Game:1" is Gorvan. Gorvan plays in both games, which lets a bare name match in
  // either.
  const std::vector<BoardGame> games = {{"/bbs/lord/", "Home Game", {"Gorvan", "Mirel"}},
                                        {"/bbs/lord2/", "Far Game", {"Tobin", "Gorvan"}}};
  // Shared by all cases and never looked at, because this test only asks who becomes a moderator.
  std::vector<std::string> refused;
  struct Case {
    const char *what;
    const char *line;
    const char *game;  // the caller's LORD directory
    std::int16_t account;
    const char *name;
    bool moderator;
  } const cases[] = {
      {"by LORD name, any case", "mirel", "/bbs/lord/", 1, "Mirel", true},
      {"by LORD name in another game", "Gorvan", "/bbs/lord2/", 1, "Gorvan", true},
      {"a name with colours is its plain name", "Gorvan", "/bbs/lord/", 0, "`%Gorvan", true},
      {"by game number and account", "2:0", "/bbs/lord2/", 0, "Tobin", true},
      {"by game name; the directory without its last separator", "Far Game:1", "/bbs/lord2", 1, "Gorvan",
       true},
      {"the same account of another game is somebody else", "1:0", "/bbs/lord2/", 0, "Tobin", false},
      {"a game the board does not have", "3:0", "/bbs/lord3/", 0, "Tobin", false},
      {"another name", "Gorvan, 1:0", "/bbs/lord/", 1, "Mirel", false},
      {"no account: no moderator", "Mirel", "/bbs/lord/", -1, "Mirel", false},
      {"nobody named", "", "/bbs/lord/", 1, "Mirel", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(is_moderator(parse_moderators(c.line, refused), games, c.game, c.account, c.name), c.moderator)
        << c.what;
  }
}

}  // namespace
}  // namespace tarn
