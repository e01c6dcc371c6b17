// Frames of box characters drawn into a screen model: the door-level calls
// use them for od_draw_box and for their windows. Rows and columns are 1-based.
#pragma once

#include <cstdint>

#include "doorkit/terminal/screen_model.h"

namespace odk {

// Frame of the eight box characters of od_settings (upper-left, top,
// upper-right, left, lower-left, lower-right, bottom, right) around the
// region, drawn into `model` only; with `inside`, the inside is blanked in
// that attribute.
void draw_frame_into_model(ScreenModel &model, Region region, std::uint8_t attr, const char *box_chars,
                           int inside);

}  // namespace odk
