// The sysop's word filter (the file's form is in wordfilter.h and
// doc/SYSOP.md). Masking happens where a line is shown, not where it is
// said: each caller may turn the filter off for himself and then sees what
// was said, and lines from other boards and IRC pass through the same place.
// Refuse mode adds a check where this node's caller says a line.
#include "messaging/wordfilter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "messaging/callerprefs.h"
#include "messaging/exchangefiles.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

bool is_word_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 128;
}

char folded(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// One word of an entry, folded and with runs of `*` made one; empty with
// `why` set when it cannot be an entry's word.
std::string entry_word(std::string_view word, std::string &why) {
  if (word.size() > WORD_FILTER_WORD_MAX) {
    why = "a word longer than " + std::to_string(WORD_FILTER_WORD_MAX) + " characters";
    return "";
  }
  std::string out;
  std::size_t literals = 0;
  for (char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '*') {
      if (out.empty() || out.back() != '*') out.push_back('*');
      continue;
    }
    if (c != '?' && !is_word_byte(byte)) {
      why = "a character that is neither a letter, a digit, * nor ?";
      return "";
    }
    if (c != '?') ++literals;
    out.push_back(folded(c));
  }
  if (literals < 2) {
    why = "a word with fewer than two letters or digits besides * and ?";
    return "";
  }
  return out;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view word) {
  // The last `*` seen and where in the word it was tried up to: on a
  // mismatch only that star takes one more character. Each step moves the
  // word on or the star's mark on, so the work is bounded by
  // pattern x word.
  std::size_t p = 0, w = 0;
  std::size_t star = std::string_view::npos, mark = 0;
  while (w < word.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = w;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == word[w])) {
      ++p;
      ++w;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      w = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

WordList WordList::parse(std::string_view text, std::vector<std::string> &problems) {
  WordList list;
  if (text.size() > WORD_FILTER_MAX_BYTES) {
    problems.push_back("more than " + std::to_string(WORD_FILTER_MAX_BYTES) +
                       " bytes: what follows is left out");
    text = text.substr(0, WORD_FILTER_MAX_BYTES);
    // A line cut in two is no entry.
    const std::size_t end = text.rfind('\n');
    text = text.substr(0, end == std::string_view::npos ? 0 : end + 1);
  }
  std::size_t number = 0;
  bool entries_full = false, patterns_full = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;

    Pattern entry;
    std::string why;
    bool wild = false;
    for (std::size_t w = 0; w < line.size() && why.empty();) {
      std::size_t stop = w;
      while (stop < line.size() && !is_blank(line[stop])) ++stop;
      const std::string word = entry_word(line.substr(w, stop - w), why);
      if (!why.empty()) break;
      wild = wild || word.find_first_of("*?") != std::string::npos;
      entry.words.push_back(word);
      w = stop;
      while (w < line.size() && is_blank(line[w])) ++w;
    }
    if (why.empty() && entry.words.size() > WORD_FILTER_PHRASE_WORDS)
      why = "more than " + std::to_string(WORD_FILTER_PHRASE_WORDS) + " words";
    if (!why.empty()) {
      problems.push_back("line " + std::to_string(number) + ": " + why + "; left out");
      continue;
    }
    if (list.size() >= WORD_FILTER_MAX_ENTRIES) {
      if (!entries_full) {
        problems.push_back("more than " + std::to_string(WORD_FILTER_MAX_ENTRIES) + " entries: from line " +
                           std::to_string(number) + " on they are left out");
      }
      entries_full = true;
      continue;
    }
    if (!wild && entry.words.size() == 1) {
      list.plain_.insert(entry.words.front());
      continue;
    }
    if (list.patterns_.size() >= WORD_FILTER_MAX_PATTERNS) {
      if (!patterns_full) {
        problems.push_back("more than " + std::to_string(WORD_FILTER_MAX_PATTERNS) +
                           " patterns and phrases: from line " + std::to_string(number) +
                           " on they are left out");
      }
      patterns_full = true;
      continue;
    }
    list.patterns_.push_back(std::move(entry));
  }
  return list;
}

std::vector<std::pair<std::size_t, std::size_t>> WordList::find(std::string_view text, char delimiter) const {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  if (empty()) return spans;
  // The visible characters, folded, and where each stands in the text. As
  // the kit reads colours: text between two delimiters is a colour
  // description; a delimiter without its partner is shown as text.
  std::string visible;
  std::vector<std::size_t> at;
  for (std::size_t pos = 0; pos < text.size();) {
    if (delimiter != '\0' && text[pos] == delimiter) {
      const std::size_t close = text.find(delimiter, pos + 1);
      if (close != std::string_view::npos) {
        pos = close + 1;
        continue;
      }
    }
    visible.push_back(folded(text[pos]));
    at.push_back(pos);
    ++pos;
  }
  // The words of the visible text: [first, last) in it.
  std::vector<std::pair<std::size_t, std::size_t>> words;
  for (std::size_t i = 0; i < visible.size();) {
    if (!is_word_byte(static_cast<unsigned char>(visible[i]))) {
      ++i;
      continue;
    }
    std::size_t stop = i;
    while (stop < visible.size() && is_word_byte(static_cast<unsigned char>(visible[stop]))) ++stop;
    words.emplace_back(i, stop);
    i = stop;
  }
  const auto word_at = [&](std::size_t k) {
    return std::string_view(visible).substr(words[k].first, words[k].second - words[k].first);
  };
  for (std::size_t k = 0; k < words.size();) {
    // The longest entry that starts at this word.
    std::size_t taken = plain_.contains(std::string(word_at(k))) ? 1 : 0;
    for (const Pattern &pattern : patterns_) {
      const std::size_t n = pattern.words.size();
      if (n <= taken || k + n > words.size()) continue;
      bool all = true;
      for (std::size_t j = 0; j < n && all; ++j) all = glob_match(pattern.words[j], word_at(k + j));
      if (all) taken = n;
    }
    if (taken == 0) {
      ++k;
      continue;
    }
    const std::size_t start = at[words[k].first];
    const std::size_t stop = at[words[k + taken - 1].second - 1] + 1;
    spans.emplace_back(start, stop - start);
    k += taken;
  }
  return spans;
}

std::string WordList::masked(std::string_view text, char delimiter) const {
  const auto spans = find(text, delimiter);
  if (spans.empty()) return std::string(text);
  std::string out;
  std::size_t pos = 0;
  for (const auto &[start, length] : spans) {
    out.append(text.substr(pos, start - pos));
    out += WORD_FILTER_MASK;
    pos = start + length;
  }
  out.append(text.substr(pos));
  return out;
}

// ---- The node's filter ----

namespace {

struct NodeFilter {
  std::string name;  // as the configuration gives it
  WordFilterAction action = WordFilterAction::mask;
  // The file as last read.
  bool looked = false;
  odk::FileStamp stamp;
  std::uint64_t next_look_ms = 0;
  WordList list;
  std::string told_missing;  // the path whose absence the log has
};

NodeFilter &node_filter() {
  static NodeFilter state;
  return state;
}

constexpr std::uint64_t LOOK_EVERY_MS = 1000;

std::string filter_path(const std::string &name) {
  if (name.empty() || name.front() == '/') return name;
  return std::string(doorpath) + name;
}

std::string read_capped(Stream &file) {
  std::string text;
  char buffer[4096];
  // One byte past the cap tells the parser that there was more.
  while (text.size() <= WORD_FILTER_MAX_BYTES) {
    const std::size_t got = file.read(buffer, sizeof buffer);
    if (got == 0) break;
    text.append(buffer, got);
  }
  if (text.size() > WORD_FILTER_MAX_BYTES + 1) text.resize(WORD_FILTER_MAX_BYTES + 1);
  return text;
}

void refresh_filter() {
  NodeFilter &f = node_filter();
  if (f.name.empty()) return;
  const std::uint64_t now = odk::now_ms();
  if (f.looked && now < f.next_look_ms) return;
  f.next_look_ms = now + LOOK_EVERY_MS;
  const std::string path = resolve_path(filter_path(f.name).c_str());
  const odk::FileStamp stamp = odk::file_stamp(path.c_str());
  if (f.looked && stamp == f.stamp) return;
  f.looked = true;
  f.stamp = stamp;
  struct stat status {};
  const bool present = ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
  f.list = WordList{};
  if (!present) {
    if (f.told_missing != path)
      od_log_write(("Word filter " + path + " is missing: nothing is filtered").c_str());
    f.told_missing = path;
    return;
  }
  f.told_missing.clear();
  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY | ACCESS_EXISTING, SHARE_READ);
  if (!file) return;  // gopen has said why
  const std::string text = read_capped(*file);
  file->close();
  std::vector<std::string> problems;
  f.list = WordList::parse(text, problems);
  // A hostile or careless file must not fill the log: the first few, then a count.
  constexpr std::size_t SAID = 5;
  for (std::size_t i = 0; i < problems.size() && i < SAID; ++i)
    od_log_write(("Word filter " + path + ": " + problems[i]).c_str());
  if (problems.size() > SAID) {
    od_log_write(
        ("Word filter " + path + ": " + std::to_string(problems.size() - SAID) + " more lines left out")
            .c_str());
  }
  od_log_write(("Word filter " + path + ": " + std::to_string(f.list.size()) + " entries").c_str());
}

}  // namespace

void set_word_filter_file(const std::string &name) {
  NodeFilter &f = node_filter();
  if (f.name == name) return;
  f.name = name;
  f.looked = false;
  f.list = WordList{};
}

void set_word_filter_action(WordFilterAction action) {
  node_filter().action = action;
}

WordFilterAction word_filter_action() {
  return node_filter().action;
}

const WordList &word_filter() {
  refresh_filter();
  return node_filter().list;
}

bool word_filter_on() {
  return !word_filter().empty();
}

std::string filtered_for_caller(const char *text) {
  const std::string whole = text != nullptr ? text : "";
  if (!word_filter_on() || own_prefs().filter_off) return whole;
  return word_filter().masked(whole, od_settings.colour_delimiter);
}

bool refused_by_word_filter(const std::string &typed) {
  if (word_filter_action() != WordFilterAction::refuse || !word_filter_on()) return false;
  const auto spans = word_filter().find(typed, od_settings.colour_delimiter);
  if (spans.empty()) return false;
  od_printf("`bright red`Not sent: the sysop does not allow \"");
  show_record_text(typed.substr(spans.front().first, spans.front().second).c_str());
  od_printf("`bright red`\" at the fire.\n\r");
  od_log_write("A line was refused by the word filter");
  return true;
}

void reset_word_filter() {
  NodeFilter &f = node_filter();
  const std::string name = f.name;
  const WordFilterAction action = f.action;
  f = NodeFilter{};
  f.name = name;
  f.action = action;
}

}  // namespace tarn
