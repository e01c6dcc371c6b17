// The two character screens of the main menu: the caller's own character in
// full, and every character of the caller's game with the family's
// non-player characters after the players.
#include <cstdio>

#include "directory/directory.h"
#include "doorkit/doorkit.h"
#include "lorddata/player.h"
#include "lorddata/playerlist.h"
#include "screen/screen.h"
#include "state/state.h"

namespace tarn {

namespace {

// Entries to a page. With the four lines of list_heading that makes 22, which leaves room for the
// pause on a 24-row screen.
constexpr int PAGE_LINES = 18;

void print_rule_line() {
  od_printf("`dark green`");
  print_rule();
  od_printf("\n\r");
}

// The spouse's name in the caller's game; a partner whose record is gone or
// deleted counts as no partner.
void spouse_name(const PlayerRecord &record, char *out, std::size_t size) {
  // Written first, so every early return below leaves a valid text in `out`.
  std::snprintf(out, size, "%s", "Not Married");
  // Only negative numbers mean unmarried; 0 is looked up like any other account.
  if (record.married_to == -1 || record.married_to < 0) return;
  PlayerRecord spouse{};
  if (GetPlayerInfo(spouse, record.married_to, SELECT_PLAYER) != 0) return;
  // An empty name or exactly "X" marks the record as gone; a longer name that begins with X still
  // counts.
  if (spouse.plain_name[0] == '\0' || (spouse.plain_name[0] == 'X' && spouse.plain_name[1] == '\0')) return;
  std::snprintf(out, size, "%s", spouse.plain_name);
}

// Prints one row: the skill on the left without a line break, its use points on the right. The
// caller's formats must take exactly one string and one int respectively. Level and uses are
// tested apart, so a level of 0 with 5 uses shows "None" beside 5.
void skill_row(const char *text_form, const char *number_form, int level, int uses) {
  if (level == 0) {
    od_printf(text_form, "None");
  } else {
    od_printf(number_form, level);
  }
  if (uses == 0) {
    od_printf("`DARK GREEN`Use Points         : `BRIGHT GREEN`%-10s\n\r", "None");
  } else {
    od_printf("`DARK GREEN`Use Points           : `BRIGHT GREEN`%-10d\n\r", uses);
  }
}

// Printed again at the top of each page by ShowPlayersList.
void list_heading() {
  od_printf("`bright white`Listing of all LORD Players.\n\r\n\r");
  od_printf("  `bright green`%s   %-20s   %s  %s  %s  %s  %s\n\r", "Number", "Player's Name", "Class",
            "Level", "Experience", "Status", "On Now?");
  print_rule_line();
}

}  // namespace

// Each row of figures is made of two prints: the left one pads its value to 17 characters and
// stays on the line, the right one ends it. A new figure has to keep to that pairing.
void PlayersInfo(const PlayerRecord &record) {
  g_clr_scr();
  od_printf("`bright green`%s's`green` `DARK GREEN`(`BRIGHT GREEN`%s`green`) Information\n\r",
            record.plain_name, record.sex == 0 ? "Male" : "Female");
  print_rule_line();

  char spouse[32];
  spouse_name(record, spouse, sizeof spouse);

  od_printf("`DARK GREEN`  Gems on Hand  : `BRIGHT GREEN`%-17d  ", record.gems);
  od_printf(
      "`DARK GREEN`Hit Points           : `BRIGHT GREEN`%d`Dark Green` of `Bright Green`%d`dark green`\n\r",
      record.hit_points, record.hit_max);
  od_printf("`DARK GREEN`  Gold on hand  : `BRIGHT GREEN`%-17ld`green`  ", static_cast<long>(record.gold));
  od_printf("`DARK GREEN`Gold in bank         : `BRIGHT GREEN`%-10ld`green`\n\r",
            static_cast<long>(record.bank));
  od_printf("`DARK GREEN`  Forest Fights : `BRIGHT GREEN`%-17d`green`  ", record.forest_fights);
  od_printf("`DARK GREEN`Player Fights Left   : `BRIGHT GREEN`%-10d`green`\n\r\n\r", record.player_fights);
  // The precision cuts as well as pads: a name of 20 characters loses its last three instead of
  // pushing the right column out of line.
  od_printf("`DARK GREEN`  Weapon        : `BRIGHT GREEN`%-17.17s`green`  ", record.weapon);
  od_printf("`DARK GREEN`Attack Strength      : `BRIGHT GREEN`%-10d\n\r", record.strength);
  od_printf("`DARK GREEN`  Armour        : `BRIGHT GREEN`%-17.17s`green`  ", record.armour);
  od_printf("`DARK GREEN`Defensive Strength   : `BRIGHT GREEN`%-10d\n\r", record.defence);
  od_printf("`DARK GREEN`  Total Lays    : `BRIGHT GREEN`%-17d`green`  ", record.lays);
  od_printf("`DARK GREEN`Charm                : `BRIGHT GREEN`%-10d\n\r", record.charm);
  od_printf("`DARK GREEN`  Experience    : `BRIGHT GREEN`%-17ld  ", static_cast<long>(record.experience));
  od_printf("`DARK GREEN`Current Player Level : `BRIGHT GREEN`%-10d`green`\n\r", record.level);
  od_printf("`DARK GREEN`  Player Kills  : `BRIGHT GREEN`%-17d`green`  ", record.kills);
  od_printf("`DARK GREEN`Total Game Wins      : `BRIGHT GREEN`%-10d\n\r", record.wins);
  od_printf("`DARK GREEN`  Married to    : `BRIGHT GREEN`%-17.17s  ", spouse);
  od_printf("`DARK GREEN`Number of Your Kids  : `BRIGHT GREEN`%-d\n\r", record.kids);

  od_printf("\n\r`bright green`%42s\n\r", "Player Skills");
  skill_row("`DARK GREEN`  Death Knight   : `BRIGHT GREEN`%-17.17s  ",
            "`DARK GREEN`  Death Knight  : `BRIGHT GREEN`%-17d  ", record.knight_skill, record.knight_uses);
  skill_row("`DARK GREEN`  Mystical       : `BRIGHT GREEN`%-17.17s  ",
            "`DARK GREEN`  Mystical      : `BRIGHT GREEN`%-17d  ", record.mystic_skill, record.mystic_uses);
  skill_row("`DARK GREEN`  Thieving       : `BRIGHT GREEN`%-17.17s  ",
            "`DARK GREEN`  Thieving      : `BRIGHT GREEN`%-17d  ", record.thief_skill, record.thief_uses);

  // Any class other than 1 or 2 is shown as Thieving, the same fallback ShowPlayersList uses.
  od_printf("\n\r`DARK GREEN`  You are currently interested in `bright green`%s`green` Skills.\n\r",
            record.class_ == 1   ? "Warrior"
            : record.class_ == 2 ? "Mystical"
                                 : "Thieving");
  if (record.horse == 1) od_printf("`DARK GREEN`  You are travelling with a `bright green`Horse`green`.\n\r");
  // The fairy is read from the shared `lord`, not from `record`, so this line does not follow the
  // record passed in.
  if (lord.fairy == 1) od_printf("`DARK GREEN`  You currently have a `bright green`Fairy`green`.\n\r");
  od_printf("\n\r");
  // Holds the screen until the caller has read it, since what comes next may draw over it.
  g_pause();
}

void ShowPlayersList(int mode) {
  (void)mode;  // the menu's listing of the whole game is the only one
  // Has to run before the loop, which walks the shared `list`.
  GetPlayersList(1);
  g_clr_scr();
  list_heading();

  int printed = 0;
  int number = 0;
  for (const PlayerListEntry *entry = list; entry != nullptr; entry = entry->next) {
    // Zeroed for each entry, so nothing of the player before can show up in this row.
    PlayerRecord record{};
    // The account alone does not say whose record is meant; the entry's kind chooses between
    // players and non-player characters.
    GetPlayerInfo(record, entry->account, entry->is_npc ? SELECT_NPC : SELECT_PLAYER);
    // The names are padded by hand to six characters, as in "Mage  ", because a width in the
    // format would count the colour code too.
    const char *class_text = record.class_ == 1   ? "`bright blue`Knight"
                             : record.class_ == 2 ? "`magenta`Mage  "
                                                  : "`cyan`Thief ";
    const char *online = record.on_now == 1 ? "`bright flashing red`   Yes" : "`bright black`   No";
    // Only the value 5 counts as dead; all others are shown as alive.
    const char *status = record.dead == 5 ? "`red` Dead " : "`bright white` Alive";
    // Non-player characters show a word in place of a number and do not advance `number`, so the
    // players' numbers run on without gaps. It is a position in this list, not the account.
    if (entry->is_npc) {
      od_printf("`bright green`Teskaran`dark green`   `bright white`%-20s   %s  %3d %12ld %s  %s\n\r",
                record.plain_name, class_text, record.level, static_cast<long>(record.experience), status,
                online);
    } else {
      od_printf(" `bright green`%4d`dark green`) -   `bright white`%-20s   %s  %3d %12ld %s  %s\n\r",
                ++number, record.plain_name, class_text, record.level, static_cast<long>(record.experience),
                status, online);
    }
    // Both kinds of entry count towards the page, so the pause comes after the 18th row, the 36th
    // and so on.
    if (++printed % PAGE_LINES == 0) {
      g_pause();
      g_clr_scr();
      list_heading();
    }
  }
}

}  // namespace tarn
