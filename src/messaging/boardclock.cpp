// The board's system clock, replaceable for tests.
#include "messaging/boardclock.h"

#include <ctime>

namespace tarn {

namespace {

std::int64_t system_now() {
  return static_cast<std::int64_t>(std::time(nullptr));
}
std::int64_t (*clock_source)() = system_now;

}  // namespace

std::int64_t board_now() {
  return clock_source();
}

void set_board_clock(std::int64_t (*now)()) {
  clock_source = now != nullptr ? now : system_now;
}

}  // namespace tarn
