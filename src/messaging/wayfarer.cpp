// WAYFARER.DAT, the healer's hoard shared by the family's modules, and the
// deposit of a dead caller's pouch. Read and write are two separate opens, as
// the other modules do it; two deposits at the same moment may lose one.
#include <ctime>
#include <string>

#include "doorkit/doorkit.h"
#include "messaging/messaging.h"
#include "sharefile/littleendian.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

// WAYFARER.DAT, 62 bytes:
//   offset  width  field
//        0      4  int32 gold
//        4      2  int16 gems
//        6  7 × 8  seven entries: int32 time stamp (Unix seconds), int32 count
void encode_wayfarer(const WayfarerState &state, std::uint8_t out[WAYFARER_SIZE]) {
  le::put32(out + 0, state.gold);
  le::put16(out + 4, state.gems);
  for (int i = 0; i < 7; ++i) {
    le::put32(out + 6 + 8 * i, state.entries[i].time);
    le::put32(out + 10 + 8 * i, state.entries[i].count);
  }
}

WayfarerState decode_wayfarer(const std::uint8_t *bytes, std::size_t size, std::int32_t now) {
  WayfarerState state;
  if (size >= 4) state.gold = le::get32(bytes + 0);
  if (size >= 6) state.gems = le::get16(bytes + 4);
  for (std::size_t i = 0; i < 7; ++i) {
    const std::size_t at = 6 + 8 * i;
    if (size >= at + 8) {
      state.entries[i] = {le::get32(bytes + at), le::get32(bytes + at + 4)};
    } else {
      state.entries[i] = {now, 0};
    }
  }
  return state;
}

void deposit_with_healer(WayfarerState &state, std::int32_t gold, std::int16_t gems) {
  if (static_cast<std::int64_t>(state.gold) + gold > HEALER_GOLD_LIMIT) {
    state.gold /= 2;
  } else {
    state.gold += gold;
  }
  if (static_cast<std::int32_t>(state.gems) + gems > HEALER_GEMS_LIMIT) {
    state.gems = static_cast<std::int16_t>(state.gems / 2);
  } else {
    state.gems = static_cast<std::int16_t>(state.gems + gems);
  }
}

void UpdateWayfarer(std::int32_t gold, std::int16_t gems) {
  const std::string path = std::string(doorpath) + "WAYFARER.DAT";
  const auto now = static_cast<std::int32_t>(std::time(nullptr));
  std::uint8_t bytes[WAYFARER_SIZE] = {};
  std::size_t got = 0;
  if (file_exists(path.c_str())) {
    if (StreamPtr file = gopen(path.c_str(), ACCESS_BINARY, SHARE_READ))
      got = file->read(bytes, sizeof bytes);
  }
  WayfarerState state = decode_wayfarer(bytes, got, now);
  deposit_with_healer(state, gold, gems);
  encode_wayfarer(state, bytes);

  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
  if (!file) return;  // the deposit is lost; gopen has said why
  if (!file->seek(0) || !file->write(bytes, sizeof bytes)) od_log_write(("ERROR Writing: " + path).c_str());
}

}  // namespace tarn
