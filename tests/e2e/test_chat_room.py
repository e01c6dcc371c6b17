"""Three callers at the fire, each on his own node and pseudo-terminal, read
through pyte: chat lines, echo, actions with and without a target's eyes only,
a whisper, a handle change, pages from the fire and from the menu, leaving
with /Q and hanging up in the middle of a line."""

import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, build_dir_from_argv, TIMEOUT  # noqa: E402

BOARD = """
[board]
nodes = 4
polltime = 50

[game]
dir = LORD
name = Home Game

[player]
name = `0Gorvan
hit_points = 20

[player]
name = Mirel
hit_points = 20

[player]
name = Tobin
hit_points = 20

[game]
dir = LORD2
name = Far Game

[player]
name = Quill
online = yes
"""

MENU = "Welcome to our Tarnwick Chat"
BAR = "Use /? for a menu of commands."


def wait_until(condition, what, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def menu_key(node, key, expected):
    """Presses a key at the main menu. The menu throws away keys typed while
    it is still being drawn, so the key is pressed again until it is taken."""
    node.wait_for(MENU)
    for _ in range(int(TIMEOUT // 5)):
        node.settle(0.3)
        node.send(key)
        try:
            return node.wait_for(expected, timeout=5)
        except AssertionError:
            continue
    raise AssertionError("the menu did not take %r; the screen shows:\n%s" % (key, node.text()))


def sit_down(node, handle=None):
    menu_key(node, "s", "Enter the handle you want to use")
    node.send((handle or "") + "\r")
    node.wait_for("Press any key to continue")
    node.send("x")
    node.wait_for(BAR)


def say(node, text):
    node.send(text + "\r")


def handle_at(board, node):
    try:
        with open(board.path("INCHAT.%d" % node), "rb") as f:
            return f.read(21).split(b"\0")[0]
    except FileNotFoundError:
        return None


def read(path):
    with open(path, "rb") as f:
        return f.read().decode("cp437")


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board:
        for number, (account, name) in enumerate([(0, "Gorvan"), (1, "Mirel"), (2, "Tobin")], start=1):
            board.write_info(number, account, name)
        gorvan = board.start(1)
        sit_down(gorvan)
        mirel = board.start(2)
        sit_down(mirel, "Sparrow")
        gorvan.wait_for("Sparrow has sat down to chat!")
        tobin = board.start(3)
        sit_down(tobin)
        mirel.wait_for("Tobin has sat down to chat!")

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
        wait_until(lambda: os.path.exists(mail) and "realm." in read(mail), "the page from the fire")
        assert "`0Gorvan`2 in \r\n`0Home Game`2 would like" in read(mail), read(mail)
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
        wait_until(lambda: "come and chat" in read(mail), "the page from the menu")
        assert "`0Tobin`2 : come and chat\r\n" in read(mail), read(mail)
        tobin.wait_for(MENU)

        # A caller who hangs up in the middle of a line is seen to depart and
        # leaves nothing behind.
        mirel.send("half a li")
        mirel.wait_for("Send: half a li")
        assert mirel.hang_up() == 1  # the kit's errorlevel for a lost carrier
        gorvan.wait_for("Mirel has departed Tarnwick Chat v1.01!")
        for name in ("INCHAT.2", "CHAT.2", "QOR_IGMS.2", "ACTION.2", "ACTTEMP.2"):
            assert not board.exists(name), name

        gorvan.send("/q")
        gorvan.wait_for(MENU)
        assert not board.exists("INCHAT.1")
        status = None
        for _ in range(int(TIMEOUT // 5)):  # Q again if the menu threw it away
            gorvan.settle(0.3)
            gorvan.send("q")
            try:
                status = gorvan.wait_exit(timeout=5)
                break
            except AssertionError:
                continue
        assert status == 0, status
    print("ok")


if __name__ == "__main__":
    main()
