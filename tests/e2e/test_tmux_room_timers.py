"""The chat room's timers on tmux, waited out in real time (ctest label
`slow`; the rules themselves are proven on the kit's simulated clock in the
unit tests): a caller who sends at the board's pace (a burst of five, then
one a second) is never refused and his lines arrive in order; a caller who
only listens while lines arrive is neither warned nor thrown out past the
inactivity limit; at the title menu the warning comes 10 seconds before the
limit and the call ends with errorlevel 4."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import MENU, Board, Tmux, build_dir_from_argv, fire_board, leave, row_of, two_at_the_fire  # noqa: E402

BOARD = fire_board("Gorvan", "Mirel", "Wren")
INACTIVITY = 20  # seconds at the fire; the warning comes 10 seconds before the end
MENU_INACTIVITY = 14  # seconds at the menu: the warning after 4, once the menu is drawn


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board, Tmux() as tmux:
        board.configure("InactivityTimeout %d" % INACTIVITY)
        board.write_info(3, 2, "Wren")
        gorvan, mirel = two_at_the_fire(board, tmux)
        listening = time.monotonic()  # Gorvan types nothing from here on

        # A caller may send a burst of five, then one a second: after the
        # burst each line waits for the one before to arrive and for a second
        # more. None is refused.
        for n in range(26):
            mirel.send("line %d\r" % n)
            if n >= 4:
                gorvan.wait_for("Aldra the Bold : line %d" % n)
                time.sleep(1.05)
        gorvan.wait_for("Aldra the Bold : line 25")
        assert "Not sent" not in mirel.text(), mirel.describe()

        # Mirel talks on. Lines that arrive for a listener keep him at the
        # fire past the limit.
        while time.monotonic() < listening + INACTIVITY + 4:
            mirel.send("talking on\r")
            time.sleep(1.5)
        assert not gorvan.ended(), "the listener was thrown out; %s" % gorvan.describe()
        assert "Are you still there?" not in gorvan.text(), gorvan.describe()
        gorvan.send("/q")
        mirel.send("/q")
        leave(gorvan, mirel)

        # At the menu: the warning, then the end of the call after the limit.
        board.configure("InactivityTimeout %d" % MENU_INACTIVITY)
        started = time.monotonic()
        wren = tmux.start(board, 3)
        wren.wait_for(MENU)
        wren.wait_for("Are you still there?", timeout=MENU_INACTIVITY + 10)
        assert wren.row(row_of(wren, "Are you still there?")).startswith("Are you still there?"), wren.describe()
        status = wren.wait_exit(timeout=MENU_INACTIVITY + 10)
        assert status == 4, "errorlevel %r; %s" % (status, wren.describe())
        assert time.monotonic() - started >= MENU_INACTIVITY, "the call ended before its limit"
    print("ok")


if __name__ == "__main__":
    main()
