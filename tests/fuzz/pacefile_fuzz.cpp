// TARNPACE.DAT made of any bytes, as it is and again with every record's
// checksum made right so that the checks behind it are reached: what is
// read keeps only accounts whose pace is not whole, none twice and none
// further ahead than the pace reaches, no more than the file may hold; and
// written back it reads the same and sound.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "messaging/pace.h"
#include "sharefile/checksum.h"
#include "sharefile/littleendian.h"

using namespace tarn;

namespace {

constexpr std::int64_t NOW = 1'790'000'000'000;
constexpr std::size_t HEADER = 16;
constexpr std::size_t RECORD = 24;

void check_paces(const std::uint8_t *bytes, std::size_t size) {
  const PaceFile read = decode_paces(bytes, size, NOW);
  if (read.paces.size() > PACE_RECORDS) std::abort();
  if (read.state == PaceFile::foreign && !read.paces.empty()) std::abort();
  for (std::size_t i = 0; i < read.paces.size(); ++i) {
    const AccountPace &pace = read.paces[i];
    // A burst and a burst more of one-second turns at the end of a visit.
    if (pace.whole_at <= NOW || pace.whole_at > NOW + 2 * SEND_BURST * SEND_INTERVAL_MS) std::abort();
    for (std::size_t j = 0; j < i; ++j)
      if (read.paces[j].key == pace.key) std::abort();
  }
  const std::vector<std::uint8_t> again = encode_paces(read.paces);
  const PaceFile reread = decode_paces(again.data(), again.size(), NOW);
  if (reread.state != PaceFile::sound || reread.paces != read.paces) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // A copy of exactly `size` bytes, so that AddressSanitizer sees any read past it.
  auto *bytes = static_cast<std::uint8_t *>(std::calloc(size == 0 ? 1 : size, 1));
  if (size != 0) std::memcpy(bytes, data, size);
  check_paces(bytes, size);
  for (std::size_t at = HEADER; at + RECORD <= size; at += RECORD)
    le::put32(bytes + at + 16, static_cast<std::int32_t>(fnv1a32(bytes + at, 16)));
  check_paces(bytes, size);
  std::free(bytes);
  return 0;
}
