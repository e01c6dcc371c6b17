// The sysop's commands against a caller, on the command line: tarnwick mute,
// kick, ban, unmute, unban and bans, each with the family directory first.
// They write TARNMOD.DAT (src/messaging/moderation.h), log to TARNMOD.LOG and
// ring the node of a caller who is there, so that his node acts at once.
#pragma once

#include <string>
#include <vector>

#include "messaging/moderators.h"

namespace tarn {

// Whether `word` (argv[1]) is one of these commands.
bool is_sanction_command(const char *word);
// The command from its word on (argv[0] is "mute", "kick", ...); the exit code.
int TarnModerate(int argc, char **argv);

// The login of the user running the command, for the log.
std::string sysop_login();

// The board's ignore list: `given` is a player (<who> as for the other
// commands) or an IRC nick mask (it holds ! or @); `by` names who changed it
// in TARNMOD.LOG. True with what was done (or that nothing needed doing) in
// `said`; false with why not.
bool change_twit_list(bool adding, const std::string &given, const std::string &by, std::string &said);
// The list as the sysop reads it, one line each; empty when nobody is on it.
std::vector<std::string> twit_list_lines();

}  // namespace tarn
