// Windows of the door-level calls: framed boxes drawn over the screen that
// give back exactly what was under them when they come off, last first. They
// draw into the screen model and reach the caller through the writer.
#pragma once

#include <cstdint>

#include "doorkit/screen_model.h"

namespace odk {

// Frame of the eight box characters of od_settings (upper-left, top,
// upper-right, left, lower-left, lower-right, bottom, right) around the
// region, drawn into the model only; with `inside`, the inside is blanked in
// that attribute.
void draw_frame_into_model(Region region, std::uint8_t attr, const char *box_chars, int inside);

// Drops every open window without drawing (a fresh session).
void reset_windows();

}  // namespace odk
