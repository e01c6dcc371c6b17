// Windows of the door-level calls: framed boxes drawn over the screen that
// give back exactly what was under them when they come off, last first. They
// draw into the screen model and reach the caller through the writer.
#pragma once

#include <cstdint>

#include "doorkit/terminal/screen_model.h"

namespace odk {

// Drops every open window without drawing (a fresh session).
void reset_windows();

}  // namespace odk
