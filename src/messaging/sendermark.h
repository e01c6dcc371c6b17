// Who sent a display text: a mark that this program leaves in the unused tail
// of a 120-byte text field (a chat inbox record, an action record's text), so
// that a receiver can leave out what an ignored caller sends and notices the
// caller turned off. The text itself is untouched and every reader that stops
// at the terminator (other family programs, older versions of this one) sees
// the field as before: the bytes after the terminator carry no meaning to them.
//
// The mark, in a field whose text is at most 107 characters:
//   offset  width  field
//      108      2  magic "Tg"
//      110      2  int16 the sender's LORD account
//      112      1  kind: 1 talk, 2 a notice of coming or going
//      113      4  uint32 the sender's LORD game (game_key of its directory),
//                  so that one account number in two games of the board is
//                  two senders
//      117      2  uint16 low half of FNV-1a over bytes 0 to 116 (text and mark)
//      119      1  zero
// A longer text leaves no room and gets no mark; the chat room's longest lines
// are sent with empty records beside them, which carry the mark for them.
//
// A line said to the whole fire also carries its number in the history
// (TARNHIST.DAT), so that a caller who sits down while it goes out does not
// see it twice, in the recap and again as new. In a field whose text is at
// most 99 characters, before the sender's mark:
//   offset  width  field
//      100      2  magic "Th"
//      102      4  uint32 the line's number in the history
//      106      2  uint16 low half of FNV-1a over bytes 0 to 105
// A longer line's number rides in the empty record beside it, as its mark does.
//
// Older versions marked a field without the game: "Tw" at 112 (int16 account
// at 114, kind at 116, the check over 0 to 116 at 117, zero at 119; text at
// most 111 characters) and the history number "Th" at 104 (number at 106,
// check over 0 to 109 at 110; text at most 103). Such records, still in an
// inbox or the history when the board is upgraded, are read (their game
// unknown) and never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "lorddata/gamepath.h"

namespace tarn {

enum class SenderKind : std::uint8_t { talk = 1, notice = 2 };

struct SenderMark {
  std::int16_t account = -1;
  SenderKind kind = SenderKind::talk;
  // 0 in an older mark: his game is not known.
  GameKey game = 0;
  bool operator==(const SenderMark &) const = default;
  PlayerId who() const { return PlayerId{game, account}; }
};

constexpr std::size_t SENDER_MARK_OFFSET = 108;
constexpr std::size_t OLD_SENDER_MARK_OFFSET = 112;

// Marks a 120-byte field (zero after its terminator, as fit_text leaves it);
// false when the text leaves no room, and the field is then unchanged.
bool put_sender_mark(char *field, const SenderMark &mark);
// The mark of a 120-byte field, when it holds a whole one.
std::optional<SenderMark> get_sender_mark(const char *field);

constexpr std::size_t HISTORY_NUMBER_OFFSET = 100;
constexpr std::size_t OLD_HISTORY_NUMBER_OFFSET = 104;

// Puts a history number (above 0) into a 120-byte field before it is marked;
// false when the text leaves no room or the place is taken.
bool put_history_number(char *field, std::uint32_t number);
// The history number a field carries, 0 when it carries none whole.
std::uint32_t get_history_number(const char *field);

// Who this program's sends are marked as: the caller of this visit, from the
// moment his character is known (account -1 until then: nothing is marked).
extern PlayerId sender_id;
// Whether a mark is this visit's own caller's: an older mark, without its
// game, by the account alone.
bool sent_by_me(const SenderMark &mark);

// A line from IRC (the relay's: another board's caller or a person of IRC)
// carries who said it in the third record of its message, a record without
// text, so that a caller may ignore him by name:
//   offset  width  field
//        0      1  zero (no text)
//        1      2  magic "Tr"
//        3      1  kind: 1 talk, 2 a notice of coming or going
//        4      1  length n of the name, 1 to 96
//        5     96  the name as the fire shows it, "alice@IRC" or "Mirel@South"
//                  (code page 437), zero after it
//      101      2  uint16 low half of FNV-1a over bytes 0 to 100
//      103     17  zero
// Readers that know no such record see an empty one, and show nothing of it.
struct RemoteMark {
  std::string name;
  SenderKind kind = SenderKind::talk;
  bool operator==(const RemoteMark &) const = default;
};
constexpr std::size_t REMOTE_MARK_NAME_MAX = 96;
// False when the field holds text or the name is empty; a longer name is cut.
bool put_remote_mark(char *field, const RemoteMark &mark);
std::optional<RemoteMark> get_remote_mark(const char *field);

// What this program sends meanwhile is a notice of coming or going.
class NoticeSends {
 public:
  NoticeSends();
  ~NoticeSends();
  NoticeSends(const NoticeSends &) = delete;
  NoticeSends &operator=(const NoticeSends &) = delete;

 private:
  SenderKind before_;
};
// The mark for what this program sends now; none before the caller is known.
std::optional<SenderMark> current_sender_mark();

}  // namespace tarn
