// The system clock as the board's dated records read it (the sysop's mutes
// and bans, the transcript's days and times): seconds since 1970. Tests
// replace it, so that a day can pass without waiting for one.
#pragma once

#include <cstdint>

namespace tarn {

std::int64_t board_now();
// nullptr: the system's clock again.
void set_board_clock(std::int64_t (*now)());

}  // namespace tarn
