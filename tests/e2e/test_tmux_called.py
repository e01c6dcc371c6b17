"""A caller called by a word of his handle, on tmux: with the handle "Aldra
the Bold", "hi aldra", "ALDRA!" and "a bold move" show the word standing out
(yellow on blue); "the" alone calls nobody."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, Tmux, build_dir_from_argv, fire_board, leave, row_of, two_at_the_fire  # noqa: E402

BOARD = fire_board("Gorvan", "Mirel")
# tmux's own code for the called name's colours: bright yellow on blue.
STANDS_OUT = re.compile(r"\x1b\[[0-9;]*44m([A-Za-z!]+)")


def standing_out(node, text):
    """The words that stand out on the row that shows `text`."""
    row = row_of(node, text)
    return STANDS_OUT.findall(node.styled_rows()[row - 1])


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board, Tmux() as tmux:
        gorvan, mirel = two_at_the_fire(board, tmux)
        for said, words in (("hi aldra, how goes", ["aldra"]), ("ALDRA! over here", ["ALDRA"]),
                            ("the fire of the inn", []), ("a bold move", ["bold"])):
            gorvan.send(said + "\r")
            mirel.wait_for("Gorvan the Greybeard : " + said)
            mirel.settle()
            shown = [w.rstrip("!,") for w in standing_out(mirel, said)]
            assert shown == words, "%r: %r stand out; %s" % (said, shown, mirel.describe())
        gorvan.send("/q")
        mirel.send("/q")
        leave(gorvan, mirel)
    print("ok")


if __name__ == "__main__":
    main()
