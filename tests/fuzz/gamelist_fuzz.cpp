// GAMELIST.DAT made of any bytes: every entry's fields end inside them, no
// entry has an empty directory, and the visit's game name ends inside its field.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "doorkit/testing.h"
#include "fuzz/fuzz_board.h"
#include "lorddata/gamelist.h"
#include "state/state.h"

using namespace tarn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::Board &board = fuzz::Board::get();
  board.begin();
  std::string_view rest(reinterpret_cast<const char *>(data), size);
  const std::string_view game = fuzz::next_piece(rest);
  std::memset(thisgamepath, 0, sizeof thisgamepath);
  std::memcpy(thisgamepath, game.data(), std::min(game.size(), sizeof thisgamepath - 1));
  board.write("GAMELIST.DAT", rest);
  try {
    InitGameList();
  } catch (const od_testing::ExitCalled &) {
  }
  bool first = true;
  for (const GameListEntry *e = gamelist; e != nullptr; e = e->next) {
    fuzz::check_ends(e->path, sizeof e->path);
    fuzz::check_ends(e->name, sizeof e->name);
    if (!first && e->path[0] == '\0') std::abort();
    first = false;
  }
  fuzz::check_ends(thisgamename, sizeof thisgamename);
  free_game_list();
  od_testing::take_output();
  return 0;
}
