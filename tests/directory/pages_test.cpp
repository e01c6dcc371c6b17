// Pages from the main menu: the page lands as LORD mail in the game where the
// target was found, and the kit reads this visit's game again afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "directory/directory.h"
#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "lorddata/gamelist.h"
#include "lorddata/gamepath.h"
#include "lorddata/player.h"
#include "messaging/exchangefiles.h"
#include "messaging/pace.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "support/file_text.h"
#include "support/temp_board.h"

namespace {

using tarn::testing::read_file;

const char *kBoard = R"(
[board]
nodes = 4
[game]
dir = LORD
name = Home Game
[player]
name = Bob
online = yes
[player]
name = Carol
online = yes
[game]
dir = LORD2
name = Far Game
[player]
name = Boris
online = yes
)";

std::string separator() {
  std::string rule = "`2";
  for (int i = 0; i < 75; ++i) rule += (i % 2 == 0) ? '=' : '-';
  return rule + "\r\n";
}

class SendTarnTelegramTest : public ::testing::Test {
 protected:
  void TearDown() override { tarn::free_game_list(); }
  void SetUp() override {
    od_testing::Terminal plain;
    plain.ansi = false;
    od_testing::begin(plain);
    tarn::reset_sends();
    ASSERT_TRUE(board_.ok()) << board_.error();
    board_.point_globals();
    tarn::InitGameList();
    std::strcpy(tarn::player.plain_name, "Carol");
    std::strcpy(tarn::thisgamename, "Home Game");

    tarn::ModulePresence presence;
    std::strcpy(presence.name, "Bob");
    presence.account = 0;
    std::uint8_t bytes[tarn::MODULE_PRESENCE_SIZE];
    tarn::encode_module_presence(presence, bytes);
    std::ofstream(board_.path("QOR_IGMS.2"), std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes), sizeof bytes);
  }

  std::string page(const char *keys) {
    od_testing::feed(keys);
    od_testing::take_output();
    tarn::SendTarnTelegram();
    EXPECT_EQ(std::string(od_settings.info_path), board_.game_dir(0));
    return od_testing::take_output();
  }

  tarn::testing::TempBoard board_{kBoard};
};

TEST_F(SendTarnTelegramTest, InvitationGoesIntoTheTargetsGame) {
  page("boris\rnx");  // a key for the pause after the page
  EXPECT_EQ(read_file(board_.game_path("MAIL0.DAT", 1)),
            separator() + "`2You have been asked to go to the `@T`4arnwick`2.  `0Carol`2 in \r\n" +
                "`0Home Game`2 would like to have a moment of your time\r\n" +
                "`2to ponder the ways of the realm.\r\n" + separator());
  EXPECT_FALSE(std::filesystem::exists(board_.game_path("MAIL0.DAT", 0)));
}

TEST_F(SendTarnTelegramTest, PersonalPageToACallerOnANode) {
  page("2\ryhello there\r\rx");
  EXPECT_EQ(read_file(board_.game_path("MAIL0.DAT", 0)),
            separator() + "`0Carol`2 : hello there\r\n" + separator());
}

TEST_F(SendTarnTelegramTest, ListThenQuitSendsNothing) {
  std::string said = page("l\rq\r");
  EXPECT_NE(said.find("List of Players On Now"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(board_.game_path("MAIL0.DAT", 0)));
  EXPECT_FALSE(std::filesystem::exists(board_.game_path("MAIL0.DAT", 1)));
}

TEST_F(SendTarnTelegramTest, UnknownTargetIsAskedAgain) {
  std::string said = page("nobody\rx\r");  // refused, a key for the pause, then an empty answer
  EXPECT_NE(said.find("nobody is an Invalid Name!"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(board_.game_path("MAIL0.DAT", 0)));
}

// Boris, account 0 of the far game, on node 3: his presence record names his
// game, so a page to his node goes into the far game's mail and not to
// account 0 of this one (Bob, on node 2), and the pages one visit may send
// are counted for each of them apart.
TEST_F(SendTarnTelegramTest, APageByNodeGoesToTheCallerOfTheGameThere) {
  tarn::ModulePresence presence;
  std::strcpy(presence.name, "Boris");
  presence.account = 0;
  presence.game = tarn::game_key(board_.game_dir(1).c_str());
  std::uint8_t bytes[tarn::MODULE_PRESENCE_SIZE + tarn::MODULE_PRESENCE_TAIL_SIZE];
  tarn::encode_module_presence_tail(presence, bytes);
  std::ofstream(board_.path("QOR_IGMS.3"), std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes), sizeof bytes);
  page("3\rnx");
  EXPECT_NE(read_file(board_.game_path("MAIL0.DAT", 1)).find("You have been asked"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(board_.game_path("MAIL0.DAT", 0)));

  for (int i = 1; i < tarn::PAGES_PER_PLAYER; ++i) page("3\rnx");
  EXPECT_NE(page("3\rx").find("Boris has had 5 pages from you"), std::string::npos);
  page("2\rnx");  // Bob is somebody else: his page goes, at the pace
  for (int i = 0; i < 10 && !std::filesystem::exists(board_.game_path("MAIL0.DAT", 0)); ++i) {
    od_testing::advance_clock(1000);
    tarn::send_due();
  }
  EXPECT_NE(read_file(board_.game_path("MAIL0.DAT", 0)).find("You have been asked"), std::string::npos);
}

// Pages keep the pace of all the caller sends, and one visit adds at most
// PAGES_PER_PLAYER pages to one player's mail; the caller is told so before
// he writes another, and may still page others.
TEST_F(SendTarnTelegramTest, OneVisitPagesOnePlayerAFewTimesAtThePace) {
  for (int i = 0; i < tarn::PAGES_PER_PLAYER; ++i) page("boris\rnx");
  const std::string mail = read_file(board_.game_path("MAIL0.DAT", 1));
  std::string said = page("boris\rx");  // a key for the pause after the refusal
  EXPECT_NE(said.find("Boris has had 5 pages from you on this visit"), std::string::npos) << said;
  EXPECT_EQ(said.find("Send a personal page"), std::string::npos) << said;
  page("bob\rn");
  // Five left at once; the sixth waits its turn.
  EXPECT_EQ(read_file(board_.game_path("MAIL0.DAT", 1)), mail);
  EXPECT_FALSE(std::filesystem::exists(board_.game_path("MAIL0.DAT", 0)));
  EXPECT_EQ(tarn::sends_waiting(), 1u);
  od_testing::advance_clock(1000);
  tarn::send_due();
  EXPECT_NE(read_file(board_.game_path("MAIL0.DAT", 0)).find("You have been asked"), std::string::npos);
  EXPECT_EQ(read_file(board_.game_path("MAIL0.DAT", 1)), mail);
  EXPECT_EQ(std::string(od_settings.info_path), board_.game_dir(0));
}

// The caller learns how his page went: delivered, or not, and why (a mail
// file another user's node created without group write refuses it).
struct RefusedMail : tarn::FileOps {
  int open(const char *path, int flags, unsigned mode) override {
    if (std::strstr(path, "MAIL0.DAT") != nullptr) {
      errno = EACCES;
      return -1;
    }
    return FileOps::open(path, flags, mode);
  }
};

TEST_F(SendTarnTelegramTest, TheCallerIsToldWhetherThePageWasDelivered) {
  EXPECT_NE(page("boris\rnx").find("Your page to Boris was delivered."), std::string::npos);

  RefusedMail refused;
  tarn::set_file_ops(&refused);
  const std::string said = page("bob\rnx");
  tarn::set_file_ops(nullptr);
  EXPECT_NE(said.find("Your page to Bob could not be delivered: permission denied."), std::string::npos)
      << said;
  EXPECT_EQ(said.find("Your page to Bob was delivered"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists(board_.game_path("MAIL0.DAT", 0)));
}

}  // namespace
