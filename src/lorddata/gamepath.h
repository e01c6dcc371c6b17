// Which LORD game the player files come from: the kit's door-information path
// (od_settings.info_path), pointed at another game of the board for a look at
// its players and back at this visit's game afterwards.
#pragma once

namespace tarn {

// Points the kit's door-information path (the LORD game player files come from) at `path`.
void set_info_path(const char *path);
// Points the kit's door-information path back at this visit's LORD game.
void reset_path();

}  // namespace tarn
