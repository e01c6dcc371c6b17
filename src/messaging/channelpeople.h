// The people of the board's IRC channel, as the board's relay sees them:
// TARNIRC.DAT in the program directory. The relay keeps it for its whole run
// the way a caller keeps his INCHAT: held in read mode and rewritten through
// that one descriptor, so that a reader who finds the file there but nobody
// holding it knows the relay is gone and shows nothing from it. Readers are
// the on-line list ("/l" at the fire, "O" at the menu: the other boards with
// the callers at their fires, then the people of IRC), the caller sitting
// down (the channel's topic) and the whisper prompt (who may be whispered to
// on IRC).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn {

constexpr char CHANNEL_PEOPLE_FILE[] = "TARNIRC.DAT";
constexpr std::size_t CHANNEL_PEOPLE_SIZE = 8192;

// Another board whose relay sits in the channel, and the callers at its fire
// as that relay last told them (`told` false: not told yet).
struct RemoteFire {
  std::string board;
  bool told = false;
  std::vector<std::string> callers;
  bool operator==(const RemoteFire &) const = default;
};

struct ChannelPeople {
  std::string channel;             // "#fire"
  bool linked = false;             // the relay sits in the channel now
  int total = 0;                   // people of IRC in the channel, the relays not counted
  std::vector<std::string> nicks;  // as many of them as the file holds, in the relay's order
  std::string topic;               // the channel's topic, empty when it has none
  std::vector<RemoteFire> boards;  // the other boards, as many as the file holds
};

// The file image, always CHANNEL_PEOPLE_SIZE bytes. Names that do not fit are
// left out (total still counts them). Text is code page 437 as shown: bytes
// below 0x20, DEL and the kit's colour delimiter never go in.
std::vector<std::uint8_t> encode_channel_people(const ChannelPeople &people);
// False for anything that is not a whole file of this kind.
bool decode_channel_people(const std::uint8_t *bytes, std::size_t size, ChannelPeople &people);

// Read by a node: false when there is no relay (no file, or nobody holds it),
// or the file cannot be read whole.
bool read_channel_people(ChannelPeople &people);

// The board's relay as a node sees it: none (no TARNIRC.DAT: no relay, or
// one that stopped and said so at the fire), up (held), down (there, but
// nobody holds it: the relay died). With up, `channel` is its channel.
enum class RelayHealth { none, up, down };
RelayHealth relay_health(std::string &channel);

// The relay's end. open() is false when the file cannot be made, or when
// another relay holds it already (`another` then true).
class ChannelPeopleFile {
 public:
  ChannelPeopleFile();
  ~ChannelPeopleFile();
  ChannelPeopleFile(const ChannelPeopleFile &) = delete;
  ChannelPeopleFile &operator=(const ChannelPeopleFile &) = delete;

  bool open(bool &another);
  bool write(const ChannelPeople &people);
  // Removes the name, then lets go.
  void close();

 private:
  struct Held;
  Held *held_;
};

// The lines of the on-line list that show the channel (none without a relay):
// each other board with its callers, then the people of IRC.
std::vector<std::string> channel_people_lines(const ChannelPeople &people, std::size_t width = 79);

}  // namespace tarn
