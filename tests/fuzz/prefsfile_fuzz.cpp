// TARNPREF.DAT made of any bytes: nothing is read beyond the bytes given, and
// what the reader accepts is written back so that reading it again gives the
// same entries. (TARNIRC.DAT has its own target, channelpeople_fuzz.)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "messaging/callerprefs.h"

using namespace tarn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // A copy of exactly `size` bytes, so that AddressSanitizer sees any read past it.
  auto *bytes = static_cast<std::uint8_t *>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) std::memcpy(bytes, data, size);

  std::vector<CallerPrefs> entries;
  int damaged = 0;
  if (decode_prefs(bytes, size, entries, damaged)) {
    const std::vector<std::uint8_t> again = encode_prefs(entries);
    std::vector<CallerPrefs> reread;
    int damaged_again = 0;
    if (!decode_prefs(again.data(), again.size(), reread, damaged_again) || damaged_again != 0 ||
        reread.size() != entries.size())
      std::abort();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (reread[i].account != entries[i].account || std::strcmp(reread[i].name, entries[i].name) != 0 ||
          reread[i].ignored.size() != entries[i].ignored.size() || reread[i].bell != entries[i].bell ||
          reread[i].notices_off != entries[i].notices_off || reread[i].game != entries[i].game ||
          reread[i].ignored_names != entries[i].ignored_names)
        std::abort();
    }
  }

  std::free(bytes);
  return 0;
}
