"""Moderators and the word filter with real nodes: a moderator named in
TARNWICK.CFG mutes a caller with /M (his next line reaches nobody; logged
under the moderator's name), a non-moderator's /M is an unknown command, a
kick given while the caller sits in a prompt sends him away within a second
or so, the sysop's word filter masks what others see while a caller who
turned it off sees the line as said, and in refuse mode the sayer is told and
nothing goes."""

import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import MENU, Board, build_dir_from_argv, fire_board, quit_menu, quit_to_lord, say, seat  # noqa: E402

BOARD = fire_board("Gorvan", "Mirel", "Tobin")


def since(node, mark):
    return node.raw[mark:].decode("cp437")


def moderate(node, choice, *answers):
    """/M, a choice, then the answers to its questions."""
    node.send("/m\r")
    node.wait_for("Moderate: (M)ute")
    node.send(choice)
    for answer in answers:
        node.settle(0.2)
        node.send(answer + "\r")


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board:
        with open(board.path("WORDS.TXT"), "w") as f:
            f.write("# the sysop's words\ndarn\nh?ck\n")
        board.configure("Moderators Gorvan, 1:2", "WordFilter WORDS.TXT")
        gorvan, mirel, tobin = seat(board, "Gorvan", ("Mirel", "Sparrow"), "Tobin")
        for node in (gorvan, mirel):
            node.wait_for("Tobin has sat down to chat!")

        # No moderator: /M is a word like any other unknown one.
        mirel.send("/m\r")
        mirel.wait_for("Unknown command /m: /? for the list")
        assert "Moderate:" not in mirel.text(), mirel.text()

        # A moderator (by LORD name) mutes him by his handle, with a reason.
        moderate(gorvan, "m", "Sparrow", "3", "shouting")
        gorvan.wait_for("Muted Mirel (account 1, node 2) for 3 minutes.")
        mirel.wait_for("You are muted by the sysop for 3 minutes")
        mark_g, mark_t = len(gorvan.raw), len(tobin.raw)
        say(mirel, "nobody hears this")
        mirel.settle(0.3)
        say(gorvan, "marker one")
        tobin.wait_for("Gorvan : marker one")
        mirel.wait_for("Gorvan : marker one")
        for node, mark in ((gorvan, mark_g), (tobin, mark_t)):
            assert "nobody hears this" not in since(node, mark), since(node, mark)
        moderate(gorvan, "l")
        gorvan.wait_for(re.compile(r"Mute Mirel \(account 1\) until \d{4}-\d\d-\d\d \d\d:\d\d, why: shouting"))
        # A moderator by game:account lifts it; nobody sanctions himself.
        moderate(tobin, "u", "Mirel")
        tobin.wait_for("Lifted the mute of Mirel (account 1, node 2).")
        mirel.wait_for("The sysop's mute has ended")
        moderate(tobin, "k", "Tobin", "")
        tobin.wait_for("Not done: that is yourself.")
        with open(board.path("TARNMOD.LOG"), encoding="utf-8") as f:
            log = f.read()
        for done in ("moderator Gorvan (account 0, node 1) muted Mirel (account 1, node 2) for 3 minutes: shouting",
                     "moderator Tobin (account 2, node 3) lifted the mute of Mirel (account 1, node 2)"):
            assert done in log, (done, log)

        # The word filter masks what the others see, whole words in any case,
        # lines and action lines alike.
        say(tobin, "well DARN it, hack")
        gorvan.wait_for("Tobin : well **** it, ****")
        mirel.wait_for("Tobin : well **** it, ****")
        # Mirel turns it off for himself: he sees what was said, the others do not.
        mirel.send("/filter\r")
        mirel.wait_for("word filter is now Off for you")
        say(tobin, "darned darn again")
        gorvan.wait_for("Tobin : darned **** again")
        mirel.wait_for("Tobin : darned darn again")
        tobin.send("/me says heck\r")
        gorvan.wait_for("* Tobin says ****")
        mirel.wait_for("* Tobin says heck")

        # Refuse mode (the nodes follow the file): the sayer is told, nothing goes.
        board.configure("WordFilterAction Refuse")
        time.sleep(1.5)
        mark_g, mark_m = len(gorvan.raw), len(mirel.raw)
        deadline = time.monotonic() + 20
        while 'Not sent: the sysop does not allow "heck" at the fire.' not in since(tobin, 0):
            assert time.monotonic() < deadline, tobin.describe()
            say(tobin, "oh heck")
            tobin.settle(0.5)
        say(tobin, "marker two")
        gorvan.wait_for("Tobin : marker two")
        mirel.wait_for("Tobin : marker two")
        assert "oh heck" not in since(gorvan, mark_g) and "oh heck" not in since(mirel, mark_m)

        # A kick while he sits in a prompt (the whisper's) sends him away at
        # once, without waiting for his answer.
        mirel.send("/w")
        mirel.wait_for("Whisper to who?")
        started = time.monotonic()
        moderate(gorvan, "k", "2", "Cool off")
        gorvan.wait_for("Kicked Mirel (account 1, node 2) from the fire.")
        mirel.wait_for("The sysop has sent you from the fire.")
        print("kick inside a prompt told after %.2f s" % (time.monotonic() - started))
        mirel.wait_for("Why: Cool off")
        gorvan.wait_for("Sparrow has left the campfire!")
        mirel.send("x")
        mirel.wait_for(MENU)
        assert quit_menu(mirel) == 0, mirel.describe()
        for node in (gorvan, tobin):
            assert quit_to_lord(node) == 0, node.describe()
        # His choice outlasts the visit.
        with open(board.path("TARNPREF.DAT"), "rb") as f:
            prefs = f.read()
        assert prefs[16 + 23] & 0x20, prefs[:64]


if __name__ == "__main__":
    main()
