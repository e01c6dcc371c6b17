"""The title menu on tmux: a plain-text caller's prompt after a restored
screen starts on its own row and a cleared screen shows no form-feed glyph;
the inactivity warning stands on a row of its own. (The end of the call
after the limit is waited out in test_tmux_room_timers.py.)"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import MENU, Board, Tmux, build_dir_from_argv, fire_board, leave, menu_key, row_of  # noqa: E402

BOARD = fire_board("Gorvan", "Mirel", "Tobin", "Wren", far_player="Quill")
# The warning's caller gets a limit of 14 seconds: the warning, 10 seconds
# before the end, comes after 4, once the menu has long been drawn.
INACTIVITY = 14


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board, Tmux() as tmux:
        board.write_info(3, 2, "Tobin", terminal="ascii")
        board.write_info(4, 3, "Wren")

        # Plain text: a prompt after a restored screen starts on its own row,
        # and a cleared screen shows no form-feed glyph.
        tobin = tmux.start(board, 3)
        menu_key(tobin, "p", "Page which player")
        tobin.send("quill\r")
        tobin.wait_for("Send a personal page")
        tobin.settle()
        page = row_of(tobin, "Send a personal page")
        assert tobin.row(page).startswith("Send a personal page"), tobin.describe()
        assert "\u2640" not in tobin.text(), tobin.describe()
        tobin.send("n")
        leave(tobin)

        # At the menu the warning stands on a row of its own.
        board.configure("InactivityTimeout %d" % INACTIVITY)
        wren = tmux.start(board, 4)
        wren.wait_for(MENU)
        wren.wait_for("Are you still there?", timeout=INACTIVITY)
        warning = row_of(wren, "Are you still there?")
        assert wren.row(warning) == "Are you still there? Press a key, or the call ends in 10 seconds.", \
            wren.describe()
        leave(wren)
    print("ok")


if __name__ == "__main__":
    main()
