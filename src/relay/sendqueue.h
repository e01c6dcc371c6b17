// The relay's token bucket: a paced queue of lines, the time always an
// argument so that tests drive it on a clock of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

namespace tarn::relay {

// The paced queue of lines for the channel: a burst of `burst` lines, then
// one every `interval_ms`, as servers let a client send without counting it
// as a flood. When it is full the oldest waiting lines make room.
class SendQueue {
 public:
  SendQueue(std::size_t burst, std::uint64_t interval_ms, std::size_t capacity);
  // Adds a line; returns how many waiting lines were dropped to make room.
  std::size_t push(std::string line);
  // The next line if one may go at `now`, else false.
  bool pop(std::uint64_t now, std::string &line);
  // Milliseconds from `now` until the next line may go (0: now); only
  // meaningful while lines wait.
  std::uint64_t wait_ms(std::uint64_t now) const;
  std::size_t size() const { return lines_.size(); }
  bool empty() const { return lines_.empty(); }
  void clear() { lines_.clear(); }
  // Every waiting line, the pace aside (the relay is stopping).
  std::deque<std::string> take_all() { return std::exchange(lines_, {}); }
  // A new connection starts with a whole burst.
  void refill() {
    credit_ = static_cast<std::int64_t>(burst_ * interval_);
    started_ = false;
  }

 private:
  std::int64_t credit_at(std::uint64_t now) const;
  std::size_t burst_;
  std::uint64_t interval_;
  std::size_t capacity_;
  std::deque<std::string> lines_;
  std::int64_t credit_;
  std::uint64_t last_ = 0;
  bool started_ = false;
};

}  // namespace tarn::relay
