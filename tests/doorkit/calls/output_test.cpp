#include "doorkit/calls/output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "doorkit/calls/output_fixture.h"
#include "doorkit/doorkit.h"

namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// Cells as the caller sees them: the foreground of a blank does not show.
bool same_cells(const odk::ScreenModel &a, const odk::ScreenModel &b) {
  const auto visible = [](odk::Cell cell) {
    if (cell.glyph == ' ') cell.attr &= 0xF0;
    return cell;
  };
  for (int r = 1; r <= odk::kScreenRows; ++r) {
    for (int c = 1; c <= odk::kScreenCols; ++c) {
      if (!(visible(a.cell(r, c)) == visible(b.cell(r, c)))) {
        ADD_FAILURE() << "cell " << r << "," << c << ": glyph " << int{a.cell(r, c).glyph} << " attr "
                      << int{a.cell(r, c).attr} << " against glyph " << int{b.cell(r, c).glyph} << " attr "
                      << int{b.cell(r, c).attr};
        return false;
      }
    }
  }
  return true;
}

using Printf = OutputTest;

TEST_F(Printf, ColourDescriptionsSetTheAttributeOfTheTextAfterThem) {
  struct Case {
    char delimiter;
    const char *text;
    int attr;  // of the X
  };
  const Case cases[] = {
      {'`', "`bright green`X", 0x0A},
      {'`', "`bright green``X", 0x0A},   // "`" alone after a description is text
      {'`', "`bright green```X", 0x07},  // "``" resets
      {'`', "`bright white on flashing red`X", 0xCF},
      {'`', "`Dark Green`X", 0x02},
      {'`', "`dark blue on white`X", 0x71},
      {'~', "~Bright Green~X", 0x0A},
      {'~', "`red`X", 0x07},  // backquote is text while the delimiter is a tilde
  };
  for (const auto &c : cases) {
    start(Caller{});
    od_settings.colour_delimiter = c.delimiter;
    od_printf("%s", c.text);
    const std::string shown = row(1);
    const std::size_t x = shown.find('X');
    ASSERT_NE(x, std::string::npos) << c.text;
    EXPECT_EQ(odk::screen_model().cell(1, static_cast<int>(x) + 1).attr, c.attr) << c.text;
    EXPECT_EQ(od_settings.current_attribute, c.attr) << c.text;
  }
}

TEST_F(Printf, DelimitersAreTextAndColourIsSentOnlyWhenItChanges) {
  od_printf("a`b");
  EXPECT_EQ(row(1), padded("a`b"));
  od_printf("`bright green``bright green`x%s`green`y`green`z\n\r", "`bright green`w");
  EXPECT_EQ(row(1), padded("a`bxwyz"));
  EXPECT_EQ(take(), "a`b\x1B[1;32mxw\x1B[0;32myz\n\r");
}

TEST_F(Printf, ControlBytesFromDataNeverReachTheCallerRaw) {
  std::string data;
  for (int ch = 0; ch < 0x20; ++ch) {
    if (ch != '\r' && ch != '\n' && ch != '\b' && ch != '\t' && ch != '\a') data += static_cast<char>(ch);
  }
  data += '\x7F';
  data += "\x1B[2J\x16\x01\x1F\x19X\x50\x0C";
  for (Caller caller :
       {Caller{true, false, false}, Caller{false, true, false}, Caller{false, false, false}}) {
    start(caller);
    od_settings.colour_delimiter = '\0';
    od_printf("%s", data.c_str() + 1);
    od_printf("%c|", 0);  // NUL ends a C string; this one comes as its own argument
    const std::string sent = take();
    // The terminal shows the text on one line in the attribute it had, nothing cleared or moved.
    remote_parser_.feed(remote_, sent);
    EXPECT_EQ(remote_.row(), 1);
    EXPECT_EQ(remote_.col(), static_cast<int>(data.size()) + 2);
    for (int c = 1; c < remote_.col(); ++c) {
      const auto glyph = remote_.cell(1, c).glyph;
      EXPECT_TRUE(glyph >= 0x20 && glyph != 0x7F) << "column " << c;
    }
    if (!caller.avatar) {
      for (char c : sent) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && !(caller.ansi && c == '\x1B'));
    }
    // The model keeps the glyphs themselves.
    EXPECT_EQ(odk::screen_model().cell(1, 1).glyph, 0x01);
    EXPECT_EQ(odk::screen_model().cell(1, 22).glyph, 0x1B);
  }
}

TEST_F(Printf, LongTextFlowsOverLinesAsItIs) {
  // Each line wraps by itself, on terminals that wrap at once and on those
  // that wait for the next glyph alike: nothing is added and nothing cut.
  const std::string text(3000, 'x');
  od_printf("%s%s", text.c_str(), "END");
  EXPECT_EQ(take(), text + "END");
  EXPECT_EQ(row(25), padded(std::string(40, 'x') + "END"));
}

TEST_F(Printf, LineEndAfterAFullLineIsPlacedExplicitly) {
  // "\n" after column 80 means a blank line on ANSI.SYS but not elsewhere:
  // the cursor is put where the model has it first.
  od_printf("%s\n\rnext", std::string(80, '-').c_str());
  EXPECT_EQ(take(), std::string(80, '-') + "\x1B[2;1H\n\rnext");
  EXPECT_EQ(row(3), padded("next"));
}

TEST_F(OutputTest, FirstOutputStatesTheAttributeWhereTheCursorIs) {
  odk::reset_output();
  od_printf("hello");
  EXPECT_EQ(take(), "\x1B[0mhello");
}

TEST_F(OutputTest, DialectBytesOfTheCursorAndClearingCalls) {
  struct Case {
    const char *name;
    void (*run)();
    std::string ansi;
    std::string avatar;
    std::string plain;
  };
  const Case cases[] = {
      {"set cursor", [] { od_set_cursor(12, 34); }, "\x1B[12;34H", bytes({0x16, 0x08, 12, 34}), ""},
      {"clear line", [] { od_clr_line(); }, "\x1B[K", bytes({0x16, 0x07}),
       std::string(79, ' ') + std::string(79, '\b')},
      {"clear screen", [] { od_clr_scr(); }, "\x1B[2J\x1B[H", bytes({0x0C, 0x16, 0x01, 0x07}), "\x0C"},
      {"attribute", [] { od_set_attrib(0x1E); }, "\x1B[1;33;44m", bytes({0x16, 0x01, 0x1E}), ""},
      {"repeat", [] { od_repeat('\xC4', 10); }, std::string(10, '\xC4'), bytes({0x19, 0xC4, 10}),
       std::string(10, '\xC4')},
      {"repeat a control", [] { od_repeat('\b', 3); }, "\b\b\b", "\b\b\b", "\b\b\b"},
      {"putch", [] { od_putch('A'); }, "A", "A", "A"},
      {"putch ENQ", [] { od_putch(5); }, "\x05", "\x05", "\x05"},
  };
  for (const auto &c : cases) {
    for (Caller caller :
         {Caller{true, false, false}, Caller{false, true, false}, Caller{false, false, false}}) {
      start(caller);
      // The remote is known: grey on black at home.
      od_set_cursor(1, 1);
      od_set_attrib(0x07);
      odk::writer().assume(1, 1, 0x07);
      take();
      c.run();
      const std::string &expected = caller.ansi ? c.ansi : caller.avatar ? c.avatar : c.plain;
      EXPECT_EQ(take(), expected) << c.name << (caller.ansi ? " ansi" : caller.avatar ? " avatar" : " plain");
    }
  }
}

TEST_F(OutputTest, ClearScreenFollowsTheCallersPreference) {
  od_printf("text");
  take();
  od_settings.caller_clears_screen = false;
  od_clr_scr();
  EXPECT_EQ(take(), "");
  EXPECT_EQ(row(1), padded("text"));

  start(Caller{false, false, true});
  std::snprintf(od_settings.rip_clear_extra, sizeof od_settings.rip_clear_extra, "!|*");
  od_clr_scr();
  EXPECT_EQ(take(), "\x1B[2J\x1B[H!|*");
}

TEST_F(OutputTest, RemoteFollowsTheModelThroughWrapsAndMoves) {
  // Whatever the sequence of calls, the caller's terminal ends up showing the model.
  od_clr_scr();
  od_printf("`bright cyan on blue`%s", std::string(85, '#').c_str());
  od_printf("\n\r`red`tail\b\bXY\tT");
  od_set_cursor(10, 78);
  od_printf("`flashing green`wrapping text");
  od_repeat('=', 100);
  od_set_cursor(24, 1);
  od_printf("`yellow on red`last\n\r\n\r");
  od_clr_line();
  od_set_cursor(2, 10);
  od_clr_line();
  show_remote();
  EXPECT_TRUE(same_cells(odk::screen_model(), remote_));
  EXPECT_EQ(remote_.row(), odk::screen_model().row());
  EXPECT_EQ(remote_.col(), odk::screen_model().col());
  EXPECT_EQ(remote_.attribute(), odk::screen_model().attribute());
}

TEST_F(OutputTest, ScrollMovesTheRegionOnTheCallersScreenToo) {
  for (Caller caller : {Caller{true, false, false}, Caller{false, true, false}}) {
    start(caller);
    od_clr_scr();
    for (int r = 1; r <= 25; ++r) {
      od_set_cursor(r, 1);
      od_printf("`%s`row %d", r % 2 ? "green" : "bright white on blue", r);
    }
    od_set_cursor(23, 5);
    od_scroll(1, 3, 80, 23, 1, 0);
    EXPECT_EQ(row(2), padded("row 2"));
    EXPECT_EQ(row(3), padded("row 4"));
    EXPECT_EQ(row(22), padded("row 23"));
    EXPECT_EQ(row(23), padded(""));
    od_scroll(1, 5, 40, 7, -2, 0);
    EXPECT_EQ(row(5), padded(""));
    EXPECT_EQ(row(7), padded("row 6"));
    show_remote();
    EXPECT_TRUE(same_cells(odk::screen_model(), remote_));
    EXPECT_EQ(remote_.row(), 23);
    EXPECT_EQ(remote_.col(), 5);
  }
}

TEST_F(OutputTest, SaveAndRestoreGiveTheScreenBack) {
  for (Caller caller : {Caller{true, false, false}, Caller{false, true, false}}) {
    start(caller);
    od_printf("`bright yellow on blue`Title\n\r`green`second line");
    od_set_cursor(12, 40);
    od_printf("`flashing red`middle");
    od_set_cursor(25, 1);
    od_printf("`white on green`%s", std::string(79, '*').c_str());  // the bottom row but its last cell
    od_set_cursor(7, 9);
    od_set_attrib(0x4E);
    unsigned char saved[OD_SCREEN_BUFFER_SIZE];
    ASSERT_TRUE(od_save_screen(saved));
    EXPECT_EQ(saved[0], 'T');
    EXPECT_EQ(saved[1], 0x1E);
    EXPECT_EQ(saved[4000], 7);
    EXPECT_EQ(saved[4001], 9);
    EXPECT_EQ(saved[4002], 0x4E);
    const odk::ScreenModel before = odk::screen_model();

    od_clr_scr();
    od_printf("`bright red`something else entirely");
    take();
    ASSERT_TRUE(od_restore_screen(saved));
    EXPECT_TRUE(same_cells(before, odk::screen_model()));
    EXPECT_EQ(odk::screen_model().row(), 7);
    EXPECT_EQ(odk::screen_model().col(), 9);
    EXPECT_EQ(od_settings.current_attribute, 0x4E);

    // The caller sees it repainted from a cleared screen.
    remote_ = odk::ScreenModel{};
    remote_.set_attribute(0x5A);
    show_remote();
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(remote_.row_text(r), before.row_text(r)) << "row " << r;
    EXPECT_EQ(remote_.cell(12, 40).attr, 0x84);
    EXPECT_EQ(remote_.row(), 7);
    EXPECT_EQ(remote_.col(), 9);
    EXPECT_EQ(remote_.attribute(), 0x4E);
  }
}

// A plain terminal cannot be told where its cursor goes: the repaint itself
// has to end where the saved screen had the cursor, or the next text lands
// beside the last row painted.
TEST_F(OutputTest, PlainCallersGetTheTextRepaintedLineByLineUpToTheCursor) {
  struct Case {
    const char *what;
    const char *screen;
    const char *sent;
  };
  const Case cases[] = {
      {"the cursor on the line after the text", "first\n\r\n\rthird line\n\r",
       "\x0C"
       "first\r\n\r\nthird line\r\n"},
      {"the cursor inside a line", "first\n\rprompt: xy\b\b",
       "\x0C"
       "first\r\nprompt: xy\b\b"},
      {"the cursor past the text of its line", "menu\n\rkey:   ",
       "\x0C"
       "menu\r\nkey:   "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    start(Caller{false, false, false});
    od_printf("%s", c.screen);
    unsigned char saved[OD_SCREEN_BUFFER_SIZE];
    od_save_screen(saved);
    const int row = odk::screen_model().row(), col = odk::screen_model().col();
    od_printf("`bright red`Send a personal page (y / N) ?:");
    take();
    od_restore_screen(saved);
    const std::string sent = take();
    EXPECT_EQ(sent, c.sent);
    remote_ = odk::ScreenModel{};
    remote_parser_.feed(remote_, sent);
    EXPECT_EQ(remote_.row(), row);
    EXPECT_EQ(remote_.col(), col);
    EXPECT_EQ(odk::screen_model().row(), row);
    EXPECT_EQ(odk::screen_model().col(), col);
  }
}

TEST_F(OutputTest, DrawBoxUsesTheEightBoxCharactersAndBlanksTheInside) {
  od_printf("xxxxxxxxxx\n\rxxxxxxxxxx\n\rxxxxxxxxxx\n\rxxxxxxxxxx");
  std::memcpy(od_settings.box_chars, "12345678", 8);
  od_set_attrib(0x1F);
  od_set_cursor(20, 20);
  od_draw_box(2, 1, 6, 3);
  EXPECT_EQ(row(1), padded("x12223xxxx"));
  EXPECT_EQ(row(2), padded("x4   8xxxx"));
  EXPECT_EQ(row(3), padded("x5777 6xxx").replace(5, 2, "6x"));
  EXPECT_EQ(odk::screen_model().cell(2, 2).attr, 0x1F);
  EXPECT_EQ(odk::screen_model().row(), 20);  // the cursor stays where it was
  show_remote();
  EXPECT_TRUE(same_cells(odk::screen_model(), remote_));

  start(Caller{false, false, false});
  od_draw_box(2, 1, 6, 3);
  EXPECT_EQ(take(), "");
}

TEST_F(OutputTest, TheLastCellIsNotRedrawnAndTheModelSaysSo) {
  // Drawing the last cell would scroll the caller's screen; what is there
  // stays, and the model holds it, so that a later scroll moves the same.
  for (Caller caller : {Caller{true, false, false}, Caller{false, true, false}}) {
    start(caller);
    od_draw_box(70, 20, 80, 25);
    EXPECT_EQ(odk::screen_model().cell(25, 80).glyph, ' ');
    EXPECT_EQ(odk::screen_model().cell(25, 79).glyph, 0xC4);
    od_set_cursor(25, 1);
    od_printf("\n\r\n\r");
    show_remote();
    EXPECT_TRUE(same_cells(odk::screen_model(), remote_));
  }
}

TEST_F(OutputTest, EmulationStateCarriesOverBetweenCalls) {
  od_disp_emu("abc\x1B[", true);
  od_disp_emu("2;5", true);
  od_disp_emu("H\x1B[1;31mX", true);
  EXPECT_EQ(row(2), padded("    X"));
  EXPECT_EQ(odk::screen_model().cell(2, 5).attr, 0x0C);
  EXPECT_EQ(od_settings.current_attribute, 0x0C);
  EXPECT_EQ(take(), "abc\x1B[2;5H\x1B[1;31mX");  // sent as it came
  // What follows starts from where the codes left the caller's terminal.
  od_printf("Y");
  EXPECT_EQ(take(), "Y");
}

TEST_F(OutputTest, ColoursAfterReverseVideoFromAScreenStillShowAsSet) {
  od_disp_emu("\x1B[31;42m\x1B[7mrev", true);
  od_printf("`bright green`x");
  od_set_attrib(0x1E);
  od_disp_emu("\x1B[1m", true);
  od_printf("y");
  show_remote();
  EXPECT_EQ(remote_.row_text(1), padded("revxy"));
  EXPECT_EQ(remote_.cell(1, 1).attr, 0x42);  // reversed red on green
  EXPECT_EQ(remote_.cell(1, 4).attr, 0x0A);
  EXPECT_EQ(remote_.cell(1, 5).attr, 0x1E);
  EXPECT_EQ(odk::screen_model().cell(1, 5).attr, 0x1E);
}

TEST_F(OutputTest, ReverseVideoCarriesOverBetweenScreenCodes) {
  // Codes sent piece by piece (an archive line by line) keep their modes.
  od_disp_emu("\x1B[31;42m\x1B[7m", true);
  od_disp_emu("a\x1B[27mb", true);
  od_clr_line();
  show_remote();
  EXPECT_EQ(remote_.cell(1, 1).attr, 0x42);
  EXPECT_EQ(remote_.cell(1, 2).attr, 0x24);
  EXPECT_EQ(odk::screen_model().cell(1, 1).attr, 0x42);
  EXPECT_EQ(odk::screen_model().cell(1, 2).attr, 0x24);
  for (int c = 3; c <= 80; ++c) EXPECT_EQ(remote_.cell(1, c).attr, odk::screen_model().cell(1, c).attr);
}

TEST_F(OutputTest, EmulationWithoutEchoOnlyDrawsLocally) {
  od_disp_emu("\x1B[5;5Hlocal", false);
  EXPECT_EQ(row(5), padded("    local"));
  EXPECT_EQ(take(), "");
}

class SendFile : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() /
           ("sendfile-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    OutputTest::TearDown();
  }
  void write(const std::string &name, const std::string &content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::string path(const std::string &name) { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(SendFile, PicksTheBestFormTheCallerTakes) {
  write("SCREEN.RIP", "rip");
  write("SCREEN.AVT", "avt");
  write("screen.ans", "ans");
  write("Screen.Asc", "asc");
  struct Case {
    Caller caller;
    const char *shown;
  };
  const Case cases[] = {
      {{false, false, true}, "rip"},
      {{true, true, false}, "avt"},
      {{true, false, false}, "ans"},
      {{false, false, false}, "asc"},
  };
  for (const auto &c : cases) {
    start(c.caller);
    EXPECT_TRUE(od_send_file(path("SCREEN").c_str()));
    EXPECT_EQ(take(), c.shown);
  }
  // A name with an extension is that file, found without regard to case.
  EXPECT_TRUE(od_send_file(path("SCREEN.ANS").c_str()));
  EXPECT_EQ(take(), "ans");
  EXPECT_FALSE(od_send_file(path("SCREEN.TXT").c_str()));
  EXPECT_FALSE(od_send_file(path("NOTHERE").c_str()));
  EXPECT_EQ(take(), "");
}

TEST_F(SendFile, ShowsTheFileUnchangedUpToCtrlZ) {
  write("ART.ANS",
        "\x1B[2J\x1B[1;33mHello\r\n\x1B[0mWorld\x1A"
        "SAUCE00 description");
  EXPECT_TRUE(od_send_file(path("art").c_str()));
  EXPECT_EQ(take(), "\x1B[2J\x1B[1;33mHello\r\n\x1B[0mWorld");
  EXPECT_EQ(row(1), padded("Hello"));
  EXPECT_EQ(row(2), padded("World"));
  EXPECT_EQ(odk::screen_model().cell(1, 1).attr, 0x0E);
}

TEST_F(SendFile, LongFileIsShownWholeAcrossReads) {
  // Long enough to be read in pieces, with sequences wherever the pieces end.
  std::string art;
  for (int i = 0; art.size() < 20000; ++i)
    art += "\x1B[" + std::to_string(i % 25 + 1) + ";1H\x1B[1;3" + std::to_string(i % 8) + "mline " +
           std::to_string(i);
  write("BIG.ANS", art + "\x1A" + "after the end");
  EXPECT_TRUE(od_send_file(path("BIG").c_str()));
  EXPECT_EQ(take(), art);
  odk::ScreenModel whole;
  odk::EmulationParser().feed(whole, art);
  for (int r = 1; r <= odk::kScreenRows; ++r) EXPECT_EQ(row(r), whole.row_text(r));
}

TEST_F(SendFile, AnsiCallerWithoutAnAnsiFormGetsPlainText) {
  write("ONLY.ASC", "plain\r\n");
  write("ONLY.AVT", "avatar");  // not for an ANSI-only caller
  EXPECT_TRUE(od_send_file(path("ONLY").c_str()));
  EXPECT_EQ(take(), "plain\r\n");
}

}  // namespace

namespace {

TEST_F(OutputTest, WriterFollowsTerminalFlagsChangedDuringTheSession) {
  od_set_cursor(3, 4);
  take();
  od_settings.term_ansi = false;
  od_settings.term_avatar = true;
  od_set_cursor(5, 6);
  EXPECT_EQ(take(), bytes({0x16, 0x08, 5, 6}));
  od_settings.term_avatar = false;
  od_set_cursor(1, 1);  // plain text: no cursor addressing
  od_printf("x");
  EXPECT_EQ(take(), "x");
}

}  // namespace

namespace {

// The scrolling region on the caller's terminal: rows above it stay put while
// it scrolls, on a terminal that honours the region and (drawn again) on one
// that ignores it; a line ending in column 80 of its last row is settled alike
// everywhere. The region goes with a clear, comes back with a restore, and is
// ANSI's alone.
TEST_F(OutputTest, ScrollingRegionKeepsTheRowsAboveIt) {
  for (bool honoured : {true, false}) {
    SCOPED_TRACE(honoured ? "a terminal that takes the region" : "one that ignores it");
    start(Caller{});
    odk::resize_screen(30);
    odk::writer().assume(1, 1, 0x07);
    remote_.resize(30);
    od_printf("`white on blue`the bar``\n\r\n\r");
    ASSERT_TRUE(od_set_scroll_region(3, 30));
    for (int n = 1; n <= 40; ++n) od_printf("line %d\n\r", n);
    od_printf("%s", std::string(80, 'w').c_str());  // ends in column 80 of the last row
    od_set_cursor(5, 1);
    od_printf("on row five");
    std::string sent = take();
    if (!honoured) {
      for (std::size_t at = sent.find("\x1b[3;30r"); at != std::string::npos; at = sent.find("\x1b[3;30r"))
        sent.erase(at, 7);
    }
    remote_parser_.feed(remote_, sent);
    for (int r = 1; r <= 30; ++r) EXPECT_EQ(remote_.row_text(r), row(r)) << "row " << r;
    EXPECT_EQ(row(1), padded("the bar"));
    EXPECT_EQ(row(29), std::string(80, 'w'));
    EXPECT_EQ(row(28), padded("line 40"));
    EXPECT_EQ(remote_.row(), 5);
  }

  unsigned char saved[OD_SCREEN_BUFFER_SIZE];
  od_save_screen(saved);
  od_clr_scr();
  int top = 0, bottom = 0;
  od_get_scroll_region(&top, &bottom);
  EXPECT_EQ(top, 1);
  EXPECT_EQ(bottom, 30);
  take();
  od_restore_screen(saved);
  EXPECT_NE(take().find("\x1b[3;30r"), std::string::npos);
  od_get_scroll_region(&top, &bottom);
  EXPECT_EQ(top, 3);
  EXPECT_EQ(bottom, 30);
  EXPECT_FALSE(od_set_scroll_region(3, 31));

  for (Caller other : {Caller{false, true, false}, Caller{false, false, false}}) {
    start(other);
    EXPECT_FALSE(od_set_scroll_region(3, 25));
    od_get_scroll_region(&top, &bottom);
    EXPECT_EQ(top, 1);
  }
}

}  // namespace
