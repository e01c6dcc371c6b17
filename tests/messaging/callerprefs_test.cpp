// Each caller's own settings (TARNPREF.DAT): the layout at explicit offsets,
// damaged and foreign files, accounts LORD deleted or gave to somebody else,
// two processes of one account changing settings at once, the sender's mark
// in a text field's tail, what the receiver's filters let through, and where
// a line names the caller.
#include "messaging/callerprefs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "lorddata/player.h"
#include "messaging/chatfiles.h"
#include "messaging/node_fixture.h"
#include "messaging/recap.h"
#include "messaging/sendermark.h"
#include "state/state.h"

namespace tarn {
namespace {

using testing::fnv1a;
using testing::pack16;
using testing::pack32;

// The file's header: the present version, or the first (`old`).
std::string header(bool old = false) {
  std::string h(16, '\0');
  h.replace(0, 8, "TARNPREF");
  pack16(h, 8, old ? 1 : 2);
  pack16(h, 10, old ? 496 : 592);
  pack16(h, 12, 20);
  return h;
}

struct Ignored {
  std::int16_t account;
  std::string name;
};

// A hand-packed record of this visit's game, whom it ignores of the same
// game; `old`: of the first version, without the games.
std::string pack_record(std::int16_t account, const std::string &name, std::uint8_t flags,
                        const std::vector<Ignored> &ignored, bool old = false) {
  std::string r(old ? 496 : 592, '\0');
  pack16(r, 0, account);
  r.replace(2, name.size(), name);
  r[23] = static_cast<char>(flags);
  r[24] = static_cast<char>(ignored.size());
  for (std::size_t i = 0; i < ignored.size(); ++i) {
    pack16(r, 25 + i * 23, ignored[i].account);
    r.replace(25 + i * 23 + 2, ignored[i].name.size(), ignored[i].name);
    if (!old) pack32(r, 496 + i * 4, static_cast<std::int32_t>(this_game_key()));
  }
  if (old) {
    pack32(r, 492, static_cast<std::int32_t>(fnv1a(r.substr(0, 492))));
  } else {
    pack32(r, 492, static_cast<std::int32_t>(this_game_key()));
    pack32(r, 588, static_cast<std::int32_t>(fnv1a(r.substr(0, 588))));
  }
  return r;
}

// A player of this visit's game.
PlayerId here(int account) {
  return PlayerId{this_game_key(), static_cast<std::int16_t>(account)};
}

class CallerPrefsFile : public testing::NodeFixture {
 protected:
  void SetUp() override {
    NodeFixture::SetUp();
    std::snprintf(od_settings.log_file, sizeof od_settings.log_file, "%s", path("TARNW002.LOG").c_str());
  }
  void TearDown() override { sender_id = PlayerId{}; }
  std::string log() const { return bytes_of("TARNW002.LOG"); }
  std::string file() const { return bytes_of(PREFS_FILE_NAME); }
  std::string game_file(const std::string &name) const { return std::string(thisgamepath) + name; }
  std::string bytes_of_game(const std::string &name) const { return testing::read_file(game_file(name)); }
  void put_game(const std::string &name, const std::string &bytes) const {
    testing::write_file(game_file(name), bytes);
  }
  // account -> (flags as "nb" letters, ignored accounts)
  static std::string describe(const std::vector<CallerPrefs> &entries) {
    std::string out;
    for (const CallerPrefs &e : entries) {
      out += std::to_string(e.account) + ":" + e.name + ":" + (e.notices_off ? "n" : "") +
             (e.bell ? "b" : "") +
             (e.charset == CharsetChoice::utf8    ? "u"
              : e.charset == CharsetChoice::cp437 ? "c"
                                                  : "") +
             (e.filter_off ? "f" : "") + (e.reading ? "r" : "");
      for (const IgnoredCaller &c : e.ignored) out += "," + std::to_string(c.account) + "=" + c.name;
      out += ";";
    }
    return out;
  }
};

TEST_F(CallerPrefsFile, LayoutAtExplicitOffsets) {
  ASSERT_TRUE(change_prefs(thisgamepath, 1, "Mirel", [](CallerPrefs &p) {
    p.bell = true;
    p.ignored.push_back({0, "Gorvan"});
    p.ignored.push_back({4, "Tobin"});
  }));
  ASSERT_TRUE(change_prefs(thisgamepath, 4, "Tobin", [](CallerPrefs &p) {
    p.notices_off = true;
    p.charset = CharsetChoice::utf8;
  }));
  ASSERT_TRUE(change_prefs(thisgamepath, 3, "Quill", [](CallerPrefs &p) {
    p.charset = CharsetChoice::cp437;
    p.filter_off = true;  // bit 5
    p.reading = true;     // bit 4
  }));
  EXPECT_EQ(file(), header() + pack_record(1, "Mirel", 2, {{0, "Gorvan"}, {4, "Tobin"}}) +
                        pack_record(4, "Tobin", 1 | 4, {}) + pack_record(3, "Quill", 8 | 16 | 32, {}));
  EXPECT_EQ(describe(read_all_prefs(nullptr)), "1:Mirel:b,0=Gorvan,4=Tobin;4:Tobin:nu;3:Quill:cfr;");

  // Back to nothing set: the record goes; the last one leaves the header alone.
  ASSERT_TRUE(change_prefs(thisgamepath, 1, "Mirel", [](CallerPrefs &p) { p = CallerPrefs{}; }));
  ASSERT_TRUE(change_prefs(thisgamepath, 4, "Tobin", [](CallerPrefs &p) { p.notices_off = false; }));
  ASSERT_TRUE(
      change_prefs(thisgamepath, 4, "Tobin", [](CallerPrefs &p) { p.charset = CharsetChoice::board; }));
  ASSERT_TRUE(
      change_prefs(thisgamepath, 3, "Quill", [](CallerPrefs &p) { p.charset = CharsetChoice::board; }));
  ASSERT_TRUE(change_prefs(thisgamepath, 3, "Quill", [](CallerPrefs &p) {
    p.filter_off = false;
    p.reading = false;
  }));
  EXPECT_EQ(file(), header());
  EXPECT_EQ(od_testing::take_output(), "");
}

TEST_F(CallerPrefsFile, DamagedOrForeignFilesReadAsNothingSetAndAreLogged) {
  const std::string mirel = pack_record(1, "Mirel", 1, {{0, "Gorvan"}});
  const std::string tobin = pack_record(4, "Tobin", 2, {});
  const std::string both = "1:Mirel:n,0=Gorvan;4:Tobin:b;";
  struct Case {
    const char *what;
    std::string bytes;
    std::string read;         // what is read from it
    const char *logged;       // a line the log must hold; none when empty
    bool left_alone = false;  // another program's or a later version's: never rewritten
  };
  std::string flipped = mirel;
  flipped[30] ^= 0x01;
  std::string control = pack_record(1, "Mi\x1bl", 1, {});
  std::string unknown_flag = mirel;
  unknown_flag[23] = static_cast<char>(0x81);
  pack32(unknown_flag, 492, static_cast<std::int32_t>(fnv1a(unknown_flag.substr(0, 492))));
  std::string no_charset = mirel;
  no_charset[23] = 0x0D;  // characters 3: no such choice
  pack32(no_charset, 492, static_cast<std::int32_t>(fnv1a(no_charset.substr(0, 492))));
  std::string too_many = mirel;
  too_many[24] = 21;
  pack32(too_many, 492, static_cast<std::int32_t>(fnv1a(too_many.substr(0, 492))));
  std::string later_version = header() + mirel;
  pack16(later_version, 8, 3);
  const Case cases[] = {
      {"whole", header() + mirel + tobin, both, ""},
      {"empty", "", "", ""},
      {"only the header", header(), "", ""},
      {"cut inside its header", header().substr(0, 10), "", "Damaged, read as nothing set"},
      {"another magic", "TARNHIST" + header().substr(8) + mirel, "",
       "is another program's or a later version's", true},
      {"a later version", later_version, "", "is another program's or a later version's", true},
      {"a text file", std::string(1000, 'A'), "", "is another program's or a later version's", true},
      {"our header with other sizes", header().substr(0, 10) + std::string(6, '\x7f') + mirel, "",
       "Damaged, read as nothing set"},
      {"a flipped bit in a record", header() + flipped + tobin, "4:Tobin:b;", "Damaged records left out: 1"},
      {"a control byte in a name", header() + control + tobin, "4:Tobin:b;", "Damaged records left out: 1"},
      {"an unknown flag", header() + unknown_flag + tobin, "4:Tobin:b;", "Damaged records left out: 1"},
      {"characters of no choice", header() + no_charset + tobin, "4:Tobin:b;", "Damaged records left out: 1"},
      {"more ignored than there is room for", header() + too_many + tobin, "4:Tobin:b;",
       "Damaged records left out: 1"},
      {"a record twice", header() + mirel + tobin + mirel, both, "Damaged records left out: 1"},
      {"a writer died in a record", header() + mirel + tobin.substr(0, 200), "1:Mirel:n,0=Gorvan;",
       "Damaged records left out: 1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t logged_before = log().size();
    put(PREFS_FILE_NAME, c.bytes);
    EXPECT_EQ(describe(read_all_prefs(thisgamepath)), c.read);
    const std::string logged = log().substr(logged_before);
    if (c.logged[0] != '\0') {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    } else {
      EXPECT_EQ(logged.find("Damaged"), std::string::npos) << logged;
    }
    if (c.left_alone) {
      // Every caller's settings are in it in a form this version cannot read.
      EXPECT_FALSE(change_prefs(thisgamepath, 3, "Aldra the Bold", [](CallerPrefs &p) { p.bell = true; }));
      EXPECT_EQ(file(), c.bytes);
      EXPECT_NE(unsaved_prefs_text().find("another program's or a later version's"), std::string::npos);
      continue;
    }
    // The next change keeps what could be read and writes a whole file.
    ASSERT_TRUE(change_prefs(thisgamepath, 3, "Aldra the Bold", [](CallerPrefs &p) { p.bell = true; }));
    EXPECT_EQ(unsaved_prefs_text(), "");
    std::string expected = c.read + "3:Aldra the Bold:b;";
    EXPECT_EQ(describe(read_all_prefs(thisgamepath)), expected);
  }
  std::remove(path(PREFS_FILE_NAME).c_str());
  EXPECT_EQ(describe(read_all_prefs(thisgamepath)), "");
  EXPECT_EQ(od_testing::take_output(), "");
}

// A valid header and then 40 GB of holes: never read into memory, nothing
// set, logged, and never rewritten (a node once aborted on it).
TEST_F(CallerPrefsFile, AFileLargerThanAnyBoardsAccountsIsDamagedAndLeftAlone) {
  put(PREFS_FILE_NAME, header() + pack_record(1, "Mirel", 1, {}));
  constexpr off_t HUGE_SIZE = 40LL << 30;
  ASSERT_EQ(::truncate(path(PREFS_FILE_NAME).c_str(), HUGE_SIZE), 0);
  EXPECT_EQ(describe(read_all_prefs(thisgamepath)), "");
  EXPECT_NE(log().find("Damaged, read as nothing set and left as it is: " + path(PREFS_FILE_NAME)),
            std::string::npos)
      << log();
  start_own_prefs(1, "Mirel");
  EXPECT_TRUE(own_prefs().nothing_set());
  EXPECT_FALSE(change_own_prefs([](CallerPrefs &p) { p.bell = true; }));
  EXPECT_TRUE(own_prefs().bell);  // for this visit
  EXPECT_NE(unsaved_prefs_text().find("far too large"), std::string::npos);
  struct stat status {};
  ASSERT_EQ(::stat(path(PREFS_FILE_NAME).c_str(), &status), 0);
  EXPECT_EQ(status.st_size, HUGE_SIZE);
  std::remove(path(PREFS_FILE_NAME).c_str());
}

// LORD's player list decides who is still there: account 2 is deleted on
// this board, and account 3 now holds Aldra the Bold, not the Wren who had
// settings under it.
TEST_F(CallerPrefsFile, AccountsGoneFromLordDropOut) {
  put(PREFS_FILE_NAME,
      header() + pack_record(2, "Ghost", 1, {}) + pack_record(3, "Wren", 2, {}) +
          pack_record(1, "Mirel", 0, {{2, "Ghost"}, {4, "Tobin"}, {3, "Wren"}, {9, "Nobody"}}) +
          pack_record(4, "TOBIN", 1, {{2, "Ghost"}}));
  // Tobin's name is compared without regard to case; his ignored Ghost is gone.
  EXPECT_EQ(describe(read_all_prefs(thisgamepath)), "1:Mirel:,4=Tobin;4:TOBIN:n;");

  // A player file that cannot be read judges nobody gone.
  EXPECT_EQ(describe(read_all_prefs((std::string(thisgamepath) + "missing/").c_str())),
            "2:Ghost:n;3:Wren:b;1:Mirel:,2=Ghost,4=Tobin,3=Wren,9=Nobody;4:TOBIN:n,2=Ghost;");

  // A change writes the pruned file.
  ASSERT_TRUE(change_prefs(thisgamepath, 0, "Gorvan", [](CallerPrefs &p) { p.bell = true; }));
  EXPECT_EQ(file(), header() + pack_record(1, "Mirel", 0, {{4, "Tobin"}}) + pack_record(4, "TOBIN", 1, {}) +
                        pack_record(0, "Gorvan", 2, {}));
}

// Two nodes of one account change his settings at the same moments: every
// change is read-modify-write under the exclusive lock, so none is lost.
TEST_F(CallerPrefsFile, TwoProcessesOfOneAccountKeepEachOthersChanges) {
  constexpr int IGNORES = 20;
  constexpr int TOGGLES = 41;  // odd: the bell ends on
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = fork();
    ASSERT_GE(children[child], 0);
    if (children[child] != 0) continue;
    int code = 0;
    try {
      // No player list: nothing is pruned, so accounts need not exist.
      if (child == 0) {
        for (int i = 0; i < IGNORES; ++i) {
          IgnoredCaller caller;
          caller.account = static_cast<std::int16_t>(100 + i);
          std::snprintf(caller.name, sizeof caller.name, "Caller %d", i);
          if (!change_prefs(nullptr, 1, "Mirel", [&](CallerPrefs &p) { p.ignored.push_back(caller); }))
            code = 1;
        }
      } else {
        for (int i = 0; i < TOGGLES; ++i) {
          if (!change_prefs(nullptr, 1, "Mirel", [](CallerPrefs &p) { p.bell = !p.bell; })) code = 1;
        }
      }
    } catch (...) {
      code = 2;
    }
    _exit(code);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const std::vector<CallerPrefs> entries = read_all_prefs(nullptr);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].bell);
  ASSERT_EQ(entries[0].ignored.size(), static_cast<std::size_t>(IGNORES));
  for (int i = 0; i < IGNORES; ++i) EXPECT_EQ(entries[0].ignored[i].account, 100 + i);
}

// The caller's own settings follow the file: another node of his account
// changes them, and this one sees the change at its next look.
TEST_F(CallerPrefsFile, OwnSettingsFollowOtherNodesAndLastAcrossVisits) {
  start_own_prefs(1, "Mirel");
  EXPECT_TRUE(own_prefs().nothing_set());
  EXPECT_EQ(sender_id, here(1));
  ASSERT_TRUE(change_own_prefs([](CallerPrefs &p) { p.bell = true; }));
  ASSERT_TRUE(change_prefs(thisgamepath, 1, "Mirel", [](CallerPrefs &p) {
    p.ignored.push_back({4, "Tobin"});
  }));
  EXPECT_FALSE(own_prefs().ignores(here(4)));  // until the next look at the file
  refresh_own_prefs();
  EXPECT_TRUE(own_prefs().bell);
  EXPECT_TRUE(own_prefs().ignores(here(4)));

  // A later visit starts from the file.
  start_own_prefs(1, "Mirel");
  EXPECT_TRUE(own_prefs().bell);
  EXPECT_TRUE(own_prefs().ignores(here(4)));
  // Somebody else under that account number is not Mirel.
  start_own_prefs(1, "Impostor");
  EXPECT_TRUE(own_prefs().nothing_set());
}

// Mirel's record is deleted and given to a new player during Gorvan's visit:
// the newcomer is not hidden from him for the rest of it.
TEST_F(CallerPrefsFile, AnIgnoreEndsWithTheIgnoredAccount) {
  start_own_prefs(0, "Gorvan");
  ASSERT_TRUE(change_own_prefs([](CallerPrefs &p) { p.ignored.push_back({1, "Mirel"}); }));
  ASSERT_TRUE(own_prefs().ignores(here(1)));
  std::string players = bytes_of_game("PLAYER.DAT");
  ASSERT_GT(players.size(), 2 * PLAYER_RECORD_SIZE);
  const std::string newbie = "Newbie";
  players[PLAYER_RECORD_SIZE] = static_cast<char>(newbie.size());
  players.replace(PLAYER_RECORD_SIZE + 1, 20, (newbie + std::string(20, '\0')).substr(0, 20));
  put_game("PLAYER.DAT", players);
  refresh_own_prefs();
  EXPECT_FALSE(own_prefs().ignores(here(1)));
  EXPECT_TRUE(wanted_from(SenderMark{1, SenderKind::talk, this_game_key()}));
}

TEST_F(CallerPrefsFile, PagesAreRefusedOnlyByThoseWhoIgnoreTheSender) {
  ASSERT_TRUE(change_prefs(thisgamepath, 4, "Tobin", [](CallerPrefs &p) {
    p.ignored.push_back({1, "Mirel"});
  }));
  start_own_prefs(1, "Mirel");
  EXPECT_TRUE(ignores_me(here(4)));
  EXPECT_FALSE(ignores_me(here(0)));
  start_own_prefs(0, "Gorvan");
  EXPECT_FALSE(ignores_me(here(4)));
}

// Two LORD games on one board: Gorvan is account 0 here, Farkas account 0 of
// the other game. Each is his own caller: his settings, whom he ignores and
// what his marks say.
TEST_F(CallerPrefsFile, OneAccountNumberInTwoGamesIsTwoCallers) {
  const std::string far_game = std::string(thisgamepath) + "far/";
  const GameKey far = game_key(far_game.c_str());
  ASSERT_NE(far, this_game_key());
  ASSERT_TRUE(change_prefs(thisgamepath, 0, "Gorvan", [&](CallerPrefs &p) {
    p.ignored.push_back(IgnoredCaller{0, "Farkas", far});
  }));
  ASSERT_TRUE(change_prefs(far_game.c_str(), 0, "Farkas", [&](CallerPrefs &p) {
    p.ignored.push_back(IgnoredCaller{0, "Gorvan", this_game_key()});
  }));
  // Farkas's change kept Gorvan's entry: two entries of account 0.
  const std::vector<CallerPrefs> entries = read_all_prefs(thisgamepath);
  ASSERT_EQ(entries.size(), 2u);

  start_own_prefs(0, "Gorvan");
  EXPECT_TRUE(own_prefs().ignores(PlayerId{far, 0}));
  EXPECT_FALSE(own_prefs().ignores(here(0)));
  EXPECT_TRUE(ignores_me(PlayerId{far, 0}));  // Farkas takes no pages from him
  struct Case {
    const char *what;
    SenderMark mark;
    bool wanted;
  };
  for (const Case &c : {Case{"Farkas", SenderMark{0, SenderKind::talk, far}, false},
                        Case{"his own line", SenderMark{0, SenderKind::talk, this_game_key()}, true},
                        Case{"an older mark of account 0", SenderMark{0, SenderKind::talk, 0}, true},
                        Case{"an older mark of account 1", SenderMark{1, SenderKind::talk, 0}, true}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(wanted_from(c.mark), c.wanted);
  }
}

// A first-version file: its entries and whom they ignore are placed in the
// game whose player list holds them, and the next change writes the present
// version.
TEST_F(CallerPrefsFile, FirstVersionFilesAreReadAndRewritten) {
  put(PREFS_FILE_NAME, header(true) + pack_record(0, "Gorvan", 2, {{1, "Mirel"}}, true));
  start_own_prefs(0, "Gorvan");
  EXPECT_TRUE(own_prefs().bell);
  EXPECT_TRUE(own_prefs().ignores(here(1)));
  ASSERT_TRUE(change_own_prefs([](CallerPrefs &p) { p.notices_off = true; }));
  EXPECT_EQ(file(), header() + pack_record(0, "Gorvan", 3, {{1, "Mirel"}}));
}

// The sysop clears a caller he found in a first-version file: the record
// there, not yet placed in its game, is his.
TEST_F(CallerPrefsFile, AFirstVersionRecordIsClearedByTheSysop) {
  put(PREFS_FILE_NAME,
      header(true) + pack_record(0, "Gorvan", 2, {}, true) + pack_record(1, "Mirel", 1, {}, true));
  const std::vector<CallerPrefs> entries = read_all_prefs(thisgamepath);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].who(), here(0));
  bool found = false;
  ASSERT_TRUE(clear_prefs(entries[0].who(), entries[0].name, &found));
  EXPECT_TRUE(found);
  EXPECT_EQ(describe(read_all_prefs(thisgamepath)), "1:Mirel:n;");
}

TEST(SenderMark, LayoutAndRoom) {
  char field[120] = {};
  std::snprintf(field, sizeof field, "hello\n\r");
  const SenderMark mark{0x1234, SenderKind::notice, 0xA1B2C3D4};
  ASSERT_TRUE(put_sender_mark(field, mark));
  const std::string bytes(field, sizeof field);
  EXPECT_EQ(bytes.substr(0, 7), "hello\n\r");
  EXPECT_EQ(bytes.substr(7, 101), std::string(101, '\0'));
  EXPECT_EQ(bytes.substr(108, 9), std::string("Tg\x34\x12\x02\xD4\xC3\xB2\xA1", 9));
  const std::uint32_t check = fnv1a(bytes.substr(0, 117));
  EXPECT_EQ(static_cast<unsigned char>(bytes[117]), check & 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(bytes[118]), (check >> 8) & 0xFF);
  EXPECT_EQ(bytes[119], '\0');
  EXPECT_EQ(get_sender_mark(field), mark);

  struct Case {
    const char *what;
    std::size_t text_length;
    bool room;
  };
  for (const Case &c : {Case{"empty", 0, true}, Case{"107 characters", 107, true},
                        Case{"108 characters", 108, false}, Case{"119 characters", 119, false}}) {
    SCOPED_TRACE(c.what);
    char text[120] = {};
    std::memset(text, 'a', c.text_length);
    const std::string before(text, sizeof text);
    EXPECT_EQ(put_sender_mark(text, SenderMark{7, SenderKind::talk, 9}), c.room);
    if (c.room) {
      EXPECT_EQ(get_sender_mark(text), (SenderMark{7, SenderKind::talk, 9}));
      EXPECT_EQ(std::string(text), std::string(c.text_length, 'a'));
    } else {
      EXPECT_EQ(std::string(text, sizeof text), before);
      EXPECT_FALSE(get_sender_mark(text));
    }
  }

  // What is not a whole mark is none: another text under it, a bit flipped
  // (in the account, in the game), junk from another program's buffer.
  for (std::size_t at : {std::size_t{0}, std::size_t{110}, std::size_t{114}}) {
    char other[120];
    std::memcpy(other, field, sizeof other);
    other[at] ^= 0x01;
    EXPECT_FALSE(get_sender_mark(other)) << "byte " << at;
  }
  char junk[120];
  std::memset(junk, 'Q', sizeof junk);
  junk[3] = '\0';
  EXPECT_FALSE(get_sender_mark(junk));
}

// Records an older version marked, without the game, still in an inbox or
// the history when the board is upgraded: read, their game unknown.
TEST(SenderMark, OlderMarksAreRead) {
  struct Case {
    const char *what;
    std::string tail;  // bytes from 104 on
    std::optional<SenderMark> mark;
    std::uint32_t number;
  };
  auto checked = [](std::string field, std::size_t check_at) {
    const std::uint32_t check = fnv1a(field.substr(0, check_at));
    field[check_at] = static_cast<char>(check & 0xFF);
    field[check_at + 1] = static_cast<char>((check >> 8) & 0xFF);
    return field;
  };
  std::string text = "hello\n\r";
  text.resize(120, '\0');
  std::string old_mark = text;
  old_mark.replace(112, 5, std::string("Tw\x05\x00\x01", 5));
  old_mark = checked(old_mark, 117);
  std::string old_both = text;
  old_both.replace(104, 6, std::string("Th\x2A\x00\x00\x00", 6));
  old_both = checked(old_both, 110);
  old_both.replace(112, 5, std::string("Tw\x05\x00\x02", 5));
  old_both = checked(old_both, 117);
  std::string damaged = old_both;
  damaged[106] ^= 0x01;
  for (const Case &c :
       {Case{"an older mark", old_mark, SenderMark{5, SenderKind::talk, 0}, 0},
        Case{"an older mark and history number", old_both, SenderMark{5, SenderKind::notice, 0}, 42},
        Case{"an older history number damaged", damaged, std::nullopt, 0}}) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(get_sender_mark(c.tail.data()), c.mark);
    EXPECT_EQ(get_history_number(c.tail.data()), c.number);
  }
}

// The history number rides before the mark, within the mark's checksum.
TEST(SenderMark, HistoryNumberBeforeTheMark) {
  char field[120] = {};
  std::snprintf(field, sizeof field, "hello\n\r");
  ASSERT_TRUE(put_history_number(field, 0x01020304));
  ASSERT_TRUE(put_sender_mark(field, SenderMark{7, SenderKind::talk, 3}));
  const std::string bytes(field, sizeof field);
  EXPECT_EQ(bytes.substr(7, 93), std::string(93, '\0'));
  EXPECT_EQ(bytes.substr(100, 6), std::string("Th\x04\x03\x02\x01", 6));
  const std::uint32_t check = fnv1a(bytes.substr(0, 106));
  EXPECT_EQ(static_cast<unsigned char>(bytes[106]), check & 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(bytes[107]), (check >> 8) & 0xFF);
  EXPECT_EQ(get_history_number(field), 0x01020304u);
  EXPECT_EQ(get_sender_mark(field), (SenderMark{7, SenderKind::talk, 3}));

  struct Case {
    const char *what;
    std::size_t text_length;
    bool room;
  };
  for (const Case &c : {Case{"empty", 0, true}, Case{"99 characters", 99, true},
                        Case{"100 characters", 100, false}, Case{"107 characters", 107, false}}) {
    SCOPED_TRACE(c.what);
    char text[120] = {};
    std::memset(text, 'a', c.text_length);
    EXPECT_EQ(put_history_number(text, 9), c.room);
    EXPECT_EQ(get_history_number(text), c.room ? 9u : 0u);
    EXPECT_EQ(std::string(text), std::string(c.text_length, 'a'));
  }

  // Another text under it or a bit flipped: no number.
  char other[120];
  std::memcpy(other, field, sizeof other);
  other[0] = 'j';
  EXPECT_EQ(get_history_number(other), 0u);
  std::memcpy(other, field, sizeof other);
  other[103] ^= 0x01;
  EXPECT_EQ(get_history_number(other), 0u);
}

TEST_F(CallerPrefsFile, FiltersLetThroughWhatTheCallerHears) {
  start_own_prefs(0, "Gorvan");
  ASSERT_TRUE(change_own_prefs([](CallerPrefs &p) { p.ignored.push_back({1, "Mirel"}); }));
  struct Case {
    std::optional<SenderMark> mark;
    bool notices_off;
    bool wanted;
  };
  const Case cases[] = {
      {std::nullopt, true, true},  // unmarked: another program's, always
      {SenderMark{1, SenderKind::talk, this_game_key()}, false, false},    // the ignored caller talking
      {SenderMark{1, SenderKind::notice, this_game_key()}, false, false},  // and coming or going
      {SenderMark{4, SenderKind::talk, this_game_key()}, true, true},      // somebody else talking
      {SenderMark{4, SenderKind::notice, this_game_key()}, false, true},   // his notices while they are on
      {SenderMark{4, SenderKind::notice, this_game_key()}, true, false},   // and while they are off
      {SenderMark{0, SenderKind::notice, this_game_key()}, true, true},    // the caller's own
  };
  for (const Case &c : cases) {
    ASSERT_TRUE(change_own_prefs([&](CallerPrefs &p) { p.notices_off = c.notices_off; }));
    EXPECT_EQ(wanted_from(c.mark), c.wanted) << (c.mark ? c.mark->account : -1) << " " << c.notices_off;
  }

  // The recap leaves out the ignored caller's lines, not those of unknown sayers.
  record_recap_line("from Mirel\n\r", 1, this_game_key());
  record_recap_line("from Tobin\n\r", 4, this_game_key());
  record_recap_line("from nobody known\n\r", -1);
  record_recap_line("again Mirel\n\r", 1, this_game_key());
  EXPECT_EQ(read_recap(2), (std::vector<std::string>{"from Tobin\n\r", "from nobody known\n\r"}));
}

// Ignores of people of IRC and of other boards' callers are by name, in a
// record of their own kind beside the account's record (or alone).
std::string pack_names_record(std::int16_t account, const std::string &name,
                              const std::vector<std::string> &names) {
  std::string r(592, '\0');
  pack16(r, 0, static_cast<std::int16_t>(-2 - account));
  r.replace(2, name.size(), name);
  r[24] = static_cast<char>(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) r.replace(25 + i * 46, names[i].size(), names[i]);
  pack32(r, 492, static_cast<std::int32_t>(this_game_key()));
  pack32(r, 588, static_cast<std::int32_t>(fnv1a(r.substr(0, 588))));
  return r;
}

TEST_F(CallerPrefsFile, NamesOfIrcAndOtherBoardsInARecordOfTheirOwn) {
  ASSERT_TRUE(change_prefs(thisgamepath, 1, "Mirel", [](CallerPrefs &p) {
    p.ignored.push_back({0, "Gorvan"});
    p.ignored_names = {"alice@IRC", "Aldra the Bold@South"};
  }));
  ASSERT_TRUE(change_prefs(thisgamepath, 0, "Gorvan", [](CallerPrefs &p) { p.ignored_names = {"bob@IRC"}; }));
  const std::string mirel = pack_record(1, "Mirel", 0, {{0, "Gorvan"}});
  const std::string mirel_names = pack_names_record(1, "Mirel", {"alice@IRC", "Aldra the Bold@South"});
  const std::string gorvan_names = pack_names_record(0, "Gorvan", {"bob@IRC"});
  EXPECT_EQ(file(), header() + mirel + mirel_names + gorvan_names);

  // Read back in any order; a names record alone makes the entry.
  std::vector<CallerPrefs> entries;
  int damaged = 0;
  const std::string shuffled = header() + gorvan_names + mirel_names + mirel;
  ASSERT_TRUE(decode_prefs(reinterpret_cast<const std::uint8_t *>(shuffled.data()), shuffled.size(), entries,
                           damaged));
  EXPECT_EQ(damaged, 0);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].account, 1);
  EXPECT_EQ(entries[0].ignored_names, (std::vector<std::string>{"alice@IRC", "Aldra the Bold@South"}));
  EXPECT_EQ(entries[0].ignored.size(), 1u);
  EXPECT_TRUE(entries[0].ignores_name("ALICE@irc"));
  // IRC's case mapping: the server takes "[x]" and "{x}" for one nick.
  CallerPrefs brackets;
  brackets.ignored_names = {"[al|ce]@IRC"};
  for (const char *same : {"{al|ce}@IRC", "[AL\\CE]@irc", "{al\\ce}@IRC"})
    EXPECT_TRUE(brackets.ignores_name(same)) << same;
  EXPECT_FALSE(brackets.ignores_name("(al|ce)@IRC"));
  EXPECT_EQ(entries[1].account, 0);
  EXPECT_EQ(entries[1].ignored_names, (std::vector<std::string>{"bob@IRC"}));

  // Damaged names records are left out, the rest read.
  std::string bad_check = mirel_names;
  bad_check[30] ^= 1;
  std::string no_names = pack_names_record(1, "Mirel", {});
  std::string control = pack_names_record(0, "Gorvan", {"bo\x1B@IRC"});
  const struct {
    const char *why;
    std::string bytes;
    int damaged;
  } cases[] = {
      {"a bad checksum", header() + mirel + bad_check, 1},
      {"no names", header() + mirel + no_names, 1},
      {"a control byte in a name", header() + control, 1},
      {"a second names record of one account", header() + mirel + mirel_names + mirel_names, 1},
      {"the owner's name differs from his record's",
       header() + mirel + pack_names_record(1, "Tobin", {"x@IRC"}), 1},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(decode_prefs(reinterpret_cast<const std::uint8_t *>(c.bytes.data()), c.bytes.size(), entries,
                             damaged))
        << c.why;
    EXPECT_EQ(damaged, c.damaged) << c.why;
  }

  // Heard again: the names record goes, the account's record stays.
  ASSERT_TRUE(change_prefs(thisgamepath, 1, "Mirel", [](CallerPrefs &p) { p.ignored_names.clear(); }));
  ASSERT_TRUE(change_prefs(thisgamepath, 0, "Gorvan", [](CallerPrefs &p) { p.ignored_names.clear(); }));
  EXPECT_EQ(file(), header() + mirel);
}

// A line from IRC carries who said it beside it: the caller's ignores by
// name and his notices switch hold for it, and for nobody else's.
TEST_F(CallerPrefsFile, LinesFromIrcAreLeftOutByNameAndNotice) {
  start_own_prefs(0, "Gorvan");
  ASSERT_TRUE(WriteInChatFile("Gorvan", false));
  ASSERT_TRUE(change_own_prefs([](CallerPrefs &p) {
    p.ignored_names = {"Alice@irc", "Mirel@South"};
    p.notices_off = true;
  }));
  const std::string full(110, 'x');
  const struct {
    const char *text;
    RemoteMark by;
    bool shown;
  } cases[] = {
      {"alice talks", {"alice@IRC", SenderKind::talk}, false},
      {"bob talks", {"bob@IRC", SenderKind::talk}, true},
      {"Mirel of the south talks", {"Mirel@South", SenderKind::talk}, false},
      {"Mirel of the north talks", {"Mirel@North", SenderKind::talk}, true},
      {"carol joined", {"carol@IRC", SenderKind::notice}, false},
      {"alice is the name of a long line", {"alice@IRC", SenderKind::talk}, false},
  };
  for (const auto &c : cases) {
    const std::string text =
        std::string(c.text) + (std::string(c.text).find("long") != std::string::npos ? full : "");
    EXPECT_TRUE(announce_remote((text + "\n\r").c_str(), c.by, 2).empty()) << c.text;
  }
  od_testing::take_output();
  ShowChatFile();
  const std::string shown = od_testing::take_output();
  for (const auto &c : cases) EXPECT_EQ(shown.find(c.text) != std::string::npos, c.shown) << c.text << shown;

  // The recap leaves them out too, a long line's following rows with it;
  // a caller's line that only looks like one is his own.
  record_recap_line("`Bright Cyan`alice@IRC`Cyan` : first row of alice\n\r", -1);
  record_recap_line("`Cyan`    second row of alice\n\r", -1);
  record_recap_line("`Cyan`* `Bright Cyan`alice@IRC`Cyan` waves\n\r", -1);
  record_recap_line("`Bright Cyan`bob@IRC`Cyan` : from bob\n\r", -1);
  record_recap_line("`Cyan`    more from bob\n\r", -1);
  record_recap_line("`Bright Cyan`alice@IRC`Cyan` : said by Tobin\n\r", 4);
  EXPECT_EQ(read_recap(10), (std::vector<std::string>{"`Bright Cyan`bob@IRC`Cyan` : from bob\n\r",
                                                      "`Cyan`    more from bob\n\r",
                                                      "`Bright Cyan`alice@IRC`Cyan` : said by Tobin\n\r"}));

  // The mark: its layout, and nothing but a whole one is taken.
  char field[120] = {};
  ASSERT_TRUE(put_remote_mark(field, {"alice@IRC", SenderKind::notice}));
  EXPECT_EQ(std::string(field + 1, 4), "Tr\x02\x09");
  EXPECT_EQ(std::string(field + 5, 9), "alice@IRC");
  EXPECT_EQ(get_remote_mark(field), (RemoteMark{"alice@IRC", SenderKind::notice}));
  field[6] ^= 1;
  EXPECT_EQ(get_remote_mark(field), std::nullopt);
  char text_field[120] = "some text";
  EXPECT_FALSE(put_remote_mark(text_field, {"alice@IRC", SenderKind::talk}));
}

// The name stands out in its own colours and the line's colour comes back
// after it; the bell rings only when asked for; the caller's own lines are
// shown as they are.
TEST_F(CallerPrefsFile, ALineNamingTheCallerIsHighlightedAndRingsWhenAsked) {
  start_own_prefs(0, "Gorvan");
  std::snprintf(player.plain_name, sizeof player.plain_name, "Gorvan");
  set_called_handle("Sparrow");
  const char *line = "`Bright Green`Tobin`Dark Green` : sparrow, gorvan!\n\r";
  od_testing::take_output();
  show_chat_line(line, SenderMark{4, SenderKind::talk, this_game_key()});
  std::string shown = od_testing::take_output();
  EXPECT_EQ(shown.find('\a'), std::string::npos) << shown;
  // "Tobin : sparrow, gorvan!": both names bright yellow on blue, the rest dark green.
  const int row = od_testing::cursor_row() - 1;
  ASSERT_EQ(od_testing::screen_row(row).substr(0, 24), "Tobin : sparrow, gorvan!");
  for (int col = 1; col <= 24; ++col) {
    const bool name = (col >= 9 && col <= 15) || (col >= 18 && col <= 23);
    const bool sayer = col <= 5;
    EXPECT_EQ(od_testing::screen_attribute(row, col), name ? 0x1E : sayer ? 0x0A : 0x02) << "column " << col;
  }

  ASSERT_TRUE(change_own_prefs([](CallerPrefs &p) { p.bell = true; }));
  show_chat_line(line, SenderMark{4, SenderKind::talk, this_game_key()});
  shown = od_testing::take_output();
  EXPECT_EQ(testing::count_of(shown, "\a"), 1) << shown;
  show_chat_line(line, std::nullopt);  // an older version's line: his name is his name
  EXPECT_EQ(testing::count_of(od_testing::take_output(), "\a"), 1);
  show_chat_line(line, SenderMark{0, SenderKind::talk, this_game_key()});  // his own
  shown = od_testing::take_output();
  EXPECT_EQ(shown.find('\a'), std::string::npos) << shown;
  EXPECT_EQ(shown.find("44m"), std::string::npos) << shown;
  set_called_handle("");
}

TEST(CalledName, WholeWordsOutsideColours) {
  od_testing::begin();
  using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
  const std::vector<std::string> names = {"Sparrow", "Mirel"};
  struct Case {
    const char *text;
    Spans spans;
  };
  const Case cases[] = {
      {"`Bright Green`Tobin`Dark Green` : hi sparrow!\n\r", {{37, 7}}},
      {"`Bright Green`Tobin`Dark Green` : MIREL, Sparrow\n\r", {{34, 5}, {41, 7}}},
      {"`Bright Green`Tobin`Dark Green` : sparrows and mirella\n\r", {}},
      {"`bright blue`Tobin`cyan` hugs `bright blue`Sparrow`cyan` affectinately\n\r", {{43, 7}}},
      {"`Mirel` is a colour here, not a name\n\r", {}},
      {"Spar`red`row split by a colour\n\r", {}},
      {"mirel", {{0, 5}}},
  };
  for (const Case &c : cases) EXPECT_EQ(called_name_spans(c.text, names), c.spans) << c.text;
  // A handle with a blank inside is a word too.
  EXPECT_EQ(called_name_spans("hello aldra the bold.", {"Aldra the Bold"}), (Spans{{6, 14}}));
}

}  // namespace
}  // namespace tarn

namespace tarn {
namespace {

// A caller is called by the words of his names too: "hi Aldra", "ALDRA!" and
// "bold move" call "Aldra the Bold", whose "the" calls nobody; his LORD name
// counts the same, and the whole handle still stands out as one.
TEST(CalledName, WordsOfTheHandleAndTheLordName) {
  od_testing::begin();
  using Spans = std::vector<std::pair<std::size_t, std::size_t>>;
  const std::vector<std::string> names = called_names("Aldra the Bold", "Mirel von Ek");
  EXPECT_EQ(names, (std::vector<std::string>{"Aldra the Bold", "Mirel von Ek", "Aldra", "Bold", "Mirel"}));
  const std::pair<const char *, Spans> cases[] = {
      {"hi Aldra", {{3, 5}}},
      {"ALDRA!", {{0, 5}}},
      {"a bold move, aldra the bold", {{2, 4}, {13, 14}}},
      {"the fire of the inn", {}},
      {"mirel von ek and ek", {{0, 12}}},
      {"aldrath is not aldra", {{15, 5}}},
  };
  for (const auto &[text, spans] : cases) EXPECT_EQ(called_name_spans(text, names), spans) << text;
  EXPECT_EQ(called_names("Al the Bo", "Gorvan"), (std::vector<std::string>{"Al the Bo", "Gorvan"}));
}

// Whose word decides a caller's characters: his own choice, then the board's,
// then (automatic) his terminal's answer; no answer is code page 437.
TEST(WantsUtf8, TheCallersChoiceThenTheBoardThenHisTerminal) {
  struct Case {
    CharsetChoice own;
    OdUtf8 board;
    int answered;
    bool utf8;
  } cases[] = {
      {CharsetChoice::utf8, OdUtf8::no, 0, true},
      {CharsetChoice::cp437, OdUtf8::yes, 1, false},
      {CharsetChoice::cp437, OdUtf8::automatic, 1, false},
      {CharsetChoice::board, OdUtf8::yes, 0, true},
      {CharsetChoice::board, OdUtf8::no, 1, false},
      {CharsetChoice::board, OdUtf8::automatic, 1, true},
      {CharsetChoice::board, OdUtf8::automatic, 0, false},
      {CharsetChoice::board, OdUtf8::automatic, -1, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(wants_utf8(c.own, c.board, c.answered), c.utf8)
        << static_cast<int>(c.own) << " " << static_cast<int>(c.board) << " " << c.answered;
  }
}

}  // namespace
}  // namespace tarn
