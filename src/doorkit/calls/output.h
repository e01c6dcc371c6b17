// The kit's output: the door-level calls of doorkit.h (od_printf, od_putch,
// od_set_cursor, ...) over the screen model and the writer of the caller's
// dialect, and the hooks the connection and the kit's other calls use. Rows
// and columns are 1-based. Bytes leave through the sink as code page 437.
//
// Text from data is safe to print. In od_printf text, CR, LF, BS, TAB and BEL
// act as line controls; every other byte below 0x20, 0x7F and ESC is shown as
// a glyph in the model and reaches the caller as a printable stand-in, never
// raw, so no text from a file or another node can start an escape sequence or
// an AVATAR command on the caller's terminal. Only od_disp_emu and od_send_file
// pass codes to the caller unchanged (the program's own codes and the
// sysop's screen files), and od_putch/od_repeat send the program's own
// control characters (such as the ENQ probe) as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "doorkit/terminal/screen_model.h"
#include "doorkit/writer/writer.h"

namespace odk {

// Where the bytes for the caller go (the connection installs it; without one
// they are dropped). Called once per door-level call that produced output.
void set_output_sink(std::function<void(std::string_view)> sink);
// Where a control byte that is no line control (such as ENQ) goes: past any
// translation of glyphs, so that it reaches the caller as the control it is.
// Without one it goes to the output sink.
void set_control_sink(std::function<void(std::string_view)> sink);
ScreenModel &screen_model();
// A fresh model (blank, attribute 0x07, cursor home), emulation state, window
// stack and writer; the writer is chosen from od_settings's terminal flags.
void reset_output();
// Chooses the writer from od_settings.term_rip/term_ansi/term_avatar (RIP
// callers get ANSI for text); nothing is assumed about the remote screen.
void select_writer();
TerminalWriter &writer();

// Building blocks for the kit's other door-level calls (windows, editors,
// menus). They update the model and tell the writer; flush_output() hands the
// bytes to the sink and puts the remote cursor and attribute where the model
// has them. Every public od_* call flushes before it returns.
void emit_glyph(std::uint8_t glyph);      // at the model cursor, model attribute
void emit_text(std::string_view text);    // data text, by the rule above
void emit_control(std::uint8_t control);  // CR LF BS TAB BEL act; others sent raw
void set_attribute(std::uint8_t attr);    // model and od_settings.current_attribute
void set_cursor(int row, int col);        // ignored for plain-text callers
void repaint(Region region);              // sends the model's cells of the region
// The scrolling region, in the model and on the remote (ANSI only; elsewhere
// the whole screen stays the region). Invalid regions are the whole screen.
void set_scroll_region(int top, int bottom);
// The caller's screen has `rows` now (the kit learnt it): the model follows,
// its region becomes the whole screen, and the remote cursor is unknown.
void resize_screen(int rows);
void flush_output();

// What every door-level call does first: starts the session if the program
// has not (a message printed before od_init starts it implicitly) through the
// start the session installed, and lets the writer follow the terminal flags.
void ensure_started();
// The session's start, run by ensure_started while od_settings.started is
// false. The session installs it as the program loads, so that the output never
// calls into the session; without one (the output alone, as the fuzz targets
// use it) nothing is started.
void set_session_start(void (*start)());

}  // namespace odk
