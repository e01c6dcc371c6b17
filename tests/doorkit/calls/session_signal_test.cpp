// Signals end a visit through od_exit from wherever the program waits: a real
// child process on pipes, waiting for a key, is sent the signal.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "doorkit/calls/session.h"
#include "doorkit/doorkit.h"

namespace {

void say_goodbye() {
  od_printf("bye");
}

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

struct SignalCase {
  int signal;
  int errorlevel;
};

TEST(SessionSignals, SignalWhileWaitingForAKeyEndsThroughExit) {
  for (SignalCase c : {SignalCase{SIGTERM, 2}, SignalCase{SIGHUP, 1}}) {
    int to_child[2];
    int from_child[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(from_child), 0);
    std::fflush(nullptr);  // the child must not print what the parent buffered
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      close(to_child[0]);
      close(to_child[1]);
      close(from_child[0]);
      close(from_child[1]);
      od_settings.term_ansi = false;
      od_settings.before_exit = say_goodbye;
      od_init();
      raise(SIGINT);  // Ctrl-Break: a flag for the program's waits, nothing more
      od_printf(odk_break_pending() ? "break," : "nobreak,");
      odk_clear_break();
      od_printf(odk_break_pending() ? "still," : "ready,");
      od_get_key(true);
      od_printf("returned");
      _exit(99);
    }
    close(to_child[0]);
    close(from_child[1]);
    std::string before = read_until(from_child[0], "ready,");
    EXPECT_EQ(before, "break,ready,");
    kill(child, c.signal);
    std::string after = read_until(from_child[0], "\n");  // to the end of output
    EXPECT_EQ(after, "bye") << "signal " << c.signal;
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << c.signal;
    EXPECT_EQ(WEXITSTATUS(status), c.errorlevel) << "signal " << c.signal;
    close(to_child[1]);
    close(from_child[0]);
  }
}

TEST(SessionSignals, EndOfInputOnAPipeIsCarrierLossAfterTheKeysBeforeIt) {
  int to_child[2];
  int from_child[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(from_child), 0);
  ASSERT_EQ(write(to_child[1], "xy", 2), 2);
  close(to_child[1]);    // the caller is gone after two keys
  std::fflush(nullptr);  // the child must not print what the parent buffered
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    close(to_child[0]);
    close(from_child[0]);
    close(from_child[1]);
    od_settings.term_ansi = false;
    od_settings.before_exit = say_goodbye;
    for (;;) od_putch(od_get_key(true));
  }
  close(to_child[0]);
  close(from_child[1]);
  EXPECT_EQ(read_until(from_child[0], "\n"), "xybye");
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  close(from_child[0]);
}

}  // namespace
