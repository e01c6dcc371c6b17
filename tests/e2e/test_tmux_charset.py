"""Each caller's characters, asked of his terminal at start-up on a board that
leaves RemoteUTF8 at its default (automatic): a UTF-8 terminal (tmux, through
Debian's telnet client) and a code page 437 one (pyte decoding code page 437)
are each detected, a line typed in UTF-8 reaches the code page 437 caller
with its letters, signs the code page lacks arrive in their plain forms, and
a caller's own choice (/U) wins over his terminal's answer, from visit to
visit, until he goes back to automatic."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (BAR, Board, TelnetDoor, Tmux, build_dir_from_argv, fire_board, menu_key,  # noqa: E402
                     quit_to_lord, say, sit_down)

BOARD = fire_board("Gorvan", "Mirel")

TYPED = "Caf\u00e9 \u00fcber na\u00efve \u20ac5 \u2014 \u201cok\u201d"
SHOWN = "Caf\u00e9 \u00fcber na\u00efve EUR5 - \"ok\""


def choose(node, key, words):
    node.send("/u")
    node.wait_for("Your terminal shows")
    node.send(key)
    node.wait_for("Your characters are now " + words)


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board, Tmux() as tmux:
        board.write_info(1, 0, "Gorvan")
        board.write_info(2, 1, "Mirel")
        door = TelnetDoor(board, 1)
        try:
            gorvan = tmux.start(board, 1, utf8=False, command="telnet 127.0.0.1 %d" % door.port)
            door.accept()
            sit_down(gorvan)

            mirel = board.start(2)  # pyte, code page 437
            sit_down(mirel)
            gorvan.wait_for("Mirel has sat down to chat!")

            say(gorvan, TYPED)
            mirel.wait_for("Gorvan : " + SHOWN)
            gorvan.wait_for("Gorvan : " + SHOWN)
            say(mirel, "na\u00efve back")
            gorvan.wait_for("Mirel : na\u00efve back")

            # His own choice wins over his terminal's answer: code page 437
            # bytes reach his UTF-8 terminal as they are (no letter shows).
            choose(gorvan, "c", "code page 437")
            say(mirel, "caf\u00e9 again")
            gorvan.wait_for("Mirel : caf")
            assert "caf\u00e9 again" not in gorvan.text(), gorvan.describe()
            gorvan.send("/q")
            menu_key(gorvan, "q", "Connection closed")
            door.process.wait(timeout=30)
        finally:
            door.close()

        # Kept for his next visit; automatic asks his terminal again.
        door = TelnetDoor(board, 1)
        try:
            gorvan = tmux.start(board, 1, utf8=False, command="telnet 127.0.0.1 %d" % door.port)
            door.accept()
            sit_down(gorvan)
            say(mirel, "cr\u00e8me")
            gorvan.wait_for("Mirel : cr")
            assert "cr\u00e8me" not in gorvan.text(), gorvan.describe()
            choose(gorvan, "a", "automatic")
            gorvan.wait_for(BAR)
            say(mirel, "br\u00fble")
            gorvan.wait_for("Mirel : br\u00fble")
            gorvan.send("/q")
            menu_key(gorvan, "q", "Connection closed")
            door.process.wait(timeout=30)
            assert door.process.returncode == 0, door.process.returncode
        finally:
            door.close()

        assert quit_to_lord(mirel) == 0, mirel.describe()
    print("ok")


if __name__ == "__main__":
    main()
