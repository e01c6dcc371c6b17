// Start-up and hand-off: the entry and command line, the game list, LORD's
// hand-off files, the title menu, the exit and clean-up. The visit's state is
// in state/state.h, the millisecond wait in wait/mswait.h, the game list in
// lorddata/gamelist.h.
#pragma once

#include <cstdint>

namespace tarn {

// Entry (main.cpp calls this; it never returns normally).
int tarnwick_main(int argc, char **argv);
void command_line();

// LORD hand-off files.
void InitLord(std::int16_t show_information);
void lordinfo();
void WriteLordInfo();

// Title screen and main menu.
void Title();
void Information();

// Exit and clean-up.
void BeforeExitFunction();
void RemoveTempFiles();

}  // namespace tarn
