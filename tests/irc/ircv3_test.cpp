// The IRCv3 pieces on lines as servers send them: the capabilities asked
// for, the stamps, the replays a server sends on joining, the accounts it
// tells, and masks that name an account.
#include "irc/ircv3.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::irc {
namespace {

Message line(const char *text) {
  const std::optional<Message> message = parse_line(text);
  EXPECT_TRUE(message.has_value()) << text;
  return message.value_or(Message{});
}

TEST(IrcCaps, OnlyWhatIsOfferedIsAskedFor) {
  struct Case {
    const char *offered;
    std::vector<std::string> wanted;
    bool sasl;
  };
  const Case cases[] = {
      // As InspIRCd lists them.
      {"account-notify account-tag away-notify batch extended-join inspircd.org/poison server-time ",
       {"server-time", "batch", "account-tag", "extended-join", "account-notify"},
       false},
      {"multi-prefix sasl=EXTERNAL,PLAIN server-time=x", {"server-time"}, true},
      {"sasl=EXTERNAL", {}, false},
      {"sasl", {}, true},
      {"draft/server-time batchy batch", {"batch"}, false},  // names compare whole
      {"", {}, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(wanted_caps(c.offered), c.wanted) << c.offered;
    EXPECT_EQ(offers_sasl_plain(c.offered), c.sasl) << c.offered;
  }
}

TEST(IrcServerTime, StampsAndWhatIsNotOne) {
  struct Case {
    const char *stamp;
    std::optional<std::int64_t> ms;
  };
  const Case cases[] = {
      {"1970-01-01T00:00:00.000Z", 0},
      {"1970-01-01T00:00:01Z", 1000},
      {"2026-12-18T08:59:44.659Z", 1797584384659},
      {"2000-02-29T23:59:59.9Z", 951868799900},  // a leap day; a fraction of one digit
      {"2026-12-18T08:59:44.659123Z", 1797584384659},
      {"2026-12-18T08:59:44.659", std::nullopt},  // no Z
      {"2026-12-18 08:59:44Z", std::nullopt},
      {"2026-13-18T08:59:44Z", std::nullopt},
      {"2026-12-18T08:59:44.Z", std::nullopt},
      {"1797584384659", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case &c : cases) EXPECT_EQ(server_time_ms(c.stamp), c.ms) << c.stamp;
}

TEST(IrcReplays, HistoryBatchesAndOldStampsAreReplays) {
  Replays replays;
  // Before any join nothing is known: a stamp alone proves nothing.
  EXPECT_FALSE(replays.replayed(line("@time=2020-01-01T00:00:00.000Z :a!u@h PRIVMSG #fire :hi")));

  replays.joined(line("@time=2026-12-18T08:59:44.659Z :relay!r@h JOIN #fire * :x"));
  EXPECT_TRUE(replays.track(line("@time=2026-12-18T08:59:44.659Z :irc.test BATCH +1 chathistory :#fire")));
  EXPECT_TRUE(replays.track(line(":irc.test BATCH +n netjoin irc1 irc2")));
  EXPECT_TRUE(replays.track(line(":irc.test BATCH +d draft/chathistory #fire")));
  EXPECT_TRUE(replays.track(line("@batch=1 :irc.test BATCH +in other")));  // nested in history
  EXPECT_FALSE(replays.track(line(":a!u@h PRIVMSG #fire :hi")));

  struct Case {
    const char *line;
    bool replayed;
  };
  const Case cases[] = {
      {"@time=2026-12-18T08:59:40.000Z;batch=1 :a!u@h PRIVMSG #fire :old", true},
      {"@batch=1 :a!u@h PRIVMSG #fire :in the batch, unstamped", true},
      {"@batch=d :a!u@h NOTICE #fire :draft form", true},
      {"@batch=in :a!u@h PRIVMSG #fire :nested", true},
      {"@batch=n :a!u@h JOIN #fire", false},  // a netjoin is news
      {"@time=2026-12-18T08:59:40.000Z :a!u@h PRIVMSG #fire :a bouncer's playback", true},
      {"@time=2026-12-18T08:59:44.658Z :a!u@h PRIVMSG #fire :a moment before", true},
      {"@time=2026-12-18T08:59:44.659Z :a!u@h PRIVMSG #fire :the same moment", false},
      {"@time=2026-12-18T09:00:00.000Z :a!u@h PRIVMSG #fire :new", false},
      {":a!u@h PRIVMSG #fire :unstamped", false},
      {"@time=garbage :a!u@h PRIVMSG #fire :a stamp that is none", false},
      {"@batch=unknown :a!u@h PRIVMSG #fire :an unknown batch", false},
  };
  for (const Case &c : cases) EXPECT_EQ(replays.replayed(line(c.line)), c.replayed) << c.line;

  // Closed: its id names nothing any more ("BATCH :-1" as InspIRCd ends one).
  replays.track(line(":irc.test BATCH :-1"));
  EXPECT_FALSE(replays.replayed(line("@batch=1 :a!u@h PRIVMSG #fire :after the end")));
  EXPECT_TRUE(replays.replayed(line("@batch=d :a!u@h PRIVMSG #fire :still open")));

  // A join without a stamp: only batches tell.
  replays.joined(line(":relay!r@h JOIN #fire"));
  EXPECT_EQ(replays.open_batches(), 0u);
  EXPECT_FALSE(replays.replayed(line("@time=2020-01-01T00:00:00.000Z :a!u@h PRIVMSG #fire :old?")));

  // A server that never closes what it opens cannot make the list grow.
  for (int i = 0; i < 1000; ++i)
    replays.track(line((":s BATCH +b" + std::to_string(i) + " chathistory #f").c_str()));
  EXPECT_LE(replays.open_batches(), 64u);
  replays.reset();
  EXPECT_EQ(replays.open_batches(), 0u);
}

TEST(IrcAccounts, WhatTheServerTellsAndWhenItForgets) {
  Accounts accounts;
  EXPECT_FALSE(accounts.told());
  accounts.observe(line(":South!t@h JOIN #fire southrelay :Tarnwick relay: South"));  // extended-join
  accounts.observe(line(":alice!a@h JOIN #fire * :Alice"));
  accounts.observe(line("@account=bobby :bob!b@h PRIVMSG #fire :hi"));
  accounts.observe(line(":carol!c@h JOIN #fire"));  // a plain JOIN says nothing
  EXPECT_TRUE(accounts.told());
  EXPECT_EQ(accounts.of("south"), "southrelay");  // nicks under the case mapping
  EXPECT_EQ(accounts.of("alice"), "");
  EXPECT_EQ(accounts.of("Bob"), "bobby");
  EXPECT_EQ(accounts.of("carol"), "");

  accounts.observe(line(":alice!a@h ACCOUNT alice"));  // logs in
  EXPECT_EQ(accounts.of("alice"), "alice");
  accounts.observe(line(":alice!a@h ACCOUNT *"));  // and out
  EXPECT_EQ(accounts.of("alice"), "");
  accounts.observe(line(":bob!b@h NICK robert"));
  EXPECT_EQ(accounts.of("bob"), "");
  EXPECT_EQ(accounts.of("robert"), "bobby");
  accounts.observe(line(":robert!b@h QUIT :bye"));
  EXPECT_EQ(accounts.of("robert"), "");
  accounts.forget("SOUTH");
  EXPECT_EQ(accounts.of("South"), "");

  // The message's own tag is what counts, over anything learned before.
  accounts.observe(line(":dave!d@h JOIN #fire dave :D"));
  EXPECT_EQ(accounts.of_sender(line("@account=other :dave!d@h PRIVMSG #fire :x")), "other");
  EXPECT_EQ(accounts.of_sender(line(":dave!d@h PRIVMSG #fire :x")), "dave");
  // A server cannot pose as a person with an account.
  accounts.observe(line("@account=evil :irc.test NOTICE #fire :x"));
  EXPECT_EQ(accounts.of("irc.test"), "");
}

TEST(IrcAccounts, MasksThatNameAnAccount) {
  struct Case {
    const char *mask, *who, *account;
    bool fits;
  };
  const Case cases[] = {
      {"$a:southrelay", "TeskB!t@203.0.113.7", "southrelay", true},
      {"$a:southrelay", "TeskB!t@203.0.113.7", "SouthRelay", true},  // accounts under the case mapping
      {"$a:southrelay", "TeskB!t@203.0.113.7", "", false},           // not logged in: never
      {"$a:southrelay", "TeskB!t@203.0.113.7", "southrelay2", false},
      {"$a:*relay", "x!y@z", "northrelay", true},
      {"$a:*", "x!y@z", "", false},  // any account, but one
      {"$a:", "x!y@z", "anything", false},
      {"TeskB!*@203.0.113.7", "TeskB!t@203.0.113.7", "", true},  // the host form as before
      {"TeskB!*@203.0.113.7", "TeskB!t@198.51.100.1", "southrelay", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(peer_mask_matches(c.mask, c.who, c.account), c.fits)
        << c.mask << " ~ " << c.who << " " << c.account;
  EXPECT_TRUE(names_account({"TeskB", "$a:south"}));
  EXPECT_FALSE(names_account({"TeskB", "x$a:south"}));
}

TEST(IrcAccounts, WhoIsAPeerAndWhenItCannotBeToldYet) {
  const std::vector<std::string> by_host = {"TeskB!*@203.0.113.7"};
  const std::vector<std::string> both = {"TeskB!*@203.0.113.7", "$a:southrelay"};
  struct Case {
    const std::vector<std::string> *masks;
    const char *who, *account;
    PeerVerdict verdict;
  };
  const Case cases[] = {
      {&by_host, "TeskB!t@203.0.113.7", "", PeerVerdict::yes},
      {&by_host, "TeskB!t@198.51.100.1", "", PeerVerdict::no},  // masks by host never wait
      {&both, "TeskC!t@198.51.100.1", "southrelay", PeerVerdict::yes},
      {&both, "TeskC!t@198.51.100.1", "someone", PeerVerdict::no},
      {&both, "TeskC!t@198.51.100.1", "", PeerVerdict::unknown},  // his first line will tell
      {&both, "TeskB!t@203.0.113.7", "", PeerVerdict::yes},
  };
  for (const Case &c : cases)
    EXPECT_EQ(peer_verdict(*c.masks, c.who, c.account), c.verdict) << c.who << " " << c.account;
}

}  // namespace
}  // namespace tarn::irc
