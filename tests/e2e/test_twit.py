"""The board's ignore list with real nodes, a real relay and a real IRC
server: an IRC nick mask on the list is heard at no fire, a player on it is
heard neither at the fire nor in the channel (and is not told), and both are
heard again once the sysop takes them off. The list as the sysop sees it."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, build_dir_from_argv, fire_board, quit_to_lord, seat  # noqa: E402
from ircserver import IrcClient, IrcServer  # noqa: E402
from test_relay import Relay, configure  # noqa: E402


def sysop(board, *words, status=0):
    done = subprocess.run([board.program, words[0], board.program_dir] + list(words[1:]),
                          capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=30)
    assert done.returncode == status, (words, done.returncode, done.stdout, done.stderr)
    return done.stdout + done.stderr


def main():
    build = build_dir_from_argv(sys.argv)
    with IrcServer("irc1.test") as server, Board(build, fire_board("Gorvan", "Mirel")) as board:
        configure(board, server.port, "TeskA", "North")
        friend = IrcClient(server.port, "friend", "#fire")
        pest = IrcClient(server.port, "pest", "#fire")
        relay = Relay(board)
        try:
            relay.wait_log("Joined #fire as TeskA")
            gorvan, mirel = seat(board, "Gorvan", ("Mirel", "Sparrow"))
            gorvan.wait_for("Sparrow has sat down to chat!")

            assert "Put IRC mask PEST!*@* on the board's ignore list." in sysop(board, "twit", "add", "PEST!*@*")
            assert "Put Mirel (account 1) on" in sysop(board, "twit", "add", "Sparrow")
            assert "is already on" in sysop(board, "twit", "add", "1:1")
            listed = sysop(board, "twit", "list")
            assert re.search(r"^IRC +PEST!\*@\* +since ", listed, re.M), listed
            assert re.search(r"^player Mirel \(account 1\) +since ", listed, re.M), listed
            assert "Nobody is muted or banned." in sysop(board, "bans")

            # The mask's nick is heard at no fire; somebody else is.
            pest.say("spam from irc")
            pest.say("\x01ACTION spams\x01")
            # Nor his notices to the channel, nor his name on a topic he sets.
            pest.send("NOTICE #fire :spam as a notice")
            pest.send("TOPIC #fire :spam as a topic")
            friend.say("marker one")
            gorvan.wait_for("friend@IRC : marker one")
            mirel.wait_for("friend@IRC : marker one")
            # The player on the list reaches neither the fire nor the channel.
            mirel.send("nobody hears this\r")
            mirel.settle(0.3)
            gorvan.send("marker two\r")
            friend.wait_heard("<Gorvan> marker two", "TeskA")
            mirel.wait_for("Gorvan : marker two")
            gorvan.settle(0.3)
            for node in (gorvan, mirel):
                assert "spam" not in node.text(), node.text()
            assert "nobody hears this" not in gorvan.text(), gorvan.text()
            assert not any("nobody hears" in text for text in friend.texts()), friend.texts()
            assert "muted" not in mirel.text(), mirel.text()

            # Taken off (the mask in any case, the player by his name): heard again.
            assert "Took IRC mask pest!*@* off" in sysop(board, "twit", "del", "pest!*@*")
            assert "Took Mirel (account 1) off" in sysop(board, "twit", "del", "Mirel")
            pest.say("heard again")
            gorvan.wait_for("pest@IRC : heard again")
            mirel.send("me too\r")
            gorvan.wait_for("Sparrow : me too")
            friend.wait_heard("<Sparrow> me too", "TeskA")
            assert "Nobody is on the board's ignore list." in sysop(board, "twit", "list")

            with open(board.path("TARNMOD.LOG"), encoding="utf-8") as f:
                log = f.read()
            for done in ("put IRC mask PEST!*@* on the board's ignore list",
                         "put Mirel (account 1) on the board's ignore list",
                         "took IRC mask pest!*@* off the board's ignore list",
                         "took Mirel (account 1) off the board's ignore list"):
                assert done in log, (done, log)
            for node in (gorvan, mirel):
                assert quit_to_lord(node) == 0, node.describe()
        finally:
            friend.close()
            pest.close()
            relay.stop()


if __name__ == "__main__":
    main()
