// The IRC protocol as data, with no I/O of its own: the bytes a server sends go
// in, whole messages come out (tags, prefix, command, parameters), and the
// lines to send are built here so that nothing from a caller can end a line
// early or add a command. Also the text helpers every IRC client needs: the
// formatting codes of IRC clients removed, CTCP ACTION, nick comparison under
// the usual case mapping.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn::irc {

struct Message {
  std::vector<std::pair<std::string, std::string>> tags;  // key, unescaped value
  std::string prefix;                                     // as sent, without the ':'
  std::string nick, user, host;                           // the prefix taken apart
  std::string command;                                    // upper-cased; numerics stay "001"
  std::vector<std::string> params;                        // the trailing one last, whole

  // The numeric reply's number, or -1 for a command.
  int numeric() const;
  // Parameter i, or "" when the message has fewer.
  const std::string &param(std::size_t i) const;
};

// One line without its line end. Empty when it holds no command.
std::optional<Message> parse_line(std::string_view line);

// The stream from the server: bytes in any pieces, lines ended by CR LF or a
// lone LF. A line longer than MAX_LINE is dropped whole (counted), so that a
// broken or hostile server cannot make the buffer grow without end.
class Parser {
 public:
  static constexpr std::size_t MAX_LINE = 8191 + 512;  // tags, then the message itself

  // Appends every message completed by `bytes` to `out`.
  void feed(std::string_view bytes, std::vector<Message> &out);
  std::size_t dropped() const { return dropped_; }
  void reset() {
    pending_.clear();
    skipping_ = false;
  }

 private:
  std::string pending_;
  bool skipping_ = false;  // inside a line that was too long
  std::size_t dropped_ = 0;
};

// A line to send, CR LF included: the command, the middle parameters, then the
// last one as a trailing parameter (always with ':', so that blanks and an
// empty value survive). CR, LF and NUL in any parameter are dropped, blanks in
// a middle parameter too. A line is at most 512 bytes with its CR LF: one
// that would be longer comes back empty, refused whole (the caller splits
// its text first, with privmsg_room, and says what it could not send).
constexpr std::size_t MAX_LINE_BYTES = 512;
std::string build(std::string_view command, const std::vector<std::string> &middle,
                  std::string_view trailing);
// The same without a trailing parameter ("NICK name", "JOIN #fire").
std::string build(std::string_view command, const std::vector<std::string> &middle);

// What a line may carry at most in a PRIVMSG to `target` once the server has
// put our prefix (nick!user@host, up to `prefix_room` bytes) in front of it,
// so that the other clients receive it whole.
std::size_t privmsg_room(std::string_view target, std::size_t prefix_room = 100);

// Text as IRC clients colour it, without the codes: bold, italics,
// underline, strike-through, monospace, reverse, reset, colours (^C with up
// to two digits, a comma and two more) and hex colours (^D RRGGBB[,RRGGBB]);
// any other byte below 0x20 and DEL dropped too.
std::string strip_formatting(std::string_view text);

// CTCP: "\x01ACTION waves\x01" is an action with the text "waves"; other CTCP
// requests (VERSION, PING, ...) are not text for anybody to read.
enum class CtcpKind { none, action, other };
CtcpKind ctcp_kind(std::string_view text, std::string &action_text);
std::string ctcp_action(std::string_view text);

// Nick and channel names compared as servers compare them (rfc1459 case
// mapping: []\~ are the upper case of {}|^).
bool same_name(std::string_view a, std::string_view b);

// The nick with the channel-status marks of a NAMES reply (@, +, %, ~, &)
// taken off its front.
std::string_view names_entry_nick(std::string_view entry);

// A valid nick is 1 to `max_length` characters of letters, digits and
// []\`_^{|}-, not starting with a digit or '-'.
bool valid_nick(std::string_view nick, std::size_t max_length = 30);

// Whether `who` (nick!user@host) fits `mask`: '*' stands for any run of
// characters, '?' for any one; letters compare under the case mapping of
// same_name. A mask without '!' or '@' names the nick alone ("TeskB" is
// "TeskB!*@*").
bool mask_matches(std::string_view mask, std::string_view who);
// The same wildcards over any text ('*', '?', letters under the case mapping).
bool wildcard_matches(std::string_view pattern, std::string_view text);

// A nick or channel name in the one form same_name compares equal: the key
// under which a client keeps what it knows of a person.
std::string folded(std::string_view name);

// Base64, for SASL PLAIN.
std::string base64(std::string_view bytes);

}  // namespace tarn::irc
