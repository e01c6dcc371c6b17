// TARNWSP.DAT, the callers' whispers for the relay: the layout at explicit
// offsets, what the relay takes (whole records, a damaged one passed over, a
// writer's piece cut off), and the file's limit when no relay takes them.
#include "messaging/relaywhispers.h"

#include <gtest/gtest.h>

#include <string>

#include "messaging/node_fixture.h"

namespace tarn {
namespace {

using testing::fnv1a;
using testing::pack16;
using testing::pack32;
using testing::pack_text;

std::string packed(std::int16_t node, const std::string &from, const std::string &to,
                   const std::string &text) {
  std::string r(256, '\0');
  r.replace(0, 4, "TWw1");
  pack16(r, 4, node);
  pack_text(r, 6, from);
  pack_text(r, 27, to);
  pack_text(r, 91, text);
  pack32(r, 252, static_cast<std::int32_t>(fnv1a(r.substr(0, 252))));
  return r;
}

class RelayWhispers : public testing::NodeFixture {};

TEST_F(RelayWhispers, AddedWholeTakenWholeDamagedPassedOver) {
  std::string why;
  ASSERT_TRUE(queue_relay_whisper({2, "Gorvan", "alice@IRC", "meet me\x1B[2J at dawn"}, why)) << why;
  ASSERT_TRUE(queue_relay_whisper({3, "Aldra the Bold", "Mirel@South", std::string(300, 'x')}, why)) << why;
  EXPECT_EQ(bytes_of(RELAY_WHISPERS_FILE),
            packed(2, "Gorvan", "alice@IRC", "meet me[2J at dawn") +
                packed(3, "Aldra the Bold", "Mirel@South", std::string(160, 'x')));

  // A record of another's, one that names nobody there, and a writer's
  // piece at the end are passed over; the file is left empty.
  std::string damaged = packed(2, "Gorvan", "alice@IRC", "lost");
  damaged[100] ^= 1;
  put(RELAY_WHISPERS_FILE, bytes_of(RELAY_WHISPERS_FILE) + damaged + packed(2, "Gorvan", "nobody", "x") +
                               packed(0, "Gorvan", "a@IRC", "no node") + packed(4, "Tobin", "bob@IRC", "hi") +
                               std::string(100, 'z'));
  const std::vector<RelayWhisper> taken = take_relay_whispers();
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0], (RelayWhisper{2, "Gorvan", "alice@IRC", "meet me[2J at dawn"}));
  EXPECT_EQ(taken[1].to, "Mirel@South");
  EXPECT_EQ(taken[2], (RelayWhisper{4, "Tobin", "bob@IRC", "hi"}));
  EXPECT_EQ(bytes_of(RELAY_WHISPERS_FILE), "");
  EXPECT_TRUE(take_relay_whispers().empty());

  // Nobody takes them: the file stops growing, and the caller hears why.
  for (std::size_t i = 0; i < RELAY_WHISPERS_MAX; ++i)
    ASSERT_TRUE(queue_relay_whisper({2, "G", "a@IRC", "t"}, why));
  EXPECT_FALSE(queue_relay_whisper({2, "G", "a@IRC", "one too many"}, why));
  EXPECT_EQ(why, "the relay is not taking whispers now");
  EXPECT_EQ(bytes_of(RELAY_WHISPERS_FILE).size(), RELAY_WHISPERS_MAX * RELAY_WHISPER_SIZE);
}

}  // namespace
}  // namespace tarn
