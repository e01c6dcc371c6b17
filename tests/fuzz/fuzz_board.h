// A scratch board for the file-reading targets: one temporary directory made
// once per run (removed at its end), the visit's globals pointed at it, and
// the kit on a memory session so that its messages have somewhere to go.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "state/state.h"

namespace tarn::fuzz {

class Board {
 public:
  static Board &get() {
    static Board board;
    return board;
  }
  ~Board() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // Starts an input: the kit's session (started once; its output dropped) and the globals.
  void begin() {
    if (!started_) {
      od_testing::begin({.ansi = false});
      od_testing::set_idle_poll_limit(10);
      od_settings.log_disabled = true;
      started_ = true;
    }
    od_testing::take_output();
    set(doorpath, sizeof doorpath, dir_);
    set(od_settings.info_path, sizeof od_settings.info_path, dir_);
    set(thisgamepath, sizeof thisgamepath, dir_);
  }
  std::string path(const char *name) const { return dir_ + name; }
  void write(const char *name, std::string_view bytes) const {
    const std::string file = path(name);
    std::FILE *out = std::fopen(file.c_str(), "wb");  // our own scratch file, no other node
    if (out == nullptr) std::abort();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);  // an empty view may have no data
    std::fclose(out);
  }
  void remove(const char *name) const { std::remove(path(name).c_str()); }

 private:
  Board() {
    char pattern[] = "/tmp/tarnwick-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    dir_ = std::string(pattern) + "/";
  }
  static void set(char *field, std::size_t size, const std::string &text) {
    std::memset(field, 0, size);
    std::strncpy(field, text.c_str(), size - 1);
  }
  std::string dir_;
  bool started_ = false;
};

// Splits the input into pieces at the bytes 0xFE 0xFF, so that one input can
// describe several files.
inline std::string_view next_piece(std::string_view &rest) {
  const std::size_t at = rest.find("\xFE\xFF");
  std::string_view piece = rest.substr(0, at);
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 2);
  return piece;
}

// A C string that must end inside its field.
inline void check_ends(const char *field, std::size_t size) {
  if (strnlen(field, size) >= size) std::abort();
}

}  // namespace tarn::fuzz
