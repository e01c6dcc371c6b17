// The title menu: drawn over the picture, each key's screen, redrawing after
// every choice, the key wait that keeps the caller reachable, and the
// information screen.
#include <gtest/gtest.h>

#include <string>

#include "dialogs/dialogs.h"
#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "doorkit/testing.h"
#include "lorddata/gamelist.h"
#include "lorddata/player.h"
#include "messaging/exchangefiles.h"
#include "messaging/messaging.h"
#include "startup/startup.h"
#include "state/state.h"
#include "visit_fixture.h"
#include "wait/mswait.h"

namespace {

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Menu : public tarn::testing::VisitFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(VisitFixture::SetUp());
    put("TARN0001.ANS", "\x1b[20;60HFIRE-ART");
    put("TARN0001.ASC", "PLAIN-ART\r\n");
    od_testing::take_output();
  }
};

TEST_F(Menu, DrawnFromTheTopOverThePicture) {
  od_testing::feed("q");
  tarn::Title();
  EXPECT_EQ(od_testing::screen_row(1).substr(0, 28), "Welcome to our Tarnwick Chat");
  EXPECT_EQ(od_testing::screen_row(5).substr(0, 17), "I)GM Information ");
  EXPECT_EQ(od_testing::screen_row(11).substr(0, 24), "Q)uit back to L.O.R.D.  ");
  EXPECT_EQ(od_testing::screen_row(20).substr(59, 8), "FIRE-ART");
  EXPECT_EQ(od_testing::screen_attribute(4, 1), 0x0A);   // the key in bright green
  EXPECT_EQ(od_testing::screen_attribute(4, 2), 0x02);   // the rest in dark green
  EXPECT_EQ(od_testing::screen_attribute(1, 16), 0x0C);  // T
  EXPECT_EQ(od_testing::screen_attribute(1, 17), 0x04);  // arnwick
}

TEST_F(Menu, PlainCallersGetTheMenuAfterThePicture) {
  ASSERT_NO_FATAL_FAILURE(begin(od_testing::Terminal{false, false, false}));
  put("TARN0001.ASC", "PLAIN-ART\r\n");
  od_testing::take_output();
  od_testing::feed("q");
  tarn::Title();
  const std::string out = od_testing::take_output();
  const std::size_t art = out.find("PLAIN-ART");
  ASSERT_NE(art, std::string::npos);
  EXPECT_GT(out.find("Welcome to our Tarnwick Chat"), art);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST_F(Menu, EachChoiceShowsItsScreenAndComesBack) {
  struct Case {
    const char *keys;
    const char *shown;
  };
  const Case cases[] = {
      {"i q", "Creation Team:"},
      {"O q", "List of Players On Now in All LORD Games:"},
      {"l q", "Listing of all LORD Players."},
      {"y q", "Aldra the Bold's"},
      {"xq", nullptr},  // not on the menu: drawn again
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    ASSERT_NO_FATAL_FAILURE(begin());
    put("TARN0001.ANS", "\x1b[20;60HFIRE-ART");
    tarn::player.sex = 1;
    tarn::InitGameList();
    od_testing::take_output();
    od_testing::feed(c.keys);
    tarn::Title();
    const std::string out = od_testing::take_output();
    if (c.shown != nullptr) {
      EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    }
    EXPECT_EQ(count_of(out, "Welcome to our "), 2);
    EXPECT_EQ(count_of(out, "Press any key to continue"), c.shown != nullptr ? 1 : 0);
  }
}

TEST_F(Menu, KeyWaitHandlesTheInboxAndReturnsUpperCase) {
  for (int poll : {1, 0}) {
    SCOPED_TRACE(poll);
    ASSERT_NO_FATAL_FAILURE(begin());
    tarn::polltime = static_cast<std::int16_t>(poll);
    tarn::ActionRecord record;
    std::snprintf(record.text1, sizeof record.text1, "`bright green`A wolf howls nearby.\n\r");
    std::uint8_t bytes[tarn::ACTION_RECORD_SIZE];
    tarn::encode_action_record(record, bytes);
    put("ACTION.1", std::string(reinterpret_cast<char *>(bytes), sizeof bytes));
    od_testing::take_output();
    if (poll != 0) {
      // The key is looked for first; a key in hand is not held up by a box
      // that would want another, and the notice waits for the next look.
      od_testing::feed("s");
      EXPECT_EQ(tarn::GetMenu(), 'S');
      EXPECT_EQ(od_testing::take_output().find("A wolf howls nearby."), std::string::npos);
      EXPECT_TRUE(exists("ACTION.1"));
      // Nothing typed: the notice's box comes up, and the key that closes
      // it is the choice.
      od_testing::feed("l");
      EXPECT_EQ(tarn::TakeActions(0, true), 'l');
    } else {
      // Without a poll time the notice is handled after the key; its box
      // takes the next.
      od_testing::feed("sk");
      EXPECT_EQ(tarn::GetMenu(), 'S');
    }
    EXPECT_NE(od_testing::take_output().find("A wolf howls nearby."), std::string::npos);
    EXPECT_FALSE(exists("ACTION.1"));
  }
}

// A notice that waited while the last screen was up comes in its box before
// the menu is drawn again; the key that closes it is the caller's choice, as
// it is in the menu's own wait, not a key lost.
TEST_F(Menu, AKeyClosingANoticeBeforeTheMenuIsTheChoice) {
  ASSERT_NO_FATAL_FAILURE(begin());
  tarn::ActionRecord record;
  std::snprintf(record.text1, sizeof record.text1, "`bright green`A wolf howls nearby.\n\r");
  std::uint8_t bytes[tarn::ACTION_RECORD_SIZE];
  tarn::encode_action_record(record, bytes);
  put("ACTION.1", std::string(reinterpret_cast<char *>(bytes), sizeof bytes));
  od_testing::take_output();
  od_testing::feed("i q");
  tarn::Title();
  const std::string out = od_testing::take_output();
  EXPECT_NE(out.find("A wolf howls nearby."), std::string::npos) << out;
  EXPECT_NE(out.find("Creation Team:"), std::string::npos) << out;
}

// A caller who thinks at the menu and types nothing. Where the wake-ups are
// trusted the menu sleeps until the kit has work due, so its passes are few
// and the kit's inactivity warning and end of the call come on time; where
// it polls, every pass waits the poll time, and the passes the test allows a
// silent caller run out long before (the kit then counts him as gone).
TEST_F(Menu, AnIdleMenuSleepsUntilTheKitHasWorkDue) {
  struct Case {
    int trusted;
    int errorlevel;
    bool warned;
  };
  const Case cases[] = {{1, 4, true}, {0, 1, false}};
  struct Verdict {
    ~Verdict() { tarn::mswait_judge_wakeups(-1); }
  } back_to_looking;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.trusted);
    ASSERT_NO_FATAL_FAILURE(begin());
    tarn::polltime = 50;
    od_settings.inactivity_seconds = 200;
    tarn::mswait_judge_wakeups(c.trusted);
    od_testing::set_idle_poll_limit(20);
    od_testing::take_output();
    int errorlevel = -1;
    try {
      tarn::GetMenu();
    } catch (const od_testing::ExitCalled &exit) {
      errorlevel = exit.errorlevel;
    }
    EXPECT_EQ(errorlevel, c.errorlevel);
    const std::string out = od_testing::take_output();
    EXPECT_EQ(out.find("Are you still there?") != std::string::npos, c.warned) << out;
    if (c.trusted != 0) {
      EXPECT_EQ(odk::now_ms(), 200000U) << "ended exactly when the inactivity ran out";
    } else {
      EXPECT_EQ(odk::now_ms(), 50U + 20 * 50) << "one poll time per pass";
    }
  }
}

TEST_F(Menu, InformationInABoxWithGraphics) {
  tarn::Information();
  EXPECT_EQ(od_testing::screen_row(1)[4], od_settings.box_chars[0]);
  EXPECT_EQ(od_testing::screen_row(13)[74], od_settings.box_chars[5]);
  EXPECT_EQ(od_testing::screen_row(2).substr(6, 22), "Tarnwick Chat v1.01 TM");
  EXPECT_EQ(od_testing::screen_row(7).substr(6, 14), "Creation Team:");
  EXPECT_EQ(od_testing::screen_row(8).substr(6, 22), "Lead Programmer:      ");
  EXPECT_EQ(od_testing::screen_row(12).substr(6, 53),
            "Thank you to all the beta testers, users and friends.");
  EXPECT_EQ(od_testing::cursor_row(), 15);
  EXPECT_EQ(od_testing::cursor_col(), 1);
}

TEST_F(Menu, InformationInLinePlain) {
  ASSERT_NO_FATAL_FAILURE(begin(od_testing::Terminal{false, false, false}));
  od_testing::take_output();
  tarn::Information();
  const std::string out = od_testing::take_output();
  const std::size_t artwork = out.find("Artwork:");
  ASSERT_NE(artwork, std::string::npos);
  const std::size_t after =
      out.find(".\n\r\n\rThank you to all the beta testers, users and friends.\n\r\n\r\n\r", artwork);
  EXPECT_NE(after, std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

}  // namespace
