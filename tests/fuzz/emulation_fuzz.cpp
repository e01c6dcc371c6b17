// Any byte stream, split anywhere, renders the same screen and never leaves
// the 80x25 screen.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "doorkit/terminal/emulation.h"

namespace {

// Plays one input into two fresh screen and parser pairs, once whole and once cut in two, then
// compares cursor, attribute and each cell. A difference, or a cursor outside the screen, aborts.
// Rows and columns count from 1.
bool same(const odk::ScreenModel &a, const odk::ScreenModel &b) {
  if (a.row() != b.row() || a.col() != b.col() || a.attribute() != b.attribute()) return false;
  for (int r = 1; r <= odk::kScreenRows; ++r) {
    for (int c = 1; c <= odk::kScreenCols; ++c) {
      if (!(a.cell(r, c) == b.cell(r, c))) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte only picks the cut: with size 5 and data[0] 7, split is 2 of the 4 bytes fed.
  // It never exceeds size - 1, so substr cannot throw.
  const std::size_t split = data[0] % size;
  const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);

  odk::ScreenModel whole;
  odk::EmulationParser whole_parser;
  whole_parser.feed(whole, bytes);

  odk::ScreenModel pieces;
  odk::EmulationParser pieces_parser;
  pieces_parser.feed(pieces, bytes.substr(0, split));
  pieces_parser.feed(pieces, bytes.substr(split));

  if (!same(whole, pieces)) std::abort();
  if (whole.row() < 1 || whole.row() > odk::kScreenRows || whole.col() < 1 ||
      whole.col() > odk::kScreenCols) {
    std::abort();
  }
  return 0;
}
