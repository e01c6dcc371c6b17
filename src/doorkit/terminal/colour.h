// Colour descriptions of od_printf ("bright white on flashing red") read into
// IBM text attributes (bit 7 blink, bits 4-6 background, bit 3 intensity,
// bits 0-2 foreground). Pure function; used by the kit's output calls.
#pragma once

#include <cstdint>
#include <string_view>

namespace odk {

// IBM colour numbers, the order of the attribute's colour bits.
enum class IbmColour : std::uint8_t { black, blue, green, cyan, red, magenta, brown, white };

// Words are separated by blanks and read without regard to case. The first
// colour word is the foreground, the second the background, later ones are
// ignored. BRIGHT adds intensity, FLASHING blink; every other word (ON, DARK,
// and words we do not know) is ignored. An empty description gives 0x07.
std::uint8_t parse_colour_description(std::string_view description);

}  // namespace odk
