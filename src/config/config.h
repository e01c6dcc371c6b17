// Sysop configuration: the module's keywords of TARNWICK.CFG (MyConfig, the
// kit reads the file), the entry in LORD's 3RDPARTY.DAT, and the configuration
// program started with "config".
#pragma once

#include <string>

namespace tarn {

void MyConfig(char *keyword, char *options);

enum class InstallResult { success, failure, empty_file };
InstallResult InstallIGM(const char *lord_directory);
InstallResult UninstallIGM(const char *lord_directory);

void TarnConfig();

// The prompt box of the configuration program (rows 12-16, text from column 7):
// moves to its second text line, or starts a new line on a plain terminal.
void config_box_next_line();

// Replaces a file that other programs read: the content goes to a temporary
// file in the same directory, which is then renamed over the old one, so that
// a reader sees the old file or the new one and a failure leaves the old one
// whole. On failure returns false with the reason for the log.
bool replace_file(const char *path, const std::string &content, std::string &reason);

}  // namespace tarn
