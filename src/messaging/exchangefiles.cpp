// The family's exchange files: node file names, the presence test at the fire,
// inbox appends within the limit, record texts, the presence record
// QOR_IGMS.<n>, the action record of ACTION.<n>, and IGMAction, which appends
// an action record to other nodes' inboxes or a message to a LORD mail file. A
// record or message is built whole in memory and appended in one write under
// the exclusive lock, so a reader never sees part of one from a writer that
// finished.
#include "messaging/exchangefiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "lorddata/gamepath.h"
#include "lorddata/player.h"
#include "messaging/chatfiles.h"
#include "messaging/recap.h"
#include "messaging/sendermark.h"
#include "messaging/transcript.h"
#include "screen/screen.h"
#include "sharefile/checksum.h"
#include "sharefile/littleendian.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "wait/mswait.h"
#include "wait/nodewake.h"

namespace tarn {

namespace {

// At most one field's worth of a caller's text buffer; a null text is empty.
std::string_view field_text(const char *text) {
  if (text == nullptr) return {};
  return {text, strnlen(text, TEXT_FIELD_SIZE)};
}

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// Things said once in the log, until they stop being so.
std::set<std::string> &noted() {
  static std::set<std::string> said;
  return said;
}

void note_once(const std::string &key, const std::string &line) {
  if (noted().insert(key).second) od_log_write(line.c_str());
}

void forget_note(const std::string &key) {
  if (!noted().empty()) noted().erase(key);
}

// Who sits on node k, for a notice: his handle at the fire, or his name in
// the family; empty when neither can be read.
std::string name_on_node(int k, bool chat_only) {
  if (chat_only) {
    char handle[INCHAT_RECORD_SIZE];
    return read_chat_handle(k, handle) ? std::string(handle) : std::string();
  }
  ModulePresence presence;
  return read_module_presence(k, presence) ? std::string(presence.name) : std::string();
}

// One whole record into ACTION.<k>, when node k passes the presence test.
void deliver_record(int k, bool chat_only, const std::uint8_t *record, MissedNodes &missed) {
  if (chat_only) {
    if (at_fire(k) != AtFire::yes) return;
  } else if (!file_exists(node_file("QOR_IGMS.", k).c_str())) {
    // The module presence may be another family program's, which keeps no
    // lock on it: it is never judged (INCHAT.<k> left by a caller who died at
    // our fire says nothing of who is in another module there now). The
    // inbox limit bounds what a dead node collects.
    return;
  }
  const std::string inbox = node_file("ACTION.", k);
  StreamPtr file = gopen(inbox.c_str(), ACCESS_BINARY | ACCESS_APPEND, SHARE_EXCLUSIVE);
  if (!file) {
    const int error = last_file_error();
    missed.add(k, missed_because(error), error, name_on_node(k, chat_only));
    return;
  }
  if (const auto cause = append_to_inbox(*file, record, ACTION_RECORD_SIZE, ACTION_RECORD_SIZE, k)) {
    const int error = last_file_error();
    file->close();
    missed.add(k, *cause, error, name_on_node(k, chat_only));
    return;
  }
  file->close();  // released before the node is woken, or it would find the inbox held
  MissedNodes::reached(k);
  ring_node(doorpath, k);
}

// LORD's mail separator: its colour code and 75 characters "=-=...=".
std::string mail_separator() {
  std::string line = "`2";
  for (int i = 0; i < 75; ++i) line += (i % 2 == 0) ? '=' : '-';
  return line + "\n";
}

}  // namespace

bool append_mail(int account, const char *text1, const char *text2, const char *text3, std::string &reason) {
  // No player has a negative account: nothing to name the file by.
  if (account < 0) {
    reason = "no such player";
    return false;
  }
  std::string directory = od_settings.info_path;
  if (!directory.empty() && !is_separator(directory.back())) directory += '/';
  const std::string path = directory + "MAIL" + std::to_string(account) + ".DAT";

  std::string message = mail_separator();
  for (const char *text : {text1, text2, text3}) {
    char field[TEXT_FIELD_SIZE];
    fit_text(field, sizeof field, field_text(text));
    message += field;  // literally: a '%' stays as it is
  }
  message += mail_separator();

  // LORD reads DOS text: every line feed is stored as CR LF. The translation is
  // done here so that the message goes out in one write of known bytes.
  std::string dos;
  dos.reserve(message.size() + 8);
  for (char c : message) {
    if (c == '\n') dos += '\r';
    dos += c;
  }

  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY | ACCESS_APPEND, SHARE_EXCLUSIVE);
  if (!file) {
    reason = failure_words(last_file_error());
    return false;
  }
  if (!file->append_record(dos.data(), dos.size(), 0)) {
    reason = failure_words(last_file_error());
    od_log_write(("ERROR Writing: " + path + " (" + reason + ")").c_str());
    return false;
  }
  return true;
}

namespace {

// The file INCHAT.<k> was when its program was last seen holding it.
struct HeldSeen {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t at = 0;  // the kit's clock
};

std::unordered_map<int, HeldSeen> &held_seen() {
  static std::unordered_map<int, HeldSeen> seen;
  return seen;
}

}  // namespace

AtFire at_fire(int k) {
  const std::string presence = node_file("INCHAT.", k);
  // Our own caller is alive, or this would not run.
  if (k == own_node_number()) return file_exists(presence.c_str()) ? AtFire::yes : AtFire::no;
  // The name itself, not what a link there leads to: a link is nobody's
  // presence, and the look at the lock refuses it.
  struct stat named {};
  const bool there = ::lstat(presence.c_str(), &named) == 0 && S_ISREG(named.st_mode);
  auto &seen = held_seen();
  const auto last = seen.find(k);
  const std::uint64_t now = odk::now_ms();
  if (there && last != seen.end() && last->second.device == named.st_dev &&
      last->second.inode == named.st_ino && now - last->second.at < PRESENCE_TRUST_MS &&
      node_answers(doorpath, k))
    return AtFire::yes;
  const Holder holder = probe_holder(presence.c_str());
  if (holder == Holder::held && there) {
    seen[k] = HeldSeen{named.st_dev, named.st_ino, now};
  } else if (last != seen.end()) {
    seen.erase(last);
  }
  switch (holder) {
    case Holder::absent:
      return AtFire::no;
    case Holder::nobody:
      note_once(presence, "Node " + std::to_string(k) + " is skipped: nobody holds " + presence +
                              ", its caller's program ended without its exit");
      return AtFire::gone;
    case Holder::held:
    case Holder::unknown:
      break;
  }
  forget_note(presence);
  return AtFire::yes;
}

Missed missed_because(int file_error) {
  switch (file_error) {
    case ENOSPC:
    case EDQUOT:
      return Missed::disk_full;
    case EACCES:
    case EPERM:
    case EROFS:
      return Missed::not_permitted;
    case EAGAIN:
    case EINTR:
    case OPEN_NAME_KEPT_TAKEN:
      return Missed::busy;
    case OPEN_REFUSED_LINK:
    case OPEN_REFUSED_NOT_REGULAR:
      return Missed::not_plain_file;
    default:
      return Missed::other;
  }
}

std::optional<Missed> append_to_inbox(Stream &file, const void *data, std::size_t size,
                                      std::size_t record_size, int k) {
  switch (file.append_record_within(data, size, record_size, INBOX_LIMIT)) {
    case Stream::Appended::written:
      forget_note(file.path());
      return std::nullopt;
    case Stream::Appended::full:
      note_once(file.path(), "Node " + std::to_string(k) + " is skipped: " + file.path() +
                                 " would grow past 1 MiB, its caller reads nothing");
      return Missed::inbox_full;
    case Stream::Appended::failed:
      break;
  }
  od_log_write(("ERROR Writing: " + file.path()).c_str());
  return missed_because(last_file_error());
}

namespace {

// What the sayer and the log are told for each cause.
struct MissedText {
  const char *to_sayer;  // after "... did not get that: "
  const char *in_log;
};

MissedText missed_text(Missed cause) {
  switch (cause) {
    case Missed::inbox_full:
      return {"the inbox there is full, nothing is read from it", "its inbox is full (1 MiB unread)"};
    case Missed::disk_full:
      return {"the disk is full", "the disk is full"};
    case Missed::not_permitted:
      return {"the inbox there may not be written (it belongs to another user, or the disk is read-only)",
              "its inbox may not be written (permission denied or a read-only disk)"};
    case Missed::busy:
      return {"the inbox there stayed busy", "its inbox stayed locked or kept being taken away"};
    case Missed::not_plain_file:
      return {"the inbox there is not a plain file", "its inbox is a link, a FIFO or a second name, refused"};
    case Missed::other:
      break;
  }
  return {"the inbox there cannot be written", "its inbox cannot be written"};
}

// The cause last logged for each node, until it is reached again.
std::map<int, Missed> &logged_causes() {
  static std::map<int, Missed> causes;
  return causes;
}

}  // namespace

void MissedNodes::add(int k, Missed cause, int file_error, std::string name) {
  auto &logged = logged_causes();
  const auto before = logged.find(k);
  // A full inbox has its own line, said once, in append_to_inbox.
  if (cause != Missed::inbox_full && (before == logged.end() || before->second != cause)) {
    char errno_text[160] = "";
    if (file_error > 0) std::snprintf(errno_text, sizeof errno_text, " (%s)", std::strerror(file_error));
    od_log_write(("Node " + std::to_string(k) + (name.empty() ? "" : " (" + name + ")") +
                  " did not get what was said: " + missed_text(cause).in_log + errno_text)
                     .c_str());
  }
  logged[k] = cause;
  missed_.push_back({k, cause, std::move(name)});
}

void MissedNodes::reached(int k) {
  auto &logged = logged_causes();
  if (!logged.empty()) logged.erase(k);
}

void MissedNodes::tell() const {
  // A process without a caller (the relay) has nobody to tell, and no kit
  // session may start in it for this: it asks for the lines instead.
  if (own_node_number() < 1) return;
  for (const std::string &line : lines()) od_printf("`bright red`%s`dark green`\n\r", line.c_str());
}

std::vector<std::string> MissedNodes::lines() const {
  std::vector<std::string> out;
  std::vector<Missed> causes;
  // The sayer's own node (his echo) is not somebody who did not get it.
  const int own = own_node_number();
  for (const Entry &entry : missed_) {
    if (entry.node == own) continue;
    if (std::find(causes.begin(), causes.end(), entry.cause) == causes.end()) causes.push_back(entry.cause);
  }
  for (const Missed cause : causes) {
    std::vector<std::string> names;
    for (const Entry &entry : missed_) {
      if (entry.cause != cause || entry.node == own) continue;
      // Names come from other nodes' files: shown without colours or controls.
      std::string name = plain_display_text(entry.name.c_str());
      if (name.empty()) name = "node " + std::to_string(entry.node);
      names.push_back(name);
    }
    std::string who = names.front();
    for (std::size_t i = 1; i < names.size(); ++i) who += (i + 1 == names.size() ? " and " : ", ") + names[i];
    out.push_back(who + " did not get that: " + missed_text(cause).to_sayer + ".");
  }
  return out;
}

void fit_text(char *out, std::size_t size, std::string_view text) {
  if (size == 0) return;
  std::memset(out, 0, size);
  const std::size_t room = size - 1;
  if (text.size() <= room) {
    std::memcpy(out, text.data(), text.size());
    return;
  }
  constexpr std::string_view line_end = "\n\r";
  const bool ends_line = text.ends_with(line_end) && room > line_end.size();
  std::size_t keep = room - (ends_line ? line_end.size() : 0);

  // A colour description is open at the cut when an odd number of delimiters
  // lie before it; the kit would read the rest as colour words, so it goes.
  const char delimiter = od_settings.colour_delimiter;
  bool inside = false;
  std::size_t opened_at = 0;
  for (std::size_t i = 0; i < keep; ++i) {
    if (text[i] == delimiter) {
      inside = !inside;
      if (inside) opened_at = i;
    }
  }
  if (inside) keep = opened_at;
  // Half of a line end in the middle of the text would add an empty line.
  if (ends_line && keep > 0 && text[keep - 1] == '\n') --keep;

  std::memcpy(out, text.data(), keep);
  if (ends_line) std::memcpy(out + keep, line_end.data(), line_end.size());
}

namespace {

// The record's text with only its line ends left as controls ("\n\r" or
// "\r\n"; see show_record_text).
std::string record_display_text(const char *text) {
  const std::size_t size = strnlen(text, TEXT_FIELD_SIZE - 1);
  char shown[TEXT_FIELD_SIZE];
  std::size_t length = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || c == '\r') {
      // Only a line end moves the cursor: a lone carriage return would let the
      // rest of a record overwrite the start of the receiver's line as if
      // somebody else had said it, and a lone line feed would leave the
      // cursor in the middle of the next row.
      const char other = c == '\n' ? '\r' : '\n';
      if (i + 1 < size && text[i + 1] == other) {
        shown[length++] = text[i];
        shown[length++] = text[++i];
      }
    } else if (c >= 0x20) {
      shown[length++] = text[i];
    }
  }
  return std::string(shown, length);
}

}  // namespace

void show_record_text(const char *text) {
  const std::string shown = record_display_text(text);
  if (!shown.empty()) od_printf("%s", shown.c_str());
}

void end_chat_line(bool had_text) {
  if (graphics_mode()) {
    int row = 0, col = 0;
    od_get_cursor(&row, &col);
    if (had_text && col == 1) return;  // the last glyph went into column 80
    od_clr_line();
  }
  od_printf("\n\r");
}

void show_chat_line_text(const char *text) {
  if (!graphics_mode()) {
    show_record_text(text);
    return;
  }
  const std::string shown = record_display_text(text);
  std::size_t pos = 0;
  while (pos < shown.size()) {
    const std::size_t end = shown.find_first_of("\r\n", pos);
    const std::string line = shown.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty()) od_printf("%s", line.c_str());
    if (end == std::string::npos) break;
    end_chat_line(!plain_display_text(line.c_str()).empty());
    pos = end + 2;  // a line end is always a pair here
  }
}

std::string node_file(const char *base, int node_number) {
  return std::string(doorpath) + base + std::to_string(node_number);
}

std::string own_node_file(const char *base) {
  return std::string(doorpath) + base + node;
}

// QOR_IGMS.<n>, 63 bytes:
//   offset  width  field
//        0     21  name, NUL-terminated (at most 20 characters)
//       21     40  module title, NUL-terminated
//       61      2  int16 account
// This program adds a tail that readers of the 63 bytes never see, so that
// the same account number in two games of the board are two callers:
//       63      2  magic "Tg"
//       65      4  uint32 his game (game_key of his LORD directory)
//       69      2  uint16 low half of FNV-1a over bytes 0 to 68
// A record without a whole tail (another family program's) names no game.
namespace {
constexpr std::size_t TAIL_AT = MODULE_PRESENCE_SIZE;
constexpr std::size_t TAIL_CHECK_AT = TAIL_AT + 6;
static_assert(TAIL_CHECK_AT + 2 == MODULE_PRESENCE_SIZE + MODULE_PRESENCE_TAIL_SIZE);
}  // namespace

void encode_module_presence(const ModulePresence &presence, std::uint8_t out[MODULE_PRESENCE_SIZE]) {
  le::put_text(out + 0, 21, presence.name);
  le::put_text(out + 21, 40, presence.title);
  le::put16(out + 61, presence.account);
}

void encode_module_presence_tail(const ModulePresence &presence,
                                 std::uint8_t out[MODULE_PRESENCE_SIZE + MODULE_PRESENCE_TAIL_SIZE]) {
  encode_module_presence(presence, out);
  out[TAIL_AT] = 'T';
  out[TAIL_AT + 1] = 'g';
  le::put32(out + TAIL_AT + 2, static_cast<std::int32_t>(presence.game));
  le::put16(out + TAIL_CHECK_AT, static_cast<std::int16_t>(fnv1a32(out, TAIL_CHECK_AT)));
}

ModulePresence decode_module_presence(const std::uint8_t *bytes, std::size_t size) {
  std::uint8_t whole[MODULE_PRESENCE_SIZE] = {};
  std::memcpy(whole, bytes, size < sizeof whole ? size : sizeof whole);
  ModulePresence presence;
  le::get_text(presence.name, 21, whole + 0);
  le::get_text(presence.title, 40, whole + 21);
  presence.account = le::get16(whole + 61);
  if (size >= MODULE_PRESENCE_SIZE + MODULE_PRESENCE_TAIL_SIZE && bytes[TAIL_AT] == 'T' &&
      bytes[TAIL_AT + 1] == 'g' &&
      static_cast<std::uint16_t>(le::get16(bytes + TAIL_CHECK_AT)) ==
          static_cast<std::uint16_t>(fnv1a32(bytes, TAIL_CHECK_AT))) {
    presence.game = static_cast<std::uint32_t>(le::get32(bytes + TAIL_AT + 2));
  }
  return presence;
}

bool read_module_presence(int node_number, ModulePresence &presence) {
  const std::string path = node_file("QOR_IGMS.", node_number);
  if (!file_exists(path.c_str())) return false;
  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY, SHARE_READ);
  if (!file) return false;
  std::uint8_t bytes[MODULE_PRESENCE_SIZE + MODULE_PRESENCE_TAIL_SIZE];
  const std::size_t got = file->read(bytes, sizeof bytes);
  if (got < MODULE_PRESENCE_SIZE) {
    // The node left between the test and the open, and the open made an empty
    // file in its place. Left there it would look like a caller on that node;
    // no writer is inside it while we hold the lock, so it goes again.
    if (file->size() == 0) file->remove_name();
    return false;
  }
  presence = decode_module_presence(bytes, got);
  return true;
}

bool write_module_presence() {
  const std::string path = own_node_file("QOR_IGMS.");
  if (file_exists(path.c_str())) remove_file(path.c_str());
  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
  if (!file) return false;
  ModulePresence presence;
  std::snprintf(presence.name, sizeof presence.name, "%.*s", static_cast<int>(sizeof presence.name - 1),
                player.plain_name);
  std::snprintf(presence.title, sizeof presence.title, "%s", od_settings.program_name);
  presence.account = lord.account;
  presence.game = this_game_key();
  std::uint8_t bytes[MODULE_PRESENCE_SIZE + MODULE_PRESENCE_TAIL_SIZE];
  encode_module_presence_tail(presence, bytes);
  return file->truncate(0) && file->seek(0) && file->write(bytes, sizeof bytes);
}

// ACTION.<n> / ACTTEMP.<n>, 392 bytes:
//   offset  width  field
//        0    120  text1, NUL-terminated
//      120    120  text2
//      240    120  text3
//      360      2  int16 hit_points change
//      362      2  int16 hit_max
//      364      2  int16 charm
//      366      4  int32 experience
//      370      4  int32 gold
//      374      4  int32 bank
//      378      2  int16 lays
//      380      2  int16 kids
//      382      2  int16 strength
//      384      2  int16 defence
//      386      2  int16 forest_fights
//      388      2  int16 player_fights
//      390      2  int16 gems
void encode_action_record(const ActionRecord &record, std::uint8_t out[ACTION_RECORD_SIZE]) {
  le::put_text(out + 0, 120, record.text1);
  le::put_text(out + 120, 120, record.text2);
  le::put_text(out + 240, 120, record.text3);
  const ActionChanges &c = record.changes;
  le::put16(out + 360, c.hit_points);
  le::put16(out + 362, c.hit_max);
  le::put16(out + 364, c.charm);
  le::put32(out + 366, c.experience);
  le::put32(out + 370, c.gold);
  le::put32(out + 374, c.bank);
  le::put16(out + 378, c.lays);
  le::put16(out + 380, c.kids);
  le::put16(out + 382, c.strength);
  le::put16(out + 384, c.defence);
  le::put16(out + 386, c.forest_fights);
  le::put16(out + 388, c.player_fights);
  le::put16(out + 390, c.gems);
}

ActionRecord decode_action_record(const std::uint8_t bytes[ACTION_RECORD_SIZE]) {
  ActionRecord record;
  le::get_text(record.text1, 120, bytes + 0);
  le::get_text(record.text2, 120, bytes + 120);
  le::get_text(record.text3, 120, bytes + 240);
  ActionChanges &c = record.changes;
  c.hit_points = le::get16(bytes + 360);
  c.hit_max = le::get16(bytes + 362);
  c.charm = le::get16(bytes + 364);
  c.experience = le::get32(bytes + 366);
  c.gold = le::get32(bytes + 370);
  c.bank = le::get32(bytes + 374);
  c.lays = le::get16(bytes + 378);
  c.kids = le::get16(bytes + 380);
  c.strength = le::get16(bytes + 382);
  c.defence = le::get16(bytes + 384);
  c.forest_fights = le::get16(bytes + 386);
  c.player_fights = le::get16(bytes + 388);
  c.gems = le::get16(bytes + 390);
  return record;
}

void IGMAction(const char *text1, const char *text2, const char *text3, const ActionChanges &changes,
               int target, int delivery, std::int16_t chat_only, std::int16_t include_self) {
  if (target == NODE_NOBODY) return;
  if (delivery == DELIVER_MAIL) {
    std::string reason;
    append_mail(target, text1, text2, text3, reason);
    return;
  }
  if (delivery != DELIVER_ACTION) return;

  ActionRecord record;
  fit_text(record.text1, sizeof record.text1, field_text(text1));
  fit_text(record.text2, sizeof record.text2, field_text(text2));
  fit_text(record.text3, sizeof record.text3, field_text(text3));
  record.changes = changes;
  std::uint8_t bytes[ACTION_RECORD_SIZE];
  encode_action_record(record, bytes);
  // Who sends it, for the receivers' filters, where the texts leave room.
  if (const auto mark = current_sender_mark()) {
    for (std::size_t at : {0u, 120u, 240u}) put_sender_mark(reinterpret_cast<char *>(bytes + at), *mark);
  }

  // Presence in the family (any module) or at this program's fire.
  MissedNodes missed;
  if (target == NODE_EVERYONE) {
    // Actions at the fire, coming and going: kept in the transcript, once, by the sender.
    for (const char *text : {record.text1, record.text2, record.text3}) transcribe(text);
    NameLookupSpan one_scan;  // one look at the directory serves the whole round
    mswait_sending();         // our own writes are no news to our watch
    const int own = own_node_number();
    for (int k = 1; k <= nodes; ++k) {
      if (k == own && include_self == 0) continue;
      deliver_record(k, chat_only != 0, bytes, missed);
    }
  } else if (target >= 1) {
    deliver_record(target, chat_only != 0, bytes, missed);
  }
  missed.tell();
}

}  // namespace tarn
