// The main of a fuzz target where the compiler has no libFuzzer: runs the
// target's LLVMFuzzerTestOneInput on the empty input, then on every file
// named, a folder standing for the files in it (in name order). A fault
// aborts, as under the fuzzer; a file that cannot be read fails the run.
//
//   target [FILE | FOLDER]...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

bool replay(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(""), 0);
  std::size_t count = 1;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path named = argv[i];
    std::vector<std::filesystem::path> files;
    std::error_code error;
    if (std::filesystem::is_directory(named, error)) {
      for (const auto &entry : std::filesystem::directory_iterator(named, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
    } else {
      files.push_back(named);
    }
    for (const auto &file : files) {
      ok = replay(file) && ok;
      ++count;
    }
  }
  std::printf("%zu inputs replayed\n", count);
  return ok ? 0 : 1;
}
