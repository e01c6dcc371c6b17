// od_edit_str: a one-line field edited in place at a screen position. Every
// format character is one position that takes any printable character ('?' is
// the only format character the program uses; the others are read the same
// way). The field shows in the highlight colour with the blank character in
// unused positions while it is edited, and in the normal colour with blanks
// when it is left.
#include <cstring>
#include <string>

#include "doorkit/calls/output.h"
#include "doorkit/calls/session.h"
#include "doorkit/doorkit.h"
#include "doorkit/terminal/screen_model.h"

namespace {

constexpr int kEnter = '\r';
constexpr int kBackspace = '\b';
constexpr int kEscape = 27;
constexpr int kCtrlY = 25;

// Holds the text and cursor of one field and repaints it after each change. Two rules hold between
// calls: text_ is never longer than width_, and cursor_ stays from 0 to text_.size(), where the
// last value means just after the text.
class FieldEditor {
 public:
  FieldEditor(int row, int col, int width, std::uint8_t normal, std::uint8_t highlight, char blank)
      : row_(row), col_(col), width_(width), normal_(normal), highlight_(highlight), blank_(blank) {}

  // Cuts the text to the width and puts the cursor behind it. Cancelling calls this again to put
  // the original text back on screen; the insert mode is left as it was.
  void start(const std::string &text) {
    text_ = text.substr(0, static_cast<std::size_t>(width_));
    cursor_ = static_cast<int>(text_.size());
    draw(highlight_, blank_);
  }

  const std::string &text() const { return text_; }
  bool full() const { return static_cast<int>(text_.size()) >= width_; }

  // One key; false when it is not an editing key.
  bool edit(int key) {
    switch (key) {
      case EXT_KEY_LEFT:
        if (cursor_ > 0) --cursor_;
        break;
      case EXT_KEY_RIGHT:
        if (cursor_ < static_cast<int>(text_.size())) ++cursor_;
        break;
      case EXT_KEY_HOME:
        cursor_ = 0;
        break;
      case EXT_KEY_END:
        cursor_ = static_cast<int>(text_.size());
        break;
      case EXT_KEY_INSERT:
        inserting_ = !inserting_;
        break;
      case EXT_KEY_DELETE:
        if (cursor_ < static_cast<int>(text_.size())) text_.erase(static_cast<std::size_t>(cursor_), 1);
        break;
      case kBackspace:
        // The cursor steps back first, so the character erased is the one to its left: with "abc"
        // and the cursor at 2, "b" goes and the cursor ends at 1.
        if (cursor_ > 0) text_.erase(static_cast<std::size_t>(--cursor_), 1);
        break;
      case kCtrlY:
        clear();
        break;
      default:
        return false;
    }
    draw(highlight_, blank_);
    return true;
  }

  // Inserting into a full field drops the key, while overwriting still works there because the
  // length does not grow. With "abc" in a width of 3 and the cursor at 1, overwriting with "X"
  // gives "aXc" and the cursor at 2. At the end of the text both modes append.
  void type(char c) {
    std::size_t at = static_cast<std::size_t>(cursor_);
    if (inserting_ || at >= text_.size()) {
      if (full()) return;
      text_.insert(at, 1, c);
    } else {
      text_[at] = c;
    }
    ++cursor_;
    draw(highlight_, blank_);
  }

  // Does not repaint; both callers draw afterwards, through edit() or type().
  void clear() {
    text_.clear();
    cursor_ = 0;
  }

  void leave() { draw(normal_, ' '); }

 private:
  void draw(std::uint8_t attribute, char blank) {
    odk::set_cursor(row_, col_);
    odk::set_attribute(attribute);
    for (int i = 0; i < width_; ++i) {
      char c = i < static_cast<int>(text_.size()) ? text_[static_cast<std::size_t>(i)] : blank;
      odk::emit_glyph(static_cast<std::uint8_t>(c));
    }
    // After a full field the cursor would stand one column past its end, so it is shown on the
    // last position instead: width 5 and cursor_ 5 give col_ + 4.
    odk::set_cursor(row_, col_ + (cursor_ < width_ ? cursor_ : width_ - 1));
    odk::flush_output();
  }

  int row_;
  int col_;
  int width_;
  std::uint8_t normal_;
  std::uint8_t highlight_;
  char blank_;
  std::string text_;
  int cursor_ = 0;
  bool inserting_ = true;
};

bool printable(int key) {
  return key >= 0x20 && key <= 0xFF && key != 0x7F;
}

}  // namespace

int od_edit_str(char *buffer, const char *format, int row, int col, std::uint8_t normal_colour,
                std::uint8_t highlight_colour, char blank, unsigned flags) {
  odk::ensure_started();
  if (buffer == nullptr || format == nullptr) return EDIT_RESULT_ERROR;
  if (!od_settings.term_ansi && !od_settings.term_avatar && !od_settings.term_rip) return EDIT_RESULT_ERROR;
  if (row < 1 || row > odk::kScreenRows || col < 1 || col > odk::kScreenCols) return EDIT_RESULT_ERROR;
  int width = static_cast<int>(std::strlen(format));
  // A field may not run past the right edge: on 80 columns, one starting at column 78 keeps at
  // most 3 positions.
  if (width > odk::kScreenCols + 1 - col) width = odk::kScreenCols + 1 - col;
  if (width <= 0) return EDIT_RESULT_ERROR;

  const std::string original = buffer;
  FieldEditor field(row, col, width, normal_colour, highlight_colour, blank);
  field.start((flags & EDIT_START_FROM_TEXT) != 0 ? original : std::string());
  bool first_key = true;
  int result = EDIT_RESULT_ACCEPTED;
  for (;;) {
    int key = od_get_key(true);
    // Whatever key comes first uses this up, so moving the cursor before typing keeps the text
    // even with EDIT_FIRST_KEY_CLEARS.
    bool was_first = first_key;
    first_key = false;
    if (key == kEnter) break;
    if (key == kEscape) {
      if ((flags & EDIT_ESCAPE_CANCELS) == 0) continue;
      result = EDIT_RESULT_CANCELLED;
      field.start(original);
      break;
    }
    if (field.edit(key)) continue;
    if (!printable(key)) continue;
    if (was_first && (flags & EDIT_FIRST_KEY_CLEARS) != 0) field.clear();
    field.type(static_cast<char>(key));
    if ((flags & EDIT_ACCEPT_WHEN_FULL) != 0 && field.full()) break;
  }
  field.leave();
  if (result == EDIT_RESULT_ACCEPTED) {
    // The buffer is written only on acceptance and must have room for the width plus the
    // terminator.
    std::memcpy(buffer, field.text().c_str(), field.text().size() + 1);
  }
  return result;
}
