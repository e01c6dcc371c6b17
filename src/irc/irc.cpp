// The message format: [@tags ][:prefix ]COMMAND[ middle...][ :trailing].
// Blanks separate the parts (several in a row count as one, as servers send
// them now and then); tag values are unescaped (\: ; \s blank, \\ \r \n).
#include "irc/irc.h"

#include <cctype>
#include <cstdint>

namespace tarn::irc {

namespace {

// Decodes in a single pass, so what an escape yields is not read again: an escaped backslash
// followed by 's' gives a backslash and an 's', not a blank.
std::string unescape_tag(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    if (++i >= value.size()) break;  // a lone backslash at the end is dropped
    switch (value[i]) {
      case ':':
        out += ';';
        break;
      case 's':
        out += ' ';
        break;
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      default:
        out += value[i];
        break;  // "\\" and any other escaped character stand for themselves
    }
  }
  return out;
}

// Cuts the first word off `rest` and also drops the run of blanks after it, so the next call
// starts on a word or on nothing. `rest` must not begin with a blank, or the word comes back
// empty. The result is a view into the caller's bytes.
std::string_view next_word(std::string_view &rest) {
  const std::size_t end = rest.find(' ');
  std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  return word;
}

// Maps one byte to one byte, so folding keeps a name's length; same_name, folded and
// wildcard_matches all rely on this one mapping. The cast to unsigned char is needed because
// std::tolower is undefined for negative values other than EOF.
char fold(char c) {
  switch (c) {
    case '[':
      return '{';
    case ']':
      return '}';
    case '\\':
      return '|';
    case '~':
      return '^';
    default:
      return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
}

// A CR or LF inside a parameter would end the line and turn the rest of the text into a second
// command.
bool forbidden(char c) {
  return c == '\r' || c == '\n' || c == '\0';
}

}  // namespace

int Message::numeric() const {
  // Exactly three digits are demanded before std::stoi runs, so it can neither throw nor overflow.
  // It reads base 10 despite leading zeros: "001" gives 1.
  if (command.size() != 3) return -1;
  for (char c : command) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  }
  return std::stoi(command);
}

const std::string &Message::param(std::size_t i) const {
  // Static, so that the returned reference stays valid when the index is past the end.
  static const std::string none;
  return i < params.size() ? params[i] : none;
}

std::optional<Message> parse_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  Message message;
  if (!line.empty() && line.front() == '@') {
    line.remove_prefix(1);
    // The tags hold no raw blank (one is written \s), so the whole block is a single word.
    std::string_view tags = next_word(line);
    while (!tags.empty()) {
      const std::size_t end = tags.find(';');
      const std::string_view tag = tags.substr(0, end);
      tags = end == std::string_view::npos ? std::string_view() : tags.substr(end + 1);
      // Skips the empty pieces that ";;" or a closing ';' leaves.
      if (tag.empty()) continue;
      // The first '=' divides key from value; later ones belong to the value. Unescaping waits
      // until after the split, because a semicolon in a value arrives as \: and must not be taken
      // for a separator.
      const std::size_t equals = tag.find('=');
      message.tags.emplace_back(
          std::string(tag.substr(0, equals)),
          equals == std::string_view::npos ? std::string() : unescape_tag(tag.substr(equals + 1)));
    }
  }
  if (!line.empty() && line.front() == ':') {
    line.remove_prefix(1);
    message.prefix = std::string(next_word(line));
    const std::size_t bang = message.prefix.find('!');
    const std::size_t at = message.prefix.find('@');
    // npos is the largest size_t, so std::min picks whichever mark exists and comes first, or the
    // whole prefix when there is neither. "a!b@c" has bang 1 and at 3: nick "a", user of 3 - 1 - 1
    // = 1 character "b", host "c". A bare server name lands in `nick` with user and host empty,
    // which Accounts::observe uses to tell servers from people.
    message.nick = message.prefix.substr(0, std::min(bang, at));
    if (bang != std::string::npos) {
      message.user = message.prefix.substr(
          bang + 1, at == std::string::npos || at < bang ? std::string::npos : at - bang - 1);
    }
    if (at != std::string::npos) message.host = message.prefix.substr(at + 1);
  }
  const std::string_view command = next_word(line);
  // Blank lines, and lines with nothing after the tags or prefix, end here.
  if (command.empty()) return std::nullopt;
  for (char c : command) message.command += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  while (!line.empty()) {
    // A ':' counts at the start of a parameter alone; "a:b" is an ordinary one. From here the rest
    // is taken whole, blanks included, and may be empty: "PRIVMSG #fire :hi  there" gives "#fire"
    // and "hi  there".
    if (line.front() == ':') {
      message.params.emplace_back(line.substr(1));
      break;
    }
    message.params.emplace_back(next_word(line));
  }
  return message;
}

// Collects pieces in `pending_` until a '\n' arrives, then parses the line, so a message may be
// spread over several calls and one call may complete several messages.
void Parser::feed(std::string_view bytes, std::vector<Message> &out) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!skipping_) {
      // Checked before appending, so `pending_` never grows past MAX_LINE. A CR before the LF
      // counts towards the length, as parse_line takes it off later.
      if (pending_.size() + piece.size() > MAX_LINE) {
        pending_.clear();
        // The rest of the long line is ignored up to its '\n', even across calls, so its tail is
        // not parsed as a message and `dropped_` rises once per line.
        skipping_ = true;
        ++dropped_;
      } else {
        pending_.append(piece);
      }
    }
    // No line end yet: what was kept, or the skipping state, waits for the next call.
    if (end == std::string_view::npos) return;
    bytes.remove_prefix(end + 1);
    if (!skipping_) {
      if (std::optional<Message> message = parse_line(pending_)) out.push_back(std::move(*message));
    }
    // Every '\n' ends both states, so the line after a dropped one is read normally. The message
    // holds its own copies, so clearing the buffer does not touch it.
    pending_.clear();
    skipping_ = false;
  }
}

namespace {

// The line without its CR LF; it may be longer than a line may be.
std::string command_and_middle(std::string_view command, const std::vector<std::string> &middle) {
  std::string line(command);
  for (const std::string &param : middle) {
    std::string clean;
    // Blanks go as well as the forbidden bytes, since one would split the parameter in two.
    for (char c : param) {
      if (!forbidden(c) && c != ' ') clean += c;
    }
    // An empty middle parameter or one that starts with ':' would shift the
    // parameters after it; such a value has no place in a middle parameter.
    if (clean.empty() || clean.front() == ':') continue;
    line += ' ';
    line += clean;
  }
  return line;
}

// 512 bytes with the CR LF: a longer line is refused whole, never cut.
std::string finished(std::string line) {
  // Leaves two bytes for the CR LF: 510 bytes pass and become 512, 511 give an empty string.
  if (line.size() > MAX_LINE_BYTES - 2) return {};
  return line + "\r\n";
}

}  // namespace

std::string build(std::string_view command, const std::vector<std::string> &middle) {
  return finished(command_and_middle(command, middle));
}

std::string build(std::string_view command, const std::vector<std::string> &middle,
                  std::string_view trailing) {
  std::string line = command_and_middle(command, middle);
  // Added even when `trailing` is empty, so the receiver still sees an empty last parameter.
  line += " :";
  for (char c : trailing) {
    if (!forbidden(c)) line += c;
  }
  return finished(std::move(line));
}

std::size_t privmsg_room(std::string_view target, std::size_t prefix_room) {
  // ":" prefix " PRIVMSG " target " :" text "\r\n" within 512 bytes.
  const std::size_t fixed = 1 + prefix_room + 9 + target.size() + 2 + 2;
  // The test keeps the unsigned subtraction from wrapping round. For "#fire" and a prefix room of
  // 100, fixed is 1 + 100 + 9 + 5 + 2 + 2 = 119, which leaves 393 bytes of text.
  return fixed >= 512 ? 0 : 512 - fixed;
}

std::string strip_formatting(std::string_view text) {
  std::string out;
  const auto digit = [&](std::size_t i) {
    return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
  };
  const auto hex = [&](std::size_t i) {
    return i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i]));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, are not negative and taken for
    // control codes below.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0x03) {
      // ^C, up to two digits; then a comma and up to two digits, only when a
      // digit follows the comma (else the comma is text).
      std::size_t j = i + 1;
      if (digit(j)) {
        ++j;
        if (digit(j)) ++j;
        if (j < text.size() && text[j] == ',' && digit(j + 1)) {
          j += 2;
          if (digit(j)) ++j;
        }
      }
      // `j` is the first byte after the code and the loop adds one, hence the minus one. For ^C
      // followed by "4,12hi", j ends at 5, i becomes 4, and the next byte read is 'h'.
      i = j - 1;
    } else if (c == 0x04) {
      // ^D RRGGBB, then a comma and RRGGBB only when six hex digits follow it.
      const auto six_hex = [&](std::size_t at) {
        for (std::size_t k = 0; k < 6; ++k) {
          // hex is false past the end of the text, so a colour cut short is not a colour and its
          // digits stay as text.
          if (!hex(at + k)) return false;
        }
        return true;
      };
      std::size_t j = i + 1;
      if (six_hex(j)) {
        j += 6;
        if (j < text.size() && text[j] == ',' && six_hex(j + 1)) j += 7;
      }
      i = j - 1;
    } else if (c < 0x20 || c == 0x7F) {
      // bold, italics, underline, reverse, reset and every other control
    } else {
      out += text[i];
    }
  }
  return out;
}

CtcpKind ctcp_kind(std::string_view text, std::string &action_text) {
  action_text.clear();
  if (text.empty() || text.front() != '\x01') return CtcpKind::none;
  text.remove_prefix(1);
  // The closing \x01 is optional, so an action that arrives without it is still recognised.
  if (!text.empty() && text.back() == '\x01') text.remove_suffix(1);
  const std::size_t space = text.find(' ');
  std::string verb(text.substr(0, space));
  for (char &c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (verb != "ACTION") return CtcpKind::other;
  // An ACTION with no blank after it is still an action, with `action_text` left empty.
  if (space != std::string_view::npos) action_text = std::string(text.substr(space + 1));
  return CtcpKind::action;
}

std::string ctcp_action(std::string_view text) {
  // The literal is in two parts because a hex escape takes every hex digit that follows: in one
  // piece, the 'A' and 'C' of ACTION would become part of \x01.
  return "\x01"
         "ACTION " +
         std::string(text) + "\x01";
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string_view names_entry_nick(std::string_view entry) {
  // Takes off a whole run of marks, as a server may list several for one person:
  // "@+nick!user@host" gives "nick".
  while (!entry.empty() && std::string_view("@+%~&!").find(entry.front()) != std::string_view::npos) {
    entry.remove_prefix(1);
  }
  // userhost-in-names: nick!user@host
  return entry.substr(0, entry.find('!'));
}

bool valid_nick(std::string_view nick, std::size_t max_length) {
  if (nick.empty() || nick.size() > max_length) return false;
  if (std::isdigit(static_cast<unsigned char>(nick.front())) || nick.front() == '-') return false;
  for (char c : nick) {
    if (!std::isalnum(static_cast<unsigned char>(c)) &&
        std::string_view("[]\\`_^{|}-").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool mask_matches(std::string_view mask, std::string_view who) {
  std::string whole(mask);
  // A mask with either mark is used as it stands: in "*@host" the star covers nick, '!' and user
  // together.
  if (whole.find('!') == std::string::npos && whole.find('@') == std::string::npos) whole += "!*@*";
  return wildcard_matches(whole, who);
}

bool wildcard_matches(std::string_view pattern, std::string_view text) {
  // Greedy with one step back to the last '*': linear for masks of one star
  // run, and never worse than their product.
  std::size_t p = 0, w = 0, star = std::string_view::npos, resume = 0;
  while (w < text.size()) {
    // The star is tested before the literal comparison, or a '*' in the text would use it up as a
    // plain character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = w;
    } else if (p < pattern.size() && (pattern[p] == '?' || fold(pattern[p]) == fold(text[w]))) {
      ++p;
      ++w;
    } else if (star != std::string_view::npos) {
      // A mismatch lets the last star swallow one more character and retries behind it. For "a*b"
      // against "acbb" the star takes "c", then "cb", and the final 'b' matches at the end of the
      // text.
      p = star + 1;
      w = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string folded(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) out += fold(c);
  return out;
}

std::string base64(std::string_view bytes) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  // One or two bytes are left over, padded with zero bits: "Ma" becomes "TWE=" and "M" becomes
  // "TQ==".
  if (i < bytes.size()) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace tarn::irc
