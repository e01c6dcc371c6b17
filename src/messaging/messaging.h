// Between nodes: the family's presence and action files (QOR_IGMS.<n>,
// ACTION.<n>), mail into LORD, canned actions and notices, incoming actions
// with the quick heal, the vitality check and the healer's hoard.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

constexpr std::size_t MODULE_PRESENCE_SIZE = 63;
constexpr std::size_t ACTION_RECORD_SIZE = 392;
constexpr std::size_t WAYFARER_SIZE = 62;

constexpr int DELIVER_MAIL = 0;
constexpr int DELIVER_ACTION = 1;

// QOR_IGMS.<n>.
struct ModulePresence {
  char name[21] = "";
  char title[40] = "";
  std::int16_t account = 0;
};
void encode_module_presence(const ModulePresence &presence, std::uint8_t out[MODULE_PRESENCE_SIZE]);
ModulePresence decode_module_presence(const std::uint8_t *bytes, std::size_t size);
// Reads QOR_IGMS.<n> of another node; false when absent or unreadable.
bool read_module_presence(int node_number, ModulePresence &presence);
// Deletes and recreates QOR_IGMS.<own node>; false when it cannot be created.
bool write_module_presence();

// ACTION.<n> records.
struct ActionChanges {
  std::int16_t hit_points = 0, hit_max = 0, charm = 0;
  std::int32_t experience = 0, gold = 0, bank = 0;
  std::int16_t lays = 0, kids = 0, strength = 0, defence = 0, forest_fights = 0, player_fights = 0,
               gems = 0;
};
struct ActionRecord {
  char text1[120] = "", text2[120] = "", text3[120] = "";
  ActionChanges changes;
};
void encode_action_record(const ActionRecord &record, std::uint8_t out[ACTION_RECORD_SIZE]);
ActionRecord decode_action_record(const std::uint8_t bytes[ACTION_RECORD_SIZE]);

void IGMAction(const char *text1, const char *text2, const char *text3, const ActionChanges &changes,
               int target, int delivery, std::int16_t chat_only, std::int16_t include_self);

// Incoming actions.
void ProcessIGMAction(std::int16_t in_chat);
void QuickHeal();

// Canned actions and notices.
int check_action(const char *keyword);
void ChatAction(const char *name, const char *keyword, int target_node, std::int16_t include_self,
                int reserved);

// Vitality check and the healer.
void Alive();
void UpdateWayfarer(std::int32_t gold, std::int16_t gems);

}  // namespace tarn
