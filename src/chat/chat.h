// The chat room: the chat loop, the slash commands, the handle check and the
// colour help. It comes with what it is built on: the chat room's files
// between nodes (messaging/chatfiles.h) and the entry windows (dialogs/dialogs.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "dialogs/dialogs.h"
#include "messaging/chatfiles.h"

namespace tarn {

// The chat room.
void IGMArena();
int CheckHandle(const char *handle);

void ColorHelp();

}  // namespace tarn
