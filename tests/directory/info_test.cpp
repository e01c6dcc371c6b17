// The character screens: the caller's own character and the listing of
// every character of his game.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "directory/directory.h"
#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "state/state.h"
#include "support/temp_board.h"

namespace {

// Draws the character screens on a temporary board and compares them row by row, spacing included.
// SetUp starts with the default board; a test that needs other players calls begin again with its
// own description, which replaces both the session and the board.
class CharacterScreens : public ::testing::Test {
 protected:
  void SetUp() override { begin(tarn::testing::default_board_description()); }
  void begin(const std::string &description) {
    od_testing::begin();
    // The old board goes before the new one is built. Assignment alone would construct the new
    // board first and run the old one's destructor after it.
    board_.reset();
    board_ = std::make_unique<tarn::testing::TempBoard>(description, "1");
    ASSERT_TRUE(board_->ok()) << board_->error();
    // The handoff is program-wide, so a fairy set by one test would otherwise still be there in
    // the next.
    tarn::lord = tarn::LordHandoff{};
    od_testing::take_output();
  }
  static std::string row(int n) {
    std::string text = od_testing::screen_row(n);
    // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole row is
    // erased and the result is empty.
    return text.erase(text.find_last_not_of(' ') + 1);
  }

  std::unique_ptr<tarn::testing::TempBoard> board_;
};

TEST_F(CharacterScreens, OwnCharacter) {
  tarn::PlayerRecord gorvan{};
  // Account 0 is read from the board and then changed in memory without being saved. The screen
  // must show the changed values, so PlayersInfo has to draw from the record it is given.
  ASSERT_EQ(tarn::GetPlayerInfo(gorvan, 0, tarn::SELECT_PLAYER), 0);
  gorvan.gems = 7;
  gorvan.gold = 1234567;
  gorvan.mystic_skill = 4;
  gorvan.mystic_uses = 2;
  gorvan.horse = 1;
  // The fairy is not in the player's record but in the handoff, which PlayersInfo reads besides
  // its argument.
  tarn::lord.fairy = 1;
  od_testing::feed(" ");
  tarn::PlayersInfo(gorvan);
  EXPECT_EQ(row(1), "Gorvan's (Male) Information");
  EXPECT_EQ(row(2), std::string(79, '\xC4'));
  EXPECT_EQ(row(3), "  Gems on Hand  : 7                  Hit Points           : 20 of 20");
  EXPECT_EQ(row(4), "  Gold on hand  : 1234567            Gold in bank         : 0");
  EXPECT_EQ(row(12), "  Married to    : Aldra the Bold     Number of Your Kids  : 0");
  EXPECT_EQ(row(14), "                             Player Skills");
  EXPECT_EQ(row(15), "  Death Knight   : None               Use Points         : None");
  EXPECT_EQ(row(16), "  Mystical      : 4                  Use Points           : 2");
  EXPECT_EQ(row(19), "  You are currently interested in Warrior Skills.");
  EXPECT_EQ(row(20), "  You are travelling with a Horse.");
  EXPECT_EQ(row(21), "  You currently have a Fairy.");
  EXPECT_NE(row(23).find("Press any key to continue"), std::string::npos);
}

TEST_F(CharacterScreens, SpouseAndInterests) {
  struct Case {
    std::int16_t married_to;
    std::uint8_t class_;
    const char *married_row;
    const char *interest;
  };
  // married_to is an account number counted from 0, with -1 for nobody. Aldra is account 3 yet
  // stands as number 3 in the listing, where numbers start at 1, because the deleted record 2 is
  // neither shown nor counted.
  const Case cases[] = {
      {-1, 2, "  Married to    : Not Married        ", "Mystical"},
      {3, 7, "  Married to    : Aldra the Bold     ", "Thieving"},
      {2, 1, "  Married to    : Not Married        ", "Warrior"},  // the spouse's record was deleted
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.married_to);
    ASSERT_NO_FATAL_FAILURE(begin(tarn::testing::default_board_description()));
    tarn::PlayerRecord record{};
    std::strcpy(record.plain_name, "Someone");
    record.married_to = c.married_to;
    record.class_ = c.class_;
    od_testing::feed(" ");
    tarn::PlayersInfo(record);
    // The untrimmed row is used since the padding is part of the check: 18 columns of label and 19
    // for the name make 37, and the right-hand half must start after them.
    EXPECT_EQ(od_testing::screen_row(12).substr(0, 37), c.married_row);
    EXPECT_NE(row(19).find(std::string("interested in ") + c.interest + " Skills."), std::string::npos)
        << row(19);
  }
}

TEST_F(CharacterScreens, LongSpouseNameIsCut) {
  ASSERT_NO_FATAL_FAILURE(
      begin("[board]\n[game]\ndir = LORD\n[player]\nname = Me\nmarried_to = 1\n[player]\nname = Bartholomew "
            "Longname\n"));
  tarn::PlayerRecord me{};
  ASSERT_EQ(tarn::GetPlayerInfo(me, 0, tarn::SELECT_PLAYER), 0);
  od_testing::feed(" ");
  tarn::PlayersInfo(me);
  // The name is cut from 20 characters to 17, which leaves two blanks before the right-hand half
  // of the row.
  EXPECT_EQ(od_testing::screen_row(12).substr(0, 37), "  Married to    : Bartholomew Longn  ");
}

TEST_F(CharacterScreens, ListingOfTheGame) {
  // No key is fed, so a pause anywhere in this list would end the session: five names must fit on
  // one page, with no prompt after the last.
  tarn::ShowPlayersList(0);
  EXPECT_EQ(row(1), "Listing of all LORD Players.");
  EXPECT_EQ(row(3), "  Number   Player's Name          Class  Level  Experience  Status  On Now?");
  EXPECT_EQ(row(5), "    1) -   Gorvan                 Knight    5            1  Alive     Yes");
  EXPECT_EQ(row(6), "    2) -   Mirel                  Mage      3            1  Alive     No");
  EXPECT_EQ(row(7), "    3) -   Aldra the Bold         Thief     1            1  Alive     No");
  EXPECT_EQ(row(8), "    4) -   Tobin                  Knight    1            1  Alive     No");
  // A character who is not a player carries a word in place of the number and comes after the
  // players.
  EXPECT_EQ(row(9), "Teskaran   Old Hagar              Knight    1            1  Alive     No");
  EXPECT_EQ(od_testing::screen_attribute(5, 71), 0x8C);  // on-line: bright flashing red
}

TEST_F(CharacterScreens, ListingPagesAfterEighteen) {
  std::string description = "[board]\n[game]\ndir = LORD\n";
  // Nineteen players are one more than a page holds, so there is exactly one pause and one key is
  // enough.
  for (int i = 1; i <= 19; ++i) description += "[player]\nname = Player" + std::to_string(i) + "\n";
  ASSERT_NO_FATAL_FAILURE(begin(description));
  od_testing::feed(" ");
  tarn::ShowPlayersList(0);
  // The order is checked in the output, since the screen holds just the second page by now.
  const std::string out = od_testing::take_output();
  const std::size_t pause = out.find("Press any key to continue");
  ASSERT_NE(pause, std::string::npos);
  EXPECT_LT(out.find("Player18"), pause);
  EXPECT_GT(out.find("Player19"), pause);
  EXPECT_EQ(row(1), "Listing of all LORD Players.");
  // Row 5 is the first row of names, so the second page starts again at the top under a repeated
  // heading.
  EXPECT_EQ(row(5), "   19) -   Player19               Knight    1            1  Alive     No");
}

}  // namespace
