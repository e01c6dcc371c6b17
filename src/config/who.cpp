// tarnwick who: what the board's files say of the callers in the module and
// of the relay, for the sysop and his scripts.
#include "config/who.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>

#include "config/config.h"
#include "config/moderate.h"
#include "config/relayconfig.h"
#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "messaging/boardclock.h"
#include "messaging/channelpeople.h"
#include "messaging/recap.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

// "42s", "5m", "3h12m", "2d4h": how long ago `since` was.
std::string ago(std::int64_t since, std::int64_t now) {
  // A time of zero or less stands for unknown, which is also what changed_at gives when it finds
  // no file.
  if (since <= 0) return "?";
  // A time later than `now`, as after a clock was set back, counts as 0 seconds and never as a
  // negative age.
  const std::int64_t s = now > since ? now - since : 0;
  char text[32];
  // Each division drops the remainder: 59 seconds give "59s", 119 give "1m" and 11520 give
  // "3h12m". Minutes beside hours are padded, so 3900 seconds read "1h05m".
  if (s < 60) {
    std::snprintf(text, sizeof text, "%llds", static_cast<long long>(s));
  } else if (s < 3600) {
    std::snprintf(text, sizeof text, "%lldm", static_cast<long long>(s / 60));
  } else if (s < 86400) {
    std::snprintf(text, sizeof text, "%lldh%02lldm", static_cast<long long>(s / 3600),
                  static_cast<long long>(s % 3600 / 60));
  } else {
    std::snprintf(text, sizeof text, "%lldd%lldh", static_cast<long long>(s / 86400),
                  static_cast<long long>(s % 86400 / 3600));
  }
  return text;
}

// Code page 437 text for the sysop's terminal, in UTF-8, padded to `width`
// characters: a control byte a planted file may hold shows as '?', never acts.
std::string shown(const std::string &text, std::size_t width = 0) {
  std::string out;
  // Counts input bytes, each one character on the terminal. The size of `out` would not do for the
  // padding, as a glyph above 0x7F takes several bytes in UTF-8.
  std::size_t count = 0;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += '?';
    } else if (byte < 0x80) {
      out += c;
    } else {
      out += odk::cp437_glyph_utf8(byte);
    }
    ++count;
  }
  // Pads only: a text longer than `width` is kept whole and pushes the columns after it to the
  // right.
  if (count < width) out.append(width - count, ' ');
  return out;
}

// A JSON string of code page 437 text.
std::string json_string(const std::string &text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else if (byte < 0x80) {
      out += c;
    } else {
      out += odk::cp437_glyph_utf8(byte);
    }
  }
  return out + "\"";
}

// Builds the array for either list. `fire` decides whether the handle key is written at all; menu
// callers lack the key rather than carry an empty one.
std::string json_callers(const std::vector<WhoCaller> &callers, bool fire, std::int64_t now) {
  std::string out = "[";
  for (std::size_t i = 0; i < callers.size(); ++i) {
    const WhoCaller &c = callers[i];
    if (i > 0) out += ",";
    out += "{\"node\":" + std::to_string(c.node);
    if (fire) out += ",\"handle\":" + json_string(c.handle);
    out += ",\"name\":" + json_string(c.name) + ",\"game\":" + json_string(c.game);
    out += ",\"since\":" + std::to_string(c.since);
    // An unknown or future time gives 0 seconds, so a script must look at "since" to tell an
    // unknown time (0) from a caller who has just come.
    out += ",\"seconds\":" + std::to_string(c.since > 0 && now > c.since ? now - c.since : 0) + "}";
  }
  return out + "]";
}

// These words go into the JSON as the relay's state, so scripts depend on their spelling.
const char *relay_word(WhoRelay state) {
  switch (state) {
    case WhoRelay::joined:
      return "joined";
    case WhoRelay::not_joined:
      return "not joined";
    case WhoRelay::down:
      return "down";
    case WhoRelay::none:
      break;
  }
  return "none";
}

// Takes a file's last modification as the time of the event. The path is joined without a
// separator, so doorpath must end in one. A file that can't be read gives 0, unknown.
std::int64_t changed_at(const std::string &name) {
  struct stat status {};
  const std::string path = std::string(doorpath) + name;
  return ::stat(path.c_str(), &status) == 0 ? static_cast<std::int64_t>(status.st_mtime) : 0;
}

// The game whose player `name` is at `account`, when exactly one is.
std::string game_of(const std::string &name, std::int16_t account, const std::vector<BoardGame> &games) {
  std::string found;
  int count = 0;
  for (const BoardGame &game : games) {
    // The account is an index into the game's players, so one that is negative or past the end
    // can't belong to this game.
    if (account < 0 || static_cast<std::size_t>(account) >= game.players.size()) continue;
    // The same account number can exist in several games, so the name must match as well, whatever
    // its case.
    if (strcasecmp(game.players[account].c_str(), name.c_str()) != 0) continue;
    found = game.name;
    ++count;
  }
  // Two games with the same name at the same account can't be told apart, so the answer is then
  // empty, as it is for no match.
  return count == 1 ? found : "";
}

}  // namespace

std::string who_text(const BoardWho &board, std::int64_t now) {
  std::string out;
  // Holds only headings, numbers and ages. Names from the files are appended to `out` directly, so
  // their length never meets this limit.
  char line[300];
  if (board.fire.empty()) {
    out += "Nobody sits at the fire.\n";
  } else {
    out += "At the fire:\n";
    std::snprintf(line, sizeof line, "  %-5s %-20s %-20s %-20s %s\n", "Node", "Handle", "LORD name", "Game",
                  "Seated");
    out += line;
    for (const WhoCaller &c : board.fire) {
      // The width of 5 and the 20s after it repeat those of the heading above; change them
      // together or the columns part.
      std::snprintf(line, sizeof line, "  %-5d ", c.node);
      out += line + shown(c.handle, 20) + " " + shown(c.name, 20) + " " + shown(c.game, 20) + " " +
             ago(c.since, now) + "\n";
    }
  }
  if (board.menu.empty()) {
    out += "Nobody is at the menu.\n";
  } else {
    out += "At the menu:\n";
    std::snprintf(line, sizeof line, "  %-5s %-20s %-20s %s\n", "Node", "LORD name", "Game", "In the module");
    out += line;
    for (const WhoCaller &c : board.menu) {
      std::snprintf(line, sizeof line, "  %-5d ", c.node);
      out += line + shown(c.name, 20) + " " + shown(c.game, 20) + " " + ago(c.since, now) + "\n";
    }
  }
  switch (board.relay) {
    case WhoRelay::none:
      out += "Relay: none runs.\n";
      break;
    case WhoRelay::joined:
      // Filled before the channel's name is added but printed after it, giving for instance
      // "Relay: joined <channel>, 5 there: ".
      std::snprintf(line, sizeof line, ", %d there", board.channel_total);
      out += "Relay: joined " + shown(board.channel) + line;
      for (std::size_t i = 0; i < board.channel_people.size(); ++i) {
        out += i == 0 ? ": " : ", ";
        out += shown(board.channel_people[i]);
      }
      // The total may be larger than the list of names: 12 there with 10 names ends in ", ...".
      if (board.channel_people.size() < static_cast<std::size_t>(board.channel_total)) out += ", ...";
      out += ".\n";
      for (const BoardWho::OtherFire &fire : board.other_fires) {
        out += "  At the fire of " + shown(fire.board) + ": ";
        // Silence from a board's relay is kept apart from an empty fire: only a board that has
        // told can be said to have nobody.
        if (!fire.told) {
          out += "(not told yet)";
        } else if (fire.callers.empty()) {
          out += "nobody";
        } else {
          for (std::size_t i = 0; i < fire.callers.size(); ++i)
            out += (i == 0 ? "" : ", ") + shown(fire.callers[i]);
        }
        out += ".\n";
      }
      break;
    case WhoRelay::not_joined:
      out += "Relay: runs, not in " + shown(board.channel) + ", since " + ago(board.relay_since, now) +
             " ago.\n";
      break;
    case WhoRelay::down:
      std::snprintf(line, sizeof line, "Relay: down (TARNIRC.DAT held by nobody), since %s ago.\n",
                    ago(board.relay_since, now).c_str());
      out += line;
      break;
  }
  return out;
}

// Writes the whole report as one object on one line. Times stay in seconds as stored, with ages
// only for the callers.
std::string who_json(const BoardWho &board, std::int64_t now) {
  std::string out = "{\"fire\":" + json_callers(board.fire, true, now);
  out += ",\"menu\":" + json_callers(board.menu, false, now);
  out += ",\"relay\":{\"state\":" + json_string(relay_word(board.relay));
  // Without a relay the object holds its state alone, so scripts should read the state before the
  // other keys.
  if (board.relay != WhoRelay::none) {
    out += ",\"channel\":" + json_string(board.channel);
    out += ",\"since\":" + std::to_string(board.relay_since);
  }
  // The channel object is written in every relay state; unless the relay has joined, TarnWho
  // leaves its total at 0 and its lists empty.
  out += "},\"channel\":{\"total\":" + std::to_string(board.channel_total) + ",\"people\":[";
  for (std::size_t i = 0; i < board.channel_people.size(); ++i) {
    if (i > 0) out += ",";
    out += json_string(board.channel_people[i]);
  }
  out += "],\"boards\":[";
  for (std::size_t i = 0; i < board.other_fires.size(); ++i) {
    const BoardWho::OtherFire &fire = board.other_fires[i];
    if (i > 0) out += ",";
    out += "{\"board\":" + json_string(fire.board) + ",\"told\":" + (fire.told ? "true" : "false") +
           ",\"callers\":[";
    for (std::size_t k = 0; k < fire.callers.size(); ++k)
      out += (k == 0 ? "" : ",") + json_string(fire.callers[k]);
    out += "]}";
  }
  return out + "]}}\n";
}

// Gathers everything into one BoardWho, then hands it to who_text or who_json. The report alone
// goes to stdout and messages go to stderr, so a script's JSON is not mixed with them. Returns 1
// when the settings can't be read or no node count is found.
int TarnWho(bool json) {
  // No caller here: the command only reads.
  odk::refuse_caller_session("tarnwick who");
  const std::string dir = doorpath;
  // Must come before the settings are read: the path is resolved from this shared buffer, and the
  // message about missing nodes prints it too.
  std::snprintf(configfile, sizeof configfile, "%sTARNWICK.CFG", dir.c_str());
  set_share_reports({[](const char *line) { std::fprintf(stderr, "tarnwick who: %s\n", line); }, nullptr});
  RelaySettings settings;
  std::string reason;
  if (!read_relay_settings(resolve_path(configfile).c_str(), settings, reason)) {
    std::fprintf(stderr, "tarnwick who: %s; is %s a family directory?\n", reason.c_str(), doorpath);
    return 1;
  }
  const std::vector<BoardGame> games = read_games();
  // A copy, so the fallback below leaves the shared setting as it was. Only the first game's
  // directory is searched for the highest node.
  int board_nodes = nodes;
  if (board_nodes <= 0 && !games.empty()) board_nodes = highest_lord_node(games.front().directory);
  if (board_nodes <= 0) {
    std::fprintf(stderr, "tarnwick who: %s sets no nodes, and LORD's directory has no NODE<n>.DAT\n",
                 configfile);
    return 1;
  }

  BoardWho board;
  for (const PresentCaller &p : read_present(board_nodes)) {
    WhoCaller c;
    c.node = p.node;
    c.handle = plain_display_text(p.handle.c_str());  // without its colours
    c.name = p.name;
    c.game = game_of(p.name, p.account, games);
    const std::string number = std::to_string(p.node);
    // An empty handle means the menu. It picks both the file whose time counts and the list below:
    // node 3 at the fire is dated by INCHAT.3, at the menu by QOR_IGMS.3.
    c.since = changed_at((p.handle.empty() ? "QOR_IGMS." : "INCHAT.") + number);
    (p.handle.empty() ? board.menu : board.fire).push_back(std::move(c));
  }
  std::string channel;
  switch (relay_health(channel)) {
    case RelayHealth::none:
      break;
    case RelayHealth::down:
      board.relay = WhoRelay::down;
      board.relay_since = changed_at(CHANNEL_PEOPLE_FILE);
      break;
    case RelayHealth::up: {
      ChannelPeople people;
      board.relay_since = changed_at(CHANNEL_PEOPLE_FILE);
      // A running relay counts as joined only when its file can be read and says it is linked;
      // otherwise no people or other boards are shown.
      if (read_channel_people(people) && people.linked) {
        board.relay = WhoRelay::joined;
        board.channel_total = people.total;
        board.channel_people = people.nicks;
        for (const RemoteFire &fire : people.boards)
          board.other_fires.push_back(BoardWho::OtherFire{fire.board, fire.told, fire.callers});
      } else {
        board.relay = WhoRelay::not_joined;
      }
      // The name from relay_health goes first; the configured channel stands in when that is
      // empty.
      board.channel = channel.empty() ? settings.channel : channel;
      break;
    }
  }
  // Taken once, after the files were read, so every age in the report is measured from the same
  // moment.
  const std::int64_t now = board_now();
  const std::string out = json ? who_json(board, now) : who_text(board, now);
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

}  // namespace tarn
