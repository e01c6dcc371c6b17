// What tarnwick who prints: the callers at the fire and at the menu, the
// relay in each of its states, and names from the board's files that must not
// act on the sysop's terminal or break a script's JSON.
#include "config/who.h"

#include <gtest/gtest.h>

#include <string>

namespace tarn {
namespace {

constexpr std::int64_t kNow = 1'000'000;

BoardWho two_callers() {
  BoardWho board;
  board.fire.push_back({1, "Fox", "Gorvan", "Home Game", kNow - 125});
  board.menu.push_back({3, "", "Mirel", "", kNow - 7200});
  return board;
}

TEST(WhoText, CallersWithHowLongTheyHaveBeenThere) {
  const std::string text = who_text(two_callers(), kNow);
  EXPECT_NE(text.find("At the fire:"), std::string::npos) << text;
  EXPECT_NE(text.find("1     Fox                  Gorvan               Home Game            2m\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("3     Mirel                                     2h00m\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Relay: none runs."), std::string::npos) << text;
  EXPECT_NE(who_text(BoardWho{}, kNow).find("Nobody sits at the fire.\nNobody is at the menu.\n"),
            std::string::npos);
}

TEST(WhoText, EachStateOfTheRelay) {
  struct Case {
    WhoRelay state;
    const char *text;
    const char *json;
  };
  const Case cases[] = {
      {WhoRelay::none, "Relay: none runs.", "\"relay\":{\"state\":\"none\"}"},
      {WhoRelay::joined, "Relay: joined #fire, 3 there: ann, bob, ...",
       "\"relay\":{\"state\":\"joined\",\"channel\":\"#fire\",\"since\":999940}"},
      {WhoRelay::not_joined, "Relay: runs, not in #fire, since 1m ago.", "\"state\":\"not joined\""},
      {WhoRelay::down, "Relay: down (TARNIRC.DAT held by nobody), since 1m ago.", "\"state\":\"down\""},
  };
  for (const Case &c : cases) {
    BoardWho board;
    board.relay = c.state;
    board.channel = "#fire";
    board.relay_since = kNow - 60;
    board.channel_total = 3;
    board.channel_people = {"ann", "bob"};
    EXPECT_NE(who_text(board, kNow).find(c.text), std::string::npos) << who_text(board, kNow);
    EXPECT_NE(who_json(board, kNow).find(c.json), std::string::npos) << who_json(board, kNow);
  }
}

TEST(WhoJson, CallersAndChannel) {
  BoardWho board = two_callers();
  board.channel_total = 1;
  board.channel_people = {"ann"};
  EXPECT_EQ(
      who_json(board, kNow),
      "{\"fire\":[{\"node\":1,\"handle\":\"Fox\",\"name\":\"Gorvan\",\"game\":\"Home Game\",\"since\":999875,"
      "\"seconds\":125}],\"menu\":[{\"node\":3,\"name\":\"Mirel\",\"game\":\"\",\"since\":992800,"
      "\"seconds\":7200}],\"relay\":{\"state\":\"none\"},\"channel\":{\"total\":1,\"people\":[\"ann\"],"
      "\"boards\":[]}}\n");
}

// The other boards on the channel, with the callers their relays told of.
TEST(WhoText, OtherBoardsAndTheirCallers) {
  BoardWho board;
  board.relay = WhoRelay::joined;
  board.channel = "#fire";
  board.channel_total = 1;
  board.channel_people = {"ann"};
  board.other_fires = {{"South", true, {"Mirel", "Aldra the Bold"}}, {"East", true, {}}, {"West", false, {}}};
  const std::string text = who_text(board, kNow);
  for (const char *row : {"  At the fire of South: Mirel, Aldra the Bold.\n",
                          "  At the fire of East: nobody.\n", "  At the fire of West: (not told yet).\n"})
    EXPECT_NE(text.find(row), std::string::npos) << text;
  EXPECT_NE(who_json(board, kNow)
                .find("\"boards\":[{\"board\":\"South\",\"told\":true,\"callers\":[\"Mirel\","
                      "\"Aldra the Bold\"]},{\"board\":\"East\",\"told\":true,\"callers\":[]},"
                      "{\"board\":\"West\",\"told\":false,\"callers\":[]}]"),
            std::string::npos)
      << who_json(board, kNow);
}

// Names as the files hold them: code page 437, and whatever a planted file
// puts there.
TEST(WhoNames, ShownSafelyAndEncodedForJson) {
  struct Case {
    const char *handle;
    const char *text;  // in the printed line
    const char *json;
  };
  const Case cases[] = {
      {"Sp\x85rrow", "Sp\xc3\xa0rrow", "\"Sp\xc3\xa0rrow\""},      // an accented letter in UTF-8
      {"Evil\x1b[2J", "Evil?[2J", "\"Evil\\u001b[2J\""},           // an escape sequence does nothing
      {"say \"hi\\\"", "say \"hi\\\"", "\"say \\\"hi\\\\\\\"\""},  // quotes and backslashes
  };
  for (const Case &c : cases) {
    BoardWho board;
    board.fire.push_back({2, c.handle, "Gorvan", "", kNow});
    EXPECT_NE(who_text(board, kNow).find(c.text), std::string::npos) << c.handle;
    EXPECT_EQ(who_text(board, kNow).find('\x1b'), std::string::npos);
    EXPECT_NE(who_json(board, kNow).find(c.json), std::string::npos) << who_json(board, kNow);
  }
}

}  // namespace
}  // namespace tarn
