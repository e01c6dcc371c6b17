"""How fast a chat line crosses the fire, and what a caller sitting there idle
costs the machine.

Lays out a board, starts real nodes of the program on pseudo-terminals, sits
them all down at the fire, and then:

  * latency: node 1 types a line and presses Enter; the time from Enter until
    the line's bytes arrive on every other node's terminal is one sample per
    receiving node. Reported as the median and the 99th percentile.
  * idle CPU: with nobody typing, the processor time that one node at the
    fire uses (utime + stime from /proc/<pid>/stat) over a stretch of wall
    time, as a percentage of one core.

Run it by hand (it is not a test):

    /usr/bin/python3 bench/latency.py build                # 2, 8 and 32 nodes
    /usr/bin/python3 bench/latency.py build --nodes 8 --lines 100 --idle 20

Use a release build (build/, as ./check makes it): a sanitizer build measures
the sanitizers.
"""

import argparse
import os
import select
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Board  # noqa: E402

MENU = b"Welcome to our"
BAR = b"for a menu of commands."


def board_description(nodes, polltime):
    players = "".join("\n[player]\nname = Caller%02d\nhit_points = 20\n" % i for i in range(nodes))
    return ("[board]\nnodes = %d\npolltime = %d\n\n[game]\ndir = LORD\nname = Bench Game\n%s"
            % (nodes, polltime, players))


class Reader:
    """Raw bytes from every node's terminal, read as soon as they arrive."""

    def __init__(self, nodes):
        self.nodes = nodes
        self.by_fd = {n.child.child_fd: n for n in nodes}
        self.seen = {n: bytearray() for n in nodes}

    def poll(self, timeout):
        ready, _, _ = select.select(list(self.by_fd), [], [], timeout)
        now = time.perf_counter()
        arrived = []
        for fd in ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                data = b""
            if data:
                node = self.by_fd[fd]
                self.seen[node].extend(data)
                arrived.append(node)
        return now, arrived

    def wait_for(self, node, text, timeout=60.0):
        deadline = time.monotonic() + timeout
        while text not in self.seen[node]:
            if time.monotonic() > deadline:
                raise RuntimeError("node never showed %r: %r" % (text, bytes(self.seen[node][-400:])))
            self.poll(0.05)
        at = self.seen[node].find(text)
        del self.seen[node][:at + len(text)]

    def drain(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            self.poll(0.02)


def sit_down(board, reader, number):
    board.write_info(number, number - 1, "Caller%02d" % (number - 1))
    node = board.start(number)
    reader.by_fd[node.child.child_fd] = node
    reader.seen[node] = bytearray()
    reader.nodes.append(node)
    reader.wait_for(node, MENU)
    while True:  # the menu throws away keys typed while it is being drawn
        reader.drain(0.3)
        node.send("s")
        try:
            reader.wait_for(node, b"Enter the handle", timeout=3)
            break
        except RuntimeError:
            continue
    node.send("\r")
    # The list of callers pauses every 18 nodes; then the bar.
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        reader.poll(0.05)
        seen = reader.seen[node]
        if b"Press any key" in seen:
            del seen[:seen.find(b"Press any key") + 13]
            node.send("x")
        elif BAR in seen:
            reader.wait_for(node, BAR)
            return node
    raise RuntimeError("node %d never sat down" % number)


def cpu_seconds(pid):
    """Processor time used so far: utime + stime from /proc/<pid>/stat (in
    clock ticks, usually 10 ms), and the scheduler's own count of time on
    the processor from /proc/<pid>/schedstat (nanoseconds; None where the
    kernel does not keep it)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # fields 14 and 15 of the whole line
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            run_ns = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        run_ns = None
    return ticks / os.sysconf("SC_CLK_TCK"), (run_ns / 1e9 if run_ns is not None else None)


def percentile(samples, fraction):
    ordered = sorted(samples)
    index = min(len(ordered) - 1, max(0, int(round(fraction * (len(ordered) - 1)))))
    return ordered[index]


def run(build_dir, nodes, lines, idle_seconds, polltime):
    with Board(build_dir, board_description(nodes, polltime)) as board:
        reader = Reader([])
        started = time.monotonic()
        sitters = [sit_down(board, reader, number) for number in range(1, nodes + 1)]
        reader.drain(1.0)
        sys.stderr.write("  %d nodes seated in %.0f s\n" % (nodes, time.monotonic() - started))
        sender, receivers = sitters[0], sitters[1:]

        samples = []
        for i in range(lines):
            token = b"line%05dx" % i
            sender.send(token.decode())
            reader.wait_for(sender, token)  # echoed while typed
            pending = set(receivers)
            sender.send("\r")
            enter = time.perf_counter()
            deadline = time.monotonic() + 10
            while pending and time.monotonic() < deadline:
                now, arrived = reader.poll(0.5)
                for node in arrived:
                    if node in pending and token in reader.seen[node]:
                        samples.append((now - enter) * 1000.0)
                        pending.discard(node)
                        reader.seen[node].clear()
            if pending:
                raise RuntimeError("line %d never reached %d node(s)" % (i, len(pending)))
            reader.drain(0.05)

        reader.drain(2.0)
        idle = sitters[-1]
        stat_before, sched_before = cpu_seconds(idle.child.pid)
        started = time.monotonic()
        reader.drain(idle_seconds)
        elapsed = time.monotonic() - started
        stat_after, sched_after = cpu_seconds(idle.child.pid)
        idle_percent = 100.0 * (stat_after - stat_before) / elapsed
        sched_percent = (100.0 * (sched_after - sched_before) / elapsed
                         if sched_before is not None and sched_after is not None else float("nan"))

        return {
            "nodes": nodes,
            "samples": len(samples),
            "median": statistics.median(samples),
            "p99": percentile(samples, 0.99),
            "max": max(samples),
            "idle_cpu": idle_percent,
            "idle_sched": sched_percent,
        }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build_dir", nargs="?", default="build")
    parser.add_argument("--nodes", type=int, action="append", help="nodes at the fire (repeatable)")
    parser.add_argument("--lines", type=int, default=50, help="lines sent per run")
    parser.add_argument("--idle", type=float, default=30.0, help="seconds of idle CPU measurement")
    parser.add_argument("--polltime", type=int, default=50)
    args = parser.parse_args()

    print("poll time %d ms, %d lines from node 1 per run, idle CPU over %.0f s"
          % (args.polltime, args.lines, args.idle))
    print("%6s %8s %10s %10s %10s %12s %14s"
          % ("nodes", "samples", "median ms", "p99 ms", "max ms", "idle CPU %", "(schedstat) %"))
    for nodes in args.nodes or [2, 8, 32]:
        r = run(args.build_dir, nodes, args.lines, args.idle, args.polltime)
        print("%6d %8d %10.2f %10.2f %10.2f %12.3f %14.4f"
              % (r["nodes"], r["samples"], r["median"], r["p99"], r["max"], r["idle_cpu"], r["idle_sched"]))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
