// Whispers from the callers at the fire to people the board's relay reaches:
// a person of IRC ("alice@IRC") or another board's caller ("Mirel@South").
// The nodes append them to TARNWSP.DAT in the program directory; the relay
// takes the whole file (reads it and empties it, under its exclusive lock)
// whenever it changes, and tells the whisperer's node when one cannot go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

constexpr char RELAY_WHISPERS_FILE[] = "TARNWSP.DAT";
constexpr std::size_t RELAY_WHISPER_SIZE = 256;
// More than this waiting means the relay is not taking them: no more are added.
constexpr std::size_t RELAY_WHISPERS_MAX = 64;

struct RelayWhisper {
  int node = 0;      // the whisperer's node
  std::string from;  // his handle (code page 437)
  std::string to;    // "alice@IRC", "Mirel@South" (code page 437)
  std::string text;  // code page 437, at most 160 characters
  bool operator==(const RelayWhisper &) const = default;
};

std::vector<std::uint8_t> encode_relay_whisper(const RelayWhisper &whisper);
// False for anything that is not a whole, undamaged record.
bool decode_relay_whisper(const std::uint8_t *bytes, std::size_t size, RelayWhisper &whisper);

// A node's end: false when it could not be added (the log or the reason says why).
bool queue_relay_whisper(const RelayWhisper &whisper, std::string &why);
// The relay's end: every whole whisper waiting, the file left empty.
std::vector<RelayWhisper> take_relay_whispers();

}  // namespace tarn
