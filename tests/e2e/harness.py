"""End-to-end harness: a board laid out in a temporary directory, nodes of the
program running on pseudo-terminals, and the screen each caller sees, read
through an independent terminal emulator (pyte, 80 x 25).

    from harness import Board

    with Board(build_dir) as board:             # tests/support/default-board.txt
        board.write_info(1, account=0, first_name="Gorvan")
        node = board.start(1)
        node.wait_for("Welcome to our Tarnwick Chat")
        node.send("q")
        assert node.wait_exit() == 0

The program is installed the way a sysop installs it: a link to
build/tarnwick and the default screens in the board's program directory,
whose TARNWICK.CFG the board maker writes. Timeouts are generous: these tests
check behaviour, not speed.

The title menu throws away keys typed while its screen is still being sent,
as a menu should: let the screen settle (node.settle()) before typing at it.
"""

import codecs
import os
import re
import shutil
import subprocess
import tempfile
import time

import pexpect
import pyte

ROWS, COLS = 25, 80
TIMEOUT = 30.0

# The small board the tests lay out unless they bring their own, shared with
# the C++ tests' fixture.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                       "default-board.txt"), encoding="latin-1") as _board_file:
    DEFAULT_BOARD = _board_file.read()

SCREEN_SUFFIXES = (".ANS", ".ASC", ".RIP", ".ART")


class Board:
    """A board in a temporary directory: the program directory and one LORD
    directory per game, laid out by build/boardmaker from a description."""

    def __init__(self, build_dir, description=DEFAULT_BOARD, program="tarnwick"):
        self.build_dir = os.path.abspath(build_dir)
        self.root = tempfile.mkdtemp(prefix="tarnwick-e2e-")
        self.nodes = []
        desc_path = os.path.join(self.root, "board.txt")
        with open(desc_path, "w") as f:
            f.write(description)
        subprocess.run([os.path.join(self.build_dir, "boardmaker"), desc_path, self.root + "/"],
                       check=True, capture_output=True)
        sub = re.search(r"^\s*program\s*=\s*(\S+)", description, re.M)
        self.program_dir = os.path.join(self.root, sub.group(1) if sub else "TARNWICK") + "/"
        self.game_dirs = [os.path.join(self.root, d) + "/"
                          for d in re.findall(r"^\s*dir\s*=\s*(\S+)", description, re.M)]
        # Installed as a sysop would: a link to the program and the screens.
        self.program = os.path.join(self.program_dir, program)
        os.symlink(os.path.join(self.build_dir, "tarnwick"), self.program)
        for name in os.listdir(self.build_dir):
            if name.upper().endswith(SCREEN_SUFFIXES):
                shutil.copy(os.path.join(self.build_dir, name), self.program_dir)

    # --- files ---------------------------------------------------------------

    def path(self, name):
        """A file in the program directory."""
        return os.path.join(self.program_dir, name)

    def game_path(self, name, game=0):
        return os.path.join(self.game_dirs[game], name)

    def exists(self, name):
        return os.path.exists(self.path(name))

    def write_info(self, node, account, first_name, last_name="", handle=None, terminal="ansi",
                   time_left=60, port="1", rate_a=38400, rate_b=38400, line12="INTERNAL",
                   line13="LORD", fairy=False, clean_mode=False, game=0, lines=None):
        """LORD's hand-off file INFO.<node> for one caller. Port "0" is a
        local session (the kit then draws its status line at the bottom).
        `lines` replaces whole lines: {line number: text}."""
        level, rip = {"ascii": ("1", "RIP NO"), "ansi": ("3", "RIP NO"), "rip": ("5", "RIP YES")}[terminal]
        lines_out = [str(account), level, rip, "FAIRY YES" if fairy else "FAIRY NO", str(time_left),
                 handle if handle is not None else first_name, first_name, last_name, port,
                 str(rate_a), str(rate_b), line12, line13, "CLEAN MODE ON" if clean_mode else "CLEAN MODE OFF"]
        for number, text in (lines or {}).items():
            lines_out[number - 1] = text
        with open(self.game_path("INFO.%s" % node, game), "wb") as f:
            f.write(("\r\n".join(lines_out) + "\r\n").encode("cp437"))

    def read_info(self, node, game=0):
        """INFO.<node> as LORD reads it back: its lines, and whether every line
        ended in CR LF."""
        with open(self.game_path("INFO.%s" % node, game), "rb") as f:
            data = f.read()
        text = data.decode("cp437")
        crlf = text.endswith("\r\n") and text.count("\n") == text.count("\r\n")
        return text.replace("\r\n", "\n").split("\n")[:-1], crlf

    def write_presence(self, node, name, title="Another Teskara Module", account=0):
        """QOR_IGMS.<node> as another module of the family writes it."""
        record = name.encode("cp437")[:20].ljust(21, b"\0") + title.encode("cp437")[:39].ljust(40, b"\0")
        record += (account & 0xFFFF).to_bytes(2, "little")
        with open(self.path("QOR_IGMS.%s" % node), "wb") as f:
            f.write(record)

    def read_actions(self, node):
        """The texts of the records waiting in ACTION.<node> (392 bytes each:
        three 120-byte texts, then the changes)."""
        try:
            with open(self.path("ACTION.%s" % node), "rb") as f:
                data = f.read()
        except FileNotFoundError:
            return []
        texts = []
        for start in range(0, len(data) - len(data) % 392, 392):
            record = data[start:start + 392]
            texts.append([record[i * 120:(i + 1) * 120].split(b"\0")[0].decode("cp437") for i in range(3)])
        return texts

    # --- nodes ---------------------------------------------------------------

    def start(self, node, game=0, args=None, env=None, encoding=None):
        """Starts the program for node `node` as LORD does: the node number and
        the game's LORD directory on the command line, in the program
        directory. `encoding` is how the caller's terminal decodes bytes:
        code page 437 by default, UTF-8 for a local session on a UTF-8 console."""
        if args is None:
            args = [str(node), self.game_dirs[game]]
        session = Node(self.program, args, cwd=self.program_dir, env=env, encoding=encoding)
        self.nodes.append(session)
        return session

    def close(self):
        for session in self.nodes:
            session.kill()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Node:
    """One caller: the program on a pseudo-terminal and what his screen shows."""

    def __init__(self, program, args, cwd, env=None, encoding=None):
        environment = dict(os.environ)
        environment.setdefault("LANG", "C.UTF-8")
        environment["TERM"] = "ansi"
        if env:
            environment.update(env)
        self.encoding = encoding or "cp437"
        self.screen = pyte.Screen(COLS, ROWS)
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder(self.encoding)(errors="replace")
        self.raw = bytearray()
        self.child = pexpect.spawn(program, args, cwd=cwd, env=environment, dimensions=(ROWS, COLS),
                                   encoding=None, timeout=TIMEOUT)
        self.status = None

    # --- reading the screen ---------------------------------------------------

    def pump(self, timeout=0.05):
        """Feeds whatever the program sent to the emulator; False at the end."""
        try:
            data = self.child.read_nonblocking(65536, timeout=timeout)
        except pexpect.TIMEOUT:
            return True
        except (pexpect.EOF, OSError):
            return False
        self.raw.extend(data)
        self.stream.feed(self.decoder.decode(data))
        return True

    def rows(self):
        return [line.rstrip() for line in self.screen.display]

    def row(self, number):
        """Row 1..25 of the caller's screen, without trailing blanks."""
        return self.screen.display[number - 1].rstrip()

    def text(self):
        return "\n".join(self.rows())

    def wait_for(self, pattern, timeout=TIMEOUT):
        """Waits until the screen shows `pattern` (a text, or a compiled regular
        expression); raises AssertionError with the screen when it does not."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.text()
            if (pattern.search(screen) if hasattr(pattern, "search") else pattern in screen):
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %r; the screen shows:\n%s" % (pattern, screen))
            if not self.pump(0.1):
                if not (pattern.search(self.text()) if hasattr(pattern, "search") else pattern in self.text()):
                    raise AssertionError("the program ended before %r; the screen shows:\n%s"
                                         % (pattern, self.text()))

    def settle(self, quiet=0.5, timeout=TIMEOUT):
        """Reads until the program has sent nothing for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        last = len(self.raw)
        quiet_since = time.monotonic()
        while time.monotonic() < deadline:
            if not self.pump(0.05):
                return
            if len(self.raw) != last:
                last = len(self.raw)
                quiet_since = time.monotonic()
            elif time.monotonic() - quiet_since >= quiet:
                return

    # --- typing ---------------------------------------------------------------

    def send(self, keys):
        self.child.send(keys.encode("cp437") if isinstance(keys, str) else keys)

    # --- the end ----------------------------------------------------------------

    def wait_exit(self, timeout=TIMEOUT):
        """The exit code once the program has ended (reading its last output)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.pump(0.1)
            if not self.child.isalive():
                while self.pump(0.05):
                    if not self.child.isalive() and self.child.eof():
                        break
                self.status = self.child.exitstatus
                return self.status
        raise AssertionError("the program did not end; the screen shows:\n%s" % self.text())

    def hang_up(self, timeout=TIMEOUT):
        """Drops the connection as a modem does: the terminal goes away under
        the program. Returns its exit code."""
        os.close(self.child.child_fd)
        self.child.child_fd = -1
        self.child.ptyproc.fd = -1
        self.child.ptyproc.closed = True
        self.child.closed = True
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            pid, status = os.waitpid(self.child.pid, os.WNOHANG)
            if pid:
                self.child.ptyproc.terminated = True
                self.status = os.waitstatus_to_exitcode(status)
                return self.status
            time.sleep(0.05)
        raise AssertionError("the program did not end after the hang-up")

    def kill(self):
        try:
            if self.child.isalive():
                self.child.terminate(force=True)
        except Exception:
            pass


def build_dir_from_argv(argv):
    """The build directory the CTest entry passes as the first argument."""
    if len(argv) > 1:
        return argv[1]
    return os.environ.get("TW_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
