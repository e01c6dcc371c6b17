// od_edit_str in a memory session: keys in, the buffer, the result and the
// field on the screen out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "doorkit/doorkit.h"
#include "doorkit/testing.h"

namespace {

// Scripts keystrokes for od_edit_str and checks what comes back: the return value, the edited
// buffer and the cells drawn on an in-memory screen. A session is started with begin() and the
// keys are queued with feed() before the call, because the editor reads until a key ends it. If
// the keys run out while the field is open, the session ends with the ExitCalled exception. The
// table-driven test covers keys and flags, and the later tests look at drawing, cancelling and
// refusal.
constexpr std::uint8_t kNormal = 0x07;
constexpr std::uint8_t kHighlight = 0x70;

struct EditCase {
  const char *name;
  const char *start;
  const char *format;
  unsigned flags;
  std::string keys;
  // The plain return value: 2 where Enter or a full field accepted the text, 1 where Escape
  // cancelled it.
  int result;
  const char *text;
};

// These are std::string objects rather than literals so that the cases can join them with +, which
// two literals do not allow.
const std::string left = "\x1b[D", right = "\x1b[C", home = "\x1b[H", end = "\x1b[F", ins = "\x1b[2~",
                  del = "\x1b[3~";

TEST(EditStr, KeysEditTheField) {
  // Text taken from the buffer opens with the cursor after its last character. So "ac" with left
  // and b gives "abc", and in the cursor key case c lands at the end, z at the front, and the
  // surplus arrows change nothing. Where a letter such as c or b follows a hex escape, the literal
  // is split, since the compiler would read the letter as another hex digit.
  const EditCase cases[] = {
      {"starts empty without the edit flag", "old", "??????", 0, "new\r", 2, "new"},
      {"starts from the text with the edit flag", "old", "??????", EDIT_START_FROM_TEXT, "er\r", 2, "older"},
      {"insert mode is on at first", "ac", "??????", EDIT_START_FROM_TEXT, left + "b\r", 2, "abc"},
      {"insert key switches to overwrite", "abc", "??????", EDIT_START_FROM_TEXT, home + ins + "XY\r", 2,
       "XYc"},
      {"overwrite past the end appends", "ab", "????", EDIT_START_FROM_TEXT, ins + "cd\r", 2, "abcd"},
      {"home, end, delete", "abcd", "??????", EDIT_START_FROM_TEXT, home + del + end + "!\r", 2, "bcd!"},
      {"backspace erases left of the cursor", "abcd", "??????", EDIT_START_FROM_TEXT, left + "\b\b\r", 2,
       "ad"},
      {"backspace at the start does nothing", "ab", "????", EDIT_START_FROM_TEXT, home + "\b\r", 2, "ab"},
      {"cursor keys stop at the ends", "ab", "????", EDIT_START_FROM_TEXT,
       right + right + "c" + home + left + left + "z\r", 2, "zabc"},
      {"ctrl-Y erases everything", "abc", "????", EDIT_START_FROM_TEXT, "\x19xy\r", 2, "xy"},
      {"a full field takes no more", "", "???", 0, "abcdef\r", 2, "abc"},
      {"insert into a full field is refused", "abc", "???", EDIT_START_FROM_TEXT, home + "z\r", 2, "abc"},
      {"auto enter when full", "", "???", EDIT_ACCEPT_WHEN_FULL, "abc", 2, "abc"},
      {"auto delete: first ordinary key clears", "old", "??????",
       EDIT_START_FROM_TEXT | EDIT_FIRST_KEY_CLEARS, "n\r", 2, "n"},
      {"auto delete: a movement key first keeps the text", "old", "??????",
       EDIT_START_FROM_TEXT | EDIT_FIRST_KEY_CLEARS, end + "s\r", 2, "olds"},
      {"escape cancels with the flag", "keep", "??????", EDIT_START_FROM_TEXT | EDIT_ESCAPE_CANCELS,
       "\bzz\x1b", 1, "keep"},
      {"escape is ignored without the flag", "ab", "??????", EDIT_START_FROM_TEXT,
       std::string("\x1b") + "c\r", 2, "abc"},
      {"control characters are not typed", "", "????", 0, std::string("a\x01\x02") + "b\r", 2, "ab"},
      {"text longer than the field is cut", "abcdefgh", "????", EDIT_START_FROM_TEXT, "\r", 2, "abcd"},
  };
  for (const EditCase &c : cases) {
    od_testing::begin();
    od_testing::feed(c.keys);
    char buffer[64];
    // The buffer is both input and output, so the start text is copied into writable memory for
    // the call to edit.
    std::strcpy(buffer, c.start);
    EXPECT_EQ(od_edit_str(buffer, c.format, 5, 10, kNormal, kHighlight, '.', c.flags), c.result) << c.name;
    EXPECT_STREQ(buffer, c.text) << c.name;
  }
}

TEST(EditStr, FieldIsHighlightedWhileEditedAndNormalAfter) {
  od_testing::begin();
  // There is no Enter here, so the editor is still waiting when the keys run out and the open
  // field can be inspected.
  od_testing::feed("ab");
  char buffer[16] = "";
  try {
    od_edit_str(buffer, "?????", 3, 20, kNormal, kHighlight, '.', 0);
  } catch (const od_testing::ExitCalled &) {
    // the fed keys ran out while the field was open: look at it as it was
  }
  // Index 19 is column 20. The format is five wide, so two typed letters leave three fill dots,
  // and the cursor waits at column 20 + 2 = 22.
  EXPECT_EQ(od_testing::screen_row(3).substr(19, 5), "ab...");
  EXPECT_EQ(od_testing::screen_attribute(3, 20), kHighlight);
  EXPECT_EQ(od_testing::screen_attribute(3, 24), kHighlight);
  EXPECT_EQ(od_testing::cursor_row(), 3);
  EXPECT_EQ(od_testing::cursor_col(), 22);

  od_testing::begin();
  od_testing::feed("ab\r");
  // The buffer is reused without clearing it, which works because flags 0 makes the field start
  // empty.
  od_edit_str(buffer, "?????", 3, 20, kNormal, kHighlight, '.', 0);
  // The slice covers columns 19 to 26, so it shows that the fill dots are gone and that the
  // neighbouring cells stayed blank.
  EXPECT_EQ(od_testing::screen_row(3).substr(18, 8), " ab     ");
  EXPECT_EQ(od_testing::screen_attribute(3, 20), kNormal);
  EXPECT_EQ(od_testing::screen_attribute(3, 24), kNormal);
}

TEST(EditStr, CancelShowsTheOriginalTextAgain) {
  od_testing::begin();
  // Ctrl-Y empties the field, xyz replaces the text, and Escape then has to undo both on the
  // screen.
  od_testing::feed("\x19xyz\x1b");
  char buffer[16] = "orig";
  EXPECT_EQ(od_edit_str(buffer, "??????", 1, 1, kNormal, kHighlight, '_',
                        EDIT_START_FROM_TEXT | EDIT_ESCAPE_CANCELS),
            EDIT_RESULT_CANCELLED);
  // The field covers columns 1 to 6, so the two cells after "orig" prove that the '_' fill was
  // replaced by blanks.
  EXPECT_EQ(od_testing::screen_row(1).substr(0, 7), "orig   ");
}

TEST(EditStr, NeedsAddressableTerminalAndAFieldOnTheScreen) {
  char buffer[16] = "x";
  od_testing::begin(od_testing::Terminal{false, false, false});
  // No keys are fed before this call, so returning an error rather than throwing ExitCalled shows
  // that it gives up before waiting for a key.
  EXPECT_EQ(od_edit_str(buffer, "???", 1, 1, kNormal, kHighlight, ' ', 0), EDIT_RESULT_ERROR);
  od_testing::begin(od_testing::Terminal{false, true, false});
  od_testing::feed("\r");
  EXPECT_EQ(od_edit_str(buffer, "???", 1, 1, kNormal, kHighlight, ' ', 0), EDIT_RESULT_ACCEPTED);
  od_testing::begin();
  // The default screen has 25 rows, so row 26 lies just below it.
  EXPECT_EQ(od_edit_str(buffer, "???", 26, 1, kNormal, kHighlight, ' ', 0), EDIT_RESULT_ERROR);
  EXPECT_EQ(od_edit_str(buffer, "", 1, 1, kNormal, kHighlight, ' ', 0), EDIT_RESULT_ERROR);
  od_testing::feed("abcdef\r");  // a field running past column 80 ends there
  // Columns 78 to 80 leave three cells of the six in the format: abc fits, def is refused, and
  // Enter accepts.
  EXPECT_EQ(od_edit_str(buffer, "??????", 1, 78, kNormal, kHighlight, ' ', 0), EDIT_RESULT_ACCEPTED);
  EXPECT_STREQ(buffer, "abc");
}

}  // namespace
