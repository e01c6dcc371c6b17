// Player directory and pages: who is on-line in the family's modules and in
// every LORD game, choosing a target player, pages into LORD mail from the
// menu, and the character screens.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "lorddata/gamepath.h"
#include "lorddata/player.h"

namespace tarn {

void ListTarnOnLine();

// A chosen target player.
struct Target {
  PlayerRecord record{};  // his character; at the fire its plain_name is his handle
  PlayerId id;            // his game and account: who he is on this board
  std::string game;       // his game's LORD directory (a page goes into its mail)
  int node = 0;           // the node he was found on; 0 when found in a game's player list
};
// Why nobody was chosen.
enum class NoTarget { invalid_node, invalid_name, not_on_now, nobody_chosen };
struct TargetLookup {
  std::optional<Target> target;
  NoTarget why = NoTarget::invalid_name;  // when there is no target
};
// "Do you mean <name>?" for a name that only contains the typed text: true
// to take him.
using AskDoYouMean = std::function<bool(const char *name)>;

// The lookup itself, which shows nothing: scope 1 the callers at the fire, 0
// anywhere in the family or on-line in a game. Names are compared case- and
// accent-blind. The kit's game path is left as it was.
TargetLookup find_target(const char *text, int number_is_node, int scope, const AskDoYouMean &ask);
// find_target with the questions asked on screen and, when nobody was
// chosen, the reason shown ("... is an Invalid Name!" and the others).
TargetLookup CheckTarnInput(const char *text, int number_is_node, int scope);
void say_no_target(const char *text, NoTarget why);
// "Do you mean <name> (Y/n) ?" as CheckTarnInput asks it: true for Y or Enter.
// Asked before CheckTarnInput for the same text, a refusal counts as one of
// its own: a caller who refused every question is told "Nobody chosen.".
bool ask_do_you_mean(const char *name);
// A name as names are compared: lower case, code page 437's accented letters
// as their plain ones ("Zoë" is "zoe").
std::string fold_accents(const char *text);
void SendTarnTelegram();
struct PlayerRecord;
void PlayersInfo(const PlayerRecord &record);
void ShowPlayersList(int mode);

// The list of players on-line over the caller's screen: ListTarnOnLine saves
// the screen before it lists, and restore() puts it back.
struct ListedScreen {
  bool shown = false;
  void show();
  void restore();
};

// Asking whom a command is meant for: the prompt, List (shown over the
// screen), Quit or an empty answer, the lookup and, when it finds nobody, why.
// One for every command that asks for a player, at the fire and in the menu.
struct TargetPrompt {
  const char *prompt = "";  // shown before what he types
  int scope = 1;            // as CheckTarnInput's
  int max_length = 20;      // what may be typed
  unsigned char lowest = 32, highest = 127;
  bool in_box = false;  // the menu's prompt box, not the line at the cursor
  // After a refusal: ask again (pages, whispers) or end the choice (actions,
  // ignores). A key to go on follows a refusal when the list was shown, or
  // always with `pause_always`.
  bool ask_again = false;
  bool pause_always = false;
  std::string first_answer;  // typed already (after an action's word)
  // What the command takes itself, after List and Quit and before any
  // lookup (a whisper in one line, a name on the ignore list; with
  // `own_empty` an empty answer too, which otherwise quits): true when it
  // did, and the choice ends without a target.
  std::function<bool(const std::string &typed)> own_answer;
  bool own_empty = false;
};
std::optional<Target> choose_target(const TargetPrompt &prompt, ListedScreen &list);

// Pages to a chosen target, into his game's mail. page_allowed says why not
// when this visit has paged him PAGES_PER_PLAYER times already; send_page
// delivers the three lines at the pace of all the caller sends, and counts
// the page.
bool page_allowed(const Target &target);
void send_page(const Target &target, const char *text1, const char *text2, const char *text3);

// After a target was chosen for a page: true, after saying "<name> is not
// taking pages from you.", when the target ignores the caller.
bool page_refused(const Target &target);

// The page, from choosing whom to the page sent: the menu's (in a box) and
// the fire's (`at_fire`: on the chat line, the text window under the
// caller's handle `sender`) are one.
void page_player(bool at_fire, const char *sender);

// The fixed invitation to the fire, in LORD's mail colours: three 120-byte texts.
void compose_invitation(char *text1, char *text2, char *text3);

}  // namespace tarn
