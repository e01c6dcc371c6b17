// The chat room's files: INCHAT.<n>, which exists while node n's caller sits at
// the fire and holds his handle, and CHAT.<n>, his inbox of 120-byte display
// lines. Announce appends a message's three lines in one write; ShowChatFile
// copies the own inbox out and deletes it while still holding it, so that a
// line appended after the last read is never lost with the file.
#include "messaging/chatfiles.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "messaging/callerprefs.h"
#include "messaging/exchangefiles.h"
#include "messaging/recap.h"
#include "messaging/sendermark.h"
#include "messaging/transcript.h"
#include "screen/screen.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "wait/mswait.h"
#include "wait/nodewake.h"

namespace tarn {

namespace {

constexpr int PAGE_LINES = 20;
constexpr std::size_t MESSAGE_SIZE = 3 * CHAT_RECORD_SIZE;
// Whole messages of three records, so that a line and its neighbours come in one batch.
constexpr std::size_t BATCH_RECORDS = 510;

// The own presence file, held in read mode from sitting down to standing up.
StreamPtr &held_presence() {
  static StreamPtr held;
  return held;
}

// The handle node k's caller sits at the fire under, for a notice.
std::string handle_on_node(int k) {
  char handle[INCHAT_RECORD_SIZE];
  return read_chat_handle(k, handle) ? std::string(handle) : std::string();
}

struct LateLine {
  int node;
  std::array<std::uint8_t, MESSAGE_SIZE> message;
  std::uint64_t since;  // the kit's clock at the first failed try
};

struct LateLines {
  std::deque<LateLine> lines;  // in the order they were said
  std::uint64_t next_try = 0;
};

LateLines &late() {
  static LateLines state;
  return state;
}

bool late_for(int k) {
  const auto &lines = late().lines;
  return std::any_of(lines.begin(), lines.end(), [k](const LateLine &line) { return line.node == k; });
}

void keep_late(int k, const std::uint8_t *message, std::uint64_t since) {
  LateLine line{k, {}, since};
  std::copy(message, message + MESSAGE_SIZE, line.message.begin());
  late().lines.push_back(line);
  late().next_try = odk::now_ms() + LATE_RETRY_MS;
}

enum class Tried { written, busy, failed };

// One message (three records) appended to CHAT.<k>; a failure other than a
// busy inbox is added to `missed`.
Tried append_message(int k, const std::uint8_t *message, MissedNodes &missed) {
  const std::string inbox = node_file("CHAT.", k);
  StreamPtr file = gopen(inbox.c_str(), ACCESS_BINARY | ACCESS_APPEND, SHARE_EXCLUSIVE);
  std::optional<Missed> cause;
  int error = 0;
  if (!file) {
    error = last_file_error();
    cause = missed_because(error);
  } else if ((cause = append_to_inbox(*file, message, MESSAGE_SIZE, CHAT_RECORD_SIZE, k))) {
    error = last_file_error();
  }
  if (file) file->close();  // released before the node is woken, or it would find the inbox held
  if (!cause) {
    MissedNodes::reached(k);
    ring_node(doorpath, k);
    return Tried::written;
  }
  if (*cause == Missed::busy) return Tried::busy;
  missed.add(k, *cause, error, handle_on_node(k));
  return Tried::failed;
}

// One message into CHAT.<k>, when node k's caller is at the fire: behind
// the lines that wait for that inbox, or kept to wait when it stays busy.
void deliver_message(int k, const std::uint8_t *message, MissedNodes &missed) {
  if (at_fire(k) != AtFire::yes) return;
  if (late_for(k)) {
    keep_late(k, message, odk::now_ms());
    return;
  }
  if (append_message(k, message, missed) != Tried::busy) return;
  // Only a caller's node comes back to try again (from its waits); a process
  // without one (the relay) tells its log at once, as for any other cause.
  if (own_node_number() >= 1) {
    keep_late(k, message, odk::now_ms());
  } else {
    missed.add(k, Missed::busy, EAGAIN, handle_on_node(k));
  }
}

// Who sent record i: its own mark, or for a full line the mark of the empty
// record sent beside it.
std::optional<SenderMark> record_sender(const std::vector<std::array<char, CHAT_RECORD_SIZE>> &batch,
                                        std::size_t i) {
  if (auto mark = get_sender_mark(batch[i].data())) return mark;
  if (batch[i][0] != '\0' && i + 1 < batch.size() && batch[i + 1][0] == '\0') {
    return get_sender_mark(batch[i + 1].data());
  }
  return std::nullopt;
}

// The history number of record i, carried as its mark is.
std::uint32_t record_history_number(const std::vector<std::array<char, CHAT_RECORD_SIZE>> &batch,
                                    std::size_t i) {
  if (const std::uint32_t number = get_history_number(batch[i].data())) return number;
  if (batch[i][0] != '\0' && i + 1 < batch.size() && batch[i + 1][0] == '\0') {
    return get_history_number(batch[i + 1].data());
  }
  return 0;
}

std::string_view text_of(const char *text) {
  return text == nullptr ? std::string_view() : text;
}

// Who said a line from IRC: the remote mark in an empty record of its
// message (three records, whole messages only in an inbox).
std::optional<RemoteMark> record_remote(const std::vector<std::array<char, CHAT_RECORD_SIZE>> &batch,
                                        std::size_t i) {
  const std::size_t first = i - i % 3;
  for (std::size_t j = first; j < first + 3 && j < batch.size(); ++j) {
    if (auto mark = get_remote_mark(batch[j].data())) return mark;
  }
  return std::nullopt;
}

MissedNodes deliver_to_fire(const char *text1, const char *text2, const char *text3, int target,
                            std::int16_t include_self, const RemoteMark *remote = nullptr) {
  MissedNodes missed;
  if (target == NODE_NOBODY) return missed;
  std::uint8_t message[MESSAGE_SIZE];
  fit_text(reinterpret_cast<char *>(message), CHAT_RECORD_SIZE, text_of(text1));
  fit_text(reinterpret_cast<char *>(message + CHAT_RECORD_SIZE), CHAT_RECORD_SIZE, text_of(text2));
  fit_text(reinterpret_cast<char *>(message + 2 * CHAT_RECORD_SIZE), CHAT_RECORD_SIZE, text_of(text3));
  auto record = [&message](std::size_t i) {
    return reinterpret_cast<char *>(message + i * CHAT_RECORD_SIZE);
  };
  if (target == NODE_EVERYONE) {
    // Said to the whole fire: kept once, by the sayer, for those who sit down
    // later. Kept before it goes out, so that a caller sitting down meanwhile
    // finds it in the history or in his inbox; each record carries its number
    // there (a full line's in its empty neighbour), so that one who finds it
    // in both is shown it once.
    for (std::size_t i = 0; i < 3; ++i) {
      const std::uint32_t number = record_recap_line(record(i), sender_id.account, sender_id.game);
      if (!put_history_number(record(i), number) && i + 1 < 3 && record(i + 1)[0] == '\0') {
        put_history_number(record(i + 1), number);
      }
      transcribe(record(i));
    }
  }
  // Who says it, for the receivers' filters: in every record with room for it
  // (a full line's empty neighbours carry it for the line).
  if (const auto mark = current_sender_mark()) {
    for (std::size_t i = 0; i < 3; ++i) put_sender_mark(record(i), *mark);
  }
  if (remote != nullptr) put_remote_mark(record(2), *remote);

  if (target == NODE_EVERYONE) {
    // The inboxes were mostly taken (deleted) since the last line, so each
    // name is missing; one look at the directory serves the whole round.
    NameLookupSpan one_scan;
    mswait_sending();  // our own writes are no news to our watch
    const int own = own_node_number();
    for (int k = 1; k <= nodes; ++k) {
      if (k == own && include_self == 0 && echo == 0) continue;
      deliver_message(k, message, missed);
    }
  } else if (target >= 1) {
    deliver_message(target, message, missed);
  }
  return missed;
}

}  // namespace

void Announce(const char *text1, const char *text2, const char *text3, int target,
              std::int16_t include_self) {
  deliver_to_fire(text1, text2, text3, target, include_self).tell();
}

std::vector<std::string> announce_reporting(const char *text1, const char *text2, const char *text3,
                                            int target, std::int16_t include_self) {
  return deliver_to_fire(text1, text2, text3, target, include_self).lines();
}

std::vector<std::string> announce_remote(const char *text, const RemoteMark &from, int target) {
  return deliver_to_fire(text, "", "", target, 0, &from).lines();
}

std::size_t late_lines_waiting() {
  return late().lines.size();
}

long next_late_try_ms() {
  if (late().lines.empty()) return -1;
  const std::uint64_t now = odk::now_ms();
  return late().next_try > now ? static_cast<long>(late().next_try - now) : 0;
}

int retry_late_lines(bool last_chance) {
  LateLines &state = late();
  if (state.lines.empty() || (!last_chance && next_late_try_ms() > 0)) return 0;
  MissedNodes missed;
  std::vector<int> still_busy;  // nodes whose inbox stayed busy at this try
  int written = 0;
  const std::uint64_t now = odk::now_ms();
  std::deque<LateLine> kept;
  while (!state.lines.empty()) {
    LateLine line = state.lines.front();
    state.lines.pop_front();
    const bool busy_now = std::find(still_busy.begin(), still_busy.end(), line.node) != still_busy.end();
    Tried tried = Tried::busy;
    if (!busy_now) {
      // A caller who got up meanwhile is no longer waited for.
      if (at_fire(line.node) != AtFire::yes) continue;
      tried = append_message(line.node, line.message.data(), missed);
    }
    if (tried == Tried::written) {
      ++written;
      continue;
    }
    if (tried == Tried::failed) continue;
    if (!busy_now) still_busy.push_back(line.node);
    if (last_chance || now - line.since >= LATE_PATIENCE_MS) {
      missed.add(line.node, Missed::busy, EAGAIN, handle_on_node(line.node));
    } else {
      kept.push_back(line);
    }
  }
  state.lines = std::move(kept);
  state.next_try = now + LATE_RETRY_MS;
  missed.tell();
  return written;
}

void forget_late_lines() {
  late() = LateLines{};
}

void ShowChatFile() {
  const std::string path = own_node_file("CHAT.");
  if (!file_exists(path.c_str())) return;

  // The inbox is held only while its records are copied out: showing them
  // takes the caller's time (a slow line, a pause prompt), and writers held
  // off that long would give up and lose their lines. A batch at a time, so a
  // huge inbox cannot take all memory; reading resumes at the next record.
  std::vector<std::array<char, CHAT_RECORD_SIZE>> batch;
  refresh_own_prefs();  // whom the caller hears, as his settings stand now
  int shown = 0;
  long index = 0;
  for (;;) {
    // Not created when missing: it was there a moment ago, and only this
    // node takes it.
    StreamPtr file = gopen(path.c_str(), ACCESS_BINARY | ACCESS_EXISTING, SHARE_READ);
    if (!file) {
      // A link, FIFO or second name planted under this node's own inbox
      // would keep every sender off it for the whole stay: the name goes
      // (only the name; nothing is read through it). Anything else is left
      // for the next pass.
      const int why = last_file_error();
      if (why == OPEN_REFUSED_LINK || why == OPEN_REFUSED_NOT_REGULAR) remove_file(path.c_str());
      return;
    }
    if (!file->seek(index * static_cast<long>(CHAT_RECORD_SIZE))) return;
    batch.clear();
    std::array<char, CHAT_RECORD_SIZE> record;
    while (batch.size() < BATCH_RECORDS && file->read(record.data(), record.size()) == record.size()) {
      record.back() = '\0';
      batch.push_back(record);
    }
    const bool all_read = batch.size() < BATCH_RECORDS;
    if (all_read) {
      // Every whole record has been read and writers are shut out by our lock,
      // so the name can go now: a writer waiting for it fails its identity
      // re-check and starts a new inbox. A piece of a record at the end cannot
      // be a writer at work (it would hold the file), only one that died: it
      // goes with the file.
      if (!file->remove_name()) od_log_write(("ERROR Deleting: " + path).c_str());
    }
    file->close();

    for (std::size_t i = 0; i < batch.size(); ++i) {
      const char *text = batch[i].data();
      const auto mark = record_sender(batch, i);
      if (!wanted_from(mark)) continue;  // the caller does not hear this sender
      if (const auto remote = record_remote(batch, i); remote && !wanted_remote(*remote)) continue;
      if (recap_held(record_history_number(batch, i), text)) continue;  // the recap showed it
      if (shown >= PAGE_LINES) {
        // After a full page the next record, shown or not, brings the pause.
        show_chat_line(text, mark);
        g_pause();
        od_printf("\n\r");
        shown = 0;
      } else if (text[0] != '\0') {
        show_chat_line(text, mark);
        ++shown;
      }
    }
    if (all_read) return;
    index += static_cast<long>(batch.size());
  }
}

namespace {

std::string handle_at_fire;  // seated_handle

// The presence file with this handle in it, made and held or rewritten.
bool write_presence_file(const char *handle, bool replace) {
  const std::string path = own_node_file("INCHAT.");
  StreamPtr &held = held_presence();
  // Still the file of that name? The node's clean-up or a sysop may have
  // removed it meanwhile; then a new one is made and held.
  if (held && !held->still_named()) held.reset();
  char field[INCHAT_RECORD_SIZE] = {};
  if (handle != nullptr) std::memcpy(field, handle, strnlen(handle, sizeof field - 1));
  if (!held) {
    // Held in read mode for the whole stay: other nodes may read the handle,
    // and a sender that can take the file exclusively knows that this program
    // is gone (the lock dies with the process, however it ends). It is made
    // under a name of its own and renamed into place already held and holding
    // the handle: a sender never finds it there unheld, which would take this
    // caller for dead while he sits down, or without its handle. The rename
    // replaces whatever a stale visit left.
    const std::string fresh = path + ".NEW";
    // The name is this node's alone; whatever lies there (a stale visit's
    // file, a link or FIFO planted under it) goes first, never used.
    if (file_exists(fresh.c_str())) remove_file(fresh.c_str());
    held = gopen_held(fresh.c_str());
    if (!held) return false;
    if (!held->seek(0) || !held->write(field, sizeof field) ||
        !held->truncate(static_cast<long>(sizeof field)) || !held->rename_name(path.c_str())) {
      held->remove_name();
      held.reset();
      return false;
    }
    return true;
  }
  const bool written = held->seek(0) && held->write(field, sizeof field) &&
                       (!replace || held->truncate(static_cast<long>(sizeof field)));
  if (!written) held.reset();
  return written;
}

}  // namespace

const std::string &seated_handle() {
  return handle_at_fire;
}

bool WriteInChatFile(const char *handle, bool replace) {
  const bool written = write_presence_file(handle, replace);
  if (written) handle_at_fire = handle != nullptr ? handle : "";
  return written;
}

void RemoveInChatFile() {
  handle_at_fire.clear();
  const std::string path = own_node_file("INCHAT.");
  // The name goes first, then the lock: no sender can find the file there
  // and unheld while this caller is still here.
  if (file_exists(path.c_str())) remove_file(path.c_str());
  held_presence().reset();
}

bool read_chat_handle(int node_number, char handle[INCHAT_RECORD_SIZE]) {
  handle[0] = '\0';
  char path[sizeof doorpath + 16];
  std::snprintf(path, sizeof path, "%sINCHAT.%d", doorpath, node_number);
  if (!file_exists(path)) return false;
  // Opened without creation: a presence file that vanished since the test
  // must not come back as an empty one.
  char mode[] = "rb";
  StreamPtr file = myopen(path, mode, SH_DENYWR);
  if (!file) return false;
  char field[INCHAT_RECORD_SIZE] = {};
  file->read(field, sizeof field);
  file->close();
  field[INCHAT_RECORD_SIZE - 1] = '\0';
  std::memcpy(handle, field, INCHAT_RECORD_SIZE);
  return true;
}

}  // namespace tarn
