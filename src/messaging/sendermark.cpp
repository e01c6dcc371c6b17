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
constexpr std::size_t CHECK_AT = SENDER_MARK_OFFSET + 5;
static_assert(CHECK_AT + 3 == FIELD_SIZE);

SenderKind sending_kind = SenderKind::talk;

std::uint16_t check_of(const std::uint8_t *field) {
  return static_cast<std::uint16_t>(fnv1a32(field, CHECK_AT));
}

}  // namespace

std::int16_t sender_account = -1;

bool put_sender_mark(char *field, const SenderMark &mark) {
  auto *bytes = reinterpret_cast<std::uint8_t *>(field);
  // The text and its terminator must end before the mark, and the tail be free.
  if (strnlen(field, FIELD_SIZE) >= SENDER_MARK_OFFSET) return false;
  for (std::size_t i = SENDER_MARK_OFFSET; i < FIELD_SIZE; ++i) {
    if (bytes[i] != 0) return false;
  }
  bytes[SENDER_MARK_OFFSET] = 'T';
  bytes[SENDER_MARK_OFFSET + 1] = 'w';
  le::put16(bytes + ACCOUNT_AT, mark.account);
  bytes[KIND_AT] = static_cast<std::uint8_t>(mark.kind);
  const std::uint16_t check = check_of(bytes);
  le::put16(bytes + CHECK_AT, static_cast<std::int16_t>(check));
  bytes[FIELD_SIZE - 1] = 0;
  return true;
}

std::optional<SenderMark> get_sender_mark(const char *field) {
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(field);
  if (strnlen(field, SENDER_MARK_OFFSET) >= SENDER_MARK_OFFSET) return std::nullopt;
  if (bytes[SENDER_MARK_OFFSET] != 'T' || bytes[SENDER_MARK_OFFSET + 1] != 'w' ||
      bytes[FIELD_SIZE - 1] != 0) {
    return std::nullopt;
  }
  const std::uint8_t kind = bytes[KIND_AT];
  if (kind != static_cast<std::uint8_t>(SenderKind::talk) &&
      kind != static_cast<std::uint8_t>(SenderKind::notice)) {
    return std::nullopt;
  }
  if (static_cast<std::uint16_t>(le::get16(bytes + CHECK_AT)) != check_of(bytes)) return std::nullopt;
  SenderMark mark;
  mark.account = le::get16(bytes + ACCOUNT_AT);
  mark.kind = static_cast<SenderKind>(kind);
  if (mark.account < 0) return std::nullopt;
  return mark;
}

namespace {
constexpr std::size_t REMOTE_NAME_AT = 5;
constexpr std::size_t REMOTE_CHECK_AT = REMOTE_NAME_AT + REMOTE_MARK_NAME_MAX;
}  // namespace

bool put_remote_mark(char *field, const RemoteMark &mark) {
  auto *bytes = reinterpret_cast<std::uint8_t *>(field);
  if (field[0] != '\0' || mark.name.empty()) return false;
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
  if (length == 0 || length > REMOTE_MARK_NAME_MAX) return std::nullopt;
  if (static_cast<std::uint16_t>(le::get16(bytes + REMOTE_CHECK_AT)) !=
      static_cast<std::uint16_t>(fnv1a32(bytes, REMOTE_CHECK_AT)))
    return std::nullopt;
  RemoteMark mark;
  mark.kind = static_cast<SenderKind>(kind);
  mark.name.assign(reinterpret_cast<const char *>(bytes + REMOTE_NAME_AT), length);
  if (mark.name.find('\0') != std::string::npos) return std::nullopt;
  return mark;
}

namespace {
constexpr std::size_t NUMBER_AT = HISTORY_NUMBER_OFFSET + 2;
constexpr std::size_t NUMBER_CHECK_AT = HISTORY_NUMBER_OFFSET + 6;
static_assert(NUMBER_CHECK_AT + 2 == SENDER_MARK_OFFSET);
}  // namespace

bool put_history_number(char *field, std::uint32_t number) {
  auto *bytes = reinterpret_cast<std::uint8_t *>(field);
  if (number == 0 || strnlen(field, FIELD_SIZE) >= HISTORY_NUMBER_OFFSET) return false;
  for (std::size_t i = HISTORY_NUMBER_OFFSET; i < SENDER_MARK_OFFSET; ++i) {
    if (bytes[i] != 0) return false;
  }
  bytes[HISTORY_NUMBER_OFFSET] = 'T';
  bytes[HISTORY_NUMBER_OFFSET + 1] = 'h';
  le::put32(bytes + NUMBER_AT, static_cast<std::int32_t>(number));
  le::put16(bytes + NUMBER_CHECK_AT, static_cast<std::int16_t>(fnv1a32(bytes, NUMBER_CHECK_AT)));
  return true;
}

std::uint32_t get_history_number(const char *field) {
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(field);
  if (strnlen(field, HISTORY_NUMBER_OFFSET) >= HISTORY_NUMBER_OFFSET) return 0;
  if (bytes[HISTORY_NUMBER_OFFSET] != 'T' || bytes[HISTORY_NUMBER_OFFSET + 1] != 'h') return 0;
  if (static_cast<std::uint16_t>(le::get16(bytes + NUMBER_CHECK_AT)) !=
      static_cast<std::uint16_t>(fnv1a32(bytes, NUMBER_CHECK_AT))) {
    return 0;
  }
  return static_cast<std::uint32_t>(le::get32(bytes + NUMBER_AT));
}

NoticeSends::NoticeSends() : before_(sending_kind) {
  sending_kind = SenderKind::notice;
}
NoticeSends::~NoticeSends() {
  sending_kind = before_;
}

std::optional<SenderMark> current_sender_mark() {
  if (sender_account < 0) return std::nullopt;
  return SenderMark{sender_account, sending_kind};
}

}  // namespace tarn
