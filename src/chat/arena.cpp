// The chat room: sitting down at the fire under a handle, the polling loop
// that shows what arrives and dispatches the caller's keys, typing a chat
// line, and leaving. Lines travel through the inboxes of chatfiles.cpp; the
// slash commands are in commands.cpp.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chat/chat.h"
#include "chat/room.h"
#include "directory/directory.h"
#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "lorddata/player.h"
#include "messaging/callerprefs.h"
#include "messaging/channelpeople.h"
#include "messaging/chatfiles.h"
#include "messaging/chatline.h"
#include "messaging/exchangefiles.h"
#include "messaging/messaging.h"
#include "messaging/moderation.h"
#include "messaging/pace.h"
#include "messaging/recap.h"
#include "messaging/transcript.h"
#include "messaging/wordfilter.h"
#include "screen/screen.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "wait/mswait.h"

namespace tarn {

namespace {

// When the relay's health is next looked at, on the kit's clock; 0 while no
// relay has been seen on this board. An idle pass comes round by then, so
// that a relay that died is told at the fire within a look or two.
std::uint64_t next_relay_look_ms = 0;

// The board's relay, looked at every few seconds at the fire: a relay that
// dies (its TARNIRC.DAT there but held by nobody) is told once, and its
// return once. One that stops and says so at the fire removes the file.
class RelayWatch {
 public:
  // A line to show when the link changed since the last look, else empty.
  std::string look() {
    const std::uint64_t now = odk::now_ms();
    if (now < next_) return "";
    next_ = now + LOOK_EVERY_MS;
    const RelayHealth health = relay_health(channel_);
    std::string line;
    if (last_ == RelayHealth::up && health == RelayHealth::down)
      line = "The link to IRC " + channel_ + " is down";
    if (last_ == RelayHealth::down && health == RelayHealth::up)
      line = "The link to IRC " + channel_ + " is back.";
    if (health != RelayHealth::none) last_ = health;
    next_relay_look_ms = last_ == RelayHealth::none || channel_.empty() ? 0 : next_;
    return channel_.empty() ? "" : line;
  }

 private:
  static constexpr std::uint64_t LOOK_EVERY_MS = 5000;
  std::uint64_t next_ = 0;
  RelayHealth last_ = RelayHealth::none;
  std::string channel_;
};

// The topic of the IRC channel the fire is joined to, when it has one: one
// short row as the caller sits down.
void show_channel_topic() {
  ChannelPeople people;
  if (!read_channel_people(people) || !people.linked || people.topic.empty()) return;
  const std::string head = "The topic of IRC " + people.channel + ": ";
  constexpr std::size_t ROW = 79;
  if (head.size() + 8 > ROW) return;
  std::string topic = people.topic;
  if (head.size() + topic.size() > ROW) topic = topic.substr(0, ROW - head.size() - 1) + "~";
  od_printf("`Cyan`The topic of IRC ");
  show_record_text(people.channel.c_str());
  od_printf("`cyan`: `bright cyan`");
  show_record_text(topic.c_str());
  od_printf("\n\r");
}

constexpr int LINE_MAX_TYPED = 70;
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_ENTER = 13;

// What a chat line may hold: printable ASCII and the letters and symbols of
// code page 437 (accented letters, Greek, the box and block characters), the
// same bytes a stored line may carry. 255 is the code page's invisible blank.
bool is_line_character(int key) {
  return (key >= 32 && key <= 127) || (key >= 128 && key <= 254);
}

void own_file_path(char *out, std::size_t size, const char *stem) {
  std::snprintf(out, size, "%s%s.%s", doorpath, stem, node);
}

// The wait at the end of a pass. mswait ends early when the caller types or
// one of this node's inboxes is written. Where those wake-ups can be trusted
// nothing can arrive unnoticed, so an idle pass need not come round every poll
// time: waking up costs a node something even when it finds nothing to do,
// and callers sitting idle at the fire would load the machine for nothing.
// It comes round when the kit has something due (a minute of the caller's
// time, the inactivity warning), at the latest after mswait's longest wait.
// Elsewhere (a network file system) the poll time is what bounds the delay of
// a line.
class PassWait {
 public:
  PassWait() : trusted_(mswait_wakeups_trusted()) {}

  // Returns a key already waiting in the kit's queue (it would not wake
  // mswait), or 0 after the wait.
  int operator()() const {
    int queued = od_get_key(false);
    if (queued != 0) return queued;
    if (polltime <= 0) {
      // No poll interval: sleep until a key or an inbox write arrives, or
      // something of the caller's may leave. The kit's housekeeping still
      // runs when it is due.
      while (!mswait(until_send(mswait_idle_ms(SHORTEST_WAIT_MS)))) {
        queued = od_get_key(false);
        if (queued != 0) return queued;
        if (next_send_ms() == 0) break;
      }
    } else {
      mswait(until_send(trusted_ ? mswait_idle_ms(polltime)
                                 : static_cast<std::uint16_t>(std::min<int>(polltime, LONGEST_WAIT_MS))));
    }
    od_kernel();
    return 0;
  }

 private:
  // No longer than until the next of the caller's waiting sends may leave.
  static std::uint16_t until_send(std::uint16_t wait) {
    // The end of a mute is told when due.
    if (const long mute = mute_left_ms(); mute >= 0)
      wait = static_cast<std::uint16_t>(std::min<long>(wait, std::max<long>(mute, SHORTEST_WAIT_MS)));
    if (next_relay_look_ms != 0) {
      const std::uint64_t now = odk::now_ms();
      const long look = next_relay_look_ms > now ? static_cast<long>(next_relay_look_ms - now) : 0;
      wait = static_cast<std::uint16_t>(std::min<long>(wait, std::max<long>(look, SHORTEST_WAIT_MS)));
    }
    const long next = next_send_ms();
    if (next < 0) return wait;
    return static_cast<std::uint16_t>(std::min<long>(wait, std::max<long>(next, SHORTEST_WAIT_MS)));
  }

  static constexpr int SHORTEST_WAIT_MS = 20;  // mswait does not sleep for 10 ms or less
  static constexpr int LONGEST_WAIT_MS = 30000;
  bool trusted_;
};

// "Send: " and the text typed so far, the cursor after it. The text goes out
// as typed: a colour delimiter in it is shown, not read.
void show_typed(const std::string &text) {
  od_printf("`bright yellow`Send: `bright green`");
  for (char c : text) od_putch(static_cast<unsigned char>(c));
}

// Where a typed line's colour descriptions are: [start, end] of each
// delimiter pair; a delimiter without its partner is text.
std::vector<std::pair<std::size_t, std::size_t>> colour_spans(const std::string &text) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  const char delimiter = od_settings.colour_delimiter;
  for (std::size_t open = text.find(delimiter); open != std::string::npos;
       open = text.find(delimiter, open)) {
    const std::size_t close = text.find(delimiter, open + 1);
    if (close == std::string::npos) break;
    spans.emplace_back(open, close);
    open = close + 1;
  }
  return spans;
}

// The characters of a typed line the others see.
int visible_length(const std::string &text) {
  int hidden = 0;
  for (const auto &[open, close] : colour_spans(text)) hidden += static_cast<int>(close - open + 1);
  return static_cast<int>(text.size()) - hidden;
}

// The last blank that is not inside a colour description.
std::size_t last_blank_outside_colours(const std::string &text) {
  const auto spans = colour_spans(text);
  for (std::size_t blank = text.rfind(' '); blank != std::string::npos && blank > 0;
       blank = text.rfind(' ', blank - 1)) {
    const bool inside = std::any_of(spans.begin(), spans.end(),
                                    [blank](const auto &s) { return s.first < blank && blank < s.second; });
    if (!inside) return blank;
  }
  return std::string::npos;
}

// The last colour description of a line, which holds at its end.
std::string colour_at_end(const std::string &text) {
  const auto spans = colour_spans(text);
  if (spans.empty()) return "";
  return text.substr(spans.back().first, spans.back().second - spans.back().first + 1);
}

// Composes a typed line under the handle and sends it to the whole fire,
// unless it is empty or only blanks (however many), at the pace of all he
// sends.
void send_line(const ChatRoomState &room, const std::string &text) {
  if (text.find_first_not_of(' ') == std::string::npos || visible_length(text) == 0) return;
  if (refused_by_word_filter(text)) return;

  // max_line_length keeps this within one inbox record.
  std::string composed = chat_line(room.handle, text);
  // Lines that come faster than the pace wait their turn and leave while
  // the caller goes on typing; with echo on each comes back as it leaves.
  Outgoing send;
  send.shown = text;
  send.deliver = [composed] { Announce(composed.c_str(), "", "", NODE_EVERYONE, 0); };
  send_paced(std::move(send));
}

// With LiveTyping, what arrives while a line is typed is shown at once, above
// the unfinished line: it is taken off the screen, the inboxes are shown where
// it stood, and it is drawn again below them, so nothing lands inside it. In
// reading mode what arrives goes below the unfinished part instead, which is
// neither taken off nor said again.
class LiveArrivals {
 public:
  LiveArrivals() : chat_inbox_(own_node_file("CHAT.")), action_inbox_(own_node_file("ACTION.")) {}

  // The next key; meanwhile shows what arrives above `text`.
  int next_key(const std::string &text, const PassWait &wait) {
    for (;;) {
      int key = od_get_key(false);
      if (key != 0) return key;
      show_arrivals(text);
      // The bar counts his lines that wait, those that left meanwhile too.
      show_waiting_on_bar();
      key = wait();
      if (key != 0) return key;
    }
  }

 private:
  // An inbox as it stands: absent, or a given file with given contents.
  struct Seen {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const Seen &) const = default;
  };
  static Seen look_at(const std::string &path) {
    Seen seen;
    struct stat status {};
    if (::stat(resolve_path(path.c_str()).c_str(), &status) != 0) return seen;
    seen.present = true;
    seen.device = status.st_dev;
    seen.inode = status.st_ino;
    seen.size = status.st_size;
    seen.changed_ns = static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    return seen;
  }

  void show_arrivals(const std::string &text) {
    const bool sending = next_send_ms() == 0;
    Seen chat = look_at(chat_inbox_);
    const Seen action = look_at(action_inbox_);
    // An inbox that could not be taken last time and has not changed since
    // (held by another program, unreadable) is left for the loop after the
    // line: taking the line off the screen for it on every wait would only
    // make it flicker.
    const bool fresh =
        sending || (chat.present && !(chat == stuck_chat_)) || (action.present && !(action == stuck_action_));
    if (!fresh) return;

    if (reading_mode()) {
      // Read aloud, what arrives starts a line of its own below what he
      // typed so far, which stays as it is: it is not said again.
      int row = 0, col = 0;
      od_get_cursor(&row, &col);
      if (col > 1) od_printf("\n\r");
    } else {
      od_printf("\r");
      od_clr_line();
    }
    if (sending) {
      // What leaves now comes back at once through the own inbox (echo).
      send_due();
      chat = look_at(chat_inbox_);
    }
    if (chat.present) {
      ShowChatFile();
      if (graphics_mode() && !keep_chat_layout()) redraw_bar();
    }
    od_set_attrib(0x02);
    // A batch that would bring the quick-heal question waits until the line
    // is sent: the keys of the line would answer it.
    TakeActions(1, false);
    Alive();
    if (!reading_mode()) show_typed(text);

    const Seen chat_after = look_at(chat_inbox_), action_after = look_at(action_inbox_);
    stuck_chat_ = chat.present && chat_after == chat ? chat : Seen{};
    stuck_action_ = action.present && action_after == action ? action : Seen{};
  }

  std::string chat_inbox_;
  std::string action_inbox_;
  Seen stuck_chat_;
  Seen stuck_action_;
};

// The next key of a line typed without LiveTyping. Lines of the caller's
// that wait their turn still leave while he types.
int typed_key(const PassWait &wait) {
  for (;;) {
    if (sends_waiting() == 0) return od_get_key(true);
    int key = od_get_key(false);
    if (key != 0) return key;
    send_due();
    show_waiting_on_bar();
    if (sends_waiting() == 0) continue;
    key = wait();
    if (key != 0) return key;
  }
}

// Reads a chat line that begins with `first`; the line ends with Enter or
// when it is as long as the handle allows. With LiveTyping, a full line whose
// last character falls inside a word is sent up to its last blank, and the
// unfinished word starts the next line, already typed; lines that arrive
// meanwhile are shown above the line (graphics mode). A "/" typed where the
// line has been erased to nothing is a command after all: the line is
// dropped and '/' returned for the loop to run; otherwise 0.
int type_line(const ChatRoomState &room, int first, const PassWait &wait) {
  // The limit counts what the others see: colour descriptions take room in
  // the record but not on the screen.
  const int byte_room = record_room(room.handle);
  const int max_length = max_line_length(room.handle);
  const bool live = live_typing != 0;
  std::optional<LiveArrivals> arrivals;
  if (live && (graphics_mode() || reading_mode())) arrivals.emplace();

  std::string text(1, static_cast<char>(first));
  show_typed(text);
  for (;;) {
    std::string carried;
    bool full = true;
    while (visible_length(text) < max_length && static_cast<int>(text.size()) < byte_room) {
      int key = arrivals ? arrivals->next_key(text, wait) : typed_key(wait);
      if (key == KEY_BACKSPACE) {
        if (!text.empty()) {
          text.pop_back();
          od_printf("%c %c", 8, 8);
        }
      } else if (key == KEY_ENTER) {
        full = false;
        break;
      } else if (key == '/' && text.empty()) {
        od_printf("\r");
        od_clr_line();
        return '/';
      } else if (is_line_character(key)) {
        od_putch(key);
        text.push_back(static_cast<char>(key));
      }
    }
    if (live && full && text.back() != ' ') {
      const std::size_t blank = last_blank_outside_colours(text);
      if (blank != std::string::npos) {
        carried = text.substr(blank + 1);
        text.erase(blank);
        if (!od_settings.term_ansi) {
          // The word moves to the next line; where the sent line stays on
          // the screen, it goes from this one.
          for (std::size_t i = 0; i < carried.size(); ++i) od_printf("%c %c", 8, 8);
        }
      }
    }
    od_printf("\r\n");

    if (od_settings.term_ansi) {
      // The line comes back formatted through the own inbox when echo is on.
      od_disp_emu("\x1b[1A", true);
      od_clr_line();
    }
    send_line(room, text);
    // The colour the line had goes on into its next part.
    const std::string colour = colour_at_end(text);
    if (carried.empty() && (!full || colour.empty())) return 0;
    text = colour + carried;
    show_typed(text);
  }
}

void discard_own_inbox() {
  char inbox[sizeof doorpath + 16];
  own_file_path(inbox, sizeof inbox, "CHAT");
  if (file_exists(inbox)) remove_file(inbox);
}

bool is_blank(const char *text) {
  for (; *text != '\0'; ++text) {
    if (*text != ' ') return false;
  }
  return true;
}

// Sitting down and getting up are told at the pace of all the caller sends;
// sitting down again under the same handle before his getting up was told
// (or the other way round) tells nobody anything.
void send_notice(const char *handle, const char *keyword, const char *opposite) {
  const std::string name = handle;
  Outgoing send;
  send.typed = false;
  send.tag = std::string(keyword) + name;
  send.undoes = std::string(opposite) + name;
  send.deliver = [name, keyword] { ChatAction(name.c_str(), keyword, NODE_EVERYONE, 0, 0); };
  send_paced(std::move(send));
}

// Entering: the handle, the presence file, the arrival notice, the list.
// False when the presence file could not be written.
bool sit_down(ChatRoomState &room) {
  g_clr_scr();
  g_send_file("TARN0002");
  od_set_cursor(1, 1);
  echo = 1;
  opponent_node = 0;
  std::snprintf(room.handle, sizeof room.handle, "%s", player.plain_name);

  od_printf("\n\r`Dark Green`As you walk up to the fire, you try to decide what you \n\r");
  od_printf("are going call yourself today...\n\r\n\r");
  od_printf(
      "Use `Bright Green`/?`Dark Green` for a popup menu of commands and `Bright Green`/Q`Dark Green` to "
      "quit.\n\r\n\r");
  od_printf("`Dark Green`Enter the handle you want to use : `Bright Green`");
  if (graphics_mode()) {
    od_edit_str(room.handle, "????????????????????", 7, 36, 0x03, 0x21, static_cast<char>(0xB1),
                EDIT_START_FROM_TEXT | EDIT_ESCAPE_CANCELS | EDIT_FIRST_KEY_CLEARS);
  } else {
    od_input_str(room.handle, INCHAT_RECORD_SIZE - 1, 32, 254);
  }
  // Nameless chat lines help nobody: an empty handle is the LORD name.
  if (is_blank(room.handle)) std::snprintf(room.handle, sizeof room.handle, "%s", player.plain_name);

  if (CheckHandle(room.handle) != 0) {
    std::snprintf(room.handle, sizeof room.handle, "%s", player.plain_name);
    od_printf(
        "\n\r`Dark Green`You may change your handle with `bright green`/H`dark green` inside of the "
        "arena.\n\r");
    od_printf("`Dark Green`For now, your handle will be `bright green`%s`dark green`.\n\r", room.handle);
    g_pause();
  }

  set_called_handle(room.handle);
  // What waits in the inbox from an earlier stay (lines that came while the
  // caller answered a prompt, then got up) was said while he was not at the
  // fire: the recap shows it, never as new. Gone before the presence file
  // stands, so that whatever is said from then on arrives.
  discard_own_inbox();
  if (!WriteInChatFile(room.handle, false)) {
    char path[sizeof doorpath + 16];
    own_file_path(path, sizeof path, "INCHAT");
    const std::string why = failure_words(last_file_error());
    od_printf("\n\r`Bright Red`ERROR OPENING %s (%s)\n\rNotify your SysOp\n\r", path, why.c_str());
    od_log_write(("ERROR Opening: " + std::string(path) + " (" + why + ")").c_str());
    od_get_key(true);
    return false;
  }

  // Read once the presence file stands: a line said from now on reaches the
  // inbox, and one said before it is in the history.
  const std::vector<RecapLine> recap = read_recap_lines(recap_lines);

  send_notice(room.handle, "ENTERCHAT!", "EXITCHAT!");
  g_clr_scr();
  ListTarnOnLine();
  g_pause();
  g_clr_scr();
  print_bar("`dark green on white`", "`green`\n\r\n\r");
  const bool held = keep_chat_layout();
  // A logged fire's recap says when each line was said, as the log does.
  ShowRecap(recap, chat_log_days() > 0);
  if (chat_log_days() > 0) od_printf("`bright cyan`This fire is logged by the sysop.\n\r");
  show_channel_topic();
  // A long recap may have scrolled the bar away.
  if (!held && !recap.empty() && graphics_mode()) redraw_bar();
  return true;
}

// Before the caller gets up, his lines that still wait leave at their pace,
// shown to him as they go: he is at the fire until the last is out.
void finish_sends(const char *inbox) {
  if (sends_waiting() == 0) return;
  od_printf("`Dark green`Your last lines are on their way...\n\r");
  while (sends_waiting() > 0) {
    const long next = next_send_ms();
    if (next > 0) mswait(static_cast<std::uint16_t>(std::clamp<long>(next, 20, 30000)));
    od_kernel();
    send_due();
    if (file_exists(inbox)) ShowChatFile();
    od_set_attrib(0x02);
    ProcessIGMAction(1);
    Alive();
  }
  if (graphics_mode() && !keep_chat_layout()) redraw_bar();
}

// The menu and its screens have the whole screen again.
void release_chat_layout() {
  if (graphics_mode()) od_set_scroll_region(1, od_settings.screen_rows);
}

void stand_up(const ChatRoomState &room) {
  release_chat_layout();
  // Gone before the notice, so that the notice does not come back to us.
  RemoveInChatFile();
  discard_own_inbox();
  send_notice(room.handle, "EXITCHAT!", "ENTERCHAT!");
}

// Runs a command's prompts with the sysop's watch in the kit's key waits:
// nothing when a kick or a ban sent him away meanwhile (within a second).
template <class Prompt>
std::optional<CommandOutcome> within_prompt(Prompt prompt) {
  struct Watching {
    Watching() { od_settings.while_waiting = check_sysop_in_prompt; }
    ~Watching() { od_settings.while_waiting = nullptr; }
  };
  try {
    const Watching watching;
    return prompt();
  } catch (const SentFromFire &) {
    // A list or a window the prompt had open goes with the rest.
    g_clr_scr();
    return std::nullopt;
  }
}

}  // namespace

int record_room(const char *handle) {
  // lead + handle + separator + text + line end must fit in 119 characters.
  return std::max(chat_line_room(handle, CHAT_RECORD_SIZE), 1);
}

int max_line_length(const char *handle) {
  return std::min(record_room(handle), LINE_MAX_TYPED);
}

void IGMArena() {
  ChatRoomState room;
  if (!may_sit_down()) return;
  if (!sit_down(room)) return;
  start_sysop_watch();
  mswait_watch_inboxes();

  char inbox[sizeof doorpath + 16];
  own_file_path(inbox, sizeof inbox, "CHAT");
  char action_inbox[sizeof doorpath + 16];
  own_file_path(action_inbox, sizeof action_inbox, "ACTION");
  bool quit = false;
  PassWait wait_for_more;
  int pending = 0;     // a key taken at the end of the last pass
  bool exact = false;  // the last wait's wake-up named the inboxes exactly
  RelayWatch relay_watch;
  // Sent away by a kick or a ban: what he typed that still waits goes
  // nowhere; that he left is told at once.
  const auto leave_sent_away = [&room] {
    drop_waiting_sends();
    stand_up(room);
    send_all_waiting();
    tell_sent_away();
  };
  while (!quit) {
    if (sysop_pass() == SysopVerdict::sent_away) {
      leave_sent_away();
      return;
    }
    send_due();
    // Our own senders name the inboxes exactly, and the watch names what
    // other programs wrote: after such a wake-up a look at the exact names is
    // enough, without a search of the directory for other spellings (which a
    // pass woken otherwise still makes, once for both inboxes).
    bool chat_waiting = false;
    bool actions_waiting = false;
    {
      ExactNames exact_names(exact);
      NameLookupSpan one_scan;
      chat_waiting = file_exists(inbox);
      actions_waiting = file_exists(action_inbox);
    }
    // A caller reading what arrives is not idle, though he types nothing.
    // The bar stays where the terminal keeps a scrolling region; elsewhere
    // it is drawn again after the lines that may have scrolled it away.
    const bool held = keep_chat_layout();
    if (chat_waiting) {
      ShowChatFile();
      if (graphics_mode() && !held) redraw_bar();
      od_count_activity();
    }
    if (const std::string link = relay_watch.look(); !link.empty()) {
      // The channel's name is the relay's, kept to the shown characters.
      od_printf("`cyan`%s`dark green`\n\r", plain_display_text(link.c_str()).c_str());
      if (graphics_mode() && !held) redraw_bar();
    }
    int key = pending != 0 ? pending : od_get_key(false);
    pending = 0;
    // A burst of typed keys is over: what of it was refused is told once.
    if (key == 0) tell_refused();
    od_set_attrib(0x02);
    if (actions_waiting) {
      od_count_activity();
      // While the caller types, the quick-heal question waits for a pass
      // without a key: the keys he typed are his, not its answer.
      TakeActions(1, key == 0);
    }
    Alive();
    od_set_attrib(0x02);
    show_waiting_on_bar();

    if (key == '\\' || key == '/') {
      std::optional<CommandOutcome> outcome = within_prompt([&] {
        if (key == '/') return SlashCommand(room);
        CannedAction(room);
        return CommandOutcome::stay;
      });
      if (!outcome) {
        leave_sent_away();
        return;
      }
      switch (*outcome) {
        case CommandOutcome::stay:
          break;
        case CommandOutcome::quit:
          quit = true;
          break;
        case CommandOutcome::leave_room:
          release_chat_layout();
          return;
      }
      tell_refused();
    } else if ((key == '2' || key == ' ') && graphics_mode()) {
      // Scroll keys only where there is an area to scroll; in plain text
      // they start a line like any other key.
      scroll_chat_area();
    } else if (is_line_character(key)) {
      pending = type_line(room, key, wait_for_more);
      if (pending != 0) continue;  // a command after all: the next pass runs it
    }

    if (!quit) {
      pending = wait_for_more();
      exact = pending == 0 && mswait_woken_with_exact_names();
    }
  }
  tell_refused();
  finish_sends(inbox);
  stand_up(room);
}

}  // namespace tarn
