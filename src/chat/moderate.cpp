// The moderators' "/M" at the fire, for the accounts TARNWICK.CFG names in
// `Moderators`: the sysop's mute, kick, ban, unmute and unban, and the list
// of mutes and bans, given the way the command line gives them (and logged
// the same way, under the moderator's name). The caller's own switch of the
// sysop's word filter ("/filter") is here too.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "chat/room.h"
#include "doorkit/doorkit.h"
#include "lorddata/player.h"
#include "messaging/boardclock.h"
#include "messaging/callerprefs.h"
#include "messaging/exchangefiles.h"
#include "messaging/moderation.h"
#include "messaging/moderators.h"
#include "messaging/wordfilter.h"
#include "state/state.h"

namespace tarn {

namespace {

constexpr int WHO_TYPED_MAX = 40;
constexpr int REASON_TYPED_MAX = 70;

// The buffer has one byte more than max_length for the closing NUL and starts zeroed, so plain
// Enter gives an empty string. Only characters from low to high are accepted.
std::string ask(const char *question, int max_length, unsigned char low = 32, unsigned char high = 254) {
  od_printf("`Dark Green`%s `Bright Green`", question);
  std::vector<char> typed(static_cast<std::size_t>(max_length) + 1, '\0');
  od_input_str(typed.data(), max_length, low, high);
  return typed.data();
}

// Entries are filtered in a local copy, and nothing is written back here. Ended sanctions are
// dropped against the board's clock first, so what is shown is still in force.
void list_sanctions_here() {
  SanctionList list = read_sanctions();
  drop_ended(list, board_now());
  int shown = 0;
  for (const SanctionEntry &e : list.entries) {
    // Entries of another kind are neither shown nor counted, so a list holding only those still
    // ends in the "Nobody" line.
    if (e.kind != Sanction::mute && e.kind != Sanction::ban) continue;
    od_printf("`bright green`%s `dark green`", e.kind == Sanction::mute ? "Mute" : "Ban ");
    // Stored text goes through show_record_text because od_printf would act on backquote colour
    // codes even in an argument.
    show_record_text(e.name.c_str());
    // An until of 0 marks a sanction without an end, so it must not reach when_text as a time.
    od_printf(" (account %d) %s", e.account,
              e.until == 0 ? "until lifted" : ("until " + when_text(e.until)).c_str());
    if (!e.reason.empty()) {
      od_printf(", why: ");
      show_record_text(e.reason.c_str());
    }
    od_printf("\n\r");
    ++shown;
  }
  if (shown == 0) od_printf("`Dark Green`Nobody is muted or banned.\n\r");
}

}  // namespace

bool ModeratorHere() {
  return is_moderator(read_moderators(), read_games(), thisgamepath, player.account, player.plain_name);
}

// False means only that the caller is no moderator, and nothing has been printed then. Quitting,
// listing and a refused order all return true.
bool ModerateAtFire() {
  if (!ModeratorHere()) return false;
  od_printf(
      "`Dark Green`Moderate: (`bright green`M`dark green`)ute, (`bright green`K`dark green`)ick, "
      "(`bright green`B`dark green`)an, (`bright green`U`dark green`)nmute, u(`bright green`N`dark "
      "green`)ban, (`bright green`L`dark green`)ist, (`bright green`Q`dark green`)uit: `Bright Green`");
  // od_get_answer waits for one of these keys and returns it as spelled here, so the tests below
  // need only capitals.
  const char key = od_get_answer("MKBUNLQ\r");
  od_printf("%c\n\r", key == '\r' ? 'Q' : key);
  if (key == 'L') {
    list_sanctions_here();
    return true;
  }
  if (key == 'Q' || key == '\r') return true;

  SanctionOrder order;
  // L, Q and Enter have already returned, so the last arm can only be N. A new menu letter needs
  // its own arm or it would become an unban.
  order.command = key == 'M'   ? SanctionCommand::mute
                  : key == 'K' ? SanctionCommand::kick
                  : key == 'B' ? SanctionCommand::ban
                  : key == 'U' ? SanctionCommand::unmute
                               : SanctionCommand::unban;
  order.who = ask("Whom? Handle, node, LORD name or game:account (Enter quits):", WHO_TYPED_MAX, 32, 127);
  if (order.who.empty()) return true;
  if (order.command == SanctionCommand::mute || order.command == SanctionCommand::ban) {
    const bool mute = order.command == SanctionCommand::mute;
    // Only digits are let through, six at most, so atol sees no sign and at most 999999. Enter
    // gives 0, "15" gives 15, and "0" or "000" gives -1. The unit is minutes for a mute, days for
    // a ban.
    const std::string amount = ask(
        mute ? "For how many minutes (Enter: 10)?" : "For how many days (Enter: until lifted)?", 6, '0', '9');
    order.amount = amount.empty() ? 0 : std::atol(amount.c_str());
    // 0 typed is no length at all, not the default.
    if (!amount.empty() && order.amount == 0) order.amount = -1;
  }
  // Unlike an empty name, an empty reason does not cancel the order.
  if (order.command == SanctionCommand::mute || order.command == SanctionCommand::kick ||
      order.command == SanctionCommand::ban)
    order.reason = ask("Why (told to him and logged)?", REASON_TYPED_MAX);

  const std::string by = std::string("moderator ") + player.plain_name + " (account " +
                         std::to_string(player.account) + ", node " + node + ")";
  std::string said;
  // The call fills said on success and on refusal alike; only a success is logged here.
  if (give_sanction(order, by, player.account, player.plain_name, said)) {
    od_printf("`Bright Green`");
    show_record_text(said.c_str());
    od_printf(".\n\r");
    od_log_write(("Moderator: " + said).c_str());
  } else {
    od_printf("`Bright Red`Not done: ");
    show_record_text(said.c_str());
    od_printf(".\n\r");
  }
  return true;
}

void toggle_word_filter() {
  if (!word_filter_on()) {
    od_printf("`Dark green`This board filters no words.\n\r");
    return;
  }
  // The change flips the stored value rather than setting one, so each call reverses the last.
  const bool saved = change_own_prefs([](CallerPrefs &prefs) { prefs.filter_off = !prefs.filter_off; });
  // The setting is read again after the change, so the message tells what is in force even when
  // saving failed.
  if (own_prefs().filter_off) {
    od_printf(
        "`Dark green`The sysop's word filter is now `Bright green`Off`dark green` for you: you see lines as "
        "they were said.\n\r");
  } else {
    od_printf("`Dark green`The sysop's word filter is now `Bright green`On`dark green` for you.\n\r");
  }
  if (!saved) od_printf("`Bright Red`It could not be saved: it holds for this visit only.\n\r");
}

}  // namespace tarn
