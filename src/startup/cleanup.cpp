// The end of a visit: the kit's exit runs BeforeExitFunction whatever ended the
// visit, which tells the others, clears the node's files and hands the caller
// back to LORD. RemoveTempFiles also runs at start-up for a crashed visit.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "doorkit/doorkit.h"
#include "lorddata/player.h"
#include "lorddata/playerlist.h"
#include "messaging/chatfiles.h"
#include "messaging/messaging.h"
#include "messaging/pace.h"
#include "sharefile/sharefile.h"
#include "startup/startup.h"
#include "state/state.h"

namespace tarn {

namespace {

void build_name(const char *directory, const char *stem, const char *suffix) {
  std::string name = std::string(directory) + stem + suffix;
  std::snprintf(filename, sizeof filename, "%.*s", static_cast<int>(sizeof filename - 1), name.c_str());
}

void remove_if_present() {
  if (file_exists(filename)) remove_file(filename);
}

}  // namespace

void RemoveTempFiles() {
  static const char *const node_files[] = {"QOR_IGMS.", "INCHAT.", "CHAT.", "ACTION.", "ACTTEMP.", "INROOM."};
  for (const char *stem : node_files) {
    build_name(doorpath, stem, node);
    remove_if_present();
  }
  // The presence file as it is made, before it is put in place.
  build_name(doorpath, "INCHAT.", (std::string(node) + ".NEW").c_str());
  remove_if_present();
  // The caller's account is known only once the hand-off has been read; the
  // call at start-up comes before that and leaves OUT.<account> alone. It
  // lies in this visit's LORD directory, wherever the kit's path points now.
  if (read_lord) {
    build_name(thisgamepath, "OUT.", std::to_string(player.account).c_str());
    remove_if_present();
  }
}

void BeforeExitFunction() {
  free_player_list();
  // The caller's last words still waiting their turn go before he is gone.
  send_all_waiting();
  // One who hangs up at the fire is named as the room knew him.
  const std::string name = seated_handle().empty() ? player.plain_name : seated_handle();
  ChatAction(name.c_str(), "LOGOFFNOW!", NODE_EVERYONE, 0, 0);
  RemoveInChatFile();
  RemoveTempFiles();
  WriteLordInfo();
}

void guarded_visit(const std::function<void()> &visit) {
  std::string what;
  try {
    visit();
    od_exit(0, false);
  } catch (const std::exception &error) {
    what = error.what();
  }
  od_log_write(("The visit ended on an unexpected error: " + what).c_str());
  try {
    od_exit(1, false);
  } catch (const std::exception &error) {
    // The exit's own clean-up failed the same way: what it did is done.
    od_log_write(("Ending the visit failed too: " + std::string(error.what())).c_str());
    std::exit(1);
  }
}

}  // namespace tarn
