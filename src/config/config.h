// Sysop configuration: the module's keywords of TARNWICK.CFG (MyConfig, the
// kit reads the file), the entry in LORD's 3RDPARTY.DAT, and the configuration
// program started with "config".
#pragma once

#include <sys/types.h>

#include <string>

#include "messaging/wordfilter.h"

namespace tarn {

void MyConfig(char *keyword, char *options);
// Whether MyConfig has met a Nodes line.
bool nodes_line_read();
// The value of a switch keyword: Yes, Y, On, True or 1, in any case, is on;
// anything else is off.
bool switched_on(const char *options);
// WordFilterAction's value: Refuse (any case) refuses; anything else masks.
WordFilterAction word_filter_action_of(const char *options);

enum class InstallResult { success, failure, empty_file };
InstallResult InstallIGM(const char *lord_directory);
InstallResult UninstallIGM(const char *lord_directory);

void TarnConfig();

// A umask that takes group read or write from new files (022, 077) is
// narrowed so that it does not: the board's other users, of the same group,
// must write what this process creates. Returns the umask it had, or -1 when
// it kept it; a later call returns what the first did. group_write_note says so for the log.
int keep_group_write();
std::string group_write_note(int before);

// The board's nodes as LORD knows them: the highest n of the NODE<n>.DAT files
// in LORD's directory (any letter case), 0 when it has none.
int highest_lord_node(const std::string &lord_directory);

// "tarnwick setup <family directory> <LORD directory>" on the console: the
// arguments after the word setup; returns the exit code.
int TarnSetup(int argc, char **argv);
// The family directory `tarnwick setup <directory> ...` lays out, as every
// file name of it is built: absolute, "." and ".." taken out, one separator
// at the end ("" when the working directory cannot be told).
std::string setup_directory_form(const std::string &given);

// Adds an entry (the command line LORD runs, then the menu text) to the add-on
// list at `path` unless a line equal to the command line, case and leading
// blanks aside, is there already. The list is replaced whole (replace_file).
enum class EntryChange { added, already_there, failed };
EntryChange add_addon_entry(const std::string &path, const std::string &command_line,
                            const std::string &menu_text, std::string &reason);

// Whether the add-on list at `path` holds a line equal to the command line.
bool has_addon_entry(const std::string &path, const std::string &command_line);

// TARNWICK.CFG as the configuration program writes it, with its defaults and
// this LORD directory and number of nodes.
std::string default_configuration_text(const std::string &lord_directory, const std::string &nodes);

// The prompt box of the configuration program (rows 12-16, text from column 7):
// moves to its second text line, or starts a new line on a plain terminal.
void config_box_next_line();

// Replaces a file that other programs read: the content goes to a temporary
// file in the same directory, which is then renamed over the old one, so that
// a reader sees the old file or the new one and a failure leaves the old one
// whole. A symbolic link stays a link: the file it leads to is replaced. On
// failure returns false with the reason for the log. The permission bits in
// `withheld` are taken from the new file (a file holding a secret).
bool replace_file(const char *path, const std::string &content, std::string &reason, mode_t withheld = 0);

}  // namespace tarn
