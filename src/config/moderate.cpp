// tarnwick mute|kick|ban|unmute|unban|bans <family directory> ...: the sysop's
// hand on the fire from his shell, scripts or cron. Each change is written to
// TARNMOD.DAT under its lock, logged to TARNMOD.LOG (when, the sysop's login,
// what, to whom, why), and the node of a caller who is in the module is rung,
// so that it reads the file within its next pass.
#include "config/moderate.h"

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "config/relayconfig.h"
#include "doorkit/doorkit.h"
#include "messaging/boardclock.h"
#include "messaging/callerprefs.h"
#include "messaging/chatfiles.h"
#include "messaging/exchangefiles.h"
#include "messaging/moderation.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "wait/nodewake.h"

namespace tarn {

namespace {

constexpr int DEFAULT_MUTE_MINUTES = 10;
constexpr std::int64_t LONGEST_MUTE_MINUTES = 60 * 24 * 365;
constexpr std::int64_t LONGEST_BAN_DAYS = 365 * 100;

constexpr const char *COMMANDS[] = {"mute", "kick", "ban", "unmute", "unban", "bans", "twit"};

void usage() {
  std::fprintf(stderr,
               "Usage:\n"
               "  tarnwick mute <family directory> <who> [minutes] [text]   (10 minutes unless given)\n"
               "  tarnwick kick <family directory> <who> [text]\n"
               "  tarnwick ban <family directory> <who> [days] [text]       (until lifted unless given)\n"
               "  tarnwick unmute <family directory> <who>\n"
               "  tarnwick unban <family directory> <who>\n"
               "  tarnwick bans <family directory>\n"
               "  tarnwick twit <family directory> add|del <who or IRC mask>\n"
               "  tarnwick twit <family directory> list\n"
               "<who>: a handle at the fire, a node number, a LORD name, or game:account\n"
               "(the game by its number in GAMELIST.DAT, from 1, or by its name).\n"
               "An IRC mask holds ! or @: nick!user@host, * and ? as wildcards (Nick!*@*).\n");
}

bool all_digits(const std::string &text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool same_text(const std::string &a, const std::string &b) {
  return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// A display name without its colour descriptions (`0, `%, `bright red`...)
// and blanks at either end.
std::string plain(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '`' && i + 1 < text.size()) {
      const std::size_t close = text.find('`', i + 1);
      if (close != std::string::npos && close - i > 2 && text.find(' ', i) < close) {
        i = close;  // a named colour: `bright red`
        continue;
      }
      ++i;  // a colour code: ` and one character
      continue;
    }
    out.push_back(text[i]);
  }
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string describe(const Culprit &who) {
  std::string text = who.name + " (account " + std::to_string(who.account);
  if (who.node > 0) text += ", node " + std::to_string(who.node);
  return text + ")";
}

std::string joined(int argc, char **argv, int from) {
  std::string text;
  for (int i = from; i < argc; ++i) {
    if (!text.empty()) text += ' ';
    text += argv[i];
  }
  return clean_reason(text);
}

std::string sysop_login() {
  if (const passwd *entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr)
    return entry->pw_name;
  return "uid " + std::to_string(::getuid());
}

}  // namespace

// GAMELIST.DAT: pairs of lines, the game's directory and its name.
std::vector<BoardGame> read_games() {
  std::vector<BoardGame> games;
  const std::string path = std::string(doorpath) + "GAMELIST.DAT";
  if (!file_exists(path.c_str())) return games;
  StreamPtr file = gopen(path.c_str(), ACCESS_TEXT | ACCESS_EXISTING, SHARE_READ);
  if (!file) return games;
  std::string directory, name;
  while (file->read_line(directory)) {
    if (!file->read_line(name)) name.clear();
    BoardGame game;
    game.directory = plain(directory);
    game.name = plain(name);
    games.push_back(std::move(game));
  }
  file->close();
  for (BoardGame &game : games) game.players = read_roster(game.directory.c_str()).names;
  return games;
}

std::vector<PresentCaller> read_present(int board_nodes) {
  std::vector<PresentCaller> present;
  for (int k = 1; k <= board_nodes; ++k) {
    ModulePresence presence;
    if (!read_module_presence(k, presence)) continue;
    PresentCaller caller;
    caller.node = k;
    caller.account = presence.account;
    caller.name = plain(presence.name);
    char handle[INCHAT_RECORD_SIZE] = "";
    if (at_fire(k) == AtFire::yes && read_chat_handle(k, handle)) caller.handle = handle;
    present.push_back(std::move(caller));
  }
  return present;
}

namespace {

// Where he is in the module now, when he is.
void place(Culprit &who, const std::vector<PresentCaller> &present) {
  for (const PresentCaller &caller : present) {
    if (caller.account == who.account && same_text(caller.name, who.name)) {
      who.node = caller.node;
      who.at_fire = !caller.handle.empty();
      return;
    }
  }
}

// Nodes whose caller the entry names: rung, so that they look at once.
void ring_culprit(const Culprit &who, const std::vector<PresentCaller> &present) {
  for (const PresentCaller &caller : present) {
    if (caller.account == who.account && same_text(caller.name, who.name)) ring_node(doorpath, caller.node);
  }
}

int fail(const std::string &text) {
  std::fprintf(stderr, "tarnwick: %s\n", text.c_str());
  return 1;
}

// The family directory, entered by the program's one start (which resolved
// `given` and told the shared-file layer): TARNWICK.CFG read for Nodes.
bool open_family(const char *given, std::string &reason) {
  const std::string &dir = current_family_directory();
  if (dir.empty()) {
    reason = std::string(given != nullptr ? given : "") + " was not entered as the family directory";
    return false;
  }
  std::snprintf(doorpath, sizeof doorpath, "%s", dir.c_str());
  std::snprintf(configfile, sizeof configfile, "%sTARNWICK.CFG", dir.c_str());
  set_share_reports({[](const char *line) { std::fprintf(stderr, "tarnwick: %s\n", line); }, nullptr});
  RelaySettings settings;
  if (!read_relay_settings(resolve_path(configfile).c_str(), settings, reason)) {
    reason += "; is " + dir + " a family directory?";
    return false;
  }
  return true;
}

int list_sanctions() {
  SanctionList list = read_sanctions();
  const std::int64_t now = board_now();
  drop_ended(list, now);
  int shown = 0;
  for (const SanctionEntry &e : list.entries) {
    if (e.kind != Sanction::mute && e.kind != Sanction::ban) continue;
    std::printf("%-5s %s (account %d)  ", e.kind == Sanction::mute ? "mute" : "ban", e.name.c_str(),
                e.account);
    if (e.until == 0) {
      std::printf("until lifted");
    } else {
      std::printf("until %s", when_text(e.until).c_str());
    }
    std::printf("  given %s", when_text(e.issued).c_str());
    if (!e.reason.empty()) std::printf("  why: %s", e.reason.c_str());
    std::printf("\n");
    ++shown;
  }
  if (shown == 0) std::printf("Nobody is muted or banned.\n");
  return 0;
}

bool is_irc_mask(const std::string &text) {
  return text.find_first_of("!@") != std::string::npos;
}

int list_twits() {
  const SanctionList list = read_sanctions();
  int shown = 0;
  for (const SanctionEntry &e : list.entries) {
    if (e.kind == Sanction::twit) {
      std::printf("player %s (account %d)  since %s\n", e.name.c_str(), e.account,
                  when_text(e.issued).c_str());
    } else if (e.kind == Sanction::twit_irc) {
      std::printf("IRC    %s  since %s\n", e.name.c_str(), when_text(e.issued).c_str());
    } else {
      continue;
    }
    ++shown;
  }
  if (shown == 0) std::printf("Nobody is on the board's ignore list.\n");
  return 0;
}

// tarnwick twit <dir> add|del <who or mask> | list: the board's ignore list.
// A player's lines and actions are held back by his own node (he is not
// told); what an IRC mask's nick says is dropped by the relay.
int twit_command(int argc, char **argv) {
  std::string verb = argc > 2 ? argv[2] : "";
  for (char &c : verb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (verb == "list" && argc == 3) return list_twits();
  if ((verb != "add" && verb != "del") || argc != 4) {
    usage();
    return 1;
  }
  const std::string given = argv[3];
  const bool adding = verb == "add";
  SanctionEntry entry;
  entry.issued = board_now();
  std::vector<PresentCaller> present;
  std::string reason;
  if (is_irc_mask(given)) {
    const std::string mask = clean_reason(given);
    if (mask != given || given.find(' ') != std::string::npos)
      return fail("an IRC mask has no blanks or control characters, and at most 100 characters");
    entry.kind = Sanction::twit_irc;
    entry.account = 0;
    entry.name = mask;
  } else {
    present = read_present(nodes);
    Culprit who;
    if (!find_culprit(given, nodes, present, read_games(), who, reason)) {
      // Taken off also by the name the list holds (a player since deleted).
      const SanctionList list = read_sanctions();
      const auto held = std::find_if(list.entries.begin(), list.entries.end(), [&](const SanctionEntry &e) {
        return e.kind == Sanction::twit && same_text(e.name, given);
      });
      if (adding || held == list.entries.end()) return fail(reason);
      who.account = held->account;
      who.name = held->name;
    }
    entry.kind = Sanction::twit;
    entry.account = who.account;
    entry.name = who.name;
    entry.node = who.node;
  }
  const auto same = [&](const SanctionEntry &e) {
    return e.kind == entry.kind &&
           (entry.kind == Sanction::twit_irc ? same_text(e.name, entry.name)
                                             : e.names(entry.account, entry.name.c_str()));
  };
  bool was_there = false;
  const bool written = change_sanctions([&](SanctionList &list) {
    drop_ended(list, entry.issued);
    was_there = std::any_of(list.entries.begin(), list.entries.end(), same);
    if (adding && !was_there) list.entries.push_back(entry);
    if (!adding) std::erase_if(list.entries, same);
  });
  if (!written)
    return fail("could not write " + moderation_path() + " (" + failure_words(last_file_error()) + ")");
  const std::string whom = entry.kind == Sanction::twit_irc
                               ? "IRC mask " + entry.name
                               : entry.name + " (account " + std::to_string(entry.account) + ")";
  if (adding == was_there) {
    std::printf("%s %s on the board's ignore list.\n", whom.c_str(), adding ? "is already" : "is not");
    return 0;
  }
  const std::string done =
      (adding ? "put " : "took ") + whom + (adding ? " on" : " off") + " the board's ignore list";
  if (!log_sanction(sysop_login() + " " + done, entry.issued))
    std::fprintf(stderr, "tarnwick: could not write %s\n", MODERATION_LOG_NAME);
  std::printf("%c%s.\n", std::toupper(static_cast<unsigned char>(done[0])), done.c_str() + 1);
  return 0;
}

}  // namespace

bool is_sanction_command(const char *word) {
  if (word == nullptr) return false;
  for (const char *command : COMMANDS) {
    if (strcasecmp(word, command) == 0) return true;
  }
  return false;
}

bool find_culprit(const std::string &who, int board_nodes, const std::vector<PresentCaller> &present,
                  const std::vector<BoardGame> &games, Culprit &found, std::string &reason) {
  found = Culprit{};
  if (who.empty()) {
    reason = "name somebody";
    return false;
  }
  // A node number.
  if (all_digits(who)) {
    const int number = std::atoi(who.c_str());
    if (number < 1 || number > board_nodes) {
      reason = "node " + who + " is not one of the board's " + std::to_string(board_nodes) + " nodes";
      return false;
    }
    for (const PresentCaller &caller : present) {
      if (caller.node != number) continue;
      found.account = caller.account;
      found.name = caller.name;
      place(found, present);
      return true;
    }
    reason = "nobody is in the module on node " + who;
    return false;
  }
  // game:account.
  if (const std::size_t colon = who.rfind(':'); colon != std::string::npos) {
    const std::string game_text = who.substr(0, colon), account_text = who.substr(colon + 1);
    const BoardGame *game = nullptr;
    for (std::size_t i = 0; i < games.size(); ++i) {
      if ((all_digits(game_text) && std::atoi(game_text.c_str()) == static_cast<int>(i + 1)) ||
          same_text(games[i].name, game_text))
        game = &games[i];
    }
    if (game == nullptr) {
      reason = "GAMELIST.DAT has no game " + game_text;
      return false;
    }
    const long account = all_digits(account_text) ? std::atol(account_text.c_str()) : -1;
    if (account < 0 || account >= static_cast<long>(game->players.size()) || game->players[account].empty()) {
      reason = game->name + " has no player at account " + account_text;
      return false;
    }
    found.account = static_cast<std::int16_t>(account);
    found.name = game->players[account];
    place(found, present);
    return true;
  }
  // A handle at the fire, then a LORD name in the module.
  for (bool by_handle : {true, false}) {
    std::vector<const PresentCaller *> matches;
    for (const PresentCaller &caller : present) {
      const bool hit = by_handle ? !caller.handle.empty() &&
                                       (same_text(caller.handle, who) || same_text(plain(caller.handle), who))
                                 : same_text(caller.name, who);
      if (hit) matches.push_back(&caller);
    }
    if (matches.size() > 1) {
      reason = "several callers are " + who + ": give the node number";
      return false;
    }
    if (matches.size() == 1) {
      found.account = matches[0]->account;
      found.name = matches[0]->name;
      place(found, present);
      return true;
    }
  }
  // A LORD name of somebody absent, in any game of the board.
  std::vector<Culprit> matches;
  for (const BoardGame &game : games) {
    for (std::size_t account = 0; account < game.players.size(); ++account) {
      if (game.players[account].empty() || !same_text(game.players[account], who)) continue;
      const bool known = std::any_of(matches.begin(), matches.end(), [&](const Culprit &c) {
        return c.account == static_cast<std::int16_t>(account) && same_text(c.name, game.players[account]);
      });
      if (known) continue;
      Culprit c;
      c.account = static_cast<std::int16_t>(account);
      c.name = game.players[account];
      matches.push_back(c);
    }
  }
  if (matches.size() > 1) {
    reason = "several players are called " + who + ": give game:account";
    return false;
  }
  if (matches.empty()) {
    reason = "nobody at the fire, in the module or in the board's games is " + who;
    return false;
  }
  found = matches[0];
  place(found, present);
  return true;
}

int TarnModerate(int argc, char **argv) {
  if (argc < 2 || !is_sanction_command(argv[0])) {
    usage();
    return 1;
  }
  std::string command = argv[0];
  for (char &c : command) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string reason;
  if (!open_family(argv[1], reason)) return fail(reason);
  if (command == "twit") return twit_command(argc, argv);
  if (command == "bans") {
    if (argc != 2) {
      usage();
      return 1;
    }
    return list_sanctions();
  }
  if (argc < 3) {
    usage();
    return 1;
  }

  const std::vector<PresentCaller> present = read_present(nodes);
  const std::vector<BoardGame> games = read_games();
  Culprit who;
  const bool lifting = command == "unmute" || command == "unban";
  if (!find_culprit(argv[2], nodes, present, games, who, reason)) {
    // Lifting also works by the name the list holds, for a player since
    // deleted from his game.
    if (!lifting) return fail(reason);
    const SanctionList list = read_sanctions();
    const auto entry = std::find_if(list.entries.begin(), list.entries.end(),
                                    [&](const SanctionEntry &e) { return same_text(e.name, argv[2]); });
    if (entry == list.entries.end()) return fail(reason);
    who.account = entry->account;
    who.name = entry->name;
  }

  const std::int64_t now = board_now();
  SanctionEntry entry;
  entry.account = who.account;
  entry.name = who.name;
  entry.node = who.node;
  entry.issued = now;
  std::string done;  // for the sysop and the log
  int lifted = 0;

  if (command == "mute") {
    std::int64_t minutes = DEFAULT_MUTE_MINUTES;
    int text_from = 3;
    if (argc > 3 && all_digits(argv[3])) {
      minutes = std::atol(argv[3]);
      text_from = 4;
      if (minutes < 1 || minutes > LONGEST_MUTE_MINUTES) return fail("a mute lasts 1 to 525600 minutes");
    }
    entry.kind = Sanction::mute;
    entry.until = now + minutes * 60;
    entry.reason = joined(argc, argv, text_from);
    done =
        "muted " + describe(who) + " for " + std::to_string(minutes) + " minute" + (minutes == 1 ? "" : "s");
  } else if (command == "kick") {
    if (!who.at_fire) return fail(describe(who) + " is not at the fire");
    entry.kind = Sanction::kick;
    entry.until = now + KICK_KEPT_SECONDS;
    entry.reason = joined(argc, argv, 3);
    done = "kicked " + describe(who) + " from the fire";
  } else if (command == "ban") {
    std::int64_t days = 0;
    int text_from = 3;
    if (argc > 3 && all_digits(argv[3])) {
      days = std::atol(argv[3]);
      text_from = 4;
      if (days < 1 || days > LONGEST_BAN_DAYS) return fail("a ban lasts 1 to 36500 days, or until lifted");
    }
    entry.kind = Sanction::ban;
    entry.until = days == 0 ? 0 : now + days * 24 * 60 * 60;
    entry.reason = joined(argc, argv, text_from);
    done = "banned " + describe(who) + " from the fire " +
           (days == 0 ? std::string("until lifted") : "until " + when_text(entry.until));
  } else {
    if (argc != 3) {
      usage();
      return 1;
    }
    done = (command == "unmute" ? "lifted the mute of " : "lifted the ban of ") + describe(who);
  }

  const Sanction lifts = command == "unmute" ? Sanction::mute : Sanction::ban;
  const bool written = change_sanctions([&](SanctionList &list) {
    drop_ended(list, now);
    if (lifting) {
      lifted = static_cast<int>(std::erase_if(list.entries, [&](const SanctionEntry &e) {
        return e.kind == lifts && e.names(who.account, who.name.c_str());
      }));
      return;
    }
    // A new mute or ban of his replaces the one he had.
    if (entry.kind != Sanction::kick) {
      std::erase_if(list.entries, [&](const SanctionEntry &e) {
        return e.kind == entry.kind && e.names(who.account, who.name.c_str());
      });
    }
    list.entries.push_back(entry);
  });
  if (!written)
    return fail("could not write " + moderation_path() + " (" + failure_words(last_file_error()) + ")");
  if (lifting && lifted == 0) {
    std::printf("%s had no %s.\n", describe(who).c_str(), command == "unmute" ? "mute" : "ban");
    return 0;
  }
  std::string line = sysop_login() + " " + done;
  if (!entry.reason.empty() && !lifting) line += ": " + entry.reason;
  if (!log_sanction(line, now)) std::fprintf(stderr, "tarnwick: could not write %s\n", MODERATION_LOG_NAME);
  ring_culprit(who, present);
  done[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(done[0])));
  std::printf("%s.\n", done.c_str());
  return 0;
}

}  // namespace tarn
