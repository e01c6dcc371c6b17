// Incoming actions: the node's action inbox is taken by rename, a badly hurt
// caller is offered a quick heal first when the batch can hurt him, every
// whole record's changes are added to his character and its texts shown
// (outside the chat room in one box for the batch), and the character is
// written back once.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "doorkit/doorkit.h"
#include "lorddata/player.h"
#include "messaging/callerprefs.h"
#include "messaging/exchangefiles.h"
#include "messaging/messaging.h"
#include "messaging/moderation.h"
#include "messaging/recap.h"
#include "messaging/sendermark.h"
#include "messaging/wordfilter.h"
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
  if (saved) put_screen_back(screen);
}

// The most notice lines one box holds; it grows downwards from row 10 and
// keeps its last row (the press-a-key prompt on its frame) above row 25.
constexpr int BOX_LAST_ROW = 24;
constexpr int BOX_LINES_MAX = BOX_LAST_ROW - (WINDOW_TOP + 1);
constexpr int BOX_LINES_MIN = WINDOW_BOTTOM - WINDOW_TOP - 1;

// What a batch of records shows outside the chat room: their texts one after
// the other, in one box (or one saved screen), so that notices that arrive
// together take one key, not one each. Returns the key that closed it.
int show_batch(const std::vector<ActionRecord> &records) {
  std::vector<std::string> lines;
  for (const ActionRecord &record : records) {
    for (const char *text : {record.text1, record.text2, record.text3}) {
      if (text[0] != '\0') lines.push_back(filtered_for_caller(text));
    }
  }
  if (graphical()) {
    int key = 0;
    std::size_t from = 0;
    do {
      const int count = static_cast<int>(std::min<std::size_t>(lines.size() - from, BOX_LINES_MAX));
      const int bottom = WINDOW_TOP + 1 + std::max(count, BOX_LINES_MIN);
      void *window =
          od_window_create(WINDOW_LEFT, WINDOW_TOP, WINDOW_RIGHT, bottom, "Incoming Inter-IGM Announcement",
                           WINDOW_BORDER, WINDOW_TITLE, WINDOW_INSIDE, 0);
      if (window == nullptr) break;
      for (int i = 0; i < count; ++i) {
        od_set_cursor(WINDOW_TOP + 1 + i, 10);
        show_record_text(lines[from + static_cast<std::size_t>(i)].c_str());
      }
      od_set_cursor(bottom, 26);
      od_printf("`dark green`< `bright green`Press any key to continue`dark green` >");
      key = od_get_key(true);
      od_window_remove(window);
      from += static_cast<std::size_t>(count);
    } while (from < lines.size());
    if (key != 0) return key;
  }
  const bool saved = od_save_screen(screen);
  g_clr_scr();
  od_printf("`Bright green`INCOMING INTER-IGM ACTION!\n\r\n\r");
  for (const std::string &text : lines) show_record_text(text.c_str());
  const int key = g_pause_for_key();
  if (saved) put_screen_back(screen);
  return key;
}

// Whether the caller sees a record: what changes his character always shows
// (a game event, not talk); a text from a caller he ignores, or a notice of
// coming and going while he has those off, does not. The sender's mark is in
// the tail of a text field (decoding keeps a field's bytes).
bool record_wanted(const ActionRecord &record) {
  const ActionChanges &c = record.changes;
  const bool changes = c.hit_points != 0 || c.hit_max != 0 || c.charm != 0 || c.experience != 0 ||
                       c.gold != 0 || c.bank != 0 || c.lays != 0 || c.kids != 0 || c.strength != 0 ||
                       c.defence != 0 || c.forest_fights != 0 || c.player_fights != 0 || c.gems != 0;
  if (changes) return true;
  for (const char *text : {record.text1, record.text2, record.text3}) {
    if (const auto mark = get_sender_mark(text)) return wanted_from(mark);
  }
  return true;
}

// A record that takes hit points away is what the quick heal is offered for.
bool can_hurt(const ActionRecord &record) {
  return record.changes.hit_points < 0;
}

bool is_coming_or_going(const ActionRecord &record) {
  for (const char *text : {record.text1, record.text2, record.text3}) {
    if (const auto mark = get_sender_mark(text)) return mark->kind == SenderKind::notice;
  }
  return false;
}

// Plain text through the kit, byte by byte: a name's stray colour delimiter
// is shown, not read.
void show_plain(const std::string &text) {
  for (char c : text) od_putch(static_cast<unsigned char>(c));
}

// A batch at the fire for a caller in reading mode: each record as it comes,
// but a burst of comings and goings in one line, where its first one stood.
void show_read_aloud(const std::vector<ActionRecord> &records) {
  std::vector<std::string> notices;
  for (const ActionRecord &record : records) {
    if (is_coming_or_going(record)) notices.push_back(plain_display_text(record.text1));
  }
  bool summarised = false;
  for (const ActionRecord &record : records) {
    if (notices.size() >= 2 && is_coming_or_going(record)) {
      if (summarised) continue;
      summarised = true;
      std::vector<std::string> others;
      const std::string summary = summarise_comings_and_goings(notices, others);
      od_printf("`Dark Green`");
      if (!summary.empty()) {
        show_plain(summary);
        od_printf("\n\r");
      }
      for (const std::string &other : others) {
        show_plain(other);
        od_printf("\n\r");
      }
      continue;
    }
    show_chat_line_text(record.text1);
    show_chat_line_text(record.text2);
    show_chat_line_text(record.text3);
  }
}

}  // namespace

std::string summarise_comings_and_goings(const std::vector<std::string> &notices,
                                         std::vector<std::string> &others) {
  // What they did, in the order first done, and who did it.
  std::vector<std::pair<std::string, std::vector<std::string>>> deeds;
  for (const std::string &notice : notices) {
    const std::size_t has = notice.rfind(" has ");
    std::string deed = has == std::string::npos ? "" : notice.substr(has + 5);
    while (!deed.empty() && (deed.back() == '!' || deed.back() == ' ' || deed.back() == '.')) deed.pop_back();
    if (has == 0 || has == std::string::npos || deed.empty()) {
      others.push_back(notice);
      continue;
    }
    const std::string name = notice.substr(0, has);
    auto found = std::find_if(deeds.begin(), deeds.end(), [&](const auto &d) { return d.first == deed; });
    if (found == deeds.end()) {
      deeds.push_back({deed, {name}});
    } else {
      found->second.push_back(name);
    }
  }
  std::string line;
  for (const auto &[deed, names] : deeds) {
    if (!line.empty()) line += "; ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) line += i + 1 == names.size() ? " and " : ", ";
      line += names[i];
    }
    line += (names.size() > 1 ? " have " : " has ") + deed;
  }
  if (!line.empty()) line += ".";
  return line;
}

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
  TakeActions(in_chat, true);
}

int TakeActions(std::int16_t in_chat, bool may_ask) {
  // A batch is applied whole: a kick that comes while it asks or shows
  // something waits until it is done.
  const PromptCheckPause whole_batch;
  const std::string inbox = own_node_file("ACTION.");
  const std::string taken = own_node_file("ACTTEMP.");
  if (!file_exists(inbox.c_str())) {
    od_set_attrib(PLAIN_GREEN);
    return 0;
  }
  // A sender holds the inbox while it appends; then the poll ends and the next
  // one tries again. Once we hold it, renaming it hands the batch to us: a
  // sender waiting for the old name fails its identity re-check and starts a
  // new inbox for the next poll.
  StreamPtr file = try_open_exclusive(inbox.c_str());
  if (!file) return 0;

  // The whole batch is read first: what it holds decides whether the heal
  // is offered. A piece shorter than a record at the end was left by a
  // writer that died.
  std::vector<ActionRecord> records;
  std::uint8_t bytes[ACTION_RECORD_SIZE];
  while (file->read(bytes, sizeof bytes) == sizeof bytes) records.push_back(decode_action_record(bytes));
  // Offered before a batch that can hurt him, once; notices that change
  // nothing never ask. Where no question may be asked now (he is typing a
  // line, and his keys would answer it) the batch stays in the inbox.
  const bool offer = badly_hurt() && std::any_of(records.begin(), records.end(), can_hurt);
  if (offer && !may_ask) return 0;

  if (file_exists(taken.c_str())) remove_file(taken.c_str());  // left by a run that ended midway
  if (!file->rename_name(taken.c_str())) return 0;

  if (offer) offer_quick_heal(in_chat);

  for (const ActionRecord &record : records) apply_changes(record.changes);
  // What the caller does not hear is left out of what is shown.
  refresh_own_prefs();
  std::vector<ActionRecord> heard;
  std::copy_if(records.begin(), records.end(), std::back_inserter(heard), record_wanted);
  int key = 0;
  if (in_chat != 0 && reading_mode()) {
    show_read_aloud(heard);
  } else if (in_chat != 0) {
    for (const ActionRecord &record : heard) {
      for (const char *text : {record.text1, record.text2, record.text3})
        show_chat_line_text(filtered_for_caller(text).c_str());
    }
  } else if (!heard.empty()) {
    key = show_batch(heard);
  }
  // act1..act3 hold the last record's texts, as they always have.
  if (!records.empty()) {
    std::copy(std::begin(records.back().text1), std::end(records.back().text1), act1);
    std::copy(std::begin(records.back().text2), std::end(records.back().text2), act2);
    std::copy(std::begin(records.back().text3), std::end(records.back().text3), act3);
  }
  if (!file->remove_name()) od_log_write(("ERROR Deleting: " + taken).c_str());
  file->close();

  WritePlayerInfo(player, player.account, SELECT_PLAYER);
  od_set_attrib(PLAIN_GREEN);
  return key;
}

}  // namespace tarn
