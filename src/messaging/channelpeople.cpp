// TARNIRC.DAT, 8192 bytes:
//   offset  width  field
//        0      8  magic "TARNIRC2"
//        8      4  uint32 FNV-1a of bytes 12 to 8191
//       12      1  1 while the relay sits in the channel, else 0
//       13      1  zero
//       14      2  int16 people of IRC in the channel (the relays not counted)
//       16   8176  lines ended by a line feed, NUL-terminated, zero after the
//                  terminator: the channel's name; its topic (may be empty);
//                  the people of IRC separated by blanks; then one line per
//                  other board: its name, and when its relay told who sits
//                  at its fire, a tab before each caller's name (a tab and
//                  nothing more: nobody sits there). Names hold no tab, line
//                  feed or other control byte, nor the kit's colour delimiter.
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

constexpr char MAGIC[8] = {'T', 'A', 'R', 'N', 'I', 'R', 'C', '2'};
constexpr std::size_t TEXT_OFFSET = 16;
constexpr int READ_ATTEMPTS = 5;

std::uint32_t checksum(const std::uint8_t *bytes, std::size_t size) {
  return fnv1a32(bytes, size);
}

// What may stand in the file: no control byte, no colour delimiter, and
// blanks only where a name may have them (a caller's handle, the topic).
std::string shown(const std::string &text, bool blanks = false) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '`' || (c == ' ' && !blanks)) continue;
    out += c;
  }
  return out;
}

constexpr std::size_t TOPIC_MAX = 300;
constexpr std::size_t FIRES_MAX = 40;
constexpr std::size_t CALLERS_MAX = 60;

std::vector<std::string> split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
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
  const std::size_t room = CHANNEL_PEOPLE_SIZE - TEXT_OFFSET - 1;
  std::string head = shown(people.channel) + "\n" + shown(people.topic, true).substr(0, TOPIC_MAX) + "\n";
  // The boards before the people of IRC: fewer and better known. What does
  // not fit is left out, a board whole, a person whole.
  std::string fires;
  for (std::size_t i = 0; i < people.boards.size() && i < FIRES_MAX; ++i) {
    const RemoteFire &fire = people.boards[i];
    std::string line = shown(fire.board, true);
    if (line.empty()) continue;
    if (fire.told) {
      line += '\t';
      bool first = true;
      for (std::size_t k = 0; k < fire.callers.size() && k < CALLERS_MAX; ++k) {
        const std::string name = shown(fire.callers[k], true);
        if (name.empty()) continue;
        line += (first ? "" : "\t") + name;
        first = false;
      }
    }
    line += '\n';
    if (head.size() + 1 + fires.size() + line.size() > room) break;
    fires += line;
  }
  std::string nicks;
  for (const std::string &nick : people.nicks) {
    const std::string name = shown(nick);
    if (name.empty()) continue;
    if (head.size() + nicks.size() + name.size() + 1 + 1 + fires.size() > room) break;
    if (!nicks.empty()) nicks += ' ';
    nicks += name;
  }
  const std::string text = head + nicks + "\n" + fires;
  std::memcpy(image.data() + TEXT_OFFSET, text.data(), std::min(text.size(), room));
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
  std::vector<std::string> lines = split(std::string(text, length), '\n');
  // Channel, topic, people, then the boards; the text ends with a line feed.
  if (lines.size() < 4 || !lines.back().empty()) return false;
  lines.pop_back();
  people.linked = bytes[12] == 1;
  people.total = std::max<int>(0, le::get16(bytes + 14));
  // Whatever another program may have put there, only what can be shown.
  people.channel = shown(lines[0]);
  people.topic = shown(lines[1], true).substr(0, TOPIC_MAX);
  for (const std::string &nick : split(lines[2], ' ')) {
    std::string name = shown(nick);
    if (!name.empty()) people.nicks.push_back(std::move(name));
  }
  for (std::size_t i = 3; i < lines.size() && people.boards.size() < FIRES_MAX; ++i) {
    const std::vector<std::string> fields = split(lines[i], '\t');
    RemoteFire fire;
    fire.board = shown(fields[0], true);
    if (fire.board.empty()) continue;
    fire.told = fields.size() > 1;
    for (std::size_t k = 1; k < fields.size() && fire.callers.size() < CALLERS_MAX; ++k) {
      std::string name = shown(fields[k], true);
      if (!name.empty()) fire.callers.push_back(std::move(name));
    }
    people.boards.push_back(std::move(fire));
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

namespace {

// `names` after a head, wrapped at `width` columns: the colour words take no
// room on the screen, and the rows after the first are indented.
void wrapped(std::vector<std::string> &lines, const std::string &head_shown, std::size_t head_columns,
             const std::vector<std::string> &names, std::size_t width) {
  std::string line = head_shown + "`Bright Green`";
  std::size_t used = head_columns;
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
}

}  // namespace

std::vector<std::string> channel_people_lines(const ChannelPeople &people, std::size_t width) {
  std::vector<std::string> lines;
  if (people.channel.empty()) return lines;
  if (!people.linked) {
    lines.push_back("`Dark Green`The link to the IRC channel `Bright Green`" + people.channel +
                    "`Dark Green` is down.");
    return lines;
  }
  // The people of IRC, the other boards' relays not among them.
  std::vector<std::string> names = people.nicks;
  if (names.empty()) names.push_back("nobody else");
  const int unlisted = people.total - static_cast<int>(people.nicks.size());
  if (unlisted > 0) names.push_back("and " + std::to_string(unlisted) + " more");
  wrapped(lines, "`Dark Green`On the IRC channel `Bright Green`" + people.channel + "`Dark Green`: ",
          std::string("On the IRC channel : ").size() + people.channel.size(), names, width);
  // Then each other board with the callers at its fire.
  for (const RemoteFire &fire : people.boards) {
    std::vector<std::string> callers = fire.callers;
    if (!fire.told) {
      callers = {"(not told yet)"};
    } else if (callers.empty()) {
      callers = {"nobody"};
    }
    wrapped(lines, "`Dark Green`At the fire of `Bright Cyan`" + fire.board + "`Dark Green`: ",
            std::string("At the fire of : ").size() + fire.board.size(), callers, width);
  }
  return lines;
}

}  // namespace tarn
