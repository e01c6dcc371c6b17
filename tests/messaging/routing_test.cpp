// Where canned actions and notices go: for each kind of row and each notice,
// which nodes' chat and action inboxes receive what, with presence in the
// family (QOR_IGMS) or at the fire (INCHAT), the own node with and without
// include_self and echo, and NODE_NOBODY. Also mail into LORD.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "messaging/chatfiles.h"
#include "messaging/exchangefiles.h"
#include "messaging/messaging.h"
#include "node_fixture.h"
#include "state/state.h"

namespace tarn {
namespace {

using testing::pack_action;
using testing::pack_chat_message;

// An inbox's records as their texts stand: a line said to the whole fire also
// carries its number in the history (sendermark.h), left out here.
std::string texts_of(std::string inbox) {
  for (std::size_t at = 0; at + 120 <= inbox.size(); at += 120) {
    if (inbox.find('\0', at) < at + 100 && inbox.compare(at + 100, 2, "Th") == 0) {
      inbox.replace(at + 100, 8, 8, '\0');
    }
  }
  return inbox;
}

// The caller is on node 2. Node 1 is in another module of the family, nodes 2
// and 3 sit at this program's fire, node 4 is empty.
class Routing : public testing::NodeFixture {
 protected:
  void SetUp() override {
    NodeFixture::SetUp();
    present(1, false);
    present(2, true);
    present(3, true);
    std::snprintf(opponent.plain_name, sizeof opponent.plain_name, "Mirel");
  }

  void clear_inboxes() {
    for (int k = 1; k <= 4; ++k) {
      std::remove(path("CHAT." + std::to_string(k)).c_str());
      std::remove(path("ACTION." + std::to_string(k)).c_str());
    }
  }
};

struct Route {
  const char *keyword;
  int target;
  std::int16_t include_self;
  std::uint8_t echo;
  std::set<int> chat;       // nodes whose CHAT file gets the message
  std::set<int> action;     // nodes whose ACTION file gets the record
  const char *text;         // line1 or act1
  const char *second = "";  // act2
};

TEST_F(Routing, EachKindOfRowAndEachNoticeReachesItsNodes) {
  const char *hug = "`bright blue`Gorvan`cyan` hugs `bright blue`Mirel`cyan` affectinately\n\r";
  const char *smile = "`cyan`Gorvan smiles broadly :))\n\r";
  const char *kook = "`Bright Blue`You have been accused of being a foolish and eccentric person!\n\r";
  const char *zoom = "`Bright Green`Gorvan `Dark Green`flew by you on a modem!\n\r";
  const char *carrot =
      "`Bright Green`Gorvan `Dark Green` threw something `red`reddish-orange`dark green` at you!\n\r";
  const char *leftovers = "`Dark Green`It might have been some leftovers...\n\r";
  const char *dead = "`Bright Green`Gorvan `Dark Green`has been `bright red`killed!!\n\r";
  const char *page = "`Bright Green`Gorvan `Dark Green`is paging you from the Tarnwick Chat IGM! \n\r";
  const char *page2 = "`Dark Green`Enter the IGM to chat with others on-line! \n\r";

  const Route routes[] = {
      // Two names, one name, fixed: everybody at the fire; the own node only with echo or include_self.
      {"HUG", 3, 0, 0, {3}, {}, hug},
      {"hUg", 3, 0, 1, {2, 3}, {}, hug},
      {"SMILE", 3, 1, 0, {2, 3}, {}, smile},
      {"BELCH", 3, 0, 0, {3}, {}, "`bright white`BEEELLLLCCCCHHHH!\n\r"},
      // To the target: his node alone, even the caller's own, if he is at the fire.
      {"kook", 3, 0, 0, {3}, {}, kook},
      {"ZOOM", 2, 0, 0, {2}, {}, zoom},
      {"TAG", 4, 0, 0, {}, {}, ""},
      {"kook", NODE_NOBODY, 0, 0, {}, {}, ""},
      // Thrown: the target's action inbox, only while he is at the fire.
      {"CARROT", 3, 0, 0, {}, {3}, carrot, leftovers},
      {"CARROT", 1, 0, 0, {}, {}, ""},
      // With a reply: everybody at the fire.
      {"CATCHGNOME",
       3,
       0,
       0,
       {3},
       {},
       "`Bright Green`Gorvan `Dark Green` caught a gnome!  The reward wasn't worth the warts.\n\r"},
      {"FOODFIGHT",
       3,
       0,
       0,
       {3},
       {},
       "`Bright Green`Gorvan `Dark Green` has started a food fight, throw something at node 2!\n\r"},
      // Notices: the whisper is a chat line to one node.
      {"WHISPER",
       3,
       0,
       0,
       {3},
       {},
       "`dark green`...Shhhh...`Bright Green`Gorvan `Dark Green`whispered the following to you from node "
       "`bright green`2.\n\r"},
      {"WHISPER", 4, 0, 0, {}, {}, ""},
      // Notices reach every module of the family, but not the caller's own node.
      {"DEAD!USER", NODE_EVERYONE, 0, 1, {}, {1, 3}, dead},
      {"DEAD!USER", NODE_EVERYONE, 1, 0, {}, {1, 2, 3}, dead},
      {"ENTERCHAT!",
       NODE_EVERYONE,
       0,
       0,
       {},
       {1, 3},
       "`Bright Green`Gorvan `Dark Green`has sat down to chat!\n\r"},
      {"EXITCHAT!",
       NODE_EVERYONE,
       0,
       0,
       {},
       {1, 3},
       "`Bright Green`Gorvan `Dark Green`has left the campfire!\n\r"},
      {"LOGONNOW!",
       NODE_EVERYONE,
       0,
       0,
       {},
       {1, 3},
       "`Bright Green`Gorvan `Dark Green`has arrived at `Bright green`Tarnwick Chat v1.01!\n\r"},
      {"LOGOFFNOW!",
       NODE_EVERYONE,
       0,
       0,
       {},
       {1, 3},
       "`Bright Green`Gorvan `Dark Green`has departed `Bright green`Tarnwick Chat v1.01!\n\r"},
      {"ALLDEAD",
       NODE_EVERYONE,
       0,
       0,
       {},
       {1, 3},
       "`Dark Green`You have been killed in the IGM.  Therefore, you are\n\r",
       "`Dark Green`being returned to LORD.\n\r"},
      // A page reaches its target in any module of the family.
      {"PAGEUSER", 1, 0, 0, {}, {1}, page, page2},
      {"pageuser", 4, 0, 0, {}, {}, ""},
      {"PAGEUSER", NODE_NOBODY, 0, 0, {}, {}, ""},
      // A word in neither table goes nowhere.
      {"HUGS", 3, 0, 1, {}, {}, ""},
  };

  for (const Route &r : routes) {
    SCOPED_TRACE(::testing::Message() << r.keyword << " to " << r.target << " include_self " << r.include_self
                                      << " echo " << int(r.echo));
    clear_inboxes();
    echo = r.echo;
    ChatAction("Gorvan", r.keyword, r.target, r.include_self, 0);
    for (int k = 1; k <= 4; ++k) {
      const std::string chat = "CHAT." + std::to_string(k);
      const std::string action = "ACTION." + std::to_string(k);
      EXPECT_EQ(exists(chat), r.chat.count(k) == 1) << chat;
      EXPECT_EQ(exists(action), r.action.count(k) == 1) << action;
      if (r.chat.count(k) == 1) {
        EXPECT_EQ(texts_of(bytes_of(chat)), pack_chat_message(r.text)) << chat;
      }
      if (r.action.count(k) == 1) {
        EXPECT_EQ(bytes_of(action), pack_action(r.text, r.second, "")) << action;
      }
    }
  }
}

TEST_F(Routing, ActionRecordsToEveryoneAtTheFireOrInTheFamily) {
  struct Case {
    std::int16_t chat_only, include_self;
    std::set<int> reached;
  };
  const Case cases[] = {
      {0, 0, {1, 3}},
      {0, 1, {1, 2, 3}},
      {1, 0, {3}},
      {1, 1, {2, 3}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << "chat_only " << c.chat_only << " include_self " << c.include_self);
    clear_inboxes();
    echo = 1;  // plays no part in action records
    IGMAction("x", "", "", ActionChanges{}, NODE_EVERYONE, DELIVER_ACTION, c.chat_only, c.include_self);
    for (int k = 1; k <= 4; ++k)
      EXPECT_EQ(exists("ACTION." + std::to_string(k)), c.reached.count(k) == 1) << k;
  }
  clear_inboxes();
  IGMAction("x", "", "", ActionChanges{}, NODE_NOBODY, DELIVER_ACTION, 0, 1);
  for (int k = 1; k <= 4; ++k) EXPECT_FALSE(exists("ACTION." + std::to_string(k)));
}

TEST_F(Routing, ChatLinesOnlyReachNodesAtTheFireAndLongLinesAreCut) {
  // An inbox left from earlier does not make node 1 present at the fire.
  put("CHAT.1", pack_chat_message("old"));
  Announce("one", "", "", NODE_EVERYONE, 0);
  EXPECT_EQ(bytes_of("CHAT.1"), pack_chat_message("old"));
  EXPECT_EQ(texts_of(bytes_of("CHAT.3")), pack_chat_message("one"));
  Announce(std::string(150, 'a').append("\n\r").c_str(), "two", "three", 3, 0);
  EXPECT_EQ(texts_of(bytes_of("CHAT.3")),
            pack_chat_message("one") + pack_chat_message(std::string(117, 'a') + "\n\r", "two", "three"));
  Announce("nobody", "", "", NODE_NOBODY, 1);
  EXPECT_EQ(bytes_of("CHAT.3").size(), 6 * 120u);
}

// Mail into LORD.
class Mail : public testing::NodeFixture {};

std::string separator() {
  std::string line = "`2";
  for (int i = 0; i < 75; ++i) line += i % 2 == 0 ? '=' : '-';
  return line + "\r\n";
}

TEST_F(Mail, MessagesAreAppendedWholeAsDosText) {
  const std::string mail = board_.game_path("MAIL3.DAT");
  IGMAction("`0Gorvan`2 pages you: 100% sure\n", "", "`2Come to the fire.\n", ActionChanges{}, 3,
            DELIVER_MAIL, 0, 0);
  const std::string first =
      separator() + "`0Gorvan`2 pages you: 100% sure\r\n`2Come to the fire.\r\n" + separator();
  EXPECT_EQ(testing::read_file(mail), first);
  IGMAction("", "", "again\n", ActionChanges{}, 3, DELIVER_MAIL, 0, 0);
  EXPECT_EQ(testing::read_file(mail), first + separator() + "again\r\n" + separator());
}

TEST_F(Mail, NoMailWithoutAnAccount) {
  IGMAction("x\n", "", "", ActionChanges{}, NODE_NOBODY, DELIVER_MAIL, 0, 0);
  IGMAction("x\n", "", "", ActionChanges{}, -1, DELIVER_MAIL, 0, 0);
  for (const auto &entry : std::filesystem::directory_iterator(board_.game_dir())) {
    EXPECT_EQ(entry.path().filename().string().rfind("MAIL", 0), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace tarn
