// The caller's bytes into keys: the same bytes give the same keys whether they
// arrive at once or in two pieces at the same moment, and every key is a
// character or one of the kit's key codes.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "doorkit/input/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t split = data[0] % size;
  const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);

  std::vector<int> whole;
  odk::KeyParser one;
  one.feed(bytes, 5, whole);
  one.flush(whole);

  std::vector<int> pieces;
  odk::KeyParser two;
  two.feed(bytes.substr(0, split), 5, pieces);
  two.feed(bytes.substr(split), 5, pieces);
  two.flush(pieces);
  if (whole != pieces || two.holding()) std::abort();
  for (int key : whole)
    if (key < 0) std::abort();
  if (whole.size() > bytes.size()) std::abort();

  // Time passing gives up whatever is held, once.
  std::vector<int> late;
  odk::KeyParser three;
  three.feed(bytes, 5, late);
  three.tick(5 + odk::KeyParser::escape_wait_ms + 1, late);
  if (three.holding() || three.wait_left(1000) != -1) std::abort();
  return 0;
}
