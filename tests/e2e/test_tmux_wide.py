"""Screens wider than 80 columns, on tmux: a caller on a 132x50 terminal and a
telnet caller at 100x30 (Debian's telnet client, which gives its size) get
every redraw with each row where it belongs: after /L and a key, after a
whisper window and after the ignore prompt's list, every chat line is alone
on its row, in order. A telnet caller narrower than 80 columns is told what
size the screens need and goes on with a key."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (MENU, Board, TelnetDoor, Tmux, build_dir_from_argv, deliver, fire_board,  # noqa: E402
                     leave, menu_key, sit_down, wait_until)

BOARD = fire_board("Gorvan", "Mirel", "Wren", "Pip")


def check_rows(node, first, last, what):
    """Lines `first`..`last` from Mirel, each alone on its row, one after
    the other."""
    node.settle()
    rows = node.rows()
    shown = [(number, row) for number, row in enumerate(rows, start=1) if "Mirel : line" in row]
    expected = ["Mirel : line %d" % n for n in range(first, last + 1)]
    assert [row for _, row in shown] == expected, "%s: %s" % (what, node.describe())
    numbers = [number for number, _ in shown]
    assert numbers == list(range(numbers[0], numbers[0] + len(numbers))), "%s: %s" % (what, node.describe())


def redraws(node, mirel_node, first, last):
    """The three redraws, each followed by the check of the rows."""
    node.send("/l")
    node.wait_for("Press any key")  # the list of who is on-line
    node.send("x")
    check_rows(node, first, last, "after /L and a key")

    node.send("/w")
    node.wait_for("Whisper to who?")
    node.send("%d\r" % mirel_node)
    node.wait_for("Blank line to quit.")
    node.send("\r")
    check_rows(node, first, last, "after the whisper window")

    node.send("/i")
    node.wait_for("Ignore whom?")
    node.send("l\r")
    node.wait_for("Ignore whom?")
    node.send("q\r")
    check_rows(node, first, last, "after the ignore prompt's list")


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board, Tmux() as tmux:
        for number, name in enumerate(("Gorvan", "Mirel", "Wren", "Pip"), start=1):
            board.write_info(number, number - 1, name)
        mirel = tmux.start(board, 2)
        sit_down(mirel)

        gorvan = tmux.start(board, 1, rows=50, cols=132)
        sit_down(gorvan)
        deliver(board, 1, ["line %d" % n for n in range(1, 13)])
        gorvan.wait_for("Mirel : line 12")
        check_rows(gorvan, 1, 12, "132x50 as the lines came")
        redraws(gorvan, 2, 1, 12)

        door = TelnetDoor(board, 3)
        try:
            wren = tmux.start(board, 3, rows=30, cols=100, command="telnet 127.0.0.1 %d" % door.port)
            door.accept()
            sit_down(wren)
            deliver(board, 3, ["line %d" % n for n in range(1, 9)])
            wren.wait_for("Mirel : line 8")
            redraws(wren, 2, 1, 8)
            wren.send("/q")
            menu_key(wren, "q", "Connection closed")
            door.process.wait(timeout=30)
        finally:
            door.close()

        # Narrower than 80 columns: told, and on with a key.
        door = TelnetDoor(board, 4)
        try:
            pip = tmux.start(board, 4, rows=20, cols=60, command="telnet 127.0.0.1 %d" % door.port)
            door.accept()
            wait_until(lambda: "yourscreenhas20of60" in "".join(pip.rows()).replace(" ", ""),
                       "the small-screen warning; " + pip.describe())
            pip.send("x")
            wait_until(lambda: "L.O.R.D." in pip.text() or MENU in "".join(pip.rows()), "the title menu")
        finally:
            door.close()

        gorvan.send("/q")
        mirel.send("/q")
        leave(gorvan, mirel)
    print("ok")


if __name__ == "__main__":
    main()
