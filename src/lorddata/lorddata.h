// LORD data access: shared file opening (sharefile.h), the character and
// extension records (player.h) and the list of all characters (playerlist.h).
// LORD's own contract: 236-byte PLAYER.DAT records by account, a name of "X"
// marks a deleted character, on_now is 1 while the player is in the game, and
// LORD colour codes are a backquote and one character ("`0" bright green,
// "`2" dark green, "`4" dark red, "`@" bright red).
#pragma once

#include "lorddata/gamelist.h"
#include "lorddata/gamepath.h"
#include "lorddata/player.h"
#include "lorddata/playerlist.h"
#include "sharefile/sharefile.h"
