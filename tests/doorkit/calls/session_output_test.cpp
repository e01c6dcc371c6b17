// The caller's output on real connections, in child processes: a caller who
// stops reading ends the visit as a carrier loss after the stall limit on every
// kind of connection (a socket, a pipe, a pseudo-terminal), a caller who reads
// slowly loses nothing, and what the program printed reaches the caller on
// every way out, a crash included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "doorkit/calls/connection.h"
#include "doorkit/doorkit.h"
#include "support/file_text.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Kind { socket, pipe, terminal };

const char *name_of(Kind kind) {
  switch (kind) {
    case Kind::socket:
      return "socket";
    case Kind::pipe:
      return "pipe";
    case Kind::terminal:
      return "pseudo-terminal";
  }
  return "?";
}

using tarn::testing::read_file;

// A child process whose stdin and stdout are the caller's connection of one
// kind; the test holds the caller's end (to_child, from_child).
struct Child {
  pid_t pid = -1;
  int to_child = -1;
  int from_child = -1;

  ~Child() {
    if (to_child >= 0) close(to_child);
    if (from_child >= 0 && from_child != to_child) close(from_child);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  // Waits for the child's end (generously); its exit code, or -1 when it did
  // not end or died of a signal (then `signal` tells which).
  int wait_exit(int *signal = nullptr, int seconds = 60) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      int status = 0;
      pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        pid = -1;
        if (WIFSIGNALED(status) && signal != nullptr) *signal = WTERMSIG(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  // Everything the child sends until it closes its side.
  std::string read_to_end(int seconds = 60) {
    std::string got;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
      pollfd in{from_child, POLLIN, 0};
      if (poll(&in, 1, 1000) < 0) break;
      char buffer[65536];
      ssize_t n = read(from_child, buffer, sizeof buffer);
      if (n > 0) {
        got.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        break;  // the end (EIO on a pseudo-terminal whose slave closed)
      }
    }
    return got;
  }
};

Child spawn(Kind kind, const std::function<void()> &body) {
  Child child;
  int child_in = -1;
  int child_out = -1;
  if (kind == Kind::socket) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return child;
    child.to_child = child.from_child = pair[0];
    child_in = child_out = pair[1];
  } else if (kind == Kind::pipe) {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return child;
    child.to_child = in[1];
    child_in = in[0];
    child.from_child = out[0];
    child_out = out[1];
  } else {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return child;
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return child;
    child.to_child = child.from_child = master;
    child_in = child_out = slave;
  }
  std::fflush(nullptr);  // the child must not print what the parent buffered
  child.pid = fork();
  if (child.pid == 0) {
    dup2(child_in, 0);
    dup2(child_out, 1);
    if (child_in > 1) close(child_in);
    if (child_out > 1 && child_out != child_in) close(child_out);
    close(child.to_child);
    if (child.from_child != child.to_child) close(child.from_child);
    body();
    _exit(99);
  }
  close(child_in);
  if (child_out != child_in) close(child_out);
  return child;
}

class SessionOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kitoutXXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    scratch_ = name;
    log_ = scratch_ + "/KIT.LOG";
    marker_ = scratch_ + "/BEFORE.EXIT";
  }
  void TearDown() override {
    std::remove(log_.c_str());
    std::remove(marker_.c_str());
    rmdir(scratch_.c_str());
  }

  // The kit in the child: a remote caller, the log and a before-exit function
  // that leaves a marker file.
  void start_kit() const {
    static std::string marker;
    marker = marker_;
    od_settings.term_ansi = false;
    std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "%s", log_.c_str());
    od_settings.before_exit = [] {
      int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) close(fd);
    };
    od_init();
  }

  bool before_exit_ran() const { return access(marker_.c_str(), F_OK) == 0; }

  std::string scratch_;
  std::string log_;
  std::string marker_;
};

const Kind kKinds[] = {Kind::socket, Kind::pipe, Kind::terminal};

TEST_F(SessionOutputTest, ACallerWhoStopsReadingIsACarrierLossAfterTheStallLimit) {
  for (Kind kind : kKinds) {
    SCOPED_TRACE(name_of(kind));
    Child child = spawn(kind, [this] {
      odk::set_write_stall_limit(500);
      start_kit();
      const std::string block(4096, 'x');
      for (;;) {  // a program that keeps sending, pass after pass
        od_printf("%s", block.c_str());
        od_kernel();
      }
    });
    ASSERT_GT(child.pid, 0);
    // Nothing is read from the child's output, ever.
    EXPECT_EQ(child.wait_exit(), 1) << "a node blocked in a write, or another ending";
    EXPECT_TRUE(before_exit_ran());
    const std::string log = read_file(log_);
    EXPECT_NE(log.find("The caller took no output for 1 seconds"), std::string::npos) << log;
    EXPECT_NE(log.find("Carrier lost"), std::string::npos) << log;
    EXPECT_NE(log.find("Session end, errorlevel 1"), std::string::npos) << log;
    std::remove(marker_.c_str());
    std::remove(log_.c_str());
  }
}

TEST_F(SessionOutputTest, ACallerWhoReadsSlowlyLosesNothing) {
  constexpr std::size_t kBlocks = 128;
  constexpr std::size_t kBlockSize = 4096;
  for (Kind kind : kKinds) {
    SCOPED_TRACE(name_of(kind));
    Child child = spawn(kind, [this] {
      odk::set_write_stall_limit(2000);
      start_kit();
      const std::string block(kBlockSize, 'x');
      for (std::size_t i = 0; i < kBlocks; ++i) {
        od_printf("%s", block.c_str());
        od_kernel();
      }
      od_printf("end.");
      od_exit(0, false);
    });
    ASSERT_GT(child.pid, 0);
    std::string got;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (got.find("end.") == std::string::npos && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));  // slower than the writer
      char buffer[16384];
      pollfd in{child.from_child, POLLIN, 0};
      if (poll(&in, 1, 1000) <= 0) continue;
      ssize_t n = read(child.from_child, buffer, sizeof buffer);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(std::count(got.begin(), got.end(), 'x'), static_cast<long>(kBlocks * kBlockSize));
    EXPECT_NE(got.find("end."), std::string::npos);
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_EQ(read_file(log_).find("took no output"), std::string::npos);
    std::remove(marker_.c_str());
    std::remove(log_.c_str());
  }
}

// A program that prints before it starts the session gets the session all the
// same: the text reaches the caller and the log says the session started.
TEST_F(SessionOutputTest, PrintingBeforeOdInitStartsTheSession) {
  Child child = spawn(Kind::pipe, [this] {
    std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "%s", log_.c_str());
    od_printf("printed first");
    od_exit(0, false);
  });
  ASSERT_GT(child.pid, 0);
  EXPECT_NE(child.read_to_end().find("printed first"), std::string::npos);
  EXPECT_EQ(child.wait_exit(), 0);
  const std::string log = read_file(log_);
  EXPECT_NE(log.find("Session start"), std::string::npos) << log;
  EXPECT_NE(log.find("Session end, errorlevel 0"), std::string::npos) << log;
}

// What the program printed last reaches the caller however the process ends.
TEST_F(SessionOutputTest, PrintedOutputReachesTheCallerOnEveryWayOut) {
  struct WayOut {
    const char *what;
    int exit_code;  // -1: killed by `signal`
    int signal;
    void (*end)();
  };
  const WayOut ways[] = {
      {"od_exit", 5, 0, [] { od_exit(5, false); }},
      {"the program's own exit()", 6, 0, [] { std::exit(6); }},
      {"a crash", -1, SIGSEGV, [] { raise(SIGSEGV); }},
      {"an abort", -1, SIGABRT, [] { std::abort(); }},
  };
  for (const WayOut &way : ways) {
    SCOPED_TRACE(way.what);
    Child child = spawn(Kind::pipe, [this, &way] {
      start_kit();
      od_printf("the last words");
      way.end();
    });
    ASSERT_GT(child.pid, 0);
    EXPECT_NE(child.read_to_end().find("the last words"), std::string::npos);
    int signal = 0;
    const int code = child.wait_exit(&signal);
    if (way.exit_code >= 0) {
      EXPECT_EQ(code, way.exit_code);
    } else {
      // A sanitizer build reports the crash and exits instead.
      EXPECT_TRUE(signal == way.signal || code > 0) << code << " " << signal;
    }
    std::remove(marker_.c_str());
    std::remove(log_.c_str());
  }
}

}  // namespace
