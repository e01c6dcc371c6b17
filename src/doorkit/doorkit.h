// The door kit: owns the caller's terminal, the local console, the connection,
// the kit's log, its configuration reading and the local status line.
// Rows and columns are 1-based; attributes are IBM text attributes (bit 7 blink,
// bits 4-6 background, bit 3 intensity, bits 0-2 foreground). One thread only.
// Only the program's subsystems call these; the kit calls back through od_settings.
// What else the program needs of the kit is in services.h, the test seam in
// testing.h; nothing outside the kit includes the headers of its layers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "doorkit/input/extended_keys.h"

// The characters a remote caller's terminal speaks (RemoteUTF8): code page 437
// as it is, UTF-8 both ways, or automatic: code page 437 until the program
// asks his terminal (odk::probe_caller_utf8) and switches it.
enum class OdUtf8 : std::uint8_t { no, yes, automatic };

// Where the caller's session runs. Detected by od_init unless forced local.
enum class OdConnection : std::uint8_t {
  local,     // the console on stdin/stdout (also when force_local is set)
  terminal,  // remote on a terminal or pseudo-terminal (raw mode)
  pipe,      // remote on a pipe, used as it is
  telnet,    // remote on a TCP socket speaking telnet
  memory,    // tests: input fed and output captured in memory (doorkit/testing.h)
};

// Which serial driver the kit used; nothing here drives a port, so it is none.
enum class OdSerialDriver : std::uint8_t { none, fossil, internal };

using OdConfigCallback = void (*)(char *keyword, char *options);
using OdBeforeExit = void (*)();
using OdWhileWaiting = void (*)();

// The control record: the settings the program makes and the values the kit
// keeps about the caller. Text fields are NUL-terminated.
struct OdSettings {
  // The caller and his terminal.
  char info_path[60] = "";           // door-information path: the LORD directory player files come from
  char program_name[40] = "";        // program name, shown on the status line and in the log
  char caller_name[36] = "";         // caller's name
  char caller_alias[36] = "";        // caller's alias
  char caller_location[26] = "";     // caller's location text, shown on the status line
  int minutes_left = 60;             // minutes left; counted down by the kit
  bool term_ansi = false;            // ANSI graphics
  bool term_avatar = false;          // AVATAR graphics
  bool term_rip = false;             // RIP graphics
  bool caller_clears_screen = true;  // the caller wants screens cleared
  int node_number = 0;               // node number
  // The serial line as the hand-off gives it (the kit drives no port itself).
  int port = 0;                                         // serial port, COM1 = 0; -1 none
  long baud = 0;                                        // connection rate, 0 local
  unsigned port_address = 0;                            // I/O base address from NODE<n>.DAT, 0 default
  int port_irq = 0;                                     // IRQ from NODE<n>.DAT, 0 default
  OdSerialDriver serial_driver = OdSerialDriver::none;  // driver actually used
  // Start-up and exit.
  char config_file[128] = "";                  // configuration file read by od_init
  OdConfigCallback config_callback = nullptr;  // gets lines whose keyword the kit does not use
  char log_file[128] = "";                     // log file
  bool log_disabled = false;                   // DisableLogging
  OdBeforeExit before_exit = nullptr;          // run once by od_exit
  bool no_drop_file = false;                   // read no drop file: the program fills this record
  bool force_local = false;                    // local mode whatever the connection
  // Called at least once a second while the kit waits for the caller's key
  // (od_get_key(true), od_input_str, od_get_answer...); it may throw to
  // abandon the wait, the kit holding nothing across it.
  OdWhileWaiting while_waiting = nullptr;
  // Sysop settings the kit reads from the configuration file.
  char sysop_name[40] = "";
  char system_name[40] = "";
  int inactivity_seconds = 200;            // seconds without a key before the call ends; 0 disables
  OdUtf8 utf8_remote = OdUtf8::automatic;  // remote callers' characters (RemoteUTF8)
  // Display.
  char status_help[80] = "";  // help text of the local status line
  bool status_personality = true;
  bool status_shown = true;            // local status line shown (F10 hides it)
  bool page_pausing = true;            // pause od_send_file output by pages
  char rip_clear_extra[40] = "";       // RIP text sent after every RIP screen clear
  bool colour_prefix_enabled = false;  // single-character colour prefix (off in this program)
  char colour_delimiter = '`';         // colour-description delimiter of od_printf
  char box_chars[8] = {'\xDA', '\xC4', '\xBF', '\xB3', '\xC0', '\xD9', '\xC4', '\xB3'};
  // State the kit keeps.
  OdConnection connection_kind = OdConnection::local;
  bool started = false;
  std::uint8_t current_attribute = 0x07;  // attribute the caller's terminal shows now
  // The caller's screen as the kit learnt it (telnet's window size, a
  // terminal's size; 80x25 when nothing is known), and the rows the kit's
  // screen uses: his own when he has at least 24 rows of 80 columns (at most
  // 100), otherwise 25. They follow his changes of size.
  int caller_rows = 25;
  int caller_cols = 80;
  int screen_rows = 25;
};

extern OdSettings od_settings;

// Session.
void od_init();  // starts once; other calls start it implicitly
// Reads the configuration file (config_file) now, as od_init does first, for a
// program that must know a setting before it starts the session. od_init reads
// it again. False when there is no such file.
bool od_read_config();
[[noreturn]] void od_exit(int errorlevel, bool hang_up);
void od_kernel();  // periodic work: input, carrier, time, inactivity, status line
// Something arrived for the caller that he is reading (a chat line, an action):
// it counts as activity for the inactivity limit, as a key does. His time left
// runs on regardless.
void od_count_activity();
int od_input_fd();  // descriptor to poll for caller input, -1 when none
// Milliseconds until od_kernel next has work of its own while nobody types (a
// minute of the caller's time, the inactivity warning or end, a held Escape):
// a wait that lasts this long and then runs od_kernel misses nothing of the kit's.
int od_kernel_due_ms();

// Output.
void od_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void od_putch(int ch);
void od_repeat(char ch, std::uint8_t times);
void od_disp_emu(const char *text, bool remote_echo);
bool od_send_file(const char *filename);  // false when no file could be shown
void od_clr_scr();
void od_clr_line();
void od_set_cursor(int row, int col);
void od_get_cursor(int *row, int *col);  // where the caller's cursor is, as the kit's screen model has it
void od_set_attrib(int attribute);
void od_scroll(int left, int top, int right, int bottom, int distance, unsigned flags);
void od_draw_box(int left, int top, int right, int bottom);
void *od_window_create(int left, int top, int right, int bottom, const char *title, int border_colour,
                       int title_colour, int inside_colour, int reserved);
bool od_window_remove(void *window);
// Cells of every row the kit keeps (a tall screen too), cursor, attribute,
// scrolling region and rows; the first 4000 bytes are rows 1-25 as ever.
constexpr std::size_t OD_SCREEN_BUFFER_SIZE = 4006 + (100 - 25) * 80 * 2;
bool od_save_screen(void *buffer);
bool od_restore_screen(const void *buffer);
int od_popup_menu(const char *title, const char *items, int left, int top, int level, unsigned flags);
// The kit's own: rows top..bottom scroll by themselves, the rows outside stay
// put (a line feed on row `bottom` scrolls only the region). ANSI callers
// only: false elsewhere, or for a region that is not within the caller's
// rows, and the whole screen stays the region. od_clr_scr makes the whole
// screen the region again; od_save_screen keeps it and od_restore_screen puts
// it back. Rows above the region are drawn again after it scrolled, for
// terminals that ignore the region.
bool od_set_scroll_region(int top, int bottom);
void od_get_scroll_region(int *top, int *bottom);

// Input.
int od_get_key(bool wait);  // 0 when none waiting and !wait; ExtendedKey for extended keys
char od_get_answer(const char *options);
void od_clear_keybuffer();
void od_input_str(char *buffer, int max_length, unsigned char min_char, unsigned char max_char);
constexpr unsigned EDIT_START_FROM_TEXT = 0x0004;   // start from the existing text
constexpr unsigned EDIT_ESCAPE_CANCELS = 0x0020;    // Escape cancels and restores
constexpr unsigned EDIT_ACCEPT_WHEN_FULL = 0x0080;  // accept when the field is full
constexpr unsigned EDIT_FIRST_KEY_CLEARS = 0x0100;  // first ordinary key clears the field
constexpr int EDIT_RESULT_ERROR = 0;
constexpr int EDIT_RESULT_CANCELLED = 1;
constexpr int EDIT_RESULT_ACCEPTED = 2;
int od_edit_str(char *buffer, const char *format, int row, int col, std::uint8_t normal_colour,
                std::uint8_t highlight_colour, char blank, unsigned flags);

// Log.
void od_log_write(const char *text);
