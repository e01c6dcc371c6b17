// The module's keywords of the configuration file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config.h"
#include "state/state.h"

namespace tarn {
namespace {

// One configuration line, already split, since MyConfig takes keyword and value as separate
// arguments.
struct Line {
  std::string keyword;
  std::string options;
};

// The lines are applied in order; the numbers are what the settings must hold afterwards. Rows
// that omit the last two still check that they stay at 10 and 0.
struct ConfigCase {
  const char *what;
  std::vector<Line> lines;
  int nodes;
  int polltime;
  int recap_lines = 10;
  int live_typing = 0;
};

class MyConfigLines : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(MyConfigLines, SetTheModulesSettings) {
  const ConfigCase &c = GetParam();
  // These globals outlive a case, so each run starts from the same values; the row without lines
  // expects exactly these back.
  nodes = 0;
  polltime = 50;
  recap_lines = 10;
  live_typing = 0;
  // The copy is needed because the case is const: data() on a const string gives no writable
  // buffer.
  for (Line line : c.lines) MyConfig(line.keyword.data(), line.options.data());
  EXPECT_EQ(nodes, c.nodes);
  EXPECT_EQ(polltime, c.polltime);
  EXPECT_EQ(recap_lines, c.recap_lines);
  EXPECT_EQ(live_typing, c.live_typing);
}

// Cut to 16 bits, 65536 would become 0 and 70000 would become 4464, so expecting 30000 and 9999
// catches a wrap before the limit is applied. An empty RECAPLINES keeps 10, whereas a POLLTIME
// without digits becomes 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, MyConfigLines,
    ::testing::Values(
        ConfigCase{"neither line", {}, 0, 50},
        ConfigCase{"as the kit hands them over", {{"NODES", "8"}, {"POLLTIME", "120"}}, 8, 120},
        ConfigCase{"any case", {{"nodes", "8"}, {"PollTime", "0"}}, 8, 0},
        ConfigCase{"others change nothing", {{"LASTDIR", "/bbs/lord/"}, {"MBBS", "TRUE"}}, 0, 50},
        ConfigCase{"a later line wins", {{"NODES", "4"}, {"NODES", "6"}}, 6, 50},
        ConfigCase{"decimal up to the first other character", {{"NODES", "12 nodes"}}, 12, 50},
        ConfigCase{"no number is 0", {{"POLLTIME", "fast"}}, 0, 0},
        ConfigCase{"brought into range", {{"POLLTIME", "40000"}, {"NODES", "-1"}}, 0, 30000},
        ConfigCase{"huge values do not wrap", {{"POLLTIME", "65536"}, {"NODES", "70000"}}, 9999, 30000},
        ConfigCase{
            "recap lines and live typing", {{"RECAPLINES", "25"}, {"LIVETYPING", "Yes"}}, 0, 50, 25, 1},
        ConfigCase{"no recap", {{"RECAPLINES", "0"}}, 0, 50, 0, 0},
        ConfigCase{"the history holds 50", {{"RECAPLINES", "500"}}, 0, 50, 50, 0},
        ConfigCase{"no value keeps the default", {{"RECAPLINES", ""}}, 0, 50, 10, 0},
        ConfigCase{"switch words in any case", {{"LIVETYPING", "on"}}, 0, 50, 10, 1},
        ConfigCase{"a later switch wins", {{"LIVETYPING", "true"}, {"LIVETYPING", "No"}}, 0, 50, 10, 0},
        ConfigCase{"anything else is off", {{"LIVETYPING", "maybe"}}, 0, 50, 10, 0}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// WordFilterAction: Refuse in any case refuses; anything else (a typo too)
// masks, the milder of the two. The last line wins.
TEST(WordFilterKeywords, TheActionIsRefuseOnlyWhenSaidSo) {
  // Nothing is reset between rows, so Mask after REFUSE also proves that a later line turns
  // refusing off again, and "refused" that the whole word must match.
  struct Case {
    const char *value;
    WordFilterAction action;
  } const cases[] = {{"Refuse", WordFilterAction::refuse}, {"REFUSE", WordFilterAction::refuse},
                     {"Mask", WordFilterAction::mask},     {"", WordFilterAction::mask},
                     {"refused", WordFilterAction::mask},  {"block", WordFilterAction::mask}};
  for (const Case &c : cases) {
    std::string keyword = "WORDFILTERACTION", value = c.value;
    MyConfig(keyword.data(), value.data());
    EXPECT_EQ(word_filter_action(), c.action) << c.value;
  }
}

}  // namespace
}  // namespace tarn
