// The millisecond wait. Instead of counting clock ticks it sleeps in poll()
// over what can end a wait early: the caller's input, the node's wake-up
// socket, a change to this node's inboxes in the program directory (inotify),
// and Ctrl-Break on the local console (the kit's SIGINT flag; the signal
// interrupts poll). Nothing spins.
//
// Two kinds of wake-up. This program's senders ring the node's socket after
// each append (wait/nodewake.h), so a node wakes exactly when something
// was written for it. Other programs of the family write inboxes without
// ringing; the directory watch sees those. But a directory watch cannot be
// narrowed to one name, and while people talk every node's inboxes are
// written many times a second: every finished write there is an event the
// kernel makes for every watch that asks for it, in the writer's close, and
// a wake-up of each node that sleeps on one; N nodes, N events for every
// inbox, N times N for every line. So the watch is left out of the wait
// while it can only repeat what the ring says or tell of other nodes' mail:
//  - it rests after a ring, and while this node itself sends to other
//    nodes, until RING_QUIETS_WATCH_MS after the last of them: our senders
//    are at work. Resting, it asks the kernel for nothing that a write
//    makes, so that the senders' writes cost no event for this node at all.
//    When the rest ends (a timer ends it, even in the middle of a wait) it
//    listens again and looks once at the node's inboxes, under every
//    spelling, for what a program that does not ring wrote meanwhile; while
//    the rings go on, a ring's pass is told, at least every
//    SPELLING_SEARCH_MS, to search for other spellings too (the exact names
//    it looks at anyway);
//  - after a watch event that is not for this node it pauses for
//    WATCH_PAUSE_MS; what queued meanwhile is read when the pause ends.
// The socket is never left out. A ring that arrives while the node is busy
// with the pass it woke for (the watch saw the write first) is taken at the
// start of the next wait without sleeping: when the inboxes are empty by
// then, it was for what the pass already took.
//
// Only CHAT.<node> and ACTION.<node> written (closed after writing) or moved
// in wake the node. A writer creates its file before it writes, so creations
// are not wake-ups, and deletions are this node's own taking of its inboxes;
// waking on them would make the node wake itself in a loop. On a network file
// system neither the socket nor inotify reaches other machines and the wait
// simply runs its time, which is why every wait is short.
#include "wait/mswait.h"

#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "doorkit/doorkit.h"
#include "doorkit/services.h"
#include "sharefile/sharefile.h"
#include "state/state.h"
#include "wait/nodewake.h"

namespace tarn {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t MAX_WAIT_MS = 30000;
constexpr std::uint16_t TRIVIAL_WAIT_MS = 10;

// What the watch asks the kernel for while it listens: a finished write or a
// name moved in. Resting, it asks only for the directory's own removal, which
// no write makes: the kernel then skips it at every close in the directory.
constexpr std::uint32_t LISTENING = IN_CLOSE_WRITE | IN_MOVED_TO;
constexpr std::uint32_t RESTING = IN_DELETE_SELF;

struct InboxWatch {
  int fd = -1;
  int watch = -1;
  std::string directory;  // doorpath as watched
  std::string node_text;
  std::string chat;    // CHAT.<node>
  std::string action;  // ACTION.<node>
  bool paused = false;
  Clock::time_point resumes{};
  bool resting = false;  // asks for no event that a write makes
  Clock::time_point rest_ends{};
  // Since when the node's inboxes have not been searched for under other
  // spellings while the watch rested (not resting or searched since: unset).
  std::optional<Clock::time_point> unsearched_since;
};

struct Ring {
  WakeSocket socket;
  std::string directory;
  int node_number = 0;
  bool attempted = false;
};

InboxWatch inbox_watch;
Ring ring;
unsigned ring_quiets_watch_ms = RING_QUIETS_WATCH_MS;  // tests may shorten it
unsigned spelling_search_ms = SPELLING_SEARCH_MS;      // and this
bool last_wait_rang = false;
// The last wait was ended by the ring, or by watch events that name this
// node's inboxes exactly as this program spells them (nothing lost).
bool last_wait_exact = false;
int trust_verdict = -1;  // tests: 1 trusted, 0 not, -1 as the system says

bool watching() {
  return inbox_watch.fd >= 0 && inbox_watch.watch >= 0;
}

bool is_own_inbox(const char *name) {
  return strcasecmp(name, inbox_watch.chat.c_str()) == 0 || strcasecmp(name, inbox_watch.action.c_str()) == 0;
}

bool spelled_as_ours(const char *name) {
  return std::strcmp(name, inbox_watch.chat.c_str()) == 0 ||
         std::strcmp(name, inbox_watch.action.c_str()) == 0;
}

// A written inbox only counts while it holds something: an inbox opened for
// update and closed again unchanged, or already taken, is no reason to wake.
bool holds_something(const std::string &path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && status.st_size > 0;
}

bool holds_something(const char *name) {
  return holds_something(inbox_watch.directory + name);
}

void pause_watch(unsigned milliseconds) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(milliseconds);
  if (inbox_watch.paused && inbox_watch.resumes >= until) return;
  inbox_watch.paused = true;
  inbox_watch.resumes = until;
}

// Changes what the watch asks the kernel for. The same directory gives the
// same watch back; should the name now stand for another directory, the
// old watch goes.
bool ask_for(std::uint32_t mask) {
  const int watch = inotify_add_watch(
      inbox_watch.fd, inbox_watch.directory.empty() ? "." : inbox_watch.directory.c_str(), mask);
  if (watch < 0) return false;
  if (watch != inbox_watch.watch && inbox_watch.watch >= 0)
    inotify_rm_watch(inbox_watch.fd, inbox_watch.watch);
  inbox_watch.watch = watch;
  return true;
}

// Our senders are at work: the watch rests until `milliseconds` from now
// (or longer, when it rests already).
void rest_watch(unsigned milliseconds) {
  if (milliseconds == 0 || !watching()) return;
  const Clock::time_point now = Clock::now();
  const Clock::time_point until = now + std::chrono::milliseconds(milliseconds);
  if (inbox_watch.resting) {
    inbox_watch.rest_ends = std::max(inbox_watch.rest_ends, until);
    return;
  }
  if (!ask_for(RESTING)) return;  // then it keeps listening
  inbox_watch.resting = true;
  inbox_watch.rest_ends = until;
  if (!inbox_watch.unsearched_since) inbox_watch.unsearched_since = now;
}

// Reads every waiting event; true when one of them concerns this node's
// inboxes. When none does but others came, the watch pauses. `exact` tells
// whether every event for this node's inboxes named them as this program
// spells them, so that a look at those names finds all there is.
bool inbox_changed(bool *exact = nullptr) {
  alignas(inotify_event) char buffer[4096];
  bool changed = false;
  bool others = false;
  bool spelled = true;
  for (;;) {
    const ssize_t got = ::read(inbox_watch.fd, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        changed = true;  // events were lost, ours perhaps among them
        spelled = false;
        continue;
      }
      if (event->len == 0 || (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) == 0) continue;
      if (is_own_inbox(event->name) && holds_something(event->name)) {
        changed = true;
        if (!spelled_as_ours(event->name)) spelled = false;
      } else {
        others = true;
      }
    }
  }
  if (!changed && others) pause_watch(WATCH_PAUSE_MS);
  if (exact != nullptr) *exact = spelled;
  return changed;
}

// Whether one of this node's inboxes, by the names our senders write, holds
// something.
bool own_inbox_waiting() {
  return holds_something(inbox_watch.chat.c_str()) || holds_something(inbox_watch.action.c_str());
}

// Whether one of this node's inboxes holds something under another spelling
// (a program that writes lower-case names).
bool inbox_waiting_under_another_spelling() {
  NameLookupSpan one_scan;
  for (const std::string *name : {&inbox_watch.chat, &inbox_watch.action}) {
    const std::string path = inbox_watch.directory + *name;
    const std::string found = resolve_path(path.c_str());
    if (found != path && holds_something(found)) return true;
  }
  return false;
}

// The rest is over: the watch listens again, and what a program that does
// not ring wrote for this node meanwhile (the watch heard nothing of it) is
// looked for, first by the exact names, then under other spellings. Listening
// comes first, so that a write finished after the look is an event.
bool end_rest(bool *exact) {
  inbox_watch.resting = false;
  if (!ask_for(LISTENING)) {
    // The watch is gone (the directory with it): the waits run their time.
    inotify_rm_watch(inbox_watch.fd, inbox_watch.watch);
    inbox_watch.watch = -1;
  }
  inbox_watch.unsearched_since.reset();
  bool spelled = true;
  if (inbox_changed(&spelled) || own_inbox_waiting()) {
    *exact = spelled;
    return true;
  }
  *exact = false;
  return inbox_waiting_under_another_spelling();
}

// The ring woke the node, or rang while its last pass ran. The watch's queue
// is read now, so that its events for the same writes do not wake the node
// again, and so that what another program wrote for it meanwhile, under
// another spelling, is searched for in the same pass; the watch then rests
// while our senders ring. While it rested nothing was queued: at least once
// every SPELLING_SEARCH_MS the pass is told to search for other spellings as
// well, and so it is whenever the exact names hold nothing (our sender found
// the inbox under another spelling, which a program that writes lower-case
// names made, and appended there). Returns whether something waits for the
// node; `exact` whether a look at the exact names finds all of it.
bool take_ring(bool *exact) {
  *exact = true;
  if (!watching()) return true;  // no names to look at: the pass looks
  bool spelled = true;
  bool changed = false;
  {
    changed = inbox_changed(&spelled);
    rest_watch(ring_quiets_watch_ms);
    const Clock::time_point now = Clock::now();
    if (inbox_watch.unsearched_since &&
        now - *inbox_watch.unsearched_since >= std::chrono::milliseconds(spelling_search_ms)) {
      spelled = false;
      inbox_watch.unsearched_since =
          inbox_watch.resting ? std::optional<Clock::time_point>(now) : std::nullopt;
    }
  }
  if (!changed && !own_inbox_waiting()) {
    spelled = false;
    changed = inbox_waiting_under_another_spelling();
  } else {
    changed = true;
  }
  *exact = spelled;
  return changed;
}

bool take_break() {
  if (!odk_break_pending()) return false;
  odk_clear_break();
  return true;
}

void bind_ring() {
  const std::string directory = doorpath;
  const int number = own_node_number();
  if (ring.attempted && ring.directory == directory && ring.node_number == number) return;
  ring.attempted = true;
  ring.directory = directory;
  ring.node_number = number;
  switch (ring.socket.bind(directory, number)) {
    case WakeSocket::Bound::yes:
      break;
    case WakeSocket::Bound::name_taken: {
      char line[160];
      std::snprintf(
          line, sizeof line,
          "Node %d's wake-up socket is held by another program; waking on the directory watch alone", number);
      od_log_write(line);
      break;
    }
    case WakeSocket::Bound::failed:
      od_log_write("No wake-up socket for this node; waking on the directory watch alone");
      break;
  }
}

void watch_directory() {
  const std::string directory = doorpath;
  if (watching() && directory == inbox_watch.directory && inbox_watch.node_text == node) return;
  if (inbox_watch.fd < 0) inbox_watch.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inbox_watch.fd < 0) return;  // no inotify: waits run their whole time
  if (inbox_watch.watch >= 0) inotify_rm_watch(inbox_watch.fd, inbox_watch.watch);
  inbox_watch.directory = directory;
  inbox_watch.node_text = node;
  inbox_watch.chat = std::string("CHAT.") + node;
  inbox_watch.action = std::string("ACTION.") + node;
  inbox_watch.paused = false;
  inbox_watch.resting = false;
  inbox_watch.unsearched_since.reset();
  // Only a finished write or a name moved in can bring something to read: a
  // writer creates its inbox before it writes, and deletions (the node's own
  // inbox taken, other nodes' files) bring nothing. Watching just these two
  // keeps the creations and deletions of every node's files from waking it.
  inbox_watch.watch =
      inotify_add_watch(inbox_watch.fd, directory.empty() ? "." : directory.c_str(), LISTENING);
  inbox_changed();  // events from before the watch was (re)made are stale
  inbox_watch.paused = false;
}

}  // namespace

void mswait_watch_inboxes() {
  bind_ring();
  watch_directory();
}

void mswait_sending() {
  rest_watch(ring_quiets_watch_ms);
}

bool mswait_woken_by_ring() {
  return last_wait_rang;
}

bool mswait_woken_with_exact_names() {
  return last_wait_exact;
}

bool mswait_wakeups_trusted() {
  if (trust_verdict >= 0) return trust_verdict != 0;
  // A test session's waits are simulated: nothing wakes them.
  if (od_settings.connection_kind == OdConnection::memory) return false;
  if (on_shared_filesystem(doorpath)) return false;
  // The watch is what sees the family's programs that do not ring.
  return watching();
}

void mswait_judge_wakeups(int verdict) {
  trust_verdict = verdict;
}

void mswait_set_ring_quiet(unsigned milliseconds, unsigned spelling_search) {
  ring_quiets_watch_ms = milliseconds;
  spelling_search_ms = spelling_search;
}

std::size_t mswait_watch_backlog() {
  int bytes = 0;
  if (inbox_watch.fd < 0 || ::ioctl(inbox_watch.fd, FIONREAD, &bytes) != 0) return 0;
  return static_cast<std::size_t>(bytes);
}

std::uint16_t mswait_idle_ms(int shortest) {
  const int longest = MAX_WAIT_MS;
  return static_cast<std::uint16_t>(
      std::clamp(od_kernel_due_ms(), std::clamp(shortest, 0, longest), longest));
}

bool mswait(std::uint16_t milliseconds) {
  last_wait_rang = false;
  last_wait_exact = false;
  // What the pass gathered for the caller goes before the wait; a caller who
  // is gone ends it at once, for od_kernel to end the visit.
  if (!odk::flush_to_caller()) return true;
  if (milliseconds > MAX_WAIT_MS) milliseconds = MAX_WAIT_MS;
  if (milliseconds <= TRIVIAL_WAIT_MS) return false;
  if (od_settings.connection_kind == OdConnection::memory) {
    // A test session: its clock moves only when told to, and nothing else
    // can arrive while we would sleep.
    odk::memory_advance_clock(milliseconds);
    return take_break();
  }
  return mswait_on(milliseconds, od_input_fd());
}

bool mswait_on(std::uint16_t milliseconds, int input) {
  last_wait_rang = false;
  last_wait_exact = false;
  if (milliseconds > MAX_WAIT_MS) milliseconds = MAX_WAIT_MS;
  if (milliseconds <= TRIVIAL_WAIT_MS) return false;
  // Ctrl-Break is held back between the look at the flag and the sleep, and
  // let through only while sleeping, so that a break cannot slip in between.
  sigset_t hold, sleeping;
  sigemptyset(&hold);
  sigaddset(&hold, SIGINT);
  pthread_sigmask(SIG_BLOCK, &hold, &sleeping);
  struct MaskBack {
    const sigset_t &mask;
    ~MaskBack() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } mask_back{sleeping};

  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  // A ring that came while the last pass ran: our senders are at work, and
  // it was for a write that pass already took (the watch saw it first),
  // unless something is waiting again.
  if (watching() && ring.socket.drain()) {
    bool exact = true;
    if (take_ring(&exact)) {
      last_wait_rang = true;
      last_wait_exact = exact;
      return true;
    }
  }
  for (;;) {
    if (take_break()) return true;
    const Clock::time_point now = Clock::now();
    if (watching() && inbox_watch.resting && now >= inbox_watch.rest_ends) {
      bool exact = false;
      if (end_rest(&exact)) {
        last_wait_exact = exact;
        return true;
      }
    }
    if (watching() && inbox_watch.paused && now >= inbox_watch.resumes) {
      inbox_watch.paused = false;
      bool exact = false;
      if (inbox_changed(&exact)) {  // may pause again
        last_wait_exact = exact;
        return true;
      }
    }
    const bool listening = watching() && !inbox_watch.paused && !inbox_watch.resting;
    Clock::time_point until = deadline;
    if (watching() && inbox_watch.paused) until = std::min(until, inbox_watch.resumes);
    if (watching() && inbox_watch.resting) until = std::min(until, inbox_watch.rest_ends);
    if (now >= deadline) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    const timespec timeout{static_cast<time_t>(left / 1000), static_cast<long>((left % 1000) * 1000000)};
    pollfd sources[3] = {
        {input, POLLIN, 0}, {ring.socket.fd(), POLLIN, 0}, {listening ? inbox_watch.fd : -1, POLLIN, 0}};
    const int ready = ::ppoll(sources, 3, &timeout, &sleeping);
    if (ready < 0) {
      // A signal: a break, or something the kit acts on (hang-up, the sysop's
      // SIGTERM), which it can only do once the caller's loop runs again.
      if (errno == EINTR) {
        take_break();
        return true;
      }
      return false;
    }
    if (ready == 0) continue;
    if (sources[0].revents != 0) return true;
    bool exact = false;
    // A ring always ends the wait: besides our senders' lines it brings what
    // has no inbox (the sysop's mutes, kicks and bans), which the pass looks for.
    if (sources[1].revents != 0 && ring.socket.drain()) {
      take_ring(&exact);
      last_wait_rang = true;
      last_wait_exact = exact;
      return true;
    }
    if (sources[2].revents != 0 && inbox_changed(&exact)) {
      // This program's sender rings right after the write the watch saw:
      // taken now, it does not bring a second pass for the same line, and
      // the watch rests while that sender is at work.
      if (ring.socket.drain()) rest_watch(ring_quiets_watch_ms);
      last_wait_exact = exact;
      return true;
    }
  }
}

}  // namespace tarn
