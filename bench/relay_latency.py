#!/usr/bin/env python3
"""The relay's delay: from Enter on board A to the line on the terminal of a
caller at board B's fire, through A's relay, two linked ngircd servers and
B's relay, beside the same line's local delivery to a second caller at
board A's own fire.

    /usr/bin/python3 bench/relay_latency.py build [--lines 20]

Lines go out one every 2.2 s, so that the relay's pacing of the channel
(four at once, then one every two seconds) is not what is measured; the
pacing itself is proven on a simulated clock in the unit tests. Both
receivers are read in the same loop, so each sample carries the same
reading overhead (a few hundred microseconds of Python). Enter is written
straight to the sender's terminal, the clock read just before: pexpect's
own pause before each send (50 ms) is not counted. Whatever the benchmark
starts (the servers, the relays, the nodes) is ended when it stops, however
it stops."""

import argparse
import contextlib
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
from harness import Board, fire_board  # noqa: E402
from ircserver import IrcServer  # noqa: E402
import test_relay as scenario  # noqa: E402


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--lines", type=int, default=20)
    args = parser.parse_args()

    with contextlib.ExitStack() as stack:
        one = stack.enter_context(IrcServer("irc1.test"))
        two = stack.enter_context(IrcServer("irc2.test", link_to=one))
        a = stack.enter_context(Board(args.build, fire_board("Gorvan", "Jose")))
        b = stack.enter_context(Board(args.build, fire_board("Mirel", "Tobin")))
        scenario.wait_until(lambda: one.linked(two) and two.linked(one), "the servers to link")
        scenario.configure(a, one.port, "TeskA", "North", ["RelayPeers TeskB!*@127.0.0.1"])
        scenario.configure(b, two.port, "TeskB", "South", ["RelayPeers TeskA!*@127.0.0.1"])
        for board in (a, b):
            relay = scenario.Relay(board)
            stack.callback(relay.stop)
            relay.wait_log("Joined #fire")
        a.write_info(1, 0, "Gorvan")
        a.write_info(2, 1, "Jose")
        b.write_info(1, 0, "Mirel")
        # One after the other: a caller still at the menu would be shown the
        # next one's arrival in a box.
        sender = a.start(1)
        scenario.sit_down(sender)
        local = a.start(2)
        scenario.sit_down(local)
        remote = b.start(1)
        scenario.sit_down(remote)
        time.sleep(3)
        for node in (sender, local, remote):
            node.child.delaybeforesend = 0
            node.settle(0.5)

        local_ms, remote_ms = [], []
        for i in range(args.lines):
            marker = "mark%04dx" % i
            sender.send(marker)
            sender.settle(0.2)
            local_mark, remote_mark = len(local.raw), len(remote.raw)
            start = time.monotonic()
            os.write(sender.child.child_fd, b"\r")
            got_local = got_remote = None
            while (got_local is None or got_remote is None) and time.monotonic() - start < 30:
                if got_local is None:
                    local.pump(0)
                    if marker.encode() in local.raw[local_mark:]:
                        got_local = time.monotonic()
                if got_remote is None:
                    remote.pump(0)
                    if marker.encode() in remote.raw[remote_mark:]:
                        got_remote = time.monotonic()
                sender.pump(0)
            if got_local is None or got_remote is None:
                raise SystemExit("line %d did not arrive" % i)
            local_ms.append((got_local - start) * 1000)
            remote_ms.append((got_remote - start) * 1000)
            time.sleep(max(0.0, 2.2 - (time.monotonic() - start)))

        print("%d lines, Enter on board A to the text on the caller's terminal (load average %.1f):"
              % (args.lines, os.getloadavg()[0]))
        print("| path | median | 90th percentile | max |")
        print("|---|---|---|---|")
        for name, values in (("board A, local delivery", local_ms),
                             ("board B, through two relays and two linked ngircd", remote_ms)):
            print("| %s | %.1f ms | %.1f ms | %.1f ms |" % (name, statistics.median(values),
                                                       percentile(values, 0.9), max(values)))


if __name__ == "__main__":
    main()
