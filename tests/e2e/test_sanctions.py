"""The sysop's hand on the fire, with real nodes and the real command line:
a mute (his next line reaches nobody, he is told, unmute ends it), a kick with
the sysop's text (back to the menu, he may sit down again), a ban at sitting
down (told why and until when), the list of bans, and the log of each."""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (MENU, Board, build_dir_from_argv, fire_board, menu_key, quit_to_lord, seat,  # noqa: E402
                     sit_down)

BOARD = fire_board("Gorvan", "Mirel")


def sysop(board, *words, status=0):
    """The command as the sysop types it; its standard output."""
    done = subprocess.run([board.program, words[0], board.program_dir] + list(words[1:]),
                          capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=30)
    assert done.returncode == status, (words, done.returncode, done.stdout, done.stderr)
    return done.stdout + done.stderr


def told_within(node, text, started):
    node.wait_for(text)
    return time.monotonic() - started


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board:
        gorvan, mirel = seat(board, "Gorvan", ("Mirel", "Sparrow"))
        gorvan.wait_for("Sparrow has sat down to chat!")

        # A mute, by his handle at the fire.
        started = time.monotonic()
        assert "Muted Mirel (account 1, node 2) for 3 minutes" in sysop(board, "mute", "Sparrow", "3", "shouting")
        delay = told_within(mirel, "You are muted by the sysop for 3 minutes", started)
        print("mute told after %.2f s" % delay)
        mark = len(gorvan.raw)
        mirel.send("nobody hears this\r")
        mirel.settle(0.3)
        gorvan.send("marker one\r")
        mirel.wait_for("Gorvan : marker one")
        gorvan.settle(0.3)
        assert "nobody hears this" not in gorvan.raw[mark:].decode("cp437"), gorvan.text()
        sysop(board, "unmute", "2")
        mirel.wait_for("The sysop's mute has ended")
        mirel.send("heard again\r")
        gorvan.wait_for("Sparrow : heard again")

        # A kick with the sysop's text, by node number; he may sit down again.
        started = time.monotonic()
        sysop(board, "kick", "2", "Cool", "off")
        delay = told_within(mirel, "The sysop has sent you from the fire.", started)
        print("kick told after %.2f s" % delay)
        mirel.wait_for("Why: Cool off")
        gorvan.wait_for("Sparrow has left the campfire!")
        mirel.send("x")
        mirel.wait_for(MENU)
        sit_down(mirel, "Wren")
        gorvan.wait_for("Wren has sat down to chat!")

        # A ban while he sits there sends him away; at the menu he cannot sit down.
        sysop(board, "ban", "Mirel", "2", "Flooding")
        mirel.wait_for(re.compile(r"You are banned from the fire by the sysop until \d{4}-\d\d-\d\d \d\d:\d\d"))
        mirel.send("x")
        menu_key(mirel, "s", "Why: Flooding")
        assert "Enter the handle" not in mirel.text(), mirel.text()
        listed = sysop(board, "bans")
        assert re.search(r"^ban +Mirel \(account 1\) +until .*why: Flooding$", listed, re.M), listed

        # Refused: a kick of somebody not at the fire changes nothing.
        assert "is not at the fire" in sysop(board, "kick", "Mirel", status=1)

        # Lifted by game:account; he sits down again.
        sysop(board, "unban", "1:1")
        assert "Nobody is muted or banned." in sysop(board, "bans")
        mirel.send("x")
        sit_down(mirel)
        gorvan.wait_for("Mirel has sat down to chat!")

        with open(board.path("TARNMOD.LOG"), encoding="utf-8") as f:
            log = f.read()
        for done in ("muted Mirel (account 1, node 2) for 3 minutes: shouting",
                     "lifted the mute of Mirel", "kicked Mirel (account 1, node 2) from the fire: Cool off",
                     "banned Mirel (account 1, node 2) from the fire until", "lifted the ban of Mirel"):
            assert done in log, (done, log)
        for node in (gorvan, mirel):
            assert quit_to_lord(node) == 0, node.describe()


if __name__ == "__main__":
    main()
