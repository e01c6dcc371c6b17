"""LiveTyping on tmux, which follows the cursor as a caller's terminal does:
a line that arrives while a caller is halfway through his own appears above
it, and his unfinished line is drawn again below, intact, the cursor after
it; a word that crosses the 70th character starts the next line, already
typed. Then a newcomer sits down and sees what was said, oldest first."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, Tmux, build_dir_from_argv, fire_board, row_of, sit_down  # noqa: E402

BOARD = fire_board("Gorvan", "Mirel", "Tobin", options=["live_typing = yes"])


def assert_typing_below(pane, arrived, typed):
    """`arrived` stands on a row above the unfinished line, which reads
    "Send: " and `typed` and nothing else, with the cursor right after it."""
    pane.wait_for(arrived)
    pane.settle()
    send_row = row_of(pane, "Send: ")
    assert pane.rows()[send_row - 1] == "Send: " + typed, pane.describe()
    assert row_of(pane, arrived) < send_row, pane.describe()
    assert pane.cursor() == (send_row, len("Send: " + typed) + 1), pane.describe()


def main():
    build = build_dir_from_argv(sys.argv)
    with Board(build, BOARD) as board, Tmux() as tmux:
        for node, (account, name) in enumerate([(0, "Gorvan"), (1, "Mirel"), (2, "Tobin")], start=1):
            board.write_info(node, account=account, first_name=name)
        gorvan = tmux.start(board, 1)
        sit_down(gorvan)
        mirel = tmux.start(board, 2)  # after, or his arrival would wait on Gorvan's menu
        sit_down(mirel)
        gorvan.wait_for("Mirel has sat down to chat!")

        # Halfway through a line, another caller's line arrives.
        half = "I was just about to say"
        mirel.send(half)
        mirel.wait_for("Send: " + half)
        gorvan.send("hello from the fire\r")
        assert_typing_below(mirel, "Gorvan : hello from the fire", half)
        mirel.send(" that it is cold\r")
        gorvan.wait_for("Mirel : " + half + " that it is cold")

        # The 70th character falls inside a word: the line goes up to the last
        # blank, and the word waits on the next line, already typed.
        mirel.send("x" * 60 + " abcdefghi")
        gorvan.wait_for("Mirel : " + "x" * 60)
        gorvan.settle()
        assert "abcdefghi" not in "\n".join(gorvan.rows()), gorvan.describe()
        # His own line comes back (echo) above the carried word.
        assert_typing_below(mirel, "Mirel : " + "x" * 60, "abcdefghi")
        mirel.send("j\r")
        gorvan.wait_for("Mirel : abcdefghij")

        # A newcomer sees what was said before he came, oldest first.
        tobin = tmux.start(board, 3)
        sit_down(tobin)
        rows = tobin.rows()
        said = ["Earlier at the fire:", "Gorvan : hello from the fire", "Mirel : " + half + " that it is cold",
                "Mirel : " + "x" * 60, "Mirel : abcdefghij"]
        at = [next((i for i, line in enumerate(rows) if line == text), None) for text in said]
        assert None not in at and at == sorted(at) and at[-1] - at[0] == len(said) - 1, tobin.describe()
    print("ok")


if __name__ == "__main__":
    main()
