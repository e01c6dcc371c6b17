// A 120-byte text field made of any bytes, its marks read as a receiver reads
// them (as they are, and again with their checks made right so that the
// checks behind them are reached): nothing is read beyond the field, a mark
// read names an account and a kind, and the same text marked afresh reads the
// same mark and history number (an older mark, which names no game, and an
// older history number are read; marked afresh they take today's places,
// where the text leaves room).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "messaging/sendermark.h"
#include "sharefile/checksum.h"
#include "sharefile/littleendian.h"

using namespace tarn;

namespace {

constexpr std::size_t FIELD = 120;

void check_field(const char *field) {
  const std::optional<SenderMark> mark = get_sender_mark(field);
  const std::uint32_t number = get_history_number(field);
  // The text alone, as a sender's field holds it before it is marked.
  char fresh[FIELD] = {};
  std::memcpy(fresh, field, strnlen(field, FIELD));
  const std::size_t length = strnlen(field, FIELD);
  const bool number_fits = length < HISTORY_NUMBER_OFFSET;
  if (number != 0 && number_fits) {
    if (!put_history_number(fresh, number) || get_history_number(fresh) != number) std::abort();
  }
  if (mark) {
    if (mark->account < 0 || (mark->kind != SenderKind::talk && mark->kind != SenderKind::notice))
      std::abort();
    if (mark->game != 0 && (!put_sender_mark(fresh, *mark) || get_sender_mark(fresh) != mark ||
                            (number_fits && get_history_number(fresh) != number)))
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < FIELD) return 0;
  // Exactly one field, so that AddressSanitizer sees any read past it.
  auto *field = static_cast<char *>(std::malloc(FIELD));
  std::memcpy(field, data, FIELD);
  check_field(field);
  // The checks as a sender computes them, in today's places (the history
  // number's over bytes 0 to 105, then the mark's over bytes 0 to 116) and
  // in the older ones (0 to 109, then 0 to 116).
  auto *bytes = reinterpret_cast<std::uint8_t *>(field);
  auto *older = static_cast<std::uint8_t *>(std::malloc(FIELD));
  std::memcpy(older, bytes, FIELD);
  le::put16(bytes + HISTORY_NUMBER_OFFSET + 6,
            static_cast<std::int16_t>(fnv1a32(bytes, HISTORY_NUMBER_OFFSET + 6)));
  le::put16(bytes + SENDER_MARK_OFFSET + 9,
            static_cast<std::int16_t>(fnv1a32(bytes, SENDER_MARK_OFFSET + 9)));
  check_field(field);
  le::put16(older + OLD_HISTORY_NUMBER_OFFSET + 6,
            static_cast<std::int16_t>(fnv1a32(older, OLD_HISTORY_NUMBER_OFFSET + 6)));
  le::put16(older + OLD_SENDER_MARK_OFFSET + 5,
            static_cast<std::int16_t>(fnv1a32(older, OLD_SENDER_MARK_OFFSET + 5)));
  check_field(reinterpret_cast<const char *>(older));
  std::free(older);
  std::free(field);
  return 0;
}
