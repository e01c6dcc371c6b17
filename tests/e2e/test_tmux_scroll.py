"""The chat room on tmux, scrolled: the blank and "2" never take the cursor
above row 3 and what is typed next shows in the chat area, on the typist's
screen and the others'; many lines, each arriving in a pass of its own,
scroll the whole screen, the bar comes back and a prompt after them starts
on its own row. (A real sender's pace is waited out in
test_tmux_room_timers.py.)"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Board, Tmux, build_dir_from_argv, check_frame, check_prompt, deliver, fire_board,  # noqa: E402
                     leave, row_of, two_at_the_fire)

BOARD = fire_board("Gorvan", "Mirel")


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board, Tmux() as tmux:
        gorvan, mirel = two_at_the_fire(board, tmux)
        for n in range(3):
            mirel.send("still here %d\r" % n)
            gorvan.wait_for("Aldra the Bold : still here %d" % n)

        # Scrolling with the blank and "2" never takes the cursor above row 3,
        # and what is typed next is shown in the chat area on every screen.
        for key in " 2" * 15:
            gorvan.send(key)
        check_frame(gorvan, "after scrolling")
        gorvan.send("after the scrolling\r")
        for node in (gorvan, mirel):
            node.wait_for("Gorvan the Greybeard : after the scrolling")
            check_frame(node, "after a line that follows scrolling")
            assert row_of(node, "Gorvan the Greybeard : after the scrolling") >= 3, node.describe()

        # Many lines scroll the whole screen; the bar comes back. Each line
        # arrives in a pass of its own, put straight into the inbox.
        for n in range(26):
            deliver(board, 1, ["line %d" % n], sender="Aldra the Bold")
        gorvan.wait_for("Aldra the Bold : line 25")
        check_frame(gorvan, "after the screen scrolled")
        check_prompt(gorvan, "/h", "Enter your new arena handle:", "\r")

        gorvan.send("/q")
        mirel.send("/q")
        leave(gorvan, mirel)
    print("ok")


if __name__ == "__main__":
    main()
