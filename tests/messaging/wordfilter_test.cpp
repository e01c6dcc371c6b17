// The sysop's word filter: the pattern matcher (hostile patterns too), the
// file's lines and caps, masking in display texts, and the node's filter as
// a caller meets it (his opt-out, refuse mode, the file read again when it
// changes).
#include "messaging/wordfilter.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "messaging/callerprefs.h"
#include "node_fixture.h"
#include "state/state.h"

namespace tarn {
namespace {

TEST(GlobMatch, WildcardsStandForCharactersOfTheWordOnly) {
  struct Case {
    const char *pattern, *word;
    bool matches;
  } const cases[] = {
      {"darn", "darn", true},
      {"darn", "darned", false},
      {"darn*", "darned", true},
      {"darn*", "darn", true},
      {"*darn", "undarn", true},
      {"d?rn", "dern", true},
      {"d?rn", "drn", false},
      {"d*n", "dn", true},
      {"d*n", "drain", true},
      {"d*n", "drains", false},
      {"*ab*ab*", "xabyabz", true},
      {"*ab*ab*", "xabz", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "acb", false},
      {"??", "abc", false},
      {"a*", "", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.word), c.matches) << c.pattern << " " << c.word;
}

// Patterns that make a backtracking matcher take exponential time finish in
// a blink here: each pattern costs at most pattern x word steps.
TEST(GlobMatch, HostilePatternsCostNoMoreThanPatternTimesWord) {
  const std::string word(200, 'a');
  const std::string star_heavy = "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b";
  const std::string question_heavy = std::string(100, '?') + "*" + std::string(99, '?') + "b";
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) {
    ASSERT_FALSE(glob_match(star_heavy, word));
    ASSERT_FALSE(glob_match(question_heavy, word));
  }
  EXPECT_TRUE(glob_match("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a", word));
  // 4000 matches of at most 32 x 200 steps: well under a second on any
  // machine; an exponential matcher would not end today.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(WordListParse, EachLineIsAnEntryOrLeftOutWithTheReason) {
  struct Case {
    const char *what;
    std::string file;
    std::size_t entries;
    std::vector<std::string> problems;
  } const cases[] = {
      {"words, phrases and patterns; comments and blanks skipped",
       "# mine\r\ndarn\r\n\r\n  heck  \r\nbad egg\r\nd*mn\r\n",
       4,
       {}},
      {"one letter, or only wildcards, would mask too much",
       "a\n*\n?*\nab\nx*\n",
       1,
       {"line 1: a word with fewer than two letters or digits besides * and ?; left out",
        "line 2: a word with fewer than two letters or digits besides * and ?; left out",
        "line 3: a word with fewer than two letters or digits besides * and ?; left out",
        "line 5: a word with fewer than two letters or digits besides * and ?; left out"}},
      {"punctuation and control bytes are no part of a word",
       "d.rn\nda\x01rn\n(darn|heck)+\n",
       0,
       {"line 1: a character that is neither a letter, a digit, * nor ?; left out",
        "line 2: a character that is neither a letter, a digit, * nor ?; left out",
        "line 3: a character that is neither a letter, a digit, * nor ?; left out"}},
      {"too long a word, too many words",
       std::string(33, 'x') + "\none two three four\none two three four five\n",
       1,
       {"line 1: a word longer than 32 characters; left out", "line 3: more than 4 words; left out"}},
      {"code page 437 letters are letters", "gr\x81n\n", 1, {}},
      {"the same word twice is one entry", "darn\nDARN\n", 1, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> problems;
    const WordList list = WordList::parse(c.file, problems);
    EXPECT_EQ(list.size(), c.entries);
    EXPECT_EQ(problems, c.problems);
  }
}

TEST(WordListParse, AHugeFileIsCutAtItsCaps) {
  // Entries: only the first WORD_FILTER_MAX_ENTRIES count.
  std::string many;
  for (std::size_t i = 0; i < WORD_FILTER_MAX_ENTRIES + 5; ++i) many += "w" + std::to_string(i) + "\n";
  std::vector<std::string> problems;
  EXPECT_EQ(WordList::parse(many, problems).size(), WORD_FILTER_MAX_ENTRIES);
  ASSERT_EQ(problems.size(), 1U);
  EXPECT_EQ(problems[0], "more than 2000 entries: from line 2001 on they are left out");

  // Patterns: tried one by one, so fewer of them.
  std::string patterns;
  for (std::size_t i = 0; i < WORD_FILTER_MAX_PATTERNS + 3; ++i) patterns += "p" + std::to_string(i) + "*\n";
  problems.clear();
  EXPECT_EQ(WordList::parse(patterns, problems).size(), WORD_FILTER_MAX_PATTERNS);
  ASSERT_EQ(problems.size(), 1U);
  EXPECT_EQ(problems[0], "more than 200 patterns and phrases: from line 201 on they are left out");

  // Bytes: what lies past the cap is not read, and a line cut by it is no entry.
  std::string big(WORD_FILTER_MAX_BYTES - 3, '#');
  big += "\ncutword\n";
  problems.clear();
  const WordList cut = WordList::parse(big, problems);
  EXPECT_TRUE(cut.empty());
  ASSERT_EQ(problems.size(), 1U);
  EXPECT_EQ(problems[0], "more than 65536 bytes: what follows is left out");
}

TEST(WordListMask, WholeWordsCaseBlindOutsideColourDescriptions) {
  std::vector<std::string> problems;
  const WordList list = WordList::parse("darn\ngreen\nbad egg\nd*mn*\nh?ck\n", problems);
  ASSERT_TRUE(problems.empty());
  struct Case {
    const char *text, *masked;
  } const cases[] = {
      {"well darn it", "well **** it"},
      {"DARN! Darn.", "****! ****."},
      {"darned darning undarn", "darned darning undarn"},  // whole words only
      {"`bright green`Ann`dark green` : green grass", "`bright green`Ann`dark green` : **** grass"},
      {"a bad   egg", "a ****"},                       // a phrase across any blanks
      {"a bad apple, an egg", "a bad apple, an egg"},  // not in a row
      {"dammit damnation dim", "dammit **** dim"},
      {"heck hack hock hck", "**** **** **** hck"},
      {"da`bright red`rn", "****"},  // a colour inside the word goes with it
      {"darn`", "****`"},            // a delimiter without its partner is text
      {"", ""},
      {"darn\n\r", "****\n\r"},
  };
  for (const Case &c : cases) EXPECT_EQ(list.masked(c.text, '`'), c.masked) << c.text;
}

// ---- The node's filter, as the caller meets it ----

// What the caller reads: the output without its escape sequences.
std::string without_escapes(const std::string &output) {
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\x1b' && i + 1 < output.size() && output[i + 1] == '[') {
      i += 2;
      while (i < output.size() && !std::isalpha(static_cast<unsigned char>(output[i]))) ++i;
      continue;
    }
    text += output[i];
  }
  return text;
}

class NodeWordFilter : public testing::NodeFixture {
 protected:
  void SetUp() override {
    NodeFixture::SetUp();
    player.account = 1;
    std::snprintf(player.plain_name, sizeof player.plain_name, "Mirel");
    start_own_prefs(1, "Mirel");
    set_word_filter_file("WORDS.TXT");
    set_word_filter_action(WordFilterAction::mask);
    reset_word_filter();
    od_testing::take_output();
  }
  void TearDown() override {
    set_word_filter_file("");
    set_word_filter_action(WordFilterAction::mask);
    reset_word_filter();
  }
};

TEST_F(NodeWordFilter, MaskedForTheCallerUnlessHeTurnedItOff) {
  // No file yet: nothing filtered, and the log says why once.
  EXPECT_FALSE(word_filter_on());
  EXPECT_EQ(filtered_for_caller("darn it"), "darn it");

  put("WORDS.TXT", "darn\n");
  od_testing::advance_clock(1000);  // the file is looked at again at most once a second
  EXPECT_EQ(filtered_for_caller("darn it"), "**** it");

  ASSERT_TRUE(change_own_prefs([](CallerPrefs &p) { p.filter_off = true; }));
  EXPECT_EQ(filtered_for_caller("darn it"), "darn it");
  ASSERT_TRUE(change_own_prefs([](CallerPrefs &p) { p.filter_off = false; }));

  // The sysop changes the file: read again.
  put("WORDS.TXT", "heck\nit\n");
  od_testing::advance_clock(1000);
  EXPECT_EQ(filtered_for_caller("darn heck it"), "darn **** ****");
  // In mask mode nothing is refused at the sayer's.
  EXPECT_FALSE(refused_by_word_filter("heck"));
}

TEST_F(NodeWordFilter, RefuseModeTellsTheSayerAndSendsNothing) {
  put("WORDS.TXT", "heck\n");
  set_word_filter_action(WordFilterAction::refuse);
  EXPECT_FALSE(refused_by_word_filter("what the hex"));
  EXPECT_EQ(od_testing::take_output(), "");
  EXPECT_TRUE(refused_by_word_filter("what the Heck"));
  const std::string told = without_escapes(od_testing::take_output());
  EXPECT_NE(told.find("Not sent: the sysop does not allow \"Heck\" at the fire."), std::string::npos) << told;
  // His own opt-out is for what he sees, not for what he says.
  ASSERT_TRUE(change_own_prefs([](CallerPrefs &p) { p.filter_off = true; }));
  EXPECT_TRUE(refused_by_word_filter("heck"));
}

}  // namespace
}  // namespace tarn
