// The relay: one process per board that joins the board's fire to one IRC
// channel. What is said to the whole fire (the history of the fire holds
// exactly that) goes to the channel, arrivals and departures at the fire too;
// what others say in the channel comes to the fire through the same path as a
// local line. The pieces below are pure so that tests can take them one by
// one; TarnRelay is the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "relay/sendqueue.h"

namespace tarn::relay {

// "tarnwick relay <family directory>": runs until SIGTERM or SIGINT; the exit
// code (1 when another relay runs for the board or the link fails for good,
// CONFIGURATION_ERROR when TARNWICK.CFG does not let it start: starting it
// again changes nothing until the sysop does).
constexpr int CONFIGURATION_ERROR = 2;
int TarnRelay(const char *family_directory);

// The lines for the fire, paced per speaker first, then overall: each
// speaker has his own burst and interval and a few lines of room (a flood
// delays and drops only his own lines), and the fire takes one line at a
// time from the speakers in turn, at the overall pace. A line is the records
// of one thing said, taken together.
class FairQueue {
 public:
  struct Pace {
    std::size_t burst;
    std::uint64_t interval_ms;
    std::size_t capacity;
  };
  FairQueue(Pace each, Pace overall);
  // Adds a line of `speaker` (any key: a folded nick; "" for notices);
  // returns how many of his waiting lines were dropped to make room, or of
  // the oldest speaker's when all together hold more than the overall room.
  std::size_t push(const std::string &speaker, std::vector<std::string> records);
  // The next line that may go at `now`, from the speakers in turn.
  bool pop(std::uint64_t now, std::vector<std::string> &records);
  // Milliseconds until pop() may give a line; only meaningful while lines wait.
  std::uint64_t wait_ms(std::uint64_t now) const;
  std::size_t size() const { return waiting_; }
  bool empty() const { return waiting_ == 0; }
  // Every waiting line in turn, the pace aside (the relay is stopping).
  std::vector<std::vector<std::string>> take_all();

 private:
  struct Bucket {
    std::int64_t credit;
    std::uint64_t last = 0;
    bool started = false;
    std::int64_t at(std::uint64_t now, const Pace &pace) const;
    void spend(std::uint64_t now, const Pace &pace);
  };
  struct Speaker {
    std::string name;
    std::deque<std::vector<std::string>> lines;
    Bucket bucket;
  };
  Pace each_, overall_;
  Bucket total_;
  std::deque<Speaker> speakers_;  // in turn: the next to be asked first
  std::size_t waiting_ = 0;
};

// What a relay that was away does with the lines said at the fire meanwhile:
// the history holds lines `first`..`last` (numbers; 0: none), the relay had
// read up to `cursor` before it went, and it was last known alive
// `away_for_s` seconds ago. Lines said longer ago than `window_s` are not
// sent late; nor more than `most` (the newest are kept); nor lines the
// history no longer holds. `send_from` is the first line to send (0: none).
struct AwayLines {
  std::uint32_t send_from = 0;
  std::size_t send = 0;
  std::size_t untold = 0;  // said meanwhile and not sent
  bool operator==(const AwayLines &) const = default;
};
AwayLines lines_while_away(std::uint32_t cursor, std::uint32_t first, std::uint32_t last,
                           std::int64_t away_for_s, std::int64_t window_s, std::size_t most);

// The relay's place in the history of the fire, kept across its runs:
// "<line number> <wall seconds>" as its file holds it; false when it is not that.
std::string encode_position(std::uint32_t cursor, std::int64_t wall_s);
bool decode_position(std::string_view text, std::uint32_t &cursor, std::int64_t &wall_s);

// The relay's answer to a private message from IRC (sent back as a NOTICE):
// "who" names the callers at the fire (`callers`, UTF-8), "help" the
// commands (and, when the fire is `logged`, that the sysop keeps its
// transcript, the channel's lines included), anything else gets a line of
// help. Each answer is one line of at most `room` bytes.
std::string private_reply(std::string_view text, std::string_view board, std::string_view channel,
                          const std::vector<std::string> &callers, std::size_t room, bool logged = false);

// Code page 437 text as UTF-8, bytes below 0x20 and DEL dropped.
std::string cp437_to_utf8(std::string_view text);
// UTF-8 as code page 437, through the kit's one decoder (odk::utf8_front)
// and odk::cp437_form: a letter the code page lacks becomes its plain form
// ("EUR", "e" for U+0113) or "?", a broken sequence one "?"; controls (below
// 0x20, DEL, the C1 range) are dropped, a tab becomes a blank and the kit's
// colour delimiter an apostrophe.
std::string utf8_to_cp437(std::string_view text);

// A line of the history of the fire as it goes to the channel, UTF-8 without
// colours: a chat line as "<handle> text", anything else (a canned action)
// as its plain text. Empty when nothing is left to say.
std::string fire_line_to_irc(const char *display);

// Display records (each at most 119 bytes with its "\n\r", and at most 79
// columns of a caller's row) for a line that came from the channel: `lead`
// (colours and a name, shown once), then the text (code page 437 already),
// split at blanks into records that fit, a word longer than a row cut at the
// row's end; the records after the first are indented.
std::vector<std::string> fire_records(const std::string &lead, std::string_view text);

// The colours of lines from the channel, their own at the fire; names in
// code page 437.
std::string remote_lead(std::string_view name);         // "name : "
std::string remote_action_lead(std::string_view name);  // "* name "
std::string fire_notice(std::string_view text);         // a notice of one row

// Relay nicks to try, one per attempt: the configured one, then with "_",
// then with a number, cut so that each fits `max_length`.
std::string nick_attempt(const std::string &nick, int attempt, std::size_t max_length);

// The text a relay sets as its real name, and the board named in another's.
std::string realname_for(std::string_view board);
std::string board_of_realname(std::string_view realname);

// What the relay sends when a caller sits down at the fire or leaves it.
std::string arrival_text(std::string_view handle);
std::string departure_text(std::string_view handle);

}  // namespace tarn::relay
