// Each caller's own fire: whom he ignores, whether he sees others come and go,
// whether a line naming him rings his bell, the characters his terminal
// speaks, and whether he reads with a screen reader. Kept per player of the
// board (his game and his LORD account) in
// TARNPREF.DAT in the program directory (the layout is in callerprefs.cpp and
// doc/SYSOP.md), so that it lasts from visit to visit and holds on every node
// the account uses. Changes are read-modify-write under the file's exclusive
// lock: two nodes of one account never lose each other's change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "doorkit/doorkit.h"
#include "lorddata/gamepath.h"
#include "messaging/sendermark.h"

namespace tarn {

constexpr char PREFS_FILE_NAME[] = "TARNPREF.DAT";
constexpr int PREFS_MAX_IGNORED = 20;
// People of IRC and other boards' callers ignored by name ("alice@IRC",
// "Mirel@South"): they have no account here.
constexpr int PREFS_MAX_IGNORED_NAMES = 10;
constexpr std::size_t PREFS_IGNORED_NAME_MAX = 45;
constexpr std::size_t PREFS_HEADER_SIZE = 16;
constexpr std::size_t PREFS_RECORD_SIZE = 592;
// The first version's records, without the games; still read.
constexpr std::size_t PREFS_OLD_RECORD_SIZE = 496;

struct IgnoredCaller {
  std::int16_t account = 0;
  char name[21] = "";  // his LORD name when he was ignored
  GameKey game = 0;    // his game; 0 in a first-version file until it is placed
  PlayerId who() const { return PlayerId{game, account}; }
};

// The characters a caller's terminal speaks, as he chose them: as the board
// decides (RemoteUTF8, or his terminal's answer), or his own choice.
enum class CharsetChoice : std::uint8_t { board, utf8, cp437 };

struct CallerPrefs {
  std::int16_t account = -1;
  char name[21] = "";  // the owner's LORD name
  GameKey game = 0;    // the owner's game; 0 in a first-version file until it is placed
  bool notices_off = false;
  bool bell = false;
  CharsetChoice charset = CharsetChoice::board;
  bool reading = false;                    // reading mode: plain lines for a screen reader
  bool filter_off = false;                 // he sees lines as said, past the sysop's word filter
  std::vector<IgnoredCaller> ignored;      // at most PREFS_MAX_IGNORED
  std::vector<std::string> ignored_names;  // at most PREFS_MAX_IGNORED_NAMES, in the order ignored

  // Nothing set: such an entry is not kept in the file.
  bool nothing_set() const {
    return !notices_off && !bell && charset == CharsetChoice::board && !reading && !filter_off &&
           ignored.empty() && ignored_names.empty();
  }
  bool ignores(const PlayerId &other) const;
  // Whether he ignores the name (case ignored).
  bool ignores_name(const std::string &name) const;
  PlayerId who() const { return PlayerId{game, account}; }
};

// The file image. decode_prefs is false for a file that is not ours at all
// (wrong magic, version or sizes): nothing set. Otherwise it keeps every whole,
// undamaged record and counts in `damaged` the records it left out (a bad
// checksum, impossible values, a second record of one account, a cut tail).
std::vector<std::uint8_t> encode_prefs(const std::vector<CallerPrefs> &entries);
bool decode_prefs(const std::uint8_t *bytes, std::size_t size, std::vector<CallerPrefs> &entries,
                  int &damaged);

// LORD's player list as it stands: the plain name at each account, empty for
// a deleted record. `known` is false when PLAYER.DAT could not be read: then
// nothing is judged gone.
struct LordRoster {
  bool known = false;
  std::vector<std::string> names;
  // Whether `account` still holds the player called `name` (case ignored).
  bool holds(std::int16_t account, const char *name) const;
};
LordRoster read_roster(const char *lord_directory);
// The entries of the game `game`, whose player list `roster` is: drops those
// whose owner left it (deleted, or his record now holds another player) and,
// from every entry, the ignored callers of that game who did. An entry or an
// ignored caller of a first-version file (game 0) whom the list holds is
// placed in that game; other games' entries are left as they are.
void prune_prefs(std::vector<CallerPrefs> &entries, const LordRoster &roster, GameKey game);

// Every caller's settings in the program directory's file, pruned against the
// player list of `lord_directory`; none when the file is missing or damaged
// (a damaged one is logged).
std::vector<CallerPrefs> read_all_prefs(const char *lord_directory);
// Read-modify-write of one account's entry under the exclusive lock: `change`
// gets the entry as the file holds it now (an empty one under `name` when there
// is none). Deleted accounts are dropped on the way. The entry as written comes
// back in `result`. False, after a line in the log, when the file could not be
// written.
bool change_prefs(const char *lord_directory, std::int16_t account, const char *name,
                  const std::function<void(CallerPrefs &)> &change, CallerPrefs *result = nullptr);
// A file that is another program's or a later version's (another magic, a
// higher version), or far larger than any board's accounts fill, is never
// rewritten: the change is false and unsaved_prefs_text() says why in words
// for the caller (empty after other failures, which the log has).
const std::string &unsaved_prefs_text();
// Removes one account's entry; false when the file could not be written.
// `found` tells whether there was one.
// `name`: his LORD name, which a first-version record not yet placed in its
// game is matched by.
bool clear_prefs(const PlayerId &owner, const char *name, bool *found = nullptr);

// The caller of this visit. start_own_prefs is called once his character is
// known: from then on this program's sends carry his account, and his
// settings are read. refresh_own_prefs reads them again when another node
// changed the file (one look at it); the readers of the inboxes call it once
// for each inbox they take, so that a filter costs nothing per line.
void start_own_prefs(std::int16_t account, const char *name);
void refresh_own_prefs();
const CallerPrefs &own_prefs();
// A change of his own settings; the result is his settings afterwards. False
// when it could not be saved: the change then holds for this visit only.
bool change_own_prefs(const std::function<void(CallerPrefs &)> &change);
// Whether the player `other` ignores this caller, as the file says now.
bool ignores_me(const PlayerId &other);

// Whether the caller gets UTF-8: his own choice wins; otherwise the board's
// RemoteUTF8, and with it automatic, what his terminal answered (1 UTF-8,
// 0 code page 437, -1 no answer: code page 437).
bool wants_utf8(CharsetChoice own, OdUtf8 board, int answered);
// Puts the caller's connection in the characters wants_utf8 gives, asking his
// terminal (once a visit) only when his terminal's answer decides. The local
// console keeps its locale's.
void apply_caller_charset();

// The receiver's filters. A text without a mark (another family program's)
// is always shown, and one with an older mark (without the game) is never
// taken for an ignored caller's: the same account of another game may have
// sent it.
bool wanted_from(const std::optional<SenderMark> &mark);
// The same for a line from IRC: not from a name he ignores, nor a notice of
// coming and going while he has those off.
bool wanted_remote(const RemoteMark &mark);

// The name called: the chat room's handle (besides the LORD name) that a line
// at the fire may name the caller by.
void set_called_handle(const char *handle);
// The names a line may call the caller by: his handle and LORD name whole,
// then each of their words of three letters or more that is no small word
// ("the", "of", "von" and the like): "Aldra the Bold" is also "Aldra" and
// "Bold".
std::vector<std::string> called_names(const std::string &handle, const std::string &lord_name);
// Shows one chat line: with one of his called_names in it as a whole word
// (case ignored) the name stands out, and the bell rings when he asked for
// it. Lines he sent himself are shown as they are.
void show_chat_line(const char *text, const std::optional<SenderMark> &mark);
// Where the caller's names stand in a display text as whole words:
// (offset, length) in the text, outside colour descriptions. For tests.
std::vector<std::pair<std::size_t, std::size_t>> called_name_spans(const char *text,
                                                                   const std::vector<std::string> &names);

}  // namespace tarn
