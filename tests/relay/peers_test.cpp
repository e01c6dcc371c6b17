// What the boards' relays tell each other by CTCP, read as the hostile input
// it may be (anybody on IRC can send a relay a CTCP), the whisper typed to a
// relay, and the netsplit reason.
#include "relay/peers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarn::relay {
namespace {

using Kind = PeerMessage::Kind;

// Sender and reader are checked against each other: whatever fire_answer writes, read_peer_message
// must give back name for name, including names that hold the comma, blank or percent sign the
// format itself uses.
TEST(PeerExchange, FireListsRoundTripWithAnyNameAndStayInTheLine) {
  const std::vector<std::string> callers = {"Mirel", "Aldra the Bold", "50% off",
                                            "a,b",   "Jos\xC3\xA9",    "\x01x"};
  const std::string answer = fire_answer(callers, 400);
  // The header fills bytes 0 to 11: the \x01, eight letters, a blank, the version digit and
  // another blank. The names begin at 12, so a blank found from there on would mean that "Aldra
  // the Bold" went out unescaped.
  EXPECT_EQ(answer.find(' ', 12), std::string::npos) << answer;  // one word of names
  const PeerMessage read = read_peer_message(answer);
  ASSERT_EQ(read.kind, Kind::fire_answer);
  // A name with a control byte, which a reader refuses, is left out by the
  // sender rather than costing the whole list.
  EXPECT_EQ(read.callers,
            (std::vector<std::string>{"Mirel", "Aldra the Bold", "50% off", "a,b", "Jos\xC3\xA9"}));

  // Nobody at the fire; and more callers than fit: those that fit, whole.
  EXPECT_EQ(read_peer_message(fire_answer({}, 400)).kind, Kind::fire_answer);
  // The kind has to be checked as well as the empty list, since an empty fire is a valid answer
  // and not the same as a text that was refused.
  EXPECT_TRUE(read_peer_message(fire_answer({}, 400)).callers.empty());
  // A hundred names of eight letters with their commas need 899 bytes, so a limit of 120 forces
  // the sender to leave names out.
  const std::string cut = fire_answer(std::vector<std::string>(100, "Somebody"), 120);
  EXPECT_LE(cut.size(), 120u);
  const PeerMessage some = read_peer_message(cut);
  ASSERT_EQ(some.kind, Kind::fire_answer);
  EXPECT_FALSE(some.callers.empty());
  for (const std::string &name : some.callers) EXPECT_EQ(name, "Somebody");
}

TEST(PeerExchange, HostileOrForeignTextsAreNotOurs) {
  const std::string long_name(PEER_NAME_MAX + 1, 'x');
  std::string many = "\x01TARNFIRE 1 ";
  // The loop runs to PEER_CALLERS_MAX inclusive, which makes one name more than allowed. Each name
  // is a valid "n", so only the count can get this text refused.
  for (std::size_t i = 0; i <= PEER_CALLERS_MAX; ++i) many += (i ? "," : "") + std::string("n");
  many += "\x01";
  const struct {
    const char *why;
    std::string text;
  } cases[] = {
      {"not a CTCP", "TARNFIRE 1 Mirel"},
      {"another CTCP", "\x01VERSION\x01"},
      {"a later version", "\x01TARNFIRE 2 Mirel\x01"},
      {"no version", "\x01TARNFIRE Mirel\x01"},
      {"a blank among the names", "\x01TARNFIRE 1 Mirel Tobin\x01"},
      {"an empty name", "\x01TARNFIRE 1 Mirel,,Tobin\x01"},
      {"a trailing comma", "\x01TARNFIRE 1 Mirel,\x01"},
      {"a bad escape", "\x01TARNFIRE 1 Mi%zzrel\x01"},
      {"an escape cut short", "\x01TARNFIRE 1 Mirel%4\x01"},
      {"an escaped control byte", "\x01TARNFIRE 1 Mi%0Arel\x01"},
      {"an escaped colour-free bell", "\x01TARNFIRE 1 %07\x01"},
      {"a raw control byte", "\x01TARNFIRE 1 Mi\trel\x01"},
      {"a name too long", "\x01TARNFIRE 1 " + long_name + "\x01"},
      {"too many callers", many},
      {"only blanks", "\x01TARNFIRE 1 %20%20\x01"},
      {"a \\x01 inside", "\x01TARNFIRE 1 Mi\x01rel\x01"},
      {"a request with words", "\x01TARNFIRE please\x01"},
      {"a whisper without text", "\x01TARNWHISPER 1 Mirel Gorvan\x01"},
      {"a whisper to nobody", "\x01TARNWHISPER 1  Gorvan hello\x01"},
      {"a whisper of a later version", "\x01TARNWHISPER 2 Mirel Gorvan hello\x01"},
      {"an empty line", ""},
      {"a lone \\x01", "\x01"},
  };
  for (const auto &c : cases) EXPECT_EQ(read_peer_message(c.text).kind, Kind::none) << c.why;
  // A well-formed request must still be recognised, or a reader that refused everything would pass
  // the table above.
  EXPECT_EQ(read_peer_message(fire_request()).kind, Kind::fire_request);
  // A CTCP whose closing \x01 a client left off is still read.
  EXPECT_EQ(read_peer_message("\x01TARNFIRE 1 Mirel").kind, Kind::fire_answer);
}

TEST(PeerExchange, WhispersCarryNamesWithBlanksAndStayInTheLine) {
  // CR, LF or \x01 inside the text would end the IRC line or the CTCP early. The three bytes
  // vanish without a substitute, so the one blank left before "at" is the typed one.
  const PeerMessage read =
      read_peer_message(whisper_to_peer("Aldra the Bold", "Gorvan 100%", "meet me\r\n\x01 at dawn", 400));
  ASSERT_EQ(read.kind, Kind::whisper);
  EXPECT_EQ(read.to, "Aldra the Bold");
  EXPECT_EQ(read.from, "Gorvan 100%");
  EXPECT_EQ(read.text, "meet me at dawn");
  // A long text is cut to the line, not inside a character.
  std::string text;
  for (int i = 0; i < 300; ++i) text += "\xC3\xA9";
  // The text is 600 bytes of two-byte characters against a line of 200, so an odd length read back
  // would show a character cut in half.
  const std::string line = whisper_to_peer("Mirel", "Gorvan", text, 200);
  EXPECT_LE(line.size(), 200u);
  const PeerMessage cut = read_peer_message(line);
  ASSERT_EQ(cut.kind, Kind::whisper);
  EXPECT_EQ(cut.text.size() % 2, 0u);
}

TEST(PeerExchange, AWhisperTypedToTheRelayNamesTheLongestCallerThatFits) {
  // "Aldra" also begins "Aldra the Bold", so the longer name must win when it fits, and "Aldra the
  // fool" must fall back to the shorter. "who" is a caller here too, yet typed alone it carries no
  // text and is no whisper.
  const std::vector<std::string> callers = {"Gorvan", "Aldra", "Aldra the Bold", "who"};
  const struct {
    const char *typed;
    bool whisper;
    const char *to;
    const char *said;
  } cases[] = {
      {"Gorvan hello there", true, "Gorvan", "hello there"},
      {"gorvan   hi  ", true, "Gorvan", "hi"},
      {"Aldra the Bold well met", true, "Aldra the Bold", "well met"},
      {"Aldra the fool", true, "Aldra", "the fool"},
      {"Gorvan", false, "", ""},
      {"Gorvan   ", false, "", ""},
      {"Gorvanx hi", false, "", ""},
      {"help", false, "", ""},
      {"who", false, "", ""},
      {"who are you", true, "who", "are you"},
      {"nobody hi", false, "", ""},
  };
  for (const auto &c : cases) {
    std::string to, said;
    EXPECT_EQ(split_private_whisper(c.typed, callers, to, said), c.whisper) << c.typed;
    // The outputs are checked only after a true result; nothing is expected of them otherwise.
    if (!c.whisper) continue;
    EXPECT_EQ(to, c.to) << c.typed;
    EXPECT_EQ(said, c.said) << c.typed;
  }
}

// A reason counts only when it is exactly two different words shaped like server names, masked
// ones such as "*.net" included. The same name twice, a leading dot or a third word rules it out.
TEST(PeerExchange, NetsplitReasonsAreTwoServerNames) {
  const struct {
    const char *reason;
    bool split;
  } cases[] = {
      {"irc1.test irc2.test", true},
      {"*.net *.split", true},
      {"hub.example.org leaf.example.org", true},
      {"Quit: irc1.test irc2.test", false},
      {"irc1.test irc1.test", false},
      {"Ping timeout: 240 seconds", false},
      {"gone home", false},
      {"irc1.test", false},
      {"irc1.test irc2.test extra", false},
      {".test irc2.test", false},
      {"", false},
  };
  for (const auto &c : cases) EXPECT_EQ(is_netsplit_reason(c.reason), c.split) << c.reason;
}

}  // namespace
}  // namespace tarn::relay
