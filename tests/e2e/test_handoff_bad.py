"""Hand-off files that LORD did not write as it should, and node texts that
are not node numbers. Each either ends the visit with a message and exit code
1, or lets it go on with sane values; either way the board is left as it was
but for what the program is meant to change: the node's stale exchange files,
cleared at start-up before the hand-off is read, and after a visit the
hand-off written back, the caller's OUT file and the notices to the others."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import DEFAULT_BOARD, Board, build_dir_from_argv, end_processes, start_process  # noqa: E402

BUILD_DIR = build_dir_from_argv(sys.argv)
BOARD = DEFAULT_BOARD.replace("[board]\n", "[board]\nlogging = yes\n", 1)
LONG = 10 * 1024
ACTION_RECORD = 392

# Left by a crashed visit on node 1, in the program directory: start-up
# clears them before it reads the hand-off.
STALE = ["QOR_IGMS.1", "INCHAT.1", "CHAT.1", "ACTION.1", "ACTTEMP.1", "INROOM.1"]
# Node 2's caller is inside another module of the family.
NODE2_PRESENCE = "QOR_IGMS.2"
NODE2_INBOX = "ACTION.2"
NODE2_FILES = {NODE2_INBOX: b"\x41" * ACTION_RECORD, "INCHAT.2": b"Quill\0", "CHAT.2": b"x" * 120}
NOT_A_NODE = "The node number must be 1 to 4 decimal digits"


def snapshot(root):
    """Every entry under `root`: directories, links, and files with their bytes."""
    entries = {}
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(directory, name)
            key = os.path.relpath(path, root)
            if os.path.islink(path):
                entries[key] = ("link", os.readlink(path))
            elif os.path.isdir(path):
                entries[key] = ("dir",)
            else:
                with open(path, "rb") as f:
                    entries[key] = ("file", f.read())
    return entries


def differences(before, after):
    return sorted(key for key in set(before) | set(after) if before.get(key) != after.get(key))


# --- what each case does to the board before the program starts ---------------

def info_lines(**changes):
    """INFO.1 for Aldra (account 3) with some of its lines replaced."""
    return lambda board: board.write_info(1, account=3, first_name="Al", last_name="Draper",
                                          lines={int(k[4:]): v for k, v in changes.items()})


def info_bytes(data):
    def prepare(board):
        with open(board.game_path("INFO.1"), "wb") as f:
            f.write(data)
    return prepare


def info_cut_after(count):
    def prepare(board):
        info_lines()(board)
        with open(board.game_path("INFO.1"), "rb") as f:
            lines = f.read().split(b"\r\n")
        info_bytes(b"\r\n".join(lines[:count]) + b"\r\n")(board)
    return prepare


def remove_info(board):
    if os.path.exists(board.game_path("INFO.1")):
        os.remove(board.game_path("INFO.1"))


def info_is_a_directory(board):
    remove_info(board)
    os.mkdir(board.game_path("INFO.1"))


def node_file(text):
    def prepare(board):
        info_lines()(board)
        with open(board.game_path("NODE1.DAT"), "wb") as f:
            f.write(text)
    return prepare


def no_node_file(board):
    info_lines()(board)
    if os.path.exists(board.game_path("NODE1.DAT")):
        os.remove(board.game_path("NODE1.DAT"))


def node_file_is_a_directory(board):
    no_node_file(board)
    os.mkdir(board.game_path("NODE1.DAT"))


def reachable_info(node_text, directories=()):
    """A good hand-off where the node text, taken as part of a path, would
    lead: refusing the text must not depend on the file being missing."""
    def prepare(board):
        info_lines()(board)
        for directory in directories:
            path = board.game_path(directory)
            if os.path.isfile(path):
                os.remove(path)
            os.makedirs(path, exist_ok=True)
        board.write_info(node_text, account=3, first_name="Al", last_name="Draper")
    return prepare


HOLDERS = []


def player_file_held(seconds):
    """Another program holds PLAYER.DAT locked (as LORD does while it writes a
    record) for `seconds` while the caller arrives: longer than the retries
    of one open."""
    def prepare(board):
        info_lines()(board)
        holder = start_process(
            [sys.executable, "-c",
             "import fcntl, sys, time\n"
             "f = open(sys.argv[1], 'r+b')\n"
             "fcntl.lockf(f, fcntl.LOCK_EX)\n"
             "print('held', flush=True)\n"
             "time.sleep(float(sys.argv[2]))\n",
             board.game_path("PLAYER.DAT"), str(seconds)], stdout=subprocess.PIPE)
        HOLDERS.append(holder)
        assert holder.stdout.readline() == b"held\n"
    return prepare


def player_file_unreadable(board):
    """PLAYER.DAT cannot be read at all (here: a directory, with enough names
    in it that its size would hold the account's record)."""
    info_lines()(board)
    os.remove(board.game_path("PLAYER.DAT"))
    os.mkdir(board.game_path("PLAYER.DAT"))
    for n in range(64):
        open(os.path.join(board.game_path("PLAYER.DAT"), "entry%02d" % n), "wb").close()


# --- the cases ------------------------------------------------------------------

# (name, prepare, node text, what the caller reads, whether start-up ran:
# with a good node text, the stale files were cleared before the hand-off was
# read; optionally what the log then holds). {lord} stands for the LORD
# directory.
REFUSED = [
    ("info_missing", remove_info, "1", "ERROR:\a\a {lord}INFO.1 Does not exist!\n\r", True),
    ("info_empty", info_bytes(b""), "1",
     "ERROR: {lord}INFO.1 holds 0 of the 14 lines of a hand-off from LORD\n\r", True),
    ("info_cut_off_after_line_9", info_cut_after(9), "1",
     "ERROR: {lord}INFO.1 holds 9 of the 14 lines of a hand-off from LORD\n\r", True),
    ("info_is_a_directory", info_is_a_directory, "1", "\a\aERROR OPENING {lord}INFO.1 (is a directory)\n\r", True,
     "{lord}INFO.1: Is a directory"),
    ("account_a_name", info_lines(line1="Gorvan"), "1",
     "ERROR: {lord}INFO.1 has no account number on line 1\n\r", True),
    ("account_negative", info_lines(line1="-1"), "1",
     "ERROR: {lord}INFO.1 has no account number on line 1\n\r", True),
    ("account_10_kB_of_digits", info_lines(line1="3" * LONG), "1",
     "ERROR: {lord}INFO.1 has no account number on line 1\n\r", True),
    ("account_past_the_player_file", info_lines(line1="99"), "1",
     "ERROR: account 99 is not in {lord}PLAYER.DAT\n\r", True),
    # A record that could not be read is never taken for the caller's
    # character (an empty one would be dead): nothing is announced. LORD
    # may hold its player file a few seconds; longer ends the visit.
    ("player_file_held_for_8_s", player_file_held(8.0), "1",
     "LORD is busy with its player file; one moment...\n\r"
     "ERROR: {lord}PLAYER.DAT stayed held by another program for 5 s; nothing was changed", True,
     "{lord}PLAYER.DAT stayed held by another program for 5 s; nothing was changed"),
    ("player_file_unreadable", player_file_unreadable, "1",
     "ERROR: {lord}PLAYER.DAT could not be read for account 3", True,
     "{lord}PLAYER.DAT could not be read for account 3; nothing was changed"),
    ("time_left_a_word", info_lines(line5="sixty"), "1",
     "ERROR: {lord}INFO.1 has no number of minutes left on line 5\n\r", True),
    ("time_left_with_a_unit", info_lines(line5="45 minutes"), "1",
     "ERROR: {lord}INFO.1 has no number of minutes left on line 5\n\r", True),
    ("node_file_is_a_directory", node_file_is_a_directory, "1", "ERROR OPENING {lord}NODE1.DAT (is a directory)\n\r\a", True,
     "{lord}NODE1.DAT: Is a directory"),
    ("node_text_climbs_up", reachable_info("../1", ["INFO..."]), "../1", NOT_A_NODE, False),
    ("node_text_goes_down", reachable_info("1/2", ["INFO.1"]), "1/2", NOT_A_NODE, False),
    ("node_text_a_letter", reachable_info("a"), "a", NOT_A_NODE, False),
    ("node_text_five_digits", reachable_info("12345"), "12345", NOT_A_NODE, False),
    # Nodes are 1 to Nodes: node 0 would sit where no other node looks.
    ("node_text_zero", reachable_info("0"), "0", NOT_A_NODE + ", from 1 up", False),
    ("node_text_zeros", reachable_info("000"), "000", NOT_A_NODE + ", from 1 up", False),
]

# (name, prepare, terminal: "ansi" or "plain", INFO.1 lines written back but
# for line 5, the time left, and a text the log must hold or None).
WRITTEN_BACK = ["3", "3", "RIP NO", "FAIRY NO", None, "Al", "Al", "Draper", "1", "38400", "38400", "INTERNAL",
                "LORD", "CLEAN MODE OFF"]


def written_back(**changes):
    lines = list(WRITTEN_BACK)
    for key, text in changes.items():
        lines[int(key[4:]) - 1] = text
    return lines


GOES_ON = [
    # LORD holding its player file for 2 s at arrival: the caller is told and
    # waits for it.
    ("player_file_held_for_2_s", player_file_held(2.0), "ansi", written_back(),
     "Waiting for {lord}PLAYER.DAT, held by another program"),
    # Line 2 only chooses how screens are drawn: a level that is not a number
    # is the plainest terminal, which every caller can read.
    ("terminal_level_a_word", info_lines(line2="ANSI"), "plain", written_back(line2="1"),
     "Line 2 of {lord}INFO.1 is not a terminal level: plain text"),
    # Lines 10 and 11 only feed the connection rate, 0 for a local session:
    # a rate that is not a number is taken as 0.
    ("rate_a_a_word", info_lines(line10="fast"), "ansi", written_back(line10="0"),
     "Line 10 of {lord}INFO.1 is not a connection rate: taken as 0"),
    ("rate_b_with_a_unit", info_lines(line11="38400bps"), "ansi", written_back(line11="0"),
     "Line 11 of {lord}INFO.1 is not a connection rate: taken as 0"),
    # Text lines are cut to their fields; compared lines match nothing.
    ("every_text_line_10_kB",
     info_lines(**{"line%d" % n: c * LONG for n, c in ((3, "R"), (4, "F"), (6, "h"), (7, "f"), (8, "l"),
                                                     (12, "D"), (13, "w"), (14, "C"))}),
     "ansi", written_back(line6="h" * 35, line7="f" * 24, line8="l" * 24, line12="D" * 59, line13="w" * 59),
     None),
    # LORD's node file is only read: a missing one stays missing.
    ("node_file_missing", no_node_file, "ansi", written_back(), None),
    ("node_file_port_line_10_kB", node_file(b"a\r\nb\r\nc\r\nPORT " + b"2" * LONG + b" 5\r\n"), "ansi",
     written_back(), None),
    ("node_file_short", node_file(b"a\r\n"), "ansi", written_back(), None),
]


class BadHandoff(unittest.TestCase):
    def setUp(self):
        self.board = Board(BUILD_DIR, description=BOARD)
        self.addCleanup(self.board.close)
        self.lord = self.board.game_dirs[0]
        for name in STALE:
            with open(self.board.path(name), "wb") as f:
                f.write(b"left by a crashed visit")
        self.board.write_presence(2, "Mirel")
        for name, data in NODE2_FILES.items():
            with open(self.board.path(name), "wb") as f:
                f.write(data)
        # The caller's own OUT file is cleared only once his record is known.
        with open(self.board.game_path("OUT.3"), "wb") as f:
            f.write(b"\0" * 4)

    def tearDown(self):
        end_processes(*HOLDERS)
        for holder in HOLDERS:
            holder.stdout.close()
        del HOLDERS[:]

    def relative(self, path):
        return os.path.relpath(path, self.board.root)

    def refused(self, prepare, node_text, message, start_up_ran, log_text=None):
        prepare(self.board)
        before = snapshot(self.board.root)
        result = subprocess.run([self.board.program, node_text, self.lord], cwd="/", stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=120)
        output = (result.stdout + result.stderr).decode("cp437")
        self.assertEqual(result.returncode, 1, output)
        self.assertNotIn("Sanitizer", output)  # a sanitizer build also ends with 1
        self.assertIn(message.format(lord=self.lord), output)
        self.assertNotIn("Welcome to our Tarnwick Chat", output)

        expected = dict(before)
        if start_up_ran:
            for name in STALE:
                del expected[self.relative(self.board.path(name))]
        after = snapshot(self.board.root)
        log = self.relative(self.board.path("TARNW001.LOG"))
        if log_text is not None:
            self.assertIn(log_text.format(lord=self.lord), after.pop(log)[1].decode("cp437"))
        self.assertEqual(differences(expected, after), [])

    def goes_on(self, prepare, terminal, lines_back, log_text):
        prepare(self.board)
        before = snapshot(self.board.root)
        node = self.board.start(1)
        node.wait_for("Q)uit back to L.O.R.D.")
        node.settle()
        if terminal == "plain":
            self.assertNotIn(b"\x1b", bytes(node.raw))
        else:
            self.assertTrue(node.row(1).startswith("Welcome to our Tarnwick Chat"), node.text())
        node.send("q")
        self.assertEqual(node.wait_exit(), 0)

        lines, crlf = self.board.read_info(1)
        self.assertTrue(crlf)
        self.assertIn(lines[4], ("59", "60"), "the minutes spent here are charged")
        self.assertEqual(lines[:4] + lines[5:], lines_back[:4] + lines_back[5:])

        after = snapshot(self.board.root)
        log = self.relative(self.board.path("TARNW001.LOG"))
        if log_text is not None:
            self.assertIn(log_text.format(lord=self.lord), after[log][1].decode("cp437"))
        # Node 2 heard of the arrival and the departure, appended to its inbox.
        inbox = self.relative(self.board.path(NODE2_INBOX))
        self.assertEqual(len(after[inbox][1]), len(before[inbox][1]) + 2 * ACTION_RECORD)
        self.assertTrue(after[inbox][1].startswith(before[inbox][1]))

        # INFO.1 was compared line by line above; it may even read as before.
        for entries in (before, after):
            del entries[self.relative(self.board.game_path("INFO.1"))]
        removed = [self.board.path(name) for name in STALE] + [self.board.game_path("OUT.3")]
        changed = [self.board.path(NODE2_INBOX)]
        added = [self.board.path("TARNW001.LOG")]
        self.assertEqual(differences(before, after), sorted(self.relative(p) for p in removed + changed + added))


# The cases where another program holds PLAYER.DAT wait on real time (the
# hold, and the visit's wait of up to 5 s for it; the wait itself is proven on
# a simulated clock in the unit tests): they run alone with --held, as a test
# labelled slow, and the others without it.
HELD = "--held" in sys.argv


def add_cases():
    for name, *case in REFUSED:
        def test(self, case=case):
            self.refused(*case)
        if name.startswith("player_file_held") == HELD:
            setattr(BadHandoff, "test_refused_" + name, test)
    for name, *case in GOES_ON:
        def test(self, case=case):
            self.goes_on(*case)
        if name.startswith("player_file_held") == HELD:
            setattr(BadHandoff, "test_goes_on_" + name, test)


add_cases()

if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
