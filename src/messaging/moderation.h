// The sysop's hand on the fire: mutes, kicks and bans, kept in TARNMOD.DAT in
// the program directory (the layout is in moderation.cpp and doc/SYSOP.md).
// The sysop's commands (`tarnwick mute` and the others, src/config) write the
// file; each node reads it again whenever it changed and applies what names
// its own caller: a mute holds back what he sends, a kick or a ban sends him
// from the fire, a ban keeps him from sitting down. Times in the file are
// seconds of the board's clock (messaging/boardclock.h); a node turns a
// mute's end into a time of the kit's clock when it reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarn {

constexpr char MODERATION_FILE_NAME[] = "TARNMOD.DAT";
constexpr char MODERATION_LOG_NAME[] = "TARNMOD.LOG";
// How long a kick stays in the file: long enough for a node on a network
// file system to see it, after which it only takes room.
constexpr std::int64_t KICK_KEPT_SECONDS = 600;
// The longest reason kept: it is shown in one line of a text field.
constexpr std::size_t REASON_MAX = 100;

// twit: a LORD player on the board's ignore list (by account and name);
// twit_irc: an IRC nick mask on it (nick!user@host, `*` and `?`), in `name`.
// Both last until the sysop takes them off.
enum class Sanction { mute, kick, ban, twit, twit_irc };

// One entry of the list. `until` is 0 for a ban until lifted.
struct SanctionEntry {
  std::uint32_t serial = 0;  // unique and rising within the file
  Sanction kind = Sanction::mute;
  std::int16_t account = -1;  // his LORD account
  std::string name;           // his LORD name (plain), matched without regard to case
  int node = 0;               // the node he was on when it was given; 0 when absent
  std::int64_t issued = 0;    // seconds of the system clock
  std::int64_t until = 0;     // seconds of the system clock; 0: until lifted
  std::string reason;         // what the sysop gave, possibly empty

  bool names(std::int16_t other_account, const char *other_name) const;
  // Still in force at `now` (a kick until it is dropped from the file).
  bool in_force(std::int64_t now) const { return until == 0 || until > now; }
};

struct SanctionList {
  std::uint32_t next_serial = 1;
  std::vector<SanctionEntry> entries;
};

// The file image, and back. Lines that cannot be read are left out and
// counted in `damaged`; a file that is not ours at all reads as empty.
std::string encode_sanctions(const SanctionList &list);
SanctionList decode_sanctions(const std::string &text, int &damaged);
// A reason as it is kept: control bytes and tabs become blanks, cut to REASON_MAX.
std::string clean_reason(const std::string &text);

// The file in the program directory (`doorpath`).
std::string moderation_path();
// The list as the file holds it now (empty when there is none).
SanctionList read_sanctions();
// Read-modify-write under the exclusive lock; false, after a line in the
// log, when it could not be written. `edit` may add entries with serial 0:
// they get the next serials.
bool change_sanctions(const std::function<void(SanctionList &)> &edit);
// Drops what no longer holds at `now`: ended mutes and bans, old kicks.
void drop_ended(SanctionList &list, std::int64_t now);

// A time of the list (seconds since 1970) as the sysop and the caller read
// it: "2026-12-18 07:33", local time.
std::string when_text(std::int64_t seconds);

// One line at the end of TARNMOD.LOG: the time, who did it, what, to whom, why.
bool log_sanction(const std::string &line, std::int64_t now);

// ---- The node's side: its own caller ----

// What the sysop has said about this node's caller, for one pass at the fire.
enum class SysopVerdict { stay, sent_away };

// Before he sits down: false, after telling him why and until when, when a
// ban keeps him from the fire.
bool may_sit_down();
// Once he sits: kicks and bans given before now are behind him.
void start_sysop_watch();
// Every pass at the fire: reads the file again when it changed, tells him of
// a mute and of its end, and says whether a kick or a ban sends him away.
SysopVerdict sysop_pass();
// While he answers a prompt at the fire (a page, a whisper, the action
// list), the kit's wait for his keys calls check_sysop_in_prompt (see
// od_settings.while_waiting): a kick or a ban given since he sat down
// throws SentFromFire within a second, which the chat loop catches to send
// him away as sysop_pass would. A mute needs no such haste: what he sends is
// held back when it would leave, and he is told when the prompt ends.
// Places that must not be left halfway (a batch of actions being applied)
// hold a PromptCheckPause.
struct SentFromFire {};
void check_sysop_in_prompt();
class PromptCheckPause {
 public:
  PromptCheckPause();
  ~PromptCheckPause();
  PromptCheckPause(const PromptCheckPause &) = delete;
  PromptCheckPause &operator=(const PromptCheckPause &) = delete;
};
// Once he has got up: why he was sent away (the sysop's text, until when),
// and a key to go on.
void tell_sent_away();
// Whether what he sends is held back now: a mute in force on the kit's
// clock, or he is on the board's ignore list (of which he is not told).
bool muted_by_sysop();
// The IRC nick masks on the board's ignore list, as the file holds them now
// (read again only when it changed): the relay drops what they say.
const std::vector<std::string> &twit_masks();
// Milliseconds of the kit's clock until his mute ends (-1: none): the
// room's wait is no longer, so that he is told in time.
long mute_left_ms();
// A new visit, or a test: everything read and told is forgotten.
void reset_sysop_watch();

// ---- The automatic mute for flooding ----

constexpr int FLOOD_MUTE_MAX_REFUSALS = 1000;
constexpr int FLOOD_MUTE_MAX_MINUTES = 1440;
constexpr int FLOOD_MUTE_DEFAULT_MINUTES = 5;
// FloodMute and FloodMuteMinutes from the configuration: a caller whose sends
// the pace refuses more than `refusals` times within a minute of the kit's
// clock is muted for `minutes`; 0 refusals (the default) is off.
void set_flood_mute(int refusals, int minutes);
int flood_mute_refusals();
int flood_mute_minutes();
// The pace refused one of his sends: counted, and when there were too many
// in the last minute he is muted (a MUTE in TARNMOD.DAT, as the sysop's,
// logged in TARNMOD.LOG), told so at once.
void note_pace_refusal();

}  // namespace tarn
