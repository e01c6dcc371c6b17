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

// TarnModerate tests its words one by one and takes what is left over as unban, so a word added
// here needs a branch of its own there, or it would lift a ban.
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

// Glues the arguments from index `from` on with single blanks: for mute, dir, Bob, 5, stop, it and
// from = 4 the text is "stop it". With nothing left to join, the empty text goes through
// clean_reason like any other.
std::string joined(int argc, char **argv, int from) {
  std::string text;
  for (int i = from; i < argc; ++i) {
    if (!text.empty()) text += ' ';
    text += argv[i];
  }
  return clean_reason(text);
}

// Hands back the exit status 1, so that a caller can print and leave in one step with `return
// fail(...)`.
int fail(const std::string &text) {
  std::fprintf(stderr, "tarnwick: %s\n", text.c_str());
  return 1;
}

// The family directory, entered by the program's one start (which resolved
// `given` and told the shared-file layer): TARNWICK.CFG read for Nodes.
bool open_family(const char *given, std::string &reason) {
  // `given` serves only the error text; the directory that counts is the one entered at the
  // program's start.
  const std::string &dir = current_family_directory();
  if (dir.empty()) {
    reason = std::string(given != nullptr ? given : "") + " was not entered as the family directory";
    return false;
  }
  // These globals are filled before anything else here reads a file. The file name is put straight
  // behind dir, which therefore has to end in a slash.
  std::snprintf(doorpath, sizeof doorpath, "%s", dir.c_str());
  std::snprintf(configfile, sizeof configfile, "%sTARNWICK.CFG", dir.c_str());
  // Set ahead of the first read below, so that what the shared-file layer logs about it reaches
  // the sysop's terminal.
  set_share_reports({[](const char *line) { std::fprintf(stderr, "tarnwick: %s\n", line); }, nullptr});
  RelaySettings settings;
  // `settings` is dropped on return. A failed read ends the command before any sanction is read or
  // changed, which catches a mistyped directory.
  if (!read_relay_settings(resolve_path(configfile).c_str(), settings, reason)) {
    reason += "; is " + dir + " a family directory?";
    return false;
  }
  return true;
}

int list_sanctions() {
  SanctionList list = read_sanctions();
  const std::int64_t now = board_now();
  // Trims only this copy, so ended sanctions are not shown; listing writes nothing back.
  drop_ended(list, now);
  int shown = 0;
  for (const SanctionEntry &e : list.entries) {
    // The list also holds other kinds, such as the ignore-list entries, which `twit list` shows.
    if (e.kind != Sanction::mute && e.kind != Sanction::ban) continue;
    std::printf("%-5s %s (account %d)  ", e.kind == Sanction::mute ? "mute" : "ban", e.name.c_str(),
                e.account);
    // An end time of 0 means no end at all, not a moment long past.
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
  // Counts the printed lines instead of asking whether the list is empty, since it may hold
  // nothing but ignore-list entries.
  if (shown == 0) std::printf("Nobody is muted or banned.\n");
  return 0;
}

// Either character is enough: Nick!*@* is a mask, and so is a name that merely contains an @. Such
// a name is never looked up as a player.
bool is_irc_mask(const std::string &text) {
  return text.find_first_of("!@") != std::string::npos;
}

// tarnwick twit <dir> add|del <who or mask> | list: the board's ignore list.
int twit_command(int argc, char **argv) {
  // argv[0] is the command word and argv[1] the directory, so the verb is argv[2] and the name or
  // mask argv[3].
  std::string verb = argc > 2 ? argv[2] : "";
  for (char &c : verb) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (verb == "list" && argc == 3) {
    const std::vector<std::string> lines = twit_list_lines();
    for (const std::string &line : lines) std::printf("%s\n", line.c_str());
    if (lines.empty()) std::printf("Nobody is on the board's ignore list.\n");
    return 0;
  }
  // Exactly one argument may follow the verb, so a name with a blank in it must be quoted in the
  // shell.
  if ((verb != "add" && verb != "del") || argc != 4) {
    usage();
    return 1;
  }
  std::string said;
  if (!change_twit_list(verb == "add", argv[3], sysop_login(), said)) return fail(said);
  std::printf("%s\n", said.c_str());
  return 0;
}

}  // namespace

std::vector<std::string> twit_list_lines() {
  std::vector<std::string> lines;
  for (const SanctionEntry &e : read_sanctions().entries) {
    if (e.kind == Sanction::twit) {
      lines.push_back("player " + e.name + " (account " + std::to_string(e.account) + ")  since " +
                      when_text(e.issued));
    } else if (e.kind == Sanction::twit_irc) {
      lines.push_back("IRC    " + e.name + "  since " + when_text(e.issued));
    }
  }
  return lines;
}

// A player's lines and actions are held back by his own node (he is not
// told); what an IRC mask's nick says is dropped by the relay.
bool change_twit_list(bool adding, const std::string &given, const std::string &by, std::string &said) {
  SanctionEntry entry;
  // This one time stamps the entry, decides which sanctions have ended and dates the log line.
  entry.issued = board_now();
  std::string reason;
  if (is_irc_mask(given)) {
    const std::string mask = clean_reason(given);
    // A mask that cleaning would alter is refused, not stored altered, because it would then match
    // other people than the sysop meant. Blanks are looked for separately.
    if (mask != given || given.find(' ') != std::string::npos) {
      said = "an IRC mask has no blanks or control characters, and at most 100 characters";
      return false;
    }
    entry.kind = Sanction::twit_irc;
    entry.account = 0;
    entry.name = mask;
  } else {
    Culprit who;
    if (!find_culprit(given, nodes, read_present(nodes), read_games(), who, reason)) {
      // Taken off also by the name the list holds (a player since deleted).
      const SanctionList list = read_sanctions();
      const auto held = std::find_if(list.entries.begin(), list.entries.end(), [&](const SanctionEntry &e) {
        return e.kind == Sanction::twit && same_text(e.name, given);
      });
      // Adding needs a player who can be found now; for removal, an entry held under the given
      // name will do.
      if (adding || held == list.entries.end()) {
        said = reason;
        return false;
      }
      who.account = held->account;
      who.name = held->name;
    }
    entry.kind = Sanction::twit;
    entry.account = who.account;
    entry.name = who.name;
    entry.node = who.node;
  }
  // The kind is compared first, so that a mute or ban of the same player is neither taken for an
  // ignore entry nor erased with it.
  const auto same = [&](const SanctionEntry &e) {
    return e.kind == entry.kind &&
           (entry.kind == Sanction::twit_irc ? same_text(e.name, entry.name)
                                             : e.names(entry.account, entry.name.c_str()));
  };
  bool was_there = false;
  const bool written = change_sanctions([&](SanctionList &list) {
    drop_ended(list, entry.issued);
    // Looked up inside the change, on the very list about to be written, because the list read
    // earlier may be out of date by now.
    was_there = std::any_of(list.entries.begin(), list.entries.end(), same);
    if (adding && !was_there) list.entries.push_back(entry);
    // Erases every match, so duplicates go together.
    if (!adding) std::erase_if(list.entries, same);
  });
  if (!written) {
    said = "could not write " + moderation_path() + " (" + failure_words(last_file_error()) + ")";
    return false;
  }
  const std::string whom = entry.kind == Sanction::twit_irc
                               ? "IRC mask " + entry.name
                               : entry.name + " (account " + std::to_string(entry.account) + ")";
  // Nothing to do in two cases: adding what was there (true, true) and removing what was not
  // (false, false). Both count as success, so the command exits with 0, but neither is logged.
  if (adding == was_there) {
    said = whom + (adding ? " is already" : " is not") + " on the board's ignore list.";
    return true;
  }
  const std::string done =
      (adding ? "put " : "took ") + whom + (adding ? " on" : " off") + " the board's ignore list";
  // The change is already written by now, so a log that cannot be written is only reported and
  // does not turn the result into a failure.
  if (!log_sanction(by + " " + done, entry.issued))
    od_log_write((std::string("ERROR Writing: ") + MODERATION_LOG_NAME).c_str());
  said = done + ".";
  // The log line needs the verb in lower case after the sysop's name; standing alone, "put Bob
  // ..." becomes "Put Bob ...".
  said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
  return true;
}

std::string sysop_login() {
  // Takes the real user id, not the effective one. An id without a passwd entry is still named in
  // the log, by its number, as in "uid 1005".
  if (const passwd *entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr)
    return entry->pw_name;
  return "uid " + std::to_string(::getuid());
}

bool is_sanction_command(const char *word) {
  if (word == nullptr) return false;
  for (const char *command : COMMANDS) {
    if (strcasecmp(word, command) == 0) return true;
  }
  return false;
}

// argv[0] is the command word itself, not the program's name. The result is the exit status: 0
// when done, 1 on wrong usage or failure.
int TarnModerate(int argc, char **argv) {
  if (argc < 2 || !is_sanction_command(argv[0])) {
    usage();
    return 1;
  }
  std::string command = argv[0];
  for (char &c : command) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string reason;
  if (!open_family(argv[1], reason)) return fail(reason);
  // twit and bans leave before the check for a third argument: bans takes none, and twit counts
  // its own.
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
  SanctionOrder order;
  order.who = argv[2];
  int text_from = 3;
  if (command == "mute" || command == "ban") {
    order.command = command == "mute" ? SanctionCommand::mute : SanctionCommand::ban;
    // Only a word made of digits is a length: "ban dir Bob 3 strikes" gives 3 days and the reason
    // "strikes", while "ban dir Bob spam" leaves the amount at its default and starts the text at
    // argv[3].
    if (argc > 3 && all_digits(argv[3])) {
      order.amount = std::atol(argv[3]);
      text_from = 4;
      // 0 would be the default: refused as any other length out of range.
      if (order.amount == 0) order.amount = -1;
    }
  } else if (command == "kick") {
    // A kick has no length, so a number after the name stays part of the text.
    order.command = SanctionCommand::kick;
  } else {
    // Only unmute and unban can arrive here. Neither takes a text, so further words are refused,
    // not ignored.
    order.command = command == "unmute" ? SanctionCommand::unmute : SanctionCommand::unban;
    if (argc != 3) {
      usage();
      return 1;
    }
  }
  order.reason = joined(argc, argv, text_from);
  std::string said;
  // `said` carries the outcome either way: the error text on failure, otherwise the sentence
  // printed below, which gets its full stop there.
  if (!give_sanction(order, sysop_login(), -1, "", said)) return fail(said);
  std::printf("%s.\n", said.c_str());
  return 0;
}

}  // namespace tarn
