// The colour help of the chat room (/C): the colour-name syntax and every
// colour shown in itself. Texts that show backquoted examples are printed with
// the tilde as the colour delimiter so that their backquotes come out literally.
#include "chat/chat.h"
#include "chat/room.h"
#include "doorkit/doorkit.h"
#include "screen/screen.h"
#include "state/state.h"

namespace tarn {

namespace {

// Sets the colour delimiter and puts the backquote back on every way out.
class DelimiterGuard {
 public:
  // Construction leaves the delimiter as it is; it changes only through the two methods and the
  // destructor.
  DelimiterGuard() = default;
  // A copy would run the destructor too and switch the delimiter back while the original is still
  // printing with tildes.
  DelimiterGuard(const DelimiterGuard &) = delete;
  DelimiterGuard &operator=(const DelimiterGuard &) = delete;
  // This writes a fixed backquote, not the value found at construction, so a guard nested in
  // another's tilde section would end that section early.
  ~DelimiterGuard() { od_settings.colour_delimiter = '`'; }
  void tilde() { od_settings.colour_delimiter = '~'; }
  void backquote() { od_settings.colour_delimiter = '`'; }
};

void at(int row, int col) {
  od_set_cursor(row, col);
}

// Draws the help at fixed screen positions and waits for a key. It clears the screen first and
// relies on ColorHelp to bring the caller's picture back.
void show_window() {
  DelimiterGuard delimiter;
  g_clr_scr();
  // The window takes left, top, right, bottom, the reverse of at(), which takes the row first. Its
  // frame lies on rows 2 and 19, so the text must stay on rows 3 to 18.
  void *window = od_window_create(3, 2, 77, 19, "Color Help Screen", 0x02, 0x0A, 0x02, 0);

  delimiter.tilde();
  at(3, 5);
  od_printf(
      "   ~Bright Green~If you want to use ~Red~C~Blue~O~Bright White~L~Yellow~O~Cyan~R~MAGENTA~S~Bright "
      "Green~ in "
      "your messages, just enclose the ");
  at(4, 5);
  od_printf(" ~bright green~following color names in back-quotes (e.g. `red`) within your message.");
  at(5, 5);
  od_printf("  ~bright green~To use the background colors or modifiers, use the following format");
  at(6, 5);
  od_printf("          ~Bright green~`[Modifier] [Foreground] on [Modifier] [Background]`.");

  delimiter.backquote();
  at(9, 12);
  od_printf("`bright green`%-25s", "Foreground Colors");
  at(9, 47);
  od_printf("`bright green`%-25s", "Background Colors");
  at(10, 5);
  // Each name is padded to ten cells, so the columns start at 5, 15 and 25, and those of the
  // background table at 40, 50 and 60. Black is shown as bright black, since plain black would
  // vanish on a black background.
  od_printf("`bright Black`%-10s`Blue`%-10s`Green`%-10s``", "  Black", "  Blue", "  Green");
  at(10, 40);
  od_printf("`white on black`%-10s`white on blue`%-10s`white on green`%-10s``", "  Black", "  Blue",
            "  Green");
  at(11, 5);
  od_printf("`Cyan`%-10s`red`%-10s`Magenta`%-10s``", "  Cyan", "  Red", "  Magenta");
  at(11, 40);
  od_printf("`white on Cyan`%-10s`white on red`%-10s`white on Magenta`%-10s``", "  Cyan", "  Red",
            "  Magenta");
  at(12, 5);
  od_printf("`brown`%-10s`white`%-10s`yellow`%-10s``", "  Brown", "  White", "  Yellow");
  at(12, 40);
  // White is shown under black text, as white on white could not be read. Yellow appears only
  // among the foregrounds, which leaves this row one name shorter.
  od_printf("`white on brown`%-10s`black on white`%-10s``", "  Brown", "  White");
  at(14, 12);
  od_printf("`bright green`Color Modifiers");
  at(15, 5);
  od_printf("  `Bright green`Bright    `Dark green`Dark    `Green on Flashing`Flashing``");

  delimiter.tilde();
  at(14, 49);
  od_printf("~bright green~%-20s", "Some Examples");
  at(15, 40);
  // Each example names its colour twice: between tildes to set it, between backquotes as the text
  // the caller reads.
  od_printf("~blue on grey~`Blue on grey`~~ ~bright red on blue~`Bright red on blue`~~");
  at(16, 40);
  od_printf("  ~bright white on flashing red~`Bright white on flashing red`~~");

  // The key prompt below takes its colours from backquotes; under the tilde they would be printed
  // as text.
  delimiter.backquote();
  at(18, 25);
  od_printf("`dark green`< `bright green`Press any key to continue`dark green` >");
  od_get_key(true);
  // Without a window the text was still printed, and there is nothing to remove.
  if (window != nullptr) od_window_remove(window);
}

// The same help as running lines, with no cursor positioning, for callers without graphics.
void show_text() {
  DelimiterGuard delimiter;
  od_printf(
      "`Bright Green`Color Help Screen\n\r `Dark Green`(Note: you may not be able to see colors, but others "
      "will)\n\r");

  delimiter.tilde();
  od_printf(
      "   ~Bright Green~If you want to use ~Red~C~Blue~O~Bright White~L~Yellow~O~Cyan~R~MAGENTA~S~Bright "
      "Green~ in "
      "your messages, just enclose the \n\r");
  od_printf(" ~bright green~following color names in back-quotes (e.g. `red`) within your message.\n\r");
  od_printf("  ~bright green~To use the background colors or modifiers, use the following format\n\r");
  od_printf("          ~Bright green~`[Modifier] [Foreground] on [Modifier] [Background]`.\n\r");

  delimiter.backquote();
  od_printf("`bright green`%-25s", "Foreground Colors\n\r");
  od_printf("`bright Black`%-10s`Blue`%-10s`Green`%-10s``\n\r", "  Black", "  Blue", "  Green");
  od_printf("`Cyan`%-10s`red`%-10s`Magenta`%-10s``\n\r", "  Cyan", "  Red", "  Magenta");
  od_printf("`brown`%-10s`white`%-10s`yellow`%-10s``\n\r", "  Brown", "  White", "  Yellow");
  od_printf("`bright green`%-25s", "Background Colors");
  od_printf("`white on black`%-10s`white on blue`%-10s`white on green`%-10s``\n\r", "  Black", "  Blue",
            "  Green");
  od_printf("`white on Cyan`%-10s`white on red`%-10s`white on Magenta`%-10s``\n\r", "  Cyan", "  Red",
            "  Magenta");
  od_printf("`white on brown`%-10s`black on white`%-10s``\n\r", "  Brown", "  White");
  od_printf("`bright green`Color Modifiers");
  od_printf("  `Bright green`Bright    `Dark green`Dark    `Green on Flashing`Flashing``\n\r");

  delimiter.tilde();
  od_printf("~bright green~%-20s", "Some Examples");
  od_printf("~blue on grey~`Blue on grey`~~ ~bright red on blue~`Bright red on blue`~~\n\r");
  od_printf("  ~bright white on flashing red~`Bright white on flashing red`~~\n\r");

  // Switched back before the pause, because the guard's destructor runs only after g_pause has
  // returned.
  delimiter.backquote();
  g_pause();
}

}  // namespace

void ColorHelp() {
  // The picture goes into the shared screen buffer, which the command menu also uses; the menu
  // puts its own picture back before it runs a command, so this save overwrites nothing still
  // needed.
  od_save_screen(screen);
  if (graphics_mode()) {
    show_window();
  } else {
    show_text();
  }
  put_screen_back(screen);
}

}  // namespace tarn
