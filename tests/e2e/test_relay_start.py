"""The relay's exit code at start-up, which its service unit relies on: a
TARNWICK.CFG that does not let it start ends it with 2 (the unit then does not
start it again), anything else that stops it with 1. No IRC server is needed:
none of these gets as far as connecting."""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, build_dir_from_argv, fire_board  # noqa: E402


def no_server(board):
    pass  # the board maker writes no Relay keywords


def no_nodes(board):
    path = board.path("TARNWICK.CFG")
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    with open(path, "wb") as f:
        f.write((re.sub(r"(?m)^Nodes .*$", "Nodes 0", text) + "RelayServer 127.0.0.1\r\n").encode("latin-1"))


def no_file(board):
    os.remove(board.path("TARNWICK.CFG"))


CASES = [
    # (what is wrong, how the board is spoilt, exit code, what standard error names)
    ("no RelayServer", no_server, 2, "RelayServer"),
    ("Nodes 0", no_nodes, 2, "no nodes"),
    ("no TARNWICK.CFG", no_file, 2, "TARNWICK.CFG is not there"),
]


def main():
    build = build_dir_from_argv(sys.argv)
    for what, spoil, code, said in CASES:
        with Board(build, fire_board("Gorvan", "Mirel")) as board:
            spoil(board)
            result = subprocess.run([board.program, "relay", board.program_dir], capture_output=True,
                                    text=True, timeout=30)
            assert result.returncode == code and said in result.stderr, (what, result)
    # A directory that is not there is no configuration error of the board.
    result = subprocess.run([os.path.join(build, "tarnwick"), "relay", "/nonexistent/board"],
                            capture_output=True, text=True, timeout=30)
    assert result.returncode == 1 and "is not a directory" in result.stderr, result
    print("relay start: ok")


if __name__ == "__main__":
    main()
