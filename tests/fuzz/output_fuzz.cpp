// Text from data printed with od_printf reaches the caller's terminal as the
// very screen the kit's model holds, with no control byte taking effect: the
// bytes sent, read by a terminal, show the model's glyphs (controls as their
// stand-ins) and leave no sequence open.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "doorkit/calls/output.h"
#include "doorkit/doorkit.h"
#include "doorkit/terminal/emulation.h"
#include "doorkit/writer/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  od_settings = OdSettings{};
  od_settings.started = true;
  od_settings.term_ansi = (data[0] & 3) == 0;
  od_settings.term_avatar = (data[0] & 3) == 1;
  const bool plain = !od_settings.term_ansi && !od_settings.term_avatar;
  std::string sent;
  odk::set_output_sink([&sent](std::string_view bytes) { sent += bytes; });
  odk::reset_output();
  odk::writer().assume(1, 1, odk::kDefaultAttribute);

  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  std::size_t start = 0;
  while (start <= text.size()) {  // NULs end C strings: each piece goes on its own
    const std::size_t end = std::min(text.find('\0', start), text.size());
    od_printf("%s", text.substr(start, end - start).c_str());
    start = end + 1;
  }

  odk::ScreenModel terminal;
  odk::EmulationParser parser;
  parser.feed(terminal, sent);
  if (parser.state() != odk::EmulationParser::State::ground) std::abort();
  if (plain) {  // no cursor addressing: only line controls may be in the bytes
    for (char c : sent) {
      const auto byte = static_cast<std::uint8_t>(c);
      const bool line_control = byte == '\r' || byte == '\n' || byte == '\b' || byte == '\t' || byte == '\a';
      if ((byte < 0x20 && !line_control) || byte == 0x7F) std::abort();
    }
    return 0;
  }
  const odk::ScreenModel &model = odk::screen_model();
  if (terminal.row() != model.row() || terminal.col() != model.col()) std::abort();
  for (int r = 1; r <= odk::kScreenRows; ++r) {
    for (int c = 1; c <= odk::kScreenCols; ++c) {
      const odk::Cell want = model.cell(r, c);
      const odk::Cell got = terminal.cell(r, c);
      if (got.glyph != odk::safe_glyph(want.glyph)) std::abort();
      if (got.glyph != ' ' && got.attr != want.attr) std::abort();
    }
  }
  return 0;
}
