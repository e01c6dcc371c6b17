// The chat room: the chat loop, the slash commands, the handle check and the
// colour help. The chat room's files between nodes are declared in
// messaging/chatfiles.h, the entry windows in dialogs/dialogs.h.
#pragma once

namespace tarn {

// The chat room.
void IGMArena();
int CheckHandle(const char *handle);

void ColorHelp();

}  // namespace tarn
