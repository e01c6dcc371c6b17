"""The relay on a server that replays a channel's history to whoever joins
(InspIRCd from Debian, its chanhistory module with server-time and batch):
lines said in the channel before the relay joined are never shown at the
fire as new, on the first join and again on a rejoin (kicked, then invited
back), while lines said after each join are."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, build_dir_from_argv, fire_board, sit_down  # noqa: E402
from inspircd import InspIrcd  # noqa: E402
from ircserver import IrcClient  # noqa: E402
from test_relay import Relay, configure, history, plain  # noqa: E402


def main():
    build = build_dir_from_argv(sys.argv)
    relay = None
    board = None
    watcher = None
    with InspIrcd() as server:
        try:
            watcher = IrcClient(server.port, "watch", "#fire")
            watcher.send("MODE #fire +H 50:1h")
            watcher.wait_line(lambda l: "MODE #fire +H" in l, "the history mode set")
            for i in range(3):
                watcher.say("said before the relay %d" % i)
            watcher.send("NOTICE #fire :a notice before the relay")

            board = Board(build, fire_board("Gorvan"))
            configure(board, server.port, "TeskA", "North")
            board.write_info(1, 0, "Gorvan")
            gorvan = board.start(1)
            sit_down(gorvan)
            relay = Relay(board)
            relay.wait_log("Joined #fire as TeskA")
            watcher.say("said after the join")
            gorvan.wait_for("watch@IRC : said after the join")

            # Kicked and invited back: the history, now with the lines the
            # relay already showed and those said while it was out, is
            # replayed again and shown no more than the first time.
            watcher.send("KICK #fire TeskA :out for a moment")
            relay.wait_log("Kicked from #fire")
            watcher.say("said while the relay was out")
            watcher.send("INVITE TeskA #fire")
            relay.wait_log("Joined #fire as TeskA", count=2)
            watcher.say("said after the rejoin")
            gorvan.wait_for("watch@IRC : said after the rejoin")

            said = [plain(line) for line in history(board) if "watch" in line]
            assert said == ["watch@IRC : said after the join", "watch@IRC : said after the rejoin"], said
            screen = gorvan.text()
            assert "before the relay" not in screen and "while the relay was out" not in screen, screen
            assert "replays the history of #fire" in relay.log(), relay.log()
        finally:
            if watcher:
                watcher.close()
            if relay:
                relay.stop()
            if board:
                board.close()
    print("relay history: ok")


if __name__ == "__main__":
    main()
