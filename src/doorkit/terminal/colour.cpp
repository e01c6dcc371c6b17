#include "doorkit/terminal/colour.h"

#include <array>
#include <cctype>
#include <optional>
#include <string>

namespace odk {

namespace {

struct ColourWord {
  std::string_view word;
  IbmColour colour;
};

// YELLOW is the same colour as BROWN: the intensity bit is what turns brown
// into yellow on the PC, and the program's texts write "bright yellow" where
// they want yellow (0x0E) and plain "yellow" for 0x06. GREY is white without
// intensity, which is all WHITE is too.
constexpr std::array<ColourWord, 10> kColourWords{{
    {"BLACK", IbmColour::black},
    {"BLUE", IbmColour::blue},
    {"GREEN", IbmColour::green},
    {"CYAN", IbmColour::cyan},
    {"RED", IbmColour::red},
    {"MAGENTA", IbmColour::magenta},
    {"YELLOW", IbmColour::brown},
    {"BROWN", IbmColour::brown},
    {"WHITE", IbmColour::white},
    {"GREY", IbmColour::white},
}};

constexpr std::uint8_t kStartValue = 0x07;
constexpr std::uint8_t kBright = 0x08;
constexpr std::uint8_t kFlashing = 0x80;

std::optional<IbmColour> colour_of(std::string_view word) {
  for (const auto &entry : kColourWords) {
    if (entry.word == word) return entry.colour;
  }
  return std::nullopt;
}

}  // namespace

std::uint8_t parse_colour_description(std::string_view description) {
  std::uint8_t attr = kStartValue;
  int colours_seen = 0;
  std::size_t pos = 0;
  while (pos < description.size()) {
    while (pos < description.size() && std::isspace(static_cast<unsigned char>(description[pos]))) ++pos;
    std::string word;
    while (pos < description.size() && !std::isspace(static_cast<unsigned char>(description[pos]))) {
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(description[pos])));
      ++pos;
    }
    if (word.empty()) break;
    if (word == "BRIGHT") {
      attr |= kBright;
    } else if (word == "FLASHING") {
      attr |= kFlashing;
    } else if (auto colour = colour_of(word)) {
      const auto value = static_cast<std::uint8_t>(*colour);
      if (colours_seen == 0) {
        attr = static_cast<std::uint8_t>((attr & 0xF8) | value);
      } else if (colours_seen == 1) {
        attr = static_cast<std::uint8_t>((attr & 0x8F) | (value << 4));
      }
      ++colours_seen;
    }
    // Anything else (ON, DARK, a misspelt word) changes nothing.
  }
  return attr;
}

}  // namespace odk
