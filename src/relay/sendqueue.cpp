/*
 * Paces lines by a credit counted in milliseconds: each line costs one interval, time earns it
 * back, and it is capped at burst times interval. A successful pop() settles the credit and stamps
 * the time, and credit_at() works out the present credit from that stamp for pop() and wait_ms()
 * alike. Pushing never touches the credit, only the queue.
 */
#include "relay/sendqueue.h"

#include <algorithm>

namespace tarn::relay {

SendQueue::SendQueue(std::size_t burst, std::uint64_t interval_ms, std::size_t capacity)
    : burst_(burst),
      interval_(interval_ms),
      capacity_(std::max<std::size_t>(capacity, 1)),
      credit_(static_cast<std::int64_t>(burst * interval_ms)) {}

std::size_t SendQueue::push(std::string line) {
  std::size_t dropped = 0;
  while (lines_.size() >= capacity_) {
    lines_.pop_front();
    ++dropped;
  }
  lines_.push_back(std::move(line));
  return dropped;
}

std::int64_t SendQueue::credit_at(std::uint64_t now) const {
  const std::int64_t full = static_cast<std::int64_t>(burst_ * interval_);
  // Until the first pop there is no stamp to count from, so the whole starting credit stands.
  if (!started_) return credit_;
  const std::int64_t earned = now > last_ ? static_cast<std::int64_t>(now - last_) : 0;
  return std::min(credit_ + earned, full);
}

bool SendQueue::pop(std::uint64_t now, std::string &line) {
  if (lines_.empty()) return false;
  const std::int64_t credit = credit_at(now);
  if (credit < static_cast<std::int64_t>(interval_)) return false;
  credit_ = credit - static_cast<std::int64_t>(interval_);
  last_ = now;
  started_ = true;
  line = std::move(lines_.front());
  lines_.pop_front();
  return true;
}

std::uint64_t SendQueue::wait_ms(std::uint64_t now) const {
  const std::int64_t missing = static_cast<std::int64_t>(interval_) - credit_at(now);
  return missing > 0 ? static_cast<std::uint64_t>(missing) : 0;
}

}  // namespace tarn::relay
