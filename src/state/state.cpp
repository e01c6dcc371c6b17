/*
 * Gives the visit's shared variables their storage; static initialisation clears the buffers, so
 * each text reads as empty until something fills it.
 */
#include "state/state.h"

#include <cstdlib>

namespace tarn {

char doorpath[128];
char node[5];
char executable[15];
char description[81];
char configfile[128];
char thisgamepath[128];
char thisgamename[128];
GameListEntry *gamelist;

std::uint8_t majorbbs;
std::int16_t nodes;
std::int16_t polltime;
std::int16_t recap_lines;
std::uint8_t live_typing;
std::int16_t currentday;
std::uint8_t read_lord;
std::uint8_t answered;
std::uint8_t echo;
std::int16_t opponent_node;
std::int16_t exit_on_death;
std::uint8_t max_resurrections;
PlayerListEntry *list;

// Does not start as all zero bytes: port_digit begins as the character '0'.
LordHandoff lord;

unsigned char screen[OD_SCREEN_BUFFER_SIZE];
char filename[128];
char tempfile[128];
char line1[120], line2[120], line3[120];
char act1[120], act2[120], act3[120];

int own_node_number() {
  // Parsing stops at the first non-digit: "12" gives 12, empty text gives 0.
  return std::atoi(node);
}

const char MAKER_NOTICE[] = "Tarnwick Chat for LORD";

}  // namespace tarn
