// The sysop's configuration file made of any bytes: each line splits into a
// keyword without blanks and a trimmed value, and the whole file, read by the
// kit with the module's callback, leaves every setting within its field and range.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/config.h"
#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "fuzz/fuzz_board.h"
#include "state/state.h"

using namespace tarn;

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  odk::ConfigLine line;
  if (odk::parse_config_line(text, line)) {
    if (line.keyword.empty() || line.keyword.find(';') != std::string::npos) std::abort();
    for (char c : line.keyword)
      if (blank(c)) std::abort();
    if (!line.value.empty() && (blank(line.value.front()) || blank(line.value.back()))) std::abort();
  }

  fuzz::Board &board = fuzz::Board::get();
  board.begin();
  board.write("TARNWICK.CFG", text);
  od_settings.config_callback = MyConfig;
  nodes = 0;
  polltime = 50;
  if (!odk::read_config_file(board.path("TARNWICK.CFG").c_str())) std::abort();
  fuzz::check_ends(od_settings.sysop_name, sizeof od_settings.sysop_name);
  fuzz::check_ends(od_settings.system_name, sizeof od_settings.system_name);
  fuzz::check_ends(od_settings.log_file, sizeof od_settings.log_file);
  if (nodes < 0 || nodes > 9999 || polltime < 0 || polltime > 30000) std::abort();
  return 0;
}
