#include "doorkit/terminal/colour.h"

#include <gtest/gtest.h>

namespace {

TEST(ColourDescription, ReadsAsTheProgramWritesThem) {
  struct Case {
    const char *description;
    int attr;
  };
  const Case cases[] = {
      {"", 0x07},  // "``": grey on black
      {"bright green", 0x0A},
      {"Dark Green", 0x02},
      {"DARK GREEN", 0x02},
      {"green", 0x02},
      {"bright white on flashing red", 0xCF},
      {"dark blue on white", 0x71},
      {"bright blue on white", 0x79},
      {"white on brown", 0x67},
      {"blue on grey", 0x71},
      {"black on white", 0x70},
      {"bright black", 0x08},
      {"yellow", 0x06},  // yellow is brown; bright yellow is 0x0E
      {"bright yellow", 0x0E},
      {"brown", 0x06},
      {"bright red flashing", 0x8C},
      {"green on flashing", 0x82},  // no background colour named
      {"  bright   cyan  ", 0x0B},
      {"DarkBlue", 0x07},              // one unknown word: nothing changes
      {"red on blue on green", 0x14},  // a third colour is ignored
      {"magenta\ton\tcyan", 0x35},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(odk::parse_colour_description(c.description), c.attr) << '"' << c.description << '"';
  }
}

}  // namespace
