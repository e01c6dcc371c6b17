// The history of the fire (TARNHIST.DAT): its layout at explicit offsets, the
// ring of the last 50 lines, which lines Announce keeps, damaged and foreign
// files, and how a kept line is shown dimmed.
#include "messaging/recap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "messaging/boardclock.h"
#include "messaging/chatfiles.h"
#include "messaging/node_fixture.h"
#include "messaging/sendermark.h"
#include "messaging/transcript.h"
#include "state/state.h"

namespace tarn {
namespace {

using testing::fnv1a;
using testing::pack16;
using testing::pack32;
using testing::trim_right;

std::string numbered(int n) {
  return "`Bright Green`Fox`Dark Green` : line " + std::to_string(n) + "\n\r";
}

std::vector<std::string> numbered_range(int first, int last) {
  std::vector<std::string> out;
  for (int n = first; n <= last; ++n) out.push_back(numbered(n));
  return out;
}

// The board's clock while a test writes lines: 2025-12-17 12:34:56 UTC.
constexpr std::int64_t kSaid = 1765974896;

class RecapHistory : public testing::NodeFixture {
 protected:
  void SetUp() override {
    NodeFixture::SetUp();
    set_board_clock([] { return kSaid; });
    set_chat_log_days(0);
    od_testing::take_output();
  }
  void TearDown() override {
    set_board_clock(nullptr);
    set_chat_log_days(0);
  }
  void say(int first, int last) const {
    for (int n = first; n <= last; ++n) record_recap_line(numbered(n).c_str());
  }
  std::string history() const { return bytes_of(RECAP_FILE_NAME); }
};

// A hand-packed slot: line number, sayer, two zero bytes, text, the time at
// the end of the text field ('T' at 123, the seconds at 124) when given,
// checksum.
std::string pack_slot(std::uint32_t number, const std::string &text, std::int16_t sender = -1,
                      std::int64_t said = 0) {
  std::string slot(RECAP_RECORD_SIZE, '\0');
  pack32(slot, 0, static_cast<std::int32_t>(number));
  pack16(slot, 4, sender);
  slot.replace(8, text.size(), text);
  if (said != 0) {
    slot[123] = 'T';
    pack32(slot, 124, static_cast<std::int32_t>(said));
  }
  pack32(slot, 128, static_cast<std::int32_t>(fnv1a(slot.substr(0, 128))));
  return slot;
}

// A slot of the first layout: number, text, checksum; no sayer.
std::string pack_v1_slot(std::uint32_t number, const std::string &text) {
  std::string slot(128, '\0');
  pack32(slot, 0, static_cast<std::int32_t>(number));
  slot.replace(4, text.size(), text);
  pack32(slot, 124, static_cast<std::int32_t>(fnv1a(slot.substr(0, 124))));
  return slot;
}

TEST_F(RecapHistory, LayoutAtExplicitOffsets) {
  record_recap_line("one\n\r", 7);
  record_recap_line("two\n\r");
  std::string expected(RECAP_FILE_SIZE, '\0');
  ASSERT_EQ(expected.size(), 6616u);
  expected.replace(0, 8, "TARNHIST");
  pack16(expected, 8, 2);
  pack16(expected, 10, 132);
  pack16(expected, 12, 50);
  expected.replace(16, RECAP_RECORD_SIZE, pack_slot(1, "one\n\r", 7, kSaid));
  expected.replace(16 + RECAP_RECORD_SIZE, RECAP_RECORD_SIZE, pack_slot(2, "two\n\r", -1, kSaid));
  EXPECT_EQ(history(), expected);

  // A file packed by hand, the ring wrapped: line 51 in slot 0 is the newest.
  std::string wrapped = expected;
  for (std::uint32_t n = 2; n <= 51; ++n) {
    wrapped.replace(16 + ((n - 1) % 50) * RECAP_RECORD_SIZE, RECAP_RECORD_SIZE,
                    pack_slot(n, "n" + std::to_string(n)));
  }
  put(RECAP_FILE_NAME, wrapped);
  EXPECT_EQ(read_recap(2), (std::vector<std::string>{"n50", "n51"}));
}

// A history of the first layout (no sayers) is read, and the next line turns
// it into the present layout with its lines kept, their sayers unknown.
TEST_F(RecapHistory, FirstLayoutIsReadAndCarriedOver) {
  std::string old(16 + 50 * 128, '\0');
  old.replace(0, 8, "TARNHIST");
  pack16(old, 8, 1);
  pack16(old, 10, 128);
  pack16(old, 12, 50);
  for (std::uint32_t n = 1; n <= 52; ++n) {
    old.replace(16 + ((n - 1) % 50) * 128, 128, pack_v1_slot(n, "old " + std::to_string(n)));
  }
  put(RECAP_FILE_NAME, old);
  EXPECT_EQ(read_recap(2), (std::vector<std::string>{"old 51", "old 52"}));

  record_recap_line("new\n\r", 3);
  const std::string now = history();
  ASSERT_EQ(now.size(), RECAP_FILE_SIZE);
  std::vector<RecapLine> lines;
  std::uint32_t last = 0;
  ASSERT_TRUE(
      decode_recap_lines(reinterpret_cast<const std::uint8_t *>(now.data()), now.size(), lines, last));
  EXPECT_EQ(last, 53u);
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines.front(), (RecapLine{"old 4", -1}));
  EXPECT_EQ(lines[48], (RecapLine{"old 52", -1}));
  EXPECT_EQ(lines.back(), (RecapLine{"new\n\r", 3, kSaid}));
  EXPECT_EQ(now.substr(16 + 2 * RECAP_RECORD_SIZE, RECAP_RECORD_SIZE), pack_slot(53, "new\n\r", 3, kSaid));
}

// The time rides after the text in the text field, so that a reader of the
// layout without it reads the same text: a line that leaves room keeps its
// whole text and gets the time; a longer one keeps its whole text (the relay
// sends it to IRC) and goes without, logged or not. A slot without the mark
// (written without times) has no time. The sayer's mark (his game) shares
// the tail: with it the time sits before it, and each goes where it fits.
TEST_F(RecapHistory, ALineCarriesItsTimeWhereThereIsRoom) {
  const auto line_of = [](std::size_t size, char fill) {
    return "`bright green`Fox`green`: " + std::string(size - 28, fill) + "\n\r";
  };
  const std::string fits = line_of(114, 'x');
  const std::string longer = line_of(119, 'y');
  ASSERT_EQ(fits.size(), 114u);
  ASSERT_EQ(longer.size(), 119u);
  constexpr GameKey GAME = 0x600D;
  struct Case {
    const char *name;
    std::string text;
    int chat_log_days;
    GameKey game;       // the sayer's game, as said
    std::int64_t said;  // as read back
    std::size_t kept;   // bytes of the text kept
    GameKey game_read;  // as read back
  };
  const Case cases[] = {
      {"short, not logged", "hi\n\r", 0, 0, kSaid, 4, 0},
      {"fits exactly", fits, 0, 0, kSaid, 114, 0},
      {"longer, not logged: whole text, no time", longer, 0, 0, 0, 119, 0},
      {"longer, logged: whole text, no time", longer, 7, 0, 0, 119, 0},
      {"short, with his game: time and mark", "hi\n\r", 0, GAME, kSaid, 4, GAME},
      {"102 bytes with his game: time and mark", line_of(102, 'a'), 0, GAME, kSaid, 102, GAME},
      {"103 bytes with his game: the mark alone", line_of(103, 'b'), 0, GAME, 0, 103, GAME},
      {"108 bytes with his game: no mark fits, the time does", line_of(108, 'c'), 0, GAME, kSaid, 108, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(path(RECAP_FILE_NAME).c_str());
    set_chat_log_days(c.chat_log_days);
    record_recap_line(c.text.c_str(), 5, c.game);
    const std::string now = history();
    std::vector<RecapLine> lines;
    std::uint32_t last = 0;
    ASSERT_TRUE(
        decode_recap_lines(reinterpret_cast<const std::uint8_t *>(now.data()), now.size(), lines, last));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].said, c.said);
    EXPECT_EQ(lines[0].text.size(), c.kept);
    EXPECT_EQ(lines[0].game, c.game_read);
    // What a reader without times sees: the NUL-terminated text of the field.
    EXPECT_EQ(std::string(now.c_str() + 16 + 8), lines[0].text);
  }
  // A slot written without a time reads as none; so does a stray 'T' that
  // lies inside a text too long to leave room.
  put(RECAP_FILE_NAME, bytes_of(RECAP_FILE_NAME).replace(16, RECAP_RECORD_SIZE, pack_slot(1, "old\n\r", 2)));
  ASSERT_EQ(read_recap_lines(5).size(), 1u);
  EXPECT_EQ(read_recap_lines(5)[0], (RecapLine{"old\n\r", 2, 0}));
  const std::string long_t(119, 'T');
  put(RECAP_FILE_NAME, bytes_of(RECAP_FILE_NAME).replace(16, RECAP_RECORD_SIZE, pack_slot(1, long_t, 2)));
  ASSERT_EQ(read_recap_lines(5).size(), 1u);
  EXPECT_EQ(read_recap_lines(5)[0], (RecapLine{long_t, 2, 0}));
}

// While the fire is logged the recap says when each line was said, in local
// time; a line the history has no time for says so.
TEST_F(RecapHistory, TheRecapShowsTimesOnlyWhenAsked) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const std::vector<RecapLine> lines = {{"`bright green`Fox`green`: hi\n\r", 1, kSaid},
                                        {"`bright green`Ann`green`: old one\n\r", 2, 0}};
  od_testing::take_output();
  ShowRecap(lines, true);
  EXPECT_EQ(trim_right(od_testing::screen_row(2)), "12:34 Fox: hi");
  EXPECT_EQ(trim_right(od_testing::screen_row(3)), "--:-- Ann: old one");
  od_clr_scr();
  ShowRecap(lines, false);
  EXPECT_EQ(trim_right(od_testing::screen_row(2)), "Fox: hi");
  EXPECT_EQ(trim_right(od_testing::screen_row(3)), "Ann: old one");
}

TEST_F(RecapHistory, KeepsTheLastFiftyOldestFirst) {
  struct Case {
    int written;
    int asked;
    int first, last;  // the lines read back; none when first > last
  };
  const Case cases[] = {
      {0, 10, 1, 0},   {3, 10, 1, 3},      {12, 10, 3, 12}, {50, 50, 1, 50},
      {51, 50, 2, 51}, {120, 60, 71, 120}, {5, 0, 1, 0},    {5, -3, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("written " + std::to_string(c.written) + ", asked " + std::to_string(c.asked));
    std::remove(path(RECAP_FILE_NAME).c_str());
    say(1, c.written);
    EXPECT_EQ(read_recap(c.asked), numbered_range(c.first, c.last));
    if (c.written > 0) {
      EXPECT_EQ(history().size(), RECAP_FILE_SIZE);
    }
  }
  EXPECT_EQ(od_testing::take_output(), "");
}

TEST_F(RecapHistory, AnnounceKeepsWhatTheWholeFireHearsOnceBySender) {
  for (int k : {1, 3, 4}) present(k, true);
  Announce("said to all\n\r", "", "", NODE_EVERYONE, 0);
  Announce("whispered\n\r", "", "", 3, 0);
  Announce("to nobody\n\r", "", "", NODE_NOBODY, 0);
  Announce("first of three\n\r", "", "third of three\n\r", NODE_EVERYONE, 0);
  EXPECT_EQ(read_recap(50),
            (std::vector<std::string>{"said to all\n\r", "first of three\n\r", "third of three\n\r"}));

  // Said with nobody else at the fire, it is still what was said there.
  for (int k : {1, 3, 4}) std::remove(path("INCHAT." + std::to_string(k)).c_str());
  Announce("alone\n\r", "", "", NODE_EVERYONE, 0);
  EXPECT_EQ(read_recap(1), std::vector<std::string>{"alone\n\r"});
}

// A line said while the caller sits down is in the history his recap showed
// and also in his inbox (the sayer found him seated): shown once, in the
// recap. What the history did not hold when he read it is shown live.
TEST_F(RecapHistory, ALineSaidWhileSittingDownIsShownOnce) {
  present(2, true);
  echo = 1;
  const std::string full = "`bright cyan`" + std::string(96, 'f') + "\n\r";  // leaves no room in its record
  ASSERT_EQ(full.size(), 111u);
  Announce("beyond his recap\n\r", "", "", NODE_EVERYONE, 0);
  Announce(full.c_str(), "", "", NODE_EVERYONE, 0);
  Announce("said as he sat\n\r", "", "", NODE_EVERYONE, 0);
  Announce("newest before\n\r", "", "", NODE_EVERYONE, 0);
  // His recap shows the last three of the four.
  ASSERT_EQ(read_recap(3).size(), 3u);
  Announce("said after\n\r", "", "", NODE_EVERYONE, 0);
  // Another program's record, without a number; and one numbered as a line
  // the history held but with another text (a history started afresh).
  std::string inbox = bytes_of("CHAT.2") + testing::pack_chat("newest before\n\r");
  char renumbered[120] = {};
  std::snprintf(renumbered, sizeof renumbered, "not that line\n\r");
  ASSERT_TRUE(put_history_number(renumbered, 4));
  inbox += std::string(renumbered, sizeof renumbered);
  put("CHAT.2", inbox);

  od_testing::take_output();
  ShowChatFile();
  const std::string shown = od_testing::take_output();
  struct Case {
    const char *text;
    int times;
  };
  for (const Case &c : {Case{"beyond his recap", 1}, Case{"ffffffff", 0}, Case{"said as he sat", 0},
                        Case{"newest before", 1}, Case{"said after", 1}, Case{"not that line", 1}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(testing::count_of(shown, c.text), c.times);
  }
}

TEST_F(RecapHistory, DamagedCutOrForeignFilesAreIgnoredAndStartedAfresh) {
  say(1, 3);
  const std::string good = history();
  ASSERT_EQ(read_recap(10), numbered_range(1, 3));
  const auto slot_at = [](int slot) { return 16 + static_cast<std::size_t>(slot) * RECAP_RECORD_SIZE; };

  struct Case {
    const char *what;
    std::string bytes;
  };
  std::vector<Case> cases = {
      {"empty", ""},
      {"cut by a byte", good.substr(0, good.size() - 1)},
      {"cut to its header", good.substr(0, 16)},
      {"a byte longer", good + "x"},
      {"a text file of the same size", std::string(RECAP_FILE_SIZE - 2, 'A') + "\r\n"},
  };
  const auto changed = [&](const char *what, auto change) {
    std::string bytes = good;
    change(bytes);
    cases.push_back({what, bytes});
  };
  changed("another magic", [](std::string &b) { b[0] = 'Q'; });
  changed("a later version", [](std::string &b) { pack16(b, 8, 3); });
  changed("the first version's number", [](std::string &b) { pack16(b, 8, 1); });
  changed("another record size", [](std::string &b) { pack16(b, 10, 120); });
  changed("other slots", [](std::string &b) { pack16(b, 12, 40); });
  changed("a flipped bit in a text", [&](std::string &b) { b[slot_at(1) + 30] ^= 0x01; });
  changed("lines in each other's slots", [&](std::string &b) {
    const std::string first = b.substr(slot_at(0), RECAP_RECORD_SIZE);
    b.replace(slot_at(0), RECAP_RECORD_SIZE, b.substr(slot_at(1), RECAP_RECORD_SIZE));
    b.replace(slot_at(1), RECAP_RECORD_SIZE, first);
  });
  changed("a line missing between two",
          [&](std::string &b) { b.replace(slot_at(1), RECAP_RECORD_SIZE, RECAP_RECORD_SIZE, '\0'); });
  changed("a line from far ahead",
          [&](std::string &b) { b.replace(slot_at(9), RECAP_RECORD_SIZE, pack_slot(60, "x")); });
  changed("an empty text",
          [&](std::string &b) { b.replace(slot_at(2), RECAP_RECORD_SIZE, pack_slot(3, "")); });
  changed("a text without its end", [&](std::string &b) {
    b.replace(slot_at(2), RECAP_RECORD_SIZE, pack_slot(3, std::string(120, 'z')));
  });
  changed("junk in an unused slot", [&](std::string &b) { b[slot_at(40) + 7] = 'j'; });

  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    put(RECAP_FILE_NAME, c.bytes);
    EXPECT_TRUE(read_recap(50).empty());
    record_recap_line("afresh\n\r");
    EXPECT_EQ(read_recap(50), std::vector<std::string>{"afresh\n\r"});
    EXPECT_EQ(history().size(), RECAP_FILE_SIZE);
  }
  EXPECT_EQ(od_testing::take_output(), "");
}

TEST(RecapText, DimmedLinesLoseTheirColoursAndControls) {
  od_testing::begin();
  struct Case {
    const char *stored;
    const char *shown;
  };
  const Case cases[] = {
      {"`Bright Green`Fox`Dark Green` : hi there\n\r", "Fox : hi there"},
      {"`bright white`BEEELLLLCCCCHHHH!\n\r", "BEEELLLLCCCCHHHH!"},
      {"no colours", "no colours"},
      {"a `lone delimiter", "a `lone delimiter"},
      {"``grey`red` and ` one left", "grey and ` one left"},
      {"bell\a and escape\x1b[2J gone", "bell and escape[2J gone"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(plain_display_text(c.stored), c.shown) << c.stored;
}

}  // namespace
}  // namespace tarn
