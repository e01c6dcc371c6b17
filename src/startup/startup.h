// Start-up and hand-off: the entry and command line, the game list, LORD's
// hand-off files, the title menu, the exit and clean-up. The visit's state is
// in state/state.h, the millisecond wait in wait/mswait.h, the game list in
// lorddata/gamelist.h.
#pragma once

#include <cstdint>
#include <functional>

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
// Runs a caller's visit and ends it with errorlevel 0. An exception nothing
// else caught (memory run out, say) never ends the process past the exit:
// it is logged and the visit ends as a failed visit does (the caller's files
// removed, INFO.<node> written back, errorlevel 1).
[[noreturn]] void guarded_visit(const std::function<void()> &visit);
void RemoveTempFiles();

}  // namespace tarn
