"""End-to-end harness on tmux, a second, independent terminal emulator beside
pyte (harness.py). pyte ignores the cursor save and restore codes (ESC[s,
ESC[u) that the chat room's bar redraw uses, so cursor faults show only here.

    from harness import Board
    from tmux_harness import Tmux

    with Board(build_dir) as board, Tmux() as tmux:
        board.write_info(1, account=0, first_name="Gorvan")
        node = tmux.start(board, 1)          # a pane of 80 x 25, like the caller's screen
        node.wait_for("Welcome to our Tarnwick Chat")
        node.send("q")
        assert node.wait_exit() == 0

Each Tmux is a tmux server of its own (its own socket, no user configuration,
no status line), so tests neither see nor disturb any other tmux. A node is
one window; tmux keeps it after the program ends so that its last screen can
be read, and the shell that started the program notes its exit code. tmux speaks UTF-8 to its panes: remote callers are
started with the kit's RemoteUTF8 switch on (see Tmux.start), so that the
code-page-437 glyphs reach tmux as characters of one column each.
"""

import os
import shutil
import subprocess
import tempfile
import time

ROWS, COLS = 25, 80
TIMEOUT = 30.0


class Tmux:
    """A private tmux server."""

    _count = 0

    def __init__(self):
        Tmux._count += 1
        self.socket = "tarnwick-e2e-%d-%d" % (os.getpid(), Tmux._count)
        self.scratch = tempfile.mkdtemp(prefix="tarnwick-tmux-")
        self.config = os.path.join(self.scratch, "tmux.conf")
        with open(self.config, "w") as f:
            f.write("set -g status off\n"
                    "set -g remain-on-exit on\n"
                    "set -g history-limit 0\n"
                    "set -g escape-time 0\n")
        self.nodes = []
        self.sessions = 0
        self.main_session = False

    def run(self, *args, check=True):
        """A tmux command on this server; its standard output."""
        result = subprocess.run(["tmux", "-L", self.socket, "-f", self.config] + list(args),
                                capture_output=True, text=True)
        if check and result.returncode != 0:
            raise AssertionError("tmux %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def start(self, board, node, game=0, args=None, env=None, utf8=True, rows=ROWS, command=None):
        """Starts the program for `node` in a new window, as Board.start does.
        With `utf8`, the board's TARNWICK.CFG gets RemoteUTF8 on (once). A
        window of other than 25 rows is a session of its own, of that size.
        `command` runs instead of the program (a telnet client, say)."""
        if utf8:
            config = board.path("TARNWICK.CFG")
            with open(config, "rb") as f:
                text = f.read()
            if b"RemoteUTF8" not in text:
                with open(config, "ab") as f:
                    f.write(b"\r\nRemoteUTF8 yes\r\n")
        if args is None:
            args = [str(node), board.game_dirs[game]]
        environment = {"LANG": "C.UTF-8", "TERM": "ansi"}
        environment.update(env or {})
        # The shell notes the program's exit code in a file: tmux learns it
        # only once it has reaped the process, which on a loaded machine can
        # come long after the pane went dead.
        status_file = os.path.join(self.scratch, "status.%d" % len(self.nodes))
        program = command or "env %s %s %s" % (
            " ".join("%s=%s" % (k, _quote(v)) for k, v in environment.items()), _quote(board.program),
            " ".join(_quote(a) for a in args))
        command = "cd %s && %s; echo $? > %s.new && mv %s.new %s" % (
            _quote(board.program_dir), program, _quote(status_file), _quote(status_file), _quote(status_file))
        # Panes are named by their id (%N), which no window name can shadow.
        if rows != ROWS:
            self.sessions += 1
            pane_id = self.run("new-session", "-d", "-P", "-F", "#{pane_id}", "-x", str(COLS), "-y", str(rows),
                               "-s", "e2e%d" % self.sessions, command)
        elif not self.nodes or not self.main_session:
            self.main_session = True
            pane_id = self.run("new-session", "-d", "-P", "-F", "#{pane_id}", "-x", str(COLS), "-y", str(ROWS),
                               "-s", "e2e", command)
        else:
            pane_id = self.run("new-window", "-d", "-P", "-F", "#{pane_id}", "-t", "e2e", command)
        pane = TmuxNode(self, pane_id.strip(), status_file, rows)
        self.nodes.append(pane)
        return pane

    def close(self):
        self.run("kill-server", check=False)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def _quote(text):
    return "'" + str(text).replace("'", "'\\''") + "'"


class TmuxNode:
    """One caller's window: keys in, rows and cursor out."""

    def __init__(self, tmux, target, status_file, rows=ROWS):
        self.tmux = tmux
        self.target = target
        self.status_file = status_file
        self.height = rows

    def resize(self, rows):
        """The window becomes `rows` high, as a caller's window changes size."""
        self.tmux.run("resize-window", "-t", self.target, "-x", str(COLS), "-y", str(rows))
        self.height = rows

    # --- reading the screen ---------------------------------------------------

    def rows(self):
        """The window's rows (25 unless started otherwise) as tmux shows
        them, without trailing blanks."""
        text = self.tmux.run("capture-pane", "-p", "-t", self.target)
        rows = [line.rstrip() for line in text.split("\n")[:self.height]]
        return rows + [""] * (self.height - len(rows))

    def row(self, number):
        """Row 1..the window's last."""
        return self.rows()[number - 1]

    def text(self):
        return "\n".join(self.rows())

    def cursor(self):
        """The cursor as (row, column), 1-based."""
        x, y = self.tmux.run("display-message", "-p", "-t", self.target, "#{cursor_x} #{cursor_y}").split()
        return int(y) + 1, int(x) + 1

    def describe(self):
        row, col = self.cursor()
        numbered = ["%2d|%s" % (i + 1, line) for i, line in enumerate(self.rows())]
        return "cursor at row %d, column %d; the screen shows:\n%s" % (row, col, "\n".join(numbered))

    def wait_for(self, pattern, timeout=TIMEOUT):
        """Waits until the screen shows `pattern` (a text, or a compiled
        regular expression); raises AssertionError with the screen when not."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.text()
            if pattern.search(screen) if hasattr(pattern, "search") else pattern in screen:
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %r; %s" % (pattern, self.describe()))
            if self.ended():
                raise AssertionError("the program ended before %r; %s" % (pattern, self.describe()))
            time.sleep(0.05)

    def settle(self, quiet=0.6, timeout=TIMEOUT):
        """Waits until screen and cursor have not changed for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last = None
        since = time.monotonic()
        while time.monotonic() < deadline:
            now = (self.text(), self.cursor())
            if now != last:
                last = now
                since = time.monotonic()
            elif time.monotonic() - since >= quiet:
                return
            time.sleep(0.05)

    # --- typing -----------------------------------------------------------------

    def send(self, keys):
        """Sends the bytes of `keys` (text is encoded as UTF-8) exactly."""
        data = keys.encode("utf-8") if isinstance(keys, str) else bytes(keys)
        if data:
            self.tmux.run("send-keys", "-t", self.target, "-H", *["%02x" % b for b in data])

    # --- the end ------------------------------------------------------------------

    def ended(self):
        return os.path.exists(self.status_file)

    def wait_exit(self, timeout=TIMEOUT):
        """The program's exit code once it has ended."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.ended():
                with open(self.status_file) as f:
                    return int(f.read().strip())
            time.sleep(0.05)
        raise AssertionError("the program did not end; %s" % self.describe())
