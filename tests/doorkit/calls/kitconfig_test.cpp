// The kit's reading of the sysop's configuration file.
#include "doorkit/calls/kitconfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "doorkit/doorkit.h"
#include "doorkit/testing.h"

namespace {

// Writes configuration text to a temporary file, has the kit read it, and checks which settings
// changed and which lines went to the program's callback. The callback appends to this list, which
// sits at file scope because a plain function pointer carries no reference to the fixture. SetUp
// empties the list and installs the callback before a test reads its file. One test also calls
// od_kernel to see a changed file picked up during a session.
std::vector<std::pair<std::string, std::string>> handed_over;

// Copies both strings during the call, so the recorded lines do not depend on the reader's
// buffers.
void record_line(char *keyword, char *options) {
  handed_over.emplace_back(keyword, options);
}

// Gives each test its own empty file, which TearDown removes. A test that has already deleted it
// does no harm, since the result of the removal is ignored.
class KitConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    od_testing::begin();
    handed_over.clear();
    od_settings.config_callback = record_line;
    // This has to be a writable array, because mkstemp replaces the X characters in place with the
    // name it chose.
    char name[] = "/tmp/kitcfgXXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = name;
  }
  void TearDown() override { std::remove(path_.c_str()); }

  void write_file(const std::string &text) {
    // Opening with "wb" truncates, so a second call replaces the earlier text rather than adding
    // to it.
    FILE *file = std::fopen(path_.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }

  std::string path_;
};

TEST(KitConfigLine, SplitsKeywordAndTrimmedValue) {
  // The keyword ends at the first blank or tab, while blanks inside the value stay: "Jane Q Sysop"
  // is one value. A semicolon starts a comment, so a line that begins with one has no content. The
  // keyword keeps its case at this level.
  struct Case {
    const char *line;
    bool has_content;
    const char *keyword;
    const char *value;
  } cases[] = {
      {"SysopName  Jane Q Sysop  ", true, "SysopName", "Jane Q Sysop"},
      {"\tNodes\t8\r", true, "Nodes", "8"},
      {"DisableLogging", true, "DisableLogging", ""},
      {"PollTime 50 ; fast enough", true, "PollTime", "50"},
      {";DisableLogging", false, "", ""},
      {"   ", false, "", ""},
      {"", false, "", ""},
      {";TRUE", false, "", ""},
  };
  for (const Case &c : cases) {
    odk::ConfigLine line;
    ASSERT_EQ(odk::parse_config_line(c.line, line), c.has_content) << c.line;
    // Lines without content are checked for the return value alone.
    if (!c.has_content) continue;
    EXPECT_EQ(line.keyword, c.keyword) << c.line;
    EXPECT_EQ(line.value, c.value) << c.line;
  }
}

TEST_F(KitConfigTest, KitKeywordsSetTheControlRecordAndTheRestGoUpperCasedInOrder) {
  write_file(
      "sysopname Jane Sysop\r\n"
      "SYSTEMNAME The Fireside BBS\r\n"
      "LastDir C:\\LORD\\\r\n"
      "Nodes 8\r\n"
      ";DisableLogging\r\n"
      ";FALSE\r\n"
      "MBBS FALSE\r\n"
      "PollTime 50\r\n"
      "InactivityTimeout 300\r\n"
      "nodes 4\r\n"
      "\x1a"
      "Junk after the end of file 1\r\n");
  ASSERT_TRUE(odk::read_config_file(path_.c_str()));
  EXPECT_STREQ(od_settings.sysop_name, "Jane Sysop");
  EXPECT_STREQ(od_settings.system_name, "The Fireside BBS");
  EXPECT_FALSE(od_settings.log_disabled);
  EXPECT_EQ(od_settings.inactivity_seconds, 300);
  // The names and the inactivity limit are absent because the kit used them itself. Nodes appears
  // twice, since repeated keywords are passed on one by one in file order, and nothing after the
  // 0x1A byte is read.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"LASTDIR", "C:\\LORD\\"}, {"NODES", "8"}, {"MBBS", "FALSE"}, {"POLLTIME", "50"}, {"NODES", "4"}};
  EXPECT_EQ(handed_over, expected);
}

TEST_F(KitConfigTest, SwitchesAndBadNumbers) {
  write_file("DisableLogging\nRemoteUTF8 yes\nInactivityTimeout soon\nLogFileName /tmp/x.log\n");
  ASSERT_TRUE(odk::read_config_file(path_.c_str()));
  EXPECT_TRUE(od_settings.log_disabled);
  EXPECT_EQ(od_settings.utf8_remote, OdUtf8::yes);
  EXPECT_EQ(od_settings.inactivity_seconds, 200);  // unreadable value: the default stays
  EXPECT_STREQ(od_settings.log_file, "/tmp/x.log");
  // All four keywords belong to the kit, and the one with an unreadable value is not passed on
  // either.
  EXPECT_TRUE(handed_over.empty());
}

// A file changed after it was read is read again at the next od_kernel, once:
// the program's keywords and the inactivity limit follow it, the kit's names,
// log and translation stay as the visit started.
TEST_F(KitConfigTest, AChangedFileIsFollowedByTheNextPass) {
  write_file("SysopName Jane\nNodes 3\nInactivityTimeout 300\n");
  ASSERT_TRUE(odk::read_config_file(path_.c_str()));
  // Drops what the first read recorded, so that anything in the list afterwards comes from
  // od_kernel.
  handed_over.clear();
  od_kernel();
  EXPECT_TRUE(handed_over.empty()) << "read again though unchanged";

  write_file(
      "SysopName Someone Else\nNodes 4\nInactivityTimeout 600\nDisableLogging\nRemoteUTF8 yes\n"
      "LogFileName /tmp/elsewhere.log\n");
  // Taken before the pass, so the later comparison shows whether LogFileName replaced the name in
  // use.
  const std::string log_file = od_settings.log_file;
  od_kernel();
  // Nodes is the program's keyword and comes through again with its new value. The other changed
  // lines are the kit's own, and of those only the inactivity limit takes effect.
  const std::vector<std::pair<std::string, std::string>> expected = {{"NODES", "4"}};
  EXPECT_EQ(handed_over, expected);
  EXPECT_EQ(od_settings.inactivity_seconds, 600);
  EXPECT_STREQ(od_settings.sysop_name, "Jane");
  EXPECT_FALSE(od_settings.log_disabled);
  EXPECT_EQ(od_settings.utf8_remote, OdUtf8::automatic);
  EXPECT_EQ(od_settings.log_file, log_file);

  handed_over.clear();
  // A further pass shows that the reread was remembered and that one change is not reported twice.
  od_kernel();
  EXPECT_TRUE(handed_over.empty()) << "read again without a change";
}

// RemoteUTF8 is a default the program may follow or ask the terminal about:
// automatic unless the sysop says yes or no.
TEST_F(KitConfigTest, RemoteUtf8TakesYesNoAndAuto) {
  // The empty text stands for a file without the keyword. The keyword with no value counts as yes,
  // like the other switches.
  const std::pair<const char *, OdUtf8> cases[] = {
      {"", OdUtf8::automatic},
      {"RemoteUTF8 auto\n", OdUtf8::automatic},
      {"RemoteUTF8 AUTO\n", OdUtf8::automatic},
      {"RemoteUTF8 yes\n", OdUtf8::yes},
      {"RemoteUTF8\n", OdUtf8::yes},
      {"RemoteUTF8 no\n", OdUtf8::no},
      {"RemoteUTF8 off\n", OdUtf8::no},
  };
  for (const auto &[text, expected] : cases) {
    // Without this reset the bare keyword case could pass on the yes left by the case before it.
    od_settings = OdSettings{};
    write_file(std::string("SysopName Jane\n") + text);
    ASSERT_TRUE(odk::read_config_file(path_.c_str()));
    EXPECT_EQ(od_settings.utf8_remote, expected) << text;
  }
}

TEST_F(KitConfigTest, MissingFileIsNotCreated) {
  std::remove(path_.c_str());
  EXPECT_FALSE(odk::read_config_file(path_.c_str()));
  // F_OK asks only whether the path exists, so a nonzero result means the failed read left no file
  // behind.
  EXPECT_NE(access(path_.c_str(), F_OK), 0);
}

}  // namespace
