// The relay's text conversion and splitting from any bytes: code page 437 and
// UTF-8 each way leave no control bytes (nor the kit's colour delimiter in
// text from IRC), every record for the fire fits its 119 bytes, and a line
// of the fire's history becomes an IRC text without controls.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "relay/relay.h"

using namespace tarn;

namespace {

void check_no_controls(const std::string &text, bool delimiter_too) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F || (delimiter_too && c == '`')) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char *>(data), size);
  const std::string cp437 = relay::utf8_to_cp437(bytes);
  check_no_controls(cp437, true);
  check_no_controls(relay::cp437_to_utf8(bytes), false);
  for (const std::string &record : relay::fire_records(relay::remote_lead("Mirel"), cp437)) {
    if (record.size() > 119) std::abort();
  }
  const std::string line(bytes.substr(0, bytes.find('\0')));
  check_no_controls(relay::fire_line_to_irc(line.c_str()), false);
  return 0;
}
