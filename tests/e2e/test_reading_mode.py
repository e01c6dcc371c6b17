"""Reading mode for a caller who listens through a screen reader, on an ANSI
terminal with LiveTyping on: once he turns it on with /R, what reaches his
terminal is plain lines at the cursor, with no escape sequence at all (no
cursor placement, no redraw of his typed line, no windows or pop-up menu),
while lines arrive as he types. The setting is his: on his next visit the
title menu, the information screen and the fire come the same way from the
first byte after his character is known."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (MENU, Board, build_dir_from_argv, fire_board, menu_key, quit_to_lord,  # noqa: E402
                     say, sit_down)

BOARD = fire_board("`0Gorvan", "Mirel", "Tobin", options=["live_typing = yes"])


def no_escapes(stream, what):
    found = stream.find(b"\x1b")
    assert found < 0, "%s: an escape sequence reached the reader: %r" % (
        what, stream[max(0, found - 60):found + 30])


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board:
        board.write_info(1, 0, "Gorvan")
        board.write_info(2, 1, "Mirel")
        gorvan = board.start(1)
        sit_down(gorvan)
        mirel = board.start(2)
        sit_down(mirel)
        gorvan.wait_for("Mirel has sat down to chat!")

        gorvan.send("/r")
        gorvan.wait_for("Reading mode (plain lines for a screen reader) is now turned On.")
        gorvan.settle(0.5)
        start = len(gorvan.raw)

        # A line arrives while he types one: it comes on a line of its own,
        # and his line is not drawn again around it.
        gorvan.send("half a li")
        gorvan.settle(0.3)
        say(mirel, "from the other side")
        gorvan.wait_for("Mirel : from the other side")
        gorvan.send("ne\r")
        mirel.wait_for("Gorvan : half a line")
        # The help in words, not the pop-up menu.
        gorvan.send("/?")
        gorvan.wait_for("Chat Help:")
        gorvan.wait_for("/R - Reading mode")
        # A whisper window is three numbered lines.
        gorvan.send("/w2\r")
        gorvan.wait_for("You may enter three lines of chat")
        gorvan.send("psst\r\r")
        mirel.wait_for("Gorvan : psst")
        gorvan.send("/l")
        gorvan.wait_for("Press any key to continue")
        gorvan.send("x")
        gorvan.settle(0.5)
        no_escapes(bytes(gorvan.raw[start:]), "at the fire")
        assert bytes(gorvan.raw[start:]).count(b"Send: half a li") == 1, "the typed line was drawn again"

        assert quit_to_lord(gorvan) == 0

        # His next visit starts in reading mode: nothing but plain text from
        # the title menu on.
        gorvan = board.start(1)
        gorvan.wait_for(MENU)
        gorvan.settle(0.5)
        menu_key(gorvan, "i", "Creation Team:")
        gorvan.send("x")
        gorvan.wait_for(MENU)
        menu_key(gorvan, "s", "Enter the handle you want to use")
        gorvan.send("\r")
        gorvan.wait_for("Press any key to continue")
        gorvan.send("x")
        gorvan.wait_for("Use /? for a menu of commands.")
        say(mirel, "welcome back")
        gorvan.wait_for("Mirel : welcome back")
        gorvan.settle(0.5)
        stream = bytes(gorvan.raw)
        menu = stream.find(MENU.encode())
        no_escapes(stream[menu:], "on the next visit")
        # No rule of box characters or dashes for the reader to spell out.
        assert not re.search(rb"[\xc4-]{20}", stream[menu:]), "a rule reached the reader"
        assert quit_to_lord(gorvan) == 0
        mirel.send("/q")
        mirel.wait_for(MENU)
    print("ok")


if __name__ == "__main__":
    main()
