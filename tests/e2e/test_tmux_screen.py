"""The chat room on callers' screens of 24, 25 and 50 rows, on tmux: the chat
area ends on the caller's last row and keeps the bar on row 1 however much
arrives, scrolling keys and incoming lines leave no stale text and no blank
row, a line exactly 80 columns wide is followed by the next line on the next
row (for the sender, for the others, in the recap), a prompt on the last row
keeps the bar, and a caller whose window changes size while he sits (a real
telnet client offering NAWS, and a terminal) gets the room at his new size."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (Board, TelnetDoor, Tmux, build_dir_from_argv, check_frame, deliver,  # noqa: E402
                     fire_board, leave, menu_key, row_of, sit_down)

BOARD = fire_board("Gorvan", "Mirel", "Tobin", "Wren")

WIDE = "w" * 62 + "!"  # "Aldra the Bold : " and these: exactly 80 columns


def fill(board, node_number, node, first, count):
    """`count` numbered lines, in batches below the pause after a page."""
    for start in range(first, first + count, 15):
        texts = ["line %d" % n for n in range(start, min(start + 15, first + count))]
        deliver(board, node_number, texts)
        node.wait_for("Mirel : " + texts[-1])


def check_area(node, last, what):
    """The chat area runs to the window's last row: the newest line on the
    row above the cursor, which is on the last row, and the lines before it
    on the rows above, each alone on its row."""
    check_frame(node, what)
    assert node.cursor() == (node.height, 1), "%s: the cursor is not on the last row; %s" % (what, node.describe())
    rows = node.rows()
    for back in range(node.height - 3):
        expected = "Mirel : line %d" % (last - back)
        assert rows[node.height - 2 - back] == expected, "%s: row %d is not %r; %s" % (
            what, node.height - 1 - back, expected, node.describe())


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board, Tmux() as tmux:
        for node, name in ((1, "Gorvan"), (2, "Mirel"), (3, "Tobin"), (4, "Wren")):
            board.write_info(node, node - 1, name)
        gorvan = tmux.start(board, 1, rows=24)
        sit_down(gorvan, "Gorvan")
        mirel = tmux.start(board, 2, rows=50)
        sit_down(mirel, "Aldra the Bold")
        gorvan.wait_for("Aldra the Bold has sat down to chat!")

        # A screenful and more: the area scrolls under the bar, to the last row.
        for number, node, height in ((1, gorvan, 24), (2, mirel, 50)):
            fill(board, number, node, 1, height + 10)
            check_area(node, height + 10, "%d rows after a screenful" % height)

        # The blank three times, then lines: each on a row of its own, with
        # nothing of what stood there before.
        for key in "   ":
            gorvan.send(key)
        gorvan.settle()
        fill(board, 1, gorvan, 100, 25)
        check_area(gorvan, 124, "lines after scrolling")

        # A prompt on the last row leaves the bar alone, and so does a whisper
        # begun there.
        gorvan.send("/h")
        gorvan.wait_for("Enter your new arena handle:")
        check_frame(gorvan, "a prompt on the last row")
        gorvan.send("\r")
        gorvan.send("/w")
        gorvan.wait_for("Whisper to who?")
        gorvan.send("2\r")
        gorvan.wait_for("Private Whisper to Node 2")
        gorvan.send("hush\r\r")
        mirel.wait_for("Gorvan : hush")
        check_frame(gorvan, "after a whisper begun on the last row")
        check_frame(mirel, "after a whisper arrived")

        # A line exactly 80 columns wide: the next line on the next row, for
        # the sender and for the others.
        mirel.send(WIDE + "\r")
        mirel.send("right after\r")
        for node in (gorvan, mirel):
            node.wait_for("Aldra the Bold : right after")
            node.settle()
            wide = row_of(node, "Aldra the Bold : " + WIDE)
            assert row_of(node, "Aldra the Bold : right after") == wide + 1, node.describe()

        # ... and in the recap of a caller who sits down now (25 rows).
        tobin = tmux.start(board, 3)
        sit_down(tobin, "Tobin")
        tobin.wait_for("Aldra the Bold : right after")
        wide = row_of(tobin, "Aldra the Bold : " + WIDE)
        assert row_of(tobin, "Aldra the Bold : right after") == wide + 1, tobin.describe()
        check_frame(tobin, "after the recap")
        fill(board, 3, tobin, 200, 30)
        check_area(tobin, 229, "25 rows after a screenful")

        # A terminal that changes size while its caller sits: the room
        # follows (50 rows to 30).
        mirel.resize(30)
        fill(board, 2, mirel, 300, 40)
        check_area(mirel, 339, "after the window became 30 rows")

        # A telnet caller (Debian's telnet client offers the window size when
        # asked) at 50 rows, then 24 while seated.
        door = TelnetDoor(board, 4)
        try:
            wren = tmux.start(board, 4, rows=50, command="telnet 127.0.0.1 %d" % door.port)
            door.accept()
            sit_down(wren, "Wren")
            fill(board, 4, wren, 400, 60)
            check_area(wren, 459, "telnet at 50 rows")
            wren.resize(24)
            time.sleep(0.5)
            fill(board, 4, wren, 500, 30)
            check_area(wren, 529, "telnet after the window became 24 rows")
            wren.send("/q")
            menu_key(wren, "q", "Connection closed")
            door.process.wait(timeout=30)
            assert door.process.returncode == 0, door.process.returncode
        finally:
            door.close()

        for node in (gorvan, mirel, tobin):
            node.send("/q")
        leave(gorvan, mirel, tobin)
    print("ok")


if __name__ == "__main__":
    main()
