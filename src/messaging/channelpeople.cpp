// TARNIRC.DAT, 2048 bytes:
//   offset  width  field
//        0      8  magic "TARNIRC1"
//        8      4  uint32 FNV-1a of bytes 12 to 2047
//       12      1  1 while the relay sits in the channel, else 0
//       13      1  zero
//       14      2  int16 people in the channel (the relay not counted)
//       16   2032  the channel's name, a line feed, then the names separated
//                  by blanks, NUL-terminated; zero after the terminator
// The relay rewrites it whole in one write at offset 0 and never changes its
// size; a reader that meets a write half done sees a bad checksum and reads
// again.
#include "messaging/channelpeople.h"

#include <algorithm>
#include <cstring>

#include "sharefile/checksum.h"
#include "sharefile/littleendian.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {

namespace {

constexpr char MAGIC[8] = {'T', 'A', 'R', 'N', 'I', 'R', 'C', '1'};
constexpr std::size_t TEXT_OFFSET = 16;
constexpr int READ_ATTEMPTS = 5;

std::uint32_t checksum(const std::uint8_t *bytes, std::size_t size) {
  return fnv1a32(bytes, size);
}

std::string shown(const std::string &text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '`' || c == ' ') continue;
    out += c;
  }
  return out;
}

std::string path() {
  return std::string(doorpath) + CHANNEL_PEOPLE_FILE;
}

}  // namespace

std::vector<std::uint8_t> encode_channel_people(const ChannelPeople &people) {
  std::vector<std::uint8_t> image(CHANNEL_PEOPLE_SIZE, 0);
  std::memcpy(image.data(), MAGIC, sizeof MAGIC);
  image[12] = people.linked ? 1 : 0;
  le::put16(image.data() + 14, static_cast<std::int16_t>(std::clamp(people.total, 0, 32767)));
  std::string text = shown(people.channel) + "\n";
  const std::size_t room = CHANNEL_PEOPLE_SIZE - TEXT_OFFSET - 1;
  text.resize(std::min(text.size(), room));
  bool first = true;
  for (const std::string &nick : people.nicks) {
    const std::string name = shown(nick);
    if (name.empty()) continue;
    if (text.size() + name.size() + (first ? 0 : 1) > room) break;
    if (!first) text += ' ';
    text += name;
    first = false;
  }
  std::memcpy(image.data() + TEXT_OFFSET, text.data(), text.size());
  le::put32(image.data() + 8,
            static_cast<std::int32_t>(checksum(image.data() + 12, CHANNEL_PEOPLE_SIZE - 12)));
  return image;
}

bool decode_channel_people(const std::uint8_t *bytes, std::size_t size, ChannelPeople &people) {
  people = ChannelPeople{};
  if (size != CHANNEL_PEOPLE_SIZE || std::memcmp(bytes, MAGIC, sizeof MAGIC) != 0) return false;
  if (static_cast<std::uint32_t>(le::get32(bytes + 8)) != checksum(bytes + 12, CHANNEL_PEOPLE_SIZE - 12))
    return false;
  if (bytes[12] > 1 || bytes[13] != 0) return false;
  const char *text = reinterpret_cast<const char *>(bytes + TEXT_OFFSET);
  const std::size_t length = strnlen(text, CHANNEL_PEOPLE_SIZE - TEXT_OFFSET);
  if (length == CHANNEL_PEOPLE_SIZE - TEXT_OFFSET) return false;
  const std::string whole(text, length);
  const std::size_t newline = whole.find('\n');
  if (newline == std::string::npos) return false;
  people.linked = bytes[12] == 1;
  people.total = std::max<int>(0, le::get16(bytes + 14));
  // Whatever another program may have put there, only what can be shown.
  people.channel = shown(whole.substr(0, newline));
  std::size_t start = newline + 1;
  while (start < whole.size()) {
    std::size_t end = whole.find(' ', start);
    if (end == std::string::npos) end = whole.size();
    std::string nick = shown(whole.substr(start, end - start));
    if (!nick.empty()) people.nicks.push_back(std::move(nick));
    start = end + 1;
  }
  return true;
}

bool read_channel_people(ChannelPeople &people) {
  people = ChannelPeople{};
  const std::string name = path();
  if (probe_holder(name.c_str()) != Holder::held) return false;  // no relay, or one that died
  for (int attempt = 0; attempt < READ_ATTEMPTS; ++attempt) {
    StreamPtr file = gopen(name.c_str(), ACCESS_BINARY | ACCESS_EXISTING, SHARE_READ);
    if (!file) return false;
    std::vector<std::uint8_t> bytes(CHANNEL_PEOPLE_SIZE + 1);
    bytes.resize(file->read(bytes.data(), bytes.size()));
    file->close();
    if (decode_channel_people(bytes.data(), bytes.size(), people)) return true;
  }
  return false;
}

RelayHealth relay_health(std::string &channel) {
  // Only the relay makes it, under this exact name: no search of the
  // directory for other spellings at every look.
  ExactNames exact;
  switch (probe_holder(path().c_str())) {
    case Holder::absent:
      return RelayHealth::none;
    case Holder::nobody:
      return RelayHealth::down;
    case Holder::held:
    case Holder::unknown:
      break;
  }
  ChannelPeople people;
  if (read_channel_people(people)) channel = people.channel;
  return RelayHealth::up;
}

struct ChannelPeopleFile::Held {
  StreamPtr stream;
};

ChannelPeopleFile::ChannelPeopleFile() : held_(new Held) {}
ChannelPeopleFile::~ChannelPeopleFile() {
  close();
  delete held_;
}

bool ChannelPeopleFile::open(bool &another) {
  another = false;
  const std::string name = path();
  if (probe_holder(name.c_str()) == Holder::held) {
    another = true;
    return false;
  }
  held_->stream = gopen_held(name.c_str());
  if (!held_->stream) return false;
  return write(ChannelPeople{});
}

bool ChannelPeopleFile::write(const ChannelPeople &people) {
  if (!held_->stream) return false;
  const std::vector<std::uint8_t> image = encode_channel_people(people);
  return held_->stream->seek(0) && held_->stream->write(image.data(), image.size()) &&
         held_->stream->truncate(static_cast<long>(image.size()));
}

void ChannelPeopleFile::close() {
  if (!held_->stream) return;
  // The name goes first, then the lock: nobody finds the file there unheld
  // while the relay still runs.
  const std::string name = path();
  if (held_->stream->still_named()) remove_file(name.c_str());
  held_->stream.reset();
}

std::vector<std::string> channel_people_lines(const ChannelPeople &people, std::size_t width) {
  std::vector<std::string> lines;
  if (people.channel.empty()) return lines;
  if (!people.linked) {
    lines.push_back("`Dark Green`The link to the IRC channel `Bright Green`" + people.channel +
                    "`Dark Green` is down.");
    return lines;
  }
  const std::string head = "On the IRC channel " + people.channel + ": ";
  std::vector<std::string> names = people.nicks;
  if (names.empty()) names.push_back("nobody else");
  const int unlisted = people.total - static_cast<int>(people.nicks.size());
  if (unlisted > 0) names.push_back("and " + std::to_string(unlisted) + " more");
  // Wrapped at `width` columns; the colour words take no room on the screen.
  std::string line =
      "`Dark Green`On the IRC channel `Bright Green`" + people.channel + "`Dark Green`: `Bright Green`";
  std::size_t used = head.size();
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string piece = names[i] + (i + 1 < names.size() ? ", " : "");
    if (used + piece.size() > width && used > 5) {
      lines.push_back(line);
      line = "     `Bright Green`";
      used = 5;
    }
    line += piece;
    used += piece.size();
  }
  lines.push_back(line);
  return lines;
}

}  // namespace tarn
