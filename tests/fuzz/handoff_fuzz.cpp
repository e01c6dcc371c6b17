// INFO.<node> lines and the PORT line of NODE<n>.DAT made of any bytes: the
// hand-off takes them without reading past a field, and what it writes back
// is fourteen lines that read back to the same file.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_board.h"
#include "startup/handoff.h"

using namespace tarn;

namespace {

std::vector<std::string> lines_of(std::string_view text, const char *end) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t at = text.find(end);
    lines.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + std::string_view(end).size());
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::Board::get().begin();
  std::string_view rest(reinterpret_cast<const char *>(data), size);
  const std::string_view port = fuzz::next_piece(rest);
  apply_port_line(std::string(port));
  std::vector<std::string> lines = lines_of(rest, "\n");
  apply_info_lines(lines);

  const std::string written = format_info_file();
  std::vector<std::string> back = lines_of(written, "\r\n");
  if (back.size() != 14) std::abort();
  apply_info_lines(back);
  if (format_info_file() != written) std::abort();

  if (size >= 9) {
    const long a = static_cast<long>(data[0] | (data[1] << 8) | (data[2] << 16) | (data[3] << 24));
    const long b = static_cast<long>(data[4] | (data[5] << 8) | (data[6] << 16) | (data[7] << 24));
    connection_rate(a, b, (data[8] & 1) != 0, static_cast<char>(data[8] >> 1));
  }
  return 0;
}
