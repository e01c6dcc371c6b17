// boardmaker: lays out a sample board from a description file.
//   boardmaker DESCRIPTION ROOT
// The format of DESCRIPTION is in tools/README.md.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "board.h"

// Reads the whole description into memory, parses it and lays out the board, each step running
// only if the one before succeeded; exits with 2 for a wrong argument count and 1 for a failed
// step.
int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DESCRIPTION ROOT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
    return 1;
  }
  std::stringstream text;
  // An empty file sets failbit on text, but str() still gives an empty string, so the parser
  // decides what that means.
  text << in.rdbuf();
  tarn::board::Description description;
  std::string error;
  if (!tarn::board::parse_description(text.str(), description, error)) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.c_str());
    return 1;
  }
  tarn::board::Layout layout;
  if (!tarn::board::lay_out(description, argv[2], layout, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  // Results go to stdout and errors to stderr, so a script can capture the paths alone.
  std::printf("program directory: %s\n", layout.program_dir.c_str());
  for (const auto &dir : layout.game_dirs) std::printf("game directory:    %s\n", dir.c_str());
  return 0;
}
