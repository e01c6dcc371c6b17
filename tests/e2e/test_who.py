"""tarnwick who on a board with real nodes: a caller at the fire and one at
the title menu are listed with their nodes, names and game, in text and in
JSON; the relay's state as TARNIRC.DAT shows it (none, or down when the file is
there and nobody holds it); a real relay on ngircd: joined, with the
channel's people; the command writes nothing in the family directory; a
directory that is no family directory ends it with 1 and why."""

import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import MENU, Board, build_dir_from_argv, fire_board, sit_down, wait_until  # noqa: E402
from ircserver import IrcClient, IrcServer  # noqa: E402
from test_relay import Relay, configure  # noqa: E402


def who(board, *args):
    return subprocess.run([board.program, "who"] + list(args), capture_output=True, text=True, timeout=30)


def listing(board):
    return sorted(os.listdir(board.program_dir))


def main():
    build = build_dir_from_argv(sys.argv)
    with Board(build, fire_board("Gorvan", "Mirel")) as board:
        board.write_info(1, 0, "Gorvan")
        board.write_info(3, 1, "Mirel")
        gorvan = board.start(1)
        sit_down(gorvan, "`bright red`Fox")  # shown without its colour
        mirel = board.start(3)
        mirel.wait_for(MENU)

        before = listing(board)
        text = who(board, board.program_dir)
        assert text.returncode == 0, text
        lines = text.stdout.splitlines()
        fire = [line for line in lines if line.startswith("  1 ")]
        menu = [line for line in lines if line.startswith("  3 ")]
        assert len(fire) == 1 and fire[0].split()[1:4] == ["Fox", "Gorvan", "Home"], text.stdout
        assert len(menu) == 1 and menu[0].split()[1:3] == ["Mirel", "Home"], text.stdout
        assert "Relay: none runs." in text.stdout, text.stdout

        data = json.loads(who(board, "--json", board.program_dir).stdout)
        assert [(c["node"], c["handle"], c["name"], c["game"]) for c in data["fire"]] == \
            [(1, "Fox", "Gorvan", "Home Game")], data
        assert [(c["node"], c["name"]) for c in data["menu"]] == [(3, "Mirel")], data
        assert all(0 <= c["seconds"] < 120 for c in data["fire"] + data["menu"]), data
        assert data["relay"] == {"state": "none"}, data
        assert listing(board) == before, (before, listing(board))

        # A relay that died: its file is there, held by nobody.
        with open(board.path("TARNIRC.DAT"), "wb") as f:
            f.write(b"\0" * 2048)
        data = json.loads(who(board, board.program_dir, "--json").stdout)
        assert data["relay"]["state"] == "down", data
        assert "Relay: down" in who(board, board.program_dir).stdout

        # The caller gets up: he is at the menu now.
        gorvan.send("/q")
        gorvan.wait_for(MENU)
        data = json.loads(who(board, board.program_dir, "--json").stdout)
        assert data["fire"] == [] and sorted(c["node"] for c in data["menu"]) == [1, 3], data

    # A relay in the channel of a real server, with a person there.
    with Board(build, fire_board("Gorvan", "Mirel")) as board, IrcServer("who.test") as server:
        configure(board, server.port, "TeskW", "North")
        person = IrcClient(server.port, "ann", "#fire")
        relay = Relay(board)
        try:
            relay.wait_log("Joined #fire as TeskW")
            wait_until(lambda: "ann" in json.loads(who(board, "--json", board.program_dir).stdout)
                       ["channel"]["people"], "ann among the channel's people")
            data = json.loads(who(board, "--json", board.program_dir).stdout)
            assert data["relay"]["state"] == "joined" and data["relay"]["channel"] == "#fire", data
            assert data["channel"]["total"] == 1, data
            text = who(board, board.program_dir).stdout
            assert "Relay: joined #fire, 1 there: ann." in text, text
        finally:
            assert relay.stop() == 0
            person.close()
        # Stopped cleanly, it leaves no file: no relay runs.
        assert json.loads(who(board, "--json", board.program_dir).stdout)["relay"] == {"state": "none"}

    # Refusals: each says why, exit code 1.
    with tempfile.TemporaryDirectory() as empty:
        program = os.path.join(build, "tarnwick")
        cases = [
            ([empty], "TARNWICK.CFG"),
            ([os.path.join(empty, "none")], "is not a directory"),
            ([], "Usage: tarnwick who"),
            ([empty, empty], "Usage: tarnwick who"),
        ]
        for args, said in cases:
            result = subprocess.run([program, "who"] + args, capture_output=True, text=True, timeout=30)
            assert result.returncode == 1 and said in result.stderr, (args, result)
        assert os.listdir(empty) == [], os.listdir(empty)
    print("who: ok")


if __name__ == "__main__":
    main()
