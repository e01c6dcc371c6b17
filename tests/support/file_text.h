// Test helpers: a whole file's bytes in and out, and a screen row without its
// trailing blanks.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarn::testing {

inline std::string slurp(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void spit(const std::filesystem::path &path, const std::string &content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string trim_right(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace tarn::testing
