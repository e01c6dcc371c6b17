/*
 * Checks the steps that turn a caller's raw bytes into keys: decoding escape sequences,
 * translating typed UTF-8 to code page 437, and picking a cursor position report out of the input.
 * The key parser and the UTF-8 decoder keep unfinished input between calls, so the tests cut
 * streams in the middle and expect the same result. Time is passed to the parser as a number of
 * milliseconds, which lets the tests reach the limit for a lone Escape without sleeping.
 */
#include "doorkit/input/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doorkit/calls/connection.h"
#include "doorkit/doorkit.h"

using namespace std::string_literals;

namespace {

using odk::KeyParser;

// Feeds everything at time 0 and then flushes, so the table cases need no clock.
std::vector<int> parse(std::string_view bytes) {
  KeyParser parser;
  std::vector<int> keys;
  parser.feed(bytes, 0, keys);
  parser.flush(keys);
  return keys;
}

struct Case {
  const char *name;
  // A std::string because some cases hold a NUL: a literal with the s suffix keeps it, a plain one
  // would end there.
  std::string bytes;
  std::vector<int> keys;
};

TEST(KeyParser, DecodesTheDialectsCallersSend) {
  // High bytes must come out as positive numbers: 0xE9 is 233, where a signed char would give -23
  // and match no character.
  const std::vector<Case> cases = {
      {"plain text", "aZ9 ", {'a', 'Z', '9', ' '}},
      {"CSI arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {EXT_KEY_UP, EXT_KEY_DOWN, EXT_KEY_RIGHT, EXT_KEY_LEFT}},
      {"SS3 arrows", "\x1bOA\x1bOB\x1bOC\x1bOD", {EXT_KEY_UP, EXT_KEY_DOWN, EXT_KEY_RIGHT, EXT_KEY_LEFT}},
      {"xterm modifiers ignored", "\x1b[1;5C", {EXT_KEY_RIGHT}},
      {"home and end",
       "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~\x1bOH\x1bOF\x1b[K",
       {EXT_KEY_HOME, EXT_KEY_END, EXT_KEY_HOME, EXT_KEY_END, EXT_KEY_HOME, EXT_KEY_END, EXT_KEY_HOME,
        EXT_KEY_END, EXT_KEY_END}},
      {"insert and delete", "\x1b[2~\x1b[3~\x1b[@", {EXT_KEY_INSERT, EXT_KEY_DELETE, EXT_KEY_INSERT}},
      {"function keys, VT220",
       "\x1b[11~\x1b[15~\x1b[17~\x1b[21~",
       {EXT_KEY_F1, EXT_KEY_F5, EXT_KEY_F6, EXT_KEY_F10}},
      {"function keys, SS3", "\x1bOP\x1bOS", {EXT_KEY_F1, EXT_KEY_F4}},
      {"function keys, Linux console", "\x1b[[A\x1b[[E", {EXT_KEY_F1, EXT_KEY_F5}},
      {"unknown sequences are nobody's key", "\x1b[5~x\x1b[6~\x1b[?1;2cy", {'x', 'y'}},
      {"CR LF and CR NUL are one Enter", "a\r\nb\r\0c"s, {'a', '\r', 'b', '\r', 'c'}},
      {"lone LF is Enter, CR CR two", "\n\r\r", {'\r', '\r', '\r'}},
      {"DEL is Backspace, NUL no key", "\x7f\b\0"s, {'\b', '\b'}},
      {"Escape then a letter (Alt)", "\x1bx", {27, 'x'}},
      {"Escape Escape then a sequence", "\x1b\x1b[A", {27, EXT_KEY_UP}},
      {"broken sequence gives way to the next", "\x1b[1\x1b[B", {EXT_KEY_DOWN}},
      {"high bytes are characters", "\xe9\xff", {0xE9, 0xFF}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(parse(c.bytes), c.keys) << c.name;
  }
}

TEST(KeyParser, SequenceSplitAtEveryPointDecodesTheSame) {
  const std::string stream = "a\x1b[21~\x1bOB\r\n\x1b[1;5Dz";
  const std::vector<int> expected = {'a', EXT_KEY_F10, EXT_KEY_DOWN, '\r', EXT_KEY_LEFT, 'z'};
  // Both ends are included, so one part may be empty. A cut between CR and LF must still give one
  // Enter, which needs the parser to remember the CR. The second part comes 10 ms later, within
  // the Escape wait, and the final 'z' leaves nothing pending to flush.
  for (std::size_t split = 0; split <= stream.size(); ++split) {
    KeyParser parser;
    std::vector<int> keys;
    parser.feed(stream.substr(0, split), 0, keys);
    parser.feed(stream.substr(split), 10, keys);
    EXPECT_EQ(keys, expected) << "split at " << split;
  }
}

TEST(KeyParser, LoneEscapeWaitsForTheRestOfASequence) {
  KeyParser parser;
  std::vector<int> keys;
  parser.feed("\x1b", 1000, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(parser.wait_left(1000), static_cast<long>(KeyParser::escape_wait_ms));
  EXPECT_EQ(parser.wait_left(1060), static_cast<long>(KeyParser::escape_wait_ms) - 60);

  parser.tick(1000 + KeyParser::escape_wait_ms - 1, keys);
  EXPECT_TRUE(keys.empty());
  parser.feed("[A", 1000 + KeyParser::escape_wait_ms - 1, keys);  // in time: one key
  EXPECT_EQ(keys, std::vector<int>{EXT_KEY_UP});
  // -1 means that no sequence is pending, so there is nothing to wait for.
  EXPECT_EQ(parser.wait_left(5000), -1);

  keys.clear();
  parser.feed("\x1b", 2000, keys);
  // The wait is over at exactly escape_wait_ms; one millisecond earlier, above, tick still held
  // the Escape back.
  parser.tick(2000 + KeyParser::escape_wait_ms, keys);
  EXPECT_EQ(keys, std::vector<int>{27});

  keys.clear();  // too late: Escape, and what follows is typed text
  parser.feed("\x1b[", 3000, keys);
  // No tick comes between the two feeds: feed itself has to notice that the time has run out
  // before it takes the 'A'.
  parser.feed("A", 3000 + KeyParser::escape_wait_ms + 1, keys);
  EXPECT_EQ(keys, (std::vector<int>{27, '[', 'A'}));
}

TEST(KeyParser, OverlongSequenceIsDropped) {
  // The 40 digits must vanish together with the closing '~' rather than turn into typed text; the
  // 'q' shows that normal decoding resumes after them.
  std::string bytes = "\x1b[" + std::string(40, '1') + "~q";
  EXPECT_EQ(parse(bytes), std::vector<int>{'q'});
}

}  // namespace

namespace {

TEST(Utf8ToCp437, TypedUtf8BecomesCodePage437) {
  // Some literals below are cut in two because a hex escape takes in every hex digit that follows:
  // "\xa9" and "a" written together would be one escape. Of the overlong forms, C0 AF would be '/'
  // and E0 83 A9 would be 0xE9 if their bits were simply joined.
  struct Case {
    const char *name;
    std::string typed;
    std::string expected;
  } cases[] = {
      {"ASCII and sequences pass", "a\x1b[A\r", "a\x1b[A\r"},
      {"letters the code page has", "\xc3\xa9\xc3\x87\xc3\xbc", "\x82\x80\x81"},
      {"box drawing", "\xe2\x94\x8c\xe2\x95\x90", "\xDA\xCD"},
      {"characters it lacks: plain forms, else '?'", "\xe2\x82\xac\xf0\x9f\x98\x80x", "EUR?x"},
      {"quotes, dashes, dots", "\xe2\x80\x9chi\xe2\x80\x9d \xe2\x80\x94 it\xe2\x80\x99s\xe2\x80\xa6",
       "\"hi\" - it's..."},
      {"letters without their marks", "\xc3\x80\xc3\xb5\xc5\x81\xc4\x8d\xc5\x93\xc3\x9f", "AoLcoe\xe1"},
      {"a sign with no plain form", "\xe2\x98\x83", "?"},
      {"broken sequences",
       "\xa9"
       "a\xc3"
       "b",
       "?a?b"},
      {"overlong forms and surrogates: one '?' each", "\xc0\xaf\xe0\x83\xa9\xed\xa0\x80.", "???."},
      {"a C1 control and a combining mark show nothing",
       "\xc2\x9b"
       "e\xcc\x81",
       "e"},
  };
  for (const Case &c : cases) {
    odk::Utf8ToCp437 decoder;
    EXPECT_EQ(decoder.decode(c.typed), c.expected) << c.name;
  }
  // The first two bytes of E2 94 8C are held back, and the third completes the corner character
  // DA.
  odk::Utf8ToCp437 decoder;  // split across reads
  EXPECT_EQ(decoder.decode("x\xe2\x94"), "x");
  EXPECT_EQ(decoder.decode("\x8c"), "\xDA");
}

}  // namespace

namespace {

TEST(CursorReport, FoundAndTakenOutOfWhatCameAroundIt) {
  struct Case {
    const char *name;
    std::string bytes;
    bool found;
    int row, col;
    std::string left;
  } cases[] = {
      {"alone", "\x1b[1;2R", true, 1, 2, ""},
      {"keys around it", "ab\x1b[24;3Rc", true, 24, 3, "abc"},
      {"after an arrow key", "\x1b[A\x1b[12;80R", true, 12, 80, "\x1b[A"},
      {"cut short", "\x1b[24;", false, 0, 0, "\x1b[24;"},
      {"no column", "\x1b[24R", false, 0, 0, "\x1b[24R"},
      {"a key of the same shape without numbers", "\x1b[R", false, 0, 0, "\x1b[R"},
      {"zero is no position", "\x1b[0;2R", false, 0, 0, "\x1b[0;2R"},
      {"numbers too long", "\x1b[123456;2R", false, 0, 0, "\x1b[123456;2R"},
  };
  for (const Case &c : cases) {
    // A copy, since the call cuts the report out of its argument. When it finds none the bytes
    // must stay whole, so that keys and half sequences are still there to be read.
    std::string bytes = c.bytes;
    int row = 0, col = 0;
    EXPECT_EQ(odk::take_cursor_report(bytes, row, col), c.found) << c.name;
    EXPECT_EQ(row, c.row) << c.name;
    EXPECT_EQ(col, c.col) << c.name;
    EXPECT_EQ(bytes, c.left) << c.name;
  }
}

}  // namespace
