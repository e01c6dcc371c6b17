// TARNMOD.DAT, the sysop's list of mutes, kicks and bans, and how a node
// applies it to its own caller.
//
// The file is text, one entry a line, lines ended by LF, fields separated by
// a tab; the first line names the file and holds the next serial:
//
//   TARNMOD 1 <next serial>
//   <serial> <kind> <account> <node> <issued> <until> <name> <reason>
//
//   serial   decimal, unique and rising: a node tells new kicks and bans from
//            those it has seen by it
//   kind     MUTE, KICK, BAN, TWIT (a player on the board's ignore list) or
//            TWITIRC (an IRC nick mask on it: the mask is the name, the
//            account and node 0)
//   account  his LORD account (the record number in PLAYER.DAT)
//   node     the node he was on when it was given, 0 when he was absent
//   issued   seconds since 1970 (the system clock) when it was given
//   until    seconds since 1970 when it ends; 0 for a ban until lifted; a
//            kick's is when it leaves the file
//   name     his LORD name without colours (an entry names him by account and
//            name together, so the same account number in another game of
//            the board is somebody else)
//   reason   the sysop's text, without tabs or control bytes, possibly empty
//
// Only the sysop's commands write it, read-modify-write under the exclusive
// lock, dropping what has ended on the way; nodes read it in read mode, only
// when its identity, size or time changed since their last look.
#include "messaging/moderation.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <sstream>

#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "lorddata/player.h"
#include "messaging/boardclock.h"
#include "messaging/exchangefiles.h"
#include "screen/screen.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

constexpr char MAGIC[] = "TARNMOD";
constexpr int VERSION = 1;

const char *kind_word(Sanction kind) {
  switch (kind) {
    case Sanction::mute:
      return "MUTE";
    case Sanction::kick:
      return "KICK";
    case Sanction::ban:
      return "BAN";
    case Sanction::twit:
      return "TWIT";
    case Sanction::twit_irc:
      return "TWITIRC";
  }
  return "MUTE";
}

bool parse_kind(const std::string &word, Sanction &kind) {
  for (Sanction k : {Sanction::mute, Sanction::kick, Sanction::ban, Sanction::twit, Sanction::twit_irc}) {
    if (word == kind_word(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

std::vector<std::string> split(const std::string &line, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = line.find(separator, start);
    fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

// A whole decimal number within [low, high].
bool parse_number(const std::string &text, std::int64_t low, std::int64_t high, std::int64_t &value) {
  if (text.empty() || text.size() > 19) return false;
  std::int64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  if (result < low || result > high) return false;
  value = result;
  return true;
}

std::string read_whole_text(Stream &file) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const std::size_t got = file.read(buffer, sizeof buffer);
    if (got == 0) break;
    text.append(buffer, got);
  }
  return text;
}

}  // namespace

bool SanctionEntry::names(std::int16_t other_account, const char *other_name) const {
  return other_account == account && other_name != nullptr && strcasecmp(name.c_str(), other_name) == 0;
}

std::string clean_reason(const std::string &text) {
  std::string clean;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    clean.push_back(byte < 32 || byte == 127 ? ' ' : c);
  }
  const std::size_t first = clean.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  clean = clean.substr(first, clean.find_last_not_of(' ') - first + 1);
  if (clean.size() > REASON_MAX) clean.resize(REASON_MAX);
  return clean;
}

std::string encode_sanctions(const SanctionList &list) {
  std::ostringstream out;
  out << MAGIC << ' ' << VERSION << ' ' << list.next_serial << '\n';
  for (const SanctionEntry &e : list.entries) {
    out << e.serial << '\t' << kind_word(e.kind) << '\t' << e.account << '\t' << e.node << '\t' << e.issued
        << '\t' << e.until << '\t' << clean_reason(e.name) << '\t' << clean_reason(e.reason) << '\n';
  }
  return out.str();
}

SanctionList decode_sanctions(const std::string &text, int &damaged) {
  damaged = 0;
  SanctionList list;
  std::vector<std::string> lines = split(text, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return list;
  for (std::string &line : lines) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  const std::vector<std::string> head = split(lines[0], ' ');
  std::int64_t version = 0, next = 0;
  if (head.size() != 3 || head[0] != MAGIC || !parse_number(head[1], 1, 1, version) ||
      !parse_number(head[2], 1, UINT32_MAX, next)) {
    damaged = static_cast<int>(lines.size());
    return list;
  }
  list.next_serial = static_cast<std::uint32_t>(next);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = split(lines[i], '\t');
    SanctionEntry e;
    std::int64_t serial = 0, account = 0, node_number = 0;
    if (f.size() != 8 || !parse_number(f[0], 1, UINT32_MAX, serial) || !parse_kind(f[1], e.kind) ||
        !parse_number(f[2], 0, INT16_MAX, account) || !parse_number(f[3], 0, 9999, node_number) ||
        !parse_number(f[4], 0, INT64_MAX / 2, e.issued) || !parse_number(f[5], 0, INT64_MAX / 2, e.until) ||
        f[6].empty()) {
      ++damaged;
      continue;
    }
    e.serial = static_cast<std::uint32_t>(serial);
    e.account = static_cast<std::int16_t>(account);
    e.node = static_cast<int>(node_number);
    e.name = clean_reason(f[6]);
    e.reason = clean_reason(f[7]);
    // A serial at or past the next one would never be told from a new entry.
    list.next_serial = std::max<std::uint32_t>(list.next_serial, e.serial + 1);
    list.entries.push_back(std::move(e));
  }
  return list;
}

void drop_ended(SanctionList &list, std::int64_t now) {
  std::erase_if(list.entries, [now](const SanctionEntry &e) { return !e.in_force(now); });
}

std::string when_text(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::string moderation_path() {
  return std::string(doorpath) + MODERATION_FILE_NAME;
}

SanctionList read_sanctions() {
  const std::string path = moderation_path();
  if (!file_exists(path.c_str())) return {};
  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY | ACCESS_EXISTING, SHARE_READ);
  if (!file) return {};
  int damaged = 0;
  SanctionList list = decode_sanctions(read_whole_text(*file), damaged);
  file->close();
  if (damaged > 0) {
    od_log_write(
        (path + ": " + std::to_string(damaged) + " line(s) could not be read and are left out").c_str());
  }
  return list;
}

bool change_sanctions(const std::function<void(SanctionList &)> &edit) {
  const std::string path = moderation_path();
  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
  if (!file) return false;  // gopen has said why
  int damaged = 0;
  SanctionList list = decode_sanctions(read_whole_text(*file), damaged);
  if (damaged > 0) {
    od_log_write(
        (path + ": " + std::to_string(damaged) + " line(s) could not be read and are dropped").c_str());
  }
  edit(list);
  for (SanctionEntry &e : list.entries) {
    if (e.serial == 0) e.serial = list.next_serial++;
  }
  const std::string image = encode_sanctions(list);
  const bool written = file->seek(0) && file->write(image.data(), image.size()) &&
                       file->truncate(static_cast<long>(image.size()));
  if (!written)
    od_log_write(("ERROR Writing: " + path + " (" + failure_words(last_file_error()) + ")").c_str());
  return written;
}

bool log_sanction(const std::string &line, std::int64_t now) {
  const std::string path = std::string(doorpath) + MODERATION_LOG_NAME;
  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY | ACCESS_APPEND, SHARE_EXCLUSIVE);
  if (!file) return false;
  const std::time_t t = static_cast<std::time_t>(now);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  const std::string text = std::string(stamp) + "  " + clean_reason(line) + "\n";
  return file->append_record(text.data(), text.size(), 0);
}

// ---- The node's side ----

namespace {

struct Watch {
  // The file as last read.
  bool looked = false;
  odk::FileStamp stamp;
  SanctionList list;
  // Kicks and bans up to this serial are behind him.
  std::uint32_t floor = 0;
  // His mute: its serial (0: none) and its end on the kit's clock.
  std::uint32_t mute = 0;
  std::uint64_t mute_end_ms = 0;
  // The mute he was told of and not yet told the end of (0: none).
  std::uint32_t told_mute = 0;
  std::uint32_t last_told_mute = 0;
  // The kick or ban that last sent him away.
  SanctionEntry sent_away_by;
  // When the pace refused his sends, on the kit's clock, within the last minute.
  std::deque<std::uint64_t> refusals;
  // Whether he is on the board's ignore list; its IRC masks.
  bool twit = false;
  std::vector<std::string> twit_masks;
};

Watch &watch() {
  static Watch state;
  return state;
}

bool is_own(const SanctionEntry &e) {
  return e.names(player.account, player.plain_name);
}

// Reads the file again when it changed; then works out his mute.
void refresh() {
  Watch &w = watch();
  // Only the sysop's commands write it, under this exact name: no search of
  // the directory for other spellings on every pass.
  const std::string path = moderation_path();
  const odk::FileStamp stamp = odk::file_stamp(path.c_str());
  if (w.looked && stamp == w.stamp) return;
  w.looked = true;
  w.stamp = stamp;
  const bool present = stamp != odk::FileStamp{};
  w.list = present ? read_sanctions() : SanctionList{};
  w.twit = std::any_of(w.list.entries.begin(), w.list.entries.end(),
                       [](const SanctionEntry &e) { return e.kind == Sanction::twit && is_own(e); });
  w.twit_masks.clear();
  for (const SanctionEntry &e : w.list.entries) {
    if (e.kind == Sanction::twit_irc) w.twit_masks.push_back(e.name);
  }

  // The latest mute in force; its end counted on from now on the kit's clock.
  const std::int64_t now = board_now();
  const SanctionEntry *mute = nullptr;
  for (const SanctionEntry &e : w.list.entries) {
    if (e.kind == Sanction::mute && is_own(e) && e.until > now &&
        (mute == nullptr || e.serial > mute->serial))
      mute = &e;
  }
  if (mute == nullptr) {
    w.mute = 0;
  } else if (mute->serial != w.mute) {
    w.mute = mute->serial;
    w.mute_end_ms = odk::now_ms() + static_cast<std::uint64_t>(mute->until - now) * 1000;
  }
}

bool mute_in_force() {
  const Watch &w = watch();
  return w.mute != 0 && odk::now_ms() < w.mute_end_ms;
}

void tell_ban(const SanctionEntry &ban) {
  if (ban.until == 0) {
    od_printf("\n\r`bright red`You are banned from the fire by the sysop until he lifts the ban.\n\r");
  } else {
    od_printf("\n\r`bright red`You are banned from the fire by the sysop until %s.\n\r",
              when_text(ban.until).c_str());
  }
  if (!ban.reason.empty()) {
    od_printf("`red`Why: `bright white`");
    show_record_text(ban.reason.c_str());
    od_printf("\n\r");
  }
}

const SanctionEntry *ban_in_force() {
  const std::int64_t now = board_now();
  const SanctionEntry *ban = nullptr;
  for (const SanctionEntry &e : watch().list.entries) {
    if (e.kind == Sanction::ban && is_own(e) && e.in_force(now) && (ban == nullptr || e.serial > ban->serial))
      ban = &e;
  }
  return ban;
}

}  // namespace

bool may_sit_down() {
  refresh();
  const SanctionEntry *ban = ban_in_force();
  if (ban == nullptr) return true;
  tell_ban(*ban);
  od_log_write(("Kept from the fire by the sysop's ban " + std::to_string(ban->serial)).c_str());
  g_pause();
  return false;
}

void start_sysop_watch() {
  refresh();
  Watch &w = watch();
  w.floor = std::max(w.floor, w.list.next_serial - 1);
}

namespace {

// A kick or a ban given since he sat down sends him away; the latest says
// why. True when one does, taken as seen.
bool take_sent_away() {
  refresh();
  Watch &w = watch();
  const SanctionEntry *away = nullptr;
  const std::int64_t now = board_now();
  for (const SanctionEntry &e : w.list.entries) {
    if ((e.kind != Sanction::kick && e.kind != Sanction::ban) || !is_own(e) || e.serial <= w.floor ||
        !e.in_force(now))
      continue;
    if (away == nullptr || e.serial > away->serial) away = &e;
  }
  if (away == nullptr) return false;
  w.floor = std::max(w.floor, away->serial);
  w.sent_away_by = *away;
  od_log_write(("Sent from the fire by the sysop's " +
                std::string(away->kind == Sanction::kick ? "kick " : "ban ") + std::to_string(away->serial))
                   .c_str());
  return true;
}

int &prompt_check_pauses() {
  static int held = 0;
  return held;
}

}  // namespace

void check_sysop_in_prompt() {
  if (prompt_check_pauses() > 0) return;
  if (take_sent_away()) throw SentFromFire{};
}

PromptCheckPause::PromptCheckPause() {
  ++prompt_check_pauses();
}

PromptCheckPause::~PromptCheckPause() {
  --prompt_check_pauses();
}

SysopVerdict sysop_pass() {
  if (take_sent_away()) return SysopVerdict::sent_away;
  Watch &w = watch();

  if (mute_in_force() && w.mute != w.last_told_mute) {
    const std::uint64_t left_ms = w.mute_end_ms - odk::now_ms();
    const std::uint64_t minutes = std::max<std::uint64_t>(1, (left_ms + 59999) / 60000);
    od_printf("\n\r`bright red`You are muted by the sysop for %llu minute%s\n\r",
              static_cast<unsigned long long>(minutes), minutes == 1 ? "" : "s");
    od_log_write(("Muted by the sysop for " + std::to_string(minutes) + " minute(s)").c_str());
    w.told_mute = w.last_told_mute = w.mute;
  } else if (w.told_mute != 0 && !mute_in_force()) {
    od_printf("\n\r`bright green`The sysop's mute has ended: you may speak at the fire again.\n\r");
    od_log_write("The sysop's mute has ended");
    w.told_mute = 0;
  }
  return SysopVerdict::stay;
}

void tell_sent_away() {
  const SanctionEntry &away = watch().sent_away_by;
  if (away.kind == Sanction::kick) {
    od_printf("\n\r`bright red`The sysop has sent you from the fire.\n\r");
    if (!away.reason.empty()) {
      od_printf("`red`Why: `bright white`");
      show_record_text(away.reason.c_str());
      od_printf("\n\r");
    }
    od_printf("`dark green`You may sit down again when you are ready.\n\r");
  } else {
    tell_ban(away);
  }
  g_pause();
}

bool muted_by_sysop() {
  refresh();
  return mute_in_force() || watch().twit;
}

const std::vector<std::string> &twit_masks() {
  refresh();
  return watch().twit_masks;
}

long mute_left_ms() {
  if (watch().told_mute == 0) return -1;
  const std::uint64_t now = odk::now_ms();
  const Watch &w = watch();
  return w.mute_end_ms > now ? static_cast<long>(std::min<std::uint64_t>(w.mute_end_ms - now, 30000)) : 0;
}

void reset_sysop_watch() {
  watch() = Watch{};
}

namespace {

struct FloodRule {
  int refusals = 0;
  int minutes = FLOOD_MUTE_DEFAULT_MINUTES;
};

FloodRule &flood_rule() {
  static FloodRule rule;
  return rule;
}

}  // namespace

void set_flood_mute(int refusals, int minutes) {
  flood_rule().refusals = std::clamp(refusals, 0, FLOOD_MUTE_MAX_REFUSALS);
  flood_rule().minutes = std::clamp(minutes, 1, FLOOD_MUTE_MAX_MINUTES);
}

int flood_mute_refusals() {
  return flood_rule().refusals;
}

int flood_mute_minutes() {
  return flood_rule().minutes;
}

void note_pace_refusal() {
  const FloodRule rule = flood_rule();
  if (rule.refusals == 0 || player.account < 0) return;
  Watch &w = watch();
  const std::uint64_t now_ms = odk::now_ms();
  w.refusals.push_back(now_ms);
  while (!w.refusals.empty() && now_ms - w.refusals.front() >= 60000) w.refusals.pop_front();
  if (static_cast<int>(w.refusals.size()) <= rule.refusals) return;
  w.refusals.clear();
  refresh();
  if (mute_in_force()) return;  // muted already: nothing he sends goes anyway

  const std::int64_t now = board_now();
  SanctionEntry entry;
  entry.kind = Sanction::mute;
  entry.account = player.account;
  entry.name = player.plain_name;
  entry.node = std::atoi(node);
  entry.issued = now;
  entry.until = now + static_cast<std::int64_t>(rule.minutes) * 60;
  entry.reason = "flooding: more than " + std::to_string(rule.refusals) + " sends refused in a minute";
  std::uint32_t serial = 0;
  const bool written = change_sanctions([&](SanctionList &list) {
    drop_ended(list, now);
    std::erase_if(list.entries,
                  [&](const SanctionEntry &e) { return e.kind == Sanction::mute && is_own(e); });
    serial = list.next_serial;
    list.entries.push_back(entry);
  });
  if (!written) return;  // change_sanctions has logged why
  log_sanction("node " + std::string(node) + " muted " + entry.name + " (account " +
                   std::to_string(entry.account) + ", node " + std::to_string(entry.node) + ") for " +
                   std::to_string(rule.minutes) + " minute" + (rule.minutes == 1 ? "" : "s") +
                   " automatically: " + entry.reason,
               now);
  od_log_write(("Muted automatically for " + std::to_string(rule.minutes) + " minute(s): flooding").c_str());
  // Read at once, and told here rather than as the sysop's.
  w.looked = false;
  refresh();
  if (w.mute != serial) return;
  od_printf("\n\r`bright red`You are muted for %d minute%s: too many lines at once.\n\r", rule.minutes,
            rule.minutes == 1 ? "" : "s");
  w.told_mute = w.last_told_mute = serial;
}

}  // namespace tarn
