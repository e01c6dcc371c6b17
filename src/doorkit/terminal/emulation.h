// The terminal emulation of screen files and of the program's own escape codes:
// ANSI.SYS and AVATAR/0 codes read from a byte stream into a ScreenModel. The
// parser keeps its state between feeds, so a sequence may arrive in pieces.
// Which bytes make a sequence is the kit's one grammar (code_grammar.h).
// No I/O, no clock. Used by od_disp_emu and od_send_file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "doorkit/terminal/code_grammar.h"
#include "doorkit/terminal/screen_model.h"

namespace odk {

// Reads bytes by the kit's code grammar (code_grammar.h) and does what they say.
class EmulationParser {
 public:
  using State = CodeGrammar::State;

  // Interprets `bytes` into `screen`. With `stop_at_end_of_file`, a Ctrl-Z in
  // text ends the feed (DOS text files end there; what follows, such as a
  // picture's description record, is not part of the screen). Returns the
  // number of bytes used, Ctrl-Z excluded.
  std::size_t feed(ScreenModel &screen, std::string_view bytes, bool stop_at_end_of_file = false);
  void reset();
  State state() const { return grammar_.state(); }
  // Reverse or concealed video is on: the attribute shown is not the colours
  // set, and SGR changes sent from elsewhere would be read through it.
  bool rendition_modes() const { return reverse_ || concealed_; }
  // The terminal was given a whole attribute (after a reset): the modes are
  // off and the next SGR starts from the attribute the screen shows.
  bool last_shown(std::uint8_t attr) const { return shown_ == attr; }
  void attribute_sent_whole() {
    reverse_ = concealed_ = false;
    shown_.reset();
  }

 private:
  static constexpr std::size_t kMaxParams = 16;
  static constexpr std::size_t kMaxAvatarArgs = 260;

  void dispatch_csi(ScreenModel &screen, std::uint8_t final_byte);
  void select_graphic_rendition(ScreenModel &screen);
  void set_whole_attribute(ScreenModel &screen, std::uint8_t attr);
  void run_avatar_command(ScreenModel &screen);
  int param(std::size_t index, int fallback) const;

  CodeGrammar grammar_;
  std::array<int, kMaxParams> params_{};
  std::size_t param_count_ = 0;
  std::array<std::uint8_t, kMaxAvatarArgs> avatar_args_{};
  std::size_t avatar_arg_count_ = 0;
  std::uint8_t repeat_glyph_ = 0;
  // SGR reverse and concealed video change how colours show without changing
  // the colours set; the model only holds the attribute shown.
  std::uint8_t colours_ = kDefaultAttribute;
  bool reverse_ = false;
  bool concealed_ = false;
  std::optional<std::uint8_t> shown_;  // the attribute last given to the model
};

}  // namespace odk
