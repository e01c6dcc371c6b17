// Any sequence of the door-level output calls leaves the caller's terminal
// showing what the kit's model holds: the bytes sent, read by a terminal, give
// the same glyphs (controls as their stand-ins), the same colours where they
// show, and the same cursor.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "doorkit/calls/output.h"
#include "doorkit/doorkit.h"
#include "doorkit/terminal/emulation.h"
#include "doorkit/writer/writer.h"

namespace {

// Treats the input as a small program: one byte chooses an output call and the bytes after it
// become its arguments. The calls update the kit's model while a sink gathers what they send; at
// the end a fresh parser and screen replay those bytes, and the result is checked against the
// model.
class Input {
 public:
  Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  // Past the end this gives 0, so a call whose arguments are cut short still runs and the loop
  // then stops.
  std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }

 private:
  const std::uint8_t *data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in(data, size);
  // The settings are global and outlive one input, so each run starts them afresh; otherwise a
  // result would depend on earlier inputs.
  od_settings = OdSettings{};
  od_settings.started = true;
  const bool avatar = in.next() & 1;
  od_settings.term_ansi = !avatar;
  od_settings.term_avatar = avatar;
  std::string sent;
  odk::set_output_sink([&sent](std::string_view bytes) { sent += bytes; });
  odk::reset_output();
  // Tells the writer where the caller's cursor and colour stand before anything is sent; the
  // replay terminal below starts from its own fresh state, and the two must agree.
  odk::writer().assume(1, 1, odk::kDefaultAttribute);
  std::vector<void *> windows;
  std::vector<std::uint8_t> saved(OD_SCREEN_BUFFER_SIZE, 0);
  bool have_saved = false;

  while (!in.empty()) {
    // The modulus must match the number of cases: byte 16 gives case 2, and the next byte is its
    // attribute.
    switch (in.next() % 14) {
      case 0: {
        std::string text(in.next() % 24, ' ');
        for (char &c : text) c = static_cast<char>(in.next() | 1);  // no NUL inside a C string
        od_printf("%s", text.c_str());
        break;
      }
      case 1: {
        // Rows run 0 to 26 and columns 0 to 81, so positions just off each edge are tried too.
        // Taking the row in its own statement fixes which byte is which, as argument order is
        // unspecified.
        const int row = in.next() % 27;
        od_set_cursor(row, in.next() % 82);
        break;
      }
      case 2:
        od_set_attrib(in.next());
        break;
      case 3:
        od_clr_line();
        break;
      case 4:
        od_clr_scr();
        break;
      case 5: {
        std::uint8_t ch = in.next();
        if (ch < 0x20 && ch != '\r' && ch != '\n' && ch != '\b' && ch != '\t') ch = '.';
        od_repeat(static_cast<char>(ch), in.next() % 120);
        break;
      }
      case 6: {
        const int left = in.next() % 82, top = in.next() % 27, right = in.next() % 82,
                  bottom = in.next() % 27;
        // The signed cast gives both directions: byte 200 becomes -56, and % 30 leaves -26.
        od_scroll(left, top, right, bottom, static_cast<std::int8_t>(in.next()) % 30, 0);
        break;
      }
      case 7: {
        const int left = in.next() % 82, top = in.next() % 27, right = in.next() % 82,
                  bottom = in.next() % 27;
        od_draw_box(left, top, right, bottom);
        break;
      }
      case 8: {
        const int left = in.next() % 82, top = in.next() % 27, right = in.next() % 82,
                  bottom = in.next() % 27;
        const std::string title(in.next() % 90, 'T');
        void *window =
            od_window_create(left, top, right, bottom, title.c_str(), in.next(), in.next(), in.next(), 0);
        // Only windows really created are kept, so the removal case, which takes the newest first,
        // can insist on success.
        if (window) windows.push_back(window);
        break;
      }
      case 9:
        if (!windows.empty()) {
          check(od_window_remove(windows.back()));
          windows.pop_back();
        }
        break;
      case 10: {
        std::uint8_t ch = in.next();
        if (ch < 0x20 && ch != '\r' && ch != '\n' && ch != '\b' && ch != '\t') ch = '#';
        od_putch(ch);
        break;
      }
      case 11:
        check(od_save_screen(saved.data()));
        have_saved = true;
        break;
      case 12:
        // Restoring waits for a first save, since until then the buffer holds only zeros.
        if (have_saved) check(od_restore_screen(saved.data()));
        break;
      case 13: {
        // The program's own codes, as the chat room sends them.
        static const char *const codes[] = {"\x1B[s\x1B[H", "\x1B[u",  "\x1B[K\n\r",   "\x1B[1A",
                                            "\x1B[2J",      "\x1B[7m", "\x1B[8m",      "\x1B[1;31;44m",
                                            "\x1B[27m",     "\x1B[0m", "\x16\x01\x1E", "\x19-\x05"};
        od_disp_emu(codes[in.next() % 12], true);
        break;
      }
    }
  }

  odk::ScreenModel terminal;
  odk::EmulationParser parser;
  parser.feed(terminal, sent);
  // An unfinished sequence would swallow the start of whatever is sent next.
  check(parser.state() == odk::EmulationParser::State::ground);
  const odk::ScreenModel &model = odk::screen_model();
  check(terminal.row() == model.row() && terminal.col() == model.col());
  for (int r = 1; r <= odk::kScreenRows; ++r) {
    for (int c = 1; c <= odk::kScreenCols; ++c) {
      const odk::Cell want = model.cell(r, c);
      const odk::Cell got = terminal.cell(r, c);
      check(got.glyph == odk::safe_glyph(want.glyph));
      // What shows of a blank is its background and blink.
      check(got.glyph == ' ' ? (got.attr & 0xF0) == (want.attr & 0xF0) : got.attr == want.attr);
    }
  }
  return 0;
}
