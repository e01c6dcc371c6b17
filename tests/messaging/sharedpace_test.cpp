// The pace is the LORD account's, not the process's: a second node of the
// account and a visit after a hang-up spend the same pace, through
// TARNPACE.DAT; the end of a visit sends what waits in order but no more than
// a burst beyond the pace; and the file, shared with other nodes, is bounded
// and never written through a planted link nor over another program's file.
// Everything runs on the kit's simulated clock; a "node" here is this
// process's view of the pace started afresh, as another process's would be.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "doorkit/services.h"
#include "doorkit/testing.h"
#include "messaging/node_fixture.h"
#include "messaging/pace.h"
#include "messaging/sendermark.h"
#include "sharefile/sharefile.h"
#include "state/state.h"

namespace tarn {
namespace {

// The pace clock: a fixed moment of 2026, moved by the kit's session clock.
constexpr std::int64_t START = 1'790'000'000'000;
std::int64_t test_clock() {
  return START + static_cast<std::int64_t>(odk::now_ms());
}

// The game the caller plays, as a node knows it from his hand-off.
constexpr GameKey GAME = 0x5A1E;

class SharedPace : public testing::NodeFixture {
 protected:
  void SetUp() override {
    NodeFixture::SetUp();
    set_pace_clock(test_clock);
    reset_sends();
    read_lord = 1;
    sender_id = PlayerId{GAME, 3};
  }
  void TearDown() override {
    reset_sends();
    set_pace_clock(nullptr);
    read_lord = 0;
    sender_id = PlayerId{};
  }

  void send(const std::string &name, bool typed = true) {
    Outgoing out;
    out.shown = name;
    out.typed = typed;
    out.deliver = [this, name] { left.push_back({name, odk::now_ms()}); };
    send_paced(out);
  }
  // Lets the clock run for `ms` in steps of 100 ms, sending what is due.
  void run_for(std::uint64_t ms) {
    for (std::uint64_t t = 0; t < ms; t += 100) {
      od_testing::advance_clock(100);
      send_due();
    }
  }
  // Another process of the same account (or this one's next visit): its own
  // queue and its own view of the pace, nothing of this one's.
  void another_process() { reset_sends(); }

  struct Left {
    std::string name;
    std::uint64_t at;
  };
  std::vector<Left> left;
};

TEST_F(SharedPace, TwoNodesOfOneAccountShareOneBurstAndOneLineASecond) {
  for (int i = 0; i < 5; ++i) send("node 1 line");
  ASSERT_EQ(left.size(), 5u);
  another_process();
  for (int i = 0; i < 3; ++i) send("node 2 line");
  EXPECT_EQ(left.size(), 5u) << "the second node got a burst of its own";
  run_for(3000);
  ASSERT_EQ(left.size(), 8u);
  EXPECT_EQ(left[5].at, 1000u);
  EXPECT_EQ(left[6].at, 2000u);
  EXPECT_EQ(left[7].at, 3000u);

  // Another account on the board has its own pace.
  sender_id = PlayerId{GAME, 4};
  another_process();
  left.clear();
  for (int i = 0; i < 5; ++i) send("someone else");
  EXPECT_EQ(left.size(), 5u);
}

TEST_F(SharedPace, AHangUpSendsAtMostABurstBeyondThePaceAndReentryFindsItSpent) {
  for (int i = 1; i <= 15; ++i) send("line " + std::to_string(i));
  run_for(300);
  send("got up", false);  // the program's notice, behind his lines
  send_all_waiting();
  // The burst, then a burst more at the end; the notice always goes, last.
  ASSERT_EQ(left.size(), 11u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(left[i].name, "line " + std::to_string(i + 1));
  EXPECT_EQ(left[10].name, "got up");

  // He calls again at once: nothing of his leaves before the pace allows.
  another_process();
  left.clear();
  send("again");
  EXPECT_TRUE(left.empty());
  run_for(10000);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_GE(left[0].at, 6000u);
}

TEST_F(SharedPace, HangingUpAndCallingAgainBuysNoFasterPace) {
  // Each visit types fifteen lines and hangs up at once, again and again.
  std::size_t typed = 0;
  for (int visit = 0; odk::now_ms() < 21000; ++visit) {
    another_process();
    for (int i = 0; i < 15; ++i, ++typed) send("line");
    send_all_waiting();
    run_for(200);
  }
  // Two bursts at most ahead of one line a second.
  EXPECT_LE(left.size(), 2u * SEND_BURST + 21u) << typed << " typed";
}

// The shared file: a planted link, another program's file and a damaged one.
std::string pace_bytes(const std::string &name_path) {
  return testing::read_file(name_path);
}

TEST_F(SharedPace, TheSharedFileIsNeverWrittenThroughALinkNorOverAnotherProgramsFile) {
  const std::string victim = path("VICTIM.TXT");
  struct Case {
    const char *what;
    std::function<void(const std::string &)> plant;
  };
  const std::vector<Case> cases = {
      {"a symbolic link",
       [&](const std::string &pace) { ASSERT_EQ(::symlink(victim.c_str(), pace.c_str()), 0); }},
      {"a second name", [&](const std::string &pace) { ASSERT_EQ(::link(victim.c_str(), pace.c_str()), 0); }},
      {"another program's file",
       [&](const std::string &) { put(PACE_FILE_NAME, "TARNPACX" + std::string(40, 'x')); }},
      {"a later version", [&](const std::string &) {
         std::string later = "TARNPACE" + std::string(8, '\0');
         testing::pack16(later, 8, 2);
         put(PACE_FILE_NAME, later);
       }}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pace = path(PACE_FILE_NAME);
    ::unlink(pace.c_str());
    put("VICTIM.TXT", "the sysop's own file\n");
    c.plant(pace);
    const std::string before = pace_bytes(pace);
    const std::string victim_before = pace_bytes(victim);
    another_process();
    left.clear();
    for (int i = 0; i < 7; ++i) send("line");
    // The pace still holds, in this process.
    EXPECT_EQ(left.size(), 5u);
    run_for(2000);
    EXPECT_EQ(left.size(), 7u);
    EXPECT_EQ(pace_bytes(pace), before);
    EXPECT_EQ(pace_bytes(victim), victim_before);
    ::unlink(pace.c_str());
  }
}

TEST_F(SharedPace, ADamagedFileOfOursIsRewrittenSound) {
  const std::string pace = path(PACE_FILE_NAME);
  std::string header = "TARNPACE" + std::string(8, '\0');
  testing::pack16(header, 8, 1);
  testing::pack16(header, 10, 24);
  struct Case {
    const char *what;
    std::function<void()> damage;
  };
  const std::vector<Case> cases = {
      {"records of junk", [&] { put(PACE_FILE_NAME, header + std::string(48, 'j')); }},
      {"a record cut short", [&] { put(PACE_FILE_NAME, header + std::string(10, '\0')); }},
      {"a header cut short", [&] { put(PACE_FILE_NAME, header.substr(0, 12)); }},
      {"40 GB", [&] {
         put(PACE_FILE_NAME, header);
         ASSERT_EQ(::truncate(pace.c_str(), 40LL << 30), 0);
       }}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    another_process();
    left.clear();
    for (int i = 0; i < 5; ++i) send("line");
    EXPECT_EQ(left.size(), 5u);
    const std::string after = pace_bytes(pace);
    const PaceFile read =
        decode_paces(reinterpret_cast<const std::uint8_t *>(after.data()), after.size(), test_clock());
    EXPECT_EQ(read.state, PaceFile::sound);
    ASSERT_EQ(read.paces.size(), 1u);
    EXPECT_EQ(read.paces[0].whole_at, test_clock() + 5000);
    run_for(5000);
  }
}

TEST_F(SharedPace, TheFileKeepsABoundedNumberOfAccountsAndOnlyThoseNotWholeAgain) {
  const std::string pace = path(PACE_FILE_NAME);
  for (int i = 0; i < 5; ++i) send("line");
  // Many accounts sending at once: the file keeps the latest few hundred.
  for (int account = 10; account < 10 + static_cast<int>(PACE_RECORDS) + 40; ++account) {
    sender_id = PlayerId{GAME, static_cast<std::int16_t>(account)};
    another_process();
    send("hello");
  }
  EXPECT_EQ(pace_bytes(pace).size(), 16 + PACE_RECORDS * 24);
  run_for(1100);
  sender_id = PlayerId{GAME, 3};
  another_process();
  send("later");
  const std::string after = pace_bytes(pace);
  const PaceFile read =
      decode_paces(reinterpret_cast<const std::uint8_t *>(after.data()), after.size(), test_clock());
  EXPECT_EQ(read.state, PaceFile::sound);
  ASSERT_EQ(read.paces.size(), 1u) << "only the account whose pace is not whole again";
  // Its five lines were kept through the flood of others: the sixth counts from them.
  EXPECT_EQ(read.paces[0].whole_at, START + 6000);
}

TEST(PaceRecords, ARecordFurtherAheadThanThePaceReachesIsLeftOut) {
  const std::int64_t now = START;
  const std::vector<AccountPace> written = {
      {1, now + 4000}, {2, now + 60'000}, {3, now - 10}, {1, now + 2000}};
  const std::vector<std::uint8_t> image = encode_paces(written);
  const PaceFile read = decode_paces(image.data(), image.size(), now);
  EXPECT_EQ(read.state, PaceFile::damaged);  // the far one and the repeated one
  const std::vector<AccountPace> kept = {{1, now + 4000}};
  EXPECT_EQ(read.paces, kept);  // the one already whole is simply gone
}

}  // namespace
}  // namespace tarn
