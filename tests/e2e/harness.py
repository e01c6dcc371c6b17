"""End-to-end harness: a board laid out in a temporary directory, nodes of the
program running on pseudo-terminals, and the screen each caller sees, read
through an independent terminal emulator: pyte (80 x 25), or tmux for
anything that depends on the cursor. Every test imports what it needs from
here; nothing of it is copied into the tests.

    from harness import Board, Tmux, sit_down

    with Board(build_dir) as board:             # tests/support/default-board.txt
        board.write_info(1, account=0, first_name="Gorvan")
        node = board.start(1)                   # pyte
        node.wait_for("Welcome to our Tarnwick Chat")
        node.send("q")
        assert node.wait_exit() == 0

    with Board(build_dir) as board, Tmux() as tmux:
        board.write_info(1, account=0, first_name="Gorvan")
        node = tmux.start(board, 1)             # a tmux pane of 80 x 25
        sit_down(node)

The program is installed the way a sysop installs it: a link to
build/tarnwick and the default screens in the board's program directory,
whose TARNWICK.CFG the board maker writes. Timeouts are generous: these tests
check behaviour, not speed.

The title menu throws away keys typed while its screen is still being sent,
as a menu should: let the screen settle (node.settle()) before typing at it,
or use menu_key(), which presses again until the key is taken.

Every process a test starts ends with the test: each node, and each helper
process started through start_process(), runs in a process group of its own;
closing the board (or the Tmux, or end_processes()) sends SIGTERM to every
group, then SIGKILL to what is left after GRACE seconds, reaps its own
children and waits until no process of those groups is left; a group whose
number the system has since given to another program is left alone (see
_still_ours). Nothing is ended by a hang-up or a SIGCONT: a sanitizer build's
leak check stops the program's threads with SIGSTOP as it exits, and a
SIGCONT that arrives then (the kernel sends one to a terminal's process group
when its session leader dies after a hang-up) throws that stop away, leaving
the leak checker waiting for it forever.
"""

import codecs
import os
import re
import shutil
import select
import signal
import socket
import subprocess
import tempfile
import time

import pexpect
import pyte

# Run with no standard input at all (closed, not merely empty), a spawned
# program would lose its terminal: pexpect opens a pipe before it forks,
# which then gets descriptor 0 and is closed again in the child, taking the
# terminal just placed there with it. An empty standard input keeps 0 taken.
try:
    os.fstat(0)
except OSError:
    os.dup2(os.open(os.devnull, os.O_RDONLY), 0)

ROWS, COLS = 25, 80
TIMEOUT = 30.0
GRACE = 10.0  # seconds a process has to end after SIGTERM (a sanitizer build checks for leaks then)

# The small board the tests lay out unless they bring their own, shared with
# the C++ tests' fixture.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                       "default-board.txt"), encoding="latin-1") as _board_file:
    DEFAULT_BOARD = _board_file.read()

SCREEN_SUFFIXES = (".ANS", ".ASC", ".RIP", ".ART")

# What the title menu and the chat room show.
MENU = "Welcome to our Tarnwick Chat"
MENU_END = "Q)uit back to L.O.R.D."
BAR = "Use /? for a menu of commands."


def fire_board(*players, far_player=None, options=()):
    """A board description: four nodes polled every 50 ms (and `options`,
    "key = value" lines of the board), the game LORD "Home Game" with these
    players of 20 hit points, and with `far_player` a second game LORD2 "Far
    Game" where that player is on-line."""
    lines = ["", "[board]", "nodes = 4", "polltime = 50"] + list(options)
    lines += ["", "[game]", "dir = LORD", "name = Home Game"]
    for name in players:
        lines += ["", "[player]", "name = " + name, "hit_points = 20"]
    if far_player:
        lines += ["", "[game]", "dir = LORD2", "name = Far Game", "", "[player]", "name = " + far_player,
                  "online = yes"]
    return "\n".join(lines) + "\n"


# --- processes ------------------------------------------------------------------


def start_process(args, **kwargs):
    """subprocess.Popen in a process group of its own, so that
    end_processes() ends whatever it starts in turn."""
    process = subprocess.Popen(args, start_new_session=True, **kwargs)
    remember_leader(process.pid)
    return process


# A group is named by its leader's number, and once the group is gone the
# system may give that number to any new process: on a busy machine (numbers
# wrap at 32768) it is soon another test's program, leading a group of its
# own. So each leader is held by a pidfd from its start, which names that
# process and no other, and a group whose leader has ended while its number
# belongs to a running process is not ours to signal.
_leaders = {}


def remember_leader(pid):
    """Holds on to a group's leader (see _still_ours)."""
    try:
        fd = os.pidfd_open(pid)
    except OSError:
        return
    old = _leaders.pop(pid, None)
    if old is not None:
        os.close(old)
    _leaders[pid] = fd


def _stat_fields(pid):
    """/proc/<pid>/stat from the state on (state, parent, group, ...), or None
    when the process is gone."""
    try:
        with open("/proc/%s/stat" % pid) as f:
            stat = f.read()
    except OSError:
        return None
    return stat[stat.rfind(")") + 2:].split()


def _state_of(pid):
    """A process's state letter (Z: ended, not yet reaped), None when gone."""
    fields = _stat_fields(pid)
    return fields[0] if fields else None


def _still_ours(group):
    """False once the group's number belongs to a running process other than
    the leader held by remember_leader(). While any process of a group is
    left, its number goes to nobody else, so a group that outlived its leader
    is still the one that leader started."""
    fd = _leaders.get(group)
    if fd is None:
        return True
    poller = select.poll()
    poller.register(fd, select.POLLIN)
    if not poller.poll(0):
        return True  # the leader runs
    return _state_of(group) in (None, "Z")


def _group_members(group):
    """The processes of a process group that have not ended (zombies aside)."""
    members = []
    for entry in os.listdir("/proc"):
        fields = _stat_fields(entry) if entry.isdigit() else None
        if fields and fields[0] != "Z" and int(fields[2]) == group:
            members.append(int(entry))
    return members


def _signal_group(group, sig):
    try:
        os.killpg(group, sig)
    except (ProcessLookupError, PermissionError):
        pass


def end_groups(groups, reap=lambda: None, grace=GRACE):
    """Ends every process of these process groups: SIGTERM, then SIGKILL to
    those left after `grace` seconds; `reap` collects the caller's own
    children meanwhile. Waits until none is left."""
    # Only groups with a process left are signalled: while one is left, no
    # new process can be given the group's number.
    groups = [g for g in groups if g and g > 1 and g != os.getpgrp()]
    reap()
    groups = [g for g in groups if _still_ours(g) and _group_members(g)]
    for group in groups:
        _signal_group(group, signal.SIGTERM)
    deadline = time.monotonic() + grace
    killed = False
    while True:
        reap()
        left = [g for g in groups if _still_ours(g) and _group_members(g)]
        if not left:
            return
        if time.monotonic() > deadline:
            if killed:
                raise AssertionError("processes of groups %r outlived SIGKILL" % left)
            for group in left:
                _signal_group(group, signal.SIGKILL)
            killed = True
            deadline = time.monotonic() + grace
        time.sleep(0.05)


def end_processes(*processes, grace=GRACE):
    """Ends processes from start_process() and all they started (see
    end_groups), and reaps them."""
    processes = [p for p in processes if p is not None]

    def reap():
        for process in processes:
            process.poll()

    end_groups([p.pid for p in processes], reap, grace)
    for process in processes:
        process.wait()


# --- a board -------------------------------------------------------------------


class _EndsOnExit:
    """`with` ends it: close() ends what it started and removes its files."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Board(_EndsOnExit):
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

    def configure(self, *lines):
        """Lines added to the end of the board's TARNWICK.CFG."""
        with open(self.path("TARNWICK.CFG"), "ab") as f:
            f.write(("\r\n" + "\r\n".join(lines) + "\r\n").encode("latin-1"))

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
        return self.spawn(self.program, args, cwd=self.program_dir, env=env, encoding=encoding)

    def spawn(self, program, args, cwd="/", env=None, encoding=None):
        """Any program on a pseudo-terminal of its own (a telnet client, the
        host simulator, the program run as another user), ended with the board."""
        session = Node(program, args, cwd=cwd, env=env, encoding=encoding)
        self.nodes.append(session)
        return session

    def close(self):
        try:
            end_nodes(self.nodes)
        finally:
            shutil.rmtree(self.root, ignore_errors=True)


class TelnetDoor:
    """The program on a TCP socket, as a board hands a telnet caller over:
    listens on 127.0.0.1 and starts the program on the first connection."""

    def __init__(self, board, node):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.board = board
        self.node = node
        self.process = None

    def accept(self):
        self.listener.settimeout(30)
        connection, _ = self.listener.accept()
        self.process = start_process([self.board.program, str(self.node), self.board.game_dirs[0]],
                                     stdin=connection, stdout=connection, cwd=self.board.program_dir,
                                     env=dict(os.environ, LANG="C.UTF-8"))
        connection.close()

    def close(self):
        self.listener.close()
        end_processes(self.process)


def end_nodes(nodes):
    """Ends the programs of these pyte nodes and all they started, then lets
    go of their terminals (so that no hang-up reaches a program still ending)."""
    nodes = [n for n in nodes if not n.closed]

    def reap():
        # Not pexpect's isalive(): after an end of file it waits for the
        # process without a time limit.
        for node in nodes:
            if node.child.ptyproc.terminated:
                continue
            try:
                pid, _ = os.waitpid(node.child.pid, os.WNOHANG)
            except ChildProcessError:
                pid = node.child.pid
            if pid:
                node.child.ptyproc.terminated = True

    try:
        end_groups([n.child.pid for n in nodes], reap)
    finally:
        for node in nodes:
            node.close_terminal()


class Node:
    """One caller: the program on a pseudo-terminal and what his screen shows.
    The program leads a session and a process group of its own."""

    def __init__(self, program, args, cwd, env=None, encoding=None):
        environment = dict(os.environ)
        environment.setdefault("LANG", "C.UTF-8")
        environment["TERM"] = "ansi"
        if env:
            environment.update(env)
        self.encoding = encoding or "cp437"
        self.screen = pyte.Screen(COLS, ROWS)
        # Like a real terminal, pyte answers where its cursor is (ESC[6n):
        # the program's start-up question about UTF-8 gets the answer of a
        # terminal of this node's encoding.
        self.screen.write_process_input = self._answer
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder(self.encoding)(errors="replace")
        self.raw = bytearray()
        self.child = pexpect.spawn(program, args, cwd=cwd, env=environment, dimensions=(ROWS, COLS),
                                   encoding=None, timeout=TIMEOUT)
        remember_leader(self.child.pid)
        self.status = None
        self.closed = False

    def _answer(self, text):
        try:
            self.child.send(text.encode("ascii"))
        except OSError:
            pass

    # --- reading the screen ---------------------------------------------------

    def pump(self, timeout=0.05):
        """Feeds whatever the program sent to the emulator; False at the end."""
        try:
            data = self.child.read_nonblocking(65536, timeout=timeout)
        except pexpect.TIMEOUT:
            return True
        except (pexpect.EOF, OSError, ValueError):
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

    def describe(self):
        """The screen, for a message."""
        return "the screen shows:\n%s" % self.text()

    def wait_for(self, pattern, timeout=TIMEOUT):
        """Waits until the screen shows `pattern` (a text, or a compiled regular
        expression); raises AssertionError with the screen when it does not."""
        return _wait_shown(self, pattern, timeout, lambda: self.pump(0.1))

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

    def ended(self):
        return self.status is not None or not self.child.isalive()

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
        raise AssertionError("the program did not end; %s" % self.describe())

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

    def close_terminal(self):
        """Lets go of the terminal once the program has ended."""
        if not self.closed:
            self.closed = True
            try:
                if self.child.child_fd != -1:
                    self.child.close(force=False)
            except Exception:
                pass

    def kill(self):
        """Ends the program and all it started now (see end_groups)."""
        end_nodes([self])


def _shows(pattern, screen):
    return pattern.search(screen) if hasattr(pattern, "search") else pattern in screen


def _wait_shown(node, pattern, timeout, go_on):
    """wait_for() of either kind of node: `go_on` lets the screen change a
    little and returns False once the program has ended."""
    deadline = time.monotonic() + timeout
    while True:
        screen = node.text()
        if _shows(pattern, screen):
            return screen
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %r; %s" % (pattern, node.describe()))
        if not go_on():
            screen = node.text()
            if _shows(pattern, screen):
                return screen
            raise AssertionError("the program ended before %r; %s" % (pattern, node.describe()))


# --- tmux ------------------------------------------------------------------------


class Tmux(_EndsOnExit):
    """A private tmux server: a second, independent terminal emulator beside
    pyte. pyte ignores the cursor save and restore codes (ESC[s, ESC[u) that
    the chat room's bar redraw uses, so cursor faults show only here.

    Each Tmux is a tmux server of its own, its socket in a temporary
    directory of its own (no user configuration, no status line), so tests
    neither see nor disturb any other tmux. A node is one window; tmux keeps
    it after the program ends so that its last screen can be read, and the
    shell that started the program notes its exit code. tmux speaks UTF-8 to
    its panes: remote callers are started with the kit's RemoteUTF8 switch on
    (see start), so that the code-page-437 glyphs reach tmux as characters of
    one column each. Closing it ends every pane's processes first, then the
    server, and removes the socket."""

    def __init__(self):
        self.scratch = tempfile.mkdtemp(prefix="tarnwick-tmux-")
        self.socket = os.path.join(self.scratch, "socket")
        self.config = os.path.join(self.scratch, "tmux.conf")
        with open(self.config, "w") as f:
            f.write("set -g status off\n"
                    "set -g remain-on-exit on\n"
                    "set -g history-limit 0\n"
                    "set -g escape-time 0\n")
        self.nodes = []
        self.sessions = 0
        self.main_session = False
        self.server_pid = None

    def run(self, *args, check=True):
        """A tmux command on this server; its standard output."""
        result = subprocess.run(["tmux", "-S", self.socket, "-f", self.config] + list(args),
                                capture_output=True, text=True)
        if check and result.returncode != 0:
            raise AssertionError("tmux %s failed: %s" % (" ".join(args), result.stderr.strip()))
        return result.stdout

    def start(self, board, node, game=0, args=None, env=None, utf8=True, rows=ROWS, cols=COLS, command=None):
        """Starts the program for `node` in a new window, as Board.start does.
        With `utf8`, the board's TARNWICK.CFG gets RemoteUTF8 on (once). A
        window of other than 25 rows or 80 columns is a session of its own,
        of that size.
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
        # Panes are named by their id (%N), which no window name can shadow;
        # the pane's shell leads the process group of all it runs.
        fields = ("-P", "-F", "#{pane_id} #{pane_pid}")
        if rows != ROWS or cols != COLS:
            self.sessions += 1
            pane = self.run("new-session", "-d", *fields, "-x", str(cols), "-y", str(rows),
                            "-s", "e2e%d" % self.sessions, command)
        elif not self.nodes or not self.main_session:
            self.main_session = True
            pane = self.run("new-session", "-d", *fields, "-x", str(COLS), "-y", str(ROWS), "-s", "e2e", command)
        else:
            pane = self.run("new-window", "-d", *fields, "-t", "e2e", command)
        if self.server_pid is None:
            self.server_pid = int(self.run("display-message", "-p", "#{pid}").strip())
            remember_leader(self.server_pid)
        pane_id, pane_pid = pane.split()
        remember_leader(int(pane_pid))
        node = TmuxNode(self, pane_id, int(pane_pid), status_file, rows, cols)
        self.nodes.append(node)
        return node

    def close(self):
        try:
            end_groups([node.pid for node in self.nodes])
        finally:
            try:
                self.run("kill-server", check=False)
                if self.server_pid is not None and _still_ours(self.server_pid):
                    end_groups([_group_of(self.server_pid)])
            finally:
                shutil.rmtree(self.scratch, ignore_errors=True)


def _group_of(pid):
    try:
        return os.getpgid(pid)
    except ProcessLookupError:
        return None


def _quote(text):
    return "'" + str(text).replace("'", "'\\''") + "'"


class TmuxNode:
    """One caller's window: keys in, rows and cursor out."""

    def __init__(self, tmux, target, pid, status_file, rows=ROWS, cols=COLS):
        self.tmux = tmux
        self.target = target
        self.pid = pid
        self.status_file = status_file
        self.height = rows
        self.width = cols

    def resize(self, rows, cols=None):
        """The window becomes `rows` high (and `cols` wide), as a caller's
        window changes size."""
        self.width = cols or self.width
        self.tmux.run("resize-window", "-t", self.target, "-x", str(self.width), "-y", str(rows))
        self.height = rows

    # --- reading the screen ---------------------------------------------------

    def rows(self):
        """The window's rows (25 unless started otherwise) as tmux shows
        them, without trailing blanks."""
        text = self.tmux.run("capture-pane", "-p", "-t", self.target)
        rows = [line.rstrip() for line in text.split("\n")[:self.height]]
        return rows + [""] * (self.height - len(rows))

    def styled_rows(self):
        """The rows with tmux's own SGR sequences for every change of colours."""
        return self.tmux.run("capture-pane", "-p", "-e", "-t", self.target).split("\n")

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

        def go_on():
            if self.ended():
                return False
            time.sleep(0.05)
            return True

        return _wait_shown(self, pattern, timeout, go_on)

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


# --- a caller's moves, on either emulator -------------------------------------------


def wait_until(condition, what, timeout=TIMEOUT):
    """Waits until condition() holds; raises AssertionError naming `what`."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def menu_key(node, key, expected, menu=MENU, timeout=TIMEOUT):
    """Presses a key at the title menu until `expected` shows: the menu throws
    away keys typed while it is still being drawn, so the key is pressed
    again until it is taken."""
    node.wait_for(menu)
    for _ in range(int(timeout // 5)):
        node.settle(0.3)
        node.send(key)
        try:
            return node.wait_for(expected, timeout=5)
        except AssertionError:
            continue
    raise AssertionError("the menu did not take %r; %s" % (key, node.describe()))


def sit_down(node, handle=None):
    """From the title menu to the fire, under `handle` (the LORD name when
    none is given). On tmux it then waits for the screen and the cursor to
    settle, as the checks that follow read them as they stand."""
    menu_key(node, "s", "Enter the handle you want to use")
    node.send((handle or "") + "\r")
    node.wait_for("Press any key to continue")
    node.send("x")
    node.wait_for(BAR)
    if isinstance(node, TmuxNode):
        node.settle()


def seat(board, *callers):
    """Seats these callers at the fire on pseudo-terminals, node 1 first, each
    on the account of his place in the list: a LORD name, or (LORD name,
    handle). Returns their nodes."""
    nodes = []
    for number, caller in enumerate(callers, start=1):
        name, handle = caller if isinstance(caller, tuple) else (caller, None)
        board.write_info(number, number - 1, name)
        nodes.append(board.start(number))
        sit_down(nodes[-1], handle)
    return nodes


def two_at_the_fire(board, tmux):
    """Gorvan (node 1, as Gorvan the Greybeard) and Mirel (node 2, as Aldra
    the Bold) seated at the fire in tmux panes, Gorvan having seen Aldra sit
    down. Returns their two panes."""
    board.write_info(1, 0, "Gorvan")
    board.write_info(2, 1, "Mirel")
    gorvan = tmux.start(board, 1)
    sit_down(gorvan, "Gorvan the Greybeard")
    mirel = tmux.start(board, 2)
    sit_down(mirel, "Aldra the Bold")
    gorvan.wait_for("Aldra the Bold has sat down to chat!")
    return gorvan, mirel


def three_at_the_fire(board):
    """Gorvan (node 1, under his LORD name), Mirel (node 2, as Sparrow) and
    Tobin (node 3, under his LORD name) seated at the fire on pseudo-terminals,
    each earlier one having seen the later ones sit down. Returns their nodes."""
    for number, (account, name) in enumerate([(0, "Gorvan"), (1, "Mirel"), (2, "Tobin")], start=1):
        board.write_info(number, account, name)
    gorvan = board.start(1)
    sit_down(gorvan)
    mirel = board.start(2)
    sit_down(mirel, "Sparrow")
    gorvan.wait_for("Sparrow has sat down to chat!")
    tobin = board.start(3)
    sit_down(tobin)
    for node in (gorvan, mirel):
        node.wait_for("Tobin has sat down to chat!")
    return gorvan, mirel, tobin


def say(node, text):
    node.send(text + "\r")


def quit_to_lord(node):
    """From the fire back to LORD; the exit code."""
    node.send("/q")
    return quit_menu(node)


def quit_menu(node):
    """Q at the title menu, again until it is taken; the exit code."""
    node.wait_for(MENU)
    for _ in range(int(TIMEOUT // 5)):
        node.settle(0.3)
        node.send("q")
        try:
            return node.wait_exit(timeout=5)
        except AssertionError:
            continue
    raise AssertionError("the menu did not take Q; %s" % node.describe())


def leave(*nodes):
    """Q at the menu (after /Q at the fire), pressed on every node until each
    program has ended with errorlevel 0 (all at once, so that none waits idle
    for the others)."""
    deadline = time.monotonic() + TIMEOUT
    waiting = list(nodes)
    while waiting:
        for node in list(waiting):
            if node.ended():
                waiting.remove(node)
            elif MENU in node.text():
                node.send("q")
            elif BAR in node.text():
                node.send("/q")
        if time.monotonic() > deadline:
            raise AssertionError("the menu did not take Q; %s" % waiting[0].describe())
        time.sleep(0.5)
    for node in nodes:
        status = node.wait_exit()
        assert status == 0, "errorlevel %r; %s" % (status, node.describe())


def row_of(node, text):
    """The lowest row (1-based) that shows `text`."""
    rows = node.rows()
    for number in range(len(rows), 0, -1):
        if text in rows[number - 1]:
            return number
    raise AssertionError("%r is not on the screen; %s" % (text, node.describe()))


def check_frame(node, what, bar=True):
    """The bar on row 1, row 2 blank, the cursor in the chat area. (The
    caller's own line ends at the bottom scroll the bar away; it comes back
    with the next line that arrives: bar=False.)"""
    node.settle()
    row, _ = node.cursor()
    if bar:
        assert BAR in node.row(1), "%s: the bar is gone; %s" % (what, node.describe())
        assert node.row(2) == "", "%s: row 2 is not blank; %s" % (what, node.describe())
    assert 3 <= row <= node.height, "%s: the cursor left the chat area; %s" % (what, node.describe())


def deliver(board, node, texts, sender="Mirel"):
    """Lines said at the fire by `sender`, put straight into node's chat inbox
    (120-byte records, as senders append them) once the last batch has been
    taken: many lines at once, past any sender's pace, or one line per pass
    of the room."""
    inbox = board.path("CHAT.%d" % node)
    wait_until(lambda: not os.path.exists(inbox), "the inbox to be taken")
    data = b"".join(("`Bright Green`%s`Dark Green` : %s\n\r" % (sender, t)).encode("cp437").ljust(120, b"\0")
                    for t in texts)
    temporary = inbox + ".new"
    with open(temporary, "wb") as f:
        f.write(data)
    os.rename(temporary, inbox)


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


def read_text(path):
    """A file's text, code page 437."""
    with open(path, "rb") as f:
        return f.read().decode("cp437")


def build_dir_from_argv(argv):
    """The build directory the CTest entry passes as the first argument."""
    if len(argv) > 1:
        return argv[1]
    return os.environ.get("TW_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
