// The state of one caller's visit: paths and names worked out at start-up, the
// values LORD handed over, the caller's and the target's records, scratch
// buffers and switches. One copy per process, zero at start; the comment on
// each value names who sets it. Every subsystem may read these.
#pragma once

#include <cstdint>

#include "doorkit/doorkit.h"

namespace tarn {

struct PlayerListEntry;  // lorddata/playerlist.h

// Node targets shared by Announce, IGMAction and ChatAction.
constexpr int NODE_EVERYONE = -5;
constexpr int NODE_NOBODY = -4;

// One LORD game of the board (GAMELIST.DAT), in file order.
struct GameListEntry {
  char path[256] = "";
  char name[160] = "";
  GameListEntry *next = nullptr;
};

// The values of INFO.<node>, read at start and written back at exit.
struct LordHandoff {
  std::int16_t fairy = 0;
  char lord_line13[60] = "";
  std::int16_t clean_mode = 0;
  std::int16_t account = 0;
  char first_name[25] = "";
  char last_name[25] = "";
  std::int32_t rate_a = 0;
  std::int32_t rate_b = 0;
  char port_digit = '0';
  char lord_line12[60] =
      "";  // line 12 (the host's serial driver word), written back as read unless the kit drove the port
};

// Paths and names (set by the entry unless noted).
extern char doorpath[128];       // program directory, ends in a separator
extern char node[5];             // node text exactly as typed
extern char executable[15];      // the program's own file name ("tarnwick")
extern char description[81];     // LORD's menu text for the module
extern char configfile[128];     // TARNWICK.CFG next to the program
extern char thisgamepath[128];   // LORD directory of this visit
extern char thisgamename[128];   // set by InitGameList
extern GameListEntry *gamelist;  // set by InitGameList

// Numbers and switches.
extern std::uint8_t majorbbs;       // entry (config program: 'Y'/'N')
extern std::int16_t nodes;          // MyConfig
extern std::int16_t polltime;       // InitLord (50), MyConfig
extern std::int16_t recap_lines;    // InitLord (10), MyConfig: lines of the recap on sitting down
extern std::uint8_t live_typing;    // InitLord (off), MyConfig: lines arrive while a chat line is typed
extern std::int16_t currentday;     // player record reads
extern std::uint8_t read_lord;      // lordinfo
extern std::uint8_t answered;       // terminal probe
extern std::uint8_t echo;           // chat room
extern std::int16_t opponent_node;  // target selection; widened so that nodes above 127 work
extern std::int16_t exit_on_death;
extern std::uint8_t max_resurrections;
extern PlayerListEntry *list;  // GetPlayersList
// The caller's record `player` and the chosen target's `opponent` are declared
// with their layout in lorddata/player.h.

extern LordHandoff lord;  // lordinfo

// Shared buffers.
extern unsigned char screen[OD_SCREEN_BUFFER_SIZE];
extern char filename[128];
extern char tempfile[128];
extern char line1[120], line2[120], line3[120];
extern char act1[120], act2[120], act3[120];

// The own node's number (the node text read as a decimal integer).
int own_node_number();

// Shown at the head of the local status line's help text and on the
// information screen.
extern const char MAKER_NOTICE[];

}  // namespace tarn
