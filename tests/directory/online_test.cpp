// Who is on-line: the family's nodes (with chat handles), the players marked
// on-line in every game, a page at a time, and the paths left behind.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "directory/directory.h"
#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "lorddata/gamelist.h"
#include "messaging/exchangefiles.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "support/temp_board.h"

namespace {

// What the caller reads: the output without its ANSI codes.
std::string without_codes(const std::string &out) {
  std::string text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      i += 2;
      while (i < out.size() && !std::isalpha(static_cast<unsigned char>(out[i]))) ++i;
      continue;
    }
    text += out[i];
  }
  return text;
}

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Online : public ::testing::Test {
 protected:
  void SetUp() override { begin(4); }
  void TearDown() override { tarn::free_game_list(); }

  void begin(int node_count) {
    od_testing::begin();
    board_.reset();
    std::string description = tarn::testing::default_board_description();
    description.replace(
        description.find("nodes = 4"), 9,
        node_count == 0 ? std::string("nodes = none") : "nodes = " + std::to_string(node_count));
    board_ = std::make_unique<tarn::testing::TempBoard>(description, "1");
    ASSERT_TRUE(board_->ok()) << board_->error();
    tarn::free_game_list();
    tarn::InitGameList();
    od_testing::take_output();
  }
  void present(int k, const char *name, const char *handle = nullptr) {
    tarn::ModulePresence presence;
    std::snprintf(presence.name, sizeof presence.name, "%s", name);
    std::snprintf(presence.title, sizeof presence.title, "Tarnwick Chat v1.01");
    std::uint8_t bytes[tarn::MODULE_PRESENCE_SIZE];
    tarn::encode_module_presence(presence, bytes);
    std::ofstream(board_->path("QOR_IGMS." + std::to_string(k)), std::ios::binary)
        .write(reinterpret_cast<char *>(bytes), sizeof bytes);
    if (handle != nullptr) {
      std::string record(handle);
      record.resize(21, '\0');
      std::ofstream(board_->path("INCHAT." + std::to_string(k)), std::ios::binary) << record;
    }
  }
  // The screen's rows that hold text, in order.
  static std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (int row = 1; row <= 25; ++row) {
      std::string text = od_testing::screen_row(row);
      text.erase(text.find_last_not_of(' ') + 1);
      if (!text.empty()) out.push_back(text);
    }
    return out;
  }

  std::unique_ptr<tarn::testing::TempBoard> board_;
};

TEST_F(Online, NodesThenGames) {
  present(1, "Aldra the Bold");
  present(3, "Mirel", "Moonshadow");
  od_printf("the screen before");
  tarn::ListTarnOnLine();
  const std::vector<std::string> rows = lines();
  const std::string rule(79, '\xC4');
  const std::vector<std::string> expected = {
      "List of Players On Now in Tarnwick Chat:",
      rule,
      "     Node   1 : Aldra the Bold at Tarnwick Chat v1.01",
      "     Node   3 : Mirel in the  Tarnwick Chat v1.01",
      "                 (Pretending to be Moonshadow)",
      "List of Players On Now in All LORD Games:",
      rule,
      "     Gorvan : In LORD game The Realm of Teskara .",
  };
  EXPECT_EQ(rows, expected);
  // The kit reads player files from this game again, and the screen from
  // before the list can be put back.
  EXPECT_STREQ(od_settings.info_path, tarn::thisgamepath);
  od_restore_screen(tarn::screen);
  EXPECT_EQ(od_testing::screen_row(1).substr(0, 17), "the screen before");
}

TEST_F(Online, NoNodesConfigured) {
  ASSERT_NO_FATAL_FAILURE(begin(0));
  present(1, "Aldra the Bold");
  tarn::ListTarnOnLine();
  const std::vector<std::string> rows = lines();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2], "List of Players On Now in All LORD Games:");
}

// Long lists come a page at a time: each page starts with its heading, has
// names under it and fits above the press-a-key prompt on a 24-row screen;
// no page is a heading alone, and every name is listed once.
TEST_F(Online, EveryPageHoldsItsHeadingAndNames) {
  struct Case {
    const char *what;
    int nodes;
    int at_fire;    // nodes 1.. whose callers sit at the fire (two rows each)
    int elsewhere;  // the nodes after them, in another module (one row each)
    int in_lord;    // extra players on-line in LORD, besides Gorvan
    int pages;
  };
  const Case cases[] = {
      {"six at the fire, six in LORD", 8, 6, 0, 5, 2},
      {"a short list is one page", 4, 2, 1, 0, 1},
      {"eighteen nodes, half at the fire", 20, 9, 9, 0, 2},
      {"the nodes fill the first page exactly", 12, 9, 0, 2, 2},
      {"forty in LORD", 2, 1, 0, 39, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string description = tarn::testing::default_board_description();
    description.replace(description.find("nodes = 4"), 9, "nodes = " + std::to_string(c.nodes));
    for (int i = 0; i < c.in_lord; ++i) {
      description += "\n[player]\nname = Lordling" + std::to_string(i) + "\nonline = yes\n";
    }
    od_testing::begin();
    board_.reset();
    board_ = std::make_unique<tarn::testing::TempBoard>(description, "1");
    ASSERT_TRUE(board_->ok()) << board_->error();
    tarn::free_game_list();
    tarn::InitGameList();
    for (int k = 1; k <= c.at_fire + c.elsewhere; ++k)
      present(k, "Caller", k <= c.at_fire ? "Handle" : nullptr);
    od_testing::take_output();
    od_testing::feed(std::string(static_cast<std::size_t>(c.pages), ' '));
    tarn::ListTarnOnLine();
    const std::string out = without_codes(od_testing::take_output());

    std::vector<std::string> pages;
    for (std::size_t from = 0;;) {
      const std::size_t pause = out.find("Press any key to continue", from);
      pages.push_back(out.substr(from, pause == std::string::npos ? std::string::npos : pause - from));
      if (pause == std::string::npos) break;
      from = pause + 1;
    }
    ASSERT_EQ(static_cast<int>(pages.size()), c.pages) << out;
    int names = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      const std::string &page = pages[i];
      const int rows =
          count_of(page, "\n") - (i > 0 ? 1 : 0);  // a later page begins with the prompt's line end
      EXPECT_LE(rows, 20) << page;
      const std::size_t heading = page.find("List of Players On Now in ");
      ASSERT_NE(heading, std::string::npos) << page;
      const int here = count_of(page, "     Node ") + count_of(page, " : In LORD game ");
      EXPECT_GT(here, 0) << page;
      EXPECT_LT(heading, page.find(" : ")) << page;
      names += here;
    }
    EXPECT_EQ(names, c.at_fire + c.elsewhere + 1 + c.in_lord);
  }
}

TEST_F(Online, NoGamesStillShowsTheSecondHeading) {
  tarn::free_game_list();
  tarn::ListTarnOnLine();
  const std::vector<std::string> rows = lines();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2], "List of Players On Now in All LORD Games:");
}

// The caller on node 3 stands up from the fire between the test for his
// chat-room marker and its open: the list shows him outside the room and
// leaves no empty marker behind that would seat a nameless caller there.
TEST_F(Online, AChatMarkerThatGoesBeforeItIsOpenedIsAbsent) {
  struct LeavesOnOpen : tarn::FileOps {
    std::string marker;
    int open(const char *path, int flags, unsigned mode) override {
      if (marker == path) std::remove(path);
      return tarn::FileOps::open(path, flags, mode);
    }
  } leaves;
  present(3, "Mirel", "Moonshadow");
  leaves.marker = board_->path("INCHAT.3");
  tarn::set_file_ops(&leaves);
  tarn::ListTarnOnLine();
  tarn::set_file_ops(nullptr);
  const std::vector<std::string> rows = lines();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[2], "     Node   3 : Mirel at Tarnwick Chat v1.01");
  EXPECT_FALSE(tarn::file_exists(board_->path("INCHAT.3").c_str()));
}

// Listing another game reads its on-line players only: their account numbers
// belong to different characters in this game, whose extension records and
// message files must not be taken for a previous owner's and deleted.
TEST_F(Online, OtherGamesLeaveThisGamesMessagesAlone) {
  std::string description = tarn::testing::default_board_description();
  description.replace(description.find("real_name = Quentin Hill"), 24,
                      "real_name = Quentin Hill\nonline = yes");
  od_testing::begin();
  board_.reset();
  board_ = std::make_unique<tarn::testing::TempBoard>(description, "1");
  ASSERT_TRUE(board_->ok()) << board_->error();
  tarn::free_game_list();
  tarn::InitGameList();
  // Gorvan, account 0 of this game, has a message waiting.
  std::ofstream(board_->path("0.MSG"), std::ios::binary) << "A letter for Gorvan\r\n";
  od_testing::take_output();
  tarn::ListTarnOnLine();
  const std::string out = without_codes(od_testing::take_output());
  EXPECT_NE(out.find("Quill : In LORD game The Second Realm ."), std::string::npos) << out;
  EXPECT_TRUE(tarn::file_exists(board_->path("0.MSG").c_str()));
}

}  // namespace
