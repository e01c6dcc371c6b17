// Sysop configuration: the module's keywords of TARNWICK.CFG (MyConfig, the
// kit reads the file), the entry in LORD's 3RDPARTY.DAT, and the configuration
// program started with "config".
#pragma once

namespace tarn {

void MyConfig(char *keyword, char *options);

enum class InstallResult { success, failure, empty_file };
InstallResult InstallIGM(const char *lord_directory);
InstallResult UninstallIGM(const char *lord_directory);

void TarnConfig();

}  // namespace tarn
