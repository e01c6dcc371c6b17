// "tarnwick setup <family directory> <LORD directory>": lays out the family's
// directory from the installed program on the sysop's console. It links the
// program there, copies the installed screens (a screen the sysop already has
// stays his), writes TARNWICK.CFG for that LORD directory unless one exists,
// offers to add the module's entry to LORD's 3RDPARTY.DAT, and says what it did
// and what the board still lacks. Nothing the sysop already has is overwritten.

#include <dirent.h>
#include <grp.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <tuple>
#include <vector>

#include "config/config.h"
#include "screen/screen.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

constexpr char kProgramName[] = "tarnwick";
constexpr char kConfigName[] = "TARNWICK.CFG";
// The limits a visit puts on the two directories (the program's file names
// are built in 128-character buffers; LORD's directory travels in 59).
constexpr std::size_t kFamilyDirectoryMax = 100;
constexpr std::size_t kLordDirectoryMax = 59;
constexpr const char *kScreenSuffixes[] = {".ANS", ".ASC", ".RIP", ".ART"};

int failures = 0;

void did(const std::string &text) {
  std::printf("  %s\n", text.c_str());
}

void failed(const std::string &text) {
  std::printf("  FAILED: %s\n", text.c_str());
  ++failures;
}

bool is_directory(const std::string &path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Absolute, with one separator at the end: the form every file name of the
// module is built from, and the form LORD passes on the command line.
std::string directory_form(const std::string &given) {
  std::string path = given;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return "";
    path = std::string(cwd) + "/" + path;
  }
  std::string clean;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      const auto slash = clean.rfind('/');
      clean.resize(slash == std::string::npos ? 0 : slash);
    } else if (!part.empty() && part != ".") {
      clean += "/" + part;
    }
    start = end + 1;
  }
  return clean + "/";
}

// A file of a directory, found without regard to case as the program finds it.
bool has_file(const std::string &directory, const std::string &name) {
  struct stat info {};
  return ::lstat(resolve_path((directory + name).c_str()).c_str(), &info) == 0;
}

std::string upper(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> screen_files(const std::string &directory) {
  std::vector<std::string> names;
  DIR *dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent *entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const std::string up = upper(name);
    for (const char *suffix : kScreenSuffixes) {
      const std::size_t length = std::strlen(suffix);
      if (up.size() > length && up.compare(up.size() - length, length, suffix) == 0) {
        names.push_back(name);
        break;
      }
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool read_whole(const std::string &path, std::string &content) {
  std::FILE *in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  content.clear();
  char buffer[8192];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) content.append(buffer, got);
  const bool ok = std::ferror(in) == 0;
  std::fclose(in);
  return ok;
}

std::string real_path(const std::string &path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

bool make_directories(const std::string &directory) {
  std::string path;
  std::size_t start = 1;
  while (start < directory.size()) {
    std::size_t end = directory.find('/', start);
    if (end == std::string::npos) end = directory.size();
    path = directory.substr(0, end);
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;  // less the umask
    start = end + 1;
  }
  return is_directory(directory);
}

std::string group_name(gid_t group) {
  const struct group *entry = ::getgrgid(group);
  return entry != nullptr ? std::string(entry->gr_name) : std::to_string(group);
}

// A board whose nodes run as several users of one group keeps LORD's
// directory group-writable. The family directory must then be writable by
// that group too, and setgid, so that every file a node creates there
// belongs to the group (each node's umask 002 then lets the others write it).
void share_with_lords_group(const std::string &family, const std::string &lord) {
  struct stat lord_info {};
  struct stat family_info {};
  if (::stat(lord.c_str(), &lord_info) != 0 || (lord_info.st_mode & S_IWGRP) == 0) return;
  if (::stat(family.c_str(), &family_info) != 0) return;
  const std::string group = group_name(lord_info.st_gid);
  const mode_t wanted = (family_info.st_mode & 07777) | S_IRWXG | S_ISGID;
  if (family_info.st_gid == lord_info.st_gid && (family_info.st_mode & 07777) == wanted) {
    did(family + " is group-writable and setgid for group " + group + ", as LORD's directory is");
    return;
  }
  if (family_info.st_gid != lord_info.st_gid &&
      ::chown(family.c_str(), static_cast<uid_t>(-1), lord_info.st_gid) != 0) {
    failed("cannot give " + family + " to LORD's group " + group + ": " + std::strerror(errno));
    return;
  }
  if (::chmod(family.c_str(), wanted) != 0) {
    failed("cannot make " + family + " group-writable and setgid: " + std::strerror(errno));
    return;
  }
  did("made " + family + " group-writable and setgid for group " + group +
      ", as LORD's directory is: the files the nodes create there belong to that group");
}

// The link to the program in the family's directory; the program takes its
// directory from the path it was started by, so the link makes it run there.
void link_program(const std::string &family, const std::string &program) {
  const std::string link = family + kProgramName;
  struct stat info {};
  if (::lstat(link.c_str(), &info) != 0) {
    if (::symlink(program.c_str(), link.c_str()) == 0) {
      did("linked " + link + " to " + program);
    } else {
      failed("cannot link " + link + " to " + program + ": " + std::strerror(errno));
    }
    return;
  }
  if (real_path(link) == program) {
    did(link + " is already the program");
  } else {
    did("kept your own " + link + " (it is not " + program +
        "; remove it and run setup again to use this one)");
  }
}

// Screens the family's directory lacks come from the installation; a screen the
// sysop has (in any letter case) is his and stays as it is.
void copy_screens(const std::string &family, const std::string &from) {
  if (from.empty()) {
    failed("no installed screens were found next to the program");
    return;
  }
  std::vector<std::string> copied;
  std::vector<std::string> kept;
  for (const auto &name : screen_files(from)) {
    if (has_file(family, name)) {
      const std::string own = resolve_path((family + name).c_str());
      kept.push_back(own.substr(own.rfind('/') + 1));
      continue;
    }
    std::string content;
    std::string reason;
    if (!read_whole(from + name, content)) {
      failed("cannot read " + from + name);
    } else if (!replace_file((family + name).c_str(), content, reason)) {
      failed("cannot copy " + name + ": " + reason);
    } else {
      copied.push_back(name);
    }
  }
  if (copied.empty() && kept.empty()) {
    failed("no screens in " + from);
    return;
  }
  if (!copied.empty()) did("copied " + std::to_string(copied.size()) + " screens from " + from);
  if (copied.empty()) {
    did("all " + std::to_string(kept.size()) + " screens are there already");
  } else if (!kept.empty()) {
    std::string names;
    for (const auto &name : kept) names += " " + name;
    did("kept your own screens:" + names);
  }
}

void write_configuration(const std::string &family, const std::string &lord, bool installed) {
  if (has_file(family, kConfigName)) {
    // Whoever wrote it (an earlier setup, the configuration program, the
    // sysop's editor), it stays as it is.
    did(resolve_path((family + kConfigName).c_str()) + " is there already and stays as it is" +
        " (change it with " + family + kProgramName + " config)");
    return;
  }
  const int nodes = highest_lord_node(lord);
  std::string text = default_configuration_text(lord, nodes > 0 ? std::to_string(nodes) : "2");
  if (installed) {
    const auto state = text.find(";FALSE\r\n");
    if (state != std::string::npos) text.replace(state, 6, ";TRUE");
  }
  std::string reason;
  if (!replace_file((family + kConfigName).c_str(), text, reason)) {
    failed("cannot write " + family + kConfigName + ": " + reason);
    return;
  }
  did("wrote " + family + kConfigName + ": LORD directory " + lord + ", " +
      (nodes == 1 ? std::string("1 node (LORD's NODE1.DAT)")
       : nodes > 1
           ? std::to_string(nodes) + " nodes (LORD's NODE1.DAT to NODE" + std::to_string(nodes) + ".DAT)"
           : std::string("2 nodes (LORD has no NODE<n>.DAT: set the number with config)")));
}

bool ask(const std::string &question) {
  std::printf("%s [y/N] ", question.c_str());
  std::fflush(stdout);
  std::string answer;
  const bool got = static_cast<bool>(std::getline(std::cin, answer));
  // An answer from a file or a pipe was not echoed: show it, so that the
  // report reads as a conversation.
  if (!got || !::isatty(STDIN_FILENO)) std::printf("%s\n", got ? answer.c_str() : "");
  if (!got) return false;
  const auto first = answer.find_first_not_of(" \t");
  return first != std::string::npos && (answer[first] == 'y' || answer[first] == 'Y');
}

// Returns whether the entry is in the list afterwards.
bool offer_entry(const std::string &family, const std::string &lord) {
  const std::string list = resolve_path((lord + "3RDPARTY.DAT").c_str());
  const std::string command = family + kProgramName + " * " + lord;
  if (has_addon_entry(list, command)) {
    did("LORD already offers the module: " + list + " holds " + command);
    return true;
  }
  if (!ask("Add Tarnwick Chat to " + list + ", so that LORD offers it among its other places?")) {
    did("left " + list + " as it was (add the entry later with " + family + kProgramName + " config, key I)");
    return false;
  }
  std::string reason;
  switch (add_addon_entry(list, command, description, reason)) {
    case EntryChange::added:
      did("added to " + list + ": " + command);
      return true;
    case EntryChange::already_there:
      did("LORD already offers the module: " + list + " holds " + command);
      return true;
    case EntryChange::failed:
      break;
  }
  failed("cannot add the entry to " + list + ": " + reason);
  return false;
}

// LORD's directory on a board of several users (group-writable): it must be
// setgid too, so that a file one user's node creates there (MAIL<n>.DAT, a
// launcher's lock file) belongs to the board's group, and its files must be
// the group's and group-writable, or a page from the next user is refused.
// Setup changes nothing of LORD's: it says what to run.
void check_lords_directory(const std::string &lord, std::vector<std::string> &missing) {
  struct stat info {};
  if (::stat(lord.c_str(), &info) != 0 || (info.st_mode & S_IWGRP) == 0) return;
  const std::string group = group_name(info.st_gid);
  const std::string directory =
      lord.size() > 1 && lord.back() == '/' ? lord.substr(0, lord.size() - 1) : lord;
  if ((info.st_mode & S_ISGID) == 0) {
    missing.push_back(
        "the setgid bit on LORD's directory " + lord +
        ": it is group-writable, but a file a node creates there takes\n"
        "    the group of the user who runs it, and the board's other users cannot write it. Run\n"
        "        chmod g+s " +
        directory);
  }
  std::vector<std::string> foreign;
  if (DIR *dir = ::opendir(lord.c_str())) {
    while (const dirent *entry = ::readdir(dir)) {
      struct stat file {};
      const std::string path = lord + entry->d_name;
      if (::lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) continue;
      if (file.st_gid != info.st_gid || (file.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        foreign.push_back(entry->d_name);
    }
    ::closedir(dir);
  }
  if (!foreign.empty()) {
    std::sort(foreign.begin(), foreign.end());
    missing.push_back(std::to_string(foreign.size()) + " file" + (foreign.size() == 1 ? "" : "s") +
                      " of LORD's directory (" + foreign.front() + (foreign.size() > 1 ? ", ..." : "") +
                      ") that group " + group +
                      " cannot write. Run\n"
                      "        chgrp -R " +
                      group + " " + directory + " && chmod -R g+rw " + directory);
  }
}

// What a visit still needs that setup cannot make.
void report_missing(const std::string &family, const std::string &lord) {
  std::vector<std::string> missing;
  if (!has_file(family, "GAMELIST.DAT")) {
    missing.push_back(
        family +
        "GAMELIST.DAT, the board's LORD games: for each game its directory on one line and its\n"
        "    name on the next, for this one for example\n"
        "        " +
        lord +
        "\n"
        "        Our LORD game\n"
        "    Without it every visit opens with \"Unable to open ...GAMELIST.DAT\" and a key wait,\n"
        "    and the list of players on-line in all games stays empty.");
  }
  if (!has_file(lord, "PLAYER.DAT")) {
    missing.push_back(lord +
                      "PLAYER.DAT, LORD's players: LORD writes it when its first player joins.\n"
                      "    If LORD has players, " +
                      lord + " is not its directory.");
  }
  check_lords_directory(lord, missing);
  if (missing.empty()) return;
  std::printf("Still missing:\n");
  for (const auto &text : missing) std::printf("  %s\n", text.c_str());
}

void usage() {
  std::printf(
      "usage: tarnwick setup <family directory> <LORD directory>\n"
      "  e.g. tarnwick setup /bbs/lord/teskara /bbs/lord\n");
}

}  // namespace

// The board's nodes as LORD knows them: its highest NODE<n>.DAT.
int highest_lord_node(const std::string &lord) {
  int highest = 0;
  DIR *dir = ::opendir(lord.c_str());
  if (dir == nullptr) return 0;
  while (const dirent *entry = ::readdir(dir)) {
    const std::string up = upper(entry->d_name);
    if (up.size() < 9 || up.size() > 12 || up.compare(0, 4, "NODE") != 0 ||
        up.compare(up.size() - 4, 4, ".DAT") != 0)
      continue;
    const std::string digits = up.substr(4, up.size() - 8);
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits[0] == '0') continue;
    highest = std::max(highest, std::atoi(digits.c_str()));
  }
  ::closedir(dir);
  return highest;
}

std::string setup_directory_form(const std::string &given) {
  return directory_form(given);
}

int TarnSetup(int argc, char **argv) {
  failures = 0;
  if (argc != 2) {
    usage();
    return 1;
  }
  const std::string family = setup_directory_form(argv[0]);
  const std::string lord = directory_form(argv[1]);
  // LORD splits its command line at blanks, and a visit has fixed room for
  // the two directories: refuse what could never start.
  for (const auto &[what, path, limit] :
       {std::tuple{"family", family, kFamilyDirectoryMax}, std::tuple{"LORD", lord, kLordDirectoryMax}}) {
    if (path.find_first_of(" \t") != std::string::npos) {
      std::printf("The %s directory %s has a blank in its name; LORD's command line cannot carry it.\n", what,
                  path.c_str());
      return 1;
    }
    if (path.size() > limit) {
      std::printf("The %s directory %s is longer than %zu characters.\n", what, path.c_str(), limit);
      return 1;
    }
  }
  if (!is_directory(lord)) {
    std::printf("There is no LORD directory %s.\n", lord.c_str());
    return 1;
  }
  const std::string program = real_path("/proc/self/exe");
  if (program.empty()) {
    std::printf("Cannot tell where this program lies.\n");
    return 1;
  }
  std::string screens = installed_screens_directory();
  if (screens.empty()) {
    // A program run from its build directory has its screens beside it.
    const std::string beside = program.substr(0, program.rfind('/') + 1);
    if (!screen_files(beside).empty()) screens = beside;
  }

  std::printf("Setting up Tarnwick Chat in %s for the LORD game in %s\n", family.c_str(), lord.c_str());
  if (!is_directory(family)) {
    if (!make_directories(family)) {
      failed("cannot create " + family + ": " + std::strerror(errno));
      return 1;
    }
    did("created " + family);
  }
  share_with_lords_group(family, lord);
  link_program(family, program);
  copy_screens(family, screens);
  const bool installed = offer_entry(family, lord);
  write_configuration(family, lord, installed);
  report_missing(family, lord);
  std::printf("%s: set the SysOp and BBS names, the nodes and the rest with %s%s config.\n",
              failures == 0 ? "Done" : "Done, with failures", family.c_str(), kProgramName);
  return failures == 0 ? 0 : 1;
}

}  // namespace tarn
