// Test fixture: a board laid out in a fresh temporary directory from a
// description (tools/README.md), with the visit's globals pointed at it
// (doorpath, the kit's door-information path, thisgamepath, nodes, polltime,
// node). Everything is removed and the globals cleared when it goes away.
//
//   tarn::testing::TempBoard board;                  // the small default board
//   tarn::testing::TempBoard board(R"([board] ...)"); // a board of the test's own
//   ASSERT_TRUE(board.ok()) << board.error();
// od_testing::begin() resets the kit's control record, door-information path
// included: call board.point_globals() after it.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "board.h"
#include "doorkit/doorkit.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "support/file_text.h"

namespace tarn::testing {

// The small default board of tests/support/default-board.txt.
inline const char *default_board_description() {
  static const std::string description = read_file(TW_SOURCE_DIR "/tests/support/default-board.txt");
  return description.c_str();
}

class TempBoard {
 public:
  explicit TempBoard(const std::string &description = default_board_description(),
                     const std::string &node_text = "1") {
    char pattern[] = "/tmp/tarnwick-board-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      error_ = "mkdtemp failed";
      return;
    }
    root_ = pattern;
    if (!board::parse_description(description, description_, error_)) return;
    if (!board::lay_out(description_, root_, layout_, error_)) return;
    node_text_ = node_text;
    ok_ = true;
    point_globals();
  }

  // Points doorpath, the kit's door-information path, thisgamepath, node,
  // nodes and polltime at this board (the first game is this visit's).
  void point_globals() const {
    if (!ok_) return;
    copy(doorpath, sizeof doorpath, layout_.program_dir);
    set_family_directory(doorpath);
    const std::string lord = layout_.game_dirs.empty() ? layout_.root : layout_.game_dirs[0];
    copy(od_settings.info_path, sizeof od_settings.info_path, lord);
    copy(thisgamepath, sizeof thisgamepath, lord);
    copy(node, sizeof node, node_text_);
    nodes = static_cast<std::int16_t>(description_.write_nodes ? description_.nodes : 0);
    polltime = static_cast<std::int16_t>(description_.polltime);
  }
  ~TempBoard() {
    for (const int fd : held_) ::close(fd);
    doorpath[0] = '\0';
    set_family_directory("");
    od_settings.info_path[0] = '\0';
    thisgamepath[0] = '\0';
    node[0] = '\0';
    if (!root_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(root_, ignored);
    }
  }
  TempBoard(const TempBoard &) = delete;
  TempBoard &operator=(const TempBoard &) = delete;

  // Takes a read-mode lock on an existing file of the program directory and
  // keeps it until the board goes away: a caller at the fire holds his
  // INCHAT.<n> so for his whole stay, and a presence file nobody holds is a
  // dead node's.
  void hold(const std::string &name) {
    const int fd = ::open(path(name).c_str(), O_RDONLY | O_CLOEXEC);
    struct flock request {};
    request.l_type = F_RDLCK;
    request.l_whence = SEEK_SET;
    if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &request) == 0) {
      held_.push_back(fd);
    } else if (fd >= 0) {
      ::close(fd);
    }
  }

  bool ok() const { return ok_; }
  const std::string &error() const { return error_; }
  const board::Layout &layout() const { return layout_; }
  const board::Description &description() const { return description_; }
  // Directories end in '/'.
  const std::string &program_dir() const { return layout_.program_dir; }
  const std::string &game_dir(std::size_t index = 0) const { return layout_.game_dirs.at(index); }
  // A file in the program directory, or in a game's directory.
  std::string path(const std::string &name) const { return layout_.program_dir + name; }
  std::string game_path(const std::string &name, std::size_t index = 0) const {
    return game_dir(index) + name;
  }

 private:
  static void copy(char *field, std::size_t size, const std::string &text) {
    std::memset(field, 0, size);
    std::strncpy(field, text.c_str(), size - 1);
  }

  std::string root_;
  std::string node_text_;
  board::Description description_;
  board::Layout layout_;
  std::string error_;
  bool ok_ = false;
  std::vector<int> held_;
};

}  // namespace tarn::testing
