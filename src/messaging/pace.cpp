// The pace of what a caller sends, kept per LORD account: every node and
// every visit of one account spend one pace, so that neither a second node
// nor hanging up and calling again buys a fresh burst.
//
// The pace is the moment the account's pace is whole again (`whole_at`, in
// milliseconds of the pace clock): a send may go while that moment is at most
// SEND_BURST - 1 intervals away, and each send moves it one interval later,
// counted from now when it has passed. That is a burst of SEND_BURST, then
// one every SEND_INTERVAL_MS.
//
// The accounts' moments are shared in TARNPACE.DAT in the program directory,
// read and rewritten whole under its exclusive lock at each send, 16 + n x 24
// bytes, little-endian:
//   offset  width  field
//        0      8  magic "TARNPACE"
//        8      2  int16 version, 1
//       10      2  int16 record size, 24
//       12      4  zero
//       16  n x 24 one record per account whose pace is not whole, any order
// A record:
//        0      8  uint64 FNV-1a (64 bits) of the account's key text
//        8      8  int64 when its pace is whole again, milliseconds since 1970
//       16      4  uint32 FNV-1a of bytes 0 to 15
//       20      4  zero
// A record whose pace is whole is dropped at the next write, so the file
// holds only the accounts that sent in the last seconds, PACE_RECORDS at
// most (the soonest whole go first). A record that is damaged, repeated, or
// further ahead than the pace can ever reach (a clock far ahead, or junk) is
// left out; a file of ours that is damaged or larger than PACE_RECORDS is
// rewritten from what is sound in it (it holds nothing worth more than a
// few seconds). Another magic or a later version is left alone and logged
// once: the pace is then this process's own, as it is when the file cannot
// be opened at all (a planted link, a lock that stays refused).
#include "messaging/pace.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "lorddata/player.h"
#include "messaging/chatfiles.h"
#include "messaging/moderation.h"
#include "messaging/sendermark.h"
#include "sharefile/checksum.h"
#include "sharefile/littleendian.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

constexpr std::int64_t INTERVAL = SEND_INTERVAL_MS;
// How far ahead a send may find the pace's whole moment: SEND_BURST - 1
// intervals normally, a burst more for the end of a visit.
constexpr std::int64_t NORMAL_REACH = (SEND_BURST - 1) * INTERVAL;
constexpr std::int64_t ENDING_REACH = NORMAL_REACH + SEND_BURST * INTERVAL;
// Beyond this nothing the pace does puts the whole moment.
constexpr std::int64_t FURTHEST_AHEAD = ENDING_REACH + INTERVAL;
constexpr std::int64_t LONG_AGO = std::numeric_limits<std::int64_t>::min() / 4;

// ---- The pace clock ----

std::int64_t (*clock_seam)() = nullptr;

std::int64_t wall_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Milliseconds since 1970 that move with the kit's clock: the wall clock when
// first asked, advanced by the session's clock since, so that the nodes of
// a board share it and a test session's simulated time moves it.
std::int64_t pace_now() {
  if (clock_seam != nullptr) return clock_seam();
  static bool anchored = false;
  static std::int64_t wall = 0;
  static std::uint64_t kit = 0;
  const std::uint64_t now = odk::now_ms();
  if (!anchored || now < kit) {  // a new session's clock starts afresh
    anchored = true;
    wall = wall_ms();
    kit = now;
  }
  return wall + static_cast<std::int64_t>(now - kit);
}

// ---- TARNPACE.DAT ----

constexpr char MAGIC[8] = {'T', 'A', 'R', 'N', 'P', 'A', 'C', 'E'};
constexpr std::int16_t VERSION = 1;
constexpr std::size_t HEADER_SIZE = 16;
constexpr std::size_t RECORD_SIZE = 24;
constexpr long LARGEST_FILE = static_cast<long>(HEADER_SIZE + PACE_RECORDS * RECORD_SIZE);

std::uint64_t fnv1a64(const std::string &text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

void put64(std::uint8_t *at, std::uint64_t value) {
  le::put32(at, static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
  le::put32(at + 4, static_cast<std::int32_t>(static_cast<std::uint32_t>(value >> 32)));
}

std::uint64_t get64(const std::uint8_t *at) {
  return static_cast<std::uint32_t>(le::get32(at)) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(le::get32(at + 4))) << 32);
}

std::string pace_path() {
  return std::string(doorpath) + PACE_FILE_NAME;
}

// Logged once per process: the file is left alone from then on.
bool file_given_up = false;

}  // namespace

std::vector<std::uint8_t> encode_paces(const std::vector<AccountPace> &paces) {
  std::vector<std::uint8_t> image(HEADER_SIZE, 0);
  std::memcpy(image.data(), MAGIC, sizeof MAGIC);
  le::put16(image.data() + 8, VERSION);
  le::put16(image.data() + 10, static_cast<std::int16_t>(RECORD_SIZE));
  for (const AccountPace &pace : paces) {
    if (image.size() >= static_cast<std::size_t>(LARGEST_FILE)) break;
    const std::size_t at = image.size();
    image.resize(at + RECORD_SIZE);
    std::uint8_t *record = image.data() + at;
    put64(record, pace.key);
    put64(record + 8, static_cast<std::uint64_t>(pace.whole_at));
    le::put32(record + 16, static_cast<std::int32_t>(fnv1a32(record, 16)));
  }
  return image;
}

PaceFile decode_paces(const std::uint8_t *bytes, std::size_t size, std::int64_t now) {
  PaceFile file;
  if (size == 0) return file;
  if (size < 10 || std::memcmp(bytes, MAGIC, sizeof MAGIC) != 0 || le::get16(bytes + 8) > VERSION) {
    file.state = PaceFile::foreign;
    return file;
  }
  if (size < HEADER_SIZE || le::get16(bytes + 8) != VERSION ||
      le::get16(bytes + 10) != static_cast<std::int16_t>(RECORD_SIZE) || le::get32(bytes + 12) != 0) {
    file.state = PaceFile::damaged;
    return file;
  }
  if ((size - HEADER_SIZE) % RECORD_SIZE != 0 || size > static_cast<std::size_t>(LARGEST_FILE))
    file.state = PaceFile::damaged;  // a writer died in the middle, or junk after the records
  const std::size_t records = std::min<std::size_t>((size - HEADER_SIZE) / RECORD_SIZE, PACE_RECORDS);
  for (std::size_t i = 0; i < records; ++i) {
    const std::uint8_t *record = bytes + HEADER_SIZE + i * RECORD_SIZE;
    AccountPace pace{get64(record), static_cast<std::int64_t>(get64(record + 8))};
    const bool sound = static_cast<std::uint32_t>(le::get32(record + 16)) == fnv1a32(record, 16) &&
                       le::get32(record + 20) == 0;
    const bool repeated = std::any_of(file.paces.begin(), file.paces.end(),
                                      [&](const AccountPace &p) { return p.key == pace.key; });
    if (!sound || repeated || pace.whole_at > now + FURTHEST_AHEAD) {
      file.state = PaceFile::damaged;
      continue;
    }
    if (pace.whole_at > now) file.paces.push_back(pace);
  }
  return file;
}

std::string pace_account_key() {
  if (!sender_id.known()) return {};
  return std::to_string(sender_id.game) + '#' + std::to_string(sender_id.account);
}

void set_pace_clock(std::int64_t (*now_ms)()) {
  clock_seam = now_ms;
}

namespace {

class Pace {
 public:
  // Milliseconds until a send may go; 0 when it may go now.
  long wait_ms() const {
    const std::int64_t ahead = whole_at_ - pace_now() - NORMAL_REACH;
    return ahead > 0 ? static_cast<long>(ahead) : 0;
  }
  // Spends a turn when one is free within `reach` (always when forced): in
  // the account's shared pace when there is one, else in this process's.
  bool take_turn(std::int64_t reach = NORMAL_REACH, bool forced = false) {
    const std::int64_t now = pace_now();
    const std::string key = pace_account_key();
    if (key.empty() || doorpath[0] == '\0' || file_given_up) return spend_if(now, reach, forced);
    const std::string path = pace_path();
    StreamPtr file = gopen(path.c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
    if (!file) return spend_if(now, reach, forced);  // gopen has said why; this node's own count goes on
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(LARGEST_FILE) + 1);
    if (!file->seek(0)) bytes.clear();
    bytes.resize(file->read(bytes.data(), bytes.size()));
    PaceFile shared = decode_paces(bytes.data(), bytes.size(), now);
    if (shared.state == PaceFile::foreign) {
      file_given_up = true;
      od_log_write((path + " is another program's or a later version's, and is left as it is: each node "
                           "keeps its own pace")
                       .c_str());
      return spend_if(now, reach, forced);
    }
    if (shared.state == PaceFile::damaged)
      od_log_write(("Damaged, rewritten from what is sound in it: " + path).c_str());
    const std::uint64_t hash = fnv1a64(key);
    auto mine = std::find_if(shared.paces.begin(), shared.paces.end(),
                             [&](const AccountPace &p) { return p.key == hash; });
    if (mine != shared.paces.end()) whole_at_ = std::max(whole_at_, mine->whole_at);
    const bool spent = spend_if(now, reach, forced);
    if (!spent && shared.state != PaceFile::damaged) return false;
    if (mine != shared.paces.end()) {
      mine->whole_at = whole_at_;
    } else if (whole_at_ > now) {
      shared.paces.push_back({hash, whole_at_});
    }
    // The soonest whole give way when the file is full.
    std::sort(shared.paces.begin(), shared.paces.end(),
              [](const AccountPace &a, const AccountPace &b) { return a.whole_at > b.whole_at; });
    if (shared.paces.size() > PACE_RECORDS) shared.paces.resize(PACE_RECORDS);
    const std::vector<std::uint8_t> image = encode_paces(shared.paces);
    if (!(file->seek(0) && file->write(image.data(), image.size()) &&
          file->truncate(static_cast<long>(image.size())))) {
      od_log_write(("ERROR Writing: " + path).c_str());
    }
    return spent;
  }

 private:
  bool spend_if(std::int64_t now, std::int64_t reach, bool forced) {
    if (!forced && whole_at_ - now > reach) return false;
    // The program's notices go whatever the pace; they never put it further
    // ahead than the end of a visit can.
    whole_at_ = std::min(std::max(whole_at_, now) + INTERVAL, now + FURTHEST_AHEAD);
    return true;
  }

  std::int64_t whole_at_ = LONG_AGO;
};

struct Sends {
  Pace pace;
  std::deque<Outgoing> waiting;
  int refused = 0;  // refused in this burst, not yet told
  std::string first_refused;
  std::map<std::string, int> pages;
};

Sends &sends() {
  static Sends state;
  return state;
}

std::size_t typed_waiting() {
  const auto &waiting = sends().waiting;
  return static_cast<std::size_t>(
      std::count_if(waiting.begin(), waiting.end(), [](const Outgoing &send) { return send.typed; }));
}

// What the caller typed goes nowhere while the sysop has him muted (he was
// told so once); the program's own notices still go.
void deliver(Outgoing &send) {
  if (!send.deliver) return;
  if (send.typed && muted_by_sysop()) return;
  send.deliver();
}

}  // namespace

bool send_paced(Outgoing send) {
  Sends &s = sends();
  if (!send.undoes.empty() && !s.waiting.empty() && s.waiting.back().tag == send.undoes) {
    s.waiting.pop_back();
    return true;
  }
  if (s.waiting.empty() && s.pace.wait_ms() == 0 && s.pace.take_turn()) {
    deliver(send);
    return true;
  }
  if (send.typed && typed_waiting() >= SEND_WAITING_LIMIT) {
    tell_not_sent(send.shown);
    return false;
  }
  s.waiting.push_back(std::move(send));
  return true;
}

bool sends_full() {
  return typed_waiting() >= SEND_WAITING_LIMIT;
}

void tell_not_sent(const std::string &shown) {
  Sends &s = sends();
  if (s.refused++ == 0) s.first_refused = shown;
  note_pace_refusal();
}

void tell_refused() {
  Sends &s = sends();
  if (s.refused == 0) return;
  if (s.refused > 1) {
    od_printf("`bright red`%d lines not sent: ten of yours are still waiting.\n\r", s.refused);
  } else {
    od_printf("`bright red`Not sent, ten of yours are still waiting to go: `bright green`");
    // The caller's own text, shown as typed: a colour delimiter in it is shown, not read.
    for (char c : s.first_refused) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 32 && byte != 127) od_putch(byte);
    }
    od_printf("\n\r");
  }
  s.refused = 0;
  s.first_refused.clear();
}

int send_due() {
  Sends &s = sends();
  // Lines kept for a busy inbox go first: later ones for that inbox follow them.
  retry_late_lines(false);
  int sent = 0;
  while (!s.waiting.empty() && s.pace.wait_ms() == 0 && s.pace.take_turn()) {
    Outgoing send = std::move(s.waiting.front());
    s.waiting.pop_front();
    deliver(send);
    ++sent;
  }
  return sent;
}

std::size_t sends_waiting() {
  return sends().waiting.size() + late_lines_waiting();
}

long next_send_ms() {
  Sends &s = sends();
  const long late = next_late_try_ms();
  if (s.waiting.empty()) return late;
  const long paced = s.pace.wait_ms();
  return late < 0 ? paced : std::min(paced, late);
}

void send_all_waiting() {
  Sends &s = sends();
  int dropped = 0;
  while (!s.waiting.empty()) {
    Outgoing send = std::move(s.waiting.front());
    s.waiting.pop_front();
    // The program's notices always go; the caller's own lines while the pace
    // allows with a burst more, and no further.
    if (s.pace.take_turn(ENDING_REACH, !send.typed)) {
      deliver(send);
    } else {
      ++dropped;
    }
  }
  if (dropped > 0) {
    od_log_write((std::to_string(dropped) + (dropped == 1 ? " line" : " lines") +
                  " of the caller's still waiting at the end of the visit not sent: beyond the pace")
                     .c_str());
  }
  retry_late_lines(true);
}

void drop_waiting_sends() {
  sends().waiting.clear();
}

bool page_cap_reached(const std::string &mailbox) {
  const auto &pages = sends().pages;
  const auto found = pages.find(mailbox);
  return found != pages.end() && found->second >= PAGES_PER_PLAYER;
}

void count_page(const std::string &mailbox) {
  ++sends().pages[mailbox];
}

void reset_sends() {
  sends() = Sends{};
  file_given_up = false;
  forget_late_lines();
}

}  // namespace tarn
