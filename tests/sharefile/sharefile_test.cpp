// Shared file access: locks against real separate processes, the retry policy
// through the FileOps seam (pauses are counted, not slept), the identity
// re-check under many forked writers, record appends, text translation and
// names found without regard to case.
#include "sharefile/sharefile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "doorkit/testing.h"
#include "support/file_text.h"

namespace tarn {
namespace {

using testing::read_file;
using testing::write_file;

// Counts what passes through the seam; pauses are counted instead of slept,
// and a test may refuse locks, shorten writes or act at a given pause.
struct CountingOps : FileOps {
  // The counters go up before the real call is made, so failed and refused attempts are counted
  // too.
  int opens = 0;
  int locks = 0;
  int pauses = 0;
  int refuse_locks = 0;     // this many locks are refused (-1: all)
  int lock_error = EAGAIN;  // the errno of a refusal
  long write_limit = -1;    // at most this many bytes per pwrite
  bool fail_writes = false;
  std::function<void(int)> at_pause;
  std::function<void()> at_lock;    // runs before each lock is taken
  std::uint64_t clock = 0;          // the seam's clock, moved by the test
  std::uint64_t lock_takes_ms = 0;  // each lock moves the clock this much (a slow disk)

  int open(const char *path, int flags, unsigned mode) override {
    ++opens;
    return FileOps::open(path, flags, mode);
  }
  int lock(int fd, bool exclusive) override {
    ++locks;
    // The clock moves even when the lock is then refused, as a slow disk costs time either way.
    clock += lock_takes_ms;
    // Runs before the refusal and before the real lock, that is, in the gap after the file was
    // opened. A test uses it to take the name away at that very moment.
    if (at_lock) at_lock();
    if (refuse_locks != 0) {
      // A positive number counts down to 0 and real locks follow; -1 is never changed and refuses
      // for good.
      if (refuse_locks > 0) --refuse_locks;
      errno = lock_error;
      return -1;
    }
    return FileOps::lock(fd, exclusive);
  }
  long pwrite(int fd, const void *data, std::size_t size, long offset) override {
    if (fail_writes) {
      errno = EIO;
      return -1;
    }
    // Returns a short count as pwrite is allowed to do, so the caller has to go on with the rest
    // by itself.
    if (write_limit >= 0 && static_cast<long>(size) > write_limit)
      size = static_cast<std::size_t>(write_limit);
    return FileOps::pwrite(fd, data, size, offset);
  }
  // The length asked for is ignored. The hook gets the number of the pause, counted from 1.
  void pause(unsigned) override {
    ++pauses;
    if (at_pause) at_pause(pauses);
  }
  // Time stands still unless a test moves it, so limits measured in seconds are reached without
  // waiting and do not depend on the machine's speed.
  std::uint64_t clock_ms() override { return clock; }
};

// Another node: a separate process holding a whole-file lock, taken the way
// LOCKING.md describes, until it is told to let go.
class LockHolder {
 public:
  // When the constructor returns, the child has either taken its lock or reported that it could
  // not, so tests need no sleep. A failed pipe or fork leaves locked() false, and for that reason
  // every test asserts it first.
  LockHolder(const std::string &path, bool exclusive) {
    // The pipe down carries the word to let go to the child; the pipe up carries the child's
    // verdict back.
    int down[2], up[2];
    if (pipe(down) != 0 || pipe(up) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(down[1]);
      ::close(up[0]);
      // A write lock needs a descriptor open for writing, hence O_RDWR for the exclusive case.
      // O_CREAT lets a test hold a file it never wrote, such as PLAYER.DAT.
      const int fd = ::open(path.c_str(), (exclusive ? O_RDWR : O_RDONLY) | O_CREAT, 0666);
      // The zeroed fields matter: start 0 with length 0 covers the whole file however it grows,
      // and an open file description lock requires l_pid to be 0.
      struct flock request {};
      request.l_type = exclusive ? F_WRLCK : F_RDLCK;
      request.l_whence = SEEK_SET;
      // F_OFD_SETLK does not wait, so a conflicting lock is reported as 'E' at once instead of
      // hanging the test.
      const char ok = (fd >= 0 && fcntl(fd, F_OFD_SETLK, &request) == 0) ? 'L' : 'E';
      (void)!::write(up[1], &ok, 1);
      // Blocks here while the lock is held. The read also ends when the other end of the pipe
      // closes, so the child does not linger after a test program that died.
      char go;
      (void)!::read(down[0], &go, 1);
      // Leaves without running exit handlers or flushing stdio buffers copied from the test
      // program. The end of the process closes the descriptor and with it drops the lock.
      _exit(0);
    }
    ::close(down[0]);
    ::close(up[1]);
    release_fd_ = down[1];
    // Stays 'E' if the child ends without answering, because the read then meets the end of the
    // pipe and stores nothing.
    char ok = 'E';
    (void)!::read(up[0], &ok, 1);
    ::close(up[0]);
    locked_ = ok == 'L';
  }
  ~LockHolder() { release(); }
  bool locked() const { return locked_; }
  void release() {
    // Makes a second call harmless, so a test may release early and the destructor still runs.
    if (pid_ <= 0) return;
    (void)!::write(release_fd_, "g", 1);
    ::close(release_fd_);
    int status;
    // Waiting for the child's end guarantees that the lock is gone when release() returns; an open
    // made right afterwards must not meet it.
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
  bool locked_ = false;
};

// Each test works in its own new directory, with a memory session to catch messages and the
// counting operations installed in the seam.
class ShareFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into this array, so it cannot be a string literal used
    // through a pointer.
    char pattern[] = "/tmp/tarnwick-share-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = std::string(pattern) + "/";
    od_testing::begin();
    set_file_ops(&ops_);
  }
  void TearDown() override {
    // The seam points at a member of this fixture and must let go of it before the fixture is
    // destroyed.
    set_file_ops(nullptr);
    std::filesystem::remove_all(dir_);
  }
  std::string path(const std::string &name) const { return dir_ + name; }

  std::string dir_;
  CountingOps ops_;
};

// ---- The retry policy ----

struct RetryCase {
  // One row of the retry policy: how many locks are refused first, and what the open then costs,
  // returns and prints.
  const char *what;
  int refusals;  // -1: refused on every attempt
  int attempts;
  int pauses;
  bool opens;
  const char *message;  // expected in the output, or nullptr for no output at all
};

// ShareFile is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class GopenRetries : public ShareFile, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(GopenRetries, CountsAttemptsPausesAndMessages) {
  const RetryCase &c = GetParam();
  ops_.refuse_locks = c.refusals;
  // The file does not exist yet, so this open also creates it; only the locks are made to fail.
  StreamPtr file = gopen(path("PLAYER.DAT").c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
  EXPECT_EQ(file != nullptr, c.opens);
  EXPECT_EQ(ops_.locks, c.attempts);
  EXPECT_EQ(ops_.pauses, c.pauses);
  const std::string output = od_testing::take_output();
  // No message means completely empty output, which is stricter than the search made for the other
  // rows.
  if (c.message == nullptr) {
    EXPECT_EQ(output, "");
  } else {
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
  }
}

// One pause follows every ten refusals: 40 give 4, 41 still 4, and 80 give 8. The notice starts
// with the 41st refusal. An open has 81 attempts, so 80 refusals can still end well and the 81st
// ends in the denial.
INSTANTIATE_TEST_SUITE_P(
    Policy, GopenRetries,
    ::testing::Values(RetryCase{"free", 0, 1, 0, true, nullptr},
                      RetryCase{"ten refusals: one pause", 10, 11, 1, true, nullptr},
                      RetryCase{"forty refusals: still silent", 40, 41, 4, true, nullptr},
                      RetryCase{"forty-one refusals", 41, 42, 4, true, "OPEN COLLISION - File: "},
                      RetryCase{"eighty refusals", 80, 81, 8, true, "Count: 80"},
                      RetryCase{"refused throughout", -1, 81, 8, false, "GOPEN: ACCESS DENIED"}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// The collision notice appears when an open succeeds late, as in the rows for 41 and 80 refusals.
// One that fails in the end must print the denial alone.
TEST_F(ShareFile, ARefusalToTheEndPrintsOnlyTheDenial) {
  ops_.refuse_locks = -1;
  EXPECT_EQ(gopen(path("A").c_str(), ACCESS_BINARY, SHARE_READ), nullptr);
  EXPECT_EQ(od_testing::take_output().find("OPEN COLLISION"), std::string::npos);
}

TEST_F(ShareFile, AnErrorOtherThanARefusalEndsTheAttemptsAtOnce) {
  ops_.refuse_locks = -1;
  // EIO does not mean that another node holds the file, so trying again has no point: one lock, no
  // message.
  ops_.lock_error = EIO;
  EXPECT_EQ(gopen(path("A").c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE), nullptr);
  EXPECT_EQ(ops_.locks, 1);
  EXPECT_EQ(od_testing::take_output(), "");
}

TEST_F(ShareFile, APathInAMissingDirectoryFailsAtOnceAndSilently) {
  EXPECT_EQ(gopen(path("NOWHERE/CHAT.1").c_str(), ACCESS_BINARY, SHARE_READ), nullptr);
  // A single open shows that the missing directory is recognised from the first error rather than
  // retried like a busy file.
  EXPECT_EQ(ops_.opens, 1);
  EXPECT_EQ(ops_.pauses, 0);
  EXPECT_EQ(od_testing::take_output(), "");
}

// The same errno can mean two things: EACCES from a lock may be another holder and is worth a
// retry, while EACCES from open is a matter of permissions that waiting does not change.
TEST(ClassifyErrno, OnlyARefusedLockIsDenied) {
  EXPECT_EQ(classify_errno(EAGAIN, FailedCall::lock), OpenFailure::denied);
  EXPECT_EQ(classify_errno(EACCES, FailedCall::lock), OpenFailure::denied);
  EXPECT_EQ(classify_errno(EACCES, FailedCall::open), OpenFailure::other);
  EXPECT_EQ(classify_errno(ENOENT, FailedCall::open), OpenFailure::missing);
  EXPECT_EQ(classify_errno(ENOTDIR, FailedCall::open), OpenFailure::missing);
  EXPECT_EQ(classify_errno(EIO, FailedCall::open), OpenFailure::other);
  EXPECT_EQ(classify_errno(0), OpenFailure::none);
}

// ---- Other processes holding locks ----

struct ModeCase {
  // The holder's lock is set against the sharing asked of gopen: SHARE_READ gets along with a read
  // lock only, SHARE_EXCLUSIVE with no lock at all.
  bool holder_exclusive;
  int share;
  bool opens;
};

class SharingModes : public ShareFile, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SharingModes, ExcludeTheSameOpenersAsDosSharing) {
  const ModeCase &c = GetParam();
  write_file(path("FILE"), "data");
  LockHolder holder(path("FILE"), c.holder_exclusive);
  ASSERT_TRUE(holder.locked());
  StreamPtr file = gopen(path("FILE").c_str(), ACCESS_BINARY, c.share);
  EXPECT_EQ(file != nullptr, c.opens);
  // Either the first lock succeeds or every attempt is used up; the holder never lets go in
  // between.
  EXPECT_EQ(ops_.locks, c.opens ? 1 : OPEN_ATTEMPTS);
}

INSTANTIATE_TEST_SUITE_P(Modes, SharingModes,
                         ::testing::Values(ModeCase{false, SHARE_READ, true},  // readers share
                                           ModeCase{false, SHARE_EXCLUSIVE,
                                                    false},                    // a reader keeps writers out
                                           ModeCase{true, SHARE_READ, false},  // a writer keeps everybody out
                                           ModeCase{true, SHARE_EXCLUSIVE, false}));

TEST_F(ShareFile, AFileHeldForAWhileOpensOnALaterAttemptWithoutAMessage) {
  // The holder creates the file as well as locking it.
  LockHolder holder(path("PLAYER.DAT"), true);
  ASSERT_TRUE(holder.locked());
  ops_.at_pause = [&](int pause) {
    if (pause == 3) holder.release();  // the other node is done after about 150 ms
  };
  StreamPtr file = gopen(path("PLAYER.DAT").c_str(), ACCESS_BINARY, SHARE_READ);
  EXPECT_NE(file, nullptr);
  // The third pause comes after 30 refusals, and the lock is released in it, so attempt 31
  // succeeds. That is below the 41 refusals at which the notice would start.
  EXPECT_EQ(ops_.locks, 31);
  EXPECT_EQ(od_testing::take_output(), "");
}

TEST_F(ShareFile, AFileHeldThroughoutGivesNullAndTheDenial) {
  LockHolder holder(path("PLAYER.DAT"), true);
  ASSERT_TRUE(holder.locked());
  EXPECT_EQ(gopen(path("PLAYER.DAT").c_str(), ACCESS_BINARY, SHARE_READ), nullptr);
  EXPECT_EQ(ops_.pauses, 8);
  EXPECT_NE(od_testing::take_output().find("GOPEN: ACCESS DENIED"), std::string::npos);
}

TEST_F(ShareFile, TryOpenExclusiveMakesOneAttemptAndCreatesNothing) {
  // The file is missing, and unlike gopen this call must not create it.
  EXPECT_EQ(try_open_exclusive(path("ACTION.1").c_str()), nullptr);
  EXPECT_FALSE(file_exists(path("ACTION.1").c_str()));

  write_file(path("ACTION.1"), "x");
  {
    LockHolder sender(path("ACTION.1"), true);
    ASSERT_TRUE(sender.locked());
    EXPECT_EQ(try_open_exclusive(path("ACTION.1").c_str()), nullptr);
    // One lock for both calls so far: the first found no file and never got as far as locking.
    EXPECT_EQ(ops_.locks, 1);
    EXPECT_EQ(ops_.pauses, 0);
  }
  // The returned stream is a temporary, so the file is closed again at the end of this line.
  EXPECT_NE(try_open_exclusive(path("ACTION.1").c_str()), nullptr);
  EXPECT_EQ(od_testing::take_output(), "");
}

// ---- myopen ----

TEST_F(ShareFile, MyopenCreatesAMissingFileForUpdateAndSaysSoInTheModeString) {
  // An array and not a literal, because myopen writes the mode it really used back into it.
  char mode[] = "r+b";
  StreamPtr file = myopen(path("CURRENT.DAY").c_str(), mode, SH_DENYRW);
  ASSERT_NE(file, nullptr);
  // The changed mode is how the caller learns that the file is new and has no contents to read.
  EXPECT_STREQ(mode, "w+b");
  // The length is given because the second byte is zero and would end a plain string.
  EXPECT_TRUE(file->write("\x05\x00", 2));
  // Closed first, so that the exclusive lock is gone before the same file is opened again below.
  file->close();
  EXPECT_EQ(read_file(path("CURRENT.DAY")), std::string("\x05\x00", 2));

  char again[] = "r+b";
  file = myopen(path("CURRENT.DAY").c_str(), again, SH_DENYRW);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(again, "r+b") << "an existing file keeps the mode";
  char byte = 0;
  EXPECT_EQ(file->read(&byte, 1), 1u);
  EXPECT_EQ(byte, 5);
}

TEST_F(ShareFile, MyopenOfAMissingFileForReadingRetriesAndReports) {
  char mode[] = "rt";
  EXPECT_EQ(myopen(path("GAMELIST.DAT").c_str(), mode, SH_DENYWR), nullptr);
  // Each attempt fails in the open itself, so opens are counted here and not locks. A missing file
  // is retried to the end in this mode, whereas gopen would create it.
  EXPECT_EQ(ops_.opens, OPEN_ATTEMPTS);
  EXPECT_EQ(ops_.pauses, 8);
  EXPECT_NE(od_testing::take_output().find("FILE OPEN: ACCESS DENIED"), std::string::npos);
}

TEST_F(ShareFile, MyopenEmptiesAFileOnlyOnceItHoldsTheLock) {
  write_file(path("INFO.1"), "fourteen lines");
  LockHolder reader(path("INFO.1"), false);
  ASSERT_TRUE(reader.locked());
  char mode[] = "w";
  // If the file were emptied by the open itself, before the lock, the reader would lose his data
  // although this call fails. The unchanged text below proves the order.
  EXPECT_EQ(myopen(path("INFO.1").c_str(), mode, SH_DENYRW), nullptr);
  EXPECT_EQ(read_file(path("INFO.1")), "fourteen lines");
  reader.release();

  StreamPtr file = myopen(path("INFO.1").c_str(), mode, SH_DENYRW);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->write(std::string("1\n2\n")));
  file->close();
  EXPECT_EQ(read_file(path("INFO.1")), "1\r\n2\r\n") << "\"w\" is a text mode";
}

// A reader on another node (read mode) meets myopen in each mode and sharing:
// a writable open is a writer, whatever sharing it asks for, and must wait
// for the reader instead of emptying or changing the file under him.
struct MyopenCase {
  // The mode decides as much as the sharing: SH_DENYWR lets "rt" in beside a reader but not "w",
  // "wb" or "r+b".
  const char *mode;
  int sharing;
  bool opens_beside_a_reader;
};

class MyopenBesideAReader : public ShareFile, public ::testing::WithParamInterface<MyopenCase> {};

TEST_P(MyopenBesideAReader, OnlyAReadOnlyOpenSharesTheFile) {
  const MyopenCase &c = GetParam();
  write_file(path("GAMELIST.DAT"), "fourteen lines");
  LockHolder reader(path("GAMELIST.DAT"), false);
  ASSERT_TRUE(reader.locked());
  // A writable copy, because myopen may change the mode; the longest here, "r+b", needs four bytes
  // with its end.
  char mode[8];
  std::snprintf(mode, sizeof mode, "%s", c.mode);
  StreamPtr file = myopen(path("GAMELIST.DAT").c_str(), mode, c.sharing);
  EXPECT_EQ(file != nullptr, c.opens_beside_a_reader);
  EXPECT_EQ(ops_.locks, c.opens_beside_a_reader ? 1 : OPEN_ATTEMPTS);
  EXPECT_EQ(read_file(path("GAMELIST.DAT")), "fourteen lines") << "the reader's file is left whole";
}

// Both sharings are tried with "rt" and with "w". Only reading with SH_DENYWR may share; the other
// rows use up all attempts.
INSTANTIATE_TEST_SUITE_P(
    Modes, MyopenBesideAReader,
    ::testing::Values(MyopenCase{"rt", SH_DENYWR, true}, MyopenCase{"rt", SH_DENYRW, false},
                      MyopenCase{"w", SH_DENYWR, false}, MyopenCase{"w", SH_DENYRW, false},
                      MyopenCase{"r+b", SH_DENYWR, false}, MyopenCase{"wb", SH_DENYWR, false}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

// ---- Reading and writing ----

TEST_F(ShareFile, AReadModeOpenOfAMissingFileCreatesItEmpty) {
  // Read mode creates a missing file instead of failing, so a reader sees an empty file and simply
  // finds no lines.
  StreamPtr file = gopen(path("NODE1.DAT").c_str(), ACCESS_TEXT, SHARE_READ);
  ASSERT_NE(file, nullptr);
  std::string line;
  EXPECT_FALSE(file->read_line(line));
  EXPECT_EQ(file->getc(), -1);
  EXPECT_TRUE(std::filesystem::exists(path("NODE1.DAT")));
  EXPECT_FALSE(file->write(std::string("x"))) << "read mode does not write";
}

TEST_F(ShareFile, TextStreamsTranslateLineEndsAndStopAtCtrlZ) {
  // 24 bytes: 15 for the two lines with CR LF, the Ctrl-Z mark, and 8 behind it that a text stream
  // must not show.
  write_file(path("IN.TXT"), std::string("first\r\nsecond\r\n\x1Ahidden\r\n"));
  StreamPtr in = gopen(path("IN.TXT").c_str(), ACCESS_TEXT, SHARE_READ);
  ASSERT_NE(in, nullptr);
  std::vector<std::string> lines;
  for (std::string line; in->read_line(line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second"}));
  // The line loop has read up to the mark, so the position must go back before the block read.
  in->seek(0);
  char buffer[64] = {};
  // Each CR LF becomes one newline: 6 bytes for "first" and 7 for "second" give 13, and the mark
  // ends the read.
  EXPECT_EQ(in->read(buffer, sizeof buffer), 13u);
  EXPECT_STREQ(buffer, "first\nsecond\n");

  StreamPtr binary = gopen(path("IN.TXT").c_str(), ACCESS_BINARY, SHARE_READ);
  ASSERT_NE(binary, nullptr);
  EXPECT_EQ(binary->read(buffer, sizeof buffer), 24u) << "binary reads translate nothing";

  StreamPtr out = gopen(path("OUT.TXT").c_str(), ACCESS_TEXT | ACCESS_APPEND, SHARE_EXCLUSIVE);
  ASSERT_NE(out, nullptr);
  EXPECT_TRUE(out->printf("%s\n", "one"));
  EXPECT_TRUE(out->write(std::string("two\n")));
  out->close();
  EXPECT_EQ(read_file(path("OUT.TXT")), "one\r\ntwo\r\n");
}

TEST_F(ShareFile, AppendingCutsATornRecordOffFirst) {
  // 170 bytes are one whole record of 120 and 50 left over. The append goes back to 120 and writes
  // there, so the file ends at 240 instead of keeping a shifted record.
  write_file(path("CHAT.2"), std::string(120, 'a') + std::string(50, 'b'));  // a writer died mid-record
  StreamPtr file = gopen(path("CHAT.2").c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
  ASSERT_NE(file, nullptr);
  // The last argument is the record length that the file's size is measured against; the one
  // before it is the number of bytes to write.
  EXPECT_TRUE(file->append_record(std::string(120, 'c').data(), 120, 120));
  file->close();
  EXPECT_EQ(read_file(path("CHAT.2")), std::string(120, 'a') + std::string(120, 'c'));
}

TEST_F(ShareFile, AppendingWritesTheWholeRecordThroughShortWritesAndReportsErrors) {
  // With 7 bytes at most per write, a record of 392 needs at least 56 writes, so an append that
  // wrote only once would leave 7 bytes.
  ops_.write_limit = 7;
  StreamPtr file = gopen(path("ACTION.3").c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
  ASSERT_NE(file, nullptr);
  const std::string record(392, 'r');
  EXPECT_TRUE(file->append_record(record.data(), record.size(), record.size()));
  EXPECT_TRUE(file->append_record(record.data(), record.size(), record.size()));
  // From here every write fails with EIO and stores nothing, so the file must still hold exactly
  // the two records before it.
  ops_.fail_writes = true;
  EXPECT_FALSE(file->append_record(record.data(), record.size(), record.size()));
  file->close();
  EXPECT_EQ(read_file(path("ACTION.3")), record + record);
}

TEST_F(ShareFile, AnInboxIsDeletedOrRenamedWhileItIsHeld) {
  write_file(path("CHAT.1"), "line");
  StreamPtr chat = gopen(path("CHAT.1").c_str(), ACCESS_BINARY, SHARE_READ);
  ASSERT_NE(chat, nullptr);
  // The name goes while the lock is still held, so no writer can add a line between the reading
  // and the deletion.
  EXPECT_TRUE(chat->remove_name());
  EXPECT_FALSE(file_exists(path("CHAT.1").c_str()));
  char buffer[4];
  // A deleted file keeps its contents as long as a descriptor is open on it.
  EXPECT_EQ(chat->read(buffer, 4), 4u) << "the held file still reads";

  write_file(path("ACTION.1"), "record");
  StreamPtr action = try_open_exclusive(path("ACTION.1").c_str());
  ASSERT_NE(action, nullptr);
  // Renaming under the exclusive lock hands the whole inbox over in one step; writers find the old
  // name free and start a new file.
  EXPECT_TRUE(action->rename_name(path("ACTTEMP.1").c_str()));
  action->close();
  EXPECT_FALSE(file_exists(path("ACTION.1").c_str()));
  EXPECT_EQ(read_file(path("ACTTEMP.1")), "record");
}

// ---- Planted files, lost names and signals ----

// What this layer said to the log, for the tests that read it.
std::vector<std::string> &log_lines() {
  // The report callback captures nothing, so the lines need a place it can reach without the
  // fixture.
  static std::vector<std::string> lines;
  return lines;
}

// Adds a family directory inside the test's own directory and collects the log. Files directly in
// the outer directory thus serve as the ones outside the family directory.
class FamilyDirectory : public ShareFile {
 protected:
  void SetUp() override {
    // Must come first, since path() needs the directory made there.
    ShareFile::SetUp();
    family_ = path("family/");
    std::filesystem::create_directory(family_);
    set_family_directory(family_.c_str());
    // The list is static and would still hold the lines of the test before.
    log_lines().clear();
    set_share_reports({[](const char *line) { log_lines().push_back(line); }, nullptr});
  }
  void TearDown() override {
    // These settings are global, so they are undone before the directory they refer to is removed.
    set_family_directory("");
    set_share_interrupt(nullptr);
    set_share_reports({});
    ShareFile::TearDown();
  }
  // Counts the lines that contain the text; a line containing it twice counts once.
  int log_count(const std::string &text) const {
    int n = 0;
    for (const auto &line : log_lines()) n += line.find(text) != std::string::npos ? 1 : 0;
    return n;
  }
  std::string family_;
};

// planted_case_name uses these values, and those of Opener, as indexes into its name tables, so a
// new or moved enumerator needs the same change there.
enum class Planted { link, dangling_link, fifo, hard_link };
enum class Opener { append_exclusive, read_mode, update, held };

// Four ways to open a file that may create or change it, brought to one signature so that each can
// meet each planted kind.
StreamPtr open_as(Opener opener, const std::string &name) {
  char mode[] = "r+b";
  switch (opener) {
    case Opener::append_exclusive:
      return gopen(name.c_str(), ACCESS_BINARY | ACCESS_APPEND, SHARE_EXCLUSIVE);
    case Opener::read_mode:
      return gopen(name.c_str(), ACCESS_BINARY, SHARE_READ);
    case Opener::update:
      return myopen(name.c_str(), mode, SH_DENYRW);
    case Opener::held:
      return gopen_held(name.c_str());
  }
  return nullptr;
}

// gtest accepts only letters, digits and underscores in these names and wants each one unique, so
// the two words are simply joined.
std::string planted_case_name(const ::testing::TestParamInfo<std::tuple<Planted, Opener>> &info) {
  static const char *const planted[] = {"Link", "DanglingLink", "Fifo", "HardLink"};
  static const char *const opener[] = {"Append", "ReadMode", "Update", "Held"};
  return std::string(planted[static_cast<int>(std::get<0>(info.param))]) +
         opener[static_cast<int>(std::get<1>(info.param))];
}

class PlantedFiles : public FamilyDirectory,
                     public ::testing::WithParamInterface<std::tuple<Planted, Opener>> {};

// A local user who may write the family directory plants a name there: a link
// to a file of the node's user, a link to where such a file would be made, a
// FIFO, a second name of such a file. Every open that may create or write is
// refused, without a hang, without a byte written or a file made, and said
// once in the log.
TEST_P(PlantedFiles, AreRefusedWithNothingWrittenThroughThem) {
  const auto [planted, opener] = GetParam();
  const std::string victim = path("victim");
  const std::string name = family_ + "CHAT.3";
  write_file(victim, std::string(250, 'v'));
  switch (planted) {
    case Planted::link:
      ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0);
      break;
    case Planted::dangling_link:
      // The link is left pointing at nothing; an ordinary creating open would follow it and make
      // the victim file.
      std::filesystem::remove(victim);
      ASSERT_EQ(::symlink(victim.c_str(), name.c_str()), 0);
      break;
    case Planted::fifo:
      // Opening a FIFO in the ordinary way waits for the other end, so a missing check would show
      // as a test that never finishes.
      ASSERT_EQ(::mkfifo(name.c_str(), 0666), 0);
      break;
    case Planted::hard_link:
      ASSERT_EQ(::link(victim.c_str(), name.c_str()), 0);
      break;
  }
  // Two attempts, so that the single log line expected below proves that the same refusal is not
  // reported again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    StreamPtr file = open_as(opener, name);
    ASSERT_EQ(file, nullptr);
    // The layer's own reasons for refusing are negative, which keeps them apart from errno values.
    EXPECT_LT(last_file_error(), 0);
  }
  if (planted == Planted::dangling_link) {
    EXPECT_FALSE(std::filesystem::exists(victim));
  } else {
    EXPECT_EQ(read_file(victim), std::string(250, 'v'));
  }
  EXPECT_EQ(log_count("Refused " + name), 1);
  EXPECT_EQ(ops_.pauses, 0);  // no retries either
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlantedFiles,
                         ::testing::Combine(::testing::Values(Planted::link, Planted::dangling_link,
                                                              Planted::fifo, Planted::hard_link),
                                            ::testing::Values(Opener::append_exclusive, Opener::read_mode,
                                                              Opener::update, Opener::held)),
                         planted_case_name);

TEST_F(FamilyDirectory, LinksAreFollowedForReadingAndOutsideTheFamilyDirectory) {
  // A sysop may link a screen into the family directory, or LORD's own files
  // elsewhere (a shared PLAYER.DAT): those are used as before.
  const std::string target = path("shared.dat");
  write_file(target, "abc");
  // The link has the name of a screen and is opened with "rb", which neither creates nor writes.
  ASSERT_EQ(::symlink(target.c_str(), (family_ + "TARN0001.ANS").c_str()), 0);
  ASSERT_EQ(::symlink(target.c_str(), path("PLAYER.DAT").c_str()), 0);
  char mode[] = "rb";
  StreamPtr screen = myopen((family_ + "TARN0001.ANS").c_str(), mode, SH_DENYWR);
  ASSERT_NE(screen, nullptr);
  // Lets go of the shared file before it is opened for exclusive use through the other link.
  screen.reset();
  StreamPtr lord = gopen(path("PLAYER.DAT").c_str(), ACCESS_BINARY | ACCESS_APPEND, SHARE_EXCLUSIVE);
  ASSERT_NE(lord, nullptr);
  // With a record length of 0 nothing is cut off first, so the three bytes already there stay and
  // "d" follows them.
  EXPECT_TRUE(lord->append_record("d", 1, 0));
  lord->close();
  EXPECT_EQ(read_file(target), "abcd");
  EXPECT_EQ(log_count("Refused"), 0);
}

TEST_F(FamilyDirectory, AFifoAnywhereIsRefusedWithoutAHang) {
  // This FIFO lies outside the family directory: links are accepted there, but a FIFO is not.
  const std::string fifo = path("INFO.1");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  char mode[] = "rt";
  EXPECT_EQ(myopen(fifo.c_str(), mode, SH_DENYWR), nullptr);
  EXPECT_EQ(gopen(fifo.c_str(), ACCESS_TEXT, SHARE_READ), nullptr);
  // Holds the reason of the last open only, here the one made by gopen.
  EXPECT_EQ(last_file_error(), OPEN_REFUSED_NOT_REGULAR);
  // Nothing of this name exists yet; the link made next leads nowhere, and the verdict must stay
  // the same.
  EXPECT_EQ(probe_holder((family_ + "INCHAT.3").c_str()), Holder::absent);
  ASSERT_EQ(::symlink(path("victim").c_str(), (family_ + "INCHAT.3").c_str()), 0);
  EXPECT_EQ(probe_holder((family_ + "INCHAT.3").c_str()), Holder::absent);  // a link is nobody's presence
}

// The presence test that a sender makes of every node for every line: who
// holds the file decides the verdict, and the test itself is no finished
// write to anyone watching the directory (every node watches it).
struct ProbeCase {
  const char *what;
  bool present;
  int holder;  // 0 nobody, 1 another node's read lock, 2 another node's exclusive lock
  Holder verdict;
};

class ProbeHolder : public FamilyDirectory, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeHolder, TellsWhoHoldsTheFileWithoutAWriteEvent) {
  const ProbeCase &c = GetParam();
  const std::string presence = family_ + "INCHAT.3";
  if (c.present) write_file(presence, std::string(21, '\0'));
  // Filled only when a row asks for a holder. It lives to the end of the test, so the child's own
  // close cannot reach the watch before it is read.
  std::optional<LockHolder> other;
  if (c.holder != 0) {
    other.emplace(presence, c.holder == 2);
    ASSERT_TRUE(other->locked());
  }
  // Created after the file and its holder, so any event found can come only from the probe.
  // Without IN_NONBLOCK the read below would wait forever when all is well.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // IN_CLOSE_WRITE is reported when a descriptor opened for writing is closed, even if nothing was
  // written, so the probe must not open the file for writing at all.
  ASSERT_GE(inotify_add_watch(watch, family_.c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE),
            0);
  EXPECT_EQ(probe_holder(presence.c_str()), c.verdict);
  char events[4096];
  EXPECT_LT(::read(watch, events, sizeof events), 0) << "the probe left an event behind";
  ::close(watch);
  EXPECT_EQ(std::filesystem::exists(presence), c.present) << "created nothing";
}

INSTANTIATE_TEST_SUITE_P(Verdicts, ProbeHolder,
                         ::testing::Values(ProbeCase{"Absent", false, 0, Holder::absent},
                                           ProbeCase{"LeftByADeadNode", true, 0, Holder::nobody},
                                           ProbeCase{"HeldByALiveCaller", true, 1, Holder::held},
                                           ProbeCase{"HeldByAWriter", true, 2, Holder::held}),
                         [](const ::testing::TestParamInfo<ProbeCase> &info) {
                           // The text doubles as the test's name, so it may hold only letters,
                           // digits and underscores.
                           return std::string(info.param.what);
                         });

// On a slow disk with a busy reader, another node may take the inbox between
// every open and its lock, far more often than any fixed number of times. The
// writer opens the name again each time and loses nothing.
TEST_F(FamilyDirectory, AWriterOutlastsAnInboxTakenAwayBeforeEveryLock) {
  const std::string inbox = family_ + "CHAT.2";
  int taken = 0;
  // The name is taken 100 times and the next lock holds: 101 locks of 60 ms make 6060 ms, still
  // inside the ten seconds a writer keeps trying.
  ops_.lock_takes_ms = 60;
  ops_.at_lock = [&] {
    // Acts between the open and its lock, so the writer locks a file that no longer has the
    // inbox's name and must notice it.
    if (taken < 100 && std::filesystem::exists(inbox)) {
      std::filesystem::rename(inbox, family_ + "taken." + std::to_string(taken++));
    }
  };
  StreamPtr file = gopen(inbox.c_str(), ACCESS_BINARY | ACCESS_APPEND, SHARE_EXCLUSIVE);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->append_record("line", 4, 0));
  file->close();
  EXPECT_EQ(taken, 100);
  // The record must be in the file that now has the name, not in one of the hundred taken away.
  EXPECT_EQ(read_file(inbox), "line");
  EXPECT_EQ(ops_.pauses, 0);  // a lost name is no refusal
}

TEST_F(FamilyDirectory, AWriterWhoseNameIsAlwaysTakenGivesUpAfterTenSecondsAndSaysWhy) {
  const std::string inbox = family_ + "CHAT.2";
  int taken = 0;
  ops_.lock_takes_ms = 60;
  // There is no limit this time. The rename throws if the inbox is missing, so it also relies on
  // every attempt having made the file anew.
  ops_.at_lock = [&] { std::filesystem::rename(inbox, family_ + "taken." + std::to_string(taken++)); };
  EXPECT_EQ(gopen(inbox.c_str(), ACCESS_BINARY | ACCESS_APPEND, SHARE_EXCLUSIVE), nullptr);
  EXPECT_EQ(last_file_error(), OPEN_NAME_KEPT_TAKEN);
  // In steps of 60 ms the first reading past the limit is 10020, after 167 locks; the upper bound
  // leaves room for a few more but not for a much later end.
  EXPECT_GE(ops_.clock, 10000u);
  EXPECT_LT(ops_.clock, 10200u);
  EXPECT_EQ(log_count("gave up after 10 s: another node took the file away"), 1);
  // The log should give the reason in the layer's own words and not the system's text for a stale
  // handle.
  EXPECT_EQ(log_count("Stale file handle"), 0);
  EXPECT_EQ(od_testing::take_output(), "");
}

// Global because the interrupt callback captures nothing.
bool signal_flag = false;

TEST_F(FamilyDirectory, APendingSignalEndsEveryWait) {
  set_share_interrupt([] { return signal_flag; });
  const std::string inbox = family_ + "CHAT.2";
  struct Case {
    const char *what;
    std::function<void()> arrange;
    // Compared for equality, so this is the exact number of locks expected.
    int most_locks;
  };
  const Case cases[] = {
      {"refusals: the signal comes in the first pause",
       [&] {
         ops_.refuse_locks = -1;
         // The first pause comes after ten refusals, so a flag raised in it must stop the open
         // before an eleventh lock.
         ops_.at_pause = [](int) { signal_flag = true; };
       },
       10},
      {"a name taken away again and again: the signal comes at the third lock",
       [&] {
         ops_.at_lock = [&] {
           // The counter has already gone up when the hook runs, so 3 means the third lock itself.
           if (ops_.locks == 3) signal_flag = true;
           // Every round uses the same target, and each rename replaces the file taken before.
           std::filesystem::rename(inbox, family_ + "taken");
         };
       },
       3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    signal_flag = false;
    // Assigned in place: the seam keeps pointing at the same object, while the counts and hooks of
    // the last row are cleared.
    ops_ = CountingOps{};
    log_lines().clear();
    c.arrange();
    EXPECT_EQ(gopen(inbox.c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE), nullptr);
    EXPECT_EQ(ops_.locks, c.most_locks);
    EXPECT_EQ(last_file_error(), EINTR);
    EXPECT_EQ(log_count("a signal ended the wait"), 1);
  }
  // Left set, the flag would end the waits of any later test that installs the same callback.
  signal_flag = false;
}

// ---- Names ----

TEST_F(ShareFile, ExistingNamesAreFoundWithoutRegardToCase) {
  write_file(path("chat.1"), "lower");
  EXPECT_TRUE(file_exists(path("CHAT.1").c_str()));
  StreamPtr file = gopen(path("CHAT.1").c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
  ASSERT_NE(file, nullptr);
  // The stream reports the name found on disk, not the one asked for.
  EXPECT_EQ(file->path(), path("chat.1"));
  file->close();
  EXPECT_FALSE(std::filesystem::exists(path("CHAT.1"))) << "no second file beside the lower-case one";

  // A change of the directory is seen at the next lookup.
  ASSERT_TRUE(remove_file(path("CHAT.1").c_str()));
  EXPECT_FALSE(file_exists(path("CHAT.1").c_str()));
  write_file(path("Chat.1"), "mixed");
  EXPECT_EQ(resolve_path(path("CHAT.1").c_str()), path("Chat.1"));

  // New files get the name as given.
  file = gopen(path("INCHAT.2").c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(std::filesystem::exists(path("INCHAT.2")));

  // Directories too.
  std::filesystem::create_directory(path("lord"));
  write_file(path("lord/player.dat"), "p");
  // Every part of the path is matched without regard to case, not just the last one.
  EXPECT_EQ(resolve_path(path("LORD/PLAYER.DAT").c_str()), path("lord/player.dat"));
  EXPECT_TRUE(rename_file(path("LORD/PLAYER.DAT").c_str(), path("LORD/PLAYER.OLD").c_str()));
  // The directory resolves to the existing "lord", while the new file name has nothing to match
  // and stays as it was given.
  EXPECT_TRUE(std::filesystem::exists(path("lord/PLAYER.OLD")));
}

TEST_F(ShareFile, TheNameCacheFollowsTheDirectory) {
  // Stamps far in the past make the cache trust its scans.
  auto stamp_directory = [&](time_t seconds) {
    // The first entry leaves the access time alone; the second sets the modification time to whole
    // seconds, which is the stamp the test controls.
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir_.c_str(), times, 0), 0);
  };
  write_file(path("Chat.9"), "x");
  stamp_directory(1000);
  EXPECT_EQ(resolve_path(path("CHAT.9").c_str()), path("Chat.9"));

  // Renamed within the same stamp (one kernel tick): the cached name is gone.
  ASSERT_EQ(std::rename(path("Chat.9").c_str(), path("cHaT.9").c_str()), 0);
  // The same stamp as before hides the rename, so the cache may not rely on the stamp alone; it
  // has to notice that the name it remembers has gone.
  stamp_directory(1000);
  EXPECT_EQ(resolve_path(path("CHAT.9").c_str()), path("cHaT.9"));

  // A new stamp means a new scan.
  write_file(path("chat.8"), "x");
  stamp_directory(2000);
  // "chat.8" was not there at the first scan, so it can be found only if the changed stamp leads
  // to a new one.
  EXPECT_EQ(resolve_path(path("CHAT.8").c_str()), path("chat.8"));
  // With no match in any case, the path comes back as it was given.
  EXPECT_EQ(resolve_path(path("CHAT.7").c_str()), path("CHAT.7"));
}

// ---- Many writers, one reader taking the inbox ----

struct Record {
  static constexpr std::size_t size = 120;
  // Filler letter and number both follow from the writer and the sequence, so a reader can rebuild
  // the exact bytes expected.
  static std::string make(int writer, int sequence) {
    char text[size];
    std::memset(text, 'a' + writer % 26, sizeof text);
    std::snprintf(text, sizeof text, "%03d:%06d:", writer, sequence);
    // The heading, such as "007:000042:", takes 11 characters, and snprintf puts its closing zero
    // at position 11. The filler letter replaces it so that the record contains no zero byte.
    text[11] = static_cast<char>('a' + writer % 26);
    text[size - 1] = '#';
    return std::string(text, size);
  }
  // True when the record is intact; sets writer and sequence.
  static bool parse(const std::string &bytes, int &writer, int &sequence) {
    if (bytes.size() != size || std::sscanf(bytes.c_str(), "%3d:%6d:", &writer, &sequence) != 2) return false;
    // Comparing all 120 bytes catches a record whose heading is good but whose rest comes from
    // another writer.
    return bytes == make(writer, sequence);
  }
};

class InboxUnderLoad : public ShareFile {
 protected:
  static constexpr int writers = 12;
  static constexpr int records_each = 150;

  // A node that is slow between opening a name and locking it: the window in
  // which the reader can take the inbox away from under it.
  struct SlowToLock : FileOps {
    int lock(int fd, bool exclusive) override {
      // Long enough for the reader to act in the gap, so the check that the locked file still has
      // its name is really put to use.
      usleep(300);
      return FileOps::lock(fd, exclusive);
    }
  };

  // Children append their records, retrying an open that ran out of attempts.
  std::vector<pid_t> start_writers(const std::string &inbox) {
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
      const pid_t pid = fork();
      if (pid == 0) {
        // Made after the fork, so each child has its own operations and leaves the seam of the
        // test program alone.
        static SlowToLock slow;
        set_file_ops(&slow);
        // Gives the child a session of its own for any message that gopen prints.
        od_testing::begin();
        for (int s = 0; s < records_each; ++s) {
          const std::string record = Record::make(w, s);
          for (;;) {
            StreamPtr file = gopen(inbox.c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
            // The stream is local to the loop body, so the lock is released after every record and
            // the reader and other writers get their turn.
            if (file && file->append_record(record.data(), record.size(), Record::size)) break;
          }
        }
        // The child must not return into gtest, where it would run the rest of the tests a second
        // time.
        _exit(0);
      }
      children.push_back(pid);
    }
    return children;
  }

  static bool all_done(std::vector<pid_t> &children) {
    for (auto &pid : children) {
      // WNOHANG keeps the reader going while writers work. A child that has ended is marked -1 so
      // that it is not waited for again.
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) pid = -1;
    }
    for (pid_t pid : children)
      if (pid > 0) return false;
    return true;
  }

  void take(const std::string &bytes) {
    ASSERT_EQ(bytes.size() % Record::size, 0u);
    for (std::size_t at = 0; at < bytes.size(); at += Record::size) {
      int writer, sequence;
      // Passing this for every piece means that the file was never read in the middle of a write.
      ASSERT_TRUE(Record::parse(bytes.substr(at, Record::size), writer, sequence)) << "torn record";
      // insert reports false for a pair already present, which is how a record delivered twice
      // shows up.
      EXPECT_TRUE(seen_.insert({writer, sequence}).second) << "record read twice";
    }
  }

  void expect_everything_arrived() {
    // 12 writers with 150 records each make 1800 different pairs; a smaller number means that
    // records were lost.
    EXPECT_EQ(seen_.size(), static_cast<std::size_t>(writers * records_each));
  }

  std::set<std::pair<int, int>> seen_;
};

TEST_F(InboxUnderLoad, ReadThenDeleteLosesNothing) {
  // Goes back to the real operations, since the counted pauses would not wait while other
  // processes work.
  set_file_ops(nullptr);
  const std::string inbox = path("CHAT.1");
  std::vector<pid_t> children = start_writers(inbox);
  bool finished = false;
  while (!finished) {
    finished = all_done(children);  // one more pass after the last writer ended
    if (!file_exists(inbox.c_str())) {
      usleep(1000);
      continue;
    }
    // Even a read lock keeps the writers out, because each of them asks for an exclusive one.
    StreamPtr file = gopen(inbox.c_str(), ACCESS_BINARY, SHARE_READ);
    if (!file) continue;
    // The size is stable here, as no writer can append until this stream is closed.
    std::string bytes(static_cast<std::size_t>(file->size()), '\0');
    bytes.resize(file->read(bytes.data(), bytes.size()));
    // Deleting must come before closing. In the other order a waiting writer could add a record to
    // the file in between, and it would be deleted unread.
    ASSERT_TRUE(file->remove_name());
    file->close();
    take(bytes);
  }
  expect_everything_arrived();
}

TEST_F(InboxUnderLoad, TakingByRenameLosesNothing) {
  set_file_ops(nullptr);
  const std::string inbox = path("ACTION.1");
  const std::string taken = path("ACTTEMP.1");
  std::vector<pid_t> children = start_writers(inbox);
  bool finished = false;
  while (!finished) {
    finished = all_done(children);
    StreamPtr file = try_open_exclusive(inbox.c_str());
    if (!file) {
      // Sleeps only while writers are still running, so the reader neither spins nor delays the
      // last pass.
      if (!finished) usleep(1000);
      if (finished && file_exists(inbox.c_str())) finished = false;  // held at the last moment
      continue;
    }
    // Renamed while locked, so a writer that opened the file before now waits, and on getting the
    // lock must see that the name has moved on.
    ASSERT_TRUE(file->rename_name(taken.c_str()));
    file->close();
    // From here the reader works on a name that no writer opens, and new records can already go
    // into a fresh inbox.
    StreamPtr in = gopen(taken.c_str(), ACCESS_BINARY, SHARE_READ);
    ASSERT_NE(in, nullptr);
    std::string bytes(static_cast<std::size_t>(in->size()), '\0');
    bytes.resize(in->read(bytes.data(), bytes.size()));
    // Clears the name for the next round, whose rename would otherwise replace this file.
    ASSERT_TRUE(in->remove_name());
    take(bytes);
  }
  expect_everything_arrived();
}

}  // namespace
}  // namespace tarn
