"""The sysop's word filter on what comes from IRC, with real nodes, a real
relay and a real IRC server: an IRC speaker's line and action are masked at
the fire (refuse mode cannot refuse them to their sayer), and a caller who
turned the filter off sees them as said."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, build_dir_from_argv, fire_board, quit_to_lord, seat  # noqa: E402
from ircserver import IrcClient, IrcServer  # noqa: E402
from test_relay import Relay, configure  # noqa: E402


def main():
    build = build_dir_from_argv(sys.argv)
    with IrcServer("irc1.test") as server, Board(build, fire_board("Gorvan", "Mirel")) as board:
        with open(board.path("WORDS.TXT"), "w") as f:
            f.write("darn\n")
        board.configure("WordFilter WORDS.TXT", "WordFilterAction Refuse")
        configure(board, server.port, "TeskA", "North")
        friend = IrcClient(server.port, "friend", "#fire")
        relay = Relay(board)
        try:
            relay.wait_log("Joined #fire as TeskA")
            gorvan, mirel = seat(board, "Gorvan", "Mirel")
            gorvan.wait_for("Mirel has sat down to chat!")
            mirel.send("/filter\r")
            mirel.wait_for("word filter is now Off for you")

            friend.say("well Darn it")
            friend.say("\x01ACTION says darn\x01")
            gorvan.wait_for("friend@IRC : well **** it")
            mirel.wait_for("friend@IRC : well Darn it")
            gorvan.wait_for("says ****")
            mirel.wait_for("says darn")
            gorvan.settle(0.3)
            assert "Darn" not in gorvan.text() and "darn" not in gorvan.text(), gorvan.text()
            for node in (gorvan, mirel):
                assert quit_to_lord(node) == 0, node.describe()
        finally:
            friend.close()
            relay.stop()


if __name__ == "__main__":
    main()
