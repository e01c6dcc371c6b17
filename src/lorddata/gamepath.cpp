#include "lorddata/gamepath.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "doorkit/doorkit.h"
#include "sharefile/checksum.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

void set_info_path(const char *path) {
  // The kit's field is shorter than our paths; a longer path is cut (and then
  // names no directory) rather than overrunning the field.
  std::size_t length = std::min(std::strlen(path), sizeof od_settings.info_path - 1);
  std::memcpy(od_settings.info_path, path, length);
  od_settings.info_path[length] = '\0';
}

void reset_path() {
  set_info_path(thisgamepath);
}

GameKey game_key(const char *lord_directory) {
  std::string folded = lord_directory != nullptr ? lord_directory : "";
  // One directory however it is written ("../lord/", a link to it): its real
  // path when it exists, as names are looked up (without regard to case).
  if (!folded.empty()) {
    if (char *real = ::realpath(resolve_path(folded.c_str()).c_str(), nullptr)) {
      folded = real;
      std::free(real);
    }
  }
  while (!folded.empty() && (folded.back() == '/' || folded.back() == '\\')) folded.pop_back();
  for (char &c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const GameKey key = fnv1a32(reinterpret_cast<const std::uint8_t *>(folded.data()), folded.size());
  return key == 0 ? 1 : key;
}

GameKey this_game_key() {
  return game_key(thisgamepath);
}

std::string game_directory(GameKey key) {
  if (key == 0) return "";
  if (key == this_game_key()) return thisgamepath;
  for (const GameListEntry *game = gamelist; game != nullptr; game = game->next) {
    if (game_key(game->path) == key) return game->path;
  }
  return "";
}

}  // namespace tarn
