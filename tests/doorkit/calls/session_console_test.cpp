// The console's raw mode is undone on every way out, also those that bypass
// od_exit: a plain exit() and a crash. A real child on a pseudo-terminal.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "doorkit/doorkit.h"

namespace {

// Runs a child on a pseudo-terminal once for each way of ending and checks that the terminal comes
// back to normal. The child starts a local session, reports over the terminal whether it is raw,
// and then ends. The parent waits for that report, then for the scrolling region reset, reaps the
// child and reads the terminal settings through the master.
enum class WayOut { od_exit_call, plain_exit, abort_signal };

struct WayOutCase {
  const char *name;
  WayOut way;
};

// Gives up after 30 seconds of silence, at the end of output or on an error, and returns what it
// has, so callers must check for the needle themselves.
std::string read_until(int fd, const std::string &needle) {
  std::string got;
  while (got.find(needle) == std::string::npos) {
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, 30000) <= 0) break;
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

TEST(SessionConsole, RawModeIsUndoneOnEveryWayOut) {
  const WayOutCase cases[] = {
      {"od_exit", WayOut::od_exit_call}, {"exit()", WayOut::plain_exit}, {"abort()", WayOut::abort_signal}};
  for (const WayOutCase &c : cases) {
    int master = -1;
    winsize size{27, 80, 0, 0};
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(child, 0);
    if (child == 0) {
      od_settings.force_local = true;
      od_settings.term_ansi = true;
      od_init();
      struct termios now;
      tcgetattr(0, &now);
      od_printf((now.c_lflag & (ICANON | ECHO)) == 0 ? "raw" : "cooked");
      od_printf(" ready\n\r");
      if (c.way == WayOut::od_exit_call) od_exit(0, false);
      if (c.way == WayOut::plain_exit) std::exit(0);
      // Only the abort case gets here, since the other two calls do not return; the zero limit
      // keeps it from leaving a core file.
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      std::abort();
    }
    std::string shown = read_until(master, "ready");
    EXPECT_NE(shown.find("raw ready"), std::string::npos) << c.name << ": " << shown;
    // Everything up to the end: the scrolling region must be given back.
    shown += read_until(master, "\x1b[r");
    EXPECT_NE(shown.find("\x1b[r"), std::string::npos) << c.name;
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Restoring the terminal must not swallow the signal: the child still has to die of SIGABRT.
    if (c.way == WayOut::abort_signal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << c.name;
    } else {
      EXPECT_TRUE(WIFEXITED(status)) << c.name;
    }
    struct termios after;
    // The master sees the same settings as the child's side, and after waitpid nothing in the
    // child can still change them.
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_TRUE((after.c_lflag & ICANON) != 0 && (after.c_lflag & ECHO) != 0) << c.name;
    close(master);
  }
}

}  // namespace
