// Actions between nodes and what they bring: canned actions and notices
// (ChatAction), incoming actions with the quick heal, the vitality check and
// the healer's hoard. The exchange files they travel in are in
// messaging/exchangefiles.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarn {

constexpr std::size_t WAYFARER_SIZE = 62;

// Incoming actions.
void ProcessIGMAction(std::int16_t in_chat);
// ProcessIGMAction that also says how it went: returns the key that closed the
// notice box (outside the chat room), 0 when none was shown. With `may_ask`
// false a batch that would bring the quick-heal question is left in the inbox
// for a later poll.
int TakeActions(std::int16_t in_chat, bool may_ask);
// Notices of coming and going ("Aldra has sat down to chat!", as plain text)
// said in one line for a caller in reading mode: "Aldra and Tobin have sat
// down to chat; Mirel has left the campfire." Notices of another form come
// back in `others`, as they were.
std::string summarise_comings_and_goings(const std::vector<std::string> &notices,
                                         std::vector<std::string> &others);
void QuickHeal();

// Canned actions and notices.
int check_action(const char *keyword);
// Whether ChatAction knows the keyword (a notice or a row of its table), case ignored.
bool is_action_keyword(const char *keyword);
void ChatAction(const char *name, const char *keyword, int target_node, std::int16_t include_self,
                int reserved);

// The message table of ChatAction, one row per keyword.
enum class ActionKind {
  one_name,    // the actor; to everybody at the fire
  two_names,   // the actor, then the target; to everybody at the fire
  fixed,       // no name; to everybody at the fire
  to_target,   // the actor (or nobody); to the target's node only
  thrown,      // action record with two texts, to the target's inbox
  with_reply,  // to everybody, and a reply on the actor's own screen
};
struct ActionRow {
  const char *keyword;
  ActionKind kind;
  const char *text;    // "%s" stands for the names, in order
  const char *second;  // thrown: the second text; with_reply: the reply
};
std::span<const ActionRow> action_table();
std::span<const char *const> no_target_keywords();

// Vitality check and the healer.
void Alive();
void UpdateWayfarer(std::int32_t gold, std::int16_t gems);

// WAYFARER.DAT, the healer's hoard.
struct WayfarerEntry {
  std::int32_t time = 0;
  std::int32_t count = 0;
};
struct WayfarerState {
  std::int32_t gold = 0;
  std::int16_t gems = 0;
  WayfarerEntry entries[7];
};
void encode_wayfarer(const WayfarerState &state, std::uint8_t out[WAYFARER_SIZE]);
// Fields that lie beyond `size` take the values of a missing file: gold and gems
// 0, entries (now, 0).
WayfarerState decode_wayfarer(const std::uint8_t *bytes, std::size_t size, std::int32_t now);
// A deposit under the limits: a sum above the limit halves the hoard instead.
void deposit_with_healer(WayfarerState &state, std::int32_t gold, std::int16_t gems);
constexpr std::int32_t HEALER_GOLD_LIMIT = 10000000;
constexpr std::int32_t HEALER_GEMS_LIMIT = 3000;

}  // namespace tarn
