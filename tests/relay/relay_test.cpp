// The relay's pure pieces: the pacing of the channel on a simulated clock,
// the texts both ways (code page 437 and UTF-8, colours, the chat line's
// form, records that fit), the settings, and the channel's people file.
#include "relay/relay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "config/relayconfig.h"
#include "messaging/channelpeople.h"
#include "messaging/chatline.h"
#include "messaging/exchangefiles.h"
#include "state/state.h"
#include "support/temp_board.h"

namespace tarn::relay {
namespace {

TEST(SendQueue, BurstThenOneEveryIntervalNeverFaster) {
  SendQueue queue(4, 2000, 100);
  for (int i = 0; i < 20; ++i) queue.push("line " + std::to_string(i));
  // On a simulated clock: every moment a line goes is recorded.
  std::vector<std::uint64_t> sent_at;
  std::vector<std::string> sent;
  for (std::uint64_t now = 1000; now <= 1000 + 60000 && !queue.empty(); now += 100) {
    std::string line;
    while (queue.pop(now, line)) {
      sent_at.push_back(now);
      sent.push_back(line);
    }
  }
  ASSERT_EQ(sent.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(sent[i], "line " + std::to_string(i));  // in order, none lost
  for (int i = 0; i < 4; ++i) EXPECT_EQ(sent_at[i], 1000u);                      // the burst at once
  for (std::size_t i = 4; i < sent_at.size(); ++i) EXPECT_EQ(sent_at[i] - sent_at[i - 1], 2000u) << i;
  // Over any window the server sees at most the burst plus one line per interval.
  for (std::size_t i = 0; i < sent_at.size(); ++i) {
    for (std::size_t j = i; j < sent_at.size(); ++j) {
      EXPECT_LE(j - i + 1, 4 + (sent_at[j] - sent_at[i]) / 2000);
    }
  }
}

TEST(SendQueue, QuietTimeEarnsTheBurstBackAndWaitSaysWhen) {
  SendQueue queue(4, 2000, 100);
  std::string line;
  for (int i = 0; i < 4; ++i) {
    queue.push("x");
    ASSERT_TRUE(queue.pop(0, line));
  }
  queue.push("y");
  EXPECT_FALSE(queue.pop(1999, line));
  EXPECT_EQ(queue.wait_ms(500), 1500u);
  EXPECT_TRUE(queue.pop(2000, line));
  // Quiet for long: a whole burst again, not more.
  for (int i = 0; i < 6; ++i) queue.push("z");
  int at_once = 0;
  while (queue.pop(100000, line)) ++at_once;
  EXPECT_EQ(at_once, 4);
  queue.refill();  // a new connection
  EXPECT_TRUE(queue.pop(100001, line));
}

TEST(SendQueue, FullQueueDropsTheOldestAndSaysHowMany) {
  SendQueue queue(1, 2000, 3);
  EXPECT_EQ(queue.push("a"), 0u);
  EXPECT_EQ(queue.push("b"), 0u);
  EXPECT_EQ(queue.push("c"), 0u);
  EXPECT_EQ(queue.push("d"), 1u);
  std::string line;
  ASSERT_TRUE(queue.pop(0, line));
  EXPECT_EQ(line, "b");
}

// Pops every line due from `from` to `until`, a millisecond at a time: when
// each came out, and its text.
std::vector<std::pair<std::uint64_t, std::string>> drain(FairQueue &queue, std::uint64_t from,
                                                         std::uint64_t until) {
  std::vector<std::pair<std::uint64_t, std::string>> out;
  std::vector<std::string> records;
  for (std::uint64_t now = from; now <= until; ++now) {
    while (queue.pop(now, records)) out.emplace_back(now, records.front());
  }
  return out;
}

TEST(FairQueue, OneFlooderDelaysAndDropsOnlyHisOwnLines) {
  FairQueue queue({3, 2000, 8}, {5, 1000, 60});
  std::size_t dropped = 0;
  for (int i = 0; i < 20; ++i) dropped += queue.push("flood", {"flood " + std::to_string(i)});
  EXPECT_EQ(dropped, 12u);  // his own oldest, beyond his eight
  auto early = drain(queue, 0, 4999);
  // His burst, then one every two seconds: the overall pace is not his.
  ASSERT_EQ(early.size(), 5u);
  EXPECT_EQ(early[0].second, "flood 12");
  EXPECT_EQ(early[3].first, 2000u);
  EXPECT_EQ(early[4].first, 4000u);
  // Another speaker typed at five seconds: his line is next, at once.
  EXPECT_EQ(queue.push("alice", {"hello"}), 0u);
  const auto after = drain(queue, 5000, 5000);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].second, "hello");
  EXPECT_EQ(queue.wait_ms(5000), 1000u);  // the flooder's next, at six
}

TEST(FairQueue, ManySpeakersShareTheOverallPaceInTurn) {
  FairQueue queue({3, 2000, 8}, {5, 1000, 60});
  for (const char *speaker : {"a", "b", "c"}) {
    for (int i = 0; i < 3; ++i) queue.push(speaker, {std::string(speaker) + std::to_string(i)});
  }
  const auto out = drain(queue, 0, 20000);
  std::vector<std::string> order;
  for (const auto &[when, text] : out) order.push_back(text);
  EXPECT_EQ(order, (std::vector<std::string>{"a0", "b0", "c0", "a1", "b1", "c1", "a2", "b2", "c2"}));
  EXPECT_EQ(out[4].first, 0u);     // the overall burst of five
  EXPECT_EQ(out[5].first, 1000u);  // then one a second
  EXPECT_EQ(out[8].first, 4000u);
  EXPECT_TRUE(queue.empty());

  // Over the whole room, the speaker with the most waiting gives way; a stop
  // takes everything in turn.
  FairQueue small({3, 2000, 8}, {5, 1000, 4});
  for (int i = 0; i < 3; ++i) small.push("flood", {"f" + std::to_string(i)});
  small.push("alice", {"a0"});
  EXPECT_EQ(small.push("bob", {"b0"}), 1u);
  std::vector<std::string> all;
  for (const auto &records : small.take_all()) all.push_back(records.front());
  EXPECT_EQ(all, (std::vector<std::string>{"f1", "a0", "b0", "f2"}));
}

TEST(RelayText, CodePage437AndUtf8BothWays) {
  EXPECT_EQ(cp437_to_utf8("caf\x82 \x84t\x82 \x9C"
                          "5"),
            "caf\xC3\xA9 \xC3\xA4t\xC3\xA9 \xC2\xA3"
            "5");
  EXPECT_EQ(cp437_to_utf8("a\x07"
                          "b\x1B[2Jc\x7F"),
            "ab[2Jc");
  const std::pair<const char *, const char *> cases[] = {
      {"caf\xC3\xA9 \xC3\xBC"
       "ber",
       "caf\x82 \x81"
       "ber"},                                                // é ü
      {"\xC5\x91 \xE2\x82\xAC \xF0\x9F\x94\xA5", "o EUR ?"},  // ő € 🔥: the kit's plain forms, or none
      {"\xE2\x96\x91\xE2\x94\x80", "\xB0\xC4"},               // ░ ─
      {"a\x1B[31mb\rc\nd\x07", "a[31mbcd"},                   // controls go
      {"\xC2\x9B"
       "1m",
       "1m"},                                // a C1 control too
      {"`bright red`x", "'bright red'x"},    // no colour words from outside
      {"e\xCC\x81", "e"},                    // a combining mark
      {"\xFF\xC3 \xE2\x82", "?? ?"},         // not UTF-8
      {"\xC0\xAF", "?"},                     // overlong
      {"\xE0\x83\xA9\xED\xA0\x80.", "??."},  // overlong e acute, a surrogate
      {"tab\there", "tab here"},
  };
  for (const auto &[in, want] : cases) EXPECT_EQ(utf8_to_cp437(in), want) << in;
}

TEST(RelayText, TheFireAsTheChannelReadsIt) {
  const std::pair<const char *, const char *> cases[] = {
      {"`Bright Green`Gorvan`Dark Green` : hello\n\r", "<Gorvan> hello"},
      {"`Bright Green`Gor`bright red`van`Dark Green` : `red`red`` words \x82t\x82\n\r",
       "<Gorvan> red words \xC3\xA9t\xC3\xA9"},
      {"`Bright Green`A : B`Dark Green` : c : d\n\r", "<A : B> c : d"},
      {"`bright cyan`Gorvan`cyan` waves at Aldra.\n\r", "Gorvan waves at Aldra."},
      {"`Bright Green`Gorvan`Dark Green` :    \n\r", ""},
      {"`cyan`\n\r", ""},
  };
  for (const auto &[in, want] : cases) EXPECT_EQ(fire_line_to_irc(in), want) << in;
  // A line as the fire writes it, whatever form that takes.
  EXPECT_EQ(fire_line_to_irc(chat_line("Gorvan", "hi there").c_str()), "<Gorvan> hi there");
}

TEST(RelayText, LongLinesSplitAtBlanksIntoRecordsThatFit) {
  const std::string lead = remote_lead("Alice@IRC");
  std::string text;
  for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + " ";
  // What a record takes of a caller's 80-column row: colour words take none.
  const auto columns = [](const std::string &record) {
    return std::regex_replace(record.substr(0, record.size() - 2), std::regex("`[^`]*`"), "").size();
  };
  const std::vector<std::string> records = fire_records(lead, text);
  ASSERT_GT(records.size(), 2u);
  std::string joined;
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_LE(records[i].size(), TEXT_FIELD_SIZE - 1) << records[i];
    EXPECT_LE(columns(records[i]), 79u) << records[i];
    // Filled: the next word would not have fitted.
    if (i + 1 < records.size()) {
      EXPECT_GT(columns(records[i]) + 8, 79u) << records[i];
    }
    ASSERT_EQ(records[i].substr(records[i].size() - 2), "\n\r");
    EXPECT_NE(records[i][records[i].size() - 3], ' ');
    const std::string head = i == 0 ? lead : std::string("`Cyan`    ");
    ASSERT_EQ(records[i].substr(0, head.size()), head);
    joined += (i ? " " : "") + records[i].substr(head.size(), records[i].size() - head.size() - 2);
  }
  EXPECT_EQ(joined + " ", text);  // every word, in order, none cut
  // A word longer than a row is cut where the row ends, and only there.
  const std::vector<std::string> cut = fire_records(lead, std::string(300, 'x'));
  std::size_t xs = 0;
  for (std::size_t i = 0; i < cut.size(); ++i) {
    EXPECT_LE(cut[i].size(), TEXT_FIELD_SIZE - 1);
    if (i + 1 < cut.size()) {
      EXPECT_EQ(columns(cut[i]), 79u) << cut[i];
    }
    xs += static_cast<std::size_t>(std::count(cut[i].begin(), cut[i].end(), 'x'));
  }
  EXPECT_EQ(xs, 300u);
  EXPECT_TRUE(fire_records(lead, "   ").empty());
}

TEST(RelayText, NicksRealNamesAndNotices) {
  EXPECT_EQ(nick_attempt("Teskara", 0, 9), "Teskara");
  EXPECT_EQ(nick_attempt("Teskara", 1, 9), "Teskara_");
  EXPECT_EQ(nick_attempt("TeskaraBoard", 1, 9), "TeskaraB_");
  EXPECT_EQ(nick_attempt("TeskaraBoard", 2, 9), "TeskaraB1");
  EXPECT_EQ(nick_attempt("TeskaraBoard", 12, 9), "Teskara11");
  EXPECT_EQ(board_of_realname(realname_for("North Gate")), "North Gate");
  EXPECT_EQ(board_of_realname("Alice Smith"), "");
  // A notice keeps to one row, cut at a blank where there is one.
  const std::string word_notice = fire_notice(std::string(300, 'n'));
  EXPECT_EQ(word_notice, "`Cyan`" + std::string(79, 'n') + "\n\r");
  std::string long_notice;
  for (int i = 0; i < 20; ++i) long_notice += "alice" + std::to_string(i) + " ";
  const std::string notice = fire_notice(long_notice);
  EXPECT_EQ(notice.substr(notice.size() - 2), "\n\r");
  const std::string shown = notice.substr(6, notice.size() - 8);
  EXPECT_LE(shown.size(), 79u);
  EXPECT_EQ(long_notice.substr(0, shown.size() + 1), shown + " ");
}

// A relay back after a while: which of the lines said meanwhile go late and
// how many are told as lost. The history holds lines first..last.
TEST(RelayAway, LinesSaidMeanwhileSentLateOrCounted) {
  struct Case {
    const char *what;
    std::uint32_t cursor, first, last;
    std::int64_t away_for_s;
    AwayLines expected;
  };
  const Case cases[] = {
      {"nothing said meanwhile", 12, 1, 12, 30, {}},
      {"an empty history", 0, 1, 0, 30, {}},
      {"three lines, lately", 9, 1, 12, 30, {10, 3, 0}},
      {"from an empty history", 0, 1, 2, 30, {1, 2, 0}},
      {"away too long: all counted", 9, 1, 12, 301, {0, 0, 3}},
      {"more than the most: the newest go", 10, 1, 40, 30, {21, 20, 10}},
      {"the ring went round: those gone are counted", 5, 20, 25, 30, {20, 6, 14}},
      {"the history started afresh", 70, 1, 4, 30, {1, 4, 0}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(lines_while_away(c.cursor, c.first, c.last, c.away_for_s, 300, 20), c.expected) << c.what;
  }
}

TEST(RelayAway, PositionTextRoundTripAndDamage) {
  std::uint32_t cursor = 0;
  std::int64_t wall = 0;
  ASSERT_TRUE(decode_position(encode_position(4000000000u, 1797000000), cursor, wall));
  EXPECT_EQ(cursor, 4000000000u);
  EXPECT_EQ(wall, 1797000000);
  for (const char *bad : {"", "12", "12 x", "12 34 56", "99999999999 5\n", "abc def"}) {
    EXPECT_FALSE(decode_position(bad, cursor, wall)) << bad;
  }
}

// What the relay answers a private message: who, help, anything else; each
// answer one line that fits.
TEST(RelayPrivate, WhoHelpAndAnythingElse) {
  const std::vector<std::string> two = {"Gorvan", "Jos\u00e9"};
  struct Case {
    const char *asked;
    std::vector<std::string> callers;
    const char *expected;
    bool logged = false;  // ChatLog is on
  };
  const Case cases[] = {
      {"who", two, "At the fire of North: Gorvan, Jos\u00e9."},
      {"  WHO\t", two, "At the fire of North: Gorvan, Jos\u00e9."},
      {"who", {}, "Nobody sits at the fire of North."},
      {"help",
       {},
       "I join the fire of North to #fire: what is said there reaches its callers. To me: who (who "
       "sits at the fire), help."},
      {"help",
       {},
       "I join the fire of North to #fire: what is said there reaches its callers. The sysop keeps a log of "
       "what "
       "is said at the fire, this channel's lines included. To me: who (who sits at the fire), help.",
       true},
      {"who", two, "At the fire of North: Gorvan, Jos\u00e9.", true},
      {"hello there", two, "I relay #fire to the fire of North; say it there. /msg me who, or help."},
      {"whose", two, "I relay #fire to the fire of North; say it there. /msg me who, or help."},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(private_reply(c.asked, "North", "#fire", c.callers, 400, c.logged), c.expected) << c.asked;
  }
  // Too many to name in the room: those left out are counted.
  std::vector<std::string> many;
  for (int i = 0; i < 60; ++i) many.push_back("Caller" + std::to_string(i));
  const std::string reply = private_reply("who", "North", "#fire", many, 120);
  EXPECT_LE(reply.size(), 120u);
  EXPECT_TRUE(std::regex_match(reply, std::regex("At the fire of North: Caller0, .* and \\d+ more\\.")))
      << reply;
}

TEST(RelaySettings, KeywordsDefaultsAndTheWholeLineAsValue) {
  tarn::testing::TempBoard board;
  ASSERT_TRUE(board.ok()) << board.error();
  const std::string path = std::string(doorpath) + "RELAY.CFG";
  {
    std::ofstream out(path);
    out << "SysopName Sy\r\nNodes 6\r\nPollTime 80\r\n; RelayServer commented.out\r\n"
        << "relayserver irc.example.org\r\nRelayTLS Yes\r\nRelayChannel fire,#other\r\n"
        << "RelayPassword  se;cret pass \r\nRelayBoard Nor`th`ern Gate and more text\r\nRelayNick\r\n";
  }
  RelaySettings settings;
  std::string reason;
  ASSERT_TRUE(read_relay_settings(path.c_str(), settings, reason)) << reason;
  EXPECT_EQ(settings.server, "irc.example.org");
  EXPECT_TRUE(settings.tls);
  EXPECT_EQ(settings.port, 6697);  // TLS without a port
  EXPECT_EQ(settings.channel, "#fire");
  EXPECT_EQ(settings.password, "se;cret pass");
  EXPECT_EQ(settings.board, "Northern Gate an");
  EXPECT_EQ(settings.nick, "Tarnwick");  // no value keeps the default
  EXPECT_EQ(nodes, 6);
  EXPECT_EQ(polltime, 80);

  RelaySettings defaults;
  EXPECT_TRUE(apply_relay_keyword("RelayPort", "70000", defaults));
  EXPECT_EQ(defaults.port, 6667);
  EXPECT_FALSE(apply_relay_keyword("Nodes", "4", defaults));
  EXPECT_TRUE(defaults.peers.empty());  // nobody speaks for a board unless named
  EXPECT_TRUE(
      apply_relay_keyword("RelayPeers", " TeskB!*@10.0.0.2,\tTeskC!~tw@*.example.org  TeskD ", defaults));
  EXPECT_EQ(defaults.peers,
            (std::vector<std::string>{"TeskB!*@10.0.0.2", "TeskC!~tw@*.example.org", "TeskD"}));
  EXPECT_TRUE(apply_relay_keyword("RelayPeers", "", defaults));
  EXPECT_TRUE(defaults.peers.empty());
  EXPECT_FALSE(read_relay_settings((std::string(doorpath) + "NONE.CFG").c_str(), defaults, reason));
}

TEST(ChannelPeopleFile, ImageRoundTripAndDamage) {
  ChannelPeople people;
  people.channel = "#fire";
  people.linked = true;
  people.total = 3;
  people.nicks = {"Alice", "b`ob\x1B", "Tesk"};
  std::vector<std::uint8_t> image = encode_channel_people(people);
  ASSERT_EQ(image.size(), CHANNEL_PEOPLE_SIZE);
  ChannelPeople back;
  ASSERT_TRUE(decode_channel_people(image.data(), image.size(), back));
  EXPECT_EQ(back.channel, "#fire");
  EXPECT_TRUE(back.linked);
  EXPECT_EQ(back.nicks, (std::vector<std::string>{"Alice", "bob", "Tesk"}));
  image[100] ^= 1;  // a write half done, or another program's
  EXPECT_FALSE(decode_channel_people(image.data(), image.size(), back));
  EXPECT_FALSE(decode_channel_people(image.data(), image.size() - 1, back));

  // Many people: those that fit, and how many more.
  people.nicks.assign(1000, "SomeoneLong");
  people.total = 1000;
  image = encode_channel_people(people);
  ASSERT_TRUE(decode_channel_people(image.data(), image.size(), back));
  EXPECT_LT(back.nicks.size(), 1000u);
  const std::vector<std::string> lines = channel_people_lines(back, 74);
  EXPECT_NE(lines.back().find("more"), std::string::npos);
}

TEST(ChannelPeopleFile, OtherBoardsWithTheirCallersAndTheTopic) {
  ChannelPeople people;
  people.channel = "#fire";
  people.linked = true;
  people.total = 1;
  people.nicks = {"alice"};
  // Names as a peer told them: a tab, a line feed or a colour word must not
  // make a board or a caller of their own, nor colour the list.
  people.topic = "Tales\tby the `Bright Red`fire\nand more";
  people.boards = {{"South", true, {"Mirel", "Aldra the Bold", "Evil\tSouth\nX", "`Blink`Tobin"}},
                   {"East", false, {}},
                   {"West", true, {}}};
  const std::vector<std::uint8_t> image = encode_channel_people(people);
  ChannelPeople back;
  ASSERT_TRUE(decode_channel_people(image.data(), image.size(), back));
  EXPECT_EQ(back.topic, "Talesby the Bright Redfireand more");
  EXPECT_EQ(back.nicks, std::vector<std::string>{"alice"});
  ASSERT_EQ(back.boards.size(), 3u);
  EXPECT_EQ(back.boards[0],
            (RemoteFire{"South", true, {"Mirel", "Aldra the Bold", "EvilSouthX", "BlinkTobin"}}));
  EXPECT_EQ(back.boards[1], (RemoteFire{"East", false, {}}));
  EXPECT_EQ(back.boards[2], (RemoteFire{"West", true, {}}));
  EXPECT_EQ(
      channel_people_lines(back, 74),
      (std::vector<std::string>{
          "`Dark Green`On the IRC channel `Bright Green`#fire`Dark Green`: `Bright Green`alice",
          "`Dark Green`At the fire of `Bright Cyan`South`Dark Green`: `Bright Green`Mirel, Aldra the Bold, "
          "EvilSouthX, BlinkTobin",
          "`Dark Green`At the fire of `Bright Cyan`East`Dark Green`: `Bright Green`(not told yet)",
          "`Dark Green`At the fire of `Bright Cyan`West`Dark Green`: `Bright Green`nobody"}));

  // Many boards with many callers: whole boards that fit, the people of IRC
  // after them, never a cut name.
  people.boards.assign(40, RemoteFire{"Board", true, std::vector<std::string>(60, "Somebody Long")});
  people.nicks.assign(300, "nick");
  const std::vector<std::uint8_t> full = encode_channel_people(people);
  ASSERT_TRUE(decode_channel_people(full.data(), full.size(), back));
  EXPECT_LT(back.boards.size(), 40u);
  for (const RemoteFire &fire : back.boards) EXPECT_EQ(fire.callers.size(), 60u);
  for (const std::string &nick : back.nicks) EXPECT_EQ(nick, "nick");
}

TEST(ChannelPeopleFile, HeldWhileTheRelayRunsAndGoneAfter) {
  tarn::testing::TempBoard board;
  ASSERT_TRUE(board.ok()) << board.error();
  ChannelPeople read;
  EXPECT_FALSE(read_channel_people(read));  // no relay
  {
    ChannelPeopleFile file;
    bool another = false;
    ASSERT_TRUE(file.open(another));
    ChannelPeople people;
    people.channel = "#fire";
    people.linked = true;
    people.total = 1;
    people.nicks = {"Alice"};
    ASSERT_TRUE(file.write(people));
    ASSERT_TRUE(read_channel_people(read));
    EXPECT_EQ(read.nicks, std::vector<std::string>{"Alice"});
    EXPECT_EQ(channel_people_lines(read, 74),
              std::vector<std::string>{
                  "`Dark Green`On the IRC channel `Bright Green`#fire`Dark Green`: `Bright Green`Alice"});
    ChannelPeopleFile second;
    EXPECT_FALSE(second.open(another));  // one relay per board
    EXPECT_TRUE(another);
  }
  EXPECT_FALSE(read_channel_people(read));
}

}  // namespace
}  // namespace tarn::relay
