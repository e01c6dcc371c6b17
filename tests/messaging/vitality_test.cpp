// The vitality check (death ends the visit: the family hears of it, the healer
// takes the pouch, a tenth of the experience goes) and the healer's deposit
// arithmetic.
#include <gtest/gtest.h>

#include <cstdio>

#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "messaging/exchangefiles.h"
#include "messaging/messaging.h"
#include "node_fixture.h"

namespace tarn {
namespace {

struct DepositCase {
  std::int32_t hoard_gold;
  std::int16_t hoard_gems;
  std::int32_t gold;
  std::int16_t gems;
  std::int32_t expected_gold;
  std::int16_t expected_gems;
};

TEST(HealerDeposit, AddsUpToTheLimitAndHalvesBeyondIt) {
  const DepositCase cases[] = {
      {0, 0, 250, 0, 250, 0},
      {9999900, 0, 100, 0, 10000000, 0},  // exactly the limit is added
      {9999900, 0, 101, 0, 4999950, 0},   // one more halves the hoard, the deposit is lost
      {10000001, 0, 0, 0, 5000000, 0},    // nothing deposited, but already over: halved
      {5, 0, 0, 0, 5, 0},
      {0, 3001, 0, 0, 0, 1500},  // the gem limit is tested on the sum
      {0, 2999, 0, 1, 0, 3000},
      {0, 2999, 0, 2, 0, 1499},
      {2000000000, 0, 2000000000, 0, 1000000000, 0},  // a sum beyond 32 bits still halves
      {-7, -7, 0, 0, -7, -7},
  };
  for (const DepositCase &c : cases) {
    WayfarerState state;
    state.gold = c.hoard_gold;
    state.gems = c.hoard_gems;
    deposit_with_healer(state, c.gold, c.gems);
    EXPECT_EQ(state.gold, c.expected_gold) << c.hoard_gold << " + " << c.gold;
    EXPECT_EQ(state.gems, c.expected_gems) << c.hoard_gems << " + " << c.gems;
  }
}

class Vitality : public testing::NodeFixture {
 protected:
  void SetUp() override {
    NodeFixture::SetUp();
    ASSERT_EQ(GetPlayerInfo(player, 1, SELECT_PLAYER), 0);
    player.hit_max = 50;
    player.gold = 600;
    player.experience = 1000;
    // Node 1 is in another module of the family, node 3 at this program's fire,
    // node 4 nowhere; the caller's own node 2 is present too.
    present(1, false);
    present(2, true);
    present(3, true);
  }

  // Runs Alive to its end; the errorlevel it ended with, or -1 when it returned.
  int run_alive() {
    try {
      Alive();
    } catch (const od_testing::ExitCalled &exit) {
      return exit.errorlevel;
    }
    return -1;
  }
};

TEST_F(Vitality, ALivingCallerGoesOnUntouched) {
  player.hit_points = 1;
  od_testing::take_output();
  EXPECT_EQ(run_alive(), -1);
  EXPECT_EQ(od_testing::take_output(), "");
  EXPECT_EQ(player.gold, 600);
  EXPECT_FALSE(exists("WAYFARER.DAT"));
}

TEST_F(Vitality, DeathTellsTheFamilyPaysTheHealerAndEndsTheVisit) {
  for (const std::int16_t hit_points : {0, -7}) {
    SCOPED_TRACE(hit_points);
    restart_session({});
    for (const char *name : {"ACTION.1", "ACTION.2", "ACTION.3", "WAYFARER.DAT"})
      std::remove(path(name).c_str());
    ASSERT_EQ(GetPlayerInfo(player, 1, SELECT_PLAYER), 0);
    const std::string stored = testing::read_file(board_.game_path("PLAYER.DAT"));
    player.hit_points = hit_points;
    player.gold = 600;
    player.experience = 1000;

    od_testing::feed("  ");
    EXPECT_EQ(run_alive(), 0);

    EXPECT_EQ(player.dead, 5);
    EXPECT_EQ(player.gold, 0);
    EXPECT_EQ(player.experience, 900);
    const std::string hoard = bytes_of("WAYFARER.DAT");
    ASSERT_EQ(hoard.size(), 62u);
    EXPECT_EQ(decode_wayfarer(reinterpret_cast<const std::uint8_t *>(hoard.data()), 62, 0).gold, 600);
    // Every other node in the family hears of it, the caller's own does not.
    for (const char *name : {"ACTION.1", "ACTION.3"}) {
      const std::string inbox = bytes_of(name);
      ASSERT_EQ(inbox.size(), ACTION_RECORD_SIZE) << name;
      EXPECT_EQ(inbox.substr(0, 120),
                testing::pack_chat("`Bright Green`Mirel `Dark Green`has been `bright red`killed!!\n\r"));
    }
    EXPECT_FALSE(exists("ACTION.2"));
    EXPECT_FALSE(exists("ACTION.4"));
    // The death is not stored in LORD's player file.
    EXPECT_EQ(testing::read_file(board_.game_path("PLAYER.DAT")), stored);
  }
}

TEST_F(Vitality, ASmallExperienceLosesNothing) {
  player.hit_points = 0;
  player.experience = 9;
  od_testing::feed("  ");
  EXPECT_EQ(run_alive(), 0);
  EXPECT_EQ(player.experience, 9);
}

TEST_F(Vitality, TheDeathWindowNeedsAnsiOrRip) {
  struct Case {
    od_testing::Terminal terminal;
    bool window;
  };
  const Case cases[] = {
      {{true, false, false}, true},
      {{false, false, true}, true},
      {{false, true, false}, false},  // AVATAR alone gets the plain lines
      {{false, false, false}, false},
  };
  for (const Case &c : cases) {
    restart_session(c.terminal);
    player.hit_points = 0;
    od_testing::feed("  ");
    EXPECT_EQ(run_alive(), 0);
    const std::string output = od_testing::take_output();
    SCOPED_TRACE(output);
    EXPECT_NE(output.find("There is no-one to save you this time."), std::string::npos);
    EXPECT_NE(output.find("Press any key to enter the afterlife..."), std::string::npos);
    EXPECT_EQ(output.find("You have been killed!!!") == std::string::npos, c.window);
  }
}

}  // namespace
}  // namespace tarn
