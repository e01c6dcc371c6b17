"""The pace is the account's, with real nodes: two nodes on one LORD account
share one burst and one line a second, and a caller who pastes fifteen lines
and drops carrier gets no more than a burst beyond the pace out at the
hang-up, in order. (The rule itself, the file and its faults are proven on
the kit's simulated clock in the unit tests; this waits out real seconds.)"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, build_dir_from_argv, fire_board, sit_down, wait_until  # noqa: E402


def plain(node):
    """Everything the caller was sent, without escape sequences."""
    return re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", node.raw.decode("cp437"))


def received(node, text):
    wait_until(lambda: node.pump(0.05) is not None and text in plain(node), repr(text))


def lines_seen(node, stem):
    """The numbers of the lines `stem NN` the node was shown, in the order shown."""
    node.pump(0.05)
    return [int(n) for n in re.findall(re.escape(stem) + r" (\d\d)", plain(node))]


def main():
    board_text = fire_board("Gorvan", "Mirel", options=["logging = yes"])
    with Board(build_dir_from_argv(sys.argv), board_text) as board:
        # Gorvan's account on nodes 1 and 2, Mirel listening on node 3.
        board.write_info(1, 0, "Gorvan")
        board.write_info(2, 0, "Gorvan")
        board.write_info(3, 1, "Mirel")
        mirel = board.start(3)
        sit_down(mirel)
        first = board.start(1)
        sit_down(first, "Gorvan")
        second = board.start(2)
        sit_down(second, "Greybeard")
        mirel.wait_for("Greybeard has sat down to chat!")
        time.sleep(6)  # the notices of sitting down spent some of the pace

        # Node 1 spends the burst; node 2's five lines then come one a second.
        first.send("".join("one %02d\r" % n for n in range(1, 6)))
        received(mirel, "one 05")
        began = time.monotonic()
        second.send("".join("two %02d\r" % n for n in range(1, 6)))
        received(mirel, "two 05")
        took = time.monotonic() - began
        assert took >= 3.5, "the second node of the account had a burst of its own: %.1f s" % took
        assert lines_seen(mirel, "two") == [1, 2, 3, 4, 5], plain(mirel)

        # Node 2 goes; once the pace is whole, node 1 pastes fifteen lines and
        # drops carrier when the burst has been heard.
        second.send("/q")
        time.sleep(6)
        first.send("".join("gone %02d\r" % n for n in range(1, 16)))
        received(mirel, "gone 05")
        time.sleep(0.3)  # his node has taken every key
        first.hang_up()  # returns once his node has ended
        time.sleep(2)
        gone = lines_seen(mirel, "gone")
        # The burst, perhaps one more paced out, and a burst more at the end.
        assert len(gone) <= 11, gone
        assert gone == list(range(1, len(gone) + 1)), gone
        print("the second node's five lines took %.1f s; %d of 15 lines went out with the hang-up"
              % (took, len(gone)))
    print("ok")


if __name__ == "__main__":
    main()
