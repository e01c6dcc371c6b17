"""Files planted in the family directory by a local user who may write it,
with real nodes on pseudo-terminals: links under the names of the history,
a log, a presence file made while its caller is at the menu and an action
inbox, and FIFOs under the names of the history and a chat inbox. Nothing
is written through a link, no FIFO hangs a node, the sayer hears that his
line did not reach the caller behind the planted inbox, and SIGTERM still
ends each node at once."""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import MENU, Board, build_dir_from_argv, fire_board, say, sit_down  # noqa: E402

KEEP = b"the victim's own bytes\n"


def main():
    board_text = fire_board("`0Gorvan", "Mirel", "Tobin", far_player="Quill", options=["logging = yes"])
    with Board(build_dir_from_argv(sys.argv), board_text) as board:
        for number, (account, name) in enumerate([(0, "Gorvan"), (1, "Mirel")], start=1):
            board.write_info(number, account, name)
        victims = os.path.join(board.root, "victims")
        os.mkdir(victims)

        def victim(name):
            path = os.path.join(victims, name)
            with open(path, "wb") as f:
                f.write(KEEP)
            return path

        os.mkfifo(board.path("TARNHIST.DAT"))
        os.symlink(victim("log"), board.path("TARNW001.LOG"))

        gorvan = board.start(1)
        gorvan.wait_for(MENU)
        # Planted while Gorvan is at the menu, under the name his presence
        # file will have.
        os.symlink(victim("inchat"), board.path("INCHAT.1"))
        sit_down(gorvan)
        mirel = board.start(2)
        sit_down(mirel)
        gorvan.wait_for("Mirel has sat down to chat!")

        os.mkfifo(board.path("CHAT.2"))
        os.symlink(victim("action"), board.path("ACTION.2"))
        os.symlink(os.path.join(victims, "made"), board.path("ACTTEMP.2"))

        say(gorvan, "into the pipe")
        gorvan.wait_for("Mirel did not get that: the inbox there is not a plain file.")
        say(mirel, "past the history")
        gorvan.wait_for("Mirel : past the history")

        for node, name in ((gorvan, "Gorvan"), (mirel, "Mirel")):
            started = time.monotonic()
            os.kill(node.child.pid, signal.SIGTERM)
            assert node.wait_exit(timeout=10) == 2, name
            assert time.monotonic() - started < 5, name

        for name in ("log", "inchat", "action"):
            with open(os.path.join(victims, name), "rb") as f:
                assert f.read() == KEEP, name
        assert not os.path.exists(os.path.join(victims, "made"))
        with open(board.path("TARNW002.LOG"), "rb") as f:
            log = f.read().decode("cp437")
        assert log.count("Refused %s: it is a FIFO" % board.path("TARNHIST.DAT")) == 1, log
        assert log.count("Refused %s: it is a symbolic link" % board.path("ACTION.2")) == 1, log
    print("ok")


if __name__ == "__main__":
    main()
