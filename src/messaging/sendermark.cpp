// The sender's mark in the tail of a text field; the layout is in sendermark.h.
#include "messaging/sendermark.h"

#include <algorithm>
#include <cstring>

#include "sharefile/checksum.h"
#include "sharefile/littleendian.h"

namespace tarn {

namespace {

constexpr std::size_t FIELD_SIZE = 120;
constexpr std::size_t ACCOUNT_AT = SENDER_MARK_OFFSET + 2;
constexpr std::size_t KIND_AT = SENDER_MARK_OFFSET + 4;
constexpr std::size_t GAME_AT = SENDER_MARK_OFFSET + 5;
constexpr std::size_t CHECK_AT = SENDER_MARK_OFFSET + 9;
// Two check bytes at 117 and 118 and the closing zero at 119 fill the field exactly: 117 + 3 =
// 120.
static_assert(CHECK_AT + 3 == FIELD_SIZE);

// The older mark, without the game.
constexpr std::size_t OLD_ACCOUNT_AT = OLD_SENDER_MARK_OFFSET + 2;
constexpr std::size_t OLD_KIND_AT = OLD_SENDER_MARK_OFFSET + 4;
constexpr std::size_t OLD_CHECK_AT = OLD_SENDER_MARK_OFFSET + 5;
static_assert(OLD_CHECK_AT + 3 == FIELD_SIZE);

// Shared by the whole program: NoticeSends switches it for a scope and current_sender_mark copies
// it into each mark it makes.
SenderKind sending_kind = SenderKind::talk;

std::uint16_t check_of(const std::uint8_t *field, std::size_t size) {
  return static_cast<std::uint16_t>(fnv1a32(field, size));
}

// `at` is both the place of the stored check and the number of bytes hashed, so a check covers
// everything before it, text included. Changing the text after marking breaks the match.
bool check_holds(const std::uint8_t *field, std::size_t at) {
  return static_cast<std::uint16_t>(le::get16(field + at)) == check_of(field, at);
}

bool kind_ok(std::uint8_t kind) {
  return kind == static_cast<std::uint8_t>(SenderKind::talk) ||
         kind == static_cast<std::uint8_t>(SenderKind::notice);
}

// Tried by get_sender_mark when the present layout does not match. A present mark has its kind, 1
// or 2, at byte 112 where this one needs 'T', so one cannot pass for the other. The game stays 0,
// which sent_by_me takes as unknown.
std::optional<SenderMark> get_old_mark(const std::uint8_t *bytes) {
  if (strnlen(reinterpret_cast<const char *>(bytes), OLD_SENDER_MARK_OFFSET) >= OLD_SENDER_MARK_OFFSET)
    return std::nullopt;
  if (bytes[OLD_SENDER_MARK_OFFSET] != 'T' || bytes[OLD_SENDER_MARK_OFFSET + 1] != 'w' ||
      bytes[FIELD_SIZE - 1] != 0 || !kind_ok(bytes[OLD_KIND_AT]) || !check_holds(bytes, OLD_CHECK_AT)) {
    return std::nullopt;
  }
  SenderMark mark;
  mark.account = le::get16(bytes + OLD_ACCOUNT_AT);
  mark.kind = static_cast<SenderKind>(bytes[OLD_KIND_AT]);
  if (mark.account < 0) return std::nullopt;
  return mark;
}

}  // namespace

PlayerId sender_id;

// Goes in after the text and any history number, because its check covers bytes 0 to 116. Both
// refusals come before the first write, so a refused field is left as it was.
bool put_sender_mark(char *field, const SenderMark &mark) {
  auto *bytes = reinterpret_cast<std::uint8_t *>(field);
  // The text and its terminator must end before the mark, and the tail be free.
  if (strnlen(field, FIELD_SIZE) >= SENDER_MARK_OFFSET) return false;
  // A field that is already marked stops here too, as its 'T' at 108 is not zero.
  for (std::size_t i = SENDER_MARK_OFFSET; i < FIELD_SIZE; ++i) {
    if (bytes[i] != 0) return false;
  }
  bytes[SENDER_MARK_OFFSET] = 'T';
  bytes[SENDER_MARK_OFFSET + 1] = 'g';
  le::put16(bytes + ACCOUNT_AT, mark.account);
  bytes[KIND_AT] = static_cast<std::uint8_t>(mark.kind);
  le::put32(bytes + GAME_AT, static_cast<std::int32_t>(mark.game));
  le::put16(bytes + CHECK_AT, static_cast<std::int16_t>(check_of(bytes, CHECK_AT)));
  bytes[FIELD_SIZE - 1] = 0;
  return true;
}

std::optional<SenderMark> get_sender_mark(const char *field) {
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(field);
  // A 110-character text fails this first test but may still carry an older mark at 112, so a
  // failure here is not yet the answer.
  if (strnlen(field, SENDER_MARK_OFFSET) >= SENDER_MARK_OFFSET || bytes[SENDER_MARK_OFFSET] != 'T' ||
      bytes[SENDER_MARK_OFFSET + 1] != 'g' || bytes[FIELD_SIZE - 1] != 0 || !kind_ok(bytes[KIND_AT]) ||
      !check_holds(bytes, CHECK_AT)) {
    return get_old_mark(bytes);
  }
  SenderMark mark;
  mark.account = le::get16(bytes + ACCOUNT_AT);
  mark.kind = static_cast<SenderKind>(bytes[KIND_AT]);
  mark.game = static_cast<GameKey>(le::get32(bytes + GAME_AT));
  // A matching check is not enough: a mark put with game 0 or a negative account reads back as
  // none.
  if (mark.account < 0 || mark.game == 0) return std::nullopt;
  return mark;
}

namespace {
constexpr std::size_t REMOTE_NAME_AT = 5;
constexpr std::size_t REMOTE_CHECK_AT = REMOTE_NAME_AT + REMOTE_MARK_NAME_MAX;
}  // namespace

bool put_remote_mark(char *field, const RemoteMark &mark) {
  auto *bytes = reinterpret_cast<std::uint8_t *>(field);
  if (field[0] != '\0' || mark.name.empty()) return false;
  // Clears the whole field, so a number or mark put behind an empty text earlier is lost. The
  // check also covers the unused name bytes, which must be zero and not leftovers.
  std::memset(bytes, 0, FIELD_SIZE);
  const std::size_t length = std::min(mark.name.size(), REMOTE_MARK_NAME_MAX);
  bytes[1] = 'T';
  bytes[2] = 'r';
  bytes[3] = static_cast<std::uint8_t>(mark.kind);
  bytes[4] = static_cast<std::uint8_t>(length);
  std::memcpy(bytes + REMOTE_NAME_AT, mark.name.data(), length);
  le::put16(bytes + REMOTE_CHECK_AT,
            static_cast<std::int16_t>(static_cast<std::uint16_t>(fnv1a32(bytes, REMOTE_CHECK_AT))));
  return true;
}

std::optional<RemoteMark> get_remote_mark(const char *field) {
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(field);
  if (bytes[0] != 0 || bytes[1] != 'T' || bytes[2] != 'r') return std::nullopt;
  const std::uint8_t kind = bytes[3];
  const std::size_t length = bytes[4];
  if (kind != static_cast<std::uint8_t>(SenderKind::talk) &&
      kind != static_cast<std::uint8_t>(SenderKind::notice))
    return std::nullopt;
  // The length comes from the record, so it is bounded before it decides how many bytes are copied
  // out.
  if (length == 0 || length > REMOTE_MARK_NAME_MAX) return std::nullopt;
  if (static_cast<std::uint16_t>(le::get16(bytes + REMOTE_CHECK_AT)) !=
      static_cast<std::uint16_t>(fnv1a32(bytes, REMOTE_CHECK_AT)))
    return std::nullopt;
  RemoteMark mark;
  mark.kind = static_cast<SenderKind>(kind);
  mark.name.assign(reinterpret_cast<const char *>(bytes + REMOTE_NAME_AT), length);
  // A zero inside the stated length means length and name disagree, as with length 5 over "ab" and
  // three zeros.
  if (mark.name.find('\0') != std::string::npos) return std::nullopt;
  return mark;
}

namespace {
// Serves both layouts, which differ only in where they start: at offset 100 the check lies at 106,
// at 104 it lies at 110. 0 stands for no number, which is why put_history_number refuses to store
// it.
std::uint32_t number_at(const std::uint8_t *bytes, std::size_t offset) {
  if (strnlen(reinterpret_cast<const char *>(bytes), offset) >= offset) return 0;
  if (bytes[offset] != 'T' || bytes[offset + 1] != 'h' || !check_holds(bytes, offset + 6)) return 0;
  return static_cast<std::uint32_t>(le::get32(bytes + offset + 2));
}

}  // namespace

// Call this before put_sender_mark. Bytes 100 to 107 are still zero in a field marked first, so
// the number would be accepted, but the sender mark's check covers those bytes and would stop
// matching.
bool put_history_number(char *field, std::uint32_t number) {
  auto *bytes = reinterpret_cast<std::uint8_t *>(field);
  if (number == 0 || strnlen(field, FIELD_SIZE) >= HISTORY_NUMBER_OFFSET) return false;
  for (std::size_t i = HISTORY_NUMBER_OFFSET; i < SENDER_MARK_OFFSET; ++i) {
    if (bytes[i] != 0) return false;
  }
  bytes[HISTORY_NUMBER_OFFSET] = 'T';
  bytes[HISTORY_NUMBER_OFFSET + 1] = 'h';
  le::put32(bytes + HISTORY_NUMBER_OFFSET + 2, static_cast<std::int32_t>(number));
  // Covers bytes 0 to 105 only, so a sender mark added afterwards at 108 leaves it valid.
  le::put16(bytes + HISTORY_NUMBER_OFFSET + 6,
            static_cast<std::int16_t>(check_of(bytes, HISTORY_NUMBER_OFFSET + 6)));
  return true;
}

std::uint32_t get_history_number(const char *field) {
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(field);
  if (const std::uint32_t number = number_at(bytes, HISTORY_NUMBER_OFFSET)) return number;
  return number_at(bytes, OLD_HISTORY_NUMBER_OFFSET);
}

// Keeps the kind it found instead of assuming talk, so scopes can nest: an inner one ends with
// notice still set, and the outermost brings back talk.
NoticeSends::NoticeSends() : before_(sending_kind) {
  sending_kind = SenderKind::notice;
}
NoticeSends::~NoticeSends() {
  sending_kind = before_;
}

std::optional<SenderMark> current_sender_mark() {
  if (!sender_id.known()) return std::nullopt;
  return SenderMark{sender_id.account, sending_kind, sender_id.game};
}

// With no game in the mark, the same account number in another game also counts as this caller.
// Otherwise game and account must both agree.
bool sent_by_me(const SenderMark &mark) {
  if (mark.game == 0) return mark.account == sender_id.account;
  return mark.who() == sender_id;
}

}  // namespace tarn
