// The kit on a real pseudo-terminal: runs kitsampler_pty.py (pexpect drives
// tools' kitsampler, pyte reads its screen) and expects every check to hold.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::filesystem::path build_directory() {
  // This test runs from <build>/tests/doorkit; the sampler is <build>/kitsampler.
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().parent_path();
}

TEST(SessionOnAPseudoTerminal, KitsamplerPassesTheScreenChecks) {
  const std::filesystem::path sampler = build_directory() / "kitsampler";
  ASSERT_TRUE(std::filesystem::exists(sampler)) << sampler;
  const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path() / "kitsampler_pty.py";
  char scratch[] = "/tmp/kitptyXXXXXX";
  ASSERT_NE(mkdtemp(scratch), nullptr);
  const std::string command =
      "/usr/bin/python3 '" + script.string() + "' '" + sampler.string() + "' '" + scratch + "'";
  int status = std::system(command.c_str());
  std::filesystem::remove_all(scratch);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the FAIL lines above";
}

}  // namespace
