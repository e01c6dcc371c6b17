// Which chat handles may be used: numbers are refused, the caller's own LORD
// name is always his, and a handle may not be one in use at the fire, a
// player's name or the name of one of the family's own characters.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>

#include "chat/chat.h"
#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "messaging/chatfiles.h"
#include "state/state.h"
#include "support/temp_board.h"

namespace {

struct HandleCase {
  const char *handle;
  bool accepted;
  const char *reason;  // what the caller is told when it is refused
};
void PrintTo(const HandleCase &c, std::ostream *os) {
  *os << c.handle;
}

class CheckHandleTest : public ::testing::TestWithParam<HandleCase> {
 protected:
  void SetUp() override {
    od_testing::Terminal plain;
    plain.ansi = false;  // the messages then come out as bare text
    od_testing::begin(plain);
    ASSERT_TRUE(board_.ok()) << board_.error();
    board_.point_globals();
    std::strcpy(tarn::player.plain_name, "Gorvan");
    write_inchat("1", "Ember");  // the caller's own node
    write_inchat("2", "Sparrow");
    write_inchat("3", "gorvan");  // somebody else sits there under the caller's name
  }

  void write_inchat(const char *node_text, const char *handle) {
    char field[tarn::INCHAT_RECORD_SIZE] = {};
    std::strncpy(field, handle, sizeof field - 1);
    std::ofstream(board_.path(std::string("INCHAT.") + node_text), std::ios::binary)
        .write(field, sizeof field);
  }

  tarn::testing::TempBoard board_;
};

TEST_P(CheckHandleTest, DecidesAndSaysWhy) {
  const HandleCase &c = GetParam();
  od_testing::take_output();
  int result = tarn::CheckHandle(c.handle);
  std::string said = od_testing::take_output();
  if (c.accepted) {
    EXPECT_EQ(result, 0) << said;
    EXPECT_EQ(said, "");
  } else {
    EXPECT_NE(result, 0);
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckHandleTest,
    ::testing::Values(HandleCase{"42", false, "You can not use handles that are numbers!"},
                      HandleCase{"-7", false, "You can not use handles that are numbers!"},
                      HandleCase{"0", true, ""}, HandleCase{"007", true, ""}, HandleCase{"+5", true, ""},
                      HandleCase{"42a", true, ""}, HandleCase{" 42", true, ""},
                      HandleCase{"GORVAN", true, ""},  // his own name, though node 3 uses it
                      HandleCase{"sparrow", false, "sparrow is already in use on node 2."},
                      HandleCase{"Ember", false, "Ember is already in use on node 1."},
                      HandleCase{"mirel", false, "mirel is already in use by a player."},
                      HandleCase{"aldra the bold", false, "aldra the bold is already in use by a player."},
                      HandleCase{"Old Hagar", false, "Old Hagar is already in use by a Teskaran."},
                      HandleCase{"Wanderer", true, ""},
                      // Code page 437 letters are letters: accents and case do not make another name.
                      HandleCase{"Zo\x89 \xA5"
                                 "and\xA3",
                                 true, ""},
                      HandleCase{"G\x94RV\x83N", true, ""},  // his own, accented
                      HandleCase{"Sp\x85rrow", false, "already in use on node 2."},
                      HandleCase{"M\x8Drel", false, "already in use by a player."},
                      HandleCase{"\x8Fldra the bold", false, "already in use by a player."}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

}  // namespace
