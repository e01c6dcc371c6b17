// The pace of what a caller sends, on the kit's simulated clock: a burst of
// five, then one a second, in order; up to ten of the caller's own sends
// wait and each one beyond is refused with its text; the program's notices
// are never refused; sitting down and getting up again cancel out while both
// wait.
#include "messaging/pace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "doorkit/testing.h"

namespace tarn {
namespace {

class Pacing : public ::testing::Test {
 protected:
  void SetUp() override {
    od_testing::begin(od_testing::Terminal{false, false, false});
    reset_sends();
  }
  void TearDown() override { reset_sends(); }

  // Sends `name`, recording when it left on the kit's clock.
  bool send(const std::string &name, bool typed = true, const std::string &tag = "",
            const std::string &undoes = "") {
    Outgoing out;
    out.shown = name;
    out.typed = typed;
    out.tag = tag;
    out.undoes = undoes;
    out.deliver = [this, name] { left.push_back({name, clock}); };
    return send_paced(out);
  }
  // Lets the clock run in steps of `step` ms, sending what is due, until
  // nothing waits.
  void run(std::uint64_t step = 100) {
    for (int guard = 0; sends_waiting() > 0 && guard < 100000; ++guard) {
      od_testing::advance_clock(step);
      clock += step;
      send_due();
    }
  }

  struct Left {
    std::string name;
    std::uint64_t at;
    bool operator==(const Left &) const = default;
  };
  std::vector<Left> left;
  std::uint64_t clock = 0;
};

TEST_F(Pacing, ABurstOfFiveThenOneASecondInOrder) {
  for (int i = 1; i <= 8; ++i) EXPECT_TRUE(send("line " + std::to_string(i)));
  EXPECT_EQ(left.size(), 5u);
  EXPECT_EQ(sends_waiting(), 3u);
  EXPECT_EQ(next_send_ms(), 1000);
  run();
  const std::vector<Left> expected = {{"line 1", 0}, {"line 2", 0},    {"line 3", 0},    {"line 4", 0},
                                      {"line 5", 0}, {"line 6", 1000}, {"line 7", 2000}, {"line 8", 3000}};
  EXPECT_EQ(left, expected);
  EXPECT_EQ(next_send_ms(), -1);
}

TEST_F(Pacing, TypingHalfASecondApartAfterABurstLosesNothing) {
  // The case of a paste of six lines followed by eight typed half a second
  // apart: every one leaves, in order, one a second once the burst is spent.
  for (int i = 1; i <= 6; ++i) send("b" + std::to_string(i));
  for (int i = 1; i <= 8; ++i) {
    for (int step = 0; step < 5; ++step) {
      od_testing::advance_clock(100);
      clock += 100;
      send_due();
    }
    send("fast " + std::to_string(i));
  }
  run();
  std::vector<std::string> names;
  for (const Left &l : left) names.push_back(l.name);
  const std::vector<std::string> expected = {"b1",     "b2",     "b3",     "b4",     "b5",
                                             "b6",     "fast 1", "fast 2", "fast 3", "fast 4",
                                             "fast 5", "fast 6", "fast 7", "fast 8"};
  EXPECT_EQ(names, expected);
  for (std::size_t i = 6; i < left.size(); ++i) EXPECT_EQ(left[i].at - left[i - 1].at, 1000u) << left[i].name;
}

TEST_F(Pacing, AQuietSpellEarnsAWholeBurstBack) {
  for (int i = 0; i < 5; ++i) send("a");
  od_testing::advance_clock(2500);
  EXPECT_EQ(next_send_ms(), -1);
  for (int i = 0; i < 3; ++i) send("b");
  EXPECT_EQ(left.size(), 7u);  // two seconds earned two sends
  od_testing::advance_clock(1000);
  send_due();  // the third leaves
  od_testing::advance_clock(60000);
  left.clear();
  for (int i = 0; i < 6; ++i) send("c");
  EXPECT_EQ(left.size(), 5u);  // never more than a burst
}

TEST_F(Pacing, BeyondTenWaitingEachSendIsRefusedAndEachBurstToldOnce) {
  for (int i = 1; i <= 17; ++i) EXPECT_EQ(send("line " + std::to_string(i)), i <= 15) << i;
  EXPECT_EQ(sends_waiting(), 10u);
  EXPECT_TRUE(sends_full());
  EXPECT_EQ(od_testing::take_output(), "");  // nothing in the middle of the burst
  tell_refused();
  std::string told = od_testing::take_output();
  EXPECT_NE(told.find("2 lines not sent: ten of yours are still waiting.\n\r"), std::string::npos) << told;
  EXPECT_EQ(told.find("line 1"), std::string::npos) << told;
  tell_refused();
  EXPECT_EQ(od_testing::take_output(), "");  // told once
  // One refused alone is named with its text.
  EXPECT_FALSE(send("line 18"));
  tell_refused();
  told = od_testing::take_output();
  EXPECT_NE(told.find("Not sent, ten of yours are still waiting to go: "), std::string::npos) << told;
  EXPECT_NE(told.find("line 18\n\r"), std::string::npos) << told;
  // The program's own notices still wait their turn behind them.
  EXPECT_TRUE(send("has left", false));
  run();
  ASSERT_EQ(left.size(), 16u);
  EXPECT_EQ(left.back().name, "has left");
  EXPECT_FALSE(sends_full());
}

TEST_F(Pacing, SittingDownAndGettingUpCancelOutWhileBothWait) {
  for (int i = 0; i < 5; ++i) send("line");
  send("up", false, "EXIT Fox", "ENTER Fox");
  send("down", false, "ENTER Fox", "EXIT Fox");  // cancels the waiting "up"
  EXPECT_EQ(sends_waiting(), 0u);
  send("up", false, "EXIT Fox", "ENTER Fox");
  send("down as Owl", false, "ENTER Owl", "EXIT Owl");  // another handle: both are news
  EXPECT_EQ(sends_waiting(), 2u);
  run();
  ASSERT_EQ(left.size(), 7u);
  EXPECT_EQ(left[5].name, "up");
  EXPECT_EQ(left[6].name, "down as Owl");
}

TEST_F(Pacing, TheEndOfTheVisitSendsWhatWaitsAtOnce) {
  for (int i = 1; i <= 8; ++i) send("line " + std::to_string(i));
  send_all_waiting();
  EXPECT_EQ(left.size(), 8u);
  EXPECT_EQ(left.back().name, "line 8");
  EXPECT_EQ(left.back().at, 0u);
}

TEST_F(Pacing, PagesAreCountedPerMailbox) {
  for (int i = 0; i < PAGES_PER_PLAYER; ++i) {
    EXPECT_FALSE(page_cap_reached("LORD/#3"));
    count_page("LORD/#3");
  }
  EXPECT_TRUE(page_cap_reached("LORD/#3"));
  EXPECT_FALSE(page_cap_reached("LORD/#4"));
  EXPECT_FALSE(page_cap_reached("LORD2/#3"));
}

}  // namespace
}  // namespace tarn
