// The kit's services beside the od_ calls of doorkit.h: what the program's own
// waits and readers need from the kit's session, its configuration reader and
// its code page 437 table. With doorkit.h (and testing.h for tests) this is the
// kit's whole public face: nothing outside the kit includes the headers of its
// layers. It includes nothing of the kit, so that the kit's layers can declare
// through it what they define. One thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Ctrl-Break (SIGINT) was pressed on the local console and not yet taken: the
// program's millisecond wait ends on it and takes it.
bool odk_break_pending();
void odk_clear_break();

namespace odk {

// The session's clock in milliseconds; in a memory session it moves only when a
// test advances it.
std::uint64_t now_ms();
// Sends what was gathered for the caller: the kit does it before every wait
// and at the end of od_kernel, and the program's own waits do it first. False
// when the caller is gone (the next od_kernel ends the visit).
bool flush_to_caller();
// A memory session's clock moves only here: a wait of the program in a test
// session advances it by what it would have slept.
void memory_advance_clock(std::uint64_t milliseconds);

// The caller's characters. probe_caller_utf8 asks his terminal, from column 1
// of the cursor's row, how far a character of two UTF-8 bytes moves the cursor
// (ESC[6n): 1 when one column (UTF-8), 0 when two (code page 437), -1 when it
// gave no answer within `timeout_ms` on the session's clock or cannot be asked
// (the local console, a caller without ANSI). It switches nothing; the row is
// left cleared with the cursor at its column 1, so it belongs before a screen
// is drawn. Keys typed meanwhile stay keys. set_caller_utf8 switches a remote
// caller's translation both ways (output and typed input); caller_utf8 tells
// how it stands.
int probe_caller_utf8(int timeout_ms);
void set_caller_utf8(bool on);
bool caller_utf8();

// The next key without taking it, waiting up to `wait_ms` on the session's
// clock for one to come; 0 when none came.
int peek_key(int wait_ms);

// A remote caller whose screen is narrower than 80 columns or lower than 24
// rows (as his terminal or telnet client told the kit) reads what size the
// screens need, and the kit waits for a key or a larger screen. Nothing for
// the local console (od_init does its own) or a screen large enough.
void warn_small_screen();

// One line of a configuration file as the kit reads it: a ';' starts a comment
// that runs to the line's end, the first word is the keyword and the rest,
// trimmed, its value.
struct ConfigLine {
  std::string keyword;
  std::string value;
};
// False for a line that holds nothing once the comment is cut off.
bool parse_config_line(std::string_view line, ConfigLine &parsed);
// Reads the whole file in order, as od_init does; false when there is no such file.
bool read_config_file(const char *path);

// What tells that a file was written or replaced: its identity, size and time
// of change. A missing file has the empty stamp.
struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp &) const = default;
};
FileStamp file_stamp(const char *path);

// A running session follows its configuration file: when the file's stamp
// differs from the one it had when last read, od_kernel reads it again and
// applies what can change safely during a visit (InactivityTimeout, and every
// line for the program's callback, which takes only its own keywords); other
// kit keywords wait for the next visit. The path of the file read last.
void follow_config_file();
// From now on the session follows no configuration file: for a session that
// is the sysop's own console, not a caller's (the configuration program
// writes the file itself, and a caller's inactivity limit read from it must
// not end the sysop's work).
void stop_following_config_file();

// A process that is no caller's (the relay, the command-line tools) says so
// before anything else: from then on a door-level call that would start a
// caller's session (output, keys, windows) starts none; it is logged as an
// error, its output goes nowhere, and it is counted, for tests to see.
// `process` names the process in that log line.
void refuse_caller_session(const char *process);
// How many calls were refused since.
int refused_session_calls();

// Lets go of the log file: the next line opens its name again (after the log
// was rotated away under a daemon's SIGHUP).
void close_log();

// The UTF-8 form of the glyph that code page 437 shows for `glyph`, the bytes
// below 0x20 and 0x7F included (0x01 is a smiling face, 0x1B a left arrow).
// 0x00 shows as a blank.
std::string_view cp437_glyph_utf8(std::uint8_t glyph);

// UTF-8 as the whole program reads it: the character at the front of
// `bytes` (not empty). `ok`: a character, `length` bytes long. `broken`: no
// character: a byte that starts none (a stray continuation byte, 0xF8 and
// up), a start without its continuation bytes, an overlong form (the same
// code in more bytes than it needs), a surrogate (U+D800 to U+DFFF) or a
// code beyond U+10FFFF; `length` then covers the start and the continuation
// bytes that follow it, at most as many as the start announces (three for
// a byte that starts none), so that one broken sequence is one mistake.
// `cut`: a valid start whose rest is missing at the end of `bytes` (a
// stream keeps it for the next read; a whole text counts it broken).
// Controls are characters like any other: what to do with them is the
// reader's choice.
struct Utf8Char {
  enum class State { ok, broken, cut };
  State state = State::broken;
  char32_t code = 0;
  std::size_t length = 1;
};
Utf8Char utf8_front(std::string_view bytes);

// A character as code page 437 writes it: ASCII as itself, a glyph of the
// code page as its byte (0x80 and up), else its plain form ("EUR", a letter
// without its marks: plain_form in the kit's terminal), else "?". Nothing
// for what has nothing to show: the C1 controls (U+0080 to U+009F),
// combining marks, zero-width joiners and selectors, the byte-order mark.
std::string cp437_form(char32_t code);

}  // namespace odk
