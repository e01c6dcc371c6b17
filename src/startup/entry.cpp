// The program's entry: names and paths from the program's own file, the
// command line (node text, LORD directory, optional MBBS word), the sysop's
// configuration program, or a caller's visit from start-up to the title menu.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/checkshare.h"
#include "config/config.h"
#include "config/moderate.h"
#include "config/who.h"
#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "lorddata/gamelist.h"
#include "messaging/callerprefs.h"
#include "relay/relay.h"
#include "screen/screen.h"
#include "sharefile/sharefile.h"
#include "startup/startup.h"
#include "state/state.h"
#include "wait/mswait.h"

namespace tarn {

namespace {

#ifndef TW_VERSION
#define TW_VERSION "1.01"
#endif
constexpr const char *PROGRAM_NAME = "Tarnwick Chat v" TW_VERSION;
constexpr const char *LOCATION = "Tarnwick Chat IGM";
constexpr const char *LOCATION_NAME = "Tarnwick Chat";
constexpr const char *DESCRIPTION = "`@T`4arnwick `@C`4hat";
// Room left in the 128-character path buffers for the longest file name
// built from the program directory (QOR_IGMS.<4 digits>, screen names).
constexpr std::size_t DOORPATH_MAX = 100;
constexpr std::size_t LORD_DIRECTORY_MAX = 59;

[[noreturn]] void refuse(const char *message, const char *value) {
  std::fprintf(stderr, "%s: %s\n", message, value);
  std::exit(1);
}

// A bare program name was found on PATH: the first directory that holds it.
std::string search_path(const std::string &name) {
  const char *search = std::getenv("PATH");
  const std::string dirs = search != nullptr ? search : "";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end > start ? dirs.substr(start, end - start) : std::string(1, '.');
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return name;
}

// The program as started: argv[0] made absolute against the working directory
// (or found on PATH when it names no directory). Symbolic links are kept, so
// that a link placed in the family's directory runs there.
std::string program_path(const char *argv0) {
  const std::string given = argv0 != nullptr ? argv0 : "";
  std::string path = given.find('/') == std::string::npos ? search_path(given) : given;
  if (path.empty() || path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) refuse("Cannot tell the working directory for", path.c_str());
    path = std::string(cwd) + "/" + path;
  }
  // Drop "." components; ".." stays for the system to follow.
  std::string clean;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") clean += "/" + part;
    start = end + 1;
  }
  return clean.empty() ? "/" : clean;
}

std::string upper(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Nodes are numbered from 1: a node 0 ("0", "00") would sit at the fire where
// no other node ever looks, and nobody would see or reach its caller.
bool valid_node_text(const char *text) {
  const std::size_t length = std::strlen(text);
  if (length < 1 || length > 4) return false;
  bool above_zero = false;
  for (std::size_t i = 0; i < length; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    if (text[i] != '0') above_zero = true;
  }
  return above_zero;
}

// The LORD directory as given, with a trailing separator; empty stays empty.
std::string lord_directory(int argc, char **argv) {
  if (argc < 3) return "";
  std::string dir = argv[2];
  if (!dir.empty() && dir.back() != '/') dir += '/';
  if (dir.size() > LORD_DIRECTORY_MAX) refuse("The LORD directory is longer than 59 characters", argv[2]);
  return dir;
}

void set_info_path(const std::string &dir) {
  std::snprintf(od_settings.info_path, sizeof od_settings.info_path, "%s", dir.c_str());
}

// --help: every way of starting the program, on standard output.
void help() {
  std::printf(
      "%s: a chat room by the fire for LORD's callers.\n"
      "\n"
      "Usage:\n"
      "  tarnwick <node> <LORD directory> [MBBS]\n"
      "      a caller's visit, as LORD starts it from its entry in 3RDPARTY.DAT\n"
      "      (the node is 1 to 4 digits; MBBS on a Major BBS system)\n"
      "  tarnwick config [<family directory>]\n"
      "      the sysop's configuration program (TARNWICK.CFG, the 3RDPARTY.DAT entry);\n"
      "      without a directory, for the directory the program was started from\n"
      "  tarnwick setup <family directory> <LORD directory>\n"
      "      lays out a family directory: the link to this program, the screens,\n"
      "      TARNWICK.CFG, and (if you agree) the entry in LORD's 3RDPARTY.DAT\n"
      "  tarnwick relay <family directory>\n"
      "      joins the board's fire to an IRC channel (the Relay keywords of\n"
      "      TARNWICK.CFG); runs until stopped (SIGTERM or SIGINT)\n"
      "  tarnwick mute <family directory> <who> [minutes] [text]\n"
      "  tarnwick kick <family directory> <who> [text]\n"
      "  tarnwick ban <family directory> <who> [days] [text]\n"
      "  tarnwick unmute|unban <family directory> <who>\n"
      "  tarnwick bans <family directory>\n"
      "      the sysop's hand on the fire: a mute (10 minutes unless given) holds\n"
      "      back all he says, a kick sends him from the fire, a ban (until lifted\n"
      "      unless given) keeps him from it; bans lists mutes and bans. <who> is a\n"
      "      handle at the fire, a node number, a LORD name or game:account\n"
      "  tarnwick who <family directory> [--json]\n"
      "      who sits at the fire and who is at the menu, the relay's state and the\n"
      "      channel's people (--json: the same for scripts)\n"
      "  tarnwick twit <family directory> add|del <who or IRC mask>\n"
      "  tarnwick twit <family directory> list\n"
      "      the board's ignore list: a player on it is heard by nobody, and the\n"
      "      relay drops what an IRC nick mask on it says (nick!user@host, * and ?)\n"
      "  tarnwick checkshare <directory> [--wait <seconds>]\n"
      "      run at once on two machines that share the directory: shows whether a\n"
      "      lock taken on one is honoured on the other and a rename is seen\n"
      "      (exit 0 safe, 1 not safe or no answer, 2 nothing checked)\n"
      "  tarnwick -h, --help      this text\n"
      "  tarnwick -V, --version   the program's name and version\n"
      "\n"
      "Run config and visits through the program's link in the family directory:\n"
      "its files are looked for next to the path it was started by.\n",
      PROGRAM_NAME);
}

// An absolute directory with one separator at its end, from a path the sysop
// typed (relative to the working directory).
std::string absolute_directory(const std::string &given) {
  std::string path = given;
  if (path.empty() || path[0] != '/') {
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) refuse("Cannot tell the working directory for", given.c_str());
    path = std::string(cwd) + "/" + path;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path == "/" ? path : path + "/";
}

[[noreturn]] void refuse_foreign_directory(const std::string &dir, const std::string &file,
                                           bool configuring) {
  std::printf(
      "%s is no family directory: it holds neither %s\r\n"
      "nor any of %s's screens. Nothing was written there.\r\n"
      "Run the program through its link in the family directory, for example\r\n"
      "    /bbs/lord/teskara/%s %s\r\n"
      "or lay a family directory out first with\r\n"
      "    %s setup <family directory> <LORD directory>\r\n",
      dir.c_str(), configfile + dir.size(), LOCATION_NAME, file.c_str(),
      configuring ? "config" : "<node> <LORD directory>", file.c_str());
  if (configuring) {
    std::printf("(or name it: %s config <family directory>)\r\n", file.c_str());
  }
  std::exit(1);
}

// The one start of every process of ours that touches a family directory
// (a visit, config, setup, the relay, and whatever command joins them): from
// here on its exchange files, history, logs and settings are never written
// through a link, a FIFO or a second name planted under their names.
void enter_family_directory(const std::string &dir) {
  std::snprintf(doorpath, sizeof doorpath, "%s", dir.c_str());
  set_family_directory(doorpath);
}

// The family directory a sysop's command names (the relay, mute, twit...),
// as it names it in its log: absolute, links resolved, one separator at the
// end.
std::string command_directory(const char *command, const char *given) {
  struct stat status {};
  if (::stat(given, &status) != 0 || !S_ISDIR(status.st_mode)) {
    std::fprintf(stderr, "tarnwick %s: %s is not a directory\n", command, given);
    std::exit(1);
  }
  std::string dir = given;
  if (char *absolute = ::realpath(given, nullptr)) {
    dir = absolute;
    std::free(absolute);
  }
  if (dir.back() != '/') dir += '/';
  if (dir.size() >= sizeof doorpath - 16) {
    std::fprintf(stderr, "tarnwick %s: the directory's name is too long: %s\n", command, dir.c_str());
    std::exit(1);
  }
  return dir;
}

// A node the board does not count is seen by no other node: its caller would
// talk into the void. Refused before anything is written or announced.
// A file without a Nodes line (boards ran so before the check) counts LORD's
// nodes: its highest NODE<n>.DAT.
void refuse_node_above_nodes(const std::string &file, const std::string &lord_dir) {
  od_settings.config_callback = MyConfig;
  std::snprintf(od_settings.config_file, sizeof od_settings.config_file, "%s",
                resolve_path(configfile).c_str());
  od_read_config();
  const bool given = nodes_line_read();
  if (!given) {
    nodes = static_cast<std::int16_t>(highest_lord_node(lord_dir));
    char line[400];
    std::snprintf(line, sizeof line, "%s has no Nodes line: %d nodes, from LORD's NODE<n>.DAT files in %s",
                  configfile, nodes, lord_dir.c_str());
    od_log_write(line);
  }
  const int number = std::atoi(node);
  if (number <= nodes) return;
  char says[300];
  if (given) {
    std::snprintf(says, sizeof says, "%s sets Nodes %d", configfile, nodes);
  } else if (nodes == 0) {
    std::snprintf(says, sizeof says, "%s has no Nodes line, and %s no NODE<n>.DAT", configfile,
                  lord_dir.c_str());
  } else {
    std::snprintf(says, sizeof says, "%s has no Nodes line, and %s has NODE%d.DAT at most", configfile,
                  lord_dir.c_str(), nodes);
  }
  std::printf(
      "\r\nNode %d is not one of this board's nodes: %s.\r\n"
      "The sysop raises Nodes to %d or more with %s%s config (key 5).\r\n",
      number, says, number, doorpath, file.c_str());
  char line[600];
  if (given) {
    std::snprintf(
        line, sizeof line,
        "Node %d is above Nodes %d of %s: visit refused, nothing changed; raise Nodes to %d or more "
        "with %s%s config (key 5)",
        number, nodes, configfile, number, doorpath, file.c_str());
  } else {
    std::snprintf(
        line, sizeof line,
        "Node %d is not one of this board's nodes (%s): visit refused, nothing changed; raise Nodes to "
        "%d or more with %s%s config (key 5)",
        number, says, number, doorpath, file.c_str());
  }
  od_log_write(line);
  std::exit(1);
}

}  // namespace

void command_line() {
  std::printf("\n\nThe required line parameters are:\n\n");
  std::printf("  1- Node Number or CONFIG \n\n");
  std::printf("  2- Path to LORD directory \n\n");
  std::printf("  e.g. C:\\LORD\\TESKARA\\%s * c:\\lord\\ (in 3RDPARTY.DAT)\n", executable);
  std::printf("       %s config  (to config %s)\n\n\n", executable, od_settings.program_name);
  std::printf("  On this system, for example:  /bbs/lord/teskara/%s * /bbs/lord/\n\n", executable);
  std::printf("  %s is free to use on any board. Questions and reports go to\n", od_settings.program_name);
  std::printf("  the sysop who installed it.\n\n");
}

int tarnwick_main(int argc, char **argv) {
  // Before anything is created: what this process makes, the other users of
  // the board's group may write.
  const int narrowed_umask = keep_group_write();
  // Before the kit starts too, a shared file's trouble reaches its log and the caller.
  set_share_reports({od_log_write, [](const char *text) { od_printf("%s", text); }});
  // 1. Names.
  std::snprintf(od_settings.program_name, sizeof od_settings.program_name, "%s", PROGRAM_NAME);
  std::snprintf(od_settings.caller_location, sizeof od_settings.caller_location, "%s", LOCATION);
  std::snprintf(description, sizeof description, "%s", DESCRIPTION);

  const std::string path = program_path(argc > 0 ? argv[0] : nullptr);
  const std::size_t slash = path.rfind('/');
  const std::string program_dir = path.substr(0, slash + 1);
  const std::string file = path.substr(slash + 1);
  if (file.size() >= sizeof executable)
    refuse("The program's file name is longer than 14 characters", file.c_str());
  std::snprintf(executable, sizeof executable, "%s", file.c_str());

  // 2. Without arguments: how to start it.
  if (argc < 2) {
    command_line();
    std::printf(
        "  %s --help names every command: setup, config, relay, who, mute, kick,\n"
        "  ban, unmute, unban, bans, twit and checkshare.\n\n",
        executable);
    std::exit(1);
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    help();
    std::exit(0);
  }
  if (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0) {
    std::printf("%s\n", PROGRAM_NAME);
    std::exit(0);
  }
  if (strcasecmp(argv[1], "setup") == 0) {
    // Setup talks to the sysop's shell line by line: nothing in it may start
    // a caller's session, and a shared file's trouble is said there too.
    odk::refuse_caller_session("tarnwick setup");
    set_share_reports(
        {[](const char *line) { std::fprintf(stderr, "tarnwick setup: %s\n", line); }, nullptr});
    if (argc == 4) enter_family_directory(setup_directory_form(argv[2]));
    std::exit(TarnSetup(argc - 2, argv + 2));
  }
  if (is_sanction_command(argv[1])) {
    // The sysop's shell has no caller: nothing here may start a session.
    odk::refuse_caller_session(("tarnwick " + std::string(argv[1])).c_str());
    if (argc >= 3 && argv[2][0] != '\0') enter_family_directory(command_directory(argv[1], argv[2]));
    std::exit(TarnModerate(argc - 1, argv + 1));
  }
  if (strcasecmp(argv[1], "relay") == 0) {
    if (argc != 3 || argv[2][0] == '\0') {
      std::fprintf(stderr, "Usage: tarnwick relay <family directory>\n");
      std::exit(1);
    }
    const std::string relay_dir = command_directory("relay", argv[2]);
    enter_family_directory(relay_dir);
    std::exit(relay::TarnRelay(relay_dir.c_str()));
  }
  if (strcasecmp(argv[1], "checkshare") == 0) {
    // Any shared directory, not only a family's: nothing of a board is read.
    odk::refuse_caller_session("tarnwick checkshare");
    set_share_reports(
        {[](const char *line) { std::fprintf(stderr, "tarnwick checkshare: %s\n", line); }, nullptr});
    std::exit(TarnCheckShare(argc - 2, argv + 2));
  }
  if (strcasecmp(argv[1], "who") == 0) {
    const char *given = nullptr;
    bool json = false;
    bool wrong = false;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--json") == 0) {
        json = true;
      } else if (given == nullptr && argv[i][0] != '\0' && argv[i][0] != '-') {
        given = argv[i];
      } else {
        wrong = true;
      }
    }
    if (given == nullptr || wrong) {
      std::fprintf(stderr, "Usage: tarnwick who <family directory> [--json]\n");
      std::exit(1);
    }
    enter_family_directory(command_directory("who", given));
    std::exit(TarnWho(json));
  }

  // 3. File names next to the program, derived from its own name; the sysop
  // may name the family directory after "config" instead.
  const bool configuring = strcasecmp(argv[1], "config") == 0;
  if (configuring && argc > 3) {
    std::printf("usage: %s config [<family directory>]\n", file.c_str());
    std::exit(1);
  }
  const std::string dir = configuring && argc == 3 ? absolute_directory(argv[2]) : program_dir;
  if (dir.size() > DOORPATH_MAX) refuse("The program's directory is longer than 100 characters", dir.c_str());
  std::string stem = upper(file);
  if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  const std::string log_stem = stem.size() > 3 ? stem.substr(0, stem.size() - 3) : stem;
  std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "%s%s%03d.LOG", dir.c_str(),
                log_stem.c_str(), std::atoi(argv[1]));
  std::snprintf(configfile, sizeof configfile, "%s%s.CFG", dir.c_str(), stem.c_str());
  std::snprintf(od_settings.config_file, sizeof od_settings.config_file, "%s", configfile);
  enter_family_directory(dir);

  // A directory that holds neither the configuration nor any screen of the
  // module is no family directory (the program started from PATH, say):
  // nothing is written there, not even a log.
  if (!file_exists(configfile) && !holds_module_screens(dir))
    refuse_foreign_directory(dir, file, configuring);

  // 4. The sysop's configuration program.
  if (configuring) {
    // The sysop's program runs on the local console only.
    od_settings.force_local = true;
    if (narrowed_umask >= 0) od_log_write(group_write_note(narrowed_umask).c_str());
    TarnConfig();
    od_log_write("Configured IGM");
    od_exit(0, false);
  }

  // 5. A caller's visit. The node text becomes part of file names.
  if (!valid_node_text(argv[1]))
    refuse("The node number must be 1 to 4 decimal digits, from 1 up, not", argv[1]);
  std::snprintf(node, sizeof node, "%s", argv[1]);
  const std::string lord_dir = lord_directory(argc, argv);
  set_info_path(lord_dir);
  std::snprintf(thisgamepath, sizeof thisgamepath, "%s", od_settings.info_path);
  majorbbs = argc == 4 ? 1 : 0;

  // 6.
  if (!file_exists(configfile)) {
    command_line();
    std::printf("ERROR: The TARNWICK.CFG file was not found, please run TESKARA CONFIG\n");
    od_log_write(("ERROR: no configuration file: looked for " + std::string(configfile)).c_str());
    std::exit(1);
  }
  refuse_node_above_nodes(file, lord_dir);

  guarded_visit([&] {
    // 7-9.
    RemoveTempFiles();
    InitLord(1);
    // Said once the visit is under way: a refused visit leaves no log behind.
    if (narrowed_umask >= 0) od_log_write(group_write_note(narrowed_umask).c_str());
    mswait_watch_inboxes();  // the node can be written to from now on
    InitGameList();

    // 10. Whatever the kit's start-up put there, the LORD directory is the one
    // from the command line.
    set_info_path(lord_dir);
    exit_on_death = 1;

    // 12. Does the terminal answer an enquiry? Then screens swallow its replies.
    od_clear_keybuffer();
    od_putch(5);
    mswait(500);
    if (od_get_key(false) != 0) {
      while (od_get_key(false) != 0) {
      }
      answered = 1;
    }
    // Then the caller's characters: his choice, the board's, or his terminal's answer.
    apply_caller_charset();
    // A screen too small for the screens is told so (telnet gave its size by now).
    odk::warn_small_screen();

    max_resurrections = 0;
    g_clr_scr();
    Title();
  });
}

}  // namespace tarn
