// The sysop's word filter: `WordFilter <file>` in TARNWICK.CFG names a text
// file of words, phrases and patterns, one a line; `WordFilterAction Mask`
// (the default) shows each match as "****" to every caller who has not
// turned the filter off for himself, `WordFilterAction Refuse` also keeps
// this node's caller from saying such a line at all (he is told).
//
// The file, as the sysop writes it:
//   - one entry a line; blank lines and lines starting with # are skipped;
//   - an entry is one word or a phrase of up to WORD_FILTER_PHRASE_WORDS
//     words separated by blanks, each word letters and digits (ASCII, or
//     bytes of code page 437 from 128 up), matched whole and case-blind
//     (ASCII letters only fold);
//   - within a word, `*` stands for any run of characters of that word (also
//     none) and `?` for exactly one: "dumb*" is "dumb", "dumbest"...;
//   - every word of an entry holds at least two characters that are not
//     wildcards, so that no entry masks every word;
//   - any other character (punctuation, control bytes) makes the line one
//     that is left out, and so does a word longer than WORD_FILTER_WORD_MAX.
// The file is read up to WORD_FILTER_MAX_BYTES and WORD_FILTER_MAX_ENTRIES
// entries; what lies beyond is left out and said once in the log. Matching
// never backtracks more than once per character of the pattern and the word
// (no regular expressions): a line costs at most entries x pattern length x
// line length steps, whatever the file holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tarn {

constexpr std::size_t WORD_FILTER_MAX_BYTES = 64 * 1024;
constexpr std::size_t WORD_FILTER_MAX_ENTRIES = 2000;
// Entries with a wildcard or more than one word, which are tried one by one;
// plain words are looked up.
constexpr std::size_t WORD_FILTER_MAX_PATTERNS = 200;
constexpr std::size_t WORD_FILTER_WORD_MAX = 32;
constexpr std::size_t WORD_FILTER_PHRASE_WORDS = 4;
constexpr char WORD_FILTER_MASK[] = "****";

enum class WordFilterAction { mask, refuse };

// `*` any run of characters (also none), `?` exactly one, anything else
// itself; both already folded to lower case.
bool glob_match(std::string_view pattern, std::string_view word);

class WordList {
 public:
  // The entries of the sysop's file; `problems` gets one text per line left
  // out ("line 3: ...") and for the caps.
  static WordList parse(std::string_view text, std::vector<std::string> &problems);

  bool empty() const { return plain_.empty() && patterns_.empty(); }
  std::size_t size() const { return plain_.size() + patterns_.size(); }
  // Where the entries stand in a display text, outside its colour
  // descriptions (`delimiter` pairs): (offset, length) of each match, from
  // the start of its first word to the end of its last, in order, none
  // overlapping.
  std::vector<std::pair<std::size_t, std::size_t>> find(std::string_view text, char delimiter) const;
  // The text with each match replaced by "****".
  std::string masked(std::string_view text, char delimiter) const;

 private:
  struct Pattern {
    std::vector<std::string> words;
  };
  std::unordered_set<std::string> plain_;
  std::vector<Pattern> patterns_;
};

// ---- The node's filter ----

// WordFilter and WordFilterAction from the configuration. The file's name is
// taken from the family directory unless it is absolute; it is read when
// first needed and again whenever it changed.
void set_word_filter_file(const std::string &name);
void set_word_filter_action(WordFilterAction action);
WordFilterAction word_filter_action();
// Whether the board has a filter with entries.
bool word_filter_on();
// The list as the file holds it now.
const WordList &word_filter();
// What this caller sees of a display text: masked, unless he turned the
// filter off for himself (his own settings) or there is none.
std::string filtered_for_caller(const char *text);
// Refuse mode: true, after telling the caller why, when `typed` holds an
// entry; it is then not to be sent. Always false in mask mode.
bool refused_by_word_filter(const std::string &typed);
// A new visit, or a test: the file is read again.
void reset_word_filter();

}  // namespace tarn
