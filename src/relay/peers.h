// What the relays of a channel's boards tell each other, privately, by CTCP
// (a PRIVMSG or NOTICE whose text is wrapped in \x01): people in the channel
// never see it. Every relay answers only the peers its RelayPeers names, and
// takes what it reads as hostile: it comes from IRC.
//
//   PRIVMSG <peer> :\x01TARNFIRE\x01              who sits at your fire?
//   NOTICE <peer> :\x01TARNFIRE 1 <names>\x01     the callers at my fire now
//   PRIVMSG <peer> :\x01TARNWHISPER 1 <to> <from> <text>\x01
//                                                  a whisper for <to>, a
//                                                  caller at your fire
//
// <names> is the callers' handles, escaped, separated by commas (nothing
// after the blank: nobody sits there). <to> and <from> are escaped names; the
// text is the rest of the line. Escaped: "%", the blank, the comma and every
// byte below 0x20 or DEL as "%" and two hex digits; names are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::relay {

constexpr char FIRE_CTCP[] = "TARNFIRE";
constexpr char WHISPER_CTCP[] = "TARNWHISPER";
// Bounds on what is taken from a peer: names longer than a handle may be in
// UTF-8, more callers than any board seats.
constexpr std::size_t PEER_NAME_MAX = 80;
constexpr std::size_t PEER_CALLERS_MAX = 60;

std::string escape_peer_name(std::string_view name);
// False for anything but a whole escaped name of 1 to PEER_NAME_MAX bytes
// with no control byte once unescaped.
bool unescape_peer_name(std::string_view text, std::string &name);

// The CTCP a peer sends or answers, its \x01 included; each fits in `room`
// bytes (callers that do not fit are left out, a whisper's text is cut at a
// character's start).
std::string fire_request();
std::string fire_answer(const std::vector<std::string> &callers, std::size_t room);
std::string whisper_to_peer(std::string_view to, std::string_view from, std::string_view text,
                            std::size_t room);

// What a peer's CTCP says. `kind` none: not one of ours, or damaged.
struct PeerMessage {
  enum class Kind { none, fire_request, fire_answer, whisper } kind = Kind::none;
  std::vector<std::string> callers;  // fire_answer
  std::string to, from, text;        // whisper
};
PeerMessage read_peer_message(std::string_view text);

// A private message to the relay that starts with the handle of a caller at
// its fire (the longest that fits, case ignored), a blank and some text: a
// whisper to him. `to` is his handle as seated.
bool split_private_whisper(std::string_view text, const std::vector<std::string> &callers, std::string &to,
                           std::string &said);

// The netsplit a QUIT reason tells of: "irc1.test irc2.test", two server
// names (dotted, nothing else), as servers give it. False otherwise.
bool is_netsplit_reason(std::string_view reason);

}  // namespace tarn::relay
