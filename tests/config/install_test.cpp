// The module's entry in LORD's 3RDPARTY.DAT: installing appends it without
// disturbing anybody else's lines, uninstalling removes every copy, and a
// failure on the way leaves the old list exactly as it was.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/config.h"
#include "doorkit/doorkit.h"
#include "doorkit/testing.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "support/file_text.h"

namespace fs = std::filesystem;

namespace tarn {
namespace {

constexpr char kDescription[] = "`@T`4arnwick `@C`4hat";
constexpr char kProgName[] = "Tarnwick Chat v1.01";

using testing::read_file;
using testing::trim_right;
using testing::write_file;

// A LORD directory and a program directory in a fresh temporary tree, and a
// memory session of the kit with the cursor where the prompt box puts it.
class AddOnListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tw-install-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "lord");
    fs::create_directories(root_ / "door");
    lord_dir_ = (root_ / "lord").string() + "/";
    list_ = root_ / "lord" / "3RDPARTY.DAT";
    std::snprintf(doorpath, sizeof doorpath, "%s/", (root_ / "door").c_str());
    std::strcpy(executable, "TARNWICK.EXE");
    std::strcpy(description, kDescription);
    majorbbs = 'N';
    od_testing::begin();
    std::strcpy(od_settings.program_name, kProgName);
  }
  void TearDown() override {
    set_file_ops(nullptr);
    fs::remove_all(root_);
  }

  std::string entry(bool mbbs = false) const {
    return std::string(doorpath) + "TARNWICK.EXE * " + lord_dir_ + (mbbs ? " MBBS" : "");
  }
  // Runs an install or uninstall on a clear screen, the cursor where the
  // prompt box puts it, with one key ready for its "Hit a key".
  InstallResult install() {
    to_the_box();
    return InstallIGM(lord_dir_.c_str());
  }
  InstallResult uninstall() {
    to_the_box();
    return UninstallIGM(lord_dir_.c_str());
  }
  static void to_the_box() {
    od_clr_scr();
    od_set_cursor(14, 7);
    od_testing::feed(" ");
  }
  // Files in the LORD directory other than the list itself: leftovers.
  int other_files() const {
    int count = 0;
    for (const auto &item : fs::directory_iterator(root_ / "lord")) {
      if (item.path().filename() != "3RDPARTY.DAT") ++count;
    }
    return count;
  }

  fs::path root_;
  std::string lord_dir_;
  fs::path list_;
};

TEST_F(AddOnListTest, InstallCreatesAMissingListAndReportsInTheBox) {
  EXPECT_EQ(install(), InstallResult::success);
  EXPECT_EQ(read_file(list_), entry() + "\r\n" + kDescription + "\r\n");
  EXPECT_EQ(trim_right(od_testing::screen_row(14)), "      Tarnwick Chat v1.01 has been installed!");
  EXPECT_EQ(trim_right(od_testing::screen_row(15)), "      Hit a key");
  EXPECT_EQ(other_files(), 0);
}

TEST_F(AddOnListTest, InstallAppendsAndLeavesEveryOtherByteAlone) {
  struct Case {
    const char *name;
    std::string before;
    std::string after_without_entry;  // the old part of the result
    std::string eol;
  };
  const std::string long_line(200, 'x');
  const Case cases[] = {
      {"dos text", "C:\\OTHER\\IGM.EXE *\r\n`2Other\r\n", "C:\\OTHER\\IGM.EXE *\r\n`2Other\r\n", "\r\n"},
      {"unix text keeps LF", "/other/igm *\n`2Other\n", "/other/igm *\n`2Other\n", "\n"},
      {"no line end at the end", "/other/igm *\r\n`2Other", "/other/igm *\r\n`2Other\r\n", "\r\n"},
      {"Ctrl-Z ends the text", "/other/igm *\r\n`2Other\r\n\x1A", "/other/igm *\r\n`2Other\r\n", "\r\n"},
      {"blank lines and long lines stay", "a\r\n\r\n" + long_line + "\r\n", "a\r\n\r\n" + long_line + "\r\n",
       "\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(list_, c.before);
    EXPECT_EQ(install(), InstallResult::success);
    EXPECT_EQ(read_file(list_), c.after_without_entry + entry() + c.eol + kDescription + c.eol);
  }
}

TEST_F(AddOnListTest, UninstallRemovesEveryCopyAndKeepsTheOtherEntries) {
  const std::string long_line = "/far/away/" + std::string(180, 'L') + " * /lord/";
  write_file(list_, "/other/igm * /lord/\r\n`2Other\r\n\r\n  \r\n" + long_line + "\r\n`3Long\r\n");
  ASSERT_EQ(install(), InstallResult::success);
  // A second copy, as an older version's second installation left it.
  write_file(list_, read_file(list_) + entry() + "\r\n" + kDescription + "\r\n/last/igm *\r\n`4Last\r\n");

  EXPECT_EQ(uninstall(), InstallResult::success);
  // Blank lines go; lines longer than LORD's 139 characters stay whole.
  EXPECT_EQ(read_file(list_),
            "/other/igm * /lord/\r\n`2Other\r\n" + long_line + "\r\n`3Long\r\n/last/igm *\r\n`4Last\r\n");
  EXPECT_EQ(trim_right(od_testing::screen_row(14)), "      Tarnwick Chat v1.01 has been uninstalled!");
  EXPECT_EQ(other_files(), 0);
}

TEST_F(AddOnListTest, InstallingWhenTheEntryIsThereSaysSoAndAddsNothing) {
  struct Case {
    const char *name;
    std::string entry_in_file;
    bool there;
  };
  std::string lower = entry();
  for (auto &ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const Case cases[] = {
      {"the same entry", entry(), true},
      {"in another letter case", lower, true},
      {"with blanks in front", "  " + entry(), true},
      {"with another menu text", entry(), true},
      {"the Major BBS form while the setting is N", entry(true), false},
      {"another LORD directory", std::string(doorpath) + "TARNWICK.EXE * /lord2/", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = "/other/igm *\n`2Other\n" + c.entry_in_file + "\n`@Mine\n";
    write_file(list_, before);
    EXPECT_EQ(install(), InstallResult::success);
    if (c.there) {
      EXPECT_EQ(read_file(list_), before);
      EXPECT_EQ(trim_right(od_testing::screen_row(14)), "      Tarnwick Chat v1.01 is already installed.");
      EXPECT_EQ(trim_right(od_testing::screen_row(15)), "      Nothing was added. Hit a key");
    } else {
      EXPECT_EQ(read_file(list_), before + entry() + "\n" + kDescription + "\n");
    }
  }
  // Installing twice leaves one entry.
  fs::remove(list_);
  ASSERT_EQ(install(), InstallResult::success);
  ASSERT_EQ(install(), InstallResult::success);
  EXPECT_EQ(read_file(list_), entry() + "\r\n" + kDescription + "\r\n");
  EXPECT_EQ(other_files(), 0);
}

TEST_F(AddOnListTest, AReplacedFileKeepsItsOwnerGroupAndPermissions) {
  // The sysop runs the configuration program as root on a board whose files
  // belong to the BBS user and group.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  const uid_t user = 61001;
  const gid_t group = 61000;
  for (const mode_t mode : {mode_t{0640}, mode_t{0664}, mode_t{02660}}) {
    SCOPED_TRACE(mode);
    write_file(list_, "/other/igm *\r\n`2Other\r\n");
    ASSERT_EQ(::chown(list_.c_str(), user, group), 0);
    ASSERT_EQ(::chmod(list_.c_str(), mode), 0);
    std::string reason;
    ASSERT_TRUE(replace_file(list_.c_str(), "new\r\n", reason)) << reason;
    struct stat info {};
    ASSERT_EQ(::stat(list_.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, user);
    EXPECT_EQ(info.st_gid, group);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(read_file(list_), "new\r\n");
  }
}

TEST_F(AddOnListTest, AListThatIsASymbolicLinkStaysOne) {
  // One list shared by several games: LORD's directory holds a link to it.
  fs::create_directories(root_ / "shared" / "deeper");
  const fs::path shared = root_ / "shared" / "deeper" / "3RDPARTY.DAT";
  struct Case {
    const char *name;
    fs::path link_to;  // what the list's link says
  };
  const Case cases[] = {
      {"absolute link", shared},
      {"relative link", fs::path("..") / "shared" / "deeper" / "3RDPARTY.DAT"},
      {"a link to a link", root_ / "shared" / "LIST.LNK"},
  };
  fs::create_symlink(fs::path("deeper") / "3RDPARTY.DAT", root_ / "shared" / "LIST.LNK");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(shared, "/other/igm *\r\n`2Other\r\n");
    fs::remove(list_);
    fs::create_symlink(c.link_to, list_);

    EXPECT_EQ(install(), InstallResult::success);
    EXPECT_TRUE(fs::is_symlink(list_));
    EXPECT_EQ(fs::read_symlink(list_), c.link_to);
    EXPECT_EQ(read_file(shared), "/other/igm *\r\n`2Other\r\n" + entry() + "\r\n" + kDescription + "\r\n");

    EXPECT_EQ(uninstall(), InstallResult::success);
    EXPECT_TRUE(fs::is_symlink(list_));
    EXPECT_EQ(read_file(shared), "/other/igm *\r\n`2Other\r\n");
    EXPECT_TRUE(fs::is_symlink(root_ / "shared" / "LIST.LNK"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "shared" / "deeper"), fs::directory_iterator()),
              1);
    EXPECT_EQ(other_files(), 0);
  }
  // A link whose file is not there yet: the file is created where it leads.
  fs::remove(shared);
  EXPECT_EQ(install(), InstallResult::success);
  EXPECT_TRUE(fs::is_symlink(list_));
  EXPECT_EQ(read_file(shared), entry() + "\r\n" + kDescription + "\r\n");
}

TEST_F(AddOnListTest, UninstallMatchesTheEntryOnly) {
  struct Case {
    const char *name;
    std::string entry_in_file;
    bool removed;
  };
  const Case cases[] = {
      {"other letter case", "", true},  // filled in below
      {"blanks in front", "   " + entry(), true},
      {"another program directory", "/elsewhere/TARNWICK.EXE * " + lord_dir_, false},
      {"another LORD directory", std::string(doorpath) + "TARNWICK.EXE * /lord2/", false},
      {"the Major BBS form while the setting is N", entry(true), false},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    if (c.entry_in_file.empty()) {
      c.entry_in_file = entry();
      for (auto &ch : c.entry_in_file) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    const std::string others = "/other/igm *\n`2Other\n";
    write_file(list_, others + c.entry_in_file + "\n`@Mine\n");
    EXPECT_EQ(uninstall(), InstallResult::success);
    EXPECT_EQ(read_file(list_), c.removed ? others : others + c.entry_in_file + "\n`@Mine\n");
  }
}

TEST_F(AddOnListTest, MajorBbsEntryCarriesTheWordAndIsRemovedInTheSameForm) {
  majorbbs = 'Y';
  ASSERT_EQ(install(), InstallResult::success);
  EXPECT_EQ(read_file(list_), entry(true) + "\r\n" + kDescription + "\r\n");
  majorbbs = 'N';
  EXPECT_EQ(uninstall(), InstallResult::success);
  EXPECT_EQ(read_file(list_), entry(true) + "\r\n" + kDescription + "\r\n");
  majorbbs = 'Y';
  EXPECT_EQ(uninstall(), InstallResult::success);
  EXPECT_EQ(read_file(list_), "");
}

TEST_F(AddOnListTest, EntryAsTheLastLineGoesWithoutADescription) {
  write_file(list_, "/other/igm *\r\n`2Other\r\n" + entry() + "\r\n");
  EXPECT_EQ(uninstall(), InstallResult::success);
  EXPECT_EQ(read_file(list_), "/other/igm *\r\n`2Other\r\n");
}

TEST_F(AddOnListTest, UninstallOfAMissingListReportsAndCreatesNothing) {
  EXPECT_EQ(uninstall(), InstallResult::failure);
  EXPECT_FALSE(fs::exists(list_));
  EXPECT_EQ(trim_right(od_testing::screen_row(14)), "      Unable to open " + list_.string() + ".");
  EXPECT_EQ(trim_right(od_testing::screen_row(15)),
            "      Didn't uninstall Tarnwick Chat v1.01, Press any key");
}

TEST_F(AddOnListTest, EmptyListIsReportedAndLeftAlone) {
  for (const std::string content : {"", "\r\n\r\n", "  \n\x1A"}) {
    write_file(list_, content);
    od_testing::take_output();
    EXPECT_EQ(UninstallIGM(lord_dir_.c_str()), InstallResult::empty_file);
    EXPECT_EQ(read_file(list_), content);
    EXPECT_EQ(od_testing::take_output(), "");  // no message, no key taken
  }
}

TEST_F(AddOnListTest, MissingLordDirectoryIsReportedOnInstall) {
  lord_dir_ = (root_ / "nowhere").string() + "/";
  EXPECT_EQ(install(), InstallResult::failure);
  EXPECT_EQ(trim_right(od_testing::screen_row(14)), "      Unable to open " + lord_dir_ + "3RDPARTY.DAT.");
  EXPECT_EQ(trim_right(od_testing::screen_row(15)), "      Didn't install Tarnwick Chat v1.01, Hit any key");
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
}

// Faults of the disk: every write to the temporary copy refused (a full disk),
// or the old list's reading broken off after its first bytes.
struct DiskFault : FileOps {
  // copy_write: the disk fills under the new copy; list_read: the old list
  // cannot be read; list_read_only: the sysop may not write the list.
  enum class Kind { copy_write, list_read, list_read_only } kind;
  explicit DiskFault(Kind k) : kind(k) {}
  int open(const char *path, int flags, unsigned mode) override {
    const std::string name(path);
    if (kind == Kind::list_read_only && name.ends_with("3RDPARTY.DAT") && (flags & O_ACCMODE) != O_RDONLY) {
      errno = EACCES;
      return -1;
    }
    const int fd = FileOps::open(path, flags, mode);
    if (name.ends_with(".new")) copy_fd = fd;
    if (name.ends_with("3RDPARTY.DAT")) list_fd = fd;
    return fd;
  }
  long pwrite(int fd, const void *data, std::size_t size, long offset) override {
    if (kind == Kind::copy_write && fd == copy_fd) {
      errno = ENOSPC;
      return -1;
    }
    return FileOps::pwrite(fd, data, size, offset);
  }
  long pread(int fd, void *buffer, std::size_t size, long offset) override {
    if (kind == Kind::list_read && fd == list_fd && offset > 0) {
      errno = EIO;
      return -1;
    }
    return FileOps::pread(fd, buffer, size, offset);
  }
  int copy_fd = -2;
  int list_fd = -2;
};

// A failure leaves the old list whole and is said in the prompt box, why
// included, on the box's two lines: nothing of the shared-file layer's own
// messages is printed over the box.
TEST_F(AddOnListTest, ADiskFaultLeavesTheOldListWholeAndSaysWhyInTheBox) {
  // Long enough that reading it takes more than one piece.
  const std::string others = "/other/igm *\r\n`2Other\r\n\r\n" + std::string(9000, 'x') + "\r\n";
  const std::string before = others + entry() + "\r\n" + kDescription + "\r\n";
  struct Case {
    const char *name;
    DiskFault::Kind kind;
    std::string install_says;
    std::string uninstall_says;
  };
  const std::string unable_to_open = "Unable to open " + list_.string() + ".";
  const Case cases[] = {
      {"copy write", DiskFault::Kind::copy_write, "Unable to change 3RDPARTY.DAT: the disk is full.",
       "Unable to change 3RDPARTY.DAT: the disk is full."},
      {"list read", DiskFault::Kind::list_read, unable_to_open,
       "Unable to change 3RDPARTY.DAT: it cannot be read."},
      {"read-only list", DiskFault::Kind::list_read_only, "Unable to change 3RDPARTY.DAT: permission denied.",
       "Unable to change 3RDPARTY.DAT: permission denied."},
  };
  const auto rows_outside_the_box_are_blank = [] {
    for (int row = 1; row <= 25; ++row) {
      if (row == 14 || row == 15) continue;
      EXPECT_EQ(trim_right(od_testing::screen_row(row)), "") << "row " << row;
    }
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(list_, others);
    DiskFault fault(c.kind);
    set_file_ops(&fault);

    EXPECT_EQ(install(), InstallResult::failure);
    EXPECT_TRUE(read_file(list_) == others) << "the list changed";
    EXPECT_EQ(trim_right(od_testing::screen_row(14)), "      " + c.install_says);
    EXPECT_EQ(trim_right(od_testing::screen_row(15)),
              "      Didn't install Tarnwick Chat v1.01, Hit any key");
    rows_outside_the_box_are_blank();

    write_file(list_, before);
    EXPECT_EQ(uninstall(), InstallResult::failure);
    EXPECT_TRUE(read_file(list_) == before) << "the list changed";
    EXPECT_EQ(trim_right(od_testing::screen_row(14)), "      " + c.uninstall_says);
    EXPECT_EQ(trim_right(od_testing::screen_row(15)),
              "      Didn't uninstall Tarnwick Chat v1.01, Press any key");
    rows_outside_the_box_are_blank();
    EXPECT_EQ(other_files(), 0);
    set_file_ops(nullptr);
  }
}

}  // namespace
}  // namespace tarn
