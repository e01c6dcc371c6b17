// Canned actions and system notices. A keyword picks a row of one table; the
// row's kind says which names go into its text and where the text goes: chat
// lines through Announce, action records through IGMAction. Names reach the
// texts only as data: "%s" in a row is replaced by a name, nothing else in a row
// or a name is interpreted here.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "doorkit/doorkit.h"
#include "lorddata/player.h"
#include "messaging/chatfiles.h"
#include "messaging/exchangefiles.h"
#include "messaging/messaging.h"
#include "messaging/sendermark.h"
#include "state/state.h"

namespace tarn {

namespace {

// Turns a keyword and an actor's name into finished text in the shared buffers line1 to line3 or
// act1 to act3, then sends the group that was filled. ChatAction does the sending: it clears the
// buffers, cleans the names, looks the keyword up among the notices and then in the table, and has
// compose fit most texts to the field size. No keyword fills both groups, so one call makes at
// most one send. is_action_keyword and check_action search the same lists without sending, so a
// caller can ask first whether a word is known and whether it wants a target. Rows that name a
// target take it from the global opponent, which must be set before ChatAction is called.
constexpr const char *NO_TARGET[] = {
    "ANGRY",     "BARK",    "BEAVIS",        "BELCH", "BLUSH",       "BONER", "BUTTHEAD", "BYE",
    "DUNTARRA",  "CHEAT",   "COUGH",         "CRY",   "DROOL",       "DUNCE", "DWEEB",    "ECSTASY",
    "FOODFIGHT", "FOOL",    "GLOW",          "GNOME", "GOODBYE",     "GRIN",  "GROAN",    "GROPE",
    "GROWL",     "GRUMBLE", "WAYFARERSTATS", "HAPPY", "HORNY",       "HUH",   "IGNORE",   "JOKE",
    "LAUGH",     "MEOW",    "MOAN",          "MOSH",  "MUMBLE",      "NOD",   "OUCH",     "PANT",
    "PONDER",    "POUT",    "PURR",          "QUIET", "ROBWAYFARER", "ROCK",  "SAD",      "SCREAM",
    "SERIOUS",   "SHOCK",   "SING",          "SLEEP", "SLITHER",     "SMELL", "SMILE",    "SNICKER",
    "SNEEZE",    "SOB",     "TAGALL",        "UPSET", "WHISTLES",    "YAWN",  "ZOO",      "ZOOM",
};

using K = ActionKind;

// The message table. Texts are the door kit's colour names, the names as "%s"
// (actor first), and the line end. SLEEP and WHISTLES need no target and get
// one-name rows of their own; WAYFARERSTATS and ROBWAYFARER belong to the
// healer's camp of another module and have no row here.
constexpr ActionRow TABLE[] = {
    // One name: the actor.
    {"ANGRY", K::one_name, "`Bright red`%s`red` is very angry!!!\n\r", nullptr},
    {"APPLAUD", K::one_name,
     "`bright white`CLAP CLAP CLAP! `bright yellow`%s`yellow` expresses approval.\n\r", nullptr},
    {"BARK", K::one_name, "`bright yellow`WOOF WOOF! `bright green`%s`dark green` barks like a mad dog.\n\r",
     nullptr},
    {"BEAVIS", K::one_name, "`bright yellow`%s`brown` giggles \"Heh heh, heh heh... cool.\"\n\r", nullptr},
    {"BLUSH", K::one_name, "`bright red`%s`red` blushes a deep shade of crimson.\n\r", nullptr},
    {"BONER", K::one_name, "`bright magenta`%s`magenta` makes a real boner of a blunder.\n\r", nullptr},
    {"BUTTHEAD", K::one_name, "`bright cyan`%s`cyan` snickers \"Uh huh huh... this sucks.\"\n\r", nullptr},
    {"BYE", K::one_name, "`bright cyan`%s`cyan` says \"`bright white`BYE`cyan`\"\n\r", nullptr},
    {"CHEAT", K::one_name, "`bright red`%s`red` is caught cheating at cards again!\n\r", nullptr},
    {"COUGH", K::one_name,
     "`bright white`COUGH COUGH! `bright green`%s`dark green` coughs in the smoke of the fire.\n\r", nullptr},
    {"CRY", K::one_name, "`bright blue`%s`blue` breaks down and cries.\n\r", nullptr},
    {"DROOL", K::one_name, "`bright green`%s`dark green` drools all over the log by the fire.\n\r", nullptr},
    {"DUNCE", K::one_name, "`bright yellow`%s`yellow` puts on the dunce cap and sits in the corner.\n\r",
     nullptr},
    {"DWEEB", K::one_name, "`bright cyan`%s`cyan` pushes up thick glasses and looks like a real dweeb.\n\r",
     nullptr},
    {"ECSTASY", K::one_name, "`bright magenta`%s`magenta` is in a state of pure ecstasy!\n\r", nullptr},
    {"FOOL", K::one_name, "`bright yellow`%s`yellow` capers about like a court fool.\n\r", nullptr},
    {"GLOW", K::one_name, "`Bright White`%s` cyan`is glowing with happiness.\n\r", nullptr},
    {"GOODBYE", K::one_name, "`bright white`\"Good-bye!\" `bright cyan`%s`cyan`.\n\r", nullptr},
    {"GRIN", K::one_name, "`bright green`%s`dark green` grins from ear to ear.\n\r", nullptr},
    {"GROAN", K::one_name, "`bright white`UUUGGHH... `bright green`%s`dark green` groans loudly.\n\r",
     nullptr},
    {"GROPE", K::one_name, "`bright cyan`%s`cyan` gropes around blindly in the dark.\n\r", nullptr},
    {"GROWL", K::one_name, "`bright green`GIRRRRR... `bright red`%s`red` growls menacingly.\n\r", nullptr},
    {"GRUMBLE", K::one_name, "`bright blue`%s`blue` grumbles about the state of the realm.\n\r", nullptr},
    {"HAPPY", K::one_name, "`bright yellow`%s`yellow` is as happy as a lark!\n\r", nullptr},
    {"HORNY", K::one_name, "`bright red`%s`red` is feeling rather frisky tonight.\n\r", nullptr},
    {"HUH", K::one_name, "`bright white`HUH? `bright cyan`%s`cyan` looks totally confused.\n\r", nullptr},
    {"IGNORE", K::one_name, "`bright blue`%s is ignoring everyone.\n\r", nullptr},
    {"JOKE", K::one_name, "`bright green`%s`dark green` tells a joke and laughs at it alone.\n\r", nullptr},
    {"LAUGH", K::one_name, "`Bright red`HA HA HA! `bright green`%s`dark green` laughs out loud.\n\r",
     nullptr},
    {"MEOW", K::one_name, "`bright magenta`MEOW! `magenta`%s meows like a lost kitten.\n\r", nullptr},
    {"MOAN", K::one_name, "`bright blue`%s`blue` lets out a long, low moan.\n\r", nullptr},
    {"MOSH", K::one_name, "`bright red`%s`red` starts a mosh pit around the fire!\n\r", nullptr},
    {"MUMBLE", K::one_name, "`cyan`%s mumbles something nobody can understand.\n\r", nullptr},
    {"NOD", K::one_name, "`bright green`%s`dark green` nods in agreement.\n\r", nullptr},
    {"OUCH", K::one_name, "`bright red`OUCH! `bright green`%s`dark green` is in pain.\n\r", nullptr},
    {"PANT", K::one_name, "`bright yellow`%s`yellow` pants heavily, all out of breath.\n\r", nullptr},
    {"PICK-UP", K::one_name,
     "`bright green`Hey baby. What's your sign?`magenta`%s attempts to pick you up.\n\r", nullptr},
    {"PONDER", K::one_name, "`bright cyan`%s`cyan` ponders the meaning of life.\n\r", nullptr},
    {"POUT", K::one_name, "`bright magenta`%s`magenta` sticks out a lower lip and pouts.\n\r", nullptr},
    {"PURR", K::one_name, "`magenta`%s curls up by the fire and purrs contentedly.\n\r", nullptr},
    {"QUIET", K::one_name, "`bright white`QUIET!! `bright green`%s`green` demands silence.\n\r", nullptr},
    {"ROCK", K::one_name, "`bright white`%s`white` rocks out on an air guitar!\n\r", nullptr},
    {"SAD", K::one_name, "`blue`%s looks very sad today.\n\r", nullptr},
    {"SCREAM", K::one_name, "`bright red`AAAAAAHHHH! `bright white`%s`white` screams as loud as can be.\n\r",
     nullptr},
    {"SERIOUS", K::one_name, "`bright white`%s`white` puts on a very serious face.\n\r", nullptr},
    {"SHOCK", K::one_name, "`bright yellow`%s`yellow` is shocked beyond words!\n\r", nullptr},
    {"SING", K::one_name, "`bright cyan`%s`cyan` sings a merry tune. `bright white`La la la!\n\r", nullptr},
    {"SLEEP", K::one_name, "`blue`%s nods off by the fire. `bright blue`Zzzzz...\n\r", nullptr},
    {"SLITHER", K::one_name, "`bright green`%s`dark green` slithers across the ground like a snake.\n\r",
     nullptr},
    {"SMELL", K::one_name, "`brown`%s sniffs the air. Something smells funny...\n\r", nullptr},
    {"SMILE", K::one_name, "`cyan`%s smiles broadly :))\n\r", nullptr},
    {"SNICKER", K::one_name, "`bright yellow`%s`yellow` snickers quietly.\n\r", nullptr},
    {"SNEEZE", K::one_name, "`bright white`AAAH-CHOOO! `bright green`%s`dark green` sneezes.\n\r", nullptr},
    {"SOB", K::one_name, "`blue`%s sobs quietly into a handkerchief.\n\r", nullptr},
    {"TAGALL", K::one_name,
     "`Bright Green`%s `Dark Green` runs around tagging everyone and giggling uncontrollably!\n\r", nullptr},
    {"UPSET", K::one_name, "`bright red`%s`red` is very upset!\n\r", nullptr},
    {"WHISTLE", K::one_name, "`cyan`%s whistles in awe.\n\r", nullptr},
    {"WHISTLES", K::one_name, "`bright cyan`%s`cyan` whistles a cheerful tune.\n\r", nullptr},
    {"YAWN", K::one_name, "`bright blue`%s`blue` yawns sleepily.\n\r", nullptr},
    {"ZOO", K::one_name, "`Bright blue`%s`blue` thinks this place is a zoo.\n\r", nullptr},

    // Two names: the actor, then the target.
    {"ANGER", K::two_names, "`Bright red`%s`dark red` is trying to anger `bright red`%s`red`.\n\r", nullptr},
    {"ARMWRESTL", K::two_names, "`bright yellow`%s`yellow` arm-wrestles %s across the table.\n\r", nullptr},
    {"BEAT-UP", K::two_names, "`bright red`%s`red` beats the living daylights out of %s!\n\r", nullptr},
    {"BOW", K::two_names, "`bright cyan`%s`cyan` bows deeply before %s.\n\r", nullptr},
    {"BRIBE", K::two_names, "`bright yellow`%s`yellow` slips %s a few gold coins under the table.\n\r",
     nullptr},
    {"BUY", K::two_names, "`bright green`%s`dark green` buys %s a round of ale.\n\r", nullptr},
    {"CARESS", K::two_names, "`bright magenta`%s`magenta` gently caresses %s.\n\r", nullptr},
    {"COMFORT", K::two_names, "`bright blue`%s`blue` comforts %s with kind words.\n\r", nullptr},
    {"CUDDLE", K::two_names, "`bright magenta`%s`magenta` cuddles up to %s by the fire.\n\r", nullptr},
    {"CURTSY", K::two_names, "`bright magenta`%s`magenta` curtsies gracefully to %s.\n\r", nullptr},
    {"DANCE", K::two_names, "`bright cyan`%s`cyan` sweeps %s off into a dance.\n\r", nullptr},
    {"DIP", K::two_names, "`bright magenta`%s`magenta` dips %s low at the end of the dance.\n\r", nullptr},
    {"DORK", K::two_names, "`bright yellow`%s`yellow` calls %s a hopeless dork.\n\r", nullptr},
    {"DROP", K::two_names,
     "`bright cyan`%s`cyan` drops %s for one of the `bright red`L`red`odging `bright red`H`red`ouse`cyan` "
     "residents.\n\r",
     nullptr},
    {"DUEL", K::two_names, "`bright yellow`%s`yellow` challenges %s to a duel.\n\r", nullptr},
    {"EMBRACE", K::two_names, "`bright blue`%s`cyan` embraces %s warmly.\n\r", nullptr},
    {"EXAMINE", K::two_names, "`bright white`%s`white` examines %s from head to toe.\n\r", nullptr},
    {"EXCITE", K::two_names, "`bright red`%s`red` gets %s all excited!\n\r", nullptr},
    {"FEEL", K::two_names, "`bright cyan`%s`cyan` feels the forehead of %s for a fever.\n\r", nullptr},
    {"FLIRT", K::two_names, "`bright magenta`%s`magenta` flirts shamelessly with %s.\n\r", nullptr},
    {"FONDLE", K::two_names, "`magenta`%s fondles the coin purse of %s with great interest.\n\r", nullptr},
    {"FORGIVE", K::two_names, "`bright white`%s`white` forgives %s.\n\r", nullptr},
    {"GLARE", K::two_names, "`bright red`%s`red` glares coldly at %s.\n\r", nullptr},
    {"GOOSE", K::two_names, "`bright yellow`HONK! `bright green`%s`dark green` gooses %s from behind.\n\r",
     nullptr},
    {"GRAB", K::two_names, "`bright green`%s`dark green` grabs %s by the collar.\n\r", nullptr},
    {"GREET", K::two_names, "`bright cyan`%s`cyan` greets %s with a smile.\n\r", nullptr},
    {"HANDSHAKE", K::two_names, "`bright white`%s`white` shakes hands with %s.\n\r", nullptr},
    {"HATE", K::two_names, "`bright red`%s`red` hates %s with a passion!\n\r", nullptr},
    {"HELLO", K::two_names,
     "`bright green`%s`dark green` says \"`bright white`Hello`dark green`\" to %s.\n\r", nullptr},
    {"HIGHFIVE", K::two_names, "`bright yellow`SMACK! `bright green`%s`dark green` gives %s a high five.\n\r",
     nullptr},
    {"HISS", K::two_names, "`bright green`HSSSSS! `green`%s hisses at %s.\n\r", nullptr},
    {"HOSE", K::two_names, "`bright cyan`%s`cyan` hoses %s down with cold water.\n\r", nullptr},
    {"HUG", K::two_names, "`bright blue`%s`cyan` hugs `bright blue`%s`cyan` affectinately\n\r", nullptr},
    {"IMPRESS", K::two_names, "`bright yellow`%s`yellow` tries hard to impress %s.\n\r", nullptr},
    {"JAB", K::two_names, "`bright red`%s`red` jabs %s in the ribs.\n\r", nullptr},
    {"KICK", K::two_names, "`bright red`%s`red` kicks %s in the shins!\n\r", nullptr},
    {"KISS", K::two_names, "`cyan`%s kisses %s on the forehead. How sweet.\n\r", nullptr},
    {"KLEENEX", K::two_names, "`bright white`%s`white` hands %s a tissue.\n\r", nullptr},
    {"LAUGHAT", K::two_names, "`bright red`HA HA! `bright green`%s`dark green` laughs at %s.\n\r", nullptr},
    {"LAUGHWITH", K::two_names, "`bright yellow`%s`yellow` laughs along with %s.\n\r", nullptr},
    {"LIE", K::two_names, "`bright magenta`%s`magenta` tells %s a bold-faced lie.\n\r", nullptr},
    {"LICK", K::two_names, "`bright green`%s`dark green` licks %s on the cheek. Yuck!\n\r", nullptr},
    {"LOOK", K::two_names, "`bright cyan`%s`cyan` looks %s up and down.\n\r", nullptr},
    {"LOVE", K::two_names, "`Bright red`%s loves %s `bright flashing red`very`Bright red` much.\n\r",
     nullptr},
    {"MASSAGE", K::two_names, "`bright blue`%s`blue` gives %s a soothing massage.\n\r", nullptr},
    {"MOON", K::two_names, "`bright white`%s`white` turns around and moons %s!\n\r", nullptr},
    {"NIBBLE", K::two_names, "`bright magenta`%s`magenta` nibbles on the ear of %s.\n\r", nullptr},
    {"NOTICE", K::two_names, "`bright cyan`%s`cyan` finally notices %s.\n\r", nullptr},
    {"NUDGE", K::two_names, "`bright green`%s`dark green` nudges %s with an elbow.\n\r", nullptr},
    {"PET", K::two_names, "`bright yellow`%s`yellow` pets %s on the head.\n\r", nullptr},
    {"PINCH", K::two_names, "`bright red`%s`red` pinches %s. OUCH!\n\r", nullptr},
    {"POINT", K::two_names, "`bright white`%s`white` points at %s and giggles.\n\r", nullptr},
    {"PUNCH", K::two_names, "`bright red`POW! `bright white`%s`white` punches %s in the nose.\n\r", nullptr},
    {"ROSE", K::two_names, "`bright red`%s`red` hands %s a long-stemmed `bright red`rose`red`.\n\r", nullptr},
    {"RUB", K::two_names, "`bright cyan`%s`cyan` rubs the shoulders of %s.\n\r", nullptr},
    {"SALUTE", K::two_names, "`bright blue`%s`blue` snaps to attention and salutes %s.\n\r", nullptr},
    {"SAY MAYBE", K::two_names, "`cyan`%s says \"`bright white`MAYBE`magenta`\" to %s.\n\r", nullptr},
    {"SAY NO", K::two_names, "`cyan`%s says \"`bright white`NO`magenta`\" to %s.\n\r", nullptr},
    {"SAY YES", K::two_names, "`cyan`%s says \"`bright white`YES`magenta`\" to %s.\n\r", nullptr},
    {"SCRATCH", K::two_names, "`bright yellow`%s`yellow` scratches the back of %s.\n\r", nullptr},
    {"SEDUCE", K::two_names, "`bright magenta`%s`magenta` bats long eyelashes at %s.\n\r", nullptr},
    {"SHAKE", K::two_names, "`bright cyan`%s`cyan` grabs %s by the shoulders and shakes hard.\n\r", nullptr},
    {"SHOW", K::two_names, "`bright green`%s`dark green` shows %s something shiny.\n\r", nullptr},
    {"SIT", K::two_names, "`bright blue`%s`blue` sits down next to %s.\n\r", nullptr},
    {"SLAM", K::two_names, "`bright red`%s`red` slams %s to the ground!\n\r", nullptr},
    {"SLAP", K::two_names, "`bright green`SLAP!`magenta`%s disrespectfully slaps %s on the cheek.\n\r",
     nullptr},
    {"SLIME", K::two_names, "`bright green`%s`green` slimes %s with green goo.\n\r", nullptr},
    {"SLIP", K::two_names, "`bright cyan`%s`cyan` slips on a banana peel and lands on %s.\n\r", nullptr},
    {"SMACK", K::two_names, "`bright red`SMACK! `bright white`%s`white` smacks %s upside the head.\n\r",
     nullptr},
    {"SORRY", K::two_names, "`bright blue`%s`blue` tells %s \"I'm sorry.\"\n\r", nullptr},
    {"SPANK", K::two_names, "`bright magenta`%s`magenta` spanks %s for being naughty.\n\r", nullptr},
    {"SPITON", K::two_names, "`bright green`PTOOEY! `green`%s spits on %s.\n\r", nullptr},
    {"SQUEEZE", K::two_names, "`bright magenta`%s`magenta` gives %s a big squeeze.\n\r", nullptr},
    {"STAB", K::two_names, "`bright red`%s`red` stabs %s in the back!\n\r", nullptr},
    {"STARE", K::two_names, "`bright white`%s`white` stares at %s without blinking.\n\r", nullptr},
    {"STROKE", K::two_names, "`bright magenta`%s`magenta` strokes the hair of %s.\n\r", nullptr},
    {"TEASE", K::two_names, "`bright yellow`%s`yellow` teases %s mercilessly.\n\r", nullptr},
    {"TELL", K::two_names, "`bright cyan`%s`cyan` tells %s a tale of the old days.\n\r", nullptr},
    {"THANK", K::two_names, "`bright green`%s`dark green` thanks %s kindly.\n\r", nullptr},
    {"TICKLE", K::two_names, "`bright yellow`%s`yellow` tickles %s until the tears flow.\n\r", nullptr},
    {"TONGUE", K::two_names, "`bright red`%s`red` sticks out a tongue at %s.\n\r", nullptr},
    {"TOUCH", K::two_names, "`bright cyan`%s`cyan` gently touches %s on the arm.\n\r", nullptr},
    {"VOODOO", K::two_names, "`bright magenta`%s`magenta` sticks pins into a voodoo doll of %s.\n\r",
     nullptr},
    {"WAVE", K::two_names, "`bright cyan`%s`cyan` waves at %s.\n\r", nullptr},
    {"WELCOME", K::two_names, "`bright green`%s`dark green` welcomes %s to the fire.\n\r", nullptr},
    {"WHINE", K::two_names, "`bright blue`%s`blue` whines to %s about everything.\n\r", nullptr},
    {"WINK", K::two_names, "`bright yellow`%s`yellow` winks at %s.\n\r", nullptr},
    {"YELL", K::two_names, "`bright red`HEY! `bright white`%s`white` yells at %s.\n\r", nullptr},

    // Fixed: no name.
    {"BELCH", K::fixed, "`bright white`BEEELLLLCCCCHHHH!\n\r", nullptr},
    {"DUNTARRA", K::fixed,
     "`Bright Green`Duntarra `Dark Green` - A clan of Scottish highlanders that are mighty warriors.\n\r",
     nullptr},
    {"Tovin", K::fixed,
     "`bright blue`The author of the Teskara IGMs is an exceptional person, don't you think?\n\r", nullptr},

    // To the target's node only.
    {"Gnome", K::to_target, "`Bright Green`%s `Dark Green` just turned into a Gnome! Can you catch it?\n\r",
     nullptr},
    {"kook", K::to_target, "`Bright Blue`You have been accused of being a foolish and eccentric person!\n\r",
     nullptr},
    {"Koran", K::to_target, "`Bright Green`%s `Dark Green`has enlightened you on the Muslim teachings.\n\r",
     nullptr},
    {"TAG", K::to_target, "`Bright CYAN`%s `cyan` runs away yelling \"You are it!\"\n\r", nullptr},
    {"ZONK", K::to_target, "You have been knocked on the head by `Bright Green`%s`Dark Green`!\n\r", nullptr},
    {"ZOOM", K::to_target, "`Bright Green`%s `Dark Green`flew by you on a modem!\n\r", nullptr},

    // Thrown into the target's action inbox.
    {"CARROT", K::thrown,
     "`Bright Green`%s `Dark Green` threw something `red`reddish-orange`dark green` at you!\n\r",
     "`Dark Green`It might have been some leftovers...\n\r"},

    // With a reply on the actor's own screen; FOODFIGHT names the actor's node.
    {"CATCHGNOME", K::with_reply,
     "`Bright Green`%s `Dark Green` caught a gnome!  The reward wasn't worth the warts.\n\r",
     "`Bright Green`Good job!`dark green`  You caught a gnome!\n\r"},
    {"FOODFIGHT", K::with_reply,
     "`Bright Green`%s `Dark Green` has started a food fight, throw something at node %s!\n\r",
     "`Bright Red`You are going to get it now!\n\r"},
};

// The eight notices, recognised before the table.
enum class Notice { alldead, dead, enter_chat, exit_chat, logoff, logon, page, whisper };
// Ties a keyword to the enumerator that ChatAction switches on. The row carries no text: wording,
// buffer and receiver are chosen in the notice's own case. A new notice therefore needs an
// enumerator, a row and a case; without the case a matched keyword would leave the buffers empty
// and be answered like an unknown word.
struct NoticeRow {
  const char *keyword;
  Notice notice;
};
// These words must differ from each other and from the keywords of TABLE. ChatAction looks here
// first and skips the table on a match, so a table row with the same word could not be reached.
constexpr NoticeRow NOTICES[] = {
    {"ALLDEAD", Notice::alldead},     {"DEAD!USER", Notice::dead},    {"ENTERCHAT!", Notice::enter_chat},
    {"EXITCHAT!", Notice::exit_chat}, {"LOGOFFNOW!", Notice::logoff}, {"LOGONNOW!", Notice::logon},
    {"PAGEUSER", Notice::page},       {"WHISPER", Notice::whisper},
};

// Compares whole words without regard to case: "hug" finds HUG and "KORAN" finds Koran, but "HUGS"
// finds neither. Both pointers must be non-null, which is why the public functions deal with a
// null keyword before they search.
bool same_word(const char *a, const char *b) {
  return strcasecmp(a, b) == 0;
}

// A name as it goes into a text: control bytes dropped, so that a name can
// neither move the caller's cursor nor end a line early.
std::string clean_name(const char *name) {
  std::string out;
  // A null name becomes an empty one, so its "%s" is simply filled with nothing.
  if (name == nullptr) return out;
  for (const char *p = name; *p != '\0'; ++p) {
    // Without the cast, a byte such as 0x82 would be negative where char is signed, fall below
    // 0x20 and be dropped as if it were a control byte.
    const auto c = static_cast<unsigned char>(*p);
    // Blanks and bytes from 0x80 up stay in the name. So do colour delimiters, which is why
    // cut_name has to watch for them when it shortens a name.
    if (c >= 0x20 && c != 0x7F) out += *p;
  }
  return out;
}

// What fills one "%s" of a row: a name (an actor's or a target's handle),
// which may be shortened to make the text fit, or a fixed value (a node
// number, the module's title), which the text exists to give and keeps whole.
struct Fill {
  // Implicit, so that a call can write {actor, target} and have both treated as names that may be
  // shortened.
  Fill(const std::string &name) : text(name) {}  // NOLINT(google-explicit-constructor): a name by default
  // The second argument sets is_name; passing false protects the value from shortening, as for the
  // title and the node number.
  Fill(std::string_view value, bool name) : text(value), is_name(name) {}
  // A view, not a copy: the string behind it must live and stay unchanged until compose returns.
  // In ChatAction the locals and the global fields that the fills point at do so.
  std::string_view text;
  bool is_name = true;
};

// A name cut to `length` characters, never inside a colour description (the
// kit would read the rest of the text as colour words), without blanks left
// at the cut.
std::string_view cut_name(std::string_view name, std::size_t length) {
  // A name that fits is returned untouched, including trailing blanks or an unpaired delimiter;
  // the clean-up below applies only after a real cut.
  if (name.size() <= length) return name;
  name = name.substr(0, length);
  const char delimiter = od_settings.colour_delimiter;
  std::size_t open_at = std::string_view::npos;
  bool inside = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Delimiters come in pairs, so each one flips between inside and outside a colour description,
    // and the position of the latest opening one is remembered. A delimiter of NUL switches this
    // off and the name is cut by length alone.
    if (delimiter != '\0' && name[i] == delimiter) {
      inside = !inside;
      if (inside) open_at = i;
    }
  }
  // Drops the half description from its opening delimiter on. With a backquote as delimiter, "Ann
  // `red`Bo" cut to 7 is "Ann `re"; the description opened at 4, which leaves "Ann ", and the
  // blank goes next, giving "Ann".
  if (inside) name = name.substr(0, open_at);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // May be shorter than the length asked for, even empty when the name starts with a description
  // that was cut through. The composed text then comes out shorter than compose reckoned, not
  // longer.
  return name;
}

// Replaces each "%s" of `pattern` by the next fill. A text too long for a
// 120-byte buffer is fitted by shortening its names, the longest first, so
// that it keeps its meaning and its line end; only what still does not fit
// is cut from its end.
void compose(char *out, const char *pattern, std::initializer_list<Fill> fills) {
  // One byte of the field is kept for the terminating NUL, so a 120-byte field carries 119
  // characters.
  const std::size_t limit = TEXT_FIELD_SIZE - 1;
  // Characters that may not be given up: the pattern's own text, its colour words and line end
  // included, plus the fills that are not names.
  std::size_t fixed = 0;
  // One entry for each name that the pattern really uses, in order of appearance. The second pass
  // relies on this order to find each name's allowance.
  std::vector<std::size_t> lengths;
  auto count = fills.begin();
  for (const char *p = pattern; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      // A "%s" with no fill left counts as nothing and is written as nothing. Fills beyond the
      // last "%s" are ignored, which lets ChatAction hand the actor to rows that have no place for
      // him.
      if (count != fills.end()) {
        if (count->is_name) {
          lengths.push_back(count->text.size());
        } else {
          fixed += count->text.size();
        }
        ++count;
      }
      ++p;
    } else {
      // A percent sign not followed by "s" is ordinary text here, in this pass and in the next;
      // the two must agree or the measured length would be wrong.
      ++fixed;
    }
  }
  std::size_t total = fixed;
  for (std::size_t length : lengths) total += length;
  // Takes one character at a time from whichever name is longest at that moment, so a short name
  // is spared until the long one has come down to its size. With 90 fixed characters and names of
  // 30 and 12 the total is 132; thirteen steps bring the 30 down to 17, and 90 + 17 + 12 is 119.
  // Between equal names the earlier one gives way first.
  while (total > limit && !lengths.empty()) {
    auto longest = std::max_element(lengths.begin(), lengths.end());
    // All names are used up and the fixed part alone is too long. Going on would wrap the unsigned
    // length round to a huge value.
    if (*longest == 0) break;
    --*longest;
    --total;
  }

  std::string text;
  auto next = fills.begin();
  // Counts names only, so it moves apart from `next` when a fixed value stands among the fills.
  std::size_t name_index = 0;
  for (const char *p = pattern; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      if (next != fills.end()) {
        // A name is cut to the allowance worked out above; a fixed value goes in whole and must
        // not advance name_index, since it has no entry in lengths.
        text += next->is_name ? cut_name(next->text, lengths[name_index++]) : next->text;
        ++next;
      }
      ++p;
    } else {
      text += *p;
    }
  }
  // Normally the text fits by now; this also covers the case where emptying every name was not
  // enough.
  fit_text(out, TEXT_FIELD_SIZE, text);
}

}  // namespace

// The span looks at a constant array of static storage, so callers may keep it for as long as the
// program runs.
std::span<const ActionRow> action_table() {
  return TABLE;
}
std::span<const char *const> no_target_keywords() {
  return NO_TARGET;
}

// True for the notice keywords as well as the table's, so a caller that passes on typed words
// cannot tell the two apart by this answer. WAYFARERSTATS and ROBWAYFARER give false, having
// neither a notice nor a row.
bool is_action_keyword(const char *keyword) {
  if (keyword == nullptr) return false;
  for (const NoticeRow &row : NOTICES) {
    if (same_word(keyword, row.keyword)) return true;
  }
  for (const ActionRow &row : TABLE) {
    if (same_word(keyword, row.keyword)) return true;
  }
  return false;
}

// A one-name row names the actor alone, so it needs no target whether or not
// the no-target list names it (APPLAUD, WHISTLE and PICK-UP are not there).
int check_action(const char *keyword) {
  // 1 means that a target is needed, 0 that the actor is enough; a null keyword counts as needing
  // one.
  if (keyword == nullptr) return 1;
  for (const char *word : NO_TARGET) {
    if (same_word(keyword, word)) return 0;
  }
  for (const ActionRow &row : TABLE) {
    if (row.kind == K::one_name && same_word(keyword, row.keyword)) return 0;
  }
  // Rows such as HUG end here, but so do unknown words and the notice keywords. An answer of 1
  // therefore does not show that the word is an action; is_action_keyword has to be asked for
  // that.
  return 1;
}

// Composes and sends the action or notice for `keyword`, with `name` as the actor. target_node is
// used only by PAGEUSER, WHISPER and the to_target and thrown rows; everything else goes to
// NODE_EVERYONE. With include_self at 0 this function also prints on the caller's own screen: the
// second text of a with_reply row, or the "What?!?!" for an unknown word. The value is handed on
// to both sending functions.
void ChatAction(const char *name, const char *keyword, int target_node, std::int16_t include_self,
                int /*reserved*/) {
  // The buffers are shared with the rest of the program and are tested for emptiness below, so
  // text left from an earlier call would be sent again. The clearing comes before the arguments
  // are read, so neither `name` nor `keyword` may point into one of these buffers.
  for (char *buffer : {line1, line2, line3, act1, act2, act3}) std::memset(buffer, 0, TEXT_FIELD_SIZE);
  int chat_target = NODE_EVERYONE;
  int action_target = NODE_EVERYONE;
  std::int16_t action_presence = 1;

  const std::string actor = clean_name(name);
  // Taken from the global opponent on each call, whether or not the row uses it. A two_names row
  // sent before a target was chosen would name whoever is still in there.
  const std::string target = clean_name(opponent.plain_name);
  // This view and the title's look straight into global fields and do not pass through clean_name.
  const std::string_view own_node = node;
  const std::string_view title = od_settings.program_name;
  // An empty word matches no keyword, so a null one takes the same path as an unknown one and
  // same_word is not given a null pointer.
  if (keyword == nullptr) keyword = "";

  const NoticeRow *notice = nullptr;
  for (const NoticeRow &row : NOTICES) {
    if (same_word(keyword, row.keyword)) notice = &row;
  }
  if (notice != nullptr) {
    // Notices sent through IGMAction go with a presence of 0, while a thrown row keeps the 1 set
    // above.
    action_presence = 0;
    switch (notice->notice) {
      case Notice::alldead:
        // Split over two action records because the sentence is longer than one field holds. Both
        // go out in the single IGMAction call below.
        compose(act1, "`Dark Green`You have been killed in the IGM.  Therefore, you are\n\r", {});
        compose(act2, "`Dark Green`being returned to LORD.\n\r", {});
        break;
      case Notice::dead:
        compose(act1, "`Bright Green`%s `Dark Green`has been `bright red`killed!!\n\r", {actor});
        break;
      case Notice::enter_chat:
        compose(act1, "`Bright Green`%s `Dark Green`has sat down to chat!\n\r", {actor});
        break;
      case Notice::exit_chat:
        compose(act1, "`Bright Green`%s `Dark Green`has left the campfire!\n\r", {actor});
        break;
      case Notice::logoff:
        // The title is a fixed value, so only the name is shortened. The pattern has 57 characters
        // of its own; a title of 20 leaves the name 42 of the 119.
        compose(act1, "`Bright Green`%s `Dark Green`has departed `Bright green`%s!\n\r",
                {actor, Fill{title, false}});
        break;
      case Notice::logon:
        compose(act1, "`Bright Green`%s `Dark Green`has arrived at `Bright green`%s!\n\r",
                {actor, Fill{title, false}});
        break;
      case Notice::page:
        compose(act1, "`Bright Green`%s `Dark Green`is paging you from the Tarnwick Chat IGM! \n\r", {actor});
        compose(act2, "`Dark Green`Enter the IGM to chat with others on-line! \n\r", {});
        // A page concerns one node, unlike the other notices that fill the act buffers, which keep
        // NODE_EVERYONE.
        action_target = target_node;
        break;
      // Travels as chat lines, not as an action record. Only the heading is made here; the
      // whispered words themselves are not among this function's arguments.
      case Notice::whisper: {
        // The whisperer's name stands whole: when it leaves the notice too
        // long for one record, the notice goes on in the next one, which the
        // receiver shows on the same row (the first carries no line end).
        const std::string head = "`dark green`...Shhhh...`Bright Green`" + actor;
        const std::string tail = " `Dark Green`whispered the following to you from node `bright green`" +
                                 std::string(own_node) + ".\n\r";
        // The strict comparison leaves room for the NUL. The fixed wording takes 37 characters in
        // the head and 71 in the tail; with a one-digit node number that is 109, so a name of 10
        // makes 119 and stays on one line, while a name of 11 makes 120 and moves the tail to
        // line2.
        if (head.size() + tail.size() < TEXT_FIELD_SIZE) {
          fit_text(line1, TEXT_FIELD_SIZE, head + tail);
        } else {
          fit_text(line1, TEXT_FIELD_SIZE, head);
          fit_text(line2, TEXT_FIELD_SIZE, tail);
        }
        action_presence = 1;
        // Without this the heading would go to NODE_EVERYONE, the default.
        chat_target = target_node;
        break;
      }
    }
  } else {
    for (const ActionRow &row : TABLE) {
      if (!same_word(keyword, row.keyword)) continue;
      switch (row.kind) {
        case ActionKind::one_name:
        case ActionKind::fixed:
          // Both kinds can share the call: a fixed row has no "%s", so the actor passed to it is
          // left out.
          compose(line1, row.text, {actor});
          break;
        case ActionKind::two_names:
          // The order of the fills is the order of the sentence: KICK with Ann and Bob has Ann
          // kicking Bob. A row that needs the target first could not be written with this kind.
          compose(line1, row.text, {actor, target});
          break;
        case ActionKind::to_target:
          compose(line1, row.text, {actor});
          // The text is an ordinary chat line; only the receiver differs from a one_name row. The
          // target's name is not used, since the target is the one reading it.
          chat_target = target_node;
          break;
        case ActionKind::thrown:
          compose(act1, row.text, {actor});
          // The second text goes out without fills, so a "%s" in it would vanish. A thrown row
          // must have a second text, because compose reads it without a null check.
          compose(act2, row.second, {});
          action_target = target_node;
          break;
        case ActionKind::with_reply:
          // FOODFIGHT uses both fills, the node number being kept whole because others need it to
          // throw back. CATCHGNOME has a single "%s", so the number is dropped.
          compose(line1, row.text, {actor, Fill{own_node, false}});
          // Printed through "%s" so that the row's text is not taken as a format string. Like a
          // thrown row, a with_reply row must have its second text.
          if (include_self == 0) od_printf("%s", row.second);
          break;
      }
      // The first row that matches is the only one used, so a later row with the same keyword
      // would have no effect.
      break;
    }
  }

  // Both groups are empty only when nothing matched, as each matched keyword writes line1 or act1.
  // With include_self other than 0 an unknown word passes without a message.
  if (line1[0] == '\0' && act1[0] == '\0' && include_self == 0) od_printf("`Bright red`What?!?!\n\r");
  if (act1[0] != '\0') {
    // Coming and going: a caller may turn these off.
    std::optional<NoticeSends> coming_and_going;
    // Declared outside the inner test so that, once made, the object lives through the IGMAction
    // call and ends with this block. Declared inside the test, it would be gone before the send.
    // Deaths, pages and thrown things are sent without it.
    if (notice != nullptr && (notice->notice == Notice::enter_chat || notice->notice == Notice::exit_chat ||
                              notice->notice == Notice::logon || notice->notice == Notice::logoff)) {
      coming_and_going.emplace();
    }
    // All three buffers are passed each time; those the keyword did not use are empty from the
    // clearing at the top.
    IGMAction(act1, act2, act3, ActionChanges{}, action_target, DELIVER_ACTION, action_presence,
              include_self);
  }
  // Only line1 decides whether chat is sent, so a case that wrote line2 alone would send nothing.
  // The whisper heading keeps to this by filling line1 first.
  if (line1[0] != '\0') Announce(line1, line2, line3, chat_target, include_self);
}

}  // namespace tarn
