// The three-line entry of pages and whispers, in both terminal modes: what
// comes back for what the caller types.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "dialogs/dialogs.h"
#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "state/state.h"

namespace {

using Entry = void (*)(char *, char *, char *, const char *, const char *);

// One run of an entry function: the keys are queued beforehand, with \r as Enter, and the expected
// list must hold three strings because the test indexes all three, unused lines being "".
struct EntryCase {
  const char *what;
  Entry entry;
  bool graphics;
  const char *name;
  std::string typed;
  std::vector<std::string> expected;  // the three results
};
// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// EntryCase; failures then show the description instead of raw bytes.
void PrintTo(const EntryCase &c, std::ostream *os) {
  *os << c.what;
}

std::string repeat(char ch, std::size_t n) {
  return std::string(n, ch);
}

class EntryWindowTest : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryWindowTest, ComposesTheLinesTyped) {
  const EntryCase &c = GetParam();
  od_testing::Terminal terminal;
  terminal.ansi = c.graphics;
  od_testing::begin(terminal);
  // The plain mail case expects this name in its first line although "Handle" is passed in; the
  // other cases expect the name they pass.
  std::strcpy(tarn::player.plain_name, "Lordname");
  od_testing::feed(c.typed);

  char results[3][120];
  // The fill leaves no terminator anywhere, so a line the caller never reached matches "" only if
  // the entry function itself cleared it.
  std::memset(results, 'x', sizeof results);  // stale contents must not survive
  c.entry(results[0], results[1], results[2], c.name, "Title");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(results[i], c.expected[i]) << c.what << ", line " << i + 1;
}

// With the name Bob, 53 characters fill the first field: the b typed next lands on the second line
// without an Enter between them.
const std::string kFull53 = repeat('a', 53);

// Continuation lines are indented by the name's length plus 3 for " : ", so Bob gives 6 blanks,
// Handle 9 and the 20-character name 23; plain mail lines get no indent. Mail lines end in \n,
// whisper lines in \n\r. An empty line ends the entry early, which is why the shorter cases finish
// with a second \r.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryWindowTest,
    ::testing::Values(
        EntryCase{"mail lines in the window line up under the first",
                  tarn::GetTarnChatLines,
                  true,
                  "Bob",
                  "hello\rthere\rfolks\r",
                  {"`0Bob`2 : hello\n", "`2      there`2\n", "`2      folks`2\n"}},
        EntryCase{
            "an empty first line gives nothing", tarn::GetTarnChatLines, true, "Bob", "\r", {"", "", ""}},
        EntryCase{"an empty second line ends the entry",
                  tarn::GetChatLines,
                  true,
                  "Bob",
                  "hi\r\r",
                  {"`Bright Magenta`Bob`Magenta` : hi\n\r", "", ""}},
        EntryCase{
            "a full field is accepted without Enter",
            tarn::GetChatLines,
            true,
            "Bob",
            kFull53 + "b\r\r",
            {"`Bright Magenta`Bob`Magenta` : " + kFull53 + "\n\r", "`Magenta`      b`Magenta`\n\r", ""}},
        EntryCase{"a 20-character name indents by 23",
                  tarn::GetChatLines,
                  true,
                  "ABCDEFGHIJKLMNOPQRST",
                  "one\rtwo\r\r",
                  {"`Bright Magenta`ABCDEFGHIJKLMNOPQRST`Magenta` : one\n\r",
                   "`Magenta`" + repeat(' ', 23) + "two`Magenta`\n\r", ""}},
        EntryCase{"plain mail lines name the caller's LORD name",
                  tarn::GetTarnChatLines,
                  false,
                  "Handle",
                  "hello\rthere\r\r",
                  {"`0Lordname`2 : hello\n", "`2there\n", ""}},
        EntryCase{"plain whisper lines keep the given name, in the whisper's colours",
                  tarn::GetChatLines,
                  false,
                  "Handle",
                  "hello\rthere\rend\r",
                  {"`Bright Magenta`Handle`Magenta` : hello\n\r", "`Magenta`         there`Magenta`\n\r",
                   "`Magenta`         end`Magenta`\n\r"}}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(EntryWindow, PlainTextPromptsWithoutCursorAddressing) {
  od_testing::Terminal plain;
  plain.ansi = false;
  od_testing::begin(plain);
  // Drops whatever starting the session sent, so the search for an escape character below covers
  // the entry's own output only.
  od_testing::take_output();
  od_testing::feed("x\r\r");
  char a[120], b[120], c[120];
  tarn::GetChatLines(a, b, c, "Bob", "Title");
  std::string out = od_testing::take_output();
  EXPECT_NE(out.find("You may enter three lines of chat at a time."), std::string::npos);
  EXPECT_NE(out.find(" 1 - "), std::string::npos);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST(EntryWindow, WindowIsRemovedAfterwards) {
  od_testing::begin();
  od_printf("row one stays");
  // Row 21 is recorded before the window opens and must read the same once the entry has returned;
  // the text on row 1 checks that closing it does not clear the whole screen.
  std::string before = od_testing::screen_row(21);
  od_testing::feed("hi\r\r");
  char a[120], b[120], c[120];
  tarn::GetChatLines(a, b, c, "Bob", "Title");
  EXPECT_EQ(od_testing::screen_row(21), before);
  EXPECT_EQ(od_testing::screen_row(1).substr(0, 13), "row one stays");
}

}  // namespace
