"""The chat room on tmux, which follows the cursor codes that pyte ignores:
after every prompt, scroll and incoming line the cursor stays in the chat
area (row 3 and below), the bar keeps row 1 and row 2 stays blank, a prompt
starts at the beginning of its own row and erasing it leaves the rows above
as they were. Also: the menu's inactivity warning stands on a clean row, and
a plain-text caller's prompt after a restored screen starts on its own row
without a form-feed glyph. (What waits out the room's timers in real time is
in test_tmux_room_timers.py.)"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (MENU, Board, Tmux, build_dir_from_argv, check_frame, deliver, fire_board,  # noqa: E402
                     leave, menu_key, row_of, sit_down)

BOARD = fire_board("Gorvan", "Mirel", "Tobin", "Wren", far_player="Quill")
# The menu's caller gets a limit of 14 seconds: the warning, 10 seconds
# before the end, comes after 4, once the menu has long been drawn.
INACTIVITY = 14


def check_prompt(node, keys, prompt, answer):
    """A prompt starts at column 1 of the row the cursor was on and leaves the
    rows above it alone."""
    node.settle()
    before = node.rows()
    row, col = node.cursor()
    assert col == 1, "the cursor is not at the start of a row before %r; %s" % (keys, node.describe())
    node.send(keys)
    node.wait_for(prompt)
    node.settle()
    now_row, _ = node.cursor()
    shown = node.rows()
    prompt_row = row_of(node, prompt)
    assert shown[prompt_row - 1].startswith(prompt), "%r is not at column 1; %s" % (prompt, node.describe())
    assert prompt_row == now_row, "the cursor is not on the prompt's row; %s" % node.describe()
    # Rows above the prompt are untouched, unless the screen scrolled up.
    shift = row - prompt_row
    for r in range(3, prompt_row):
        assert shown[r - 1] == before[r - 1 + shift], (
            "row %d changed under %r: %r became %r; %s" % (r, keys, before[r - 1 + shift], shown[r - 1],
                                                           node.describe()))
    node.send(answer)
    check_frame(node, "after %r" % prompt, bar=False)


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board, Tmux() as tmux:
        board.write_info(1, 0, "Gorvan")
        board.write_info(2, 1, "Mirel")
        board.write_info(3, 2, "Tobin", terminal="ascii")
        board.write_info(4, 3, "Wren")
        gorvan = tmux.start(board, 1)
        sit_down(gorvan, "Gorvan the Greybeard")
        mirel = tmux.start(board, 2)
        sit_down(mirel, "Aldra the Bold")
        gorvan.wait_for("Aldra the Bold has sat down to chat!")
        check_frame(gorvan, "after an arrival notice")

        # Incoming lines: each on its own row from column 1, the cursor on the
        # row after it.
        for text in ("psst, the dragon is a myth", "and the inn has no cellar"):
            mirel.send(text + "\r")
            line = "Aldra the Bold : " + text
            gorvan.wait_for(line)
            check_frame(gorvan, "after an incoming line")
            row = row_of(gorvan, line)
            assert gorvan.row(row) == line, gorvan.describe()
            assert gorvan.cursor() == (row + 1, 1), gorvan.describe()

        # The slash prompt and the prompts after it, again and again: each
        # starts on its own row and the chat above it stays readable.
        for n in range(3):
            check_prompt(gorvan, "/h", "Enter your new arena handle:", "\r")
            check_prompt(gorvan, "/p", "Page which player", "q\r")
            mirel.send("still here %d\r" % n)
            gorvan.wait_for("Aldra the Bold : still here %d" % n)
            check_frame(gorvan, "after a line between prompts")

        # Scrolling with the blank and "2" never takes the cursor above row 3,
        # and what is typed next is shown in the chat area on every screen.
        for key in " 2" * 15:
            gorvan.send(key)
        check_frame(gorvan, "after scrolling")
        gorvan.send("after the scrolling\r")
        for node in (gorvan, mirel):
            node.wait_for("Gorvan the Greybeard : after the scrolling")
            check_frame(node, "after a line that follows scrolling")
            assert row_of(node, "Gorvan the Greybeard : after the scrolling") >= 3, node.describe()

        # Many lines scroll the whole screen; the bar comes back. Each line
        # arrives in a pass of its own, put straight into the inbox: a real
        # sender's pace is waited out in test_tmux_room_timers.py.
        for n in range(26):
            deliver(board, 1, ["line %d" % n], sender="Aldra the Bold")
        gorvan.wait_for("Aldra the Bold : line 25")
        check_frame(gorvan, "after the screen scrolled")
        check_prompt(gorvan, "/h", "Enter your new arena handle:", "\r")

        gorvan.send("/q")
        mirel.send("/q")
        leave(gorvan, mirel)

        # Plain text: a prompt after a restored screen starts on its own row,
        # and a cleared screen shows no form-feed glyph.
        tobin = tmux.start(board, 3)
        menu_key(tobin, "p", "Page which player")
        tobin.send("quill\r")
        tobin.wait_for("Send a personal page")
        tobin.settle()
        page = row_of(tobin, "Send a personal page")
        assert tobin.row(page).startswith("Send a personal page"), tobin.describe()
        assert "\u2640" not in tobin.text(), tobin.describe()
        tobin.send("n")
        leave(tobin)

        # At the menu the warning stands on a row of its own. (The end of the
        # call after the limit is waited out in test_tmux_room_timers.py.)
        board.configure("InactivityTimeout %d" % INACTIVITY)
        wren = tmux.start(board, 4)
        wren.wait_for(MENU)
        wren.wait_for("Are you still there?", timeout=INACTIVITY)
        warning = row_of(wren, "Are you still there?")
        assert wren.row(warning) == "Are you still there? Press a key, or the call ends in 10 seconds.", \
            wren.describe()
        leave(wren)
    print("ok")


if __name__ == "__main__":
    main()
