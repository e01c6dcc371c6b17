// A process that is no caller's (the relay) refuses the caller's session:
// the door-level calls that would start it start nothing, take none of the
// process's signals, and are logged and counted.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "doorkit/doorkit.h"
#include "doorkit/services.h"

namespace {

void own_handler(int) {}

TEST(RefusedSession, OutputStartsNothingAndKeepsTheProcesssSignals) {
  char log_path[] = "/tmp/refusedXXXXXX";
  const int fd = mkstemp(log_path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "%s", log_path);
  od_settings.log_disabled = false;

  struct sigaction mine {};
  mine.sa_handler = own_handler;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &mine, nullptr), 0);

  odk::refuse_caller_session("the test process");
  od_printf("`bright red`Mirel did not get that.\n\r");
  od_putch('x');

  EXPECT_FALSE(od_settings.started);
  EXPECT_EQ(odk::refused_session_calls(), 2);
  struct sigaction now {};
  ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, &own_handler);
  std::ifstream in(log_path);
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("ERROR: a call for a caller's screen in the test process"), std::string::npos)
      << log.str();
  std::remove(log_path);
}

}  // namespace
