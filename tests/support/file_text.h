// Test helpers: a whole file's bytes in and out, and a screen row without its
// trailing blanks. Every test reads and writes whole files through these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarn::testing {

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Replaces the file's bytes with `content`, making it if need be.
inline void write_file(const std::filesystem::path &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

// The same for files of binary records kept as bytes.
inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path &path) {
  const std::string text = read_file(path);
  return {text.begin(), text.end()};
}

inline void write_file(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes) {
  write_file(path, std::string(bytes.begin(), bytes.end()));
}

inline std::string trim_right(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace tarn::testing
