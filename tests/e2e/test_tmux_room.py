"""The chat room on tmux, which follows the cursor codes that pyte ignores:
after every incoming line and prompt the cursor stays in the chat area (row
3 and below), the bar keeps row 1 and row 2 stays blank, a prompt starts at
the beginning of its own row and erasing it leaves the rows above as they
were. (Scrolling: test_tmux_scroll.py; the menu: test_tmux_menu.py; what
waits out the room's timers in real time: test_tmux_room_timers.py.)"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Board, Tmux, build_dir_from_argv, check_frame, check_prompt, fire_board, leave,  # noqa: E402
                     row_of, two_at_the_fire)

BOARD = fire_board("Gorvan", "Mirel", far_player="Quill")


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board, Tmux() as tmux:
        gorvan, mirel = two_at_the_fire(board, tmux)
        check_frame(gorvan, "after an arrival notice")

        # Incoming lines: each on its own row from column 1, the cursor on the
        # row after it.
        for text in ("psst, the dragon is a myth", "and the inn has no cellar"):
            mirel.send(text + "\r")
            line = "Aldra the Bold : " + text
            gorvan.wait_for(line)
            check_frame(gorvan, "after an incoming line")
            row = row_of(gorvan, line)
            assert gorvan.row(row) == line, gorvan.describe()
            assert gorvan.cursor() == (row + 1, 1), gorvan.describe()

        # The slash prompt and the prompts after it, again and again: each
        # starts on its own row and the chat above it stays readable.
        for n in range(3):
            check_prompt(gorvan, "/h", "Enter your new arena handle:", "\r")
            check_prompt(gorvan, "/p", "Page which player", "q\r")
            mirel.send("still here %d\r" % n)
            gorvan.wait_for("Aldra the Bold : still here %d" % n)
            check_frame(gorvan, "after a line between prompts")

        gorvan.send("/q")
        mirel.send("/q")
        leave(gorvan, mirel)
    print("ok")


if __name__ == "__main__":
    main()
