"""A caller's own fire on tmux, which keeps every cell's colours: with his
notices of others coming and going turned off nothing pops up at the menu
when another caller arrives and sits down (with them on, the arrival's box
does), and his name said at the fire stands out in its own colours."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import MENU, Board, Tmux, build_dir_from_argv, fire_board, leave, sit_down  # noqa: E402

BOARD = fire_board("Gorvan", "Mirel", "Tobin")
BOX = "Incoming Inter-IGM Announcement"


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board, Tmux() as tmux:
        for number, (account, name) in enumerate([(0, "Gorvan"), (1, "Mirel"), (2, "Tobin")], start=1):
            board.write_info(number, account, name)
        gorvan = tmux.start(board, 1)
        gorvan.wait_for(MENU)
        gorvan.settle()

        # With notices on, an arrival pops up at the menu.
        tobin = tmux.start(board, 3)
        tobin.wait_for(MENU)
        gorvan.wait_for("Tobin has arrived at")
        assert BOX in gorvan.text(), gorvan.describe()
        gorvan.send("x")
        gorvan.settle()

        # Turned off at the fire, they stay off at the menu.
        sit_down(gorvan)
        gorvan.send("/n")
        gorvan.wait_for("Notices of others coming and going are now turned Off.")
        gorvan.send("/q")
        gorvan.wait_for(MENU)
        gorvan.settle()
        menu = gorvan.text()

        mirel = tmux.start(board, 2)
        sit_down(mirel, "Sparrow")
        tobin.wait_for(BOX)  # Tobin, at his menu with notices on, sees Mirel come
        gorvan.settle(1.5)
        assert gorvan.text() == menu, "something popped up at the menu; %s" % gorvan.describe()

        # His name said at the fire stands out: yellow on blue, bright.
        sit_down(gorvan)
        mirel.send("are you there, gorvan?\r")
        gorvan.wait_for("Sparrow : are you there, gorvan?")
        gorvan.settle()
        line = next(r for r in gorvan.styled_rows() if "are you there" in r)
        styled = re.search(r"((?:\x1b\[[0-9;]*m)+)(gorvan)", line)
        assert styled, repr(line)
        codes = set(";".join(re.findall(r"\x1b\[([0-9;]*)m", styled.group(1))).split(";"))
        assert {"1", "33", "44"} <= codes or {"93", "44"} <= codes, repr(line)
        # The rest of the line keeps the line's own colours.
        after = line[styled.end():]
        assert re.match(r"(\x1b\[[0-9;]*m)+\?", after), repr(line)
        # A line that does not name him has nothing of the kind.
        mirel.send("just talking\r")
        gorvan.wait_for("Sparrow : just talking")
        gorvan.settle()
        line = next(r for r in gorvan.styled_rows() if "just talking" in r)
        assert "44" not in ";".join(re.findall(r"\x1b\[([0-9;]*)m", line)).split(";"), repr(line)

        tobin.send("x")
        leave(gorvan, mirel, tobin)
    print("ok")


if __name__ == "__main__":
    main()
