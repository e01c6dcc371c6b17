// The pace of what one caller sends to the others: chat lines, canned actions,
// handle changes, whispers, pages, and the notices of sitting down and getting
// up. A burst of SEND_BURST goes at once, then one a second; what comes faster
// waits its turn, in order, and leaves from the waits of the program's loops.
// Up to SEND_WAITING_LIMIT of the caller's own sends wait; beyond that each is
// refused with a notice that says what it was, so that nothing vanishes
// without a word. What waits lasts for the whole visit; the pace itself is
// the LORD account's, shared by all its nodes and visits through
// TARNPACE.DAT (layout in pace.cpp). At the end of a visit what still waits
// goes at once, in order, as far as the pace allows with one burst more; the
// caller's own sends beyond that are not sent (the log counts them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarn {

constexpr int SEND_BURST = 5;
constexpr int SEND_INTERVAL_MS = 1000;
constexpr std::size_t SEND_WAITING_LIMIT = 10;
// Pages one caller may add to one player's LORD mail in one visit.
constexpr int PAGES_PER_PLAYER = 5;

struct Outgoing {
  std::string shown;              // what it was, for the notice when it is refused
  std::function<void()> deliver;  // sends it
  bool typed = true;              // the caller's own send; false: a notice of the program's, never refused
  // A waiting send tagged `undoes` and this one cancel out: neither goes
  // (sitting down and getting up again before anybody was told).
  std::string tag;
  std::string undoes;
};

// Sends at once when the pace allows and nothing waits, else queues it. False
// when it was refused: it is counted for the notice of tell_refused.
bool send_paced(Outgoing send);
// Whether a send of the caller's own would be refused now.
bool sends_full();
// Counts `shown` as not sent because too much of his waits.
void tell_not_sent(const std::string &shown);
// The one notice of a burst of refused sends, once the burst is over (the
// caller has no more keys waiting, or a command tells at once): one refused
// send is named with its text, more are counted ("15 lines not sent: ten of
// yours are still waiting"). Nothing when nothing was refused.
void tell_refused();
// Sends, in order, whatever the pace allows now; returns how many went.
int send_due();
std::size_t sends_waiting();
// Milliseconds until the first waiting send may go (0: now); -1 when none waits.
long next_send_ms();
// The end of the visit: whatever still waits goes at once.
void send_all_waiting();
// The caller was sent from the fire: what still waits of his goes nowhere.
void drop_waiting_sends();

// Pages counted per mailbox (a game's directory and an account).
bool page_cap_reached(const std::string &mailbox);
void count_page(const std::string &mailbox);

// A new visit: nothing waiting, no pages counted, and this process's view of
// the pace whole (the account's shared pace is read again at the next send).
void reset_sends();

// ---- The account's shared pace ----
constexpr char PACE_FILE_NAME[] = "TARNPACE.DAT";
constexpr std::size_t PACE_RECORDS = 256;

// Whose pace this visit spends: the player (his game and account). Empty
// until the caller is known: the pace is then the process's own.
std::string pace_account_key();

struct AccountPace {
  std::uint64_t key = 0;      // hash of pace_account_key()
  std::int64_t whole_at = 0;  // milliseconds since 1970
  bool operator==(const AccountPace &) const = default;
};
struct PaceFile {
  enum State { sound, damaged, foreign };
  State state = sound;
  std::vector<AccountPace> paces;  // the sound records whose pace is not whole at `now`
};
std::vector<std::uint8_t> encode_paces(const std::vector<AccountPace> &paces);
PaceFile decode_paces(const std::uint8_t *bytes, std::size_t size, std::int64_t now);

// Tests: the pace's clock in milliseconds since 1970 (nullptr: the wall
// clock, moved on by the kit's session clock).
void set_pace_clock(std::int64_t (*now_ms)());

}  // namespace tarn
