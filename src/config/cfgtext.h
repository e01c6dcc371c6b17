// TARNWICK.CFG as the configuration program edits it: the file's lines kept
// whole, each with its own line end, so that a save changes only the lines of
// the settings the sysop changed and keeps comments, blank lines and keywords
// it does not know where they were. Line numbers here are 0-based.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

class ConfigText {
 public:
  ConfigText() = default;
  // Splits a file's content into lines; a last line without an end is kept so.
  explicit ConfigText(std::string_view content);

  std::string text() const;
  std::size_t size() const { return lines_.size(); }
  const std::string &line(std::size_t index) const { return lines_[index].text; }

  // The first word of a line: the keyword, or ";FALSE" for a comment line.
  static std::string first_word(std::string_view line);
  // The rest of a "Keyword value" line after the keyword and its blanks,
  // semicolons included.
  static std::string rest_of(std::string_view line);

  // Every line from `from` on whose first word is `keyword`, case ignored.
  std::vector<std::size_t> find_all(std::string_view keyword, std::size_t from) const;
  std::optional<std::size_t> find_last(std::string_view keyword, std::size_t from) const;

  // Replaces a line's text; its line end stays.
  void set(std::size_t index, std::string text);
  // Adds a line at the end, ended as the file's lines are (CR LF for a new file).
  void append(std::string text);
  void remove(std::size_t index);

 private:
  struct Line {
    std::string text;
    std::string end;  // "\r\n", "\n" or, for a last line without one, ""
  };
  std::string usual_end() const;
  std::vector<Line> lines_;
};

// Reads a whole text file shared with the nodes (held in read mode for the
// read). False when it cannot be opened or read to its end.
bool read_whole_file(const char *path, std::string &content);

}  // namespace tarn
