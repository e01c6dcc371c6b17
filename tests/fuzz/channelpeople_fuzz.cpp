// TARNIRC.DAT made of any bytes, as it is and again with its checksum made
// right so that the checks behind it are reached: a file that is read gives
// only names that can be shown (no blank, control byte or colour delimiter),
// and written back it reads the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "messaging/channelpeople.h"
#include "sharefile/checksum.h"
#include "sharefile/littleendian.h"

using namespace tarn;

namespace {

bool showable(const std::string &text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F || c == '`';
  });
}

void check_people(const std::uint8_t *bytes, std::size_t size) {
  ChannelPeople people;
  if (!decode_channel_people(bytes, size, people)) return;
  if (people.total < 0 || !showable(people.channel)) std::abort();
  for (const std::string &nick : people.nicks)
    if (nick.empty() || !showable(nick)) std::abort();
  const std::vector<std::uint8_t> again = encode_channel_people(people);
  ChannelPeople reread;
  if (again.size() != CHANNEL_PEOPLE_SIZE || !decode_channel_people(again.data(), again.size(), reread) ||
      reread.nicks != people.nicks || reread.channel != people.channel || reread.total != people.total ||
      reread.linked != people.linked || reread.topic != people.topic || reread.boards != people.boards)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // A copy of exactly `size` bytes, so that AddressSanitizer sees any read past it.
  auto *bytes = static_cast<std::uint8_t *>(std::calloc(size == 0 ? 1 : size, 1));
  if (size != 0) std::memcpy(bytes, data, size);
  check_people(bytes, size);
  if (size == CHANNEL_PEOPLE_SIZE) {
    le::put32(bytes + 8, static_cast<std::int32_t>(fnv1a32(bytes + 12, CHANNEL_PEOPLE_SIZE - 12)));
    check_people(bytes, size);
  }
  std::free(bytes);
  return 0;
}
