"""How fast a chat line crosses the fire, against the fastest any program
could do it on this machine at this moment, and what callers sitting there
cost the machine.

For every board size it

  * runs the probe of the physical limit (build/benchreader probe) in its two
    forms: one sender process appends each line to every receiver's inbox
    under the locks and rings each receiver's datagram socket, one inbox after
    the other (serial) or shared out among a small fixed pool of threads
    (parallel); every receiver, its own process on its own pseudo-terminal,
    takes its inbox and writes the line;
  * lays out a board, starts real nodes of the program on pseudo-terminals
    and sits every caller down at the fire (all nodes at once);
  * latency: node 1 types a line and presses Enter; the time from Enter
    until the line's text arrives on every other node's terminal is one
    sample per receiving node. Timed and read by build/benchreader (C++,
    epoll), the same reader as the probe's, so that both carry only a few
    microseconds of their own. Reported as median and 99th percentile, and
    as the ratio of the program's median to the probe's;
  * idle CPU: nobody types; the processor time of every node meanwhile
    (/proc/<pid>/schedstat, nanoseconds) as a percentage of one core, the
    mean over the nodes at the fire, and the same for one more caller who
    waits at the title menu;
  * seating: the mean time from a node's start until its caller sits at the
    fire (the start-up's terminal probe and information screen wait half a
    second each);
  * the processor time per line of the sender and of a receiver, and the
    load average of the machine when the row was measured;
  * resident memory: VmRSS of every node at the fire, the mean, and PSS
    (shared library pages divided among the processes that use them).

Run it by hand (it is not a test):

    /usr/bin/python3 bench/latency.py build                 # 2, 8, 32, 64, 99 nodes
    /usr/bin/python3 bench/latency.py build --nodes 32 --lines 100 --idle 20

Use a release build (build/, as ./check makes it): a sanitizer build measures
the sanitizers.
"""

import argparse
import os
import re
import select
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Board  # noqa: E402

MENU = b"Welcome to our"
HANDLE = b"Enter the handle"
PAUSE = b"Press any key"
BAR = b"for a menu of commands."


def board_description(nodes, polltime):
    players = "".join("\n[player]\nname = Caller%02d\nhit_points = 20\n" % i for i in range(nodes))
    return ("[board]\nnodes = %d\npolltime = %d\n\n[game]\ndir = LORD\nname = Bench Game\n%s"
            % (nodes, polltime, players))


def drain(fds, seconds, seen=None):
    """Reads every terminal for the given time (their output must not back up)."""
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return
        ready, _, _ = select.select(fds, [], [], left)
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if seen is not None and data:
                seen[fd].extend(data)


def seat_everybody(board, nodes, timeout=300.0):
    """Starts every node and sits every caller down at the fire. A node starts
    as soon as the one before it shows the menu (the start-up's half second
    of listening for a terminal's answer then overlaps), and every node is
    driven by its own small state machine over one select loop; an arrival
    notice shown at the menu in a window is answered with a key."""
    started = []
    by_fd = {}
    seen = {}
    state = {}
    next_key = {}
    begun = {}
    took = []

    def start(number):
        board.write_info(number, number - 1, "Caller%02d" % (number - 1))
        node = board.start(number)
        node.child.delaybeforesend = None  # pexpect would sleep 50 ms before every key
        begun[node.child.child_fd] = time.monotonic()
        fd = node.child.child_fd
        started.append(node)
        by_fd[fd] = node
        seen[fd] = bytearray()
        state[fd] = "starting"
        next_key[fd] = 0.0

    start(1)
    deadline = time.monotonic() + timeout
    while len(started) < nodes or any(s != "seated" for s in state.values()):
        if time.monotonic() > deadline:
            stuck = [fd for fd, s in state.items() if s != "seated"]
            raise RuntimeError("%d node(s) never sat down; one is at %s and shows %r"
                               % (len(stuck), state[stuck[0]], bytes(seen[stuck[0]][-300:])))
        if len(started) < nodes and state[started[-1].child.child_fd] != "starting":
            start(len(started) + 1)
        drain(list(by_fd), 0.005, seen)
        now = time.monotonic()
        for fd, node in by_fd.items():
            buffer = seen[fd]
            if state[fd] == "starting" and MENU in buffer:
                state[fd] = "menu"
                # The menu throws away what is typed in its first 50 ms.
                next_key[fd] = now + 0.07
            if state[fd] in ("starting", "menu") and PAUSE in buffer:
                # Another caller's arrival, shown in a window at the menu.
                del buffer[:buffer.find(PAUSE) + len(PAUSE)]
                node.send("x")
            elif state[fd] == "menu":
                if HANDLE in buffer:
                    del buffer[:buffer.find(HANDLE) + len(HANDLE)]
                    node.send("\r")
                    state[fd] = "list"
                elif now >= next_key[fd]:
                    # The menu throws away keys typed while it is drawn: ask
                    # again until the handle prompt shows.
                    node.send("s")
                    next_key[fd] = now + 0.3
            elif state[fd] == "list":
                if PAUSE in buffer:
                    del buffer[:buffer.find(PAUSE) + len(PAUSE)]
                    node.send("x")
                elif BAR in buffer:
                    del buffer[:]
                    state[fd] = "seated"
                    took.append(time.monotonic() - begun[fd])
    return started, statistics.mean(took)


def start_at_menu(board, number, timeout=60.0):
    """One more caller, left waiting at the title menu."""
    board.write_info(number, number - 1, "Caller%02d" % (number - 1))
    node = board.start(number)
    node.child.delaybeforesend = None
    fd = node.child.child_fd
    seen = {fd: bytearray()}
    deadline = time.monotonic() + timeout
    while MENU not in seen[fd]:
        if time.monotonic() > deadline:
            raise RuntimeError("the caller at the menu never saw it: %r" % bytes(seen[fd][-300:]))
        drain([fd], 0.05, seen)
    return node


def load_average():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def cpu_ns(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0])


def wakeups(pid):
    """How often the process has gone to sleep and been woken: its voluntary
    context switches, counted by the kernel whatever the machine's load."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches:"):
                return int(line.split()[1])
    return 0


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def proportional_kib(pid):
    """PSS: private pages in full, shared ones divided among their users."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def percentile(samples, fraction):
    ordered = sorted(samples)
    index = min(len(ordered) - 1, max(0, int(round(fraction * (len(ordered) - 1)))))
    return ordered[index]


def read_samples(command, pass_fds=()):
    """The samples a run of benchreader printed, and what it said on standard
    error (the probe's processor time and wake-ups)."""
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, pass_fds=pass_fds,
                            timeout=3600)
    if result.returncode != 0:
        raise RuntimeError("%s failed: %s" % (command[1], result.stderr.decode(errors="replace")))
    return [float(x) for x in result.stdout.split()], result.stderr.decode(errors="replace")


def probe_figure(said, name):
    """A figure from the probe's summary line on standard error, e.g. "sender 2.104"."""
    match = re.search(r"\b%s ([0-9.]+)" % name, said)
    return float(match.group(1)) if match else float("nan")


def run(build_dir, nodes, lines, idle_seconds, polltime, threads):
    reader = os.path.join(build_dir, "benchreader")
    load = [load_average()]
    probe, probe_said = read_samples([reader, "probe", str(lines), str(nodes - 1)])
    parallel, _ = read_samples([reader, "probe", str(lines), str(nodes - 1), str(threads)])
    # One node more than sit at the fire: its caller waits at the title menu
    # while the others idle.
    with Board(build_dir, board_description(nodes + 1, polltime)) as board:
        started = time.monotonic()
        sitters, seat_each = seat_everybody(board, nodes)
        seated = time.monotonic() - started
        fds = [n.child.child_fd for n in sitters]
        pids = [n.child.pid for n in sitters]
        drain(fds, 1.0)
        load.append(load_average())
        before = [cpu_ns(pid) for pid in pids]
        woken_before = [wakeups(pid) for pid in pids[1:]]
        samples, _ = read_samples([reader, "measure", str(lines)] + [str(fd) for fd in fds], pass_fds=fds)
        after = [cpu_ns(pid) for pid in pids]
        woken = [(wakeups(pid) - b) / lines for pid, b in zip(pids[1:], woken_before)]
        sender_ms = (after[0] - before[0]) / 1e6 / lines
        receiver_ms = statistics.mean((a - b) / 1e6 / lines for a, b in zip(after[1:], before[1:]))

        waiter = start_at_menu(board, nodes + 1)
        fds.append(waiter.child.child_fd)
        drain(fds, 2.0)
        load.append(load_average())
        before = [cpu_ns(pid) for pid in pids + [waiter.child.pid]]
        started = time.monotonic()
        drain(fds, idle_seconds)
        elapsed = time.monotonic() - started
        after = [cpu_ns(pid) for pid in pids + [waiter.child.pid]]
        idle = [100.0 * (a - b) / 1e9 / elapsed for a, b in zip(after, before)]
        resident = [resident_kib(pid) for pid in pids]
        proportional = [proportional_kib(pid) for pid in pids]

    return {
        "nodes": nodes,
        "seated": seated,
        "seat_each": seat_each,
        "samples": len(samples),
        "median": statistics.median(samples),
        "p99": percentile(samples, 0.99),
        "max": max(samples),
        "probe_median": statistics.median(probe),
        "probe_p99": percentile(probe, 0.99),
        "parallel_median": statistics.median(parallel),
        "parallel_p99": percentile(parallel, 0.99),
        "idle_cpu": statistics.mean(idle[:-1]),
        "idle_cpu_max": max(idle[:-1]),
        "menu_cpu": idle[-1],
        "rss_mib": statistics.mean(resident) / 1024.0,
        "pss_mib": statistics.mean(proportional) / 1024.0,
        "sender_ms": sender_ms,
        "receiver_ms": receiver_ms,
        # Per inbox: the sender's time per line over the receivers it writes.
        "sender_inbox_us": 1000.0 * sender_ms / max(1, nodes - 1),
        "probe_inbox_us": 1000.0 * probe_figure(probe_said, "sender") / max(1, nodes - 1),
        "wakeups": statistics.mean(woken),
        "probe_wakeups": probe_figure(probe_said, "wakeups"),
        "load": max(load),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir", nargs="?", default="build")
    parser.add_argument("--nodes", type=int, action="append", help="nodes at the fire (repeatable)")
    parser.add_argument("--lines", type=int, default=50, help="lines sent per run")
    parser.add_argument("--idle", type=float, default=30.0, help="seconds of idle CPU measurement")
    parser.add_argument("--polltime", type=int, default=50)
    parser.add_argument("--threads", type=int, default=4, help="threads of the parallel probe's sender")
    args = parser.parse_args()

    print("poll time %d ms, %d lines from node 1 per run, idle CPU over %.0f s; times in ms; "
          "parallel probe: %d threads" % (args.polltime, args.lines, args.idle, args.threads))
    print("%5s %7s %7s %7s | %13s %13s | %6s | %9s %9s | %7s | %7s | %5s %6s | %13s %5s | %11s | %6s %6s | %5s"
          % ("nodes", "samples", "median", "p99", "probe serial", "probe par.", "ratio",
             "idle CPU%", "(max)", "menu %", "PSS MiB", "send", "recv", "us/inbox/prb", "ratio",
             "wakes/prb", "seated", "each", "load"))
    sys.stdout.flush()
    for nodes in args.nodes or [2, 8, 32, 64, 99]:
        r = run(args.build_dir, nodes, args.lines, args.idle, args.polltime, args.threads)
        print("%5d %7d %7.2f %7.2f | %6.2f/%6.2f %6.2f/%6.2f | %6.2f | %9.4f %9.4f | %7.4f | %7.2f | "
              "%5.2f %6.3f | %6.1f/%6.1f %5.2f | %5.2f/%5.2f | %5.1fs %5.2fs | %5.1f"
              % (r["nodes"], r["samples"], r["median"], r["p99"], r["probe_median"], r["probe_p99"],
                 r["parallel_median"], r["parallel_p99"], r["median"] / r["probe_median"], r["idle_cpu"],
                 r["idle_cpu_max"], r["menu_cpu"], r["pss_mib"], r["sender_ms"], r["receiver_ms"],
                 r["sender_inbox_us"], r["probe_inbox_us"], r["sender_inbox_us"] / r["probe_inbox_us"],
                 r["wakeups"], r["probe_wakeups"], r["seated"], r["seat_each"], r["load"]))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
