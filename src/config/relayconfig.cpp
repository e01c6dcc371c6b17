// The relay's keywords of TARNWICK.CFG. The file is read line by line: the
// module's Nodes and PollTime as a node's kit reads them (a semicolon starts
// a comment), the relay's own with the whole rest of the line as the value.
#include "config/relayconfig.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config.h"
#include "doorkit/services.h"
#include "sharefile/sharefile.h"

namespace tarn {

namespace {

// One row per setting, brought together so that prompt, default text and the two flags stay in
// step. The defaults are file text, so they repeat what RelaySettings starts with: "6667" here is
// its port of 6667, "No" its tls of false. Change both together.
constexpr RelayKeyword KEYWORDS[] = {
    {"RelayServer", "IRC Server (host name): ", "", false, false},
    {"RelayPort", "IRC Port: ", "6667", false, false},
    {"RelayTLS", "Use TLS: ", "No", true, false},
    {"RelayCAFile", "Certificates to Trust (file, empty - system): ", "", false, false},
    {"RelayChannel", "IRC Channel: ", "#tarnwick", false, false},
    {"RelayNick", "Relay Nick: ", "Tarnwick", false, false},
    {"RelayPassword", "Server or SASL Password: ", "", false, true},
    {"RelayBoard", "This Board's Short Name: ", "Tarnwick", false, false},
};

constexpr std::size_t BOARD_NAME_MAX = 16;

// The result is a view into the caller's text, not a copy, so that text must outlive it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// The lengths are compared first: a view has no terminating zero to stop at, and without the test
// the beginning of a longer name would match it.
bool is(std::string_view keyword, const char *name) {
  return keyword.size() == std::char_traits<char>::length(name) &&
         strncasecmp(keyword.data(), name, keyword.size()) == 0;
}

// Printable ASCII without blanks: what a host, a channel or a nick can hold.
std::string word(std::string_view value) {
  std::string out;
  for (char c : value) {
    // Bytes from 0x80 up fail one of the two tests whether char is signed or not. Blanks inside
    // the value vanish too: "irc host" becomes "irchost".
    if (c > ' ' && c < 0x7F) out += c;
  }
  return out;
}

}  // namespace

std::span<const RelayKeyword> relay_keywords() {
  return KEYWORDS;
}

// True means the keyword was recognised, even when its value was unusable and the old setting
// stayed. When a keyword is repeated, the last usable line wins.
bool apply_relay_keyword(std::string_view keyword, std::string_view value, RelaySettings &settings) {
  value = trim(value);
  if (is(keyword, "RelayServer")) {
    settings.server = word(value);
  } else if (is(keyword, "RelayPort")) {
    const long port = std::strtol(std::string(value).c_str(), nullptr, 10);
    // Nothing readable or out of range keeps the default.
    if (port >= 1 && port <= 65535) {
      settings.port = static_cast<int>(port);
      // Remembered apart from the number, so that an explicit 6667 is not mistaken for the default
      // once TLS is on.
      settings.port_given = true;
    }
  } else if (is(keyword, "RelayTLS")) {
    settings.tls = switched_on(std::string(value).c_str());
  } else if (is(keyword, "RelayCAFile")) {
    settings.ca_file = std::string(value);
  } else if (is(keyword, "RelayChannel")) {
    std::string channel = word(value);
    if (channel.empty()) return true;  // the default stays
    if (std::string_view("#&+!").find(channel.front()) == std::string_view::npos)
      channel = std::string(1, '#') + channel;
    // A comma would name a second channel.
    channel = channel.substr(0, channel.find(','));
    settings.channel = channel;
  } else if (is(keyword, "RelayNick")) {
    if (!word(value).empty()) settings.nick = word(value);
  } else if (is(keyword, "RelayPassword")) {
    settings.password = std::string(value);
  } else if (is(keyword, "RelayBoard")) {
    std::string board;
    for (char c : value) {
      // Shown at other boards' fires inside their colour words: no delimiter,
      // no controls.
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && c != '`') board += c;
    }
    board = std::string(trim(board)).substr(0, BOARD_NAME_MAX);
    if (!board.empty()) settings.board = board;
  } else if (is(keyword, "RelayPeers")) {
    // A second RelayPeers line replaces the first list rather than adding to it.
    settings.peers.clear();
    std::string mask;
    // Runs one step past the end, where a made-up blank closes the last mask. With "a!b@c, d!e@f"
    // the comma stores the first mask, the blank after it finds nothing to store, and the extra
    // step stores the second.
    for (std::size_t i = 0; i <= value.size(); ++i) {
      const char c = i < value.size() ? value[i] : ' ';
      if (c == ' ' || c == ',' || c == '\t') {
        if (!mask.empty()) settings.peers.push_back(mask);
        mask.clear();
      } else if (c > ' ' && c < 0x7F) {
        mask += c;
      }
    }
  } else {
    return false;
  }
  return true;
}

// Keywords absent from the file leave the caller's values in settings; Nodes, PollTime and ChatLog
// go through MyConfig into the module's own state instead.
bool read_relay_settings(const char *path, RelaySettings &settings, std::string &reason) {
  if (!file_exists(path)) {
    reason = std::string(path) + " is not there";
    return false;
  }
  char mode[] = "rt";
  StreamPtr in = myopen(path, mode, SH_DENYWR);
  if (!in) {
    reason = std::string(path) + " cannot be read";
    return false;
  }
  std::string line;
  while (in->read_line(line)) {
    std::string_view rest = trim(line);
    if (rest.empty() || rest.front() == ';') continue;
    const std::size_t end = rest.find_first_of(" \t");
    const std::string_view keyword = rest.substr(0, end);
    // A keyword alone on its line gets an empty value; substr at npos would throw.
    const std::string_view value = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // Tried on the raw line first, because the kit's parser would cut a password at its semicolon.
    if (apply_relay_keyword(keyword, value, settings)) continue;
    odk::ConfigLine parsed;
    if (!odk::parse_config_line(line, parsed)) continue;
    if (is(parsed.keyword, "Nodes") || is(parsed.keyword, "PollTime") || is(parsed.keyword, "ChatLog")) {
      std::string upper = parsed.keyword;
      for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      MyConfig(upper.data(), parsed.value.data());
    }
  }
  // Decided only after the last line, since RelayTLS and RelayPort may come in either order.
  if (settings.tls && !settings.port_given) settings.port = 6697;
  return true;
}

}  // namespace tarn
