"""`tarnwick setup <family directory> <LORD directory>` lays out a family
directory as a sysop would by hand; a caller's visit then starts from LORD's
add-on list and finds everything. Run on the built program, or on an installed
one:

    test_setup.py <build directory> [--program <installed tarnwick>]

(the build directory gives the board maker). With --program the screens must
come from the installation, not from the build."""

import fcntl
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import MENU_END, Board, build_dir_from_argv, menu_key, read_text  # noqa: E402

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ARGS = [a for a in sys.argv[1:] if a != "--program"]
PROGRAM = sys.argv[sys.argv.index("--program") + 1] if "--program" in sys.argv else None
if PROGRAM:
    ARGS.remove(PROGRAM)
BUILD_DIR = build_dir_from_argv([sys.argv[0]] + ARGS)
PROGRAM = os.path.abspath(PROGRAM or os.path.join(BUILD_DIR, "tarnwick"))
# Where the program's screens come from: the installation's, or the build's.
INSTALLED_SCREENS = os.path.normpath(os.path.join(os.path.dirname(os.path.realpath(PROGRAM)), "..", "share",
                                                  "tarnwick", "screens")) + "/"
SCREENS = INSTALLED_SCREENS if os.path.isdir(INSTALLED_SCREENS) else os.path.dirname(os.path.realpath(PROGRAM)) + "/"
DESCRIPTION = "`@T`4arnwick `@C`4hat"


class Setup(unittest.TestCase):
    def setUp(self):
        self.board = Board(BUILD_DIR)
        self.addCleanup(self.board.close)
        self.lord = self.board.game_dirs[0]
        self.family = os.path.join(self.lord, "teskara") + "/"

    def setup_program(self, *args, answer="y\n", cwd="/"):
        result = subprocess.run([PROGRAM, "setup", *args], cwd=cwd, input=answer.encode(),
                                capture_output=True, timeout=60)
        return result.returncode, result.stdout.decode("cp437"), result.stderr.decode("cp437")

    def test_a_family_directory_from_nothing_and_a_visit_through_lord(self):
        os.makedirs(self.family)
        # A screen the sysop drew himself stays his.
        with open(self.family + "tarn0001.ans", "wb") as f:
            f.write(b"\x1b[2J\x1b[20;30HOur own title screen\r\n")
        with open(self.game("3RDPARTY.DAT"), "wb") as f:
            f.write(b"/bbs/igms/castle * /bbs/lord/\r\n`2The Old Castle\r\n")

        # Relative names work: they are made absolute from the working directory.
        status, out, err = self.setup_program("teskara", ".", cwd=self.lord)
        self.assertEqual((status, err), (0, ""), out)
        entry = "%starnwick * %s" % (self.family, self.lord)
        self.assertIn("linked %starnwick to " % self.family, out)
        self.assertIn("copied 11 screens from %s\n" % SCREENS, out)
        self.assertIn("kept your own screens: tarn0001.ans\n", out)
        self.assertIn("added to %s3RDPARTY.DAT: %s" % (self.lord, entry), out)
        self.assertIn("wrote %sTARNWICK.CFG: LORD directory %s, 4 nodes" % (self.family, self.lord), out)
        self.assertIn("Still missing:\n  %sGAMELIST.DAT" % self.family, out)
        self.assertNotIn("PLAYER.DAT", out)

        self.assertEqual(os.path.realpath(self.family + "tarnwick"), os.path.realpath(PROGRAM))
        self.assertTrue(os.path.islink(self.family + "tarnwick"))
        self.assertEqual(read_text(self.family + "tarn0001.ans"), "\x1b[2J\x1b[20;30HOur own title screen\r\n")
        self.assertFalse(os.path.exists(self.family + "TARN0001.ANS"))
        for name in ("TARN0002.ANS", "TARN0003.ASC", "QOR_0006.ANS", "QOR_KEYS.RIP", "TARNANS.ART"):
            self.assertTrue(os.path.isfile(self.family + name), name)
        self.assertEqual(read_text(self.game("3RDPARTY.DAT")),
                         "/bbs/igms/castle * /bbs/lord/\r\n`2The Old Castle\r\n%s\r\n%s\r\n" % (entry, DESCRIPTION))
        # What the configuration program writes by default, as in the sample
        # TARNWICK.CFG shipped with the documentation, for this LORD directory
        # and its four NODE<n>.DAT files, and installed.
        sample = read_text(os.path.join(SOURCE_DIR, "doc", "TARNWICK.CFG"))
        expected = (sample.replace("LastDir /bbs/lord/\r\n", "LastDir %s\r\n" % self.lord)
                    .replace("\r\n;FALSE\r\n", "\r\n;TRUE\r\n"))
        self.assertIn("\r\nNodes 4\r\n", expected)
        self.assertEqual(read_text(self.family + "TARNWICK.CFG"), expected)

        # Twice: nothing is added or overwritten, and it says so.
        before = {name: read_text(self.family + name) for name in os.listdir(self.family) if name != "tarnwick"}
        status, out, _ = self.setup_program(self.family, self.lord)
        self.assertEqual(status, 0, out)
        self.assertIn("is already the program", out)
        self.assertIn("screens are there already", out)
        self.assertIn("LORD already offers the module", out)
        self.assertIn("%sTARNWICK.CFG is there already and stays as it is" % self.family, out)
        self.assertNotIn("your own %sTARNWICK.CFG" % self.family, out)
        self.assertNotIn("[y/N]", out)
        self.assertEqual(read_text(self.game("3RDPARTY.DAT")).count(entry), 1)
        self.assertEqual({name: read_text(self.family + name) for name in before}, before)

        # The game list is the sysop's to write; then LORD starts a visit from
        # its add-on list and the screens are there.
        with open(self.family + "GAMELIST.DAT", "wb") as f:
            f.write(("%s\r\nThe Realm of Teskara\r\n" % self.lord).encode())
        node = self.board.spawn("/usr/bin/python3", [os.path.join(SOURCE_DIR, "tools", "hostsim.py"), "--lord",
                                                     self.lord, "--node", "2", "--player", "Mirel"], encoding="utf-8")
        node.wait_for("Our own title screen")
        menu_key(node, "s", "Enter the handle you want to use", menu=MENU_END)
        # The chat room's own screen comes from the copied screens.
        self.assertIn("(_)_)_)_)", node.text())
        node.send("\r")
        node.wait_for("Press any key to continue")
        node.send("x")
        node.wait_for("/?")
        node.send("/q")
        menu_key(node, "q", "the module ended with exit code 0", menu=MENU_END)
        self.assertEqual(node.wait_exit(), 0)
        self.assertTrue(os.path.exists(self.family + "TARNW002.LOG"))

    def test_a_family_directory_without_screens_shows_the_installed_ones(self):
        if SCREENS != INSTALLED_SCREENS:
            self.skipTest("the program is not installed")
        status, out, _ = self.setup_program(self.family, self.lord)
        self.assertEqual(status, 0, out)
        for name in os.listdir(self.family):
            if name.upper().endswith((".ANS", ".ASC", ".RIP", ".ART")):
                os.remove(self.family + name)
        with open(self.family + "GAMELIST.DAT", "wb") as f:
            f.write(("%s\r\nThe Realm of Teskara\r\n" % self.lord).encode())
        self.board.write_info(3, account=1, first_name="Mirel", port="0")
        node = self.board.spawn(self.family + "tarnwick", ["3", self.lord], encoding="utf-8")
        menu_key(node, "s", "Enter the handle you want to use", menu=MENU_END)
        self.assertIn("(_)_)_)_)", node.text())
        node.send("\r")
        node.wait_for("Press any key to continue")
        node.send("x")
        node.wait_for("/?")
        node.send("/q")
        menu_key(node, "q", "", menu=MENU_END)
        self.assertEqual(node.wait_exit(), 0)

    def test_no_to_the_offer_leaves_the_add_on_list_alone(self):
        for answer in ("n\n", ""):
            with self.subTest(answer=answer):
                status, out, _ = self.setup_program(self.family, self.lord, answer=answer)
                self.assertEqual(status, 0, out)
                self.assertIn("left %s3RDPARTY.DAT as it was" % self.lord, out)
                self.assertFalse(os.path.exists(self.game("3RDPARTY.DAT")))
                self.assertIn("\n;FALSE\r\n", read_text(self.family + "TARNWICK.CFG").replace("\r\n;F", "\n;F"))
                os.remove(self.family + "TARNWICK.CFG")

    def test_a_held_add_on_list_is_said_on_the_shell_and_starts_no_session(self):
        # Another program holds LORD's list: setup says so on its own lines.
        # Nothing in it may start a caller's session on the sysop's terminal.
        before = b"/bbs/igms/castle * /bbs/lord/\r\n`2The Old Castle\r\n"
        with open(self.game("3RDPARTY.DAT"), "wb") as f:
            f.write(before)
        with open(self.game("3RDPARTY.DAT"), "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            status, out, err = self.setup_program(self.family, self.lord)
        self.assertEqual(status, 1, out + err)  # done, with failures
        self.assertIn("FAILED: cannot add the entry to %s3RDPARTY.DAT: held by another program" % self.lord, out)
        self.assertNotIn("\x1b", out + err)
        self.assertNotIn("a caller's screen", err)
        self.assertNotIn("ACCESS DENIED", out + err)
        with open(self.game("3RDPARTY.DAT"), "rb") as f:
            self.assertEqual(f.read(), before)

    def test_what_it_refuses_and_what_it_reports_missing(self):
        cases = [
            ((self.family,), "usage: tarnwick setup <family directory> <LORD directory>"),
            ((self.family, self.lord + "nowhere"), "There is no LORD directory %snowhere/" % self.lord),
            ((self.lord + "my family", self.lord), "has a blank in its name"),
            ((self.family, "/" + "d" * 59), "longer than 59 characters"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                status, out, _ = self.setup_program(*args)
                self.assertEqual(status, 1)
                self.assertIn(message, out)
                self.assertFalse(os.path.exists(self.family))
                self.assertFalse(os.path.exists(self.lord + "my family"))
        # A directory that is not LORD's: no player file.
        os.makedirs(self.lord + "empty")
        status, out, _ = self.setup_program(self.family, self.lord + "empty", answer="n\n")
        self.assertEqual(status, 0, out)
        self.assertIn("%sempty/PLAYER.DAT, LORD's players" % self.lord, out)

    def game(self, name):
        return os.path.join(self.lord, name)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
