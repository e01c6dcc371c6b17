// The 32-bit FNV-1a hash that the program's own shared files (the history,
// the callers' settings, the channel's people) and the sender's mark carry as
// their check. One definition, so that a file written by one part of the
// program is checked the same way by every other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarn {

inline std::uint32_t fnv1a32(const std::uint8_t *bytes, std::size_t size) {
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= bytes[i];
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace tarn
