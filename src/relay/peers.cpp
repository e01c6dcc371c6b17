// The peers' CTCP exchange and the netsplit reason; the forms are in peers.h.
#include "relay/peers.h"

#include <strings.h>

#include <cstdint>

namespace tarn::relay {

namespace {

constexpr char HEX[] = "0123456789ABCDEF";
constexpr char VERSION[] = "1";

// Blanks and commas separate fields, so they cannot stand in a name. Bytes from 0x80 up pass
// unchanged, which keeps UTF-8 whole; the unsigned type stops them from counting as below 0x20.
bool must_escape(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '%' || c == ' ' || c == ',';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The \x01-wrapped body, or false.
bool ctcp_body(std::string_view text, std::string_view &body) {
  if (text.size() < 2 || text.front() != '\x01') return false;
  text.remove_prefix(1);
  if (text.back() == '\x01') text.remove_suffix(1);
  if (text.find('\x01') != std::string_view::npos) return false;
  body = text;
  return true;
}

// The next blank-separated word of `rest`, taken off it.
std::string_view next_word(std::string_view &rest) {
  const std::size_t blank = rest.find(' ');
  const std::string_view word = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  return word;
}

// `text` cut to `room` bytes, not inside a UTF-8 character.
std::string cut_utf8(std::string_view text, std::size_t room) {
  if (text.size() <= room) return std::string(text);
  // text[end] is the first byte dropped: while it continues a character, the cut moves back. "aé"
  // is 61 C3 A9; room 2 finds A9, steps back to C3 and leaves "a".
  std::size_t end = room;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

}  // namespace

std::string escape_peer_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (must_escape(byte)) {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Strict: a byte the writer would have escaped is refused when it comes raw. On false, `name` may
// hold a part of the name and must not be used.
bool unescape_peer_name(std::string_view text, std::string &name) {
  name.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '%') {
      // A "%" needs two more bytes: "%41" has them and gives 4 * 16 + 1 = 65, an "A"; "%4" is
      // refused.
      if (i + 2 >= text.size()) return false;
      const int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return false;
      name += static_cast<char>(high * 16 + low);
      i += 2;
    } else if (must_escape(byte)) {
      return false;  // was to be escaped: not our form
    } else {
      name += text[i];
    }
    if (name.size() > PEER_NAME_MAX) return false;
  }
  if (name.empty()) return false;
  // Checked on the decoded bytes: "%0A" shows no control byte until it is undone.
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  // Blanks alone name nobody.
  return name.find_first_not_of(' ') != std::string::npos;
}

std::string fire_request() {
  return std::string("\x01") + FIRE_CTCP + "\x01";
}

std::string fire_answer(const std::vector<std::string> &callers, std::size_t room) {
  std::string out = std::string("\x01") + FIRE_CTCP + " " + VERSION + " ";
  bool first = true;
  std::size_t listed = 0;
  for (const std::string &caller : callers) {
    if (listed >= PEER_CALLERS_MAX) break;
    // A name the reader would refuse (a control byte, blanks alone) would
    // cost the whole list: it is left out.
    std::string check;
    // Cut before escaping, as the bound counts plain bytes; escaped, 80 can become 240.
    const std::string name = escape_peer_name(cut_utf8(caller, PEER_NAME_MAX));
    if (!unescape_peer_name(name, check)) continue;
    // The last 1 is the closing \x01. The head is 12 bytes, so "Mirel" needs 12 + 5 + 0 + 1 = 18,
    // and "Tom" after it 17 + 3 + 1 + 1 = 22. The first name that does not fit ends the list, even
    // if a shorter one follows.
    if (out.size() + name.size() + (first ? 0 : 1) + 1 > room) break;
    out += (first ? "" : ",") + name;
    first = false;
    ++listed;
  }
  return out + "\x01";
}

std::string whisper_to_peer(std::string_view to, std::string_view from, std::string_view text,
                            std::size_t room) {
  std::string out = std::string("\x01") + WHISPER_CTCP + " " + VERSION + " " +
                    escape_peer_name(cut_utf8(to, PEER_NAME_MAX)) + " " +
                    escape_peer_name(cut_utf8(from, PEER_NAME_MAX)) + " ";
  std::string body;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // An inner \x01 would make ctcp_body refuse the whole message, and a line end or NUL cannot be
    // part of an IRC line.
    if (byte == 0x01 || byte == '\r' || byte == '\n' || byte == 0) continue;
    body += c;
  }
  // The names are not shortened to make room: if not one byte of text would fit beside the closing
  // \x01, the result is empty.
  if (out.size() + 1 >= room) return "";
  return out + cut_utf8(body, room - out.size() - 1) + "\x01";
}

// `kind` is set only after a form's last check, so a message damaged anywhere comes back as none,
// with its fields empty.
PeerMessage read_peer_message(std::string_view text) {
  PeerMessage message;
  std::string_view body;
  if (!ctcp_body(text, body)) return message;
  const std::string_view word = next_word(body);
  // The search for a blank keeps "TARNFIRE " with nothing behind it from passing as a request; it
  // then fails for want of a version.
  if (word == FIRE_CTCP && body.empty() && text.find(' ') == std::string_view::npos) {
    message.kind = PeerMessage::Kind::fire_request;
    return message;
  }
  // A later version's form is not guessed at.
  if (word == FIRE_CTCP) {
    if (next_word(body) != VERSION) return message;
    std::vector<std::string> callers;
    // Blanks inside names are escaped, so one here means extra or damaged fields.
    if (body.find(' ') != std::string_view::npos) return message;
    while (!body.empty()) {
      const std::size_t comma = body.find(',');
      std::string name;
      if (!unescape_peer_name(body.substr(0, comma), name)) return message;
      if (callers.size() >= PEER_CALLERS_MAX) return message;
      callers.push_back(std::move(name));
      if (comma == std::string_view::npos) break;
      body.remove_prefix(comma + 1);
      if (body.empty()) return message;  // a trailing comma: cut
    }
    message.kind = PeerMessage::Kind::fire_answer;
    message.callers = std::move(callers);
    return message;
  }
  if (word == WHISPER_CTCP) {
    if (next_word(body) != VERSION) return message;
    std::string to, from;
    // Each call takes a word off `body`, and || fixes their order: first `to`, then `from`.
    if (!unescape_peer_name(next_word(body), to) || !unescape_peer_name(next_word(body), from))
      return message;
    if (body.empty()) return message;
    message.kind = PeerMessage::Kind::whisper;
    message.to = std::move(to);
    message.from = std::move(from);
    message.text = std::string(body);
    return message;
  }
  return message;
}

// The longest handle wins: with "Tom" and "Tom Bo" seated, "Tom Bo hello" matches both, 3 and 6
// bytes, and leaves "hello" for "Tom Bo". `to` can be set even when the result is false, if only
// blanks follow the handle.
bool split_private_whisper(std::string_view text, const std::vector<std::string> &callers, std::string &to,
                           std::string &said) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  std::size_t best = 0;
  for (const std::string &caller : callers) {
    if (caller.empty() || caller.size() <= best || text.size() <= caller.size() + 1) continue;
    if (strncasecmp(text.data(), caller.data(), caller.size()) == 0 && text[caller.size()] == ' ') {
      best = caller.size();
      to = caller;
    }
  }
  if (best == 0) return false;
  std::string_view rest = text.substr(best + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  said = std::string(rest);
  return !said.empty();
}

bool is_netsplit_reason(std::string_view reason) {
  const auto server_name = [](std::string_view name) {
    if (name.empty() || name.size() > 63 || name.find('.') == std::string_view::npos) return false;
    if (name.front() == '.' || name.back() == '.' || name.find("..") != std::string_view::npos) return false;
    for (char c : name) {
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '*'))
        return false;
    }
    return true;
  };
  const std::size_t blank = reason.find(' ');
  if (blank == std::string_view::npos) return false;
  // `second` is all that follows the first blank, so in "irc1.test irc2.test bye" it holds a blank
  // itself and server_name refuses it.
  const std::string_view first = reason.substr(0, blank), second = reason.substr(blank + 1);
  return server_name(first) && server_name(second) && first != second;
}

}  // namespace tarn::relay
