/*
 * Splits configuration text into lines that each keep their own ending, so that text() gives back
 * the input byte for byte until an edit is made. The lookups return indexes into lines_, which
 * set, append and remove then change. Those indexes are not range-checked, and a removal makes the
 * ones behind it stale. read_whole_file stands apart and only loads bytes from disk.
 */
#include "config/cfgtext.h"

#include <strings.h>

#include "sharefile/sharefile.h"

namespace tarn {

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

ConfigText::ConfigText(std::string_view content) {
  std::size_t start = 0;
  // A final newline opens no extra empty line: "a\nb\n" gives two lines, and empty content gives
  // none.
  while (start < content.size()) {
    const std::size_t newline = content.find('\n', start);
    const bool ended = newline != std::string_view::npos;
    std::string_view text = content.substr(start, ended ? newline - start : std::string_view::npos);
    start = ended ? newline + 1 : content.size();
    const bool cr = !text.empty() && text.back() == '\r';
    if (cr) text.remove_suffix(1);
    lines_.push_back(Line{std::string(text), std::string(cr ? "\r" : "") + std::string(ended ? "\n" : "")});
  }
}

std::string ConfigText::text() const {
  std::string out;
  for (const Line &line : lines_) out += line.text + line.end;
  return out;
}

std::string ConfigText::first_word(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && is_blank(line[start])) ++start;
  std::size_t end = start;
  while (end < line.size() && !is_blank(line[end]) && line[end] != '\r') ++end;
  return std::string(line.substr(start, end - start));
}

std::string ConfigText::rest_of(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && is_blank(line[at])) ++at;
  while (at < line.size() && !is_blank(line[at])) ++at;
  while (at < line.size() && is_blank(line[at])) ++at;
  return std::string(line.substr(at));
}

std::vector<std::size_t> ConfigText::find_all(std::string_view keyword, std::size_t from) const {
  std::vector<std::size_t> found;
  for (std::size_t i = from; i < lines_.size(); ++i) {
    const std::string word = first_word(lines_[i].text);
    // The sizes are compared first because strncasecmp looks at word.size() characters only, so
    // "Poll" would otherwise match the keyword "PollTime".
    if (word.size() == keyword.size() && ::strncasecmp(word.data(), keyword.data(), word.size()) == 0)
      found.push_back(i);
  }
  return found;
}

std::optional<std::size_t> ConfigText::find_last(std::string_view keyword, std::size_t from) const {
  const std::vector<std::size_t> found = find_all(keyword, from);
  if (found.empty()) return std::nullopt;
  return found.back();
}

void ConfigText::set(std::size_t index, std::string text) {
  lines_[index].text = std::move(text);
}

std::string ConfigText::usual_end() const {
  for (const Line &line : lines_) {
    if (!line.end.empty()) return line.end;
  }
  return "\r\n";
}

void ConfigText::append(std::string text) {
  const std::string end = usual_end();
  // An unended last line gets an end first, or "A" followed by an appended "B" would come out of
  // text() as "AB".
  if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = end;
  lines_.push_back(Line{std::move(text), end});
}

void ConfigText::remove(std::size_t index) {
  // Later lines move down by one, so remove several found indexes from the highest to the lowest.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool read_whole_file(const char *path, std::string &content) {
  content.clear();
  char mode[] = "rb";
  StreamPtr in = myopen(path, mode, SH_DENYWR);
  if (!in) return false;
  char buffer[4096];
  for (;;) {
    const std::size_t got = in->read(buffer, sizeof buffer);
    if (got == 0) break;
    content.append(buffer, got);
  }
  // A read of 0 bytes ends the loop whatever its cause, so the total is compared with the file's
  // size; on a mismatch content keeps the part that was read.
  const bool whole = static_cast<long>(content.size()) == in->size();
  in->close();
  return whole;
}

}  // namespace tarn
