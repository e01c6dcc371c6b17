"""LiveTyping on tmux, which follows the cursor as a caller's terminal does:
a line that arrives while a caller is halfway through his own appears above
it, and his unfinished line is drawn again below, intact, the cursor after
it; a word that crosses the 70th character starts the next line, already
typed. Then a newcomer sits down and sees what was said, oldest first."""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, build_dir_from_argv, TIMEOUT  # noqa: E402

BOARD = """
[board]
nodes = 4
polltime = 50
live_typing = yes

[game]
dir = LORD
name = Home Game

[player]
name = Gorvan
hit_points = 20

[player]
name = Mirel
hit_points = 20

[player]
name = Tobin
hit_points = 20
"""

ROWS, COLS = 25, 80
MENU = "Welcome to our Tarnwick Chat"
BAR = "Use /? for a menu of commands."


class Tmux:
    """A tmux server of our own (own socket, no user configuration, no status
    line); each node is a window of 80 x 25."""

    def __init__(self):
        self.socket = "tarnwick-live-%d" % os.getpid()
        fd, self.config = tempfile.mkstemp(prefix="tarnwick-tmux-", suffix=".conf")
        with os.fdopen(fd, "w") as f:
            f.write("set -g status off\nset -g remain-on-exit on\nset -g history-limit 0\n"
                    "set -g escape-time 0\n")
        self.windows = 0

    def run(self, *args):
        result = subprocess.run(["tmux", "-L", self.socket, "-f", self.config] + list(args),
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise AssertionError("tmux %s: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def start(self, board, node):
        # tmux speaks UTF-8 to its panes: the kit translates code page 437.
        with open(board.path("TARNWICK.CFG"), "rb") as f:
            if b"RemoteUTF8" not in f.read():
                with open(board.path("TARNWICK.CFG"), "ab") as out:
                    out.write(b"RemoteUTF8 yes\r\n")
        command = "cd '%s' && exec env LANG=C.UTF-8 TERM=ansi '%s' %d '%s'" % (
            board.program_dir, board.program, node, board.game_dirs[0])
        name = "node%d" % node
        if self.windows == 0:
            self.run("new-session", "-d", "-x", str(COLS), "-y", str(ROWS), "-s", "live", "-n", name, command)
        else:
            self.run("new-window", "-d", "-t", "live", "-n", name, command)
        self.windows += 1
        return Pane(self, "live:" + name)

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)
        os.remove(self.config)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Pane:
    def __init__(self, tmux, target):
        self.tmux, self.target = tmux, target

    def rows(self):
        lines = [line.rstrip() for line in self.tmux.run("capture-pane", "-p", "-t", self.target).split("\n")]
        return (lines + [""] * ROWS)[:ROWS]

    def cursor(self):
        x, y = self.tmux.run("display-message", "-p", "-t", self.target, "#{cursor_x} #{cursor_y}").split()
        return int(y) + 1, int(x) + 1

    def describe(self):
        row, col = self.cursor()
        return "cursor at row %d, column %d; the screen shows:\n%s" % (
            row, col, "\n".join("%2d|%s" % (i + 1, line) for i, line in enumerate(self.rows())))

    def wait_for(self, text, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while text not in "\n".join(self.rows()):
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %r; %s" % (text, self.describe()))
            time.sleep(0.05)

    def settle(self, quiet=0.6):
        last, since = None, time.monotonic()
        deadline = since + TIMEOUT
        while time.monotonic() < deadline:
            now = (self.rows(), self.cursor())
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return
            time.sleep(0.05)

    def send(self, keys):
        self.tmux.run("send-keys", "-t", self.target, "-H", *["%02x" % b for b in keys.encode("cp437")])

    def row_of(self, text):
        """The last row (1-based) that holds `text`."""
        found = [i + 1 for i, line in enumerate(self.rows()) if text in line]
        assert found, "%r is not on the screen; %s" % (text, self.describe())
        return found[-1]


def sit_down(pane):
    pane.wait_for(MENU)
    for _ in range(int(TIMEOUT // 5)):  # the menu drops keys typed while it is drawn
        pane.settle(0.3)
        pane.send("s")
        try:
            pane.wait_for("Enter the handle you want to use", timeout=5)
            break
        except AssertionError:
            continue
    pane.send("\r")
    pane.wait_for("Press any key to continue")
    pane.send("x")
    pane.wait_for(BAR)
    pane.settle()


def assert_typing_below(pane, arrived, typed):
    """`arrived` stands on a row above the unfinished line, which reads
    "Send: " and `typed` and nothing else, with the cursor right after it."""
    pane.wait_for(arrived)
    pane.settle()
    send_row = pane.row_of("Send: ")
    assert pane.rows()[send_row - 1] == "Send: " + typed, pane.describe()
    assert pane.row_of(arrived) < send_row, pane.describe()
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
