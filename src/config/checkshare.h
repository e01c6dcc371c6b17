// tarnwick checkshare <dir>: run at once on two machines that share <dir>, it
// shows whether what the nodes rely on there holds between the machines: a
// lock taken on one is honoured on the other, in both directions, a rename
// made on one is seen on the other (the old name gone, the new one naming the
// same file, with its content), and a released lock is free again. The two
// runs meet and take turns through files in <dir> only; each says plainly
// what held and what did not. Starts no caller's session.
#pragma once

#include <functional>
#include <string>

namespace tarn {

// Exit codes.
constexpr int CHECKSHARE_SAFE = 0;
constexpr int CHECKSHARE_NOT_SAFE = 1;  // something did not hold, or the other run never came or went away
constexpr int CHECKSHARE_USAGE = 2;     // a wrong command line, no usable directory, a check already running

struct CheckShareOptions {
  unsigned meet_seconds = 120;  // how long the first run waits for the second
  unsigned step_seconds = 60;   // how long a run waits for the other's next step
  std::string host;             // this machine's name in the other's report; the host name when empty
};

// The names of the files the two runs exchange all start with this.
constexpr char CHECKSHARE_PREFIX[] = "TWCHECK.";

// Runs one side of the check in `dir` (with or without a separator at its
// end); every line of the report goes to `say` as it happens. Waits and the
// clock go through the shared-file layer's FileOps, so that tests can run the
// waits on a clock of their own. The exit code.
int check_share(const std::string &dir, const CheckShareOptions &options,
                const std::function<void(const std::string &)> &say);

// The command: arguments after "checkshare". The exit code.
int TarnCheckShare(int argc, char **argv);

}  // namespace tarn
