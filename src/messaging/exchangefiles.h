// The family's exchange files between nodes: their names, who sits at the
// fire (INCHAT.<n>), appends to a node's inbox within its limit and what is
// told when one fails, the text fields of records and how they are shown, the
// presence record QOR_IGMS.<n>, the action record of ACTION.<n>, and IGMAction,
// which delivers an action record to other nodes' inboxes or a message to a
// LORD mail file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarn {

constexpr std::size_t MODULE_PRESENCE_SIZE = 63;
constexpr std::size_t ACTION_RECORD_SIZE = 392;

constexpr int DELIVER_MAIL = 0;
constexpr int DELIVER_ACTION = 1;

// Display texts stored in files sit in 120-byte fields: at most 119 characters
// and the terminator.
constexpr std::size_t TEXT_FIELD_SIZE = 120;

// Copies `text` into a field of `size` bytes, zero-filled after the terminator.
// A text that does not fit is cut: a colour description that the cut would split
// is dropped whole, and a text that ended its line with "\n\r" keeps that end.
void fit_text(char *out, std::size_t size, std::string_view text);

// Shows a display text that came from a shared file. Its colour names and line
// ends ("\n\r" or "\r\n") work as usual; any other control byte, a carriage
// return or line feed on its own among them, is dropped, so that a record from
// a broken or hostile writer cannot move the caller's cursor, ring his bell or
// pass commands to his terminal. At most one field's worth is shown.
void show_record_text(const char *text);
// The same for a text shown as lines of the chat area, which scrolls: each
// line clears the rest of its row (nothing of what stood there stays beside
// it), and a line that filled its row to the last column gets no line end of
// its own (the cursor is on the next row already; another would leave an
// empty row). Graphics mode; plain text gets show_record_text.
void show_chat_line_text(const char *text);
// Ends a line of the chat area that `had_text` or not, as above.
void end_chat_line(bool had_text);

// Exchange files in the program directory: another node's by number, the own
// node's by the node text exactly as typed.
std::string node_file(const char *base, int node_number);
std::string own_node_file(const char *base);

// Whether node k's caller sits at the fire: his INCHAT.<k> is there and held
// by his program (which keeps a read-mode lock on it for his whole stay).
// `gone`: the file is there but nobody holds it, so the program that wrote it
// ended without its exit (killed, a power cut); the node is skipped, said once
// in the log, and its files are left for its next caller's start-up.
enum class AtFire { no, yes, gone };
AtFire at_fire(int k);

// A sender tests every node for every line, and a caller's presence changes
// seldom: a verdict that node k's program holds INCHAT.<k> stands, without
// another look at the lock, for PRESENCE_TRUST_MS of the kit's clock, while
// the name still leads to the same file (a caller who sits down again makes
// a new one) and while a socket is bound at node k's wake-up name, which
// dies with the program: a node whose program died is judged at once.
constexpr std::uint64_t PRESENCE_TRUST_MS = 10000;

// No inbox grows past this through appends: a node that reads nothing (its
// program hangs, or it died where its presence cannot be judged) is skipped
// beyond it, said once in the log.
constexpr long INBOX_LIMIT = 1024L * 1024;
class Stream;  // sharefile/sharefile.h

// Why something said did not reach a node.
enum class Missed { inbox_full, disk_full, not_permitted, busy, not_plain_file, other };
// The reason behind a failed open or write, from the shared-file layer's last error.
Missed missed_because(int file_error);

// Appends one whole record or message to node k's inbox within INBOX_LIMIT;
// the reason, after a line in the log, when nothing was written.
std::optional<Missed> append_to_inbox(Stream &file, const void *data, std::size_t size,
                                      std::size_t record_size, int k);

// The nodes that one thing said did not reach, and why. Nothing said may
// vanish without a word: the sayer is told, one short line per cause naming
// who did not get it ("Mirel did not get that: the disk is full."), and the
// log says which node and why, once until that node is reached again.
class MissedNodes {
 public:
  // `file_error`: the shared-file layer's reason (last_file_error), for the
  // log; `name`: who sits there (his handle or his name), empty when unknown.
  void add(int k, Missed cause, int file_error, std::string name);
  // Node k was reached: its next failure is logged again.
  static void reached(int k);
  // Tells the sayer; nothing when every node was reached.
  void tell() const;
  // The same lines, without colours, for a sayer who is no caller.
  std::vector<std::string> lines() const;
  bool empty() const { return missed_.empty(); }

 private:
  struct Entry {
    int node;
    Missed cause;
    std::string name;
  };
  std::vector<Entry> missed_;
};

// QOR_IGMS.<n>: the family's 63 bytes, and this program's tail after them
// naming the caller's game (the layout is in exchangefiles.cpp).
constexpr std::size_t MODULE_PRESENCE_TAIL_SIZE = 8;
struct ModulePresence {
  char name[21] = "";
  char title[40] = "";
  std::int16_t account = 0;
  // His LORD game; 0 when the record has no tail (another family program's,
  // an older version's): his game is then taken to be this visit's.
  std::uint32_t game = 0;
};
void encode_module_presence(const ModulePresence &presence, std::uint8_t out[MODULE_PRESENCE_SIZE]);
// The tail that names the game (presence.game not 0).
void encode_module_presence_tail(const ModulePresence &presence,
                                 std::uint8_t out[MODULE_PRESENCE_SIZE + MODULE_PRESENCE_TAIL_SIZE]);
ModulePresence decode_module_presence(const std::uint8_t *bytes, std::size_t size);
// Reads QOR_IGMS.<n> of another node; false when absent or unreadable.
bool read_module_presence(int node_number, ModulePresence &presence);
// Deletes and recreates QOR_IGMS.<own node>; false when it cannot be created.
bool write_module_presence();

// ACTION.<n> records.
struct ActionChanges {
  std::int16_t hit_points = 0, hit_max = 0, charm = 0;
  std::int32_t experience = 0, gold = 0, bank = 0;
  std::int16_t lays = 0, kids = 0, strength = 0, defence = 0, forest_fights = 0, player_fights = 0, gems = 0;
};
struct ActionRecord {
  char text1[120] = "", text2[120] = "", text3[120] = "";
  ActionChanges changes;
};
void encode_action_record(const ActionRecord &record, std::uint8_t out[ACTION_RECORD_SIZE]);
ActionRecord decode_action_record(const std::uint8_t bytes[ACTION_RECORD_SIZE]);

// Appends a message of three texts to the LORD mail of the player with this
// account, MAIL<account>.DAT in the kit's current game directory. False, with
// the reason in words ("permission denied"), when it was not written.
bool append_mail(int account, const char *text1, const char *text2, const char *text3, std::string &reason);

void IGMAction(const char *text1, const char *text2, const char *text3, const ActionChanges &changes,
               int target, int delivery, std::int16_t chat_only, std::int16_t include_self);

}  // namespace tarn
