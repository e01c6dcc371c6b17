/*
 * Reads the capability list of a server and draws conclusions from messages that parse_line has
 * already taken apart, mostly from their tags through tag_value. Replays remembers the open
 * batches and the stamp of our own JOIN: track and joined fill that state, and replayed judges a
 * line against it, so they must see their messages before the lines that depend on them. Accounts
 * builds a map from folded nick to account in observe, which of and of_sender read. peer_verdict
 * then weighs a sender and his account against a list of masks.
 */
#include "irc/ircv3.h"

#include <algorithm>
#include <array>

namespace tarn::irc {

namespace {

// Each entry of a CAP LS list, its value ("=...") apart.
template <typename Each>
void each_cap(std::string_view offered, Each each) {
  while (!offered.empty()) {
    const std::size_t end = offered.find(' ');
    const std::string_view entry = offered.substr(0, end);
    offered = end == std::string_view::npos ? std::string_view() : offered.substr(end + 1);
    if (entry.empty()) continue;
    const std::size_t equals = entry.find('=');
    // "name" and "name=" both reach the callback with an empty value.
    each(entry.substr(0, equals),
         equals == std::string_view::npos ? std::string_view() : entry.substr(equals + 1));
  }
}

bool is_history_type(std::string_view type) {
  return type == "chathistory" || type == "draft/chathistory";
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the year before, which puts the leap day at the end of
  // the year, where it shifts no other month.
  y -= m <= 2;
  // Division that rounds down for negative years too; year 0 in January becomes -1 here and
  // belongs to era -1.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of a year that starts on 1 March; (153 * n + 2) / 5 gives the days before month n, so
  // April (n = 1) starts at 31.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146097 days, and 719468 moves day zero to 1970-01-01. For 2000-03-01
  // era is 5 and doe 0: 730485 - 719468 = 11017.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool digits(std::string_view text, std::size_t at, std::size_t count, unsigned &value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

}  // namespace

std::vector<std::string> wanted_caps(std::string_view offered) {
  static constexpr std::array<std::string_view, 5> wanted = {"server-time", "batch", "account-tag",
                                                             "extended-join", "account-notify"};
  std::vector<std::string> out;
  // Walks our own list rather than the server's, so the order is fixed and a capability listed
  // twice is asked for once.
  for (std::string_view name : wanted) {
    bool listed = false;
    each_cap(offered, [&](std::string_view cap, std::string_view) { listed = listed || cap == name; });
    if (listed) out.emplace_back(name);
  }
  return out;
}

bool offers_sasl_plain(std::string_view offered) {
  bool plain = false;
  each_cap(offered, [&](std::string_view cap, std::string_view value) {
    if (cap != "sasl") return;
    if (value.empty()) {
      plain = true;  // no mechanisms listed (CAP LS without 302): PLAIN is tried
      return;
    }
    while (!value.empty()) {
      const std::size_t comma = value.find(',');
      // Compares the whole mechanism name, so a longer name that merely contains PLAIN does not
      // count.
      if (value.substr(0, comma) == "PLAIN") plain = true;
      value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
  });
  return plain;
}

const std::string *tag_value(const Message &message, std::string_view key) {
  for (const auto &[name, value] : message.tags) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::optional<std::int64_t> server_time_ms(std::string_view stamp) {
  // YYYY-MM-DDTHH:MM:SS[.fff...]Z
  unsigned year, month, day, hour, minute, second;
  // The length test comes first: it makes every fixed index here valid, and also stamp[19], read
  // further down.
  if (stamp.size() < 20 || !digits(stamp, 0, 4, year) || stamp[4] != '-' || !digits(stamp, 5, 2, month) ||
      stamp[7] != '-' || !digits(stamp, 8, 2, day) || stamp[10] != 'T' || !digits(stamp, 11, 2, hour) ||
      stamp[13] != ':' || !digits(stamp, 14, 2, minute) || stamp[16] != ':' || !digits(stamp, 17, 2, second))
    return std::nullopt;
  // Second 60 is let through for leap seconds.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  std::size_t at = 19;
  unsigned millis = 0;
  if (stamp[at] == '.') {
    ++at;
    const std::size_t first = at;
    unsigned scale = 100;
    while (at < stamp.size() && stamp[at] >= '0' && stamp[at] <= '9') {
      millis += static_cast<unsigned>(stamp[at] - '0') * scale;
      // The scale runs 100, 10, 1, 0, so digits after the third add nothing: ".25" gives 250 and
      // ".2509" also 250.
      scale /= 10;
      ++at;
    }
    if (at == first) return std::nullopt;
  }
  // The 'Z' must be the last character; the length is compared first, so the index is in range
  // when it is read.
  if (at + 1 != stamp.size() || stamp[at] != 'Z') return std::nullopt;
  const std::int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return seconds * 1000 + millis;
}

bool Replays::track(const Message &message) {
  // The result says that the message was a BATCH, not that it changed anything: a malformed one
  // returns true as well.
  if (message.command != "BATCH") return false;
  const std::string &reference = message.param(0);
  if (reference.size() < 2) return true;
  const std::string id = reference.substr(1);
  if (reference[0] == '-') {
    batches_.erase(id);
  } else if (reference[0] == '+') {
    // A batch inside a history batch is history too, whatever its type.
    const bool history = is_history_type(message.param(1)) || replayed(message);
    // With MAX_OPEN batches open a new id is not recorded, and its lines are judged by their
    // stamps alone. An id already open may still be replaced.
    if (batches_.size() < MAX_OPEN || batches_.count(id) != 0) batches_[id] = history;
  }
  return true;
}

void Replays::joined(const Message &join) {
  batches_.clear();
  const std::string *stamp = tag_value(join, "time");
  // Without a readable stamp this stays empty, and replayed then has just the batches to go by.
  joined_at_ = stamp ? server_time_ms(*stamp) : std::nullopt;
}

void Replays::reset() {
  batches_.clear();
  joined_at_.reset();
}

bool Replays::replayed(const Message &message) const {
  if (const std::string *batch = tag_value(message, "batch")) {
    const auto found = batches_.find(*batch);
    // An unknown batch, or one that is not history, does not settle the matter; the stamp is still
    // compared.
    if (found != batches_.end() && found->second) return true;
  }
  if (!joined_at_) return false;
  const std::string *stamp = tag_value(message, "time");
  if (!stamp) return false;
  const std::optional<std::int64_t> at = server_time_ms(*stamp);
  // Strictly earlier: a line stamped in the same millisecond as our JOIN counts as new.
  return at && *at < *joined_at_;
}

void Accounts::observe(const Message &message) {
  if (message.nick.empty() || message.user.empty()) return;  // a server's
  const auto set = [&](std::string_view nick, std::string_view account) {
    told_ = true;
    const std::string key = folded(nick);
    // Both an empty account and "*" mean logged out, so the entry is removed rather than stored.
    if (account.empty() || account == "*") {
      accounts_.erase(key);
    } else if (accounts_.size() < MAX_KEPT || accounts_.count(key) != 0) {
      accounts_[key] = std::string(account);
    }
  };
  if (message.command == "QUIT") {
    forget(message.nick);
    return;
  }
  if (message.command == "NICK") {
    const auto found = accounts_.find(folded(message.nick));
    if (found == accounts_.end()) return;
    // Taken out before the erase destroys it. Erasing before set also frees a place, so a rename
    // succeeds even when the map is full.
    std::string account = std::move(found->second);
    accounts_.erase(found);
    set(message.param(0), account);
    return;
  }
  if (message.command == "ACCOUNT") {
    set(message.nick, message.param(0));
    return;
  }
  // A plain JOIN has fewer parameters and falls through to the account tag.
  if (message.command == "JOIN" && message.params.size() >= 3) {
    set(message.nick, message.param(1));  // extended-join
    return;
  }
  if (const std::string *account = tag_value(message, "account")) set(message.nick, *account);
}

std::string Accounts::of(std::string_view nick) const {
  const auto found = accounts_.find(folded(nick));
  return found == accounts_.end() ? std::string() : found->second;
}

std::string Accounts::of_sender(const Message &message) const {
  // The tag wins even when it says "none", so an account learned earlier is not reported for
  // someone who has logged out.
  if (const std::string *account = tag_value(message, "account")) return *account == "*" ? "" : *account;
  return of(message.nick);
}

void Accounts::forget(std::string_view nick) {
  accounts_.erase(folded(nick));
}

bool peer_mask_matches(std::string_view mask, std::string_view who, std::string_view account) {
  // The empty account is refused first, because "$a:*" would otherwise match it and let in people
  // who are not logged in.
  if (mask.rfind("$a:", 0) == 0) return !account.empty() && wildcard_matches(mask.substr(3), account);
  return mask_matches(mask, who);
}

bool names_account(const std::vector<std::string> &masks) {
  return std::any_of(masks.begin(), masks.end(),
                     [](const std::string &mask) { return mask.rfind("$a:", 0) == 0; });
}

PeerVerdict peer_verdict(const std::vector<std::string> &masks, std::string_view who,
                         std::string_view account) {
  if (std::any_of(masks.begin(), masks.end(),
                  [&](const std::string &mask) { return peer_mask_matches(mask, who, account); }))
    return PeerVerdict::yes;
  // Reached when no mask fits. With the single mask "$a:tesk", an empty account gives `unknown`,
  // while the account "other" gives `no`, since it is known and does not match.
  return account.empty() && names_account(masks) ? PeerVerdict::unknown : PeerVerdict::no;
}

}  // namespace tarn::irc
