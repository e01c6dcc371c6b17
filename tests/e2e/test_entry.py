"""Starting the program: the command line it refuses and why, the names it
takes from where it was started, and the host simulator playing LORD's part
through the add-on list."""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, Node, build_dir_from_argv  # noqa: E402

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
                               (("--version",), "Tarnwick Chat v%s\n" % version)]:
            with self.subTest(args=args):
                result = subprocess.run([self.board.program, *args], cwd="/", stdin=subprocess.DEVNULL,
                                        capture_output=True, timeout=60)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                self.assertIn(expected, result.stdout.decode())
        self.assertEqual(self.run_program("--version")[1], "Tarnwick Chat v%s\n" % version)
        self.assertFalse(os.path.exists(self.board.path("TARNW000.LOG")))

    def test_configuration_file_is_looked_for_next_to_the_program(self):
        os.rename(self.board.path("TARNWICK.CFG"), self.board.path("OTHER.CFG"))
        status, output = self.run_program("1", self.board.game_dirs[0])
        self.assertEqual(status, 1)
        self.assertIn("  1- Node Number or CONFIG \n", output)
        self.assertIn("ERROR: The TARNWICK.CFG file was not found, please run TESKARA CONFIG\n", output)

    def test_lord_directory_without_its_separator(self):
        node = Node(self.board.program, ["1", self.board.game_dirs[0].rstrip("/")], cwd="/")
        self.board.nodes.append(node)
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
                node = Node(self.board.program, [word], cwd="/", encoding="utf-8")
                self.board.nodes.append(node)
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
        node = Node("/usr/bin/python3", [os.path.join(SOURCE_DIR, "tools", "hostsim.py"), "--lord", lord,
                                         "--node", "3", "--player", "mirel", "--time-left", "25"],
                    cwd="/", encoding="utf-8")
        board.nodes.append(node)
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
