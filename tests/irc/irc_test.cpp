// The IRC parser on lines as real servers send them, the stream cut into
// pieces, the lines we build, and the text helpers.
#include "irc/irc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::irc {
namespace {

struct LineCase {
  const char *line;
  const char *prefix;
  const char *nick;
  const char *command;
  std::vector<std::string> params;
};

TEST(IrcParse, RealServerLines) {
  const LineCase cases[] = {
      {"PING :irc.teskara.test", "", "", "PING", {"irc.teskara.test"}},
      {":irc.teskara.test 001 Tesk :Welcome to the Internet Relay Network Tesk!~tarnwick@localhost",
       "irc.teskara.test",
       "irc.teskara.test",
       "001",
       {"Tesk", "Welcome to the Internet Relay Network Tesk!~tarnwick@localhost"}},
      {":irc.teskara.test 433 * Tesk :Nickname already in use",
       "irc.teskara.test",
       "irc.teskara.test",
       "433",
       {"*", "Tesk", "Nickname already in use"}},
      {":irc.teskara.test 353 Tesk = #fire :Tesk @Alice +bob",
       "irc.teskara.test",
       "irc.teskara.test",
       "353",
       {"Tesk", "=", "#fire", "Tesk @Alice +bob"}},
      {":Alice!~alice@host.example PRIVMSG #fire :hello there",
       "Alice!~alice@host.example",
       "Alice",
       "PRIVMSG",
       {"#fire", "hello there"}},
      {":Alice!~alice@host.example PRIVMSG #fire :\x01"
       "ACTION waves\x01",
       "Alice!~alice@host.example",
       "Alice",
       "PRIVMSG",
       {"#fire",
        "\x01"
        "ACTION waves\x01"}},
      {":bob!b@h JOIN #fire", "bob!b@h", "bob", "JOIN", {"#fire"}},
      {":bob!b@h JOIN :#fire", "bob!b@h", "bob", "JOIN", {"#fire"}},
      {":bob!b@h PART #fire :gone fishing", "bob!b@h", "bob", "PART", {"#fire", "gone fishing"}},
      {":bob!b@h QUIT :Ping timeout: 240 seconds", "bob!b@h", "bob", "QUIT", {"Ping timeout: 240 seconds"}},
      {":Op!o@h KICK #fire Tesk :behave", "Op!o@h", "Op", "KICK", {"#fire", "Tesk", "behave"}},
      {":bob!b@h NICK :robert", "bob!b@h", "bob", "NICK", {"robert"}},
      {":irc.teskara.test CAP * LS :multi-prefix sasl",
       "irc.teskara.test",
       "irc.teskara.test",
       "CAP",
       {"*", "LS", "multi-prefix sasl"}},
      {"ERROR :Closing connection: Tesk[127.0.0.1] (Excess flood)",
       "",
       "",
       "ERROR",
       {"Closing connection: Tesk[127.0.0.1] (Excess flood)"}},
      {":irc.teskara.test 474 Tesk #fire :Cannot join channel (+b) -- You are banned",
       "irc.teskara.test",
       "irc.teskara.test",
       "474",
       {"Tesk", "#fire", "Cannot join channel (+b) -- You are banned"}},
      // An empty trailing parameter, blanks doubled, a lower-case command, CR LF.
      {":a!b@c PRIVMSG #fire :", "a!b@c", "a", "PRIVMSG", {"#fire", ""}},
      {":srv  NOTICE   *  :two  blanks\r\n", "srv", "srv", "NOTICE", {"*", "two  blanks"}},
      {"privmsg #fire ::-)", "", "", "PRIVMSG", {"#fire", ":-)"}},
      {":srv 005 Tesk CHANTYPES=# NICKLEN=9 :are supported",
       "srv",
       "srv",
       "005",
       {"Tesk", "CHANTYPES=#", "NICKLEN=9", "are supported"}},
  };
  for (const LineCase &c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<Message> message = parse_line(c.line);
    // The checks below dereference the optional, so a line that fails to parse has to end the test
    // here.
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->prefix, c.prefix);
    EXPECT_EQ(message->nick, c.nick);
    EXPECT_EQ(message->command, c.command);
    // Whole vectors are compared, so the number of parameters counts too: "PRIVMSG #fire :" must
    // give two, the second empty, and not one.
    EXPECT_EQ(message->params, c.params);
  }
}

TEST(IrcParse, TagsPrefixPartsAndNumerics) {
  const std::optional<Message> message = parse_line(
      "@time=2026-12-17T20:00:00.000Z;msgid=a\\sb\\:c\\\\;solo :Al!~al@h.example PRIVMSG #fire :hi");
  ASSERT_TRUE(message.has_value());
  // The tags are indexed next, so their number is settled first.
  ASSERT_EQ(message->tags.size(), 3u);
  EXPECT_EQ(message->tags[0], (std::pair<std::string, std::string>{"time", "2026-12-17T20:00:00.000Z"}));
  EXPECT_EQ(message->tags[1].second, "a b;c\\");
  // A tag without '=' is kept, with an empty value.
  EXPECT_EQ(message->tags[2], (std::pair<std::string, std::string>{"solo", ""}));
  EXPECT_EQ(message->user, "~al");
  EXPECT_EQ(message->host, "h.example");
  // A command that is a word has no number and gives -1, so a caller can compare numeric() with a
  // reply number without looking at the command first.
  EXPECT_EQ(message->numeric(), -1);
  EXPECT_EQ(parse_line(":s 366 T #fire :End of NAMES list")->numeric(), 366);
  EXPECT_EQ(parse_line(":s 001 T :hi")->numeric(), 1);
  // This line has two parameters; asking for one past the end gives an empty string instead of
  // reading outside the vector.
  EXPECT_EQ(parse_line(":s 001 T :hi")->param(7), "");
  // Nothing that holds no command is a message.
  for (const char *empty : {"", "   ", "\r\n", ":prefix.only", "@tags=only", "@a=b :p"}) {
    EXPECT_FALSE(parse_line(empty).has_value()) << empty;
  }
}

// The parser holds an unfinished line between calls of feed and adds each finished message to the
// end of out, which is why the messages of many one-byte calls can be counted together afterwards.
TEST(IrcParser, StreamInPiecesLoneLfAndOverlongLines) {
  Parser parser;
  std::vector<Message> out;
  const std::string stream = "PING :a\r\n:s 001 T :w\nPRIVMSG #f :x\r\n";
  // The view points at the loop's own c, which is gone after each round, so the parser has to copy
  // the bytes it keeps.
  for (char c : stream) parser.feed(std::string_view(&c, 1), out);  // one byte at a time
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].command, "PING");
  EXPECT_EQ(out[1].params, (std::vector<std::string>{"T", "w"}));
  EXPECT_EQ(out[2].params[1], "x");

  out.clear();
  // No line end has come yet when the limit is passed, so the parser must give the line up in the
  // middle and remember that it did.
  parser.feed(std::string(Parser::MAX_LINE + 10, 'x'), out);
  // The 100 bytes of y are still the tail of the line given up. They have to be skipped up to
  // their CR LF, or they would come out as a message of their own and out would hold two.
  parser.feed(std::string(100, 'y') + "\r\nPING :after\r\n", out);
  ASSERT_EQ(out.size(), 1u);  // the long line went whole, the next one is read
  EXPECT_EQ(out[0].param(0), "after");
  // Lines are counted, not bytes or calls: the one long line came in two pieces and counts once.
  EXPECT_EQ(parser.dropped(), 1u);
}

TEST(IrcBuild, NothingEndsALineEarly) {
  EXPECT_EQ(build("PRIVMSG", {"#fire"}, "<Gorvan> hello"), "PRIVMSG #fire :<Gorvan> hello\r\n");
  // CR and LF are taken out and the rest is joined, so QUIT stays a word within the text and does
  // not start a command of its own.
  EXPECT_EQ(build("PRIVMSG", {"#fire"}, "a\r\nQUIT :x\0y"), "PRIVMSG #fire :aQUIT :x\r\n");
  // An empty text still writes its colon, whereas a call without a text, as in the JOIN below,
  // writes none.
  EXPECT_EQ(build("PRIVMSG", {"#fire"}, ""), "PRIVMSG #fire :\r\n");
  EXPECT_EQ(build("JOIN", {"#fi re\r\n"}), "JOIN #fire\r\n");
  // A middle parameter that starts with a colon would be read as the trailing text and swallow
  // what follows it, so it is left out whole.
  EXPECT_EQ(build("NICK", {":bad", "Tesk"}), "NICK Tesk\r\n");
}

// 512 bytes with the CR LF at most; a line that would be longer is refused
// whole, never cut (a cut once dropped the trailing text and went to 514).
TEST(IrcBuild, ALineThatDoesNotFitIsRefusedWhole) {
  const std::string fills = std::string(510 - 8, 'n');  // "PRIVMSG " and this: 510 bytes
  std::string accents;
  for (int i = 0; i < 400; ++i) accents += "\xC3\xA9";  // é, 800 bytes
  struct Case {
    const char *what;
    std::string line;
    std::size_t size;  // 0: refused
  };
  // The fifteen bytes of "PRIVMSG #fire :" and 495 of text make 510, and CR LF brings them to 512;
  // with 496 the line is refused. After fills even an empty text is too much, since its " :" adds
  // two bytes to a line already at 510.
  const Case cases[] = {
      {"middle parameters fill the line, then a text", build("PRIVMSG", {fills}, "hello"), 0},
      {"middle parameters fill the line, an empty text", build("PRIVMSG", {fills}, ""), 0},
      {"middle parameters fill the line exactly", build("PRIVMSG", {fills}), 512},
      {"one byte more", build("PRIVMSG", {fills + "n"}), 0},
      {"a text to the last byte", build("PRIVMSG", {"#fire"}, std::string(510 - 15, 't')), 512},
      {"a text one byte over", build("PRIVMSG", {"#fire"}, std::string(510 - 14, 't')), 0},
      {"a text of 800 bytes", build("PRIVMSG", {"#fire"}, accents), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.line.size(), c.size);
    // A refused line is an empty string, on which size() - 2 would wrap round and make substr
    // throw.
    if (c.size != 0) {
      EXPECT_EQ(c.line.substr(c.line.size() - 2), "\r\n");
    }
  }
  // This comes to 512 - 119 = 393, well below the 495 bytes of text that build itself takes for
  // the same target.
  EXPECT_EQ(privmsg_room("#fire"), 512u - (1 + 100 + 9 + 5 + 2 + 2));
}

TEST(IrcText, FormattingCodesGo) {
  // The literals are broken after an escape because \x takes in every hex digit that follows:
  // "\x02bold" in one piece would start with the single escape \x02b.
  const std::pair<const char *, const char *> cases[] = {
      {"\x02"
       "bold\x02 plain",
       "bold plain"},
      {"\x03"
       "4red\x03 \x03"
       "04,12both\x0F \x03"
       "12,x",
       "red both ,x"},
      {"\x03"
       "123",
       "3"},               // two digits at most
      {"\x03,5x", ",5x"},  // a comma without a foreground is text
      {"\x04"
       "ff0000red \x04"
       "00ff00,0000ffgb\x04 x",
       "red gb x"},
      {"\x1D"
       "it\x1F"
       "un\x1E"
       "st\x11"
       "mo\x16"
       "rv\x07\x7F",
       "itunstmorv"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto &[in, want] : cases) EXPECT_EQ(strip_formatting(in), want) << in;
}

TEST(IrcText, CtcpNamesAndNicks) {
  std::string action;
  EXPECT_EQ(ctcp_kind("\x01"
                      "ACTION waves\x01",
                      action),
            CtcpKind::action);
  EXPECT_EQ(action, "waves");
  EXPECT_EQ(ctcp_kind("\x01"
                      "action waves",
                      action),
            CtcpKind::action);  // the closing ^A is optional
  EXPECT_EQ(ctcp_kind("\x01VERSION\x01", action), CtcpKind::other);
  EXPECT_EQ(ctcp_kind("plain", action), CtcpKind::none);
  // The reverse of ctcp_kind: this is the very string read as an action at the top.
  EXPECT_EQ(ctcp_action("waves"),
            "\x01"
            "ACTION waves\x01");

  EXPECT_TRUE(same_name("Tesk[1]", "tesk{1}"));
  EXPECT_TRUE(same_name("a\\~", "A|^"));
  EXPECT_FALSE(same_name("Tesk", "Tesk_"));
  EXPECT_EQ(names_entry_nick("@+Alice"), "Alice");
  EXPECT_EQ(names_entry_nick("bob!b@h"), "bob");
  EXPECT_TRUE(valid_nick("Tesk_`[1]"));
  EXPECT_FALSE(valid_nick("1tesk"));
  EXPECT_FALSE(valid_nick("te sk"));
  // The second argument is the longest nick allowed; this one has 11 letters.
  EXPECT_FALSE(valid_nick("toolongnick", 9));
  // The length is given because the string holds NULs, and without it the constructor would stop
  // after the first "Tesk". Sixteen bytes are five groups of three and one over, hence the two '='
  // at the end.
  EXPECT_EQ(base64(std::string("Tesk\0Tesk\0sesame", 16)), "VGVzawBUZXNrAHNlc2FtZQ==");
  EXPECT_EQ(base64("ab"), "YWI=");
  EXPECT_EQ(base64(""), "");
}

}  // namespace
}  // namespace tarn::irc

TEST(IrcText, MasksOfPeers) {
  struct Case {
    const char *mask, *who;
    bool fits;
  };
  // A '?' stands for exactly one character, so Tesk?!*@* refuses the bare Tesk. In *.example.org
  // the dot must be there too, which lets relay.example.org in and keeps example.org out.
  const Case cases[] = {
      {"TeskB!*@127.0.0.1", "TeskB!~tarnwick@127.0.0.1", true},
      {"TeskB!*@127.0.0.1", "TeskB!tarnwick@10.0.0.1", false},  // the host is what a mask proves
      {"teskb!*@*", "TESKB!u@h", true},                         // letters under the case mapping
      {"Tesk[b]!*@*", "tesk{B}!u@h", true},
      {"TeskB", "TeskB!u@h", true},  // a bare nick: any user, any host
      {"TeskB", "TeskBB!u@h", false},
      {"Tesk?!*@*", "TeskB!u@h", true},
      {"Tesk?!*@*", "Tesk!u@h", false},
      {"*!*tarnwick@*.example.org", "x!~tarnwick@relay.example.org", true},
      {"*!*tarnwick@*.example.org", "x!~tarnwick@example.org", false},
      {"*!*@*", "anybody!at@all", true},
      {"a*b*c!*@*", "aXbYbZc!u@h", true},  // a star gives back what the next one needs
      {"a*b*c!*@*", "aXbYbZ!u@h", false},
      {"", "TeskB!u@h", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(tarn::irc::mask_matches(c.mask, c.who), c.fits) << c.mask << " ~ " << c.who;
}

TEST(IrcText, FoldedNamesAreWhatSameNameCompares) {
  EXPECT_EQ(tarn::irc::folded("Tesk[B]\\~x"), "tesk{b}|^x");
  // Seven spellings of four names: the first two fold to teskb, the next two to tesk{b}, then two
  // to tesk|^, and Tesk stands alone. The pairs below therefore hold both equal and unequal names,
  // each in both orders.
  const char *names[] = {"TeskB", "teskb", "Tesk{b}", "TESK[B]", "Tesk|^", "tesk\\~", "Tesk"};
  for (const char *a : names) {
    for (const char *b : names)
      EXPECT_EQ(tarn::irc::folded(a) == tarn::irc::folded(b), tarn::irc::same_name(a, b)) << a << " " << b;
  }
}
