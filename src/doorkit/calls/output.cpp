// The kit's output: the door-level output calls over the screen model and the
// writer of the caller's dialect (output.h says what it offers). The
// sections, in this order:
//   The output's state: the model, the emulation parser, the writer, the sinks
//     the session installs, and the session's start.
//   Keeping the caller's terminal in step: attributes, geometry, cursor, and
//     the writer for the terminal flags.
//   Text, codes and screen files: od_printf's colour descriptions, codes the
//     remote interprets too, and finding and sending a screen file.
//   The building blocks of the kit's calls: what windows, editors and menus
//     draw with, the repaint, and flush_output.
//   The door-level output calls: od_printf to od_draw_box.
//   Saved screens: od_save_screen and od_restore_screen, and their buffer.
#include "doorkit/calls/output.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "doorkit/doorkit.h"
#include "doorkit/terminal/colour.h"
#include "doorkit/terminal/emulation.h"
#include "doorkit/terminal/frame.h"
#include "sharefile/sharefile.h"

namespace odk {

namespace {

// ---- The output's state ----

struct OutputState {
  ScreenModel model;
  EmulationParser parser;
  std::unique_ptr<TerminalWriter> writer = make_writer(Dialect::ansi);
  std::function<void(std::string_view)> sink;
  std::function<void(std::string_view)> control_sink;
  // The last cell of the screen as the caller's terminal shows it. Redraws
  // never write there (ANSI.SYS and AVATAR terminals would scroll), so a
  // redraw leaves the model holding what the terminal still shows.
  Cell corner;
};

OutputState &output() {
  static OutputState state;
  return state;
}

// Set before main (a constant-initialised pointer, written by the session's
// file as it loads), so that it is there for the first call.
void (*session_start)() = nullptr;
// Set in a process that is no caller's: the session is never started there.
std::string session_refused_in;
int refused_calls = 0;

// ---- Keeping the caller's terminal in step ----

bool is_line_control(std::uint8_t byte) {
  return byte == '\r' || byte == '\n' || byte == '\b' || byte == '\t' || byte == '\a';
}

// Every attribute the kit itself sends goes through here. An attribute the
// writer does not know the remote to show goes out whole, after a reset,
// which also ends reverse or concealed video that screen codes left on.
void send_attribute(std::uint8_t attr) {
  auto &out = output();
  const bool whole = !out.writer->remote_attribute();
  out.writer->attribute(attr);
  if (whole) out.parser.attribute_sent_whole();
}

// True while the remote shows the attribute that screen codes left with
// reverse or concealed video on, and the kit has set no other since: the
// codes that follow build on it, so it is left as it is.
bool codes_hold_attribute() {
  auto &out = output();
  return !out.writer->remote_attribute() && out.parser.rendition_modes() &&
         out.parser.last_shown(out.model.attribute());
}

// The writer follows the model's rows and scrolling region.
void sync_geometry() {
  auto &out = output();
  out.writer->set_geometry(out.model.rows(), out.model.region_top(), out.model.region_bottom());
  out.writer->set_width(od_settings.caller_cols);
}

// Brings the remote cursor and attribute to what the model has.
void sync_remote() {
  auto &out = output();
  if (out.writer->can_address()) out.writer->move(out.model.row(), out.model.col());
  send_attribute(out.model.attribute());
}

Dialect dialect_of_caller() {
  if (od_settings.term_rip || od_settings.term_ansi) return Dialect::ansi;
  if (od_settings.term_avatar) return Dialect::avatar;
  return Dialect::plain;
}

// ---- Text, codes and screen files ----

std::string vformat(const char *format, va_list args) {
  va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Text with colour descriptions between two delimiters. A delimiter without
// its partner is shown as text.
void print_described(std::string_view text) {
  const char delimiter = od_settings.colour_delimiter;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t open = delimiter ? text.find(delimiter, pos) : std::string_view::npos;
    const std::size_t close = open == std::string_view::npos ? open : text.find(delimiter, open + 1);
    if (close == std::string_view::npos) {
      emit_text(text.substr(pos));
      return;
    }
    emit_text(text.substr(pos, open - pos));
    set_attribute(parse_colour_description(text.substr(open + 1, close - open - 1)));
    pos = close + 1;
  }
}

// Sends bytes that the remote interprets itself, interpreting them the same
// way into the model, and takes the model's word for what the remote shows.
// Returns the number of bytes used (short of the whole at a DOS end of file).
std::size_t interpret_and_send(std::string_view bytes, bool remote_echo, bool stop_at_end_of_file) {
  auto &out = output();
  if (remote_echo) {  // the codes are relative to where the remote stands
    if (out.writer->can_address()) out.writer->move(out.model.row(), out.model.col());
    if (!codes_hold_attribute()) send_attribute(out.model.attribute());
  }
  const std::size_t used = out.parser.feed(out.model, bytes, stop_at_end_of_file);
  sync_geometry();  // the codes may have set a scrolling region
  if (remote_echo) {
    out.writer->raw(bytes.substr(0, used));
    out.writer->assume(out.model.row(), out.model.col(), out.model.attribute());
    // Under reverse or concealed video the terminal would read the least
    // change wrongly: the next attribute goes out whole, with a reset.
    if (out.parser.rendition_modes()) out.writer->forget_attribute();
  }
  od_settings.current_attribute = out.model.attribute();
  return used;
}

bool has_extension(const std::string &name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t dot = name.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// The screen file to show for `name`: the name itself when it has an
// extension, otherwise the best form the caller's terminal takes.
std::string find_screen_file(const char *name) {
  const std::string base = name;
  if (has_extension(base)) return tarn::file_exists(base.c_str()) ? base : std::string{};
  struct Form {
    const char *extension;
    bool wanted;
  };
  const Form forms[] = {
      {".RIP", od_settings.term_rip},
      {".AVT", od_settings.term_avatar},
      {".ANS", od_settings.term_ansi || od_settings.term_rip},
      {".ASC", true},
  };
  for (const auto &form : forms) {
    if (!form.wanted) continue;
    const std::string candidate = base + form.extension;
    if (tarn::file_exists(candidate.c_str())) return candidate;
  }
  return {};
}

// Sends a screen file as it is, piece by piece, up to a Ctrl-Z (the end of a
// DOS text file; a picture's description record may follow it).
bool send_screen_file(const std::string &path) {
  char mode[] = "rb";
  tarn::StreamPtr stream = tarn::myopen(path.c_str(), mode, tarn::SH_DENYWR);
  if (!stream) return false;
  char chunk[4096];
  std::size_t got = 0;
  while ((got = stream->read(chunk, sizeof chunk)) > 0) {
    const std::size_t used = interpret_and_send(std::string_view(chunk, got), true, true);
    flush_output();
    if (used < got) break;
  }
  stream->close();
  return true;
}

}  // namespace

// ---- The building blocks of the kit's calls ----

void set_output_sink(std::function<void(std::string_view)> sink) {
  output().sink = std::move(sink);
}

void set_control_sink(std::function<void(std::string_view)> sink) {
  output().control_sink = std::move(sink);
}

ScreenModel &screen_model() {
  return output().model;
}

TerminalWriter &writer() {
  return *output().writer;
}

void reset_output() {
  auto &out = output();
  out.model = ScreenModel{};
  out.corner = Cell{};
  out.parser.reset();
  od_settings.current_attribute = out.model.attribute();
  select_writer();
}

void select_writer() {
  auto &out = output();
  out.writer = make_writer(dialect_of_caller());
  sync_geometry();
  // Text goes on where the caller's terminal has its cursor, which the model
  // takes as home; the attribute it shows is unknown and is stated with the
  // first text.
  out.writer->assume_cursor(out.model.row(), out.model.col());
}

void resize_screen(int rows) {
  auto &out = output();
  if (rows == out.model.rows()) {
    out.writer->set_width(od_settings.caller_cols);  // only wider or narrower
    return;
  }
  out.model.resize(rows);
  sync_geometry();
  // The terminal changed size by itself: where its cursor is now is its own
  // affair; the next output puts it where the model has it.
  const auto attr = out.writer->remote_attribute();
  out.writer->forget();
  if (attr) {
    out.writer->assume(0, 0, *attr);
  }
  out.corner = out.model.cell(out.model.rows(), kScreenCols);
}

void set_session_start(void (*start)()) {
  session_start = start;
}

void refuse_caller_session(const char *process) {
  session_refused_in = process != nullptr ? process : "";
}

int refused_session_calls() {
  return refused_calls;
}

void ensure_started() {
  if (!od_settings.started && !session_refused_in.empty()) {
    // Once per call: each one is a fault of the program, to be found.
    ++refused_calls;
    const std::string error =
        "ERROR: a call for a caller's screen in " + session_refused_in + ", which has no caller: refused";
    od_log_write(error.c_str());
    // A command of the sysop's shell may have no log: its error output has it too.
    std::fprintf(stderr, "%s\n", error.c_str());
    return;
  }
  if (!od_settings.started && session_start != nullptr) session_start();
  // The terminal flags may change after the start: the writer follows them,
  // keeping what it knows of the remote screen.
  auto &out = output();
  if (out.writer->dialect() != dialect_of_caller()) {
    const int row = out.writer->remote_row();
    const int col = out.writer->remote_col();
    const auto attr = out.writer->remote_attribute();
    // A scrolling region belongs to the ANSI dialect only.
    if (!out.model.whole_screen_scrolls()) out.model.set_scroll_region(1, out.model.rows());
    select_writer();
    out.writer->assume_cursor(row, col);
    if (attr) out.writer->assume(row, col, *attr);
  }
}

void emit_glyph(std::uint8_t glyph) {
  auto &out = output();
  sync_remote();
  out.writer->glyph(glyph);
  out.model.put_glyph(glyph);
}

void emit_text(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (is_line_control(byte)) {
      emit_control(byte);
    } else {
      emit_glyph(byte);
    }
  }
}

void emit_control(std::uint8_t control) {
  auto &out = output();
  if (is_line_control(control)) {
    sync_remote();  // a line feed on the last row scrolls in the current attribute
    out.model.put(control);
    out.writer->control(control);
    return;
  }
  // Any other control (the ENQ probe) leaves on its own path: what came
  // before it goes out first, then the control itself, which a translation
  // of glyphs would otherwise turn into the glyph of its code.
  out.writer->control(control);
  std::string bytes = out.writer->take_output();
  const std::string_view text = std::string_view(bytes).substr(0, bytes.size() - 1);
  const std::string_view code = std::string_view(bytes).substr(bytes.size() - 1);
  if (out.sink && !text.empty()) out.sink(text);
  if (out.control_sink) {
    out.control_sink(code);
  } else if (out.sink) {
    out.sink(code);
  }
}

void set_attribute(std::uint8_t attr) {
  output().model.set_attribute(attr);
  od_settings.current_attribute = attr;
}

void set_cursor(int row, int col) {
  if (!output().writer->can_address()) return;
  output().model.set_cursor(row, col);
}

void set_scroll_region(int top, int bottom) {
  auto &out = output();
  out.model.set_scroll_region(top, bottom);
  // The terminal takes the region with its cursor home (ANSI.SYS ignores
  // both): the model keeps its cursor, and the next output goes there.
  if (out.writer->scroll_region(out.model.region_top(), out.model.region_bottom())) {
    sync_geometry();
  } else {
    out.model.set_scroll_region(1, out.model.rows());
  }
}

void repaint(Region region) {
  auto &out = output();
  TerminalWriter &w = *out.writer;
  if (!w.can_address()) return;
  region = out.model.clamp(region);
  const int rows = out.model.rows();
  if (region.bottom == rows && region.right == kScreenCols) out.model.set_cell(rows, kScreenCols, out.corner);
  for (int r = region.top; r <= region.bottom; ++r) {
    int last = region.right;
    // A run of blanks to the end of the line goes as one erase.
    bool erase_tail = false;
    const Cell tail = out.model.cell(r, kScreenCols);
    if (region.right == kScreenCols && tail.glyph == ' ') {
      while (last >= region.left && out.model.cell(r, last) == tail) --last;
      erase_tail = kScreenCols - last > 3;
      if (!erase_tail) last = region.right;
    }
    // The last cell of the screen is left alone: writing it would scroll
    // an ANSI.SYS screen.
    if (r == rows && last == kScreenCols) last = kScreenCols - 1;
    int c = region.left;
    while (c <= last) {
      const Cell cell = out.model.cell(r, c);
      int run = 1;
      while (c + run <= last && out.model.cell(r, c + run) == cell) ++run;
      w.move(r, c);
      send_attribute(cell.attr);
      w.repeat_glyph(cell.glyph, run);
      c += run;
    }
    if (erase_tail) {
      w.move(r, last + 1);
      send_attribute(tail.attr);
      w.clear_to_end_of_line(last + 1);
    }
  }
}

void flush_output() {
  auto &out = output();
  // A terminal that ignores the scrolling region scrolled the rows above it
  // away with the region: they are drawn again (where it honours the region
  // they come out as they were).
  if (out.model.take_region_scrolls() > 0 && out.writer->can_address())
    repaint(Region{1, 1, kScreenCols, out.model.region_top() - 1});
  if (out.writer->can_address()) out.writer->move(out.model.row(), out.model.col());
  if (!codes_hold_attribute()) send_attribute(out.model.attribute());
  out.corner = out.model.cell(out.model.rows(), kScreenCols);
  if (!out.writer->has_output()) return;
  std::string bytes = out.writer->take_output();
  if (out.sink) out.sink(bytes);
}

}  // namespace odk

// ---- The door-level output calls ----

void od_printf(const char *format, ...) {
  odk::ensure_started();
  if (!format) return;
  va_list args;
  va_start(args, format);
  const std::string text = odk::vformat(format, args);
  va_end(args);
  odk::print_described(text);
  odk::flush_output();
}

void od_putch(int ch) {
  odk::ensure_started();
  const auto byte = static_cast<std::uint8_t>(ch);
  if (byte < 0x20) {
    odk::emit_control(byte);
  } else {
    odk::emit_glyph(byte);
  }
  odk::flush_output();
}

void od_repeat(char ch, std::uint8_t times) {
  odk::ensure_started();
  const auto byte = static_cast<std::uint8_t>(ch);
  if (byte < 0x20) {
    for (int i = 0; i < times; ++i) odk::emit_control(byte);
  } else {
    auto &out = odk::output();
    odk::sync_remote();
    out.writer->repeat_glyph(byte, times);
    for (int i = 0; i < times; ++i) out.model.put_glyph(byte);
  }
  odk::flush_output();
}

void od_disp_emu(const char *text, bool remote_echo) {
  odk::ensure_started();
  if (!text) return;
  odk::interpret_and_send(text, remote_echo, false);
  // Without the echo only the model changed; later output is placed from it.
  if (remote_echo) odk::flush_output();
}

bool od_send_file(const char *filename) {
  odk::ensure_started();
  if (!filename || !*filename) return false;
  const std::string path = odk::find_screen_file(filename);
  return !path.empty() && odk::send_screen_file(path);
}

void od_clr_scr() {
  odk::ensure_started();
  if (!od_settings.caller_clears_screen) return;
  auto &out = odk::output();
  // A new screen is the caller's whole screen again.
  if (!out.model.whole_screen_scrolls()) odk::set_scroll_region(1, out.model.rows());
  odk::send_attribute(out.model.attribute());
  out.writer->clear_screen();
  const std::uint8_t attr = out.model.attribute();
  out.model.set_attribute(out.writer->clear_attribute(attr));
  out.model.clear_screen();
  out.model.set_attribute(attr);
  if (od_settings.term_rip) {
    out.writer->raw(
        std::string_view(od_settings.rip_clear_extra,
                         strnlen(od_settings.rip_clear_extra, sizeof od_settings.rip_clear_extra)));
  }
  odk::flush_output();
}

void od_clr_line() {
  odk::ensure_started();
  auto &out = odk::output();
  odk::sync_remote();
  out.writer->clear_to_end_of_line(out.model.col());
  out.model.clear_to_end_of_line();
  odk::flush_output();
}

void od_set_cursor(int row, int col) {
  odk::ensure_started();
  odk::set_cursor(row, col);
  odk::flush_output();
}

void od_get_cursor(int *row, int *col) {
  odk::ensure_started();
  const auto &model = odk::output().model;
  if (row != nullptr) *row = model.row();
  if (col != nullptr) *col = model.col();
}

void od_set_attrib(int attribute) {
  odk::ensure_started();
  if (attribute < 0 || attribute > 0xFF) return;  // -1 is "leave it as it is"
  odk::set_attribute(static_cast<std::uint8_t>(attribute));
  odk::flush_output();
}

void od_scroll(int left, int top, int right, int bottom, int distance, unsigned flags) {
  (void)flags;  // no flags are defined for an 80x25 screen without local windows
  odk::ensure_started();
  auto &out = odk::output();
  const odk::Region region = out.model.clamp(odk::Region{left, top, right, bottom});
  if (!out.writer->can_address() || distance == 0 || region.left > region.right ||
      region.top > region.bottom) {
    return;
  }
  if (distance > 0) {
    out.model.scroll_up(region, distance);
  } else {
    out.model.scroll_down(region, -distance);
  }
  // Opened lines take the current attribute, on the remote as in the model.
  odk::send_attribute(out.model.attribute());
  if (!out.writer->scroll(region.left, region.top, region.right, region.bottom, distance))
    odk::repaint(region);
  odk::flush_output();
}

bool od_set_scroll_region(int top, int bottom) {
  odk::ensure_started();
  auto &out = odk::output();
  if (!out.writer->can_address() || out.writer->dialect() != odk::Dialect::ansi) return false;
  if (top < 1 || bottom > out.model.rows() || top >= bottom) return false;
  if (top != out.model.region_top() || bottom != out.model.region_bottom())
    odk::set_scroll_region(top, bottom);
  odk::flush_output();
  return true;
}

void od_get_scroll_region(int *top, int *bottom) {
  odk::ensure_started();
  const auto &model = odk::output().model;
  if (top != nullptr) *top = model.region_top();
  if (bottom != nullptr) *bottom = model.region_bottom();
}

void od_draw_box(int left, int top, int right, int bottom) {
  odk::ensure_started();
  auto &out = odk::output();
  const odk::Region region{left, top, right, bottom};
  if (!out.writer->can_address() || left < 1 || top < 1 || right > odk::kScreenCols ||
      bottom > out.model.rows() || left >= right || top >= bottom) {
    return;
  }
  odk::draw_frame_into_model(odk::screen_model(), region, out.model.attribute(), od_settings.box_chars,
                             out.model.attribute());
  odk::repaint(region);
  odk::flush_output();
}

// ---- Saved screens ----

// Buffer layout: rows 1 to 25 as 4000 bytes of cells, row by row, glyph then
// attribute; the cursor row, the cursor column, the current attribute, the
// scrolling region's first and last row and the screen's rows; then rows 26
// to kMaxRows as the first 25 (blank beyond the screen's rows).
namespace {

constexpr std::size_t kTrailer = 4000;
constexpr std::size_t kTallRows = kTrailer + 6;

std::size_t cell_offset(int row, int col) {
  const std::size_t cell = static_cast<std::size_t>((row - 1) * odk::kScreenCols + (col - 1)) * 2;
  return row <= odk::kScreenRows ? cell : kTallRows + cell - kTrailer;
}

static_assert(kTallRows + (odk::kMaxRows - odk::kScreenRows) * odk::kScreenCols * 2 == OD_SCREEN_BUFFER_SIZE);

bool is_blank_after_clear(const odk::Cell &cell) {
  return cell.glyph == ' ' && cell.attr == odk::kDefaultAttribute;
}

}  // namespace

bool od_save_screen(void *buffer) {
  if (!buffer) return false;
  auto *bytes = static_cast<std::uint8_t *>(buffer);
  const auto &model = odk::output().model;
  for (int r = 1; r <= odk::kMaxRows; ++r) {
    for (int c = 1; c <= odk::kScreenCols; ++c) {
      const odk::Cell cell = r <= model.rows() ? model.cell(r, c) : odk::Cell{};
      bytes[cell_offset(r, c)] = cell.glyph;
      bytes[cell_offset(r, c) + 1] = cell.attr;
    }
  }
  bytes[kTrailer] = static_cast<std::uint8_t>(model.row());
  bytes[kTrailer + 1] = static_cast<std::uint8_t>(model.col());
  bytes[kTrailer + 2] = model.attribute();
  bytes[kTrailer + 3] = static_cast<std::uint8_t>(model.region_top());
  bytes[kTrailer + 4] = static_cast<std::uint8_t>(model.region_bottom());
  bytes[kTrailer + 5] = static_cast<std::uint8_t>(model.rows());
  return true;
}

bool od_restore_screen(const void *buffer) {
  odk::ensure_started();
  if (!buffer) return false;
  const auto *bytes = static_cast<const std::uint8_t *>(buffer);
  auto &out = odk::output();
  odk::TerminalWriter &w = *out.writer;
  const int rows = out.model.rows();
  // The screen may have changed size since: what fits is put back.
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= odk::kScreenCols; ++c)
      out.model.set_cell(r, c, odk::Cell{bytes[cell_offset(r, c)], bytes[cell_offset(r, c) + 1]});
  }
  const int row = std::clamp<int>(bytes[kTrailer], 1, rows);
  const int col = bytes[kTrailer + 1];
  const std::uint8_t attr = bytes[kTrailer + 2];
  const bool same_size = bytes[kTrailer + 5] == rows;
  const int top = same_size ? bytes[kTrailer + 3] : 1;
  const int bottom = same_size ? bytes[kTrailer + 4] : rows;

  odk::send_attribute(odk::kDefaultAttribute);
  w.clear_screen();
  out.corner = odk::Cell{' ', w.clear_attribute(odk::kDefaultAttribute)};
  if (w.can_address()) {
    // Only what differs from a cleared screen is sent.
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= odk::kScreenCols; ++c) {
        if (!is_blank_after_clear(out.model.cell(r, c))) odk::repaint(odk::Region{c, r, c, r});
      }
    }
    if (top != out.model.region_top() || bottom != out.model.region_bottom())
      odk::set_scroll_region(top, bottom);
  } else {
    // Plain text: the rows once more, down to the saved cursor's row, so that
    // the terminal's cursor ends where the model has it; a plain terminal
    // cannot go back up, so rows below the cursor stay blank (and the model
    // says so).
    const int cursor_row = row;
    for (int r = cursor_row + 1; r <= rows; ++r) {
      for (int c = 1; c <= odk::kScreenCols; ++c)
        out.model.set_cell(r, c, odk::Cell{' ', odk::kDefaultAttribute});
    }
    for (int r = 1; r <= cursor_row; ++r) {
      const std::string text = out.model.row_text(r);
      // Up to column 79: a glyph in column 80 wraps on some terminals only.
      const std::size_t last = text.find_last_not_of(' ');
      std::size_t end = last == std::string::npos ? 0 : std::min<std::size_t>(last + 1, odk::kScreenCols - 1);
      if (r == cursor_row) {
        // The cursor's row up to the cursor, or past it and back with
        // backspaces, which never leave the row.
        const std::size_t at = static_cast<std::size_t>(std::clamp(col, 1, odk::kScreenCols) - 1);
        end = std::max(end, std::min<std::size_t>(at, odk::kScreenCols - 1));
        for (std::size_t c = 0; c < end; ++c) w.glyph(static_cast<std::uint8_t>(text[c]));
        for (std::size_t c = end; c > at; --c) w.control('\b');
      } else {
        for (std::size_t c = 0; c < end; ++c) w.glyph(static_cast<std::uint8_t>(text[c]));
        w.control('\r');
        w.control('\n');
      }
    }
  }
  out.model.set_cursor(row, col);
  odk::set_attribute(attr);
  odk::flush_output();
  return true;
}
