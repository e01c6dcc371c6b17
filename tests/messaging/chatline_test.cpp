// The chat line's one form: what a node writes is what the relay reads back.
#include "messaging/chatline.h"

#include <gtest/gtest.h>

#include <string>

namespace tarn {
namespace {

TEST(ChatLine, WrittenThenReadBack) {
  struct Case {
    const char *handle, *text;
  };
  const Case cases[] = {
      {"Gorvan", "hello"},
      {"A : B", "c : d"},         // a separator-like text in the handle or the line
      {"Jos\x82", "`red`red``"},  // colours and code page 437 as they were typed
      {"Gorvan", ""},
  };
  for (const Case &c : cases) {
    const std::string line = chat_line(c.handle, c.text);
    EXPECT_EQ(line, std::string("`Bright Green`") + c.handle + "`Dark Green` : " + c.text + "\n\r");
    std::string_view handle, text;
    ASSERT_TRUE(split_chat_line(line, handle, text)) << line;
    EXPECT_EQ(handle, c.handle);
    EXPECT_EQ(text, c.text);
  }
  std::string_view handle, text;
  EXPECT_FALSE(split_chat_line("`bright cyan`Gorvan`cyan` waves at Aldra.\n\r", handle, text));
  EXPECT_FALSE(split_chat_line("`Bright Green`no separator\n\r", handle, text));
}

TEST(ChatLine, RoomLeftForTheText) {
  // 14 + 6 + 15 + 2 bytes of form and handle in a record of 119 and a NUL.
  EXPECT_EQ(chat_line_room("Gorvan", 120), 82);
  EXPECT_EQ(chat_line("Gorvan", std::string(82, 'x')).size(), 119u);
  EXPECT_LT(chat_line_room(std::string(100, 'h'), 120), 0);
}

}  // namespace
}  // namespace tarn
