// tarnwick checkshare: two runs, one on each machine, prove in a shared
// directory what the nodes rely on there.
//
// How the two runs meet and take turns, through files in the directory only:
// - The first run creates TWCHECK.1 with O_EXCL (its host and process); a run
//   that finds it there creates TWCHECK.2 and is the second. A run that finds
//   both says that another check is running (or left them behind) and stops.
// - Then each run speaks by creating a new message file, TWCHECK.<run>.<n>
//   (n = 1, 2, ... for each run), written whole and ended by a line "end", and
//   waits for the other's next one. A message file is never written twice, so
//   that no cache of either machine can show an old version of it.
// - Two rounds, the first run holding in the first, the second in the second.
//   The holder creates TWCHECK.L<round> and locks it exclusively as the nodes
//   do (the shared-file layer's own opens), writes its name in it, and says
//   "locked". The prober opens the name, tries an exclusive and a read-mode
//   lock at once (both must be refused), keeps the file open and reports. The
//   holder renames the file to TWCHECK.M<round> while it holds the lock, as a
//   node takes its inbox, lets go and says "moved". The prober then checks
//   that the old name is gone, that the new name names the very file it still
//   holds open (the identity re-check compares device and inode), that the
//   file holds the holder's text, and that the lock is free again, reports,
//   and the holder removes the file.
// - The second run says "done" once it has both rounds' results; the first
//   removes every TWCHECK.* file then. A run that waits too long for the
//   other's next step says which step it waited for, removes its own files
//   and ends.
#include "config/checkshare.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "doorkit/services.h"
#include "sharefile/sharefile.h"

namespace tarn {

namespace {

constexpr unsigned LOOK_PAUSE_MS = 50;
// How long the prober gives a released lock to be seen as free.
constexpr unsigned RELEASE_PATIENCE_MS = 3000;
// How long the prober looks for a rename to be seen, to say how late it was.
constexpr unsigned RENAME_PATIENCE_MS = 5000;
constexpr std::size_t MESSAGE_MAX = 4096;

volatile sig_atomic_t stop_requested = 0;

void on_stop_signal(int) {
  stop_requested = 1;
}

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "this machine";
  return name;
}

// What the prober found in one round, as it reports it to the holder.
struct Findings {
  std::string exclusive = "none";  // refused | granted | missing | error
  std::string read = "none";       // held | free | missing | unknown
  std::string old_name = "none";   // gone | late | present
  std::string late_ms = "0";       // late: how long it took
  std::string new_name = "none";   // yes | missing
  std::string text = "none";       // yes | no
  std::string stable = "none";     // yes | no: a descriptor and the name give one identity
  std::string released = "none";   // free | held
  std::string waited_ms = "0";     // the longest the prober waited to see a step

  std::string encode() const {
    return "exclusive=" + exclusive + " read=" + read + " old=" + old_name + " late=" + late_ms +
           " new=" + new_name + " text=" + text + " stable=" + stable + " released=" + released +
           " waited=" + waited_ms;
  }
  static Findings decode(const std::string &line) {
    Findings found;
    std::istringstream in(line);
    std::string word;
    std::map<std::string, std::string *> fields = {
        {"exclusive", &found.exclusive}, {"read", &found.read},         {"old", &found.old_name},
        {"late", &found.late_ms},        {"new", &found.new_name},      {"text", &found.text},
        {"stable", &found.stable},       {"released", &found.released}, {"waited", &found.waited_ms}};
    while (in >> word) {
      const std::size_t equals = word.find('=');
      if (equals == std::string::npos) continue;
      auto field = fields.find(word.substr(0, equals));
      if (field != fields.end()) *field->second = word.substr(equals + 1);
    }
    return found;
  }
  bool lock_honoured() const { return exclusive == "refused" && read == "held"; }
  bool rename_seen() const {
    return old_name == "gone" && new_name == "yes" && text == "yes" && stable == "yes";
  }
  bool release_seen() const { return released == "free"; }
};

class Check {
 public:
  Check(const std::string &dir, const CheckShareOptions &options,
        const std::function<void(const std::string &)> &say)
      : dir_(dir.empty() || dir.back() == '/' ? dir : dir + "/"), options_(options), say_(say) {
    host_ = options.host.empty() ? host_name() : options.host;
  }

  int run();

 private:
  std::string path(const std::string &name) const { return dir_ + name; }
  std::string run_file(int run) const { return path(std::string(CHECKSHARE_PREFIX) + std::to_string(run)); }
  std::string message_file(int run, int number) const { return run_file(run) + "." + std::to_string(number); }
  std::string round_file(char kind, int round) const {
    return path(std::string(CHECKSHARE_PREFIX) + kind + std::to_string(round));
  }

  // Creates a file that must not exist yet, whole: false with errno.
  bool create_new(const std::string &file, const std::string &text);
  // The whole of a file written by create_new, once its last line is there.
  enum class Read { whole, missing, partial };
  Read read_whole(const std::string &file, std::string &text);
  bool post(const std::string &text);
  // The other run's next message; false (said why) after `seconds` or a stop.
  bool await(const std::string &what, std::string &text);
  bool pause_or_stop();

  enum class Met { yes, no, usage };
  Met meet();
  bool hold_round(int round);
  bool probe_round(int round);
  void conclude_round(int round, const std::string &holder, const std::string &prober, const Findings &f);
  void remove_own_files();
  void remove_every_check_file();

  std::string dir_;
  CheckShareOptions options_;
  std::function<void(const std::string &)> say_;
  std::string host_;
  int me_ = 0;  // 1 or 2
  std::string my_label_, other_label_;
  int posted_ = 0;    // my messages so far
  int received_ = 0;  // the other's messages read so far
  std::set<std::string> own_files_;
  bool safe_ = true;
  std::uint64_t longest_wait_ms_ = 0;  // after meeting: the longest wait for the other's step
};

bool Check::pause_or_stop() {
  if (stop_requested) return false;
  file_ops().pause(LOOK_PAUSE_MS);
  return !stop_requested;
}

bool Check::create_new(const std::string &file, const std::string &text) {
  FileOps &ops = file_ops();
  const int fd = ops.open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  own_files_.insert(file);
  const std::string whole = text + "\nend\n";
  std::size_t done = 0;
  bool ok = true;
  while (done < whole.size()) {
    const long wrote = ops.pwrite(fd, whole.data() + done, whole.size() - done, static_cast<long>(done));
    if (wrote <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(wrote);
  }
  const int saved = errno;
  if (ops.close(fd) != 0) ok = false;
  errno = saved;
  return ok;
}

Check::Read Check::read_whole(const std::string &file, std::string &text) {
  FileOps &ops = file_ops();
  const int fd = ops.open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return errno == ENOENT ? Read::missing : Read::partial;
  std::string content(MESSAGE_MAX, '\0');
  std::size_t have = 0;
  while (have < content.size()) {
    const long got = ops.pread(fd, content.data() + have, content.size() - have, static_cast<long>(have));
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  ops.close(fd);
  content.resize(have);
  constexpr char END[] = "\nend\n";
  if (content.size() < sizeof END - 1 ||
      content.compare(content.size() - (sizeof END - 1), sizeof END - 1, END) != 0)
    return Read::partial;
  text = content.substr(0, content.size() - (sizeof END - 1));
  return Read::whole;
}

bool Check::post(const std::string &text) {
  const std::string file = message_file(me_, ++posted_);
  if (create_new(file, text)) return true;
  say_("Cannot write " + file + ": " + failure_words(errno) + ".");
  safe_ = false;
  return false;
}

bool Check::await(const std::string &what, std::string &text) {
  const std::string file = message_file(3 - me_, received_ + 1);
  FileOps &ops = file_ops();
  const std::uint64_t started = ops.clock_ms();
  for (;;) {
    if (read_whole(file, text) == Read::whole) {
      ++received_;
      const std::uint64_t waited = ops.clock_ms() - started;
      if (waited > longest_wait_ms_) longest_wait_ms_ = waited;
      return true;
    }
    if (ops.clock_ms() - started >= options_.step_seconds * 1000ULL) {
      say_("The run on " + other_label_ + " did not answer: waited " + std::to_string(options_.step_seconds) +
           " seconds for it to " + what + ". It may have been stopped, or " + file +
           " never became visible here. Nothing was shown. If no other check runs, remove " + dir_ +
           CHECKSHARE_PREFIX + "* before the next one.");
      return false;
    }
    if (!pause_or_stop()) {
      say_("Stopped while waiting for " + other_label_ + " to " + what + ". Nothing was shown.");
      return false;
    }
  }
}

Check::Met Check::meet() {
  const std::string me = host_ + " " + std::to_string(::getpid());
  std::string other;
  if (create_new(run_file(1), me)) {
    me_ = 1;
    say_("Waiting up to " + std::to_string(options_.meet_seconds) +
         " seconds for the second run: start `tarnwick checkshare " + dir_ + "` on the other machine now.");
    FileOps &ops = file_ops();
    const std::uint64_t started = ops.clock_ms();
    for (;;) {
      if (read_whole(run_file(2), other) == Read::whole) break;
      if (ops.clock_ms() - started >= options_.meet_seconds * 1000ULL) {
        say_("No second run came within " + std::to_string(options_.meet_seconds) +
             " seconds. Start `tarnwick checkshare " + dir_ +
             "` on the other machine while this one waits (on the same directory as it is mounted there). "
             "Nothing was shown.");
        return Met::no;
      }
      if (!pause_or_stop()) {
        say_("Stopped while waiting for the second run. Nothing was shown.");
        return Met::no;
      }
    }
  } else if (errno != EEXIST) {
    say_("Cannot create " + run_file(1) + ": " + failure_words(errno) + ".");
    return Met::no;
  } else if (create_new(run_file(2), me)) {
    me_ = 2;
    // The first run's file is whole by now, or it is written in a moment.
    FileOps &ops = file_ops();
    const std::uint64_t started = ops.clock_ms();
    while (read_whole(run_file(1), other) != Read::whole) {
      if (ops.clock_ms() - started >= options_.step_seconds * 1000ULL || !pause_or_stop()) {
        say_(run_file(1) +
             " is there but holds no whole run's name: it may be left from a check that "
             "was stopped. If no other check runs, remove " +
             dir_ + CHECKSHARE_PREFIX + "* and start again.");
        return Met::no;
      }
    }
  } else {
    const bool running = errno == EEXIST;
    say_(running ? "Another check is running in " + dir_ + " (" + run_file(1) + " and " + run_file(2) +
                       " are there), or one was stopped and left them. If no other check runs, remove " +
                       dir_ + CHECKSHARE_PREFIX + "* and start again."
                 : "Cannot create " + run_file(2) + ": " + failure_words(errno) + ".");
    return running ? Met::usage : Met::no;
  }
  // "host pid"
  const std::size_t blank = other.rfind(' ');
  const std::string other_host = blank == std::string::npos ? other : other.substr(0, blank);
  const std::string other_pid = blank == std::string::npos ? "?" : other.substr(blank + 1);
  if (other_host == host_) {
    my_label_ = host_ + (me_ == 1 ? " (first run)" : " (second run)");
    other_label_ = host_ + (me_ == 1 ? " (second run)" : " (first run)");
  } else {
    my_label_ = host_;
    other_label_ = other_host;
  }
  say_("Met the run on " + other_host + " (process " + other_pid + "); this is the " +
       (me_ == 1 ? "first" : "second") + " run.");
  if (other_host == host_) {
    say_(
        "Both runs are on " + host_ +
        ": this shows what this machine does between the two paths. For a board on several machines, run one "
        "on each.");
  }
  return Met::yes;
}

// This run holds TWCHECK.L<round>, the other probes it.
bool Check::hold_round(int round) {
  const std::string locked_name = round_file('L', round);
  const std::string moved_name = round_file('M', round);
  StreamPtr held = gopen(locked_name.c_str(), ACCESS_BINARY, SHARE_EXCLUSIVE);
  if (!held) {
    say_("Cannot lock " + locked_name + ": " + failure_words(last_file_error()) + ".");
    return false;
  }
  own_files_.insert(locked_name);
  if (!held->truncate(0) || !held->seek(0) || !held->write("written by " + my_label_ + "\n")) {
    say_("Cannot write " + locked_name + ": " + failure_words(last_file_error()) + ".");
    return false;
  }
  std::string text;
  if (!post("locked") || !await("try the lock on " + locked_name, text)) return false;
  const Findings probed = Findings::decode(text);
  if (!held->rename_name(moved_name.c_str())) {
    say_("Cannot rename " + locked_name + " to " + moved_name + ": " + failure_words(errno) + ".");
    return false;
  }
  own_files_.erase(locked_name);
  own_files_.insert(moved_name);
  held->close();
  if (!post("moved") || !await("look at the renamed " + moved_name, text)) return false;
  Findings found = Findings::decode(text);
  found.exclusive = probed.exclusive;
  found.read = probed.read;
  conclude_round(round, my_label_, other_label_, found);
  remove_file(moved_name.c_str());
  own_files_.erase(moved_name);
  return true;
}

// The other run holds TWCHECK.L<round>; this one probes it.
bool Check::probe_round(int round) {
  const std::string locked_name = round_file('L', round);
  const std::string moved_name = round_file('M', round);
  std::string text;
  if (!await("lock " + locked_name, text)) return false;
  FileOps &ops = file_ops();
  Findings found;

  // Kept open across the rename, as a sender holds the inbox it opened.
  const int kept = ops.open(locked_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (StreamPtr taken = try_open_exclusive(locked_name.c_str())) {
    found.exclusive = "granted";
  } else {
    const int error = last_file_error();
    found.exclusive = error == ENOENT                                ? "missing"
                      : classify_errno(error) == OpenFailure::denied ? "refused"
                                                                     : "error";
  }
  switch (probe_holder(locked_name.c_str())) {
    case Holder::held:
      found.read = "held";
      break;
    case Holder::nobody:
      found.read = "free";
      break;
    case Holder::absent:
      found.read = "missing";
      break;
    case Holder::unknown:
      found.read = "unknown";
      break;
  }
  if (!post("probed " + found.encode())) {
    if (kept >= 0) ops.close(kept);
    return false;
  }
  if (!await("rename " + locked_name + " to " + moved_name, text)) {
    if (kept >= 0) ops.close(kept);
    return false;
  }

  // The old name must be gone, for the stat of the identity re-check as for
  // an open: a sender that opened it before the rename and then got the lock
  // must not find the name still naming that file, or it would add its line
  // to an inbox already taken. Looked at until seen, for a while.
  struct stat kept_status {};
  const bool kept_known = kept >= 0 && ops.file_status(kept, kept_status) == 0;
  const auto names_kept_file = [&](const struct stat &status) {
    return !kept_known || (status.st_dev == kept_status.st_dev && status.st_ino == kept_status.st_ino);
  };
  const auto old_name_seen_gone = [&] {
    struct stat status {};
    if (ops.path_status(locked_name.c_str(), status) == 0 && names_kept_file(status)) return false;
    const int again = ops.open(locked_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (again < 0) return true;
    const bool same = ops.file_status(again, status) == 0 && names_kept_file(status);
    ops.close(again);
    return !same;
  };
  const std::uint64_t moved_at = ops.clock_ms();
  if (old_name_seen_gone()) {
    found.old_name = "gone";
  } else {
    found.old_name = "present";
    while (ops.clock_ms() - moved_at < RENAME_PATIENCE_MS && pause_or_stop()) {
      if (old_name_seen_gone()) {
        found.old_name = "late";
        found.late_ms = std::to_string(ops.clock_ms() - moved_at);
        break;
      }
    }
  }
  if (kept >= 0) ops.close(kept);
  // The new name, and the holder's text through a fresh open of it; the
  // file's identity must read the same through the descriptor and the name,
  // or every identity re-check there fails.
  found.text = "no";
  found.stable = "no";
  struct stat moved_status {};
  found.new_name = ops.path_status(moved_name.c_str(), moved_status) == 0 ? "yes" : "missing";
  const int fresh = ops.open(moved_name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fresh >= 0) {
    char buffer[256] = {};
    const long got = ops.pread(fresh, buffer, sizeof buffer - 1, 0);
    if (got > 0 && std::string(buffer, static_cast<std::size_t>(got)) == "written by " + other_label_ + "\n")
      found.text = "yes";
    struct stat fresh_status {};
    struct stat named_status {};
    if (ops.file_status(fresh, fresh_status) == 0 && ops.path_status(moved_name.c_str(), named_status) == 0 &&
        fresh_status.st_dev == named_status.st_dev && fresh_status.st_ino == named_status.st_ino)
      found.stable = "yes";
    ops.close(fresh);
  }
  // Let go: the lock must be free again, soon.
  found.released = "held";
  const std::uint64_t started = ops.clock_ms();
  for (;;) {
    if (StreamPtr taken = try_open_exclusive(moved_name.c_str())) {
      found.released = "free";
      break;
    }
    if (ops.clock_ms() - started >= RELEASE_PATIENCE_MS || !pause_or_stop()) break;
  }
  found.waited_ms = std::to_string(longest_wait_ms_);
  if (!post("seen " + found.encode())) return false;
  conclude_round(round, other_label_, my_label_, found);
  return true;
}

void Check::conclude_round(int, const std::string &holder, const std::string &prober, const Findings &f) {
  if (f.lock_honoured()) {
    say_("  ok: a lock taken on " + holder + " is honoured on " + prober + ".");
  } else {
    safe_ = false;
    std::string what;
    if (f.exclusive == "missing" || f.read == "missing") {
      what = "the file " + holder + " created and locked is not there on " + prober;
    } else if (f.exclusive == "granted" || f.read == "free") {
      what = prober + " was granted the file " + holder + " holds locked (" +
             (f.exclusive == "granted" ? "exclusive" : "read-mode") +
             "): two nodes would write one file at once and lose lines";
    } else {
      what = "the lock could not be tried on " + prober + " (exclusive: " + f.exclusive +
             ", read: " + f.read + ")";
    }
    say_("  NOT SAFE: a lock taken on " + holder + " is not honoured on " + prober + ": " + what + ".");
  }
  if (f.rename_seen()) {
    say_("  ok: a rename on " + holder + " is seen on " + prober + ".");
  } else {
    safe_ = false;
    std::string what;
    const auto also = [&what](const std::string &more) { what += (what.empty() ? "" : "; ") + more; };
    if (f.old_name == "late")
      also(
          "the old name still named the file for " + f.late_ms + " ms: for that long a node on " + prober +
          " may add a line to an inbox already taken, and the line is lost (the share caches names: mount it "
          "without, for FUSE with -o entry_timeout=0,attr_timeout=0,negative_timeout=0)");
    if (f.old_name == "present")
      also("the old name still names the file after " + std::to_string(RENAME_PATIENCE_MS / 1000) +
           " seconds");
    if (f.new_name != "yes") also("the new name is not there");
    if (f.new_name == "yes" && f.text != "yes") also("the renamed file does not hold what was written");
    if (f.new_name == "yes" && f.stable != "yes")
      also(
          "a file's device and inode read differently through its descriptor and its name, so every node's "
          "identity re-check would fail");
    say_("  NOT SAFE: a rename on " + holder + " is not seen on " + prober + ": " + what + ".");
  }
  if (f.release_seen()) {
    say_("  ok: a lock let go on " + holder + " is free on " + prober + ".");
  } else {
    safe_ = false;
    say_("  NOT SAFE: a lock let go on " + holder + " still holds on " + prober + " after " +
         std::to_string(RELEASE_PATIENCE_MS / 1000) + " seconds: nodes there would wait for it.");
  }
}

void Check::remove_own_files() {
  for (const auto &file : own_files_) ::unlink(file.c_str());
  own_files_.clear();
}

void Check::remove_every_check_file() {
  remove_own_files();
  DIR *listing = ::opendir(dir_.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> names;
  while (const dirent *entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.rfind(CHECKSHARE_PREFIX, 0) == 0) names.push_back(name);
  }
  ::closedir(listing);
  for (const auto &name : names) ::unlink(path(name).c_str());
}

int Check::run() {
  struct stat status {};
  if (::stat(dir_.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    say_(dir_ + " is not a directory.");
    return CHECKSHARE_USAGE;
  }
  say_("Checking " + dir_ + " from " + host_ + " (process " + std::to_string(::getpid()) + ").");
  if (on_shared_filesystem(dir_.c_str())) {
    say_(
        "Its file system is one that other machines may share: nodes here look at their inboxes every "
        "PollTime instead of waking each other at once.");
  } else {
    say_(
        "Its file system is this machine's own: nodes here wake each other at once; nodes on other machines "
        "that reach it over the network look every PollTime.");
  }
  const Met met = meet();
  if (met != Met::yes) {
    remove_own_files();
    return met == Met::usage ? CHECKSHARE_USAGE : CHECKSHARE_NOT_SAFE;
  }
  bool whole = true;
  if (me_ == 1) {
    whole = hold_round(1) && probe_round(2);
    std::string text;
    if (whole) whole = await("finish", text);
    if (whole) {
      remove_every_check_file();
    } else {
      remove_own_files();
    }
  } else {
    whole = probe_round(1) && hold_round(2) && post("done");
    // The first run removes the files once it has read "done".
    if (!whole) remove_own_files();
  }
  if (!whole) return CHECKSHARE_NOT_SAFE;
  say_("The longest wait for the other run's next step: " + std::to_string(longest_wait_ms_) + " ms.");
  if (safe_) {
    say_("Safe: locks and renames in " + dir_ + " hold between " + my_label_ + " and " + other_label_ + ".");
    return CHECKSHARE_SAFE;
  }
  say_("NOT SAFE: nodes on " + my_label_ + " and " + other_label_ + " must not share " + dir_ +
       " as it is mounted now. The share must carry OFD (fcntl) locks between the machines and show a rename "
       "at once; see doc/SYSOP.md, \"A board on several machines\".");
  return CHECKSHARE_NOT_SAFE;
}

void usage_line() {
  std::fprintf(stderr, "Usage: tarnwick checkshare <directory> [--wait <seconds>]\n");
}

}  // namespace

int check_share(const std::string &dir, const CheckShareOptions &options,
                const std::function<void(const std::string &)> &say) {
  Check check(dir, options, say);
  return check.run();
}

int TarnCheckShare(int argc, char **argv) {
  const char *dir = nullptr;
  CheckShareOptions options;
  for (int i = 0; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--wait" && i + 1 < argc) {
      char *end = nullptr;
      const unsigned long seconds = std::strtoul(argv[++i], &end, 10);
      if (end == argv[i] || *end != '\0' || seconds < 1 || seconds > 3600) {
        usage_line();
        std::fprintf(stderr, "--wait takes 1 to 3600 seconds.\n");
        return CHECKSHARE_USAGE;
      }
      options.meet_seconds = static_cast<unsigned>(seconds);
    } else if (dir == nullptr && !word.empty() && word[0] != '-') {
      dir = argv[i];
    } else {
      usage_line();
      return CHECKSHARE_USAGE;
    }
  }
  if (dir == nullptr) {
    usage_line();
    return CHECKSHARE_USAGE;
  }
  struct sigaction stop {};
  stop.sa_handler = on_stop_signal;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGINT, &stop, nullptr);
  ::sigaction(SIGTERM, &stop, nullptr);
  return check_share(dir, options, [](const std::string &line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  });
}

}  // namespace tarn
