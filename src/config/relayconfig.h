// The relay's keywords of TARNWICK.CFG ("tarnwick relay" reads them, the
// configuration program edits them). They follow the module's other keywords;
// a node's visit ignores them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

struct RelaySettings {
  std::string server;  // RelayServer: none, and the relay does not start
  int port = 6667;     // RelayPort (6697 by default with TLS)
  bool port_given = false;
  bool tls = false;                   // RelayTLS
  std::string ca_file;                // RelayCAFile: the certificates to trust; the system's by default
  std::string channel = "#tarnwick";  // RelayChannel
  std::string nick = "Tarnwick";      // RelayNick
  std::string password;               // RelayPassword: a secret, never logged or shown
  std::string board = "Tarnwick";     // RelayBoard: shown with this board's speakers elsewhere
  // RelayPeers: the other boards' relays as IRC masks (nick!user@host,
  // wildcards * and ?), blanks or commas between them. Only a line from one
  // of them speaks for another board; none: nobody does.
  std::vector<std::string> peers;
};

struct RelayKeyword {
  const char *keyword;
  const char *label;          // in the configuration program
  const char *default_value;  // as the file holds it
  bool yes_no;                // toggled rather than typed
  bool secret;                // never shown
};
// In the order the configuration program writes them.
std::span<const RelayKeyword> relay_keywords();

// Applies one line's keyword and value when it is one of the relay's; false
// otherwise. A relay keyword's value is the rest of the line, semicolons
// included (a password may hold one).
bool apply_relay_keyword(std::string_view keyword, std::string_view value, RelaySettings &settings);

// Reads the relay's keywords, and the module's Nodes, PollTime and ChatLog, from the
// configuration file at `path`. False, with the reason, when it cannot be read.
bool read_relay_settings(const char *path, RelaySettings &settings, std::string &reason);

}  // namespace tarn
