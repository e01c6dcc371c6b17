// The module's own keywords of TARNWICK.CFG; the kit hands over every line
// whose keyword it does not use.
#include <strings.h>

#include <cstdlib>

#include "config/config.h"
#include "startup/state.h"

namespace tarn {

namespace {

// The decimal value of the options as a 16-bit number, like the C library's
// atoi stored into a 16-bit variable: leading blanks and a sign are allowed,
// the number ends at the first non-digit, nothing readable gives 0.
std::int16_t sixteen_bits(const char *options) {
  const long value = std::strtol(options != nullptr ? options : "", nullptr, 10);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned long>(value) & 0xFFFF));
}

}  // namespace

void MyConfig(char *keyword, char *options) {
  if (keyword == nullptr) return;
  if (strcasecmp(keyword, "NODES") == 0) {
    nodes = sixteen_bits(options);
  } else if (strcasecmp(keyword, "POLLTIME") == 0) {
    polltime = sixteen_bits(options);
  }
}

}  // namespace tarn
