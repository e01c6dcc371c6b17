// The start and the end of a visit: the node's stale files go, the caller is
// announced to the others and his departure too, and INFO.<node> goes back
// to LORD whatever ends the visit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "messaging/chatfiles.h"
#include "sharefile/sharefile.h"
#include "startup/startup.h"
#include "state/state.h"
#include "visit_fixture.h"

namespace {

using Cleanup = tarn::testing::VisitFixture;
using tarn::testing::read_file;

TEST_F(Cleanup, NodeFilesGoAndOtherNodesStay) {
  // INROOM.1 written by a program that uses lower-case names.
  const char *own[] = {"QOR_IGMS.1", "INCHAT.1",  "INCHAT.1.NEW", "CHAT.1",
                       "ACTION.1",   "ACTTEMP.1", "inroom.1"};
  for (const char *name : own) put(name, "x");
  put("INCHAT.2", "x");
  std::ofstream(board_->game_path("OUT.3")) << "x";

  tarn::RemoveTempFiles();  // at start-up: the caller's account is not known yet
  for (const char *name : own) EXPECT_FALSE(exists(name)) << name;
  EXPECT_TRUE(exists("INCHAT.2"));
  EXPECT_TRUE(tarn::file_exists(board_->game_path("OUT.3").c_str()));

  tarn::read_lord = 1;
  tarn::RemoveTempFiles();
  EXPECT_FALSE(tarn::file_exists(board_->game_path("OUT.3").c_str()));
}

TEST_F(Cleanup, AVisitFromArrivalToDeparture) {
  present(2);
  put("INCHAT.1", std::string(21, '\0'));  // a crashed run left the caller at the fire
  tarn::RemoveTempFiles();
  tarn::InitLord(1);
  EXPECT_TRUE(exists("QOR_IGMS.1"));
  EXPECT_NE(od_testing::screen_row(8).find("Lead Programmer:"), std::string::npos);
  std::vector<std::string> arrivals = actions_of(2);
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_NE(arrivals[0].find("Aldra the Bold `Dark Green`has arrived at `Bright green`Tarnwick Chat v1.01!"),
            std::string::npos)
      << arrivals[0];
  EXPECT_EQ(od_settings.box_chars[2], '\xB7');
  EXPECT_FALSE(od_settings.page_pausing);
  EXPECT_STREQ(od_settings.rip_clear_extra, "!|*!|w0000270M12");
  EXPECT_EQ(std::string(od_settings.status_help).find(" - [F1]=User Info [F10]=Disable Status Line"),
            std::strlen(od_settings.status_help) - 43);

  put("INCHAT.1", std::string(21, '\0'));
  put("CHAT.1", std::string(120, '\0'));
  // Three minutes at the fire are charged.
  ASSERT_EQ(od_settings.minutes_left, 60);
  od_testing::advance_clock(3 * 60 * 1000 + 500);
  od_kernel();
  // A target search may have left the kit reading another game's files.
  std::snprintf(od_settings.info_path, sizeof od_settings.info_path, "%s", board_->game_dir(1).c_str());
  // However the visit ends, the kit's exit runs the before-exit function.
  try {
    od_exit(1, false);
    FAIL() << "od_exit returned";
  } catch (const od_testing::ExitCalled &exit) {
    EXPECT_EQ(exit.errorlevel, 1);
  }
  std::vector<std::string> texts = actions_of(2);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[1].find("Aldra the Bold `Dark Green`has departed `Bright green`Tarnwick Chat v1.01!"),
            std::string::npos)
      << texts[1];
  for (const char *name : {"QOR_IGMS.1", "INCHAT.1", "CHAT.1"}) EXPECT_FALSE(exists(name)) << name;
  const std::string info = read_file(board_->game_path("INFO.1"));
  EXPECT_EQ(info.substr(0, info.find("Al\r\n")), "3\r\n3\r\nRIP NO\r\nFAIRY NO\r\n57\r\n");
  EXPECT_FALSE(tarn::file_exists(board_->game_path("INFO.1", 1).c_str()));
  EXPECT_EQ(tarn::list, nullptr);
}

// A caller who hangs up while he sits at the fire is named in his departure
// as the room knew him there, by his handle; from the menu by his LORD name.
TEST_F(Cleanup, TheDepartureNamesHimAsTheRoomKnewHim) {
  struct Case {
    const char *handle;  // at the fire under it; nullptr: at the menu
    const char *named;
  } cases[] = {{"Fox", "Fox `Dark Green`has departed"}, {nullptr, "Aldra the Bold `Dark Green`has departed"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.named);
    ASSERT_NO_FATAL_FAILURE(begin());
    present(2);
    tarn::InitLord(1);
    if (c.handle != nullptr) {
      ASSERT_TRUE(tarn::WriteInChatFile(c.handle, false));
    }
    EXPECT_THROW(od_exit(1, true), od_testing::ExitCalled);
    const std::vector<std::string> texts = actions_of(2);
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts.back().find(c.named), std::string::npos) << texts.back();
  }
}

// Memory run out (a settings file of 40 GB once did it) or any other
// exception that reaches the top of the visit: logged, and the visit ends as
// a failed one, its files gone and INFO.<node> back with LORD.
TEST_F(Cleanup, AnExceptionAtTheTopEndsTheVisitAsAFailedOne) {
  std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "%s", path("TARNW001.LOG").c_str());
  od_settings.log_disabled = false;
  tarn::RemoveTempFiles();
  tarn::InitLord(1);
  put("INCHAT.1", std::string(21, '\0'));
  put("CHAT.1", std::string(120, '\0'));
  std::remove(board_->game_path("INFO.1").c_str());
  try {
    tarn::guarded_visit([] { throw std::bad_alloc(); });
  } catch (const od_testing::ExitCalled &exit) {
    EXPECT_EQ(exit.errorlevel, 1);
  }
  for (const char *name : {"QOR_IGMS.1", "INCHAT.1", "CHAT.1"}) EXPECT_FALSE(exists(name)) << name;
  EXPECT_TRUE(tarn::file_exists(board_->game_path("INFO.1").c_str()));
  EXPECT_NE(read_file(path("TARNW001.LOG")).find("The visit ended on an unexpected error: std::bad_alloc"),
            std::string::npos);
}

TEST_F(Cleanup, ANewDayGivesBackTheResurrections) {
  struct Case {
    int record_day;
    int resurrections_after;
  };
  for (const Case &c : {Case{11, 0}, Case{10, 2}}) {
    SCOPED_TRACE(c.record_day);
    // The extension was last stamped on day 10.
    ASSERT_NO_FATAL_FAILURE(
        begin({},
              "[board]\nday = 10\n[game]\ndir = LORD\nname = Test\n[player]\naccount = 3\nname = Aldra\n"
              "resurrections = 2\nday_stamp = " +
                  std::to_string(c.record_day) + "\n"));
    tarn::InitLord(0);
    EXPECT_EQ(tarn::player.resurrections, c.resurrections_after);
    EXPECT_EQ(tarn::player.ext_day, c.record_day);
    EXPECT_EQ(tarn::max_resurrections, 3);
  }
}

}  // namespace
