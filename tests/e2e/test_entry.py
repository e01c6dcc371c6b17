"""Starting the program: the command line it refuses and why, the names it
takes from where it was started, and the host simulator playing LORD's part
through the add-on list."""

import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import MENU, Board, build_dir_from_argv, quit_menu  # noqa: E402

BUILD_DIR = build_dir_from_argv(sys.argv)
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def on_now(lord, account):
    """The on-line byte of a player's record in PLAYER.DAT."""
    with open(os.path.join(lord, "PLAYER.DAT"), "rb") as f:
        f.seek(account * 236 + 170)
        return f.read(1)[0]


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.board = Board(BUILD_DIR)
        self.addCleanup(self.board.close)
        self.board.write_info(1, account=0, first_name="Gary", last_name="Ovan")

    def run_program(self, *args, program=None):
        result = subprocess.run([program or self.board.program, *args], cwd="/", stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=60)
        return result.returncode, (result.stdout + result.stderr).decode("cp437")

    def test_refusals(self):
        lord = self.board.game_dirs[0]
        cases = [
            ((), "The required line parameters are:"),
            (("1x", lord), "1 to 4 decimal digits"),
            (("12345", lord), "1 to 4 decimal digits"),
            (("../1", lord), "1 to 4 decimal digits"),
            (("", lord), "1 to 4 decimal digits"),
            (("1", "/" + "d" * 59), "longer than 59"),
            (("2", lord), "Does not exist!"),  # no INFO.2
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, output = self.run_program(*args)
                self.assertEqual(status, 1)
                self.assertIn(message, output)
        self.assertFalse(self.board.exists("QOR_IGMS.2"))

    def test_help_and_version_answer_on_standard_output(self):
        with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
            version = re.search(r"project\(tarnwick VERSION (\S+)", f.read()).group(1)
        for args, expected in [(("--help",), "tarnwick setup <family directory> <LORD directory>"),
                               (("-h",), "tarnwick setup <family directory> <LORD directory>"),
                               (("--version",), "Tarnwick Chat v%s\n" % version),
                               (("-V",), "Tarnwick Chat v%s\n" % version)]:
            with self.subTest(args=args):
                result = subprocess.run([self.board.program, *args], cwd="/", stdin=subprocess.DEVNULL,
                                        capture_output=True, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertIn(expected, result.stdout.decode())
        self.assertEqual(self.run_program("--version")[1], "Tarnwick Chat v%s\n" % version)
        self.assertFalse(os.path.exists(self.board.path("TARNW000.LOG")))

    def test_usage_help_and_manual_name_every_command(self):
        # A sysop who knows only "tarnwick" finds every command from it.
        commands = ["setup", "config", "relay", "who", "mute", "kick", "ban", "unmute", "unban", "bans", "twit",
                    "checkshare"]
        status, usage = self.run_program()
        self.assertEqual(status, 1)
        self.assertLess(usage.index("The required line parameters are:"), usage.index("--help"))
        named = usage[usage.index("--help"):]
        _, help_text = self.run_program("--help")
        with open(os.path.join(SOURCE_DIR, "doc", "tarnwick.1")) as f:
            manual = f.read()
        synopsis = manual[manual.index(".SH SYNOPSIS"):manual.index(".SH DESCRIPTION")]
        for command in commands:
            with self.subTest(command=command):
                self.assertRegex(named, r"\b%s\b" % command)
                self.assertRegex(help_text, r"tarnwick (\S+\|)?%s\b" % command)
                self.assertRegex(synopsis, r"\b%s\b" % command)

    def test_configuration_file_is_looked_for_next_to_the_program(self):
        os.rename(self.board.path("TARNWICK.CFG"), self.board.path("OTHER.CFG"))
        status, output = self.run_program("1", self.board.game_dirs[0])
        self.assertEqual(status, 1)
        self.assertIn("  1- Node Number or CONFIG \n", output)
        self.assertIn("ERROR: The TARNWICK.CFG file was not found, please run TESKARA CONFIG\n", output)
        with open(self.board.path("TARNW001.LOG")) as f:
            self.assertIn("looked for %sTARNWICK.CFG" % self.board.program_dir, f.read())

    def test_a_node_above_nodes_is_refused_with_nothing_changed(self):
        # The board has Nodes 4; LORD added a fifth node. A line waits in the
        # node's inbox from before: it stays, as does everything else.
        lord = self.board.game_dirs[0]
        self.board.write_info(5, account=1, first_name="Mirel")
        with open(self.board.path("TARNWICK.CFG"), "rb") as f:
            config = f.read()
        with open(self.board.path("TARNWICK.CFG"), "wb") as f:
            f.write(config.replace(b"\r\nDisableLogging\r\n", b"\r\n;DisableLogging\r\n"))
        with open(self.board.path("CHAT.5"), "wb") as f:
            f.write(b"x" * 120)
        before = {name: os.stat(self.board.path(name)).st_mtime_ns for name in os.listdir(self.board.program_dir)}
        with open(self.board.game_path("INFO.5"), "rb") as f:
            info = f.read()
        node = self.board.spawn(self.board.program, ["5", lord])
        self.assertEqual(node.wait_exit(), 1)
        screen = " ".join(node.raw.decode("cp437").split())
        self.assertIn("Node 5 is not one of this board's nodes: %sTARNWICK.CFG sets Nodes 4." %
                      self.board.program_dir, screen)
        self.assertIn("raises Nodes to 5 or more with %s config (key 5)" % self.board.program, screen)
        with open(self.board.path("TARNW005.LOG")) as f:
            self.assertIn("Node 5 is above Nodes 4 of %sTARNWICK.CFG: visit refused, nothing changed" %
                          self.board.program_dir, f.read())
        with open(self.board.game_path("INFO.5"), "rb") as f:
            self.assertEqual(f.read(), info)
        after = {name: os.stat(self.board.path(name)).st_mtime_ns
                 for name in os.listdir(self.board.program_dir) if name != "TARNW005.LOG"}
        self.assertEqual(after, before)

    def test_without_a_nodes_line_lords_nodes_count(self):
        # Boards ran without a Nodes line before nodes were checked: LORD's
        # NODE<n>.DAT files say how many there are, and the log says so.
        lord = self.board.game_dirs[0]
        with open(self.board.path("TARNWICK.CFG"), "rb") as f:
            config = f.read()
        with open(self.board.path("TARNWICK.CFG"), "wb") as f:
            f.write(re.sub(rb"\r\nNodes [^\r]*", b"", config).replace(b"\r\nDisableLogging\r\n",
                                                                        b"\r\n;DisableLogging\r\n"))
        nodes = sorted(int(name[4:-4]) for name in os.listdir(lord) if re.fullmatch(r"NODE\d+\.DAT", name))
        self.assertEqual(nodes[-1], 4)
        self.board.write_info(5, account=1, first_name="Mirel")
        node = self.board.spawn(self.board.program, ["5", lord])
        self.assertEqual(node.wait_exit(), 1)
        screen = " ".join(node.raw.decode("cp437").split())
        self.assertIn("Node 5 is not one of this board's nodes: %sTARNWICK.CFG has no Nodes line, and %s has "
                      "NODE4.DAT at most." % (self.board.program_dir, lord), screen)
        with open(self.board.path("TARNW005.LOG")) as f:
            self.assertIn("TARNWICK.CFG has no Nodes line: 4 nodes, from LORD's NODE<n>.DAT files", f.read())

        self.board.write_info(4, account=1, first_name="Mirel")
        visit = self.board.start(4)
        visit.wait_for(MENU)
        self.assertEqual(quit_menu(visit), 0)

    def test_config_from_a_directory_that_is_no_family_directory(self):
        # The program as installed in a directory of PATH, and a link to it in
        # an empty directory: neither is a family directory.
        bin_dir = os.path.join(self.board.root, "bin") + "/"
        empty = os.path.join(self.board.root, "empty") + "/"
        os.makedirs(bin_dir)
        os.makedirs(empty)
        shutil.copy(os.path.join(BUILD_DIR, "tarnwick"), bin_dir)
        os.symlink(os.path.join(BUILD_DIR, "tarnwick"), empty + "tarnwick")
        for directory in (bin_dir, empty):
            for args in (("config",), ("1", self.board.game_dirs[0])):
                with self.subTest(directory=directory, args=args):
                    status, output = self.run_program(*args, program=directory + "tarnwick")
                    self.assertEqual(status, 1)
                    self.assertIn("%s is no family directory: it holds neither TARNWICK.CFG" % directory, output)
                    self.assertIn("Run the program through its link in the family directory", output)
                    self.assertIn("tarnwick setup <family directory> <LORD directory>", output)
                    self.assertEqual(sorted(os.listdir(directory)), ["tarnwick"])
        # Named on the command line, the family directory is the one configured.
        node = self.board.spawn(bin_dir + "tarnwick", ["config", self.board.program_dir.rstrip("/")],
                                encoding="utf-8")
        node.wait_for("Quit Configuration")
        self.assertIn("Lord Directory: %s" % self.board.game_dirs[0], node.text())
        node.send("5")
        node.wait_for("Enter the Total Number of Nodes:")
        node.send("7\r")
        node.wait_for("Total Number of Nodes: 7")
        node.send("q")
        node.wait_for("Save any changes")
        node.send("y")
        self.assertEqual(node.wait_exit(), 0)
        with open(self.board.path("TARNWICK.CFG"), "rb") as f:
            self.assertIn(b"\r\nNodes 7\r\n", f.read())
        self.assertEqual(sorted(os.listdir(bin_dir)), ["tarnwick"])

    def test_config_warns_of_lord_nodes_above_nodes(self):
        lord = self.board.game_dirs[0]
        with open(os.path.join(lord, "node6.dat"), "wb") as f:
            f.write(b"; LORD node 6\r\n")
        node = self.board.spawn(self.board.program, ["config"], encoding="utf-8")
        node.wait_for("Quit Configuration")
        node.wait_for("LORD's directory has NODE6.DAT, but the nodes are set to 4: a caller on")
        self.assertIn("a node above 4 cannot visit. Set the nodes (5) to 6 or more.", node.text())
        node.send("5")
        node.wait_for("Enter the Total Number of Nodes:")
        node.send("6\r")
        node.wait_for("Total Number of Nodes: 6")
        node.settle()
        self.assertNotIn("NODE6.DAT", node.text())
        node.send("q")
        node.wait_for("Save any changes")
        node.send("n")
        self.assertEqual(node.wait_exit(), 0)

    def test_lord_directory_without_its_separator(self):
        node = self.board.spawn(self.board.program, ["1", self.board.game_dirs[0].rstrip("/")])
        node.wait_for("Q)uit back to L.O.R.D.")
        node.settle()
        self.assertTrue(self.board.exists("QOR_IGMS.1"))
        node.send("q")
        self.assertEqual(node.wait_exit(), 0)
        lines, _ = self.board.read_info(1)
        self.assertEqual(lines[6:8], ["Gary", "Ovan"])


    def test_config_in_any_case_is_the_configuration_program(self):
        for word in ("CONFIG", "Config"):
            with self.subTest(word=word):
                node = self.board.spawn(self.board.program, [word], encoding="utf-8")
                node.wait_for("Quit Configuration")
                node.send("q")
                node.wait_for("Save any changes")
                node.send("n")
                self.assertEqual(node.wait_exit(), 0)


class HostSimulator(unittest.TestCase):
    def test_visit_through_the_add_on_list(self):
        board = Board(BUILD_DIR)
        self.addCleanup(board.close)
        lord = board.game_dirs[0]
        with open(os.path.join(lord, "3RDPARTY.DAT"), "w") as f:
            f.write("/elsewhere/OTHER.EXE * %s\r\nOther place\r\n" % lord)
            f.write("%s * %s\r\n`@T`4arnwick `@C`4hat\r\n" % (board.program, lord))
        node = board.spawn("/usr/bin/python3", [os.path.join(SOURCE_DIR, "tools", "hostsim.py"), "--lord", lord,
                                                "--node", "3", "--player", "mirel", "--time-left", "25"],
                           encoding="utf-8")
        node.wait_for("Q)uit back to L.O.R.D.")
        node.settle()
        # As LORD does, the simulator marks the player on-line for the visit
        # and puts the mark back afterwards.
        self.assertEqual(on_now(lord, 1), 1)
        node.send("q")
        node.wait_for("minutes charged: 0")
        self.assertEqual(on_now(lord, 1), 0)
        self.assertEqual(node.wait_exit(), 0)
        screen = node.text()
        self.assertIn("the module ended with exit code 0", screen)
        self.assertIn(" 5  25", screen)
        lines, crlf = board.read_info(3)
        self.assertTrue(crlf)
        self.assertEqual(lines[0], "1")
        self.assertEqual(lines[6:9], ["Mira", "Lee", "0"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
