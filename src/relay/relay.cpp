// The relay process. One thread and one poll: the IRC connection, the
// program directory's changes (the history of the fire and the callers'
// INCHAT files) and the stop signals. Lines said to the whole fire are read
// from the history, which holds exactly those, each once, whichever node said
// it; arrivals and departures are seen in the INCHAT files. Lines from the
// channel are said at the fire through Announce, as a caller's line is, so
// they reach the history too: the relay remembers the records it wrote and
// never sends them back.
#include "relay/relay.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/relayconfig.h"
#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "irc/irc.h"
#include "irc/ircv3.h"
#include "messaging/channelpeople.h"
#include "messaging/chatfiles.h"
#include "messaging/exchangefiles.h"
#include "messaging/moderation.h"
#include "messaging/recap.h"
#include "messaging/relaywhispers.h"
#include "messaging/transcript.h"
#include "relay/link.h"
#include "relay/peers.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn::relay {

namespace {

constexpr char LOG_NAME[] = "TARNIRC.LOG";
// The relay's place in the history of the fire, kept for its next run, and
// rewritten at least this often while it runs: its time says when the relay
// was last alive.
constexpr char POSITION_FILE[] = "TARNIRC.POS";
constexpr std::uint64_t POSITION_EVERY_MS = 60000;
// A relay that was away sends what the fire said meanwhile, late, when all
// of it was said in the last five minutes, twenty lines at most.
constexpr std::int64_t LATE_WINDOW_S = 300;
constexpr std::size_t LATE_MOST = 20;
// Back in the channel with lines waiting, the relay first waits this long at
// most for the other boards' relays it knew to be back too: a server that
// lost the network lets the relay in before it links again, and a line sent
// then reaches nobody else.
constexpr std::uint64_t PEERS_WAIT_MS = 60000;
constexpr int CONNECT_TIMEOUT_MS = 15000;
constexpr int WRITE_TIMEOUT_MS = 10000;
constexpr std::uint64_t BACKOFF_FIRST_MS = 1000;
constexpr std::uint64_t BACKOFF_MAX_MS = 60000;
constexpr std::uint64_t REJOIN_FIRST_MS = 30000;
constexpr std::uint64_t REJOIN_MAX_MS = 300000;
constexpr std::uint64_t CAP_WAIT_MS = 3000;
constexpr std::uint64_t REGISTER_WAIT_MS = 60000;
constexpr std::uint64_t PING_AFTER_MS = 90000;
constexpr std::uint64_t LOST_AFTER_MS = 180000;
constexpr std::uint64_t SEAT_SCAN_MS = 2000;
constexpr std::uint64_t DROP_NOTICE_MS = 30000;
constexpr int NICK_ATTEMPTS = 20;
// On SIGTERM, lines for the channel still go out this long.
constexpr std::uint64_t STOP_SEND_MS = 4000;
// The channel: a burst of four lines, then one every two seconds.
constexpr std::size_t SEND_BURST = 4;
constexpr std::uint64_t SEND_INTERVAL_MS = 2000;
constexpr std::size_t SEND_CAPACITY = 60;
// Answers to private messages: their own pace, few waiting; more are not
// answered.
constexpr std::size_t REPLY_BURST = 3;
constexpr std::uint64_t REPLY_INTERVAL_MS = 2000;
constexpr std::size_t REPLY_CAPACITY = 6;
// The fire: as a caller may send, five, then one a second.
constexpr std::size_t FIRE_BURST = 5;
constexpr std::uint64_t FIRE_INTERVAL_MS = 1000;
constexpr std::size_t FIRE_CAPACITY = 60;
// What the relay keeps of the channel: its people's nicks (a NAMES reply
// being read too) and the boards that other relays name. A server may send
// any number of them; beyond these the rest is left out and the log says so.
constexpr std::size_t MAX_PEOPLE = 5000;
constexpr std::size_t MAX_BOARDS = 5000;
// Each speaker of the channel (the comings and goings count as one): three
// at once, then one every two seconds, eight waiting at most.
constexpr std::size_t SPEAKER_BURST = 3;
constexpr std::uint64_t SPEAKER_INTERVAL_MS = 2000;
constexpr std::size_t SPEAKER_CAPACITY = 8;
// Marks a queued line as a notice of the moment.
constexpr char NOTICE_MARK[] = "\x01notice";
// Then, in a line from IRC, who said it: this, then his name as the fire
// shows it ("alice@IRC", "Mirel@South"), for the callers' filters.
constexpr char BY_MARK[] = "\x01by ";
// Or first, for one node alone (a whisper): this, then the node's number.
constexpr char TO_MARK[] = "\x01to ";
std::string by_talk(const std::string &name) {
  return BY_MARK + std::string("t") + name;
}
std::string by_notice(const std::string &name) {
  return BY_MARK + std::string("n") + name;
}
// Our callers go to the peers' relays this long after a change at the fire
// (changes meanwhile go with it), to at most this many peers.
constexpr std::uint64_t FIRE_TELL_DELAY_MS = 2000;
constexpr std::size_t PEERS_TOLD_MAX = 20;
// The peers' exchange: its own pace, a few lines waiting.
constexpr std::size_t PEER_BURST = 4;
constexpr std::uint64_t PEER_INTERVAL_MS = 2000;
constexpr std::size_t PEER_CAPACITY = 40;
// A netsplit's quits (and the joins of its end) are gathered this long into
// one notice; the people it took are known again for this long.
constexpr std::uint64_t SPLIT_GATHER_MS = 3000;
constexpr std::uint64_t SPLIT_REMEMBER_MS = 900000;
constexpr std::size_t OWN_RECORDS_KEPT = 200;
constexpr std::size_t REMOTE_NAME_MAX = 24;
// Lines of one peer held until WHO says which board it is.
constexpr std::size_t HELD_MAX = 30;
constexpr std::uint32_t SEAT_EVENTS = IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM;

int signal_pipe[2] = {-1, -1};
volatile std::sig_atomic_t stop_signal = 0;
volatile std::sig_atomic_t status_asked = 0;
volatile std::sig_atomic_t reopen_asked = 0;

void on_stop(int number) {
  stop_signal = number;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(signal_pipe[1], &byte, 1);
}

void on_reopen(int) {
  reopen_asked = 1;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(signal_pipe[1], &byte, 1);
}

void on_status(int) {
  status_asked = 1;
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(signal_pipe[1], &byte, 1);
}

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void note(const std::string &text) {
  od_log_write(text.c_str());
  std::fprintf(stderr, "tarnwick relay: %s\n", text.c_str());
}

// A server's or an operator's reason, short enough for a notice to keep to
// one row: " (reason)", or nothing.
std::string reason_shown(const std::string &why) {
  std::string text = irc::strip_formatting(why);
  if (text.size() > 24) text = text.substr(0, 23) + "~";
  return text.empty() ? "" : " (" + text + ")";
}

// A person of IRC as the fire names him, and as a caller ignores him.
std::string irc_name(std::string_view nick) {
  return utf8_to_cp437(nick) + "@IRC";
}

// Nicks as keys: the case mapping of the IRC layer.
std::string fold(std::string_view name) {
  return irc::folded(name);
}

struct FileSeen {
  ino_t inode = 0;
  off_t size = -1;
  std::int64_t changed_ns = 0;
  bool operator==(const FileSeen &) const = default;
};

class Relay {
 public:
  explicit Relay(RelaySettings settings)
      : settings_(std::move(settings)),
        to_channel_(SEND_BURST, SEND_INTERVAL_MS, SEND_CAPACITY),
        replies_(REPLY_BURST, REPLY_INTERVAL_MS, REPLY_CAPACITY),
        to_peers_(PEER_BURST, PEER_INTERVAL_MS, PEER_CAPACITY),
        to_fire_({SPEAKER_BURST, SPEAKER_INTERVAL_MS, SPEAKER_CAPACITY},
                 {FIRE_BURST, FIRE_INTERVAL_MS, FIRE_CAPACITY}) {}

  int run();

 private:
  // The board's side.
  void read_history(bool baseline);
  void while_away(const std::vector<std::string> &lines, std::uint32_t last);
  void save_position(std::uint64_t now);
  void scan_seats(bool baseline);
  void queue_for_channel(std::string text, std::uint64_t now);
  void notice_at_fire(const std::string &text);
  void queue_for_fire(const std::string &speaker, std::vector<std::string> records, std::uint64_t now);
  void channel_notice(const std::string &text, const std::string &who, std::uint64_t now);
  void say_records(const std::vector<std::string> &records);
  void say_at_fire(std::uint64_t now);
  void tell_drops(std::uint64_t now);
  void write_people();
  void deliver(const std::string &record, int target, const RemoteMark *from = nullptr);
  // The other boards and the people of IRC.
  void tell_peers(std::uint64_t now);
  void peer_message(const irc::Message &message, bool answer, std::uint64_t now);
  void whisper_from_irc(const std::string &to_handle, const std::string &from, const std::string &text,
                        const std::string &reply_to, const std::string &speaker, std::uint64_t now);
  bool is_twit(const irc::Message &message) const;
  void split_quit(const std::string &nick, std::uint64_t now);
  bool split_join(const std::string &nick, std::uint64_t now);
  void tell_split(std::uint64_t now);
  void whispers_out();

  // The IRC side.
  void try_connect(std::uint64_t now);
  void lost(const std::string &reason, std::uint64_t now);
  bool send_now(const std::string &line);
  void register_user(bool with_caps, bool sasl, const std::vector<std::string> &caps = {});
  void cap_answered();
  void handle(const irc::Message &message, std::uint64_t now);
  void handle_privmsg(const irc::Message &message, std::uint64_t now);
  void handle_private(const irc::Message &message, std::uint64_t now);
  bool is_peer(std::string_view nick, std::string_view user, std::string_view host,
               std::string_view account) const;
  void who_ended(const std::string &mask, std::uint64_t now);
  void joined(std::uint64_t now);
  void left_channel();
  void remove_person(std::string_view nick);
  void forget_asked() {
    held_.clear();
    asked_.clear();
    not_relays_.clear();
    channel_who_ = false;
  }
  void sort_people() {
    std::sort(people_.begin(), people_.end(),
              [](const std::string &a, const std::string &b) { return fold(a) < fold(b); });
  }
  void send_paced(std::uint64_t now);
  std::vector<std::string> boards_missing() const;
  void finish_queues();
  void timers(std::uint64_t now);
  int wait_ms(std::uint64_t now) const;
  void next_nick();

  RelaySettings settings_;
  ChannelPeopleFile people_file_;
  Link link_;
  irc::Parser parser_;
  SendQueue to_channel_;
  SendQueue replies_;   // whole lines: NOTICEs answering private messages
  SendQueue to_peers_;  // whole lines: the peers' exchange
  FairQueue to_fire_;
  std::size_t dropped_notices_ = 0;
  std::size_t dropped_for_channel_ = 0, dropped_for_fire_ = 0;
  std::uint64_t first_drop_ = 0;

  enum class Phase { down, registering, registered } phase_ = Phase::down;
  bool in_channel_ = false;
  bool ever_in_channel_ = false;
  bool told_down_ = false;
  std::uint64_t next_attempt_ = 0;
  std::uint64_t backoff_ = BACKOFF_FIRST_MS;
  std::uint64_t registering_since_ = 0;
  std::uint64_t last_heard_ = 0;
  bool ping_sent_ = false;
  bool cap_waiting_ = false;
  std::uint64_t cap_deadline_ = 0;
  std::string caps_;
  int cap_requests_ = 0;       // CAP REQs not yet answered
  bool sasl_running_ = false;  // CAP END waits for the SASL login's end
  // History the server replays on joining (never new at the fire), and the
  // people's services accounts (for masks that name one).
  irc::Replays replays_;
  irc::Accounts accounts_;
  bool replays_noted_ = false;
  std::string nick_;
  int nick_try_ = 0;
  std::size_t nick_max_ = 30;
  std::uint64_t rejoin_at_ = 0;
  std::uint64_t rejoin_pause_ = REJOIN_FIRST_MS;
  std::string last_failure_;
  std::set<std::string> known_boards_;  // the boards whose relays the channel had
  std::uint64_t peers_wait_until_ = 0;  // lines held for the peers until then (0: not held)

  std::vector<std::string> people_;            // the channel's nicks, ours aside
  std::vector<std::string> names_reply_;       // a NAMES reply being read
  std::map<std::string, std::string> boards_;  // folded nick: the board another relay names
  bool cap_said_ = false;                      // the log said that a cap was reached
  // Whether a list of `size` may grow by one under `cap`; the log says so
  // once when it may not.
  bool room(std::size_t size, std::size_t cap, const char *what);
  // A peer's lines that came before WHO said which board it speaks for,
  // by folded nick; the nicks asked about, and whether the channel's WHO
  // is still answering; peers whose WHO named no board.
  std::map<std::string, std::vector<irc::Message>> held_;
  std::set<std::string> asked_;
  bool channel_who_ = false;
  std::set<std::string> not_relays_;

  std::uint32_t history_cursor_ = 0;
  std::uint32_t position_saved_ = 0;
  std::uint64_t position_written_ = 0;
  FileSeen history_seen_;
  std::deque<std::string> own_records_;  // records this relay said at the fire, not yet met in the history
  std::map<int, std::string> seats_;     // node: handle of the caller at the fire
  std::uint64_t passes_ = 0;             // rounds of the loop, for the status line
  std::string last_missed_;              // the last report of nodes a line did not reach

  // The other boards' fires as their relays last told them, by board.
  std::map<std::string, std::vector<std::string>> fires_;
  std::uint64_t fire_tell_at_ = 0;  // our callers go to the peers then (0: nothing to tell)
  std::string topic_;
  // A netsplit: who left in it (folded nick: his board, "" for a person),
  // those of it gathered for one notice, and when the notice is due.
  struct SplitPerson {
    std::string board;
    std::uint64_t left_at = 0;
  };
  std::map<std::string, SplitPerson> split_gone_;
  std::set<std::string> split_boards_, back_boards_;
  std::size_t split_people_ = 0, back_people_ = 0;
  std::uint64_t split_tell_at_ = 0;
};

// --- the board's side -------------------------------------------------------

void Relay::read_history(bool baseline) {
  const std::string path = resolve_path((std::string(doorpath) + RECAP_FILE_NAME).c_str());
  struct stat status {};
  FileSeen seen;
  if (::stat(path.c_str(), &status) == 0) {
    seen.inode = status.st_ino;
    seen.size = status.st_size;
    seen.changed_ns = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  }
  if (!baseline && seen == history_seen_) return;
  history_seen_ = seen;
  if (seen.size < 0) return;

  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY | ACCESS_EXISTING, SHARE_READ);
  if (!file) return;
  std::vector<std::uint8_t> bytes(RECAP_FILE_SIZE + 1);
  bytes.resize(file->read(bytes.data(), bytes.size()));
  file->close();
  std::vector<std::string> lines;
  std::uint32_t last = 0;
  if (!decode_recap(bytes.data(), bytes.size(), lines, last)) return;  // the next writer starts it afresh
  if (baseline) {
    while_away(lines, last);
    history_cursor_ = last;
    save_position(now_ms());
    return;
  }
  if (last < history_cursor_) history_cursor_ = 0;  // started afresh since
  const std::uint32_t first = last - static_cast<std::uint32_t>(lines.size()) + 1;
  if (history_cursor_ + 1 < first && history_cursor_ != 0) {
    note(std::to_string(first - history_cursor_ - 1) +
         " lines of the fire went by before the relay read them");
  }
  const std::uint64_t now = now_ms();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (first + i <= history_cursor_) continue;
    const auto own = std::find(own_records_.begin(), own_records_.end(), lines[i]);
    if (own != own_records_.end()) {
      own_records_.erase(own);  // from the channel: never sent back
      continue;
    }
    std::string text = fire_line_to_irc(lines[i].c_str());
    if (!text.empty()) queue_for_channel(std::move(text), now);
  }
  history_cursor_ = last;
  if (history_cursor_ != position_saved_) save_position(now);
}

// The relay starts: what the fire said since the last run read the history
// goes to the channel late, if it was said lately; the fire hears either way.
void Relay::while_away(const std::vector<std::string> &lines, std::uint32_t last) {
  const std::string path = resolve_path((std::string(doorpath) + POSITION_FILE).c_str());
  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY | ACCESS_EXISTING, SHARE_READ);
  if (!file) return;  // the first run here
  char text[64] = {};
  const std::size_t got = file->read(text, sizeof text - 1);
  file->close();
  std::uint32_t cursor = 0;
  std::int64_t alive = 0;
  if (!decode_position(std::string_view(text, got), cursor, alive)) {
    note(std::string(POSITION_FILE) +
         " is not the relay's: what the fire said while it was away is not known");
    return;
  }
  const std::int64_t away_for =
      std::max<std::int64_t>(0, static_cast<std::int64_t>(std::time(nullptr)) - alive);
  const std::uint32_t first = last - static_cast<std::uint32_t>(lines.size()) + 1;
  const AwayLines away = lines_while_away(cursor, first, last, away_for, LATE_WINDOW_S, LATE_MOST);
  const std::uint64_t now = now_ms();
  std::size_t queued = 0;
  for (std::uint32_t number = away.send_from; away.send > 0 && number <= last; ++number) {
    const std::string &line = lines[number - first];
    std::string said = fire_line_to_irc(line.c_str());
    if (said.empty()) continue;
    queue_for_channel(said + " (late)", now);
    ++queued;
  }
  const auto lines_of = [](std::size_t count) {
    return std::to_string(count) + (count == 1 ? " line" : " lines");
  };
  if (queued > 0) {
    const std::string told = lines_of(queued) + " said here while the relay was away " +
                             (queued == 1 ? "goes" : "go") + " to IRC " + settings_.channel + " late.";
    note(told);
    notice_at_fire(told);
  }
  if (away.untold > 0) {
    const std::string told = lines_of(away.untold) +
                             " said here while the relay was away did not reach IRC " + settings_.channel +
                             ".";
    note(told);
    notice_at_fire(told);
  }
}

void Relay::save_position(std::uint64_t now) {
  const std::string path = resolve_path((std::string(doorpath) + POSITION_FILE).c_str());
  StreamPtr file = gopen(path.c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
  if (!file) return;  // gopen has said why
  const std::string text = encode_position(history_cursor_, static_cast<std::int64_t>(std::time(nullptr)));
  if (file->seek(0) && file->write(text)) file->truncate(static_cast<long>(text.size()));
  file->close();
  position_saved_ = history_cursor_;
  position_written_ = now;
}

void Relay::scan_seats(bool baseline) {
  std::map<int, std::string> seats;
  for (int k = 1; k <= nodes; ++k) {
    if (at_fire(k) != AtFire::yes) continue;
    char handle[INCHAT_RECORD_SIZE];
    if (!read_chat_handle(k, handle)) continue;
    std::string plain = cp437_to_utf8(plain_display_text(handle));
    if (plain.empty()) continue;
    seats.emplace(k, std::move(plain));
  }
  if (!baseline) {
    const std::uint64_t now = now_ms();
    for (const auto &[k, handle] : seats_) {
      const auto found = seats.find(k);
      if (found == seats.end()) {
        queue_for_channel(departure_text(handle), now);
      } else if (found->second != handle) {
        queue_for_channel(handle + " is now known as " + found->second + ".", now);
      }
    }
    for (const auto &[k, handle] : seats) {
      if (seats_.find(k) == seats_.end()) queue_for_channel(arrival_text(handle), now);
    }
    if (seats != seats_ && fire_tell_at_ == 0) fire_tell_at_ = now + FIRE_TELL_DELAY_MS;
  }
  seats_ = std::move(seats);
}

void Relay::queue_for_channel(std::string text, std::uint64_t now) {
  const std::size_t room = irc::privmsg_room(settings_.channel);
  if (text.size() > room) {
    std::size_t end = room;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
  }
  const std::size_t dropped = to_channel_.push(std::move(text));
  if (dropped > 0) {
    if (dropped_for_channel_ == 0 && dropped_for_fire_ == 0) first_drop_ = now;
    dropped_for_channel_ += dropped;
  }
}

// A notice for the callers at the fire now, not kept in the history: it is
// about this moment only.
void Relay::notice_at_fire(const std::string &text) {
  const std::string record = fire_notice(text);
  for (int k = 1; k <= nodes; ++k) deliver(record, k);
}

// Says a record at the fire (NODE_EVERYONE) or to one node. Who did not get
// it comes back rather than to a screen: the relay has none. The log hears of
// it when the report changes, not for every line of a long outage.
void Relay::deliver(const std::string &record, int target, const RemoteMark *from) {
  const std::vector<std::string> missed = from != nullptr
                                              ? announce_remote(record.c_str(), *from, target)
                                              : announce_reporting(record.c_str(), "", "", target, 0);
  std::string report;
  for (const std::string &line : missed) report += (report.empty() ? "" : " ") + line;
  if (!report.empty() && report != last_missed_) note(report);
  if (target == NODE_EVERYONE || !report.empty()) last_missed_ = report;
}

void Relay::queue_for_fire(const std::string &speaker, std::vector<std::string> records, std::uint64_t now) {
  const bool notice = speaker.empty();
  const std::size_t dropped = to_fire_.push(speaker, std::move(records));
  if (dropped == 0) return;
  if (dropped_for_channel_ == 0 && dropped_for_fire_ == 0 && dropped_notices_ == 0) first_drop_ = now;
  (notice ? dropped_notices_ : dropped_for_fire_) += dropped;
}

// The channel's comings and goings: paced with its lines, as one speaker of
// their own, so that a burst of them (a netsplit) is cut short and summed up.
// `who` is whom it is about, as the fire names him ("alice@IRC"): a caller
// who ignores him, or has notices off, does not see it.
void Relay::channel_notice(const std::string &text, const std::string &who, std::uint64_t now) {
  queue_for_fire("", {NOTICE_MARK, by_notice(who), fire_notice(text)}, now);
}

// One line from the queue: a notice to each node now (not kept in the
// history), anything else to the whole fire.
void Relay::say_records(const std::vector<std::string> &records) {
  std::size_t first = 0;
  int to_node = 0;  // 0: everybody
  if (!records.empty() && records.front().rfind(TO_MARK, 0) == 0) {
    to_node = std::atoi(records.front().c_str() + std::strlen(TO_MARK));
    ++first;
  }
  const bool notice = first < records.size() && records[first] == NOTICE_MARK;
  if (notice) ++first;
  std::optional<RemoteMark> by;
  if (first < records.size() && records[first].rfind(BY_MARK, 0) == 0) {
    const std::string_view rest = std::string_view(records[first]).substr(std::strlen(BY_MARK));
    if (rest.size() > 1)
      by = RemoteMark{std::string(rest.substr(1)), rest[0] == 'n' ? SenderKind::notice : SenderKind::talk};
    ++first;
  }
  const RemoteMark *from = by ? &*by : nullptr;
  if (to_node > 0) {
    for (std::size_t i = first; i < records.size(); ++i) deliver(records[i], to_node, from);
    return;
  }
  if (notice) {
    for (std::size_t i = first; i < records.size(); ++i) {
      for (int k = 1; k <= nodes; ++k) deliver(records[i], k, from);
    }
    return;
  }
  for (std::size_t i = first; i < records.size(); ++i) {
    const std::string &record = records[i];
    // As the history will hold it, to know it again there.
    char stored[TEXT_FIELD_SIZE];
    fit_text(stored, sizeof stored, record);
    own_records_.emplace_back(stored);
    while (own_records_.size() > OWN_RECORDS_KEPT) own_records_.pop_front();
    deliver(stored, NODE_EVERYONE, from);
  }
}

void Relay::say_at_fire(std::uint64_t now) {
  std::vector<std::string> records;
  while (to_fire_.pop(now, records)) say_records(records);
}

void Relay::tell_drops(std::uint64_t now) {
  if (dropped_for_channel_ == 0 && dropped_for_fire_ == 0 && dropped_notices_ == 0) return;
  const bool drained = to_channel_.size() < SEND_CAPACITY / 2 && to_fire_.size() < FIRE_CAPACITY / 2;
  if (!drained && now - first_drop_ < DROP_NOTICE_MS) return;
  if (dropped_for_channel_ > 0) {
    const std::string text = std::to_string(dropped_for_channel_) + " line" +
                             (dropped_for_channel_ == 1 ? "" : "s") + " said here did not reach IRC " +
                             settings_.channel + ": too many at once (it takes one every 2 seconds).";
    note(text);
    notice_at_fire(text);
  }
  if (dropped_for_fire_ > 0) {
    const std::string text = std::to_string(dropped_for_fire_) + " line" +
                             (dropped_for_fire_ == 1 ? "" : "s") + " from IRC " + settings_.channel +
                             " were dropped: too many at once.";
    note(text);
    notice_at_fire(text);
  }
  if (dropped_notices_ > 0) {
    const std::string text = std::to_string(dropped_notices_) + " more comings and goings on IRC " +
                             settings_.channel + " were not shown.";
    note(text);
    notice_at_fire(text);
  }
  dropped_for_channel_ = dropped_for_fire_ = dropped_notices_ = 0;
}

void Relay::write_people() {
  ChannelPeople people;
  people.channel = utf8_to_cp437(settings_.channel);
  people.linked = in_channel_;
  // The other boards' relays are their boards, with their callers; the rest
  // are the people of IRC.
  for (const std::string &nick : people_) {
    if (boards_.count(fold(nick)) == 0) people.nicks.push_back(utf8_to_cp437(nick));
  }
  people.total = static_cast<int>(people.nicks.size());
  std::set<std::string> listed;
  for (const auto &[nick, board] : boards_) {
    if (!listed.insert(board).second) continue;
    RemoteFire fire;
    fire.board = utf8_to_cp437(board);
    if (const auto told = fires_.find(board); told != fires_.end()) {
      fire.told = true;
      for (const std::string &caller : told->second) fire.callers.push_back(utf8_to_cp437(caller));
    }
    people.boards.push_back(std::move(fire));
  }
  people.topic = utf8_to_cp437(irc::strip_formatting(topic_));
  if (!people_file_.write(people)) note("ERROR Writing: " + std::string(doorpath) + CHANNEL_PEOPLE_FILE);
}

bool Relay::room(std::size_t size, std::size_t cap, const char *what) {
  if (size < cap) return true;
  if (!cap_said_) {
    note("The server sent more " + std::string(what) + " of " + settings_.channel +
         " than the relay keeps (" + std::to_string(cap) + "): the rest is left out");
    cap_said_ = true;
  }
  return false;
}

// --- the IRC side -----------------------------------------------------------

bool Relay::send_now(const std::string &line) {
  if (!link_.is_open()) return false;
  if (line.empty()) {
    // irc::build refused it: longer than an IRC line may be.
    note("A line longer than IRC allows was not sent");
    return true;
  }
  std::string reason;
  if (link_.write_all(line, WRITE_TIMEOUT_MS, reason)) return true;
  lost(reason, now_ms());
  return false;
}

void Relay::try_connect(std::uint64_t now) {
  std::string reason;
  if (!link_.open(settings_, CONNECT_TIMEOUT_MS, reason)) {
    // Said once while it stays the same, however often it is tried.
    if (reason != last_failure_) note("No link to IRC: " + reason);
    last_failure_ = reason;
    next_attempt_ = now_ms() + backoff_;
    backoff_ = std::min(backoff_ * 2, BACKOFF_MAX_MS);
    return;
  }
  note("Connected to " + settings_.server + " port " + std::to_string(settings_.port) +
       (settings_.tls ? " (TLS, certificate verified)" : ""));
  last_failure_.clear();
  parser_.reset();
  phase_ = Phase::registering;
  registering_since_ = last_heard_ = now;
  ping_sent_ = false;
  nick_try_ = 0;
  nick_max_ = 30;
  nick_ = nick_attempt(settings_.nick, 0, nick_max_);
  caps_.clear();
  cap_requests_ = 0;
  sasl_running_ = false;
  replays_.reset();
  replays_noted_ = false;
  accounts_.clear();
  to_channel_.refill();
  replies_.clear();
  replies_.refill();
  to_peers_.clear();
  to_peers_.refill();
  cap_waiting_ = true;
  cap_deadline_ = now + CAP_WAIT_MS;
  send_now(irc::build("CAP", {"LS", "302"}));
}

// Registers, asking for the capabilities `caps` (and SASL) first where the
// server lists them: server-time and batch tell replayed history from new
// lines, the account ones tell who is logged in to which account. Each REQ
// is answered (ACK or NAK); CAP END goes when all are, and SASL is done.
void Relay::register_user(bool with_caps, bool sasl, const std::vector<std::string> &caps) {
  cap_waiting_ = false;
  if (!caps.empty()) {
    std::string list;
    for (const std::string &cap : caps) list += (list.empty() ? "" : " ") + cap;
    send_now(irc::build("CAP", {"REQ"}, list));
    ++cap_requests_;
  }
  if (sasl) {
    send_now(irc::build("CAP", {"REQ"}, "sasl"));
    ++cap_requests_;
  } else if (!settings_.password.empty()) {
    send_now(irc::build("PASS", {}, settings_.password));
  }
  send_now(irc::build("NICK", {nick_}));
  send_now(irc::build("USER", {"tarnwick", "0", "*"}, realname_for(settings_.board)));
  if (with_caps && cap_requests_ == 0) send_now(irc::build("CAP", {"END"}));
}

void Relay::cap_answered() {
  if (cap_requests_ > 0) --cap_requests_;
  if (cap_requests_ == 0 && !sasl_running_) send_now(irc::build("CAP", {"END"}));
}

void Relay::lost(const std::string &reason, std::uint64_t now) {
  if (!link_.is_open()) return;
  link_.close();
  note("The link to IRC is lost: " + reason);
  const bool was_in = in_channel_;
  phase_ = Phase::down;
  in_channel_ = false;
  people_.clear();
  boards_.clear();
  fires_.clear();
  topic_.clear();
  forget_asked();
  write_people();
  if (was_in && !told_down_) {
    notice_at_fire("The link to IRC " + settings_.channel + " is down; it comes back by itself.");
    told_down_ = true;
  }
  next_attempt_ = now + backoff_;
  backoff_ = std::min(backoff_ * 2, BACKOFF_MAX_MS);
}

void Relay::next_nick() {
  if (++nick_try_ >= NICK_ATTEMPTS) {
    send_now(irc::build("QUIT", {}, "no free nick"));
    lost("no nick free after " + std::to_string(NICK_ATTEMPTS) + " tries", now_ms());
    return;
  }
  nick_ = nick_attempt(settings_.nick, nick_try_, nick_max_);
  send_now(irc::build("NICK", {nick_}));
}

void Relay::joined(std::uint64_t now) {
  in_channel_ = true;
  rejoin_at_ = 0;
  rejoin_pause_ = REJOIN_FIRST_MS;
  backoff_ = BACKOFF_FIRST_MS;
  note("Joined " + settings_.channel + " as " + nick_);
  if (told_down_) {
    notice_at_fire("The link to IRC " + settings_.channel + " is back.");
  } else if (!ever_in_channel_) {
    notice_at_fire("This fire is joined to IRC " + settings_.channel + ".");
  }
  told_down_ = false;
  ever_in_channel_ = true;
  write_people();
  peers_wait_until_ = 0;
  if (!to_channel_.empty() && !known_boards_.empty()) {
    note(std::to_string(to_channel_.size()) + " lines wait for the other boards' relays to be back in " +
         settings_.channel);
    peers_wait_until_ = now + PEERS_WAIT_MS;
  }
}

// The boards whose relays were in the channel once and are not now.
std::vector<std::string> Relay::boards_missing() const {
  std::vector<std::string> missing;
  for (const std::string &board : known_boards_) {
    if (std::none_of(boards_.begin(), boards_.end(), [&](const auto &seen) { return seen.second == board; }))
      missing.push_back(board);
  }
  return missing;
}

void Relay::left_channel() {
  in_channel_ = false;
  people_.clear();
  boards_.clear();
  fires_.clear();
  topic_.clear();
  forget_asked();
  told_down_ = true;
  write_people();
}

void Relay::remove_person(std::string_view nick) {
  std::erase_if(people_, [&](const std::string &name) { return irc::same_name(name, nick); });
  accounts_.forget(nick);
  const std::string folded = fold(nick);
  // A board whose last relay left: its fire is not known any more.
  if (const auto relay = boards_.find(folded); relay != boards_.end()) {
    const std::string board = relay->second;
    boards_.erase(relay);
    if (std::none_of(boards_.begin(), boards_.end(),
                     [&](const auto &other) { return other.second == board; }))
      fires_.erase(board);
  }
  held_.erase(folded);
  asked_.erase(folded);
  not_relays_.erase(folded);
}

bool Relay::is_twit(const irc::Message &message) const {
  const std::string speaker = message.nick + "!" + message.user + "@" + message.host;
  return std::ranges::any_of(twit_masks(),
                             [&](const std::string &mask) { return irc::mask_matches(mask, speaker); });
}

bool Relay::is_peer(std::string_view nick, std::string_view user, std::string_view host,
                    std::string_view account) const {
  const std::string who = std::string(nick) + "!" + std::string(user) + "@" + std::string(host);
  return irc::peer_verdict(settings_.peers, who, account) == irc::PeerVerdict::yes;
}

// WHO has answered for `mask` (a nick, or the whole channel): the peers it
// named no board for are people like anybody else, and what they said while
// the answer came is said now.
void Relay::who_ended(const std::string &mask, std::uint64_t now) {
  std::vector<std::string> settled;
  if (irc::same_name(mask, settings_.channel)) {
    channel_who_ = false;
    for (const auto &[nick, lines] : held_) settled.push_back(nick);
  } else {
    asked_.erase(fold(mask));
    if (held_.count(fold(mask)) != 0) settled.push_back(fold(mask));
  }
  for (const std::string &nick : settled) {
    if (boards_.count(nick) == 0) not_relays_.insert(nick);
    auto found = held_.find(nick);
    if (found == held_.end()) continue;
    const std::vector<irc::Message> lines = std::move(found->second);
    held_.erase(found);
    for (const irc::Message &line : lines) handle_privmsg(line, now);
  }
}

void Relay::handle(const irc::Message &message, std::uint64_t now) {
  const std::string &command = message.command;
  const bool from_me = irc::same_name(message.nick, nick_);
  if (replays_.track(message)) return;
  // What the server replays (its history of the channel, a bouncer's
  // playback) was said before the relay was there: never new at the fire.
  if (message.numeric() < 0 && command != "PING" && command != "ERROR" && replays_.replayed(message)) {
    if (!replays_noted_) {
      note("The server replays the history of " + settings_.channel + " on joining: not shown at the fire");
      replays_noted_ = true;
    }
    return;
  }
  accounts_.observe(message);
  switch (message.numeric()) {
    case 1:  // welcome: registered under the nick it names
      phase_ = Phase::registered;
      if (!message.param(0).empty()) nick_ = message.param(0);
      send_now(irc::build("JOIN", {settings_.channel}));
      return;
    case 5:  // what the server supports
      for (const std::string &token : message.params) {
        if (token.rfind("NICKLEN=", 0) == 0)
          nick_max_ = std::clamp<std::size_t>(std::atoi(token.c_str() + 8), 1, 30);
      }
      return;
    case 432:  // erroneous nick: perhaps too long for this server
      if (phase_ == Phase::registered) return;
      if (nick_.size() > 9) {
        nick_max_ = 9;
        --nick_try_;
      }
      next_nick();
      return;
    case 433:  // in use
    case 436:  // collision
    case 437:  // unavailable for now
      if (phase_ != Phase::registered) next_nick();
      return;
    case 353:  // a NAMES reply: "= #fire :a @b +c"
      if (irc::same_name(message.param(2), settings_.channel)) {
        std::string_view rest =
            message.params.empty() ? std::string_view() : std::string_view(message.params.back());
        while (!rest.empty()) {
          const std::size_t end = rest.find(' ');
          const std::string_view nick = irc::names_entry_nick(rest.substr(0, end));
          if (!nick.empty() && !irc::same_name(nick, nick_) &&
              room(names_reply_.size(), MAX_PEOPLE, "people"))
            names_reply_.emplace_back(nick);
          rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
      }
      return;
    case 366:  // end of NAMES
      if (irc::same_name(message.param(1), settings_.channel)) {
        people_ = std::move(names_reply_);
        names_reply_.clear();
        sort_people();
        write_people();
        // Who of them is another board's relay, and which board.
        channel_who_ = true;
        send_now(irc::build("WHO", {settings_.channel}));
      }
      return;
    case 352: {  // WHO: me #fire user host server nick flags :hops realname
      const std::string &trailing = message.param(7);
      const std::size_t space = trailing.find(' ');
      const std::string board =
          board_of_realname(space == std::string::npos ? "" : trailing.substr(space + 1));
      const std::string &nick = message.param(5);
      if (board.empty() || irc::same_name(nick, nick_)) return;
      // Whose account is not known yet (he was here before us and has said
      // nothing) is neither: his first line, tagged, settles it.
      const irc::PeerVerdict verdict = irc::peer_verdict(
          settings_.peers, nick + "!" + message.param(2) + "@" + message.param(3), accounts_.of(nick));
      if (verdict == irc::PeerVerdict::unknown) return;
      if (verdict == irc::PeerVerdict::yes) {
        const std::string folded = fold(nick);
        if (boards_.count(folded) != 0 || room(boards_.size(), MAX_BOARDS, "relays' boards")) {
          // Newly known: asked who sits at its fire.
          if (boards_.count(folded) == 0) to_peers_.push(irc::build("PRIVMSG", {nick}, fire_request()));
          boards_[folded] = board;
          if (known_boards_.size() < MAX_BOARDS) known_boards_.insert(board);
          write_people();
        }
      } else if (room(not_relays_.size(), MAX_PEOPLE, "would-be relays") &&
                 not_relays_.insert(fold(nick)).second) {
        note(nick + "!" + message.param(2) + "@" + message.param(3) + " calls itself the relay of " + board +
             " but is not in RelayPeers: its lines are shown as from " + nick + "@IRC");
      }
      return;
    }
    case 332:  // the topic, on joining: "<me> <channel> :topic"
      if (irc::same_name(message.param(1), settings_.channel)) {
        topic_ = message.param(2);
        write_people();
      }
      return;
    case 331:  // no topic
      if (irc::same_name(message.param(1), settings_.channel)) {
        topic_.clear();
        write_people();
      }
      return;
    case 315:  // end of WHO
      who_ended(message.param(1), now);
      return;
    case 464:
      note("The server refuses the password (RelayPassword)");
      return;
    case 465:
      note("The server bans this relay: " + message.param(1));
      return;
    case 471:
    case 473:
    case 474:
    case 475:
    case 477:
    case 403:
    case 405:
    case 476: {
      // "<our nick> <channel> :why": one that names no channel of ours is
      // not about our join.
      if (!irc::same_name(message.param(1), settings_.channel)) return;
      const std::string why = message.params.empty() ? std::string() : message.params.back();
      note("Cannot join " + settings_.channel + ": " + why + "; trying again in " +
           std::to_string(rejoin_pause_ / 1000) + " s");
      // Each failed try is told, with the next: the callers know the link
      // is down and until when at least.
      notice_at_fire("The relay cannot join IRC " + settings_.channel + reason_shown(why) + "; next try in " +
                     std::to_string(rejoin_pause_ / 1000) + " s.");
      told_down_ = ever_in_channel_ || told_down_;
      rejoin_at_ = now + rejoin_pause_;
      rejoin_pause_ = std::min(rejoin_pause_ * 2, REJOIN_MAX_MS);
      return;
    }
    case 421:  // unknown command: a server without CAP
      if (cap_waiting_ && irc::same_name(message.param(1), "CAP")) register_user(false, false);
      return;
    case 903:  // SASL done
      sasl_running_ = false;
      cap_answered();
      return;
    case 902:
    case 904:
    case 905:
    case 906:
    case 908:
      note("The SASL login is refused (" + message.command + "); going on without it");
      sasl_running_ = false;
      cap_answered();
      return;
    default:
      break;
  }

  if (command == "PING") {
    send_now(irc::build("PONG", {}, message.param(0)));
  } else if (command == "CAP") {
    const std::string &sub = message.param(1);
    if (sub == "LS" && cap_waiting_) {
      const bool more = message.params.size() >= 4 && message.param(2) == "*";
      caps_ += " " + message.params.back();
      if (more) return;
      register_user(true, irc::offers_sasl_plain(caps_) && !settings_.password.empty(),
                    irc::wanted_caps(caps_));
    } else if ((sub == "ACK" || sub == "NAK") && cap_requests_ > 0) {
      const std::string &list = message.params.back();
      const bool sasl = (" " + list + " ").find(" sasl ") != std::string::npos;
      if (sub == "ACK" && sasl) {
        // CAP END waits for the login's end (903 or a refusal).
        sasl_running_ = true;
        --cap_requests_;
        send_now(irc::build("AUTHENTICATE", {"PLAIN"}));
        return;
      }
      if (sub == "NAK") note("The server refuses the capabilities " + list);
      cap_answered();
    }
  } else if (command == "AUTHENTICATE" && message.param(0) == "+") {
    const std::string identity = settings_.nick + '\0' + settings_.nick + '\0' + settings_.password;
    send_now(irc::build("AUTHENTICATE", {irc::base64(identity)}));
  } else if (command == "JOIN") {
    if (!irc::same_name(message.param(0), settings_.channel)) return;
    if (from_me) {
      replays_.joined(message);
      joined(now);
      return;
    }
    remove_person(message.nick);
    accounts_.observe(message);
    if (room(people_.size(), MAX_PEOPLE, "people")) people_.push_back(message.nick);
    sort_people();
    write_people();
    if (!split_join(message.nick, now))
      channel_notice(message.nick + " joined IRC " + settings_.channel + ".", irc_name(message.nick), now);
    if (is_peer(message.nick, message.user, message.host, accounts_.of_sender(message))) {
      asked_.insert(fold(message.nick));
      send_now(irc::build("WHO", {message.nick}));
    }
  } else if (command == "PART") {
    if (!irc::same_name(message.param(0), settings_.channel)) return;
    if (from_me) {
      left_channel();
      rejoin_at_ = now + rejoin_pause_;
      return;
    }
    remove_person(message.nick);
    write_people();
    channel_notice(message.nick + " left IRC " + settings_.channel + ".", irc_name(message.nick), now);
  } else if (command == "QUIT") {
    const bool present = std::any_of(people_.begin(), people_.end(), [&](const std::string &name) {
      return irc::same_name(name, message.nick);
    });
    if (!present) return;
    // A netsplit: one notice for all it took, not one for each.
    if (is_netsplit_reason(message.param(0))) {
      split_quit(message.nick, now);
      remove_person(message.nick);
      write_people();
      return;
    }
    remove_person(message.nick);
    write_people();
    channel_notice(
        message.nick + " left IRC" +
            (message.param(0).empty() ? "" : " (" + irc::strip_formatting(message.param(0)) + ")") + ".",
        irc_name(message.nick), now);
  } else if (command == "NICK") {
    const std::string &renamed = message.param(0);
    if (from_me) {
      nick_ = renamed;
      return;
    }
    for (std::string &name : people_) {
      if (irc::same_name(name, message.nick)) name = renamed;
    }
    sort_people();
    // A new nick may no longer fit the peer's mask: asked about again.
    const std::string old_nick = fold(message.nick);
    const bool present = std::any_of(people_.begin(), people_.end(),
                                     [&](const std::string &name) { return irc::same_name(name, renamed); });
    boards_.erase(old_nick);
    held_.erase(old_nick);
    asked_.erase(old_nick);
    not_relays_.erase(old_nick);
    write_people();
    if (present) {
      channel_notice(utf8_to_cp437(message.nick).substr(0, REMOTE_NAME_MAX) + " is now known as " +
                         utf8_to_cp437(renamed).substr(0, REMOTE_NAME_MAX) + " on IRC.",
                     irc_name(message.nick), now);
    }
  } else if (command == "KICK") {
    if (!irc::same_name(message.param(0), settings_.channel) || message.param(1).empty()) return;
    const std::string why = irc::strip_formatting(message.param(2));
    if (irc::same_name(message.param(1), nick_)) {
      note("Kicked from " + settings_.channel + " by " + message.nick +
           (why.empty() ? "" : " (" + why + ")") + "; rejoining in " + std::to_string(rejoin_pause_ / 1000) +
           " s");
      notice_at_fire("The relay was kicked from IRC " + settings_.channel + " by " +
                     message.nick.substr(0, 16) + reason_shown(why) + "; back in " +
                     std::to_string(rejoin_pause_ / 1000) + " s.");
      left_channel();
      rejoin_at_ = now + rejoin_pause_;
      rejoin_pause_ = std::min(rejoin_pause_ * 2, REJOIN_MAX_MS);
      return;
    }
    remove_person(message.param(1));
    write_people();
    channel_notice(message.param(1) + " was kicked from IRC " + settings_.channel + ".",
                   irc_name(message.param(1)), now);
  } else if (command == "INVITE") {
    // Asked back in (after a ban is lifted, into a channel that wants an
    // invitation): now rather than at the next try.
    if (phase_ == Phase::registered && !in_channel_ && irc::same_name(message.param(0), nick_) &&
        irc::same_name(message.param(1), settings_.channel)) {
      note("Invited to " + settings_.channel + " by " + message.nick + "; joining");
      rejoin_at_ = 0;
      send_now(irc::build("JOIN", {settings_.channel}));
    }
  } else if (command == "TOPIC") {
    if (!irc::same_name(message.param(0), settings_.channel)) return;
    topic_ = message.param(1);
    write_people();
    // The topic is kept whoever set it; the fire hears who set it unless
    // the sysop's ignore list names him.
    if (!from_me && !message.nick.empty() && !is_twit(message)) {
      const std::string shown = irc::strip_formatting(topic_);
      channel_notice(shown.empty() ? message.nick + " cleared the topic of IRC " + settings_.channel + "."
                                   : message.nick + " set the topic: " + shown,
                     irc_name(message.nick), now);
    }
  } else if (command == "PRIVMSG") {
    handle_privmsg(message, now);
  } else if (command == "NOTICE") {
    // A peer's answer: who sits at its fire.
    if (irc::same_name(message.param(0), nick_) && !message.nick.empty()) {
      peer_message(message, false, now);
      return;
    }
    // A person's notice to the channel: a short notice at the fire, paced
    // with his lines. A server's, or one to the relay alone, is not for it.
    if (!irc::same_name(message.param(0), settings_.channel) || message.user.empty() || from_me) return;
    if (is_twit(message)) return;  // the sysop's ignore list: nothing of his reaches the fire
    std::string ignored;
    if (irc::ctcp_kind(message.param(1), ignored) != irc::CtcpKind::none) return;
    std::string text = irc::strip_formatting(message.param(1));
    std::replace(text.begin(), text.end(), '\t', ' ');
    if (text.empty()) return;
    queue_for_fire(fold(message.nick),
                   {NOTICE_MARK, by_talk(irc_name(message.nick)),
                    fire_notice("-" + utf8_to_cp437(message.nick).substr(0, REMOTE_NAME_MAX) + "@IRC- " +
                                utf8_to_cp437(text))},
                   now);
  } else if (command == "ERROR") {
    lost("the server says: " + message.param(0), now);
  }
}

// A private message to the relay: answered by a NOTICE, which no client or
// relay answers in turn.
void Relay::handle_private(const irc::Message &message, std::uint64_t now) {
  if (message.nick.empty() || irc::same_name(message.nick, nick_)) return;
  std::string request;
  std::string reply;
  const std::size_t room = irc::privmsg_room(message.nick);
  switch (irc::ctcp_kind(message.param(1), request)) {
    case irc::CtcpKind::other:
      if (read_peer_message(message.param(1)).kind != PeerMessage::Kind::none) {
        peer_message(message, true, now);
        return;
      }
      if (message.param(1).rfind("\x01VERSION", 0) != 0) return;
      reply = "\x01VERSION Tarnwick Chat relay " TW_VERSION " of the fire of " + settings_.board + "\x01";
      break;
    case irc::CtcpKind::action:
      return;
    case irc::CtcpKind::none: {
      std::vector<std::string> callers;
      for (const auto &[node, handle] : seats_) callers.push_back(handle);
      // "Gorvan hello": a whisper to the caller Gorvan at our fire.
      std::string to, said;
      if (split_private_whisper(irc::strip_formatting(message.param(1)), callers, to, said)) {
        if (!is_twit(message))
          whisper_from_irc(to, irc_name(message.nick), said, message.nick, fold(message.nick), now);
        return;
      }
      reply = private_reply(irc::strip_formatting(message.param(1)), settings_.board, settings_.channel,
                            callers, room, chat_log_days() > 0);
      break;
    }
  }
  replies_.push(irc::build("NOTICE", {message.nick}, reply));
}

void Relay::handle_privmsg(const irc::Message &message, std::uint64_t now) {
  if (irc::same_name(message.param(0), nick_)) {
    handle_private(message, now);
    return;
  }
  if (!irc::same_name(message.param(0), settings_.channel)) return;
  if (irc::same_name(message.nick, nick_) || message.nick.empty()) return;
  // The sysop's ignore list (TARNMOD.DAT): nothing of theirs reaches the fire.
  if (is_twit(message)) return;
  // Tabs are blanks at the fire (the formatting codes' removal drops them).
  std::string raw = message.param(1);
  std::replace(raw.begin(), raw.end(), '\t', ' ');
  // Only a peer named in RelayPeers speaks for a board, whatever anybody's
  // real name says; a peer's lines wait until WHO has said which board.
  const std::string folded = fold(message.nick);
  const bool peer = is_peer(message.nick, message.user, message.host, accounts_.of_sender(message));
  const auto found = peer ? boards_.find(folded) : boards_.end();
  if (peer && found == boards_.end() && not_relays_.count(folded) == 0) {
    if (held_.count(folded) == 0 && !room(held_.size(), MAX_BOARDS, "relays awaiting WHO")) return;
    std::vector<irc::Message> &held = held_[folded];
    if (held.size() >= HELD_MAX) {
      held.erase(held.begin());
      if (dropped_for_channel_ == 0 && dropped_for_fire_ == 0) first_drop_ = now;
      ++dropped_for_fire_;
    }
    held.push_back(message);
    if (!channel_who_ && asked_.insert(folded).second) send_now(irc::build("WHO", {message.nick}));
    return;
  }
  const std::string board = found != boards_.end() ? utf8_to_cp437(found->second).substr(0, 16) : "";
  const auto named = [](std::string name, const std::string &where) {
    name = utf8_to_cp437(name).substr(0, REMOTE_NAME_MAX);
    return name + "@" + where;
  };

  // Who said it, as a caller ignores him: the person of IRC, or the caller
  // of the other board that the line names.
  const std::string whole_board = found != boards_.end() ? utf8_to_cp437(found->second) : "";
  std::string by = irc_name(message.nick);
  bool coming_or_going = false;
  const auto caller_named_first = [&](const std::string &said) {
    const auto told = fires_.find(found->second);
    if (told == fires_.end()) return std::string();
    std::string_view rest = said;
    if (rest.rfind("* ", 0) == 0) rest.remove_prefix(2);
    std::string best;
    for (const std::string &caller : told->second) {
      if (caller.size() > best.size() && rest.size() > caller.size() &&
          rest.substr(0, caller.size()) == caller &&
          (rest[caller.size()] == ' ' || rest[caller.size()] == '\''))
        best = caller;
    }
    return best;
  };
  const auto remote_caller = [&](const std::string &said) {
    // "Mirel has sat down to chat!", "Mirel has left the campfire!",
    // "Mirel is now known as Mira.": the other fire's comings and goings.
    for (const std::string &tail : {arrival_text(""), departure_text("")}) {
      if (said.size() > tail.size() && said.compare(said.size() - tail.size(), tail.size(), tail) == 0) {
        coming_or_going = true;
        return said.substr(0, said.size() - tail.size());
      }
    }
    if (const std::size_t renamed = said.find(" is now known as ");
        renamed != std::string::npos && renamed > 0 && !said.empty() && said.back() == '.') {
      coming_or_going = true;
      return said.substr(0, renamed);
    }
    return caller_named_first(said);
  };

  std::string action;
  std::string lead, text;
  switch (irc::ctcp_kind(raw, action)) {
    case irc::CtcpKind::other:
      return;  // VERSION, PING and the like: nothing for the fire
    case irc::CtcpKind::action:
      text = irc::strip_formatting(action);
      lead = board.empty() ? remote_action_lead(named(message.nick, "IRC")) : "`Cyan`[" + board + "] ";
      if (!board.empty()) {
        const std::string caller = caller_named_first(text);
        by = caller.empty() ? "" : utf8_to_cp437(caller) + "@" + whole_board;
      }
      break;
    case irc::CtcpKind::none:
      text = irc::strip_formatting(raw);
      if (board.empty()) {
        lead = remote_lead(named(message.nick, "IRC"));
      } else if (const std::size_t close = text.find("> ");
                 !text.empty() && text[0] == '<' && close != std::string::npos) {
        lead = remote_lead(named(text.substr(1, close - 1), board));
        by = utf8_to_cp437(text.substr(1, close - 1)) + "@" + whole_board;
        text = text.substr(close + 2);
      } else {
        lead = "`Cyan`[" + board + "] ";
        const std::string caller = remote_caller(text);
        by = caller.empty() ? "" : utf8_to_cp437(caller) + "@" + whole_board;
      }
      break;
  }
  std::vector<std::string> records = fire_records(lead, utf8_to_cp437(text));
  if (coming_or_going) {
    // Told to each caller now, as our own fire's comings and goings are.
    records.insert(records.begin(), {NOTICE_MARK, by_notice(by)});
  } else if (!by.empty()) {
    records.insert(records.begin(), by_talk(by));
  }
  queue_for_fire(folded, std::move(records), now);
}

// What a peer's relay tells privately: its answer about its fire (a NOTICE),
// its question about ours or a whisper for one of our callers (a PRIVMSG,
// `answer` true). Only from a peer whose board WHO has said.
void Relay::peer_message(const irc::Message &message, bool answer, std::uint64_t now) {
  if (!is_peer(message.nick, message.user, message.host, accounts_.of_sender(message))) return;
  const auto found = boards_.find(fold(message.nick));
  const PeerMessage peer = read_peer_message(message.param(1));
  if (peer.kind == PeerMessage::Kind::fire_request && answer) {
    std::vector<std::string> callers;
    for (const auto &[node, handle] : seats_) callers.push_back(handle);
    to_peers_.push(
        irc::build("NOTICE", {message.nick}, fire_answer(callers, irc::privmsg_room(message.nick))));
    return;
  }
  if (found == boards_.end()) return;  // asked again once WHO has said
  if (peer.kind == PeerMessage::Kind::fire_answer && !answer) {
    fires_[found->second] = peer.callers;
    write_people();
    return;
  }
  if (peer.kind == PeerMessage::Kind::whisper && answer) {
    whisper_from_irc(peer.to, utf8_to_cp437(peer.from) + "@" + utf8_to_cp437(found->second),
                     irc::strip_formatting(peer.text), "", fold(message.nick), now);
  }
}

// A whisper from IRC for the caller `to_handle` (as seated, UTF-8): to his
// node alone, as a whisper at the fire is, from `from` (as the fire names
// him). `reply_to`, a person of IRC, hears whether it went.
void Relay::whisper_from_irc(const std::string &to_handle, const std::string &from, const std::string &text,
                             const std::string &reply_to, const std::string &speaker, std::uint64_t now) {
  int node = 0;
  for (const auto &[k, handle] : seats_) {
    if (strcasecmp(handle.c_str(), to_handle.c_str()) == 0) node = k;
  }
  if (node == 0) {
    if (!reply_to.empty())
      replies_.push(
          irc::build("NOTICE", {reply_to},
                     "Nobody called " + to_handle + " sits at the fire of " + settings_.board + " now."));
    return;
  }
  std::string line = text;
  std::replace(line.begin(), line.end(), '\t', ' ');
  // Paced with the whisperer's lines: a flood of whispers is his own.
  std::vector<std::string> records = {TO_MARK + std::to_string(node), by_talk(from)};
  for (std::string &record :
       fire_records("`Bright Cyan`" + from + "`Cyan` whispers: `Bright Cyan`", utf8_to_cp437(line)))
    records.push_back(std::move(record));
  queue_for_fire(speaker, std::move(records), now);
  if (!reply_to.empty())
    replies_.push(irc::build("NOTICE", {reply_to}, "Whispered to " + seats_[node] + "."));
}

// The callers' whispers to people of IRC and to other boards' callers. The
// file is opened only when it holds something: emptying it is a change the
// watch reports, and an empty file is then passed by without a look inside.
void Relay::whispers_out() {
  struct stat status {};
  const std::string path = resolve_path((std::string(doorpath) + RELAY_WHISPERS_FILE).c_str());
  if (::stat(path.c_str(), &status) != 0 || status.st_size == 0) return;
  for (const RelayWhisper &whisper : take_relay_whispers()) {
    const std::string to = cp437_to_utf8(whisper.to);
    const std::size_t at = to.rfind('@');
    const std::string name = to.substr(0, at), where = to.substr(at + 1);
    const std::string from = cp437_to_utf8(whisper.from), text = cp437_to_utf8(whisper.text);
    std::string why;
    if (!in_channel_) {
      why = "the link to IRC is down";
    } else if (strcasecmp(where.c_str(), "IRC") == 0) {
      const auto nick = std::find_if(people_.begin(), people_.end(), [&](const std::string &person) {
        return irc::same_name(person, name) && boards_.count(fold(person)) == 0;
      });
      if (nick == people_.end()) {
        why = name + " is not on IRC " + settings_.channel;
      } else {
        // A long whisper is cut to the line, its way to answer kept.
        const std::string head = from + "@" + settings_.board + " whispers: ";
        const std::string tail = " (answer: /msg " + nick_ + " " + from + " <text>)";
        const std::size_t room = irc::privmsg_room(*nick);
        std::string said = text;
        if (head.size() + said.size() + tail.size() > room) {
          std::size_t end = room > head.size() + tail.size() ? room - head.size() - tail.size() : 0;
          while (end > 0 && (static_cast<unsigned char>(said[end]) & 0xC0) == 0x80) --end;
          said.resize(end);
        }
        to_peers_.push(irc::build("PRIVMSG", {*nick}, head + said + tail));
      }
    } else {
      const auto relay = std::find_if(boards_.begin(), boards_.end(), [&](const auto &known) {
        return strcasecmp(known.second.c_str(), where.c_str()) == 0;
      });
      const auto nick = relay == boards_.end()
                            ? people_.end()
                            : std::find_if(people_.begin(), people_.end(),
                                           [&](const std::string &n) { return fold(n) == relay->first; });
      if (nick == people_.end()) {
        why = "the fire of " + where + " is not on IRC " + settings_.channel;
      } else {
        to_peers_.push(
            irc::build("PRIVMSG", {*nick}, whisper_to_peer(name, from, text, irc::privmsg_room(*nick))));
      }
    }
    if (!why.empty())
      deliver(fire_notice("Your whisper to " + to + " did not go: " + why + "."), whisper.node);
  }
}

// Our callers, to the peers' relays in the channel.
void Relay::tell_peers(std::uint64_t now) {
  if (fire_tell_at_ == 0 || now < fire_tell_at_) return;
  fire_tell_at_ = 0;
  if (!in_channel_) return;
  std::vector<std::string> callers;
  for (const auto &[node, handle] : seats_) callers.push_back(handle);
  std::size_t told = 0;
  for (const auto &[folded, board] : boards_) {
    if (told++ >= PEERS_TOLD_MAX) break;
    const auto nick = std::find_if(people_.begin(), people_.end(),
                                   [&](const std::string &name) { return fold(name) == folded; });
    if (nick == people_.end()) continue;
    to_peers_.push(irc::build("NOTICE", {*nick}, fire_answer(callers, irc::privmsg_room(*nick))));
  }
}

// A netsplit took `nick`: gathered with the rest of it into one notice.
void Relay::split_quit(const std::string &nick, std::uint64_t now) {
  const std::string folded = fold(nick);
  const auto relay = boards_.find(folded);
  const std::string board = relay != boards_.end() ? relay->second : "";
  if (split_gone_.size() < MAX_PEOPLE) split_gone_[folded] = {board, now};
  if (board.empty()) {
    ++split_people_;
  } else {
    split_boards_.insert(board);
  }
  if (split_tell_at_ == 0) split_tell_at_ = now + SPLIT_GATHER_MS;
}

// Whether `nick`'s join is the end of a netsplit that took him (told with the
// rest of it, not alone).
bool Relay::split_join(const std::string &nick, std::uint64_t now) {
  const auto gone = split_gone_.find(fold(nick));
  if (gone == split_gone_.end()) return false;
  const bool lately = now - gone->second.left_at < SPLIT_REMEMBER_MS;
  if (lately) {
    if (gone->second.board.empty()) {
      ++back_people_;
    } else {
      back_boards_.insert(gone->second.board);
    }
    if (split_tell_at_ == 0) split_tell_at_ = now + SPLIT_GATHER_MS;
  }
  split_gone_.erase(gone);
  return lately;
}

void Relay::tell_split(std::uint64_t now) {
  if (split_tell_at_ == 0 || now < split_tell_at_) return;
  split_tell_at_ = 0;
  std::erase_if(split_gone_,
                [&](const auto &gone) { return now - gone.second.left_at >= SPLIT_REMEMBER_MS; });
  const auto people_of_irc = [](std::size_t count) {
    return std::to_string(count) + (count == 1 ? " person" : " people") + " of IRC";
  };
  const auto boards_named = [](const std::set<std::string> &boards) {
    std::string names;
    for (const std::string &board : boards) names += (names.empty() ? "" : ", ") + board;
    return utf8_to_cp437(names).substr(0, 40);
  };
  if (!split_boards_.empty()) {
    channel_notice(boards_named(split_boards_) + (split_boards_.size() == 1 ? " is" : " are") + " cut off" +
                       (split_people_ > 0 ? " (and " + people_of_irc(split_people_) + ")" : "") + ".",
                   "", now);
  } else if (split_people_ > 0) {
    channel_notice(people_of_irc(split_people_) + " cut off from IRC " + settings_.channel + " (netsplit).",
                   "", now);
  }
  if (!back_boards_.empty()) {
    channel_notice(boards_named(back_boards_) + (back_boards_.size() == 1 ? " is" : " are") + " back" +
                       (back_people_ > 0 ? " (and " + people_of_irc(back_people_) + ")" : "") + ".",
                   "", now);
  } else if (back_people_ > 0) {
    channel_notice(people_of_irc(back_people_) + " back on IRC " + settings_.channel + " after a netsplit.",
                   "", now);
  }
  split_boards_.clear();
  back_boards_.clear();
  split_people_ = back_people_ = 0;
}

void Relay::send_paced(std::uint64_t now) {
  std::string reply;
  while (phase_ == Phase::registered && replies_.pop(now, reply)) {
    if (!send_now(reply)) return;
  }
  while (phase_ == Phase::registered && to_peers_.pop(now, reply)) {
    if (!send_now(reply)) return;
  }
  if (!in_channel_) return;
  if (peers_wait_until_ != 0) {
    const std::vector<std::string> missing = boards_missing();
    if (!missing.empty() && now < peers_wait_until_) return;
    peers_wait_until_ = 0;
    if (!missing.empty()) {
      std::string names;
      for (const std::string &board : missing) names += (names.empty() ? "" : ", ") + board;
      note("The relays of " + names + " are not back in " + settings_.channel +
           ": the lines that waited go without them");
      notice_at_fire("IRC " + settings_.channel + " is cut off from " + utf8_to_cp437(names).substr(0, 30) +
                     ": lines said here meanwhile do not reach it.");
    }
  }
  std::string text;
  while (to_channel_.pop(now, text)) {
    if (!send_now(irc::build("PRIVMSG", {settings_.channel}, text))) return;
  }
}

// Stopping: what IRC said is said at the fire now; what the fire said goes
// to the channel as the pace allows for a few seconds, and the fire hears
// how many lines did not go.
void Relay::finish_queues() {
  peers_wait_until_ = 0;  // stopping: no more waiting for the peers
  for (const std::vector<std::string> &records : to_fire_.take_all()) say_records(records);
  char drained[16];
  while (::read(signal_pipe[0], drained, sizeof drained) > 0) {
  }
  const std::uint64_t deadline = now_ms() + STOP_SEND_MS;
  while (in_channel_ && link_.is_open() && !to_channel_.empty()) {
    const std::uint64_t now = now_ms();
    send_paced(now);
    if (to_channel_.empty() || now >= deadline) break;
    const std::uint64_t wait = std::min(to_channel_.wait_ms(now), deadline - now);
    pollfd fds[1] = {{signal_pipe[0], POLLIN, 0}};
    // A second stop signal stops the wait.
    if (::poll(fds, 1, static_cast<int>(std::max<std::uint64_t>(wait, 1))) > 0) break;
  }
  const std::size_t unsent = to_channel_.size() + dropped_for_channel_;
  if (unsent == 0) return;
  const std::string text = std::to_string(unsent) + " line" + (unsent == 1 ? "" : "s") +
                           " said here did not reach IRC " + settings_.channel + ": the relay stopped.";
  note(text);
  notice_at_fire(text);
  to_channel_.clear();
  dropped_for_channel_ = 0;
}

void Relay::timers(std::uint64_t now) {
  if (now - position_written_ >= POSITION_EVERY_MS) save_position(now);
  tell_peers(now);
  tell_split(now);
  if (phase_ == Phase::down) {
    if (now >= next_attempt_) try_connect(now);
    return;
  }
  if (cap_waiting_ && now >= cap_deadline_) register_user(false, false);
  if (phase_ == Phase::registering && now - registering_since_ >= REGISTER_WAIT_MS) {
    lost("the server did not let the relay in within a minute", now);
    return;
  }
  if (phase_ == Phase::registered && !in_channel_ && rejoin_at_ != 0 && now >= rejoin_at_) {
    rejoin_at_ = 0;
    send_now(irc::build("JOIN", {settings_.channel}));
  }
  if (now - last_heard_ >= LOST_AFTER_MS) {
    lost("no word from the server for " + std::to_string(LOST_AFTER_MS / 1000) + " s", now);
  } else if (now - last_heard_ >= PING_AFTER_MS && !ping_sent_) {
    ping_sent_ = send_now(irc::build("PING", {}, "tarnwick"));
  }
}

int Relay::wait_ms(std::uint64_t now) const {
  std::uint64_t wait = 30000;
  const auto until = [&](std::uint64_t when) { wait = std::min(wait, when > now ? when - now : 0); };
  until(position_written_ + POSITION_EVERY_MS);
  if (phase_ == Phase::down) until(next_attempt_);
  if (cap_waiting_) until(cap_deadline_);
  if (rejoin_at_ != 0) until(rejoin_at_);
  if (phase_ != Phase::down) until(last_heard_ + (ping_sent_ ? LOST_AFTER_MS : PING_AFTER_MS));
  if (in_channel_ && peers_wait_until_ != 0) until(peers_wait_until_);
  if (in_channel_ && !to_channel_.empty() && peers_wait_until_ == 0)
    wait = std::min(wait, to_channel_.wait_ms(now));
  if (!to_fire_.empty()) wait = std::min(wait, to_fire_.wait_ms(now));
  if (phase_ == Phase::registered && !replies_.empty()) wait = std::min(wait, replies_.wait_ms(now));
  if (phase_ == Phase::registered && !to_peers_.empty()) wait = std::min(wait, to_peers_.wait_ms(now));
  if (fire_tell_at_ != 0) until(fire_tell_at_);
  if (split_tell_at_ != 0) until(split_tell_at_);
  if (dropped_for_channel_ + dropped_for_fire_ + dropped_notices_ > 0)
    wait = std::min<std::uint64_t>(wait, 1000);
  return static_cast<int>(wait);
}

int Relay::run() {
  bool another = false;
  if (!people_file_.open(another)) {
    note(another
             ? "Another relay runs for this board already (it holds " + std::string(CHANNEL_PEOPLE_FILE) + ")"
             : "Cannot make " + std::string(doorpath) + CHANNEL_PEOPLE_FILE);
    return 1;
  }
  write_people();

  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch >= 0 && ::inotify_add_watch(watch, doorpath,
                                        IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_TO |
                                            IN_MOVED_FROM) < 0) {
    note(std::string("Cannot watch the program directory: ") + std::strerror(errno));
  }
  const bool trusted = watch >= 0 && !on_shared_filesystem(doorpath);
  const std::uint64_t history_every =
      trusted ? 5000 : static_cast<std::uint64_t>(std::max<int>(polltime, 50));

  read_history(true);
  scan_seats(true);
  note("Relaying the fire of " + std::string(doorpath) + " to " + settings_.channel + " on " +
       settings_.server + " port " + std::to_string(settings_.port) + (settings_.tls ? " with TLS" : "") +
       ", as board " + settings_.board);

  // TARNWICK.CFG changed (the sysop raised Nodes, say): the board's nodes and
  // poll time as it says now; the relay's own keywords wait for its restart.
  const std::string config_path = resolve_path(configfile);
  odk::FileStamp config_stamp = odk::file_stamp(config_path.c_str());
  const auto follow_configuration = [&] {
    const odk::FileStamp stamp = odk::file_stamp(config_path.c_str());
    if (stamp == config_stamp) return;
    config_stamp = stamp;
    const int before = nodes;
    RelaySettings unused;
    std::string reason;
    if (!read_relay_settings(config_path.c_str(), unused, reason)) return;
    if (nodes <= 0) nodes = static_cast<std::int16_t>(before);
    note(std::string(configfile) + " changed: read again, the board has " + std::to_string(nodes) + " nodes");
  };

  std::uint64_t last_history = now_ms(), last_seats = now_ms();
  while (stop_signal == 0) {
    follow_configuration();
    ++passes_;
    std::uint64_t now = now_ms();
    timers(now);
    now = now_ms();
    int timeout = wait_ms(now);
    timeout = static_cast<int>(std::min<std::uint64_t>(timeout, std::min(history_every, SEAT_SCAN_MS)));
    if (link_.buffered()) timeout = 0;

    pollfd fds[3] = {{signal_pipe[0], POLLIN, 0}, {watch, POLLIN, 0}, {link_.fd(), POLLIN, 0}};
    const int count = link_.is_open() ? 3 : 2;
    const int ready = ::poll(fds, static_cast<nfds_t>(count), timeout);
    if (ready < 0 && errno != EINTR) {
      note(std::string("poll: ") + std::strerror(errno));
      break;
    }
    if (stop_signal != 0) break;
    if ((fds[0].revents & POLLIN) != 0) {
      char drained[16];
      while (::read(signal_pipe[0], drained, sizeof drained) > 0) {
      }
    }
    if (reopen_asked != 0) {
      reopen_asked = 0;
      odk::close_log();
      note("The log was opened again (SIGHUP); going on");
    }
    if (status_asked != 0) {
      status_asked = 0;
      note("Status: " + std::to_string(passes_) + " passes; " + (in_channel_ ? "in " : "not in ") +
           settings_.channel + "; " + std::to_string(seats_.size()) + " at the fire; " +
           std::to_string(to_channel_.size()) + " lines wait for IRC, " + std::to_string(to_fire_.size()) +
           " for the fire");
    }
    now = now_ms();

    bool history_due = now - last_history >= history_every;
    bool seats_due = now - last_seats >= SEAT_SCAN_MS;
    bool whispers_due = history_due;
    if (watch >= 0 && (fds[1].revents & POLLIN) != 0) {
      alignas(inotify_event) char buffer[8192];
      ssize_t got;
      while ((got = ::read(watch, buffer, sizeof buffer)) > 0) {
        for (char *at = buffer; at < buffer + got;) {
          const auto *event = reinterpret_cast<const inotify_event *>(at);
          const char *name = event->len > 0 ? event->name : "";
          if (strcasecmp(name, RECAP_FILE_NAME) == 0) history_due = true;
          if (strcasecmp(name, RELAY_WHISPERS_FILE) == 0 && (event->mask & SEAT_EVENTS) != 0)
            whispers_due = true;
          // A presence file counts when it is made, renamed, removed or
          // written. Not when it is merely closed: the relay's own look at
          // who holds it (open, lock, close) is such a close, and would wake
          // the relay for another look, for ever.
          if (strncasecmp(name, "INCHAT.", 7) == 0 && (event->mask & SEAT_EVENTS) != 0) seats_due = true;
          if ((event->mask & IN_Q_OVERFLOW) != 0) history_due = seats_due = true;
          at += sizeof(inotify_event) + event->len;
        }
      }
    }
    if (link_.is_open() && (link_.buffered() || (count == 3 && fds[2].revents != 0))) {
      std::string bytes, reason;
      const bool open = link_.read_available(bytes, reason);
      if (!bytes.empty()) {
        last_heard_ = now;
        ping_sent_ = false;
        std::vector<irc::Message> messages;
        parser_.feed(bytes, messages);
        for (const irc::Message &message : messages) {
          if (!link_.is_open()) break;
          handle(message, now);
        }
      }
      if (!open) lost(reason, now);
    }
    if (history_due) {
      read_history(false);
      last_history = now;
    }
    if (seats_due) {
      scan_seats(false);
      last_seats = now;
    }
    if (whispers_due) whispers_out();
    say_at_fire(now);
    send_paced(now);
    tell_drops(now);
  }

  note(std::string("Stopping (") +
       (stop_signal == SIGINT    ? "SIGINT"
        : stop_signal == SIGTERM ? "SIGTERM"
                                 : "error") +
       ")");
  finish_queues();
  save_position(now_ms());
  notice_at_fire("The link to IRC " + settings_.channel + " is closed: the board's relay stops.");
  if (link_.is_open()) {
    send_now(irc::build("QUIT", {}, "The fire of " + settings_.board + " closes its link"));
    link_.close();
  }
  if (watch >= 0) ::close(watch);
  people_file_.close();
  return stop_signal != 0 ? 0 : 1;
}

}  // namespace

int TarnRelay(const char *family_directory) {
  std::string dir = family_directory != nullptr ? family_directory : "";
  if (dir.empty()) {
    std::fprintf(stderr, "Usage: tarnwick relay <family directory>\n");
    return 1;
  }
  struct stat status {};
  if (::stat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    std::fprintf(stderr, "tarnwick relay: %s is not a directory\n", dir.c_str());
    return 1;
  }
  // Absolute: the log says where the relay runs, whatever directory it was
  // started from.
  if (char *absolute = ::realpath(dir.c_str(), nullptr)) {
    dir = absolute;
    std::free(absolute);
  }
  if (dir.back() != '/') dir += '/';
  if (dir.size() >= sizeof doorpath - 16) {
    std::fprintf(stderr, "tarnwick relay: the directory's name is too long: %s\n", dir.c_str());
    return 1;
  }
  // Run by root on a board whose files belong to its BBS user, the relay
  // would leave files (its log, the inboxes it creates) the nodes cannot write.
  if (::geteuid() == 0 && status.st_uid != 0) {
    std::fprintf(stderr,
                 "tarnwick relay: run me as the BBS user, not as root: %s belongs to user %u, and files I\n"
                 "created as root (TARNIRC.LOG, the nodes' inboxes) could not be written by the nodes.\n",
                 dir.c_str(), static_cast<unsigned>(status.st_uid));
    return 1;
  }
  // Started only through the program's one start, which makes the directory
  // known to the shared-file layer: nothing the relay writes there goes
  // through a planted link.
  if (current_family_directory() != dir) {
    std::fprintf(stderr, "tarnwick relay: %s was not entered as the family directory\n", dir.c_str());
    return 1;
  }
  // No caller here: nothing may start a caller's session (its signal
  // handlers would take the relay's own).
  odk::refuse_caller_session("tarnwick relay");
  std::snprintf(doorpath, sizeof doorpath, "%s", dir.c_str());
  std::snprintf(configfile, sizeof configfile, "%sTARNWICK.CFG", dir.c_str());
  polltime = 50;

  RelaySettings settings;
  std::string reason;
  if (!read_relay_settings(resolve_path(configfile).c_str(), settings, reason)) {
    std::fprintf(stderr, "tarnwick relay: %s; run the configuration program (tarnwick config) first.\n",
                 reason.c_str());
    return CONFIGURATION_ERROR;
  }
  if (settings.server.empty()) {
    std::fprintf(stderr,
                 "tarnwick relay: %s has no RelayServer: name the IRC server to join (RelayServer, and\n"
                 "RelayChannel, RelayNick, RelayBoard; see the relay's section of SYSOP.md).\n",
                 configfile);
    return CONFIGURATION_ERROR;
  }
  if (nodes <= 0) {
    std::fprintf(stderr, "tarnwick relay: %s says the board has no nodes (Nodes).\n", configfile);
    return CONFIGURATION_ERROR;
  }
  // The relay's own log, whatever DisableLogging says for the nodes: it runs
  // unattended, and its log is how the sysop learns what it met.
  std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "%s%s", dir.c_str(), LOG_NAME);
  od_settings.log_disabled = false;
  set_share_reports({od_log_write, [](const char *text) { note(plain_display_text(text)); }});
  if (const int umask_before = keep_group_write(); umask_before >= 0) note(group_write_note(umask_before));
  if (!settings.password.empty()) {
    struct stat config_status {};
    if (::stat(resolve_path(configfile).c_str(), &config_status) == 0 &&
        (config_status.st_mode & S_IROTH) != 0) {
      note(std::string(configfile) +
           " holds RelayPassword and every user of this machine can read it: chmod o-r it");
    }
  }

  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::fprintf(stderr, "tarnwick relay: pipe: %s\n", std::strerror(errno));
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  struct sigaction asked {};
  asked.sa_handler = on_status;
  sigemptyset(&asked.sa_mask);
  ::sigaction(SIGUSR1, &asked, nullptr);
  struct sigaction reopen {};
  reopen.sa_handler = on_reopen;
  sigemptyset(&reopen.sa_mask);
  ::sigaction(SIGHUP, &reopen, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  Relay relay(settings);
  return relay.run();
}

}  // namespace tarn::relay
