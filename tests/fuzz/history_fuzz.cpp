// TARNHIST.DAT made of any bytes, as it is read (both layouts), and again with
// every slot's checksum made right so that the checks behind it are reached:
// a history that is read holds exactly its newest lines, each a terminated
// text, its sayer -1 or an account; written back slot by slot it reads the
// same; what a recap shows of a line has no control byte and at most one
// colour delimiter left unpaired; the recap a caller sits down to holds those
// lines; and a line said next leaves a whole history ending in it, after the
// lines kept (or alone, in a history started afresh).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_board.h"
#include "messaging/recap.h"
#include "sharefile/checksum.h"
#include "sharefile/littleendian.h"

using namespace tarn;

namespace {

void check_history(const std::uint8_t *bytes, std::size_t size) {
  std::vector<RecapLine> lines;
  std::uint32_t last = 0;
  const bool read = decode_recap_lines(bytes, size, lines, last);
  std::vector<std::string> texts;
  std::uint32_t last_texts = 0;
  if (decode_recap(bytes, size, texts, last_texts) != read || last_texts != last) std::abort();
  if (!read) {
    if (!lines.empty() || last != 0) std::abort();
    return;
  }
  if (lines.size() != std::min<std::uint32_t>(last, RECAP_SLOTS) || texts.size() != lines.size())
    std::abort();
  std::vector<std::uint8_t> again = empty_recap_image();
  std::uint32_t number = last - static_cast<std::uint32_t>(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const RecapLine &line = lines[i];
    if (line.text.empty() || line.text.size() >= 120 || line.text.find('\0') != std::string::npos ||
        line.sender < -1 || texts[i] != line.text)
      std::abort();
    ++number;
    encode_recap_record(number, line.text.c_str(),
                        again.data() + RECAP_HEADER_SIZE + ((number - 1) % RECAP_SLOTS) * RECAP_RECORD_SIZE,
                        line.sender, line.said);
    const std::string shown = plain_display_text(line.text.c_str());
    if (std::any_of(shown.begin(), shown.end(), [](char c) {
          const auto byte = static_cast<unsigned char>(c);
          return byte < 0x20 || byte == 0x7F;
        }))
      std::abort();
    if (std::count(shown.begin(), shown.end(), od_settings.colour_delimiter) > 1) std::abort();
  }
  std::vector<RecapLine> reread;
  std::uint32_t last_again = 0;
  if (!decode_recap_lines(again.data(), again.size(), reread, last_again) || last_again != last ||
      reread != lines)
    std::abort();
}

// The file as the nodes meet it: the recap read from it, then a line said.
void check_file(const std::uint8_t *bytes, std::size_t size) {
  fuzz::Board &board = fuzz::Board::get();
  board.write(RECAP_FILE_NAME, std::string_view(reinterpret_cast<const char *>(bytes), size));
  std::vector<RecapLine> lines;
  std::uint32_t last = 0;
  const bool read = decode_recap_lines(bytes, size, lines, last);
  const std::vector<std::string> recap = read_recap(RECAP_SLOTS);
  if (recap.size() != lines.size()) std::abort();
  for (std::size_t i = 0; i < recap.size(); ++i)
    if (recap[i] != lines[i].text) std::abort();

  const std::uint32_t number = record_recap_line("said next", 7);
  std::ifstream in(board.path(RECAP_FILE_NAME), std::ios::binary);
  const std::vector<std::uint8_t> after((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  std::vector<RecapLine> now;
  std::uint32_t now_last = 0;
  if (!decode_recap_lines(after.data(), after.size(), now, now_last) || after.size() != RECAP_FILE_SIZE ||
      now_last != number || now.empty() || now.back().text != "said next" || now.back().sender != 7)
    std::abort();
  const bool kept = read && last < static_cast<std::uint32_t>(INT32_MAX);
  if (number != (kept ? last + 1 : 1)) std::abort();
  if (kept) {
    const std::size_t carried = std::min<std::size_t>(lines.size(), RECAP_SLOTS - 1);
    for (std::size_t i = 0; i < carried; ++i) {
      const RecapLine &before = lines[lines.size() - carried + i];
      const RecapLine &after_line = now[now.size() - 1 - carried + i];
      if (before.text != after_line.text) std::abort();
    }
  }
}

// Each slot's checksum as a writer would have put it, in whichever layout the
// header claims.
void repair_checksums(std::vector<std::uint8_t> &bytes) {
  if (bytes.size() < RECAP_HEADER_SIZE) return;
  const bool v1 = le::get16(bytes.data() + 8) == 1;
  const std::size_t record = v1 ? RECAP_V1_RECORD_SIZE : RECAP_RECORD_SIZE;
  for (std::size_t at = RECAP_HEADER_SIZE; at + record <= bytes.size(); at += record) {
    if (le::get32(bytes.data() + at) == 0) continue;
    le::put32(bytes.data() + at + record - 4,
              static_cast<std::int32_t>(fnv1a32(bytes.data() + at, record - 4)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::Board::get().begin();
  // A copy of exactly `size` bytes, so that AddressSanitizer sees any read past it.
  auto *bytes = static_cast<std::uint8_t *>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) std::memcpy(bytes, data, size);
  check_history(bytes, size);
  check_file(bytes, size);
  std::vector<std::uint8_t> repaired(bytes, bytes + size);
  repair_checksums(repaired);
  if (size != 0) std::memcpy(bytes, repaired.data(), size);
  check_history(bytes, size);
  check_file(bytes, size);
  std::free(bytes);
  return 0;
}
