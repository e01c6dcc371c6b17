"""Each caller's own fire, with real nodes: what reaches a caller who ignores
another (nothing: lines, actions at the fire and at him, a whisper, coming and
going, the recap; a page is refused), a handle change does not hide the
ignored caller, the ignore list lasts from visit to visit, notices of others
coming and going turned off, and the bell when a caller's name is said."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (BAR, MENU, TIMEOUT, Board, build_dir_from_argv, fire_board, menu_key,  # noqa: E402
                     quit_to_lord, sit_down, three_at_the_fire)

BOARD = fire_board("`0Gorvan", "Mirel", "Tobin")


def seen_since(node, mark):
    return node.raw[mark:].decode("cp437")


class Marker:
    """Lines from the witness that every caller at the fire must see: once the
    ignorer has seen one, whatever was sent before it has reached him, or
    never will."""

    def __init__(self, witness, handle):
        self.witness, self.handle, self.count = witness, handle, 0

    def after(self, *nodes):
        self.count += 1
        text = "marker %d" % self.count
        self.witness.send(text + "\r")
        for node in nodes:
            node.wait_for("%s : %s" % (self.handle, text))


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board:
        gorvan, mirel, tobin = three_at_the_fire(board)
        marker = Marker(tobin, "Tobin")

        mirel.send("before ignoring\r")
        gorvan.wait_for("Sparrow : before ignoring")

        # Gorvan ignores the caller behind the handle Sparrow.
        gorvan.send("/i")
        gorvan.wait_for("Ignore whom?")
        gorvan.send("Sparrow\r")
        gorvan.wait_for("You are ignoring Sparrow (Mirel) now")
        gorvan.send("/i\r")
        gorvan.wait_for(re.compile(r"You are ignoring:.*\n +Mirel"))

        # What reaches the ignorer: (what Mirel does, what Tobin sees of it
        # or of the same done to him right after: sends leave in order, so once
        # Tobin has it, whatever went to Gorvan before it has gone too).
        cases = [
            ("a chat line", "a line of talk\r", "", "Sparrow : a line of talk"),
            ("an action at the fire", "\\hug\rTobin\r", "", "Sparrow hugs Tobin"),
            ("an action at him", "\\tag\r1\r", "\\tag\r3\r", "runs away yelling"),
            ("a thrown action at him", "\\carrot\rGorvan\r", "\\carrot\rTobin\r", "threw something"),
            ("a whisper", "/wGorvan\rpsst, a secret\r\r", "/wTobin\rpsst, a secret\r\r", "psst, a secret"),
            ("leaving the fire", "/q", "", "Sparrow has left the campfire!"),
        ]
        for what, keys, control, shown in cases:
            start = len(gorvan.raw)
            mirel.send(keys)
            if control:
                mirel.settle(0.5)  # the first entry window is closed before the second is typed
                mirel.send(control)
            tobin.wait_for(shown)
            marker.after(gorvan)
            gorvan.settle(0.3)
            assert shown not in seen_since(gorvan, start), (what, gorvan.text())
            assert "Sparrow" not in seen_since(gorvan, start) and "Mirel" not in seen_since(gorvan, start), \
                (what, gorvan.text())
        # The ignored caller is not told.
        told = mirel.raw.decode("cp437").replace("before ignoring", "").lower()
        assert "ignor" not in told, mirel.text()

        # He comes back under another handle and changes it again: still his account.
        start = len(gorvan.raw)
        sit_down(mirel, "Wren")
        tobin.wait_for("Wren has sat down to chat!")
        mirel.send("/hFinch\r")
        tobin.wait_for("Wren is now known as Finch.")
        mirel.send("a new name, the same caller\r")
        tobin.wait_for("Finch : a new name, the same caller")
        marker.after(gorvan)
        gorvan.settle(0.3)
        for hidden in ("Wren", "Finch", "a new name"):
            assert hidden not in seen_since(gorvan, start), (hidden, gorvan.text())

        # Pages: refused to him, from the fire and from the menu; nothing is mailed.
        mirel.send("/p")
        mirel.wait_for("Page which player")
        mirel.send("Gorvan\r")
        mirel.wait_for("Gorvan is not taking pages from you.")
        mirel.wait_for("Press any key to continue")
        mirel.send("x")
        mirel.wait_for("Page which player")
        mirel.send("q\r")
        # A player who does not ignore him still gets his page.
        mirel.send("/p")
        mirel.wait_for("Page which player")
        mirel.send("Tobin\r")
        mirel.wait_for("Send a personal page")
        mirel.send("n")
        mail = board.game_path("MAIL2.DAT")
        deadline = time.monotonic() + TIMEOUT  # pages leave at the pace of all he sends
        while not os.path.exists(mail):
            assert time.monotonic() < deadline, "Tobin's page"
            time.sleep(0.1)
        # Mirel waits at the menu for a while: notices of others coming and
        # going would pop up there, so he turns them off.
        mirel.send("/n")
        mirel.wait_for("Notices of others coming and going are now turned Off.")
        mirel.send("/q")
        menu_key(mirel, "p", "Page which player")
        mirel.send("gorvan\r")
        mirel.wait_for("Gorvan is not taking pages from you.")
        mirel.wait_for("Press any key to continue")
        mirel.send("x")
        mirel.send("q\r")
        mirel.wait_for(MENU)
        assert not os.path.exists(board.game_path("MAIL0.DAT")), "a page reached the ignorer"

        # The recap on sitting down again leaves out his lines, even those said
        # before he was ignored.
        gorvan.send("/q")
        gorvan.wait_for(MENU)
        start = len(gorvan.raw)
        sit_down(gorvan)
        gorvan.wait_for("Earlier at the fire:")
        gorvan.settle(0.3)
        recap = seen_since(gorvan, start)
        assert "Tobin : marker" in recap, gorvan.text()
        for hidden in ("before ignoring", "a line of talk", "Sparrow", "Finch", "a new name"):
            assert hidden not in recap, (hidden, gorvan.text())

        # The ignore list lasts from visit to visit.
        assert quit_to_lord(gorvan) == 0
        board.write_info(1, 0, "Gorvan")
        gorvan = board.start(1)
        sit_down(gorvan)
        menu_key(mirel, "s", "Enter the handle you want to use")
        mirel.send("Sparrow\r")
        mirel.wait_for("Press any key to continue")
        mirel.send("x")
        mirel.wait_for(BAR)
        start = len(gorvan.raw)
        mirel.send("after the return\r")
        tobin.wait_for("Sparrow : after the return")
        marker.after(gorvan)
        gorvan.settle(0.3)
        assert "after the return" not in seen_since(gorvan, start), gorvan.text()

        # Named by his LORD name, he is heard again.
        gorvan.send("/iMirel\r")
        gorvan.wait_for("You hear Mirel again.")
        mirel.send("heard again\r")
        gorvan.wait_for("Sparrow : heard again")

        # Notices off at the fire: nobody's coming or going shows; talk does.
        gorvan.send("/n")
        gorvan.wait_for("Notices of others coming and going are now turned Off.")
        start = len(gorvan.raw)
        tobin.send("/q")
        sit_down(tobin)
        marker.after(gorvan, mirel)
        gorvan.settle(0.3)
        seen = seen_since(gorvan, start)
        assert "left the campfire" not in seen and "sat down to chat" not in seen, gorvan.text()

        # His name said: the bell rings once /B has turned it on, never before.
        start = len(gorvan.raw)
        mirel.send("hello gorvan\r")
        gorvan.wait_for("Sparrow : hello gorvan")
        gorvan.settle(0.3)
        assert "\a" not in seen_since(gorvan, start)
        gorvan.send("/b")
        gorvan.wait_for("The bell when your name is called is now turned On.")
        start = len(gorvan.raw)
        mirel.send("GORVAN, are you there?\r")
        gorvan.wait_for("Sparrow : GORVAN, are you there?")
        gorvan.settle(0.3)
        assert seen_since(gorvan, start).count("\a") == 1, repr(seen_since(gorvan, start))

        for node in (mirel, tobin):
            assert quit_to_lord(node) == 0
        assert quit_to_lord(gorvan) == 0

        # What the file holds now: Gorvan's switches (notices off, bell on),
        # nobody ignored; Mirel's notices off.
        with open(board.path("TARNPREF.DAT"), "rb") as f:
            data = f.read()
        assert len(data) == 16 + 2 * 592, len(data)
        records = {data[at + 2:at + 23].split(b"\0")[0]: data[at:at + 592] for at in (16, 16 + 592)}
        assert records[b"Gorvan"][0:2] == b"\0\0" and records[b"Gorvan"][23:25] == b"\x03\x00", records
        assert records[b"Mirel"][0:2] == b"\x01\0" and records[b"Mirel"][23:25] == b"\x01\x00", records
    print("ok")


if __name__ == "__main__":
    main()
