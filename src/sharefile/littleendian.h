// Little-endian integers and fixed text fields at given places of a record
// buffer, for every codec of the shared files. Signed values go through their
// unsigned form, so every bit pattern round-trips.
#pragma once

#include <cstdint>
#include <cstring>

namespace tarn::le {

inline void put16(std::uint8_t *at, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  at[0] = static_cast<std::uint8_t>(bits);
  at[1] = static_cast<std::uint8_t>(bits >> 8);
}

inline void put32(std::uint8_t *at, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

inline std::int16_t get16(const std::uint8_t *at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | (at[1] << 8)));
}

inline std::int32_t get32(const std::uint8_t *at) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return static_cast<std::int32_t>(bits);
}

// A NUL-terminated text field of `width` bytes: at most width - 1 characters,
// zero-filled after them.
inline void put_text(std::uint8_t *at, std::size_t width, const char *text) {
  std::memset(at, 0, width);
  std::memcpy(at, text, strnlen(text, width - 1));
}

// The field's text, terminated inside the buffer whatever the bytes were.
inline void get_text(char *out, std::size_t width, const std::uint8_t *at) {
  std::memcpy(out, at, width);
  out[width - 1] = '\0';
}

}  // namespace tarn::le
