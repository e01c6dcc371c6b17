"""A board whose sysop raises Nodes while a caller sits at the fire: the
configuration program saves the new number (keeping the sysop's own lines),
a caller on the new node may then visit, and the node seated before the change
delivers his lines to the new node and says in its log that it read the file
again."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, build_dir_from_argv, fire_board, sit_down  # noqa: E402


def read_text(path):
    with open(path, "rb") as f:
        return f.read().decode("latin-1")


def set_nodes_line(board, number):
    """The board's TARNWICK.CFG with Nodes `number` and the log on."""
    path = board.path("TARNWICK.CFG")
    text = re.sub(r"(?m)^Nodes .*$", "Nodes %d" % number, read_text(path).replace("\r\n", "\n"))
    # With the log on, which the board maker turns off.
    text = text.replace("\nDisableLogging\n", "\n;DisableLogging\n")
    with open(path, "wb") as f:
        f.write(text.replace("\n", "\r\n").encode("latin-1"))


def main():
    with Board(build_dir_from_argv(sys.argv), fire_board("Gorvan", "Mirel")) as board:
        set_nodes_line(board, 3)
        board.configure("; the sysop's own", "InactivityTimeout 600")
        board.write_info(1, 0, "Gorvan")
        board.write_info(4, 1, "Mirel")

        # Node 4 is no node of this board yet.
        refused = board.start(4)
        assert refused.wait_exit() == 1
        assert "Node 4 is not one of this board's nodes" in refused.text(), refused.text()

        gorvan = board.start(1)
        sit_down(gorvan)

        # The sysop raises Nodes with the configuration program.
        config = board.start(0, args=["config"])
        config.wait_for("Quit Configuration")
        config.send("5")
        config.wait_for("Enter the Total Number of Nodes:")
        config.send("4\r")
        config.wait_for("Total Number of Nodes: 4")
        config.send("q")
        config.wait_for("Save any changes")
        config.send("y")
        assert config.wait_exit() == 0
        assert "Nodes is 4 now: the running nodes and relay take it at once, restart nothing." \
            in config.text(), config.text()
        saved = read_text(board.path("TARNWICK.CFG"))
        assert "\r\nNodes 4\r\n" in saved and "; the sysop's own\r\nInactivityTimeout 600\r\n" in saved, saved

        mirel = board.start(4)
        sit_down(mirel)
        gorvan.wait_for("Mirel has sat down to chat!")
        gorvan.send("the fire is warm\r")
        mirel.wait_for("Gorvan : the fire is warm")
        mirel.send("it is\r")
        gorvan.wait_for("Mirel : it is")

        log = read_text(board.path("TARNW001.LOG"))
        assert "changed: its settings are read again" in log and "Nodes 3 -> 4" in log, log


if __name__ == "__main__":
    main()
