"""Three callers at the fire, each on his own node and pseudo-terminal, read
through pyte: chat lines, echo, actions with and without a target's eyes only,
a whisper, a handle change, pages from the fire and from the menu, leaving
with /Q and hanging up in the middle of a line."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (MENU, Board, build_dir_from_argv, fire_board, menu_key, quit_menu, read_text,  # noqa: E402
                     say, three_at_the_fire, wait_until)

BOARD = fire_board("`0Gorvan", "Mirel", "Tobin", far_player="Quill")


def handle_at(board, node):
    try:
        with open(board.path("INCHAT.%d" % node), "rb") as f:
            return f.read(21).split(b"\0")[0]
    except FileNotFoundError:
        return None


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board:
        gorvan, mirel, tobin = three_at_the_fire(board)

        # A line reaches everybody at the fire, its sender too while echo is on.
        say(gorvan, "hello fire")
        for n in (gorvan, mirel, tobin):
            n.wait_for("Gorvan : hello fire")

        # With echo off the sender sees nothing of his own line.
        gorvan.send("/t")
        gorvan.wait_for("Your chat echo is now turned Off.")
        say(gorvan, "quiet words")
        mirel.wait_for("Gorvan : quiet words")
        tobin.wait_for("Gorvan : quiet words")
        say(mirel, "first marker")
        gorvan.wait_for("Sparrow : first marker")
        assert "quiet words" not in gorvan.text(), gorvan.text()
        gorvan.send("/t")
        gorvan.wait_for("Your chat echo is now turned On.")

        # HUG names its target and is seen by everybody.
        mirel.send("\\")
        mirel.wait_for("Enter the action command")
        mirel.send("hug\r")
        mirel.wait_for("Enter handle, node")
        mirel.send("Tobin\r")
        for n in (gorvan, mirel, tobin):  # the actor too: his echo is on
            n.wait_for("Sparrow hugs Tobin affectinately")

        # TAG is seen by its target alone.
        # (Keys typed ahead wait in the kit's queue for the prompts.)
        mirel.send("\\tag\r3\r")
        tobin.wait_for(re.compile(r"Sparrow +runs away yelling"))
        say(mirel, "second marker")
        gorvan.wait_for("Sparrow : second marker")
        assert "runs away" not in gorvan.text(), gorvan.text()

        # CARROT lands in the target's action inbox and shows there.
        mirel.send("\\carrot\rGorvan\r")
        gorvan.wait_for("threw something reddish-orange at you!")

        # A whisper reaches its target only, with its notice.
        gorvan.send("/w")
        gorvan.wait_for("Whisper to who?")
        gorvan.send("Sparrow\r")
        gorvan.wait_for("Private Whisper to Node 2")
        gorvan.send("psst secret\r\r")
        mirel.wait_for("whispered the following to you from node 1")
        mirel.wait_for("Gorvan : psst secret")
        say(gorvan, "third marker")
        tobin.wait_for("Gorvan : third marker")
        assert "psst" not in tobin.text() and "Shhhh" not in tobin.text(), tobin.text()

        # A handle change is announced, written and then used.
        tobin.send("/h")
        tobin.wait_for("Enter your new arena handle")
        tobin.send("Fox\r")
        gorvan.wait_for("Tobin is now known as Fox.")
        # (The presence file is rewritten just after the announcement.)
        wait_until(lambda: handle_at(board, 3) == b"Fox", "INCHAT.3 to hold the new handle")
        say(tobin, "from the fox")
        gorvan.wait_for("Fox : from the fox")

        # A page from the fire goes into the target's own game.
        mail = board.game_path("MAIL0.DAT", 1)
        gorvan.send("/p")
        gorvan.wait_for("Page which player")
        gorvan.send("Quill\r")
        gorvan.wait_for("Send a personal page")
        gorvan.send("n")
        wait_until(lambda: os.path.exists(mail) and "realm." in read_text(mail), "the page from the fire")
        assert "`0Gorvan`2 in \r\n`0Home Game`2 would like" in read_text(mail), read_text(mail)
        assert not os.path.exists(board.game_path("MAIL0.DAT", 0))

        # /Q tells the others and goes back to the menu.
        tobin.send("/q")
        gorvan.wait_for("Fox has left the campfire!")
        mirel.wait_for("Fox has left the campfire!")
        tobin.wait_for(MENU)
        assert not board.exists("INCHAT.3")

        # A personal page from the menu lands in the same game's mail file.
        menu_key(tobin, "p", "Page which player")
        tobin.send("quill\r")
        tobin.wait_for("Send a personal page")
        time.sleep(0.5)  # the box's key wait first empties the queue of keys typed ahead
        tobin.send("y")
        tobin.wait_for("Paging Quill. Blank line to quit.")
        tobin.send("come and chat\r\r")
        wait_until(lambda: "come and chat" in read_text(mail), "the page from the menu")
        assert "`0Tobin`2 : come and chat\r\n" in read_text(mail), read_text(mail)
        tobin.wait_for("Your page to Quill was delivered.")
        tobin.wait_for("Press any key to continue")
        tobin.send("x")
        tobin.wait_for(MENU)

        # A caller who hangs up in the middle of a line is seen to depart,
        # under the handle the room knew him by, and leaves nothing behind.
        mirel.send("half a li")
        mirel.wait_for("Send: half a li")
        assert mirel.hang_up() == 1  # the kit's errorlevel for a lost carrier
        gorvan.wait_for("Sparrow has departed Tarnwick Chat v1.01!")
        for name in ("INCHAT.2", "CHAT.2", "QOR_IGMS.2", "ACTION.2", "ACTTEMP.2"):
            assert not board.exists(name), name

        gorvan.send("/q")
        gorvan.wait_for(MENU)
        assert not board.exists("INCHAT.1")
        assert quit_menu(gorvan) == 0
    print("ok")


if __name__ == "__main__":
    main()
