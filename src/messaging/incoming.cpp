// Incoming actions: the node's action inbox is taken by rename, a badly hurt
// caller is offered a quick heal first, every whole record's changes are added
// to his character and its texts shown, and the character is written back once.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "doorkit/doorkit.h"
#include "lorddata/player.h"
#include "messaging/messaging.h"
#include "screen/screen.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

constexpr int WINDOW_LEFT = 9, WINDOW_TOP = 10, WINDOW_RIGHT = 71, WINDOW_BOTTOM = 14;
constexpr int WINDOW_BORDER = 0x02, WINDOW_TITLE = 0x0A, WINDOW_INSIDE = 0x02;
constexpr int PLAIN_GREEN = 0x02;

bool graphical() {
  return od_settings.term_ansi || od_settings.term_avatar || od_settings.term_rip;
}

// Hurt badly enough to be offered a heal before the actions land.
bool badly_hurt() {
  const int divisor = player.level + 2;
  if (divisor <= 0) return false;  // no real level; nothing to judge by
  return player.hit_points < player.hit_max / divisor;
}

// Changes are added as they come, without any game limits; only the width of
// the field bounds them, so that a huge change cannot wrap round to its opposite.
template <typename Field>
void add_change(Field &field, std::int64_t change) {
  const std::int64_t sum = static_cast<std::int64_t>(field) + change;
  field = static_cast<Field>(
      std::clamp<std::int64_t>(sum, std::numeric_limits<Field>::min(), std::numeric_limits<Field>::max()));
}

void apply_changes(const ActionChanges &c) {
  add_change(player.hit_points, c.hit_points);
  add_change(player.hit_max, c.hit_max);
  add_change(player.charm, c.charm);
  add_change(player.experience, c.experience);
  add_change(player.gold, c.gold);
  add_change(player.bank, c.bank);
  add_change(player.lays, c.lays);
  add_change(player.kids, c.kids);
  add_change(player.strength, c.strength);
  add_change(player.defence, c.defence);
  add_change(player.forest_fights, c.forest_fights);
  add_change(player.player_fights, c.player_fights);
  add_change(player.gems, c.gems);
}

const char *const WARNING_LINE =
    "`Bright Red flashing`Warning!`Dark Green` Incoming action and your hit points are low. "
    "(`Bright green`%d `dark green`of `Bright green` %d`dark green`)\n\r";
const char *const HEAL_QUESTION =
    "`Dark Green`Do you want to Quick Heal (`Bright Green`Y`dark green`/`bright green`n`dark green`)? : ";

void offer_quick_heal(std::int16_t in_chat) {
  void *window = nullptr;
  bool saved = false;
  if (in_chat == 0 && graphical()) {
    window = od_window_create(WINDOW_LEFT, WINDOW_TOP, WINDOW_RIGHT, WINDOW_BOTTOM, "Warning", WINDOW_BORDER,
                              WINDOW_TITLE, WINDOW_INSIDE, 0);
  }
  if (window != nullptr) {
    od_set_cursor(11, 10);
    od_printf("`Bright Red flashing`Warning!`Dark Green` Incoming action and your hit points are low. \n\r");
    od_set_cursor(12, 10);
    od_printf("(`Bright green`%d `dark green`of `Bright green` %d`dark green`)\n\r", player.hit_points,
              player.hit_max);
    od_set_cursor(13, 10);
    od_printf("%s", HEAL_QUESTION);
  } else {
    if (in_chat == 0) {
      saved = od_save_screen(screen);
      g_clr_scr();
    }
    od_printf(WARNING_LINE, player.hit_points, player.hit_max);
    od_printf("%s", HEAL_QUESTION);
  }
  const char answer = od_get_answer("YN\r");
  od_printf("`Bright Green`%c\n\r", answer);
  if (window != nullptr) od_window_remove(window);
  if (answer != 'N') QuickHeal();
  if (saved) od_restore_screen(screen);
}

void show_record(std::int16_t in_chat) {
  if (in_chat != 0) {
    show_record_text(act1);
    show_record_text(act2);
    show_record_text(act3);
    return;
  }
  void *window = nullptr;
  if (graphical()) {
    window =
        od_window_create(WINDOW_LEFT, WINDOW_TOP, WINDOW_RIGHT, WINDOW_BOTTOM,
                         "Incoming Inter-IGM Announcement", WINDOW_BORDER, WINDOW_TITLE, WINDOW_INSIDE, 0);
  }
  if (window != nullptr) {
    od_set_cursor(11, 10);
    show_record_text(act1);
    od_set_cursor(12, 10);
    show_record_text(act2);
    od_set_cursor(13, 10);
    show_record_text(act3);
    od_set_cursor(14, 26);
    od_printf("`dark green`< `bright green`Press any key to continue`dark green` >");
    od_get_key(true);
    od_window_remove(window);
    return;
  }
  const bool saved = od_save_screen(screen);
  g_clr_scr();
  od_printf("`Bright green`INCOMING INTER-IGM ACTION!\n\r\n\r");
  show_record_text(act1);
  show_record_text(act2);
  show_record_text(act3);
  pause();
  if (saved) od_restore_screen(screen);
}

}  // namespace

void QuickHeal() {
  if (player.hit_points >= player.hit_max) {
    od_printf("`Dark Green`You look healthy to me!\n\r");
    return;
  }
  const std::int64_t missing = static_cast<std::int64_t>(player.hit_max) - player.hit_points;
  // 10 gold per hit point and level; no level (or a nonsense one) heals free.
  const std::int64_t price =
      std::max<std::int64_t>(0, static_cast<std::int64_t>(player.level) * missing * 10);
  // Money owed (a negative pouch or account) pays for nothing.
  const std::int64_t pouch = std::max<std::int32_t>(player.gold, 0);
  const std::int64_t account = std::max<std::int32_t>(player.bank, 0);

  std::int64_t from_pouch = 0;
  std::int64_t from_bank = 0;
  std::int64_t healed = missing;
  if (pouch >= price) {
    from_pouch = price;
  } else if (pouch + account >= price) {
    from_pouch = pouch;
    from_bank = price - pouch;
  } else {
    // price > pouch + account >= 0, so the level is positive here.
    healed = (pouch + account) / (10 * static_cast<std::int64_t>(player.level));
    from_pouch = pouch;
    from_bank = account;
  }
  player.gold = static_cast<std::int32_t>(player.gold - from_pouch);
  player.bank = static_cast<std::int32_t>(player.bank - from_bank);
  player.hit_points = static_cast<std::int16_t>(player.hit_points + healed);

  od_printf(
      "`Dark Green`You spent`Bright Green` %ld `dark green`gold to heal `Bright green`%d `dark green`hit "
      "points. (`Bright green` %d`Dark green` of `Bright green`%d`Dark Green`).\n\r",
      static_cast<long>(from_pouch + from_bank), static_cast<int>(healed), player.hit_points, player.hit_max);
  if (from_bank > 0) {
    od_printf("`Bright Green`%ld`dark green` gold was withdrawn from your bank account for the healing.\n\r",
              static_cast<long>(from_bank));
  }
}

void ProcessIGMAction(std::int16_t in_chat) {
  const std::string inbox = own_node_file("ACTION.");
  const std::string taken = own_node_file("ACTTEMP.");
  if (!file_exists(inbox.c_str())) {
    od_set_attrib(PLAIN_GREEN);
    return;
  }
  // A sender holds the inbox while it appends; then the poll ends and the next
  // one tries again. Once we hold it, renaming it hands the batch to us: a
  // sender waiting for the old name fails its identity re-check and starts a
  // new inbox for the next poll.
  StreamPtr file = try_open_exclusive(inbox.c_str());
  if (!file) return;
  if (file_exists(taken.c_str())) remove_file(taken.c_str());  // left by a run that ended midway
  if (!file->rename_name(taken.c_str())) return;

  if (badly_hurt()) offer_quick_heal(in_chat);

  // The taken file is ours alone; it is read through the handle that took it.
  file->seek(0);
  std::uint8_t bytes[ACTION_RECORD_SIZE];
  // A piece shorter than a record at the end was left by a writer that died.
  while (file->read(bytes, sizeof bytes) == sizeof bytes) {
    const ActionRecord record = decode_action_record(bytes);
    std::copy(std::begin(record.text1), std::end(record.text1), act1);
    std::copy(std::begin(record.text2), std::end(record.text2), act2);
    std::copy(std::begin(record.text3), std::end(record.text3), act3);
    apply_changes(record.changes);
    show_record(in_chat);
  }
  if (!file->remove_name()) od_log_write(("ERROR Deleting: " + taken).c_str());
  file->close();

  WritePlayerInfo(player, player.account, SELECT_PLAYER);
  od_set_attrib(PLAIN_GREEN);
}

}  // namespace tarn
