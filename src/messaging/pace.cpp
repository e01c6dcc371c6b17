// The pace of what a caller sends. The pace is a credit counted in
// milliseconds of the kit's clock: each send costs SEND_INTERVAL_MS, time
// earns it back, up to a whole burst.
#include "messaging/pace.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>

#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "messaging/chatfiles.h"
#include "messaging/moderation.h"

namespace tarn {

namespace {

class Pace {
 public:
  static constexpr std::int64_t FULL = static_cast<std::int64_t>(SEND_BURST) * SEND_INTERVAL_MS;

  // Milliseconds until a send may go; 0 when it may go now.
  long wait_ms() {
    earn();
    return credit_ >= SEND_INTERVAL_MS ? 0 : static_cast<long>(SEND_INTERVAL_MS - credit_);
  }
  void spend() { credit_ -= SEND_INTERVAL_MS; }

 private:
  void earn() {
    const std::uint64_t now = odk::now_ms();
    if (started_ && now > last_) credit_ = std::min(FULL, credit_ + static_cast<std::int64_t>(now - last_));
    started_ = true;
    last_ = now;
  }

  std::int64_t credit_ = FULL;
  std::uint64_t last_ = 0;
  bool started_ = false;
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
  if (s.waiting.empty() && s.pace.wait_ms() == 0) {
    s.pace.spend();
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
  while (!s.waiting.empty() && s.pace.wait_ms() == 0) {
    s.pace.spend();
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
  while (!s.waiting.empty()) {
    Outgoing send = std::move(s.waiting.front());
    s.waiting.pop_front();
    deliver(send);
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
  forget_late_lines();
}

}  // namespace tarn
