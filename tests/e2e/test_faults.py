"""Faults a board meets, with real nodes on pseudo-terminals: a caller who
pastes lines faster than the pace at the fire, and a node killed with kill -9 while its
caller sits there."""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, build_dir_from_argv, fire_board, say, sit_down, wait_until  # noqa: E402

NOTICE = "Not sent, ten of yours are still waiting to go: "


def plain(node):
    """Everything the caller was sent, without escape sequences: the screen
    emulator does not keep lines that the bar's redraw (cursor saved and
    restored) writes around."""
    return re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", node.raw.decode("cp437"))


def received(node, text):
    wait_until(lambda: node.pump(0.05) is not None and text in plain(node), repr(text))


def main():
    board_text = fire_board("`0Gorvan", "Mirel", "Tobin", far_player="Quill", options=["logging = yes"])
    with Board(build_dir_from_argv(sys.argv), board_text) as board:
        for number, (account, name) in enumerate([(0, "Gorvan"), (1, "Mirel"), (2, "Tobin")], start=1):
            board.write_info(number, account, name)
        gorvan = board.start(1)
        sit_down(gorvan)
        mirel = board.start(2)
        sit_down(mirel)
        gorvan.wait_for("Mirel has sat down to chat!")

        # A paste of seven lines: five go at once, the last two wait their
        # turn and follow one a second while the sender types nothing (the
        # pace itself, and the notices beyond ten waiting, are proven on the
        # kit's simulated clock in the unit tests).
        gorvan.send("".join("flood %02d\r" % n for n in range(1, 8)))
        received(mirel, "Gorvan : flood 05")
        received(mirel, "Gorvan : flood 07")
        received(gorvan, "Gorvan : flood 07")
        shown = plain(mirel)
        order = [shown.find("Gorvan : flood %02d" % n) for n in range(1, 8)]
        assert order == sorted(order) and -1 not in order, order
        assert NOTICE not in plain(gorvan), gorvan.text()
        # After a quiet second or two the caller is heard at once again.
        time.sleep(1.5)
        say(gorvan, "after a pause")
        received(mirel, "Gorvan : after a pause")

        # Tobin's node dies without its exit: his presence files stay, and the
        # senders skip his node instead of filling its inbox.
        tobin = board.start(3)
        sit_down(tobin)
        mirel.wait_for("Tobin has sat down to chat!")
        say(mirel, "before the crash")
        received(tobin, "Mirel : before the crash")
        os.kill(tobin.child.pid, signal.SIGKILL)
        wait_until(lambda: not tobin.child.isalive(), "node 3 to die")
        inbox = board.path("CHAT.3")
        before = os.path.getsize(inbox) if os.path.exists(inbox) else 0
        say(mirel, "to the living")
        say(gorvan, "and once more")
        received(gorvan, "Mirel : to the living")
        received(mirel, "Gorvan : and once more")
        after = os.path.getsize(inbox) if os.path.exists(inbox) else 0
        assert after == before, (before, after)
        for name in ("INCHAT.3", "QOR_IGMS.3"):
            assert board.exists(name), name  # another node's files are never deleted
        with open(board.path("TARNW002.LOG"), "rb") as f:
            log = f.read().decode("cp437")
        assert log.count("Node 3 is skipped") == 1, log
    print("ok")


if __name__ == "__main__":
    main()
