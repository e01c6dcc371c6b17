"""A plain-text caller at the fire beside an ANSI one: he gets the whole room
(the handle prompt, the list, lines from the other caller, the help, his own
lines) and not one escape sequence."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import MENU, Board, build_dir_from_argv, fire_board, menu_key, sit_down  # noqa: E402

BOARD = fire_board("`0Gorvan", "Mirel", "Tobin", far_player="Quill")


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board:
        board.write_info(1, 0, "Gorvan")
        board.write_info(2, 1, "Mirel", terminal="ascii")
        gorvan = board.start(1)
        sit_down(gorvan)
        mirel = board.start(2)
        mirel.wait_for(MENU)
        mirel.settle(0.5)
        start = len(mirel.raw)

        menu_key(mirel, "s", "Enter the handle you want to use")
        mirel.send("Sparrow\r")
        mirel.wait_for("Press any key to continue")
        mirel.send("x")
        mirel.wait_for("Use /? for a menu of commands.")
        gorvan.wait_for("Sparrow has sat down to chat!")

        gorvan.send("from the fire\r")
        mirel.wait_for("Gorvan : from the fire")
        mirel.send("plain words\r")
        gorvan.wait_for("Sparrow : plain words")
        mirel.wait_for("Sparrow : plain words")
        mirel.send("/?")
        mirel.wait_for("Chat Help:")
        # In plain text "2" and the blank start a line like any other key.
        mirel.send("2 ok\r")
        gorvan.wait_for("Sparrow : 2 ok")
        mirel.wait_for("Sparrow : 2 ok")
        mirel.send("/t")
        mirel.wait_for("Your chat echo is now turned Off.")
        mirel.send("/q")
        gorvan.wait_for("Sparrow has left the campfire!")
        mirel.wait_for(MENU)
        mirel.settle(0.5)

        room = bytes(mirel.raw[start:])
        assert b"\x1b" not in room, room[max(0, room.find(b"\x1b") - 80):room.find(b"\x1b") + 40]
    print("ok")


if __name__ == "__main__":
    main()
