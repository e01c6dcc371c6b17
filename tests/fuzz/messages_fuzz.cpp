// The presence, action and healer records of other nodes made of any bytes:
// every text ends inside its field and a record written back reads the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_board.h"
#include "messaging/exchangefiles.h"
#include "messaging/messaging.h"

using namespace tarn;

// Runs the same bytes through three decoders in turn and encodes each result again. Presence and
// action records are decoded a second time and compared by field, while the wayfarer state is
// compared with the input bytes themselves.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The copy is exactly as long as the input, so a memory checker can see a decoder read past it;
  // size 0 still asks for one byte.
  auto *bytes = static_cast<std::uint8_t *>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) std::memcpy(bytes, data, size);

  const ModulePresence presence = decode_module_presence(bytes, size);
  fuzz::check_ends(presence.name, sizeof presence.name);
  fuzz::check_ends(presence.title, sizeof presence.title);
  std::uint8_t presence_bytes[MODULE_PRESENCE_SIZE];
  encode_module_presence(presence, presence_bytes);
  const ModulePresence presence_again = decode_module_presence(presence_bytes, sizeof presence_bytes);
  if (std::strcmp(presence.name, presence_again.name) != 0 ||
      std::strcmp(presence.title, presence_again.title) != 0 || presence.account != presence_again.account)
    std::abort();

  // This decoder is given no size, so a whole record must be there before the call.
  if (size >= ACTION_RECORD_SIZE) {
    const ActionRecord action = decode_action_record(bytes);
    fuzz::check_ends(action.text1, sizeof action.text1);
    fuzz::check_ends(action.text2, sizeof action.text2);
    fuzz::check_ends(action.text3, sizeof action.text3);
    std::uint8_t action_bytes[ACTION_RECORD_SIZE];
    encode_action_record(action, action_bytes);
    const ActionRecord action_again = decode_action_record(action_bytes);
    if (std::strcmp(action.text1, action_again.text1) != 0 ||
        action.changes.gold != action_again.changes.gold || action.changes.gems != action_again.changes.gems)
      std::abort();
  }

  const WayfarerState hoard = decode_wayfarer(bytes, size, 1000);
  std::uint8_t hoard_bytes[WAYFARER_SIZE];
  encode_wayfarer(hoard, hoard_bytes);
  // A shorter input has no full record to match, and memcmp would read beyond the copy.
  if (size >= WAYFARER_SIZE && std::memcmp(hoard_bytes, bytes, WAYFARER_SIZE) != 0) std::abort();
  std::free(bytes);
  return 0;
}
