// The cost the recap adds: keeping one line in TARNHIST.DAT (done once per
// line said to the whole fire, by the sayer) and reading the recap (once per
// sitting down), beside one inbox append for scale. Run by hand:
//   cmake --build build --target recap_bench && build/bench/recap_bench [rounds]
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "doorkit/testing.h"
#include "messaging/chatfiles.h"
#include "messaging/recap.h"
#include "state/state.h"

namespace {

template <typename Work>
double microseconds_each(int rounds, Work work) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) work(i);
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / rounds;
}

}  // namespace

int main(int argc, char **argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
  char pattern[] = "/tmp/tarnwick-recap-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::string dir = std::string(pattern) + "/";
  od_testing::begin();
  std::snprintf(tarn::doorpath, sizeof tarn::doorpath, "%s", dir.c_str());
  std::snprintf(tarn::node, sizeof tarn::node, "1");
  tarn::nodes = 0;
  tarn::echo = 0;

  const char *line = "`Bright Green`Gorvan`Dark Green` : the wind is cold tonight, pass me the bread\n\r";
  const double keep = microseconds_each(rounds, [&](int) { tarn::record_recap_line(line); });
  const double read = microseconds_each(rounds, [](int) { (void)tarn::read_recap(10); });

  // One inbox append, as Announce makes it for each node at the fire.
  char field[tarn::INCHAT_RECORD_SIZE] = "Mirel";
  std::ofstream(dir + "INCHAT.2", std::ios::binary).write(field, sizeof field);
  const double append = microseconds_each(rounds, [&](int i) {
    if (i % 1000 == 0) std::filesystem::remove(dir + "CHAT.2");
    tarn::Announce(line, "", "", 2, 0);
  });

  std::printf(
      "rounds %d\nkeep one line in the history  %8.1f us\nread a recap of 10 lines      %8.1f us\n"
      "one inbox append (for scale)  %8.1f us\n",
      rounds, keep, read, append);
  std::filesystem::remove_all(pattern);
  return 0;
}
