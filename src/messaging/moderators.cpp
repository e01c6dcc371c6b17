// Giving and lifting mutes, kicks and bans for the sysop's command line and
// the moderators at the fire; the moderators named in TARNWICK.CFG.
#include "messaging/moderators.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "messaging/boardclock.h"
#include "messaging/callerprefs.h"
#include "messaging/chatfiles.h"
#include "messaging/exchangefiles.h"
#include "messaging/moderation.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "wait/nodewake.h"

namespace tarn {

// Empty text is no number. The limit of nine digits keeps later atoi and atol calls in range:
// 999999999 still fits a 32-bit int.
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

namespace {

// Text of nothing but blanks and tabs returns early, so the second search is certain to find a
// character.
std::string trimmed(const std::string &text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A display name without its colour descriptions (`0, `%, `bright red`...)
// and blanks at either end.
std::string plain(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '`' && i + 1 < text.size()) {
      const std::size_t close = text.find('`', i + 1);
      // A pair of backquotes is a named colour only when a blank lies between them. In "`bright
      // red`Bob" the blank at 7 comes before the close at 11, so everything up to the close is
      // dropped and "Bob" is left. In "`0Bob`%" there is no blank (npos is above any close), so
      // each code loses just its two characters, again leaving "Bob".
      if (close != std::string::npos && close - i > 2 && text.find(' ', i) < close) {
        i = close;  // a named colour: `bright red`
        continue;
      }
      ++i;  // a colour code: ` and one character
      continue;
    }
    out.push_back(text[i]);
  }
  // Blanks are cut only now, since a code can stand before one: "`0 Bob" has become " Bob".
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string describe(const Culprit &who) {
  std::string text = who.name + " (account " + std::to_string(who.account);
  if (who.node > 0) text += ", node " + std::to_string(who.node);
  return text + ")";
}

// Where he is in the module now, when he is.
void place(Culprit &who, const std::vector<PresentCaller> &present) {
  // Account and name must both agree, because each game counts its accounts from 0 and the same
  // number can belong to different players. Without a match, node and at_fire keep the values they
  // had.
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
  // Unlike place, this does not stop at the first match: every node with such a caller is rung.
  for (const PresentCaller &caller : present) {
    if (caller.account == who.account && same_text(caller.name, who.name)) ring_node(doorpath, caller.node);
  }
}

// A directory as given and as GAMELIST.DAT writes it: one separator at the
// end, compared without regard to case (the board's files are found so).
std::string directory_form(std::string directory) {
  while (!directory.empty() && (directory.back() == '/' || directory.back() == '\\')) directory.pop_back();
  // "C:\LORD" and "C:\LORD\" both become "C:\LORD/". The result serves for comparing only.
  return directory + '/';
}

}  // namespace

// GAMELIST.DAT: pairs of lines, the game's directory and its name.
std::vector<BoardGame> read_games() {
  // The order of the file is kept and no pair is skipped, because a game's place in this vector,
  // counted from 1, is the number by which find_culprit and is_moderator know it.
  std::vector<BoardGame> games;
  const std::string path = std::string(doorpath) + "GAMELIST.DAT";
  if (!file_exists(path.c_str())) return games;
  StreamPtr file = gopen(path.c_str(), ACCESS_TEXT | ACCESS_EXISTING, SHARE_READ);
  if (!file) return games;
  std::string directory, name;
  while (file->read_line(directory)) {
    // A last directory without a name line still counts as a game, with an empty name instead of
    // whatever the variable held from the pair before.
    if (!file->read_line(name)) name.clear();
    BoardGame game;
    game.directory = plain(directory);
    game.name = plain(name);
    games.push_back(std::move(game));
  }
  file->close();
  // The rosters are read once the list is closed. The index in players is the account number, and
  // an empty string there means that nobody has that account.
  for (BoardGame &game : games) game.players = read_roster(game.directory.c_str()).names;
  return games;
}

// Nodes are tried in rising order from 1, and those without a readable presence are left out, so a
// caller's index here is not his node number.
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
    // The handle stays empty unless he is known to be at the fire and his handle can be read.
    // place takes a filled handle as the sign that he is there, and a kick depends on that.
    if (at_fire(k) == AtFire::yes && read_chat_handle(k, handle)) caller.handle = handle;
    present.push_back(std::move(caller));
  }
  return present;
}

// Tries the readings of `who` from the most exact to the loosest: node number, game:account,
// handle, name of a present caller, name in any roster. The first reading that applies decides:
// text of digits is never looked up as a name, and text with a colon never goes past game:account.
// On failure `reason` says why and `found` stays blank.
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
    // The last colon divides the text, so a game's name may hold colons itself: "A:B:3" is account
    // 3 of "A:B".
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
    // The range is checked before the roster is indexed. Text that is no number has become -1 and
    // is refused here too.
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
      // A handle can be given with its colour codes or without them.
      const bool hit = by_handle ? !caller.handle.empty() &&
                                       (same_text(caller.handle, who) || same_text(plain(caller.handle), who))
                                 : same_text(caller.name, who);
      if (hit) matches.push_back(&caller);
    }
    // Two callers with the same handle end the search here. It does not go on to names, so an
    // order never falls on one of them by chance.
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
      // An entry of the list holds account and name but no game, so the same pair in two games is
      // one culprit. "Bob" at account 4 in both games gives one match; at account 4 in one and 7
      // in the other he gives two, and game:account is asked for.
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

// Finds the culprit, checks the order, changes the file, then logs and rings. `said` is filled on
// every way out, with the refusal or with what was done.
bool give_sanction(const SanctionOrder &order, const std::string &by, std::int16_t self_account,
                   const std::string &self_name, std::string &said) {
  const std::vector<PresentCaller> present = read_present(nodes);
  const std::vector<BoardGame> games = read_games();
  const SanctionCommand command = order.command;
  const bool lifting = command == SanctionCommand::unmute || command == SanctionCommand::unban;
  Culprit who;
  std::string reason;
  if (!find_culprit(order.who, nodes, present, games, who, reason)) {
    // Lifting also works by the name the list holds, for a player since
    // deleted from his game.
    const SanctionList list = lifting ? read_sanctions() : SanctionList{};
    // For orders that do not lift, the list is empty, so the search fails and the reason from
    // find_culprit is passed on.
    const auto entry = std::find_if(list.entries.begin(), list.entries.end(),
                                    [&](const SanctionEntry &e) { return same_text(e.name, order.who); });
    if (entry == list.entries.end()) {
      said = reason;
      return false;
    }
    who.account = entry->account;
    who.name = entry->name;
  }
  // This stands before the choice of command, so nobody can lift his own mute or ban either. A
  // negative self_account turns the check off.
  if (self_account >= 0 && who.account == self_account && same_text(who.name, self_name)) {
    said = "that is yourself";
    return false;
  }

  // One reading of the clock serves for the issue time, the end, the dropping of old entries and
  // the log.
  const std::int64_t now = board_now();
  SanctionEntry entry;
  entry.account = who.account;
  entry.name = who.name;
  entry.node = who.node;
  entry.issued = now;
  entry.reason = lifting ? "" : clean_reason(order.reason);
  std::string done;  // for the log and the one who gave it
  switch (command) {
    case SanctionCommand::mute: {
      // An amount of 0 means the default length. The range check comes after that, so a negative
      // amount is still refused.
      const std::int64_t minutes = order.amount == 0 ? DEFAULT_MUTE_MINUTES : order.amount;
      if (minutes < 1 || minutes > LONGEST_MUTE_MINUTES) {
        said = "a mute lasts 1 to " + std::to_string(LONGEST_MUTE_MINUTES) + " minutes";
        return false;
      }
      entry.kind = Sanction::mute;
      entry.until = now + minutes * 60;
      done = "muted " + describe(who) + " for " + std::to_string(minutes) + " minute" +
             (minutes == 1 ? "" : "s");
      break;
    }
    case SanctionCommand::kick:
      // Only somebody at the fire can be kicked, while a mute or ban may also be given to an
      // absent player.
      if (!who.at_fire) {
        said = describe(who) + " is not at the fire";
        return false;
      }
      entry.kind = Sanction::kick;
      entry.until = now + KICK_KEPT_SECONDS;
      done = "kicked " + describe(who) + " from the fire";
      break;
    case SanctionCommand::ban: {
      const std::int64_t days = order.amount;
      if (days < 0 || days > LONGEST_BAN_DAYS) {
        said = "a ban lasts 1 to " + std::to_string(LONGEST_BAN_DAYS) + " days, or until lifted";
        return false;
      }
      entry.kind = Sanction::ban;
      // 0 days is stored as 0, which in_force reads as without end; 2 days give now + 172800
      // seconds.
      entry.until = days == 0 ? 0 : now + days * 24 * 60 * 60;
      done = "banned " + describe(who) + " from the fire " +
             (days == 0 ? std::string("until lifted") : "until " + when_text(entry.until));
      break;
    }
    case SanctionCommand::unmute:
    case SanctionCommand::unban:
      done =
          (command == SanctionCommand::unmute ? "lifted the mute of " : "lifted the ban of ") + describe(who);
      break;
  }

  // Only looked at when lifting; for the other commands the value has no meaning.
  const Sanction lifts = command == SanctionCommand::unmute ? Sanction::mute : Sanction::ban;
  int lifted = 0;
  const bool written = change_sanctions([&](SanctionList &list) {
    // Ended entries go first, so that a mute which has already run out is not counted as lifted
    // below.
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
    // The serial is still 0 here, which lets change_sanctions give it the next one.
    list.entries.push_back(entry);
  });
  if (!written) {
    said = "could not write " + moderation_path() + " (" + failure_words(last_file_error()) + ")";
    return false;
  }
  // Nothing to lift counts as success, but it is neither logged nor rung, as nothing changed for
  // him.
  if (lifting && lifted == 0) {
    said = describe(who) + " had no " + (command == SanctionCommand::unmute ? "mute" : "ban");
    return true;
  }
  std::string line = by + " " + done;
  if (!entry.reason.empty()) line += ": " + entry.reason;
  // A failed log line does not fail the order: the entry is already in the file and takes effect.
  if (!log_sanction(line, now)) od_log_write((std::string("ERROR Writing: ") + MODERATION_LOG_NAME).c_str());
  // Rung only after the file is written, so that a node waking at once finds the new list.
  ring_culprit(who, present);
  // The capital is set after the log line was put together, where `done` follows the giver's name.
  // The cast is needed because toupper is undefined for negative char values.
  done[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(done[0])));
  said = done;
  return true;
}

// ---- The moderators ----

std::vector<ModeratorName> parse_moderators(const std::string &value, std::vector<std::string> &refused) {
  std::vector<ModeratorName> names;
  std::size_t at = 0;
  // The end of the text counts as a comma, so the last item needs none. With "Bob,2:7" the first
  // comma is at 3 and the next item ends at 7; `at` is then 8, past the size, and the loop stops.
  while (at <= value.size()) {
    const std::size_t comma = std::min(value.find(',', at), value.size());
    const std::string item = trimmed(value.substr(at, comma - at));
    at = comma + 1;
    if (item.empty()) continue;
    ModeratorName name;
    const std::size_t colon = item.rfind(':');
    if (colon == std::string::npos) {
      name.name = item;
      names.push_back(std::move(name));
      continue;
    }
    const std::string game = trimmed(item.substr(0, colon)), account = trimmed(item.substr(colon + 1));
    // The account must fit the 16-bit field, so 32767 is the highest taken. A bad item goes to
    // `refused` and the ones after it are still read.
    if (game.empty() || !all_digits(account) || std::atol(account.c_str()) > INT16_MAX) {
      refused.push_back(item);
      continue;
    }
    name.game = game;
    name.account = static_cast<std::int16_t>(std::atol(account.c_str()));
    names.push_back(std::move(name));
  }
  return names;
}

std::vector<ModeratorName> read_moderators() {
  std::vector<ModeratorName> names;
  // Without a configuration file that can be opened there are no moderators.
  if (configfile[0] == '\0' || !file_exists(configfile)) return names;
  StreamPtr file = gopen(configfile, ACCESS_TEXT | ACCESS_EXISTING, SHARE_READ);
  if (!file) return names;
  std::string text;
  odk::ConfigLine line;
  std::vector<std::string> refused;
  while (file->read_line(text)) {
    // Several Moderators lines add up; a later one does not replace an earlier one.
    if (!odk::parse_config_line(text, line) || strcasecmp(line.keyword.c_str(), "Moderators") != 0) continue;
    for (ModeratorName &name : parse_moderators(line.value, refused)) names.push_back(std::move(name));
  }
  file->close();
  for (const std::string &item : refused)
    od_log_write(("Moderators: \"" + item + "\" is neither a LORD name nor game:account; left out").c_str());
  return names;
}

bool is_moderator(const std::vector<ModeratorName> &moderators, const std::vector<BoardGame> &games,
                  const std::string &game_directory, std::int16_t account, const std::string &name) {
  if (account < 0) return false;
  const std::string own_game = directory_form(game_directory);
  for (const ModeratorName &m : moderators) {
    if (!m.name.empty()) {
      // An entry by name holds in whichever game he plays, and his own name is compared without
      // its colour codes.
      if (same_text(m.name, plain(name))) return true;
      continue;
    }
    if (m.account != account) continue;
    for (std::size_t i = 0; i < games.size(); ++i) {
      const bool named = (all_digits(m.game) && std::atoi(m.game.c_str()) == static_cast<int>(i + 1)) ||
                         same_text(games[i].name, m.game);
      // The account alone would also fit players of other games, so the entry's game must lie in
      // the caller's own directory. With "2:7", account 7 is a moderator only when he plays in the
      // directory of the second game in GAMELIST.DAT.
      if (named && same_text(directory_form(games[i].directory), own_game)) return true;
    }
  }
  return false;
}

}  // namespace tarn
