// The chat room driven through a memory session on a plain-text terminal:
// what a stay at the fire sends to another caller at the fire (node 2), how a
// typed line is cut to fit one inbox record, and that a plain-text caller gets
// no escape sequences at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "chat/chat.h"
#include "chat/room.h"
#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "doorkit/testing.h"
#include "lorddata/gamelist.h"
#include "lorddata/player.h"
#include "messaging/callerprefs.h"
#include "messaging/chatfiles.h"
#include "messaging/exchangefiles.h"
#include "messaging/pace.h"
#include "messaging/recap.h"
#include "messaging/sendermark.h"
#include "screen/screen.h"
#include "state/state.h"
#include "support/file_text.h"
#include "support/temp_board.h"

namespace {

using tarn::testing::read_file;

// The caller is Gorvan on node 1; Mirel sits at the fire on node 2 as Sparrow.
const char *kBoard = R"(
[board]
nodes = 4
[game]
dir = LORD
name = Home Game
[player]
name = `0Gorvan
hit_points = 20
[player]
name = Mirel
hit_points = 20
online = yes
[game]
dir = LORD2
name = Far Game
[player]
name = Quill
online = yes
[npc]
name = Old Hagar
)";

// The non-empty texts of a file of fixed-size records of `size` bytes, taking
// the first `texts` fields of each.
std::vector<std::string> record_texts(const std::string &path, std::size_t size, int texts) {
  std::string data = read_file(path);
  std::vector<std::string> out;
  for (std::size_t at = 0; at + size <= data.size(); at += size) {
    for (int i = 0; i < texts; ++i) {
      std::string field = data.substr(at + i * 120, 120);
      field.resize(std::strlen(field.c_str()));
      if (!field.empty()) out.push_back(field);
    }
  }
  return out;
}

class ArenaTest : public ::testing::Test {
 protected:
  void TearDown() override { tarn::free_game_list(); }
  void SetUp() override { prepare(false); }

  void prepare(bool ansi) {
    od_testing::Terminal terminal;
    terminal.ansi = ansi;
    od_testing::begin(terminal);
    tarn::reset_sends();
    ASSERT_TRUE(board_.ok()) << board_.error();
    board_.point_globals();
    tarn::recap_lines = 0;
    tarn::live_typing = 0;
    tarn::InitGameList();
    ASSERT_EQ(tarn::GetPlayerInfo(tarn::player, 0, tarn::SELECT_PLAYER), 0);
    ASSERT_STREQ(tarn::player.plain_name, "Gorvan");
    std::strcpy(tarn::thisgamename, "Home Game");

    tarn::ModulePresence presence;
    std::strcpy(presence.name, "Mirel");
    std::strcpy(presence.title, "Tarnwick Chat v1.01");
    presence.account = 1;
    std::uint8_t bytes[tarn::MODULE_PRESENCE_SIZE];
    tarn::encode_module_presence(presence, bytes);
    std::ofstream(board_.path("QOR_IGMS.2"), std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes), sizeof bytes);
    char field[tarn::INCHAT_RECORD_SIZE] = "Sparrow";
    std::ofstream(board_.path("INCHAT.2"), std::ios::binary).write(field, sizeof field);
    board_.hold("INCHAT.2");  // as node 2's program does while its caller is at the fire
  }

  // A stay: the handle typed at entry, a key for the pause after the list, the
  // keys of the stay, then /Q. Returns what the caller was sent.
  std::string stay(const std::string &handle, const std::string &keys) {
    od_testing::feed(handle + "\r" + "x" + keys + "/q");
    od_testing::take_output();
    tarn::IGMArena();
    return od_testing::take_output();
  }

  std::vector<std::string> lines_to_node_2() { return record_texts(board_.path("CHAT.2"), 120, 1); }
  std::vector<std::string> actions_to_node_2() { return record_texts(board_.path("ACTION.2"), 392, 3); }

  tarn::testing::TempBoard board_{kBoard};
};

std::size_t count(const std::string &text, const std::string &part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The characters of a described text that reach the screen.
std::string visible(const std::string &described) {
  std::string shown;
  bool inside = false;
  for (char c : described) {
    if (c == '`') {
      inside = !inside;
    } else if (!inside) {
      shown += c;
    }
  }
  return shown;
}

std::string line_of(const std::string &handle, const std::string &text) {
  return "`Bright Green`" + handle + "`Dark Green` : " + text + "\n\r";
}

std::string whisper_of(const std::string &handle, const std::string &text) {
  return "`Bright Magenta`" + handle + "`Magenta` : " + text + "\n\r";
}

// A caller who only reads what the others say is not idle: every line that
// reaches him counts as activity, so the call ends the inactivity limit after
// the last line that arrived, not after his last key. Node 2's lines arrive
// every 100 s of the kit's clock, up to a moment of the case.
TEST_F(ArenaTest, ArrivingLinesKeepAReadingCallerFromTimingOut) {
  struct Case {
    std::uint64_t lines_until_ms;  // 0: nothing arrives
    std::size_t lines;
    std::uint64_t ends_from_ms;  // the limit of 200 s after the last activity
  };
  const Case cases[] = {{0, 0, 200000}, {600000, 6, 800000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.lines_until_ms);
    ASSERT_NO_FATAL_FAILURE(prepare(false));
    od_settings.inactivity_seconds = 200;
    tarn::polltime = 50;
    od_testing::set_idle_poll_limit(0);
    std::uint64_t next_line_ms = 100000;
    od_testing::on_clock([&](std::uint64_t now_ms) {
      for (; next_line_ms <= now_ms && next_line_ms <= c.lines_until_ms; next_line_ms += 100000) {
        std::string record = line_of("Mirel", "still here");
        record.resize(120, '\0');
        std::ofstream(board_.path("CHAT.1"), std::ios::binary | std::ios::app) << record;
      }
    });
    od_testing::feed("\rx");  // the handle offered, a key after the list
    od_testing::take_output();
    int errorlevel = -1;
    try {
      tarn::IGMArena();
    } catch (const od_testing::ExitCalled &exit) {
      errorlevel = exit.errorlevel;
    }
    od_testing::on_clock({});
    od_testing::set_idle_poll_limit(1000);
    const std::string said = od_testing::take_output();
    EXPECT_EQ(errorlevel, 4) << said;
    EXPECT_EQ(count(said, "Mirel : still here"), c.lines) << said;
    EXPECT_GE(odk::now_ms(), c.ends_from_ms);
    EXPECT_LT(odk::now_ms(), c.ends_from_ms + 30000) << "at most one wait late";
  }
}

TEST_F(ArenaTest, PlainTextCallerGetsTheRoomWithoutEscapes) {
  std::string said = stay("", "hello fire\r/t/?/s");
  EXPECT_EQ(said.find('\x1b'), std::string::npos);
  EXPECT_NE(said.find("Gorvan : hello fire"), std::string::npos) << said;  // echo was on
  EXPECT_NE(said.find("Your chat echo is now turned Off."), std::string::npos);
  EXPECT_NE(said.find("Chat Help:"), std::string::npos);
  EXPECT_EQ(lines_to_node_2(), std::vector<std::string>{line_of("Gorvan", "hello fire")});
}

TEST_F(ArenaTest, SittingDownAndLeavingAreAnnounced) {
  stay("Fox", "");
  std::vector<std::string> actions = actions_to_node_2();
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_NE(actions[0].find("Fox `Dark Green`has sat down to chat!"), std::string::npos) << actions[0];
  EXPECT_NE(actions[1].find("Fox `Dark Green`has left the campfire!"), std::string::npos) << actions[1];
  EXPECT_FALSE(std::filesystem::exists(board_.path("INCHAT.1")));
}

TEST_F(ArenaTest, WithoutPollTimeTheRoomWaitsForKeys) {
  tarn::polltime = 0;
  std::string said = stay("", "hello\r");  // and /Q leaves without waiting for another key
  EXPECT_NE(said.find("Gorvan : hello"), std::string::npos) << said;
  EXPECT_EQ(lines_to_node_2(), std::vector<std::string>{line_of("Gorvan", "hello")});
}

// A line that arrives is shown in one write to the caller's terminal, with
// everything else its pass sends: on an ANSI terminal the chat area is a
// scrolling region below the bar, and the bar, drawn again after the region
// scrolled (for terminals that ignore the region), goes in the same write.
TEST_F(ArenaTest, AnArrivingLineReachesTheCallerInOneWrite) {
  prepare(true);
  od_testing::feed(std::string("\r") + "x" + "hello\r" + "/q");
  od_testing::take_output();
  tarn::IGMArena();
  std::vector<std::string> writes = od_testing::take_writes();
  writes.push_back(od_testing::take_output());
  int with_line = 0;
  for (const std::string &write : writes) {
    if (write.find(" : hello") == std::string::npos) continue;
    ++with_line;
    EXPECT_EQ(write.find("\x1b[s"), std::string::npos) << write;  // nothing else is redrawn
  }
  EXPECT_EQ(with_line, 1);
}

// Lines shown in the chat area on an ANSI screen: each clears what stood on
// its row before, and one that fills its row to column 80 is followed by the
// next on the next row, not by an empty row.
TEST(ChatAreaLines, ClearTheirRowAndLeaveNoEmptyRowAfterAFullOne) {
  od_testing::begin(od_testing::Terminal{});
  for (int r = 10; r <= 13; ++r) {
    od_set_cursor(r, 1);
    od_printf("stale text stale text stale text stale text");
  }
  od_set_cursor(10, 1);
  const std::string wide(72, 'w');  // "Mirel : " and these: 80 columns
  tarn::show_chat_line_text(("`Bright Green`Mirel`Dark Green` : hi\n\r"));
  tarn::show_chat_line_text(("`Bright Green`Mirel`Dark Green` : " + wide + "\n\r").c_str());
  tarn::show_chat_line_text("`Bright Green`Mirel`Dark Green` : next\n\r");
  auto padded = [](std::string text) {
    text.resize(80, ' ');
    return text;
  };
  EXPECT_EQ(od_testing::screen_row(10), padded("Mirel : hi"));
  EXPECT_EQ(od_testing::screen_row(11), "Mirel : " + wide);
  EXPECT_EQ(od_testing::screen_row(12), padded("Mirel : next"));
  EXPECT_EQ(od_testing::cursor_row(), 13);
  EXPECT_EQ(od_testing::cursor_col(), 1);
}

TEST_F(ArenaTest, RefusedHandleFallsBackToTheLordName) {
  std::string said = stay("Sparrow",
                          "x"
                          "hi\r");  // an extra key for the pause after the refusal
  EXPECT_NE(said.find("For now, your handle will be Gorvan."), std::string::npos) << said;
  EXPECT_EQ(lines_to_node_2(), std::vector<std::string>{line_of("Gorvan", "hi")});
}

// The slash prompt is erased without climbing above its row: on a graphics
// terminal with a carriage return and a line clear (a backspace in column 1
// goes up into a wrapped line on some terminals), on a plain one with no more
// backspaces than the prompt and its answer took.
TEST_F(ArenaTest, SlashPromptIsErasedOnItsOwnRow) {
  // The prompt as an 80-column row holds it, and the key typed after it.
  const std::string prompt_end = visible(tarn::command_prompt(80)).substr(50) + "x";
  const std::size_t erased = prompt_end.size() + 50;
  std::string said = stay("", "/x\r");
  std::size_t at = said.find(prompt_end);
  ASSERT_NE(at, std::string::npos) << said;
  EXPECT_EQ(said.substr(at + prompt_end.size(), erased + 2 * 79),
            std::string(erased, '\b') + std::string(79, ' ') + std::string(79, '\b'));

  prepare(true);
  said = stay("", "/x\r");
  EXPECT_EQ(said.find('\b'), std::string::npos);
  EXPECT_NE(said.find("x\r\x1b[K"), std::string::npos) << said;
}

TEST_F(ArenaTest, ScrollingNeverTakesTheCursorAboveTheChatArea) {
  prepare(true);
  for (int row : {12, 4, 3, 2}) {
    od_set_cursor(row, 1);
    tarn::scroll_chat_area();
    EXPECT_EQ(od_testing::cursor_row(), row > 3 ? row - 1 : row) << "from row " << row;
  }
}

// A paste of many lines at once: what the pace allows goes at once (sitting
// down took one of the burst of five), ten wait their turn and leave one a
// second before the caller gets up, shown to him as they leave; the lines
// beyond those are refused and told in one notice that counts them. Nothing
// goes without a word. Getting up is told at the same pace, from the menu.
TEST_F(ArenaTest, AFloodOfLinesWaitsItsTurnAndNothingVanishesUntold) {
  std::string keys;
  for (int n = 1; n <= 17; ++n) keys += "line " + std::to_string(n) + "\r";
  const std::string said = stay("", keys);
  std::vector<std::string> expected;
  for (int n = 1; n <= 14; ++n) expected.push_back(line_of("Gorvan", "line " + std::to_string(n)));
  EXPECT_EQ(lines_to_node_2(), expected);
  EXPECT_EQ(count(said, "3 lines not sent: ten of yours are still waiting.\n\r"), 1u) << said;
  EXPECT_EQ(count(said, "not sent"), 1u) << said;
  // Echo is on: the waiting lines came back to the sender as they left.
  EXPECT_NE(said.find("Gorvan : line 14"), std::string::npos) << said;
  EXPECT_EQ(actions_to_node_2().size(), 1u);
  EXPECT_EQ(tarn::sends_waiting(), 1u);
  od_testing::advance_clock(1000);
  tarn::send_due();
  const std::vector<std::string> actions = actions_to_node_2();
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_NE(actions[1].find("has left the campfire!"), std::string::npos);
}

// A badly hurt caller who is typing is not asked about a quick heal: his keys
// would answer it. The blow waits in the inbox for a pass without a key.
TEST_F(ArenaTest, TheHealQuestionNeverTakesTheKeysOfALine) {
  tarn::player.hit_points = 5;
  tarn::player.hit_max = 100;
  tarn::player.level = 2;
  tarn::ActionRecord blow;
  std::snprintf(blow.text1, sizeof blow.text1, "A troll hits you!\n\r");
  blow.changes.hit_points = -3;
  std::uint8_t bytes[tarn::ACTION_RECORD_SIZE];
  tarn::encode_action_record(blow, bytes);
  std::ofstream(board_.path("ACTION.1"), std::ios::binary)
      .write(reinterpret_cast<char *>(bytes), sizeof bytes);
  const std::string said = stay("", "yes please\r");
  EXPECT_EQ(said.find("Quick Heal"), std::string::npos) << said;
  EXPECT_EQ(lines_to_node_2(), std::vector<std::string>{line_of("Gorvan", "yes please")});
  EXPECT_EQ(tarn::player.hit_points, 5);
  EXPECT_TRUE(std::filesystem::exists(board_.path("ACTION.1")));
}

// Canned actions count toward the same pace as lines.
TEST_F(ArenaTest, ActionsTypedAheadKeepThePace) {
  std::string keys;
  for (int n = 1; n <= 8; ++n) keys += "\\hug 2\r";
  keys += "after\r";
  stay("", keys);
  const std::vector<std::string> lines = lines_to_node_2();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines.back(), line_of("Gorvan", "after"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.front()), 8);
}

struct TypingCase {
  const char *what;
  std::string handle;
  std::string keys;
  std::vector<std::string> sent;  // lines that reach node 2
  bool live = false;              // LiveTyping
  bool ansi = false;              // an ANSI terminal rather than plain text
};
void PrintTo(const TypingCase &c, std::ostream *os) {
  *os << c.what;
}

class TypingTest : public ArenaTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypingTest, SendsWhatFits) {
  const TypingCase &c = GetParam();
  if (c.ansi) prepare(true);
  tarn::live_typing = c.live ? 1 : 0;
  const std::string said = stay(c.handle, c.keys);
  EXPECT_EQ(lines_to_node_2(), c.sent) << c.what << "\n" << said;
}

const std::string kHandle20 = "ABCDEFGHIJKLMNOPQRST";
// 70 characters whose last word goes on: "j" would be its tenth letter.
const std::string kWords = std::string(60, 'x') + " abcdefghi";

INSTANTIATE_TEST_SUITE_P(
    Cases, TypingTest,
    ::testing::Values(
        TypingCase{"70 characters end the line without Enter",
                   "",
                   std::string(75, 'b') + "\r",
                   {line_of("Gorvan", std::string(70, 'b')), line_of("Gorvan", "bbbbb")}},
        TypingCase{"a long handle leaves room for 68",
                   kHandle20,
                   std::string(70, 'a') + "\r",
                   {line_of(kHandle20, std::string(68, 'a')), line_of(kHandle20, "aa")}},
        TypingCase{"backspace erases", "", "ab\bc\r", {line_of("Gorvan", "ac")}},
        TypingCase{"erasing everything sends nothing", "", "ab\b\b\b\r", {}},
        TypingCase{"34 blanks are dropped", "", "x\b" + std::string(34, ' ') + "\r", {}},
        TypingCase{"35 blanks are dropped too", "", "x\b" + std::string(35, ' ') + "\r", {}},
        TypingCase{"a row and more of blanks is dropped", "", "x\b" + std::string(75, ' ') + "\r", {}},
        TypingCase{"blanks before a word are kept",
                   "",
                   "x\b" + std::string(40, ' ') + "!\r",
                   {line_of("Gorvan", std::string(40, ' ') + "!")}},
        TypingCase{"in plain text 2 starts a line", "", "2 ok\r", {line_of("Gorvan", "2 ok")}},
        TypingCase{"in plain text a blank starts a line", "", " ok\r", {line_of("Gorvan", " ok")}},
        TypingCase{"in graphics mode 2 and blank scroll", "", "2 2\\q\r", {}, false, true},
        TypingCase{"code page 437 letters go out as typed",
                   "",
                   "Caf\x82 \x81"
                   "ber na\x8Bve \xE1\xFE\r",
                   {line_of("Gorvan",
                            "Caf\x82 \x81"
                            "ber na\x8Bve \xE1\xFE")}},
        TypingCase{
            "a whisper takes them too",
            "",
            "/w2\rf\x8Ate\r\r",
            {"`dark green`...Shhhh...`Bright Green`Gorvan `Dark Green`whispered the following to you from "
             "node `bright green`1.\n\r",
             whisper_of("Gorvan", "f\x8Ate")}},
        TypingCase{"inside a line they are text", "", "a2 /\\\r", {line_of("Gorvan", "a2 /\\")}},
        TypingCase{"a new handle is announced and used",
                   "",
                   "/hFox\rhi\r",
                   {"`Bright Green`Gorvan `Dark Green`is now known as `Bright Green`Fox`Dark Green`.\n\r",
                    line_of("Fox", "hi")}},
        TypingCase{"an empty new handle changes nothing", "", "/h\rhi\r", {line_of("Gorvan", "hi")}},
        TypingCase{
            "a whisper goes to its target with its notice",
            "",
            "/w2\rpsst\r\r",
            {"`dark green`...Shhhh...`Bright Green`Gorvan `Dark Green`whispered the following to you from "
             "node `bright green`1.\n\r",
             whisper_of("Gorvan", "psst")}},
        TypingCase{"an action names its target",
                   "",
                   "\\hug\rspar\ry",
                   {"`bright blue`Gorvan`cyan` hugs `bright blue`Sparrow`cyan` affectinately\n\r"}},
        TypingCase{"an action takes a node typed after its keyword",
                   "",
                   "\\hug 2\r",
                   {"`bright blue`Gorvan`cyan` hugs `bright blue`Sparrow`cyan` affectinately\n\r"}},
        TypingCase{"an action takes part of a handle typed after its keyword",
                   "",
                   "\\HUG  spar \ry",
                   {"`bright blue`Gorvan`cyan` hugs `bright blue`Sparrow`cyan` affectinately\n\r"}},
        TypingCase{"a keyword with a blank takes its target after it",
                   "",
                   "\\say yes 2\r",
                   {"`cyan`Gorvan says \"`bright white`YES`magenta`\" to Sparrow.\n\r"}},
        TypingCase{"L after the keyword lists, then asks",
                   "",
                   "\\hug l\r2\r",
                   {"`bright blue`Gorvan`cyan` hugs `bright blue`Sparrow`cyan` affectinately\n\r"}},
        TypingCase{"an unknown keyword asks for no target", "", "\\dance!\rok\r", {line_of("Gorvan", "ok")}},
        TypingCase{"without LiveTyping the 70th character cuts a word",
                   "",
                   kWords + "j\r",
                   {line_of("Gorvan", kWords), line_of("Gorvan", "j")}},
        TypingCase{"with LiveTyping the word crossing 70 starts the next line",
                   "",
                   kWords + "j\r",
                   {line_of("Gorvan", std::string(60, 'x')), line_of("Gorvan", "abcdefghij")},
                   true},
        TypingCase{"the carried word can be erased like any text",
                   "",
                   kWords + "\b\b\r",
                   {line_of("Gorvan", std::string(60, 'x')), line_of("Gorvan", "abcdefg")},
                   true},
        TypingCase{"a blank as the 70th character sends the line whole",
                   "",
                   std::string(69, 'x') + " y\r",
                   {line_of("Gorvan", std::string(69, 'x') + " "), line_of("Gorvan", "y")},
                   true},
        TypingCase{"a word of 70 characters is cut as before",
                   "",
                   std::string(75, 'b') + "\r",
                   {line_of("Gorvan", std::string(70, 'b')), line_of("Gorvan", "bbbbb")},
                   true},
        TypingCase{"a long handle carries at its own limit",
                   kHandle20,
                   std::string(60, 'x') + " abcdefgh\r",
                   {line_of(kHandle20, std::string(60, 'x')), line_of(kHandle20, "abcdefgh")},
                   true},
        TypingCase{
            "colour descriptions do not count toward 70, and the colour goes on",
            "",
            "`bright red`" + std::string(72, 'a') + "\r",
            {line_of("Gorvan", "`bright red`" + std::string(70, 'a')), line_of("Gorvan", "`bright red`aa")}},
        TypingCase{"a short coloured line is one line",
                   "",
                   "`red`hi `green`" + std::string(60, 'a') + "\r",
                   {line_of("Gorvan", "`red`hi `green`" + std::string(60, 'a'))}},
        TypingCase{"with LiveTyping the carried word keeps its colour",
                   "",
                   "`red`" + kWords + "j\r",
                   {line_of("Gorvan", "`red`" + std::string(60, 'x')), line_of("Gorvan", "`red`abcdefghij")},
                   true},
        TypingCase{"a carried word after a few blanks alone",
                   "",
                   std::string(10, ' ') + std::string(60, 'w') + "z\r",
                   {line_of("Gorvan", std::string(60, 'w') + "z")},
                   true}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(ArenaTest, ACarriedWordLeavesThePlainLineAndStartsTheNext) {
  tarn::live_typing = 1;
  std::string said = stay("", kWords + "j\r");
  std::string erased;
  for (int i = 0; i < 9; ++i) erased += "\b \b";
  EXPECT_NE(said.find("Send: " + kWords + erased + "\r\nSend: abcdefghij\r\n"), std::string::npos) << said;
}

// A stay on an ANSI terminal with LiveTyping whose keys run out in the middle
// of a line: the room then polls while the line waits, until the memory
// session counts the caller as gone. Returns what was sent.
class LiveTypingTest : public ArenaTest {
 protected:
  void SetUp() override {
    prepare(true);
    tarn::live_typing = 1;
    tarn::polltime = 1;
    od_testing::set_idle_poll_limit(100);
  }
  void TearDown() override {
    od_testing::set_idle_poll_limit(1000);
    ArenaTest::TearDown();
  }
  std::string typing(const std::string &keys) {
    od_testing::feed(
        "\r"
        "x" +
        keys);
    od_testing::take_output();
    EXPECT_THROW(tarn::IGMArena(), od_testing::ExitCalled);
    return od_testing::take_output();
  }
  static int row_of(const std::string &text) {
    for (int row = 25; row >= 1; --row) {
      if (od_testing::screen_row(row).find(text) != std::string::npos) return row;
    }
    return 0;
  }
};

TEST_F(LiveTypingTest, ALineArrivingMidTypingLandsAboveTheUnfinishedLine) {
  // The carried word's line is sent, and comes back through the own inbox
  // (echo) while the word waits on the next line.
  typing(kWords);
  const int typed = row_of("Send: abcdefghi");
  ASSERT_GT(typed, 1);
  EXPECT_EQ(od_testing::screen_row(typed), "Send: abcdefghi" + std::string(80 - 15, ' '));
  EXPECT_EQ(od_testing::screen_row(typed - 1).substr(0, 69), "Gorvan : " + std::string(60, 'x'));
  EXPECT_EQ(od_testing::cursor_row(), typed);
  EXPECT_EQ(od_testing::cursor_col(), 16);
}

TEST_F(LiveTypingTest, AnInboxThatCannotBeTakenDoesNotMakeTheLineFlicker) {
  // Another program holds the action inbox all along.
  std::ofstream(board_.path("ACTION.1"), std::ios::binary) << std::string(392, '\0');
  const int held = ::open(board_.path("ACTION.1").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &lock), 0);
  std::string said = typing("hello");
  ::close(held);
  // Drawn as typed, taken off and drawn again once, then left alone.
  EXPECT_EQ(count(said, "Send: "), 2u) << said;
  EXPECT_EQ(od_testing::screen_row(row_of("Send: hello")).substr(0, 12), "Send: hello ");
}

// An unknown keyword is said to be unknown before a target is asked for; a
// known one with its target typed after it asks nothing more.
TEST_F(ArenaTest, ActionKeywordsAreJudgedBeforeAnyTargetPrompt) {
  std::string said = stay("", "\\dance!\r");
  EXPECT_NE(said.find("What?!?!"), std::string::npos) << said;
  EXPECT_EQ(said.find("Enter handle, node"), std::string::npos) << said;
  said = stay("", "\\hug 2\r");
  EXPECT_EQ(said.find("Enter handle, node"), std::string::npos) << said;
  EXPECT_EQ(said.find("What?!?!"), std::string::npos) << said;
}

TEST_F(ArenaTest, CarrotGoesToTheTargetsActionInbox) {
  stay("", "\\carrot\r2\r");
  std::vector<std::string> actions = actions_to_node_2();
  ASSERT_EQ(actions.size(), 4u);  // arrival, the carrot's two lines, leaving
  EXPECT_NE(actions[1].find("threw something"), std::string::npos) << actions[1];
}

TEST_F(ArenaTest, PageFromTheFireNamesTheLordNameAndGoesToTheTargetsGame) {
  stay("Fox", "/pquill\rn");
  std::string mail = read_file(board_.game_path("MAIL0.DAT", 1));
  EXPECT_NE(mail.find("`0Gorvan`2 in \r\n`0Home Game`2 would like"), std::string::npos) << mail;
  EXPECT_EQ(std::string(od_settings.info_path), board_.game_dir(0));
}

TEST_F(ArenaTest, ActionOnADeadTargetIsRefused) {
  tarn::PlayerRecord mirel;
  ASSERT_EQ(tarn::GetPlayerInfo(mirel, 1, tarn::SELECT_PLAYER), 0);
  mirel.dead = 5;
  tarn::WritePlayerInfo(mirel, 1, tarn::SELECT_PLAYER);
  std::string said = stay("", "\\hug\rspar\ry");
  EXPECT_NE(said.find("That player is dead!"), std::string::npos) << said;
  EXPECT_TRUE(lines_to_node_2().empty());
  EXPECT_EQ(std::string(od_settings.info_path), board_.game_dir(0));
}

// Gorvan's first stay says a line, whispers to Sparrow and hugs him; then he
// sits down again as a newcomer would.
const std::string kFirstStay = "hello fire\r/w2\rpsst\r\r\\hug\rspar\ry";
const std::string kRecapShown =
    "Earlier at the fire:\n\r"
    "Fox : hello fire\n\r"
    "Fox hugs Sparrow affectinately\n\r";

TEST_F(ArenaTest, ANewcomerSeesTheLastLinesSaidOldestFirstWithoutWhispers) {
  tarn::recap_lines = 10;
  std::string first = stay("Fox", kFirstStay);
  EXPECT_EQ(first.find("Earlier at the fire:"), std::string::npos) << "nothing was said before";
  std::string said = stay("Owl", "");
  EXPECT_NE(said.find(kRecapShown), std::string::npos) << said;
  EXPECT_EQ(said.find('\x1b'), std::string::npos) << "a plain-text caller gets no colour codes";
  EXPECT_EQ(said.find("psst"), std::string::npos);
  EXPECT_EQ(said.find("Shhhh"), std::string::npos);
  // After the bar, before anything else of the stay.
  EXPECT_LT(said.find("for a menu of commands."), said.find(kRecapShown));

  tarn::recap_lines = 1;
  said = stay("Owl", "");
  EXPECT_NE(said.find("Earlier at the fire:\n\rFox hugs Sparrow affectinately\n\r"), std::string::npos)
      << said;
  EXPECT_EQ(said.find("hello fire"), std::string::npos);
}

int count_of(const std::string &haystack, const std::string &needle) {
  int n = 0;
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

// Lines that waited in the inbox when the caller got up (he was at a prompt)
// are in the recap when he sits down again, and only there.
TEST_F(ArenaTest, LinesWaitingWhenTheCallerGotUpAreNotShownAgainAsNew) {
  tarn::recap_lines = 10;
  const std::string waiting = line_of("Sparrow", "said while you read the list");
  tarn::record_recap_line(waiting.c_str());
  std::string record(3 * 120, '\0');
  record.replace(0, waiting.size(), waiting);
  std::ofstream(board_.path("CHAT.1"), std::ios::binary) << record;
  const std::string said = stay("Fox", "");
  EXPECT_EQ(count_of(said, "said while you read the list"), 1) << said;
  EXPECT_LT(said.find("Earlier at the fire:"), said.find("said while you read the list"));
  EXPECT_FALSE(std::filesystem::exists(board_.path("CHAT.1")));
}

TEST_F(ArenaTest, NoRecapWhenRecapLinesIsZero) {
  tarn::recap_lines = 10;
  stay("Fox", kFirstStay);
  tarn::recap_lines = 0;
  std::string said = stay("Owl", "");
  EXPECT_EQ(said.find("Earlier at the fire"), std::string::npos) << said;
  EXPECT_EQ(said.find("hello fire"), std::string::npos) << said;
}

TEST_F(ArenaTest, ADamagedHistoryIsNeverShownAndStartsAfresh) {
  tarn::recap_lines = 10;
  std::string junk = "`Bright Red`RAW JUNK\n\r";
  junk.resize(tarn::RECAP_FILE_SIZE, 'J');
  std::ofstream(board_.path(tarn::RECAP_FILE_NAME), std::ios::binary) << junk;
  std::string said = stay("Fox", "hi\r");
  EXPECT_EQ(said.find("Earlier at the fire"), std::string::npos) << said;
  EXPECT_EQ(said.find("RAW JUNK"), std::string::npos) << said;
  EXPECT_EQ(said.find("JJJJ"), std::string::npos) << said;
  EXPECT_EQ(tarn::read_recap(50), std::vector<std::string>{line_of("Fox", "hi")});
}

TEST_F(ArenaTest, RecapLinesAreDimmedOnAnAnsiScreen) {
  prepare(true);
  tarn::recap_lines = 10;
  stay("", kFirstStay);
  stay("", "");
  // The bar, a blank row, the heading, then the lines.
  EXPECT_EQ(od_testing::screen_row(3).substr(0, 20), "Earlier at the fire:");
  EXPECT_EQ(od_testing::screen_row(4).substr(0, 19), "Gorvan : hello fire");
  EXPECT_EQ(od_testing::screen_attribute(4, 1), 0x08);
  EXPECT_EQ(od_testing::screen_attribute(5, 1), 0x08);
}

// The pop-up menu of /? on an ANSI terminal: the item chosen runs its command.
struct MenuCase {
  const char *what;
  std::string keys;   // keys in the menu
  const char *shown;  // a text the command shows
  int times;          // how often it appears in the whole stay
};
void PrintTo(const MenuCase &c, std::ostream *os) {
  *os << c.what;
}

class MenuTest : public ArenaTest, public ::testing::WithParamInterface<MenuCase> {
 protected:
  void SetUp() override { prepare(true); }
};

TEST_P(MenuTest, ChosenItemRunsItsCommand) {
  const MenuCase &c = GetParam();
  // The handle field keeps the LORD name on Enter.
  std::string said = stay("", "/?" + c.keys);
  EXPECT_EQ(count(said, c.shown), static_cast<std::size_t>(c.times)) << said;
}

const std::string kDown = "\x1b[B", kUp = "\x1b[A";

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuTest,
    ::testing::Values(MenuCase{"a hot key", "t", "Your chat echo is now turned", 1},
                      MenuCase{"Enter on a moved bar", kDown + kDown + kDown + kDown + "\rx",  // x: the pause
                               "(Pretending to be ", 2},  // once more on entry
                      MenuCase{"Display Menu does nothing more", kUp + kUp + kUp + "\r",
                               "Your chat echo is now turned", 0},
                      MenuCase{"Cancel Menu does nothing", kUp + "\r", "(Pretending to be ", 1}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

}  // namespace

namespace {

// Commands as other chat rooms have them, typed after "/": what reaches node 2
// (Sparrow) and what the caller is told.
TEST_F(ArenaTest, CommandsDoWhatTheCallerMeans) {
  struct Case {
    const char *what;
    std::string keys;
    std::string to_node_2;  // a chat line node 2 gets; empty: none at all
    std::string told;       // what the caller reads
  } cases[] = {
      {"/me is an action line", "/me waves\r", "`Bright Magenta`* Gorvan waves\n\r", ""},
      {"/w with a handle and text", "/wsparrow psst, over here\r", whisper_of("Gorvan", "psst, over here"),
       "Whispered to Sparrow."},
      {"/w with a node and text", "/w2 psst\r", whisper_of("Gorvan", "psst"), "Whispered to Sparrow."},
      {"/msg", "/msg Sparrow hi there\r", whisper_of("Gorvan", "hi there"), "Whispered to Sparrow."},
      {"/msg without text", "/msg Sparrow\r", "", "/msg <handle or node> <text>"},
      {"an unknown letter", "/x\r", "", "Unknown command /x: /? for the list"},
      {"an unknown word", "/xyzzy now\r", "", "Unknown command /xyzzy: /? for the list"},
      {"an unknown sign", "/1", "", "Unknown command /1: /? for the list"},
      {"a / after erasing the line", "x\b/q", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(board_.path("CHAT.2"));
    const std::string said = stay("", c.keys);
    std::vector<std::string> lines = lines_to_node_2();
    // Arriving and leaving are actions; a whisper's notice is one too.
    if (c.to_node_2.empty()) {
      EXPECT_TRUE(lines.empty()) << (lines.empty() ? "" : lines[0]);
    } else {
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.to_node_2), lines.end())
          << (lines.empty() ? "nothing" : lines[0]);
    }
    if (!c.told.empty()) {
      EXPECT_NE(said.find(c.told), std::string::npos) << said;
    }
  }
}

// Mirel, ignored by Gorvan's player, has left the fire: he is heard again when
// named by his LORD name or by a part of it that the caller accepts.
TEST_F(ArenaTest, SomeoneWhoLeftIsHeardAgainByAPartOfHisName) {
  struct Case {
    const char *what;
    std::string keys;
    bool still_ignored;
    std::string told;
  } cases[] = {
      {"his whole name", "/iMIREL\r", false, "You hear Mirel again."},
      {"a part, accepted", "/imir\ry", false, "You hear Mirel again."},
      {"a part, Enter accepts", "/imir\r\r", false, "You hear Mirel again."},
      {"a part, refused", "/imir\rn", true, "Nobody chosen."},
  };
  std::filesystem::remove(board_.path("INCHAT.2"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    tarn::start_own_prefs(0, "Gorvan");
    ASSERT_TRUE(tarn::change_own_prefs([](tarn::CallerPrefs &p) {
      p.ignored.clear();
      p.ignored.push_back({1, "Mirel"});
    }));
    const std::string said = stay("", c.keys);
    tarn::refresh_own_prefs();
    EXPECT_EQ(tarn::own_prefs().ignores(tarn::PlayerId{tarn::this_game_key(), 1}), c.still_ignored) << said;
    EXPECT_NE(said.find(c.told), std::string::npos) << said;
    EXPECT_EQ(said.find("Invalid Name"), std::string::npos) << said;
  }
}

// The action help tells the caller that a target can follow the word.
TEST_F(ArenaTest, TheActionHelpSaysATargetCanFollowTheWord) {
  std::ofstream(board_.path("TARN0003.ASC"), std::ios::binary)
      << read_file(std::string(TW_SOURCE_DIR) + "/screens/TARN0003.ASC");
  const std::string said = stay("", "/\\h\rxq\r");
  EXPECT_NE(said.find("a handle or node may follow it"), std::string::npos) << said;
  EXPECT_NE(said.find("asked whom if none follows"), std::string::npos) << said;
}

// "/?" and Enter shows the menu and waits in it; the Enter chooses nothing.
TEST_F(ArenaTest, QuestionMarkAndEnterOpenTheMenuWithoutChoosing) {
  prepare(true);
  const std::string said = stay("", "/?\r\x1b");
  EXPECT_NE(said.find("Tarnwick Chat Command Menu"), std::string::npos) << said;
  EXPECT_EQ(said.find("Enter the action command"), std::string::npos) << said;
}

// Sparrow's player ignores Gorvan: the refused page ends the page prompt, and
// the next line goes to the fire, not to the prompt as a name.
TEST_F(ArenaTest, ARefusedPageEndsThePrompt) {
  ASSERT_TRUE(tarn::change_prefs(tarn::thisgamepath, 1, "Mirel", [](tarn::CallerPrefs &p) {
    p.ignored.push_back({0, "Gorvan"});
  }));
  tarn::start_own_prefs(0, "Gorvan");  // his sends carry his account
  std::filesystem::remove(board_.path("CHAT.2"));
  std::string said;
  try {
    said = stay("", "/pmirel\rxhello there\r");
  } catch (const od_testing::ExitCalled &) {
    said = od_testing::take_output();
    ADD_FAILURE() << said;
  }
  EXPECT_NE(said.find("is not taking pages from you."), std::string::npos) << said;
  EXPECT_EQ(said.find("Invalid Name"), std::string::npos) << said;
  EXPECT_EQ(count(said, "Page which player"), 1u) << said;
}

}  // namespace

namespace {

// On an ANSI screen the bar counts the caller's lines that wait their turn,
// and goes back to its plain form when none waits.
TEST_F(ArenaTest, TheBarCountsTheLinesThatWait) {
  prepare(true);
  std::string keys;
  for (int n = 1; n <= 8; ++n) keys += "line " + std::to_string(n) + "\r";
  const std::string said = stay("", keys);
  EXPECT_NE(said.find("4 waiting"), std::string::npos) << said;
  EXPECT_NE(said.find("1 waiting"), std::string::npos) << said;
  EXPECT_EQ(said.find("11 waiting"), std::string::npos) << said;
}

}  // namespace

namespace {

// The command prompt names every single-key command, on one row of the
// caller's screen with room for the key he presses, whatever its width.
TEST(CommandPrompt, NamesEveryCommandWithinItsRow) {
  struct Case {
    int width;
    std::string starts;  // what it begins with, as the caller sees it
  } cases[] = {
      {1000, "Commands ?) Help, Q)uit, L)ist, P)age, W)hisper, H)andle, C)olors, I)gnore, N)otices, "},
      {80, "Commands ?) Help, Q)uit, L)ist, P)age, W)hisper, H)andle, C)olors, "},
      {60, "Commands ?) Help, Q)uit, L)ist, P)age, "},
      {30, "Commands "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    const std::string prompt = tarn::command_prompt(c.width);
    const std::string shown = visible(prompt);
    EXPECT_LT(static_cast<int>(shown.size()) + 1, c.width) << shown;
    EXPECT_EQ(shown.substr(0, c.starts.size()), c.starts);
    EXPECT_EQ(shown.substr(shown.size() - 2), ": ");
    for (char key : std::string("?QLPWHCINBTSUR")) {
      EXPECT_NE(prompt.find(std::string("`bright cyan`") + key), std::string::npos) << key << " in " << shown;
    }
  }
}

}  // namespace

namespace {

// An action record as another node's program sends a notice of coming or going.
std::string notice_record(std::int16_t account, const std::string &text) {
  tarn::ActionRecord record;
  std::snprintf(record.text1, sizeof record.text1, "%s", text.c_str());
  std::uint8_t bytes[tarn::ACTION_RECORD_SIZE];
  tarn::encode_action_record(record, bytes);
  EXPECT_TRUE(tarn::put_sender_mark(reinterpret_cast<char *>(bytes),
                                    tarn::SenderMark{account, tarn::SenderKind::notice, 0x7E57}));
  return std::string(reinterpret_cast<char *>(bytes), sizeof bytes);
}

// A caller in reading mode on an ANSI terminal: plain lines only, the help
// in place of the pop-up menu, and a burst of comings and goings in one line.
TEST_F(ArenaTest, AReadingCallerGetsPlainLinesAndABurstOfComingsInOneLine) {
  prepare(true);
  std::ofstream(board_.path("ACTION.1"), std::ios::binary)
      << notice_record(3, "`Bright Green`Aldra the Bold `Dark Green`has sat down to chat!\n\r")
      << notice_record(4, "`Bright Green`Tobin `Dark Green`has sat down to chat!\n\r")
      << notice_record(1, "`Bright Green`Mirel `Dark Green`has left the campfire!\n\r");
  tarn::set_reading_mode(true);
  const std::string said = stay("", "/?hello there\r");
  tarn::set_reading_mode(false);
  EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
  EXPECT_NE(said.find("Aldra the Bold and Tobin have sat down to chat; Mirel has left the campfire."),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("Tobin has sat down to chat!"), std::string::npos) << said;
  EXPECT_NE(said.find("Chat Help:"), std::string::npos) << said;
  EXPECT_EQ(said.find("Command Menu"), std::string::npos) << said;
  EXPECT_TRUE(od_settings.term_ansi);  // his terminal again once the mode is off
}

// /R turns reading mode on for this caller and keeps it in his settings.
TEST_F(ArenaTest, ReadingModeIsTheCallersOwnSetting) {
  prepare(true);
  tarn::start_own_prefs(0, "Gorvan");
  const std::string said = stay("", "/rhello\r");
  EXPECT_NE(said.find("Reading mode (plain lines for a screen reader) is now turned On."), std::string::npos)
      << said;
  // From the moment it is on, no sequence reaches his terminal.
  const std::string after = said.substr(said.find("is now turned On."));
  EXPECT_EQ(after.find('\x1b'), std::string::npos) << after;
  EXPECT_TRUE(tarn::reading_mode());
  tarn::refresh_own_prefs();
  EXPECT_TRUE(tarn::own_prefs().reading);
  stay("", "/r");
  EXPECT_FALSE(tarn::reading_mode());
  EXPECT_TRUE(od_settings.term_ansi);
  EXPECT_FALSE(tarn::own_prefs().reading);
}

}  // namespace
