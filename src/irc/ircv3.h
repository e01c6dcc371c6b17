// The IRCv3 extensions a client of a channel gains from, as data with no I/O:
// which capabilities to ask for, the server's stamps (server-time), the
// batches that wrap replayed history, and the services accounts the server
// tells (account-tag, extended-join, account-notify).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "irc/irc.h"

namespace tarn::irc {

// Of the capabilities a server lists in CAP LS ("name" or "name=value",
// blanks between them), those a channel's client asks for beside SASL:
// server-time, batch, account-tag, extended-join, account-notify, in that
// order; what the server does not list is not asked for.
std::vector<std::string> wanted_caps(std::string_view offered);
// Whether the list offers SASL with the PLAIN mechanism ("sasl" alone, or
// "sasl=" naming PLAIN among its mechanisms).
bool offers_sasl_plain(std::string_view offered);

// The value of tag `key` of a message, or nullptr when it has none.
const std::string *tag_value(const Message &message, std::string_view key);

// A server-time stamp ("2026-12-18T09:14:07.250Z", the fraction optional, at
// most milliseconds kept) as milliseconds since 1970 UTC; nothing when it is
// not one.
std::optional<std::int64_t> server_time_ms(std::string_view stamp);

// What the server replays rather than relays. Servers that keep a channel's
// history send it to a client that joins, and bouncers play back what a
// client missed: inside a batch of a history type (chathistory, the draft
// form, a bouncer's playback), and stamped with the time it was first said.
// A line is replayed when it is inside such a batch (or a batch nested in
// one), or stamped before the server stamped our own JOIN. A server that
// stamps nothing and wraps nothing cannot be told apart: its replays pass.
class Replays {
 public:
  // Takes a BATCH message ("+id type ..." opens, "-id" closes); false for
  // any other command.
  bool track(const Message &message);
  // Our own JOIN to the channel: its stamp, if it has one, is where new
  // lines begin. Batches left open by an earlier join are closed.
  void joined(const Message &join);
  // A new connection: nothing open, no stamp.
  void reset();
  bool replayed(const Message &message) const;
  std::size_t open_batches() const { return batches_.size(); }

 private:
  static constexpr std::size_t MAX_OPEN = 64;  // a server that never closes its batches
  std::map<std::string, bool> batches_;        // open batch id: whether it is history
  std::optional<std::int64_t> joined_at_;
};

// The services account of each person in a channel, as the server tells it:
// the account tag on anything he sends, the account of an extended JOIN
// ("JOIN #fire account :real name", "*" for none), ACCOUNT when he logs in or
// out; forgotten when he leaves. Nicks are kept folded.
class Accounts {
 public:
  static constexpr std::size_t MAX_KEPT = 5000;
  // Learns from any message (the channel's or not: one client, one account).
  void observe(const Message &message);
  // The account of `nick` ("" when not logged in or not known).
  std::string of(std::string_view nick) const;
  // The account of a message's sender: its tag, else what was learned.
  std::string of_sender(const Message &message) const;
  void forget(std::string_view nick);
  void clear() { accounts_.clear(); }
  // Whether the server tells accounts at all (it sent one, or a tag or an
  // extended JOIN that says "none").
  bool told() const { return told_; }

 private:
  std::map<std::string, std::string> accounts_;  // folded nick: account
  bool told_ = false;
};

// A mask of a trusted client: "nick!user@host" as mask_matches takes it, or
// "$a:account" (wildcards allowed in the account), which fits whoever is
// logged in to a matching account and nobody who is not logged in.
bool peer_mask_matches(std::string_view mask, std::string_view who, std::string_view account);
// Whether any of the masks names an account.
bool names_account(const std::vector<std::string> &masks);
// Whether `who` (nick!user@host), logged in to `account` ("": not, or not
// known), is one of `masks`; `unknown` when no mask fits him yet but one
// names an account and his is not known (he has said nothing since we
// joined: the account on his first line settles it).
enum class PeerVerdict { no, yes, unknown };
PeerVerdict peer_verdict(const std::vector<std::string> &masks, std::string_view who,
                         std::string_view account);

}  // namespace tarn::irc
