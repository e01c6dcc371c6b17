// PLAYER.DAT, PLAYERS.INV, NPC.DAT and CURRENT.DAY made of any bytes, read the
// way a visit reads them: the player list and one account's record. Every list
// entry's name ends inside its field, the players come before the characters,
// each part in rising record order.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "doorkit/testing.h"
#include "fuzz/fuzz_board.h"
#include "lorddata/player.h"
#include "lorddata/playerlist.h"

using namespace tarn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  fuzz::Board &board = fuzz::Board::get();
  board.begin();
  const auto account = static_cast<std::int16_t>(data[0] | (data[1] << 8));
  std::string_view rest(reinterpret_cast<const char *>(data + 2), size - 2);
  board.write("PLAYER.DAT", fuzz::next_piece(rest));
  board.write("PLAYERS.INV", fuzz::next_piece(rest));
  board.write("NPC.DAT", fuzz::next_piece(rest));
  board.write("CURRENT.DAY", fuzz::next_piece(rest));

  try {
    GetPlayersList(1);
    int last_npc = 0;
    int last_account = -1;
    for (const PlayerListEntry *e = list; e != nullptr; e = e->next) {
      fuzz::check_ends(e->name, sizeof e->name);
      if (e->is_npc < last_npc || e->account < 0) std::abort();
      if (e->is_npc == last_npc && e->account <= last_account) std::abort();
      if (e->is_npc != last_npc) last_npc = e->is_npc;
      last_account = e->account;
    }
    free_player_list();

    PlayerRecord record{};
    const int result = GetPlayerInfo(record, account, SELECT_PLAYER);
    if (result != (account < 0 ? -1 : 0)) std::abort();
    fuzz::check_ends(record.name, sizeof record.name);
    fuzz::check_ends(record.plain_name, sizeof record.plain_name);
    fuzz::check_ends(record.ext_victory, sizeof record.ext_victory);
  } catch (const od_testing::ExitCalled &) {
  }
  free_player_list();
  od_testing::take_output();
  return 0;
}
