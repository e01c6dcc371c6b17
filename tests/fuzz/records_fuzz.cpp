// Character and extension records from any bytes: every string ends inside its
// field, nothing is read beyond the bytes given, and what was read is written
// back so that reading it again gives the same record.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_board.h"
#include "lorddata/player.h"

using namespace tarn;

namespace {

void check_strings(const PlayerRecord &r) {
  fuzz::check_ends(r.name, sizeof r.name);
  fuzz::check_ends(r.real_name, sizeof r.real_name);
  fuzz::check_ends(r.weapon, sizeof r.weapon);
  fuzz::check_ends(r.armour, sizeof r.armour);
  fuzz::check_ends(r.lord_text_173, sizeof r.lord_text_173);
  fuzz::check_ends(r.lord_text_182, sizeof r.lord_text_182);
  fuzz::check_ends(r.plain_name, sizeof r.plain_name);
  for (const auto &line : r.ext_lines) fuzz::check_ends(line, sizeof line);
  fuzz::check_ends(r.ext_line6, sizeof r.ext_line6);
  fuzz::check_ends(r.ext_death_cry, sizeof r.ext_death_cry);
  fuzz::check_ends(r.ext_victory, sizeof r.ext_victory);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The record starts filled with what a previous read left behind.
  PlayerRecord record;
  std::memset(&record, 0x41, sizeof record);
  std::memset(record.name, 0, sizeof record.name);
  std::memset(record.real_name, 0, sizeof record.real_name);

  // A copy of exactly `size` bytes, so that AddressSanitizer sees any read past it.
  auto *bytes = static_cast<std::uint8_t *>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) std::memcpy(bytes, data, size);
  const std::size_t used = decode_player_record(bytes, size, record);
  if (used > size || used > PLAYER_RECORD_SIZE) std::abort();
  const int check = decode_extension_record(bytes, size, record);
  if (check < -1 || check > 255 || (check == -1) != (size < EXTENSION_RECORD_SIZE)) std::abort();
  std::free(bytes);
  check_strings(record);

  std::uint8_t out[PLAYER_RECORD_SIZE];
  std::uint8_t ext_out[EXTENSION_RECORD_SIZE];
  encode_player_record(record, out);
  encode_extension_record(record, ext_out);
  PlayerRecord again = record;
  decode_player_record(out, sizeof out, again);
  decode_extension_record(ext_out, sizeof ext_out, again);
  std::uint8_t out2[PLAYER_RECORD_SIZE];
  std::uint8_t ext_out2[EXTENSION_RECORD_SIZE];
  encode_player_record(again, out2);
  encode_extension_record(again, ext_out2);
  if (std::memcmp(out, out2, sizeof out) != 0 || std::memcmp(ext_out, ext_out2, sizeof ext_out) != 0)
    std::abort();
  return 0;
}
