"""A board whose nodes run as different users of one group, as many boards
run them: `tarnwick setup` (run by root) makes the family directory
group-writable and setgid when LORD's directory is; with umask 002 each node
then creates files the others may write, and two users share the fire in
turn. A user outside the group is refused at the start with the reason.
Files the module creates follow the umask, logs included.

The users need root to be made (setpriv runs each node as a user and group
that need not exist); without root those tests are skipped."""

import os
import re
import shutil
import stat
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (SCREEN_SUFFIXES, Board, build_dir_from_argv, menu_key, quit_menu, quit_to_lord,  # noqa: E402
                     say, sit_down)

BUILD_DIR = build_dir_from_argv(sys.argv)
GROUP = 61000
USERS = (61001, 61002)
STRANGER = (61003, 61099)  # a user of another group


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class Umask(unittest.TestCase):
    """The files a visit creates, under the two umasks boards use."""

    def test_created_files_follow_the_umask(self):
        # A umask that takes group write away is narrowed, and the log says so.
        for umask, expected in ((0o022, 0o664), (0o002, 0o664), (0o077, 0o660)):
            with self.subTest(umask=oct(umask)):
                board = Board(BUILD_DIR)
                self.addCleanup(board.close)
                with open(board.path("TARNWICK.CFG"), "rb") as f:
                    config = f.read().replace(b"\r\nDisableLogging\r\n", b"\r\n;DisableLogging\r\n")
                with open(board.path("TARNWICK.CFG"), "wb") as f:
                    f.write(config)
                board.write_info(1, account=0, first_name="Gorvan")
                board.write_info(2, account=1, first_name="Mirel")
                old = os.umask(umask)
                try:
                    one = board.start(1)
                    sit_down(one)
                    two = board.start(2)
                    sit_down(two)
                finally:
                    os.umask(old)
                say(one, "Who keeps the fire?")
                two.wait_for("Who keeps the fire?")
                for name in ("QOR_IGMS.1", "INCHAT.1", "TARNW001.LOG", "TARNHIST.DAT"):
                    self.assertEqual(oct(mode(board.path(name))), oct(expected), name)
                with open(board.path("TARNW001.LOG")) as f:
                    log = f.read()
                note = "The umask %04o takes group read or write from new files; this program uses %04o" % (
                    umask, umask & ~0o060)
                self.assertEqual(note in log, umask & 0o060 != 0, log)
                self.assertEqual(quit_to_lord(one), 0)
                self.assertEqual(quit_to_lord(two), 0)


@unittest.skipUnless(os.geteuid() == 0, "needs root to run the nodes as other users (setpriv)")
@unittest.skipUnless(shutil.which("setpriv"), "needs setpriv (util-linux)")
class TwoUsersOfOneGroup(unittest.TestCase):
    def setUp(self):
        self.board = Board(BUILD_DIR)
        self.addCleanup(self.board.close)
        os.chmod(self.board.root, 0o755)
        # The program as a package installs it: where every user may run it,
        # its screens beside it (not installed, it copies those).
        self.bin = os.path.join(self.board.root, "bin") + "/"
        os.makedirs(self.bin)
        shutil.copy(os.path.join(BUILD_DIR, "tarnwick"), self.bin)
        for name in os.listdir(BUILD_DIR):
            if name.upper().endswith(SCREEN_SUFFIXES):
                shutil.copy(os.path.join(BUILD_DIR, name), self.bin)
        os.chmod(self.bin, 0o755)
        # LORD's directory belongs to the board's group, group-writable.
        self.lord = self.board.game_dirs[0]
        self.family = self.lord + "teskara/"
        for game in self.board.game_dirs:
            os.chown(game, 0, GROUP)
            os.chmod(game, 0o2775)
            for name in os.listdir(game):
                os.chown(game + name, 0, GROUP)
                os.chmod(game + name, 0o664)

    def info(self, node, account, first_name):
        self.board.write_info(node, account=account, first_name=first_name)
        os.chown(self.board.game_path("INFO.%d" % node), 0, GROUP)
        os.chmod(self.board.game_path("INFO.%d" % node), 0o664)

    def start(self, node, user, group=GROUP, umask="002"):
        return self.board.spawn("/usr/bin/setpriv",
                                ["--reuid", str(user), "--regid", str(group), "--clear-groups", "--", "/bin/sh",
                                 "-c", 'umask %s; exec "$0" "$@"' % umask, self.family + "tarnwick", str(node),
                                 self.lord])

    def setup_family(self):
        old = os.umask(0o022)  # root's usual umask
        try:
            result = subprocess.run([self.bin + "tarnwick", "setup", self.family, self.lord], input=b"n\n",
                                    capture_output=True, timeout=60)
        finally:
            os.umask(old)
        with open(self.family + "GAMELIST.DAT", "w") as f:
            f.write("%s\r\nThe Realm of Teskara\r\n" % self.lord)
        return result

    def test_pages_from_two_users_under_umask_022(self):
        self.assertEqual(self.setup_family().returncode, 0)
        mail = self.board.game_path("MAIL0.DAT")
        for node, (user, account, name) in enumerate([(USERS[0], 1, "Mirel"), (USERS[1], 4, "Tobin")], start=1):
            self.info(node, account, name)
            caller = self.start(node, user, umask="022")
            menu_key(caller, "p", "Page which player")
            caller.send("Gorvan\r")
            caller.wait_for("Send a personal page")
            time.sleep(0.5)  # the box's key wait first empties the queue of keys typed ahead
            caller.send("n")
            caller.wait_for("Your page to Gorvan was delivered.")
            caller.wait_for("Press any key to continue")
            caller.send("x")
            with open(mail, "rb") as f:
                self.assertIn(("`0%s`2 in" % name).encode(), f.read())
            info = os.stat(mail)
            self.assertEqual((info.st_uid, info.st_gid, oct(stat.S_IMODE(info.st_mode))),
                             (USERS[0], GROUP, oct(0o664)))
            self.assertEqual(quit_menu(caller), 0)

    def test_the_relay_refuses_root_on_a_board_of_a_bbs_user(self):
        self.assertEqual(self.setup_family().returncode, 0)
        os.chown(self.family, USERS[0], GROUP)
        with open(self.family + "TARNWICK.CFG", "ab") as f:
            f.write(b"RelayServer 127.0.0.1\r\n")
        result = subprocess.run([self.bin + "tarnwick", "relay", self.family], capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(b"run me as the BBS user, not as root", result.stderr)
        self.assertFalse(os.path.exists(self.family + "TARNIRC.LOG"))

    def test_setup_says_what_lords_directory_lacks(self):
        os.chmod(self.lord, 0o775)
        os.chmod(self.board.game_path("PLAYER.DAT"), 0o644)
        out = self.setup_family().stdout.decode()
        lord = self.lord.rstrip("/")
        self.assertIn("chmod g+s %s\n" % lord, out)
        self.assertIn("chgrp -R %d %s && chmod -R g+rw %s\n" % (GROUP, lord, lord), out)
        self.assertIn("(PLAYER.DAT)", out)
        os.chmod(self.lord, 0o2775)
        os.chmod(self.board.game_path("PLAYER.DAT"), 0o664)
        out = self.setup_family().stdout.decode()
        self.assertNotIn("chmod g+s", out)
        self.assertNotIn("chgrp -R", out)

    def test_setup_by_root_then_two_users_share_the_fire_in_turn(self):
        old = os.umask(0o022)  # root's usual umask
        try:
            result = subprocess.run([self.bin + "tarnwick", "setup", self.family, self.lord], input=b"n\n",
                                    capture_output=True, timeout=60)
        finally:
            os.umask(old)
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 0, out)
        # Made so, or so already: created under the narrowed umask in a setgid
        # LORD directory, it has the group and the bits from its start.
        self.assertRegex(out, r"(made %s|%s is) group-writable and setgid for group %d" %
                         (re.escape(self.family), re.escape(self.family), GROUP))
        info = os.stat(self.family)
        self.assertEqual((info.st_gid, oct(stat.S_IMODE(info.st_mode))), (GROUP, oct(0o2775)))
        with open(self.family + "GAMELIST.DAT", "w") as f:
            f.write("%s\r\nThe Realm of Teskara\r\n" % self.lord)
        # Again: it says that the directory is as it should be.
        result = subprocess.run([self.bin + "tarnwick", "setup", self.family, self.lord], input=b"n\n",
                                capture_output=True, timeout=60)
        self.assertIn("%s is group-writable and setgid for group %d" % (self.family, GROUP), result.stdout.decode())

        # Two users at the fire at once.
        self.info(1, 0, "Gorvan")
        self.info(2, 1, "Mirel")
        one = self.start(1, USERS[0])
        sit_down(one)
        two = self.start(2, USERS[1])
        sit_down(two)
        say(one, "First user speaking.")
        two.wait_for("First user speaking.")
        say(two, "Second user answers.")
        one.wait_for("Second user answers.")
        self.assertEqual(quit_to_lord(one), 0)
        self.assertEqual(quit_to_lord(two), 0)

        # Then the second user on the first user's node: his log, the history
        # and the rest are the first user's files, and he writes them all.
        self.info(1, 1, "Mirel")
        again = self.start(1, USERS[1])
        sit_down(again)
        self.assertIn("First user speaking.", again.text())
        self.assertIn("Second user answers.", again.text())
        say(again, "Both of us write here.")
        self.assertEqual(quit_to_lord(again), 0)
        self.assertEqual(os.stat(self.family + "TARNW001.LOG").st_uid, USERS[0])
        with open(self.family + "TARNW001.LOG") as f:
            self.assertGreaterEqual(f.read().count("\n"), 2)
        with open(self.family + "TARNHIST.DAT", "rb") as f:
            self.assertIn(b"Both of us write here.", f.read())
        made_by_nodes = [name for name in os.listdir(self.family)
                         if os.stat(self.family + name).st_uid in USERS]
        self.assertIn("TARNHIST.DAT", made_by_nodes)
        for name in made_by_nodes:
            info = os.stat(self.family + name)
            self.assertEqual((name, info.st_gid, oct(stat.S_IMODE(info.st_mode))), (name, GROUP, oct(0o664)))

        # A user outside the group may not write there: he is told why, and
        # LORD's hand-off file stays as LORD wrote it.
        self.info(3, 3, "Aldra")
        with open(self.board.game_path("INFO.3"), "rb") as f:
            before = f.read()
        stranger = self.start(3, *STRANGER)
        self.assertEqual(stranger.wait_exit(), 1)
        shown = " ".join(stranger.raw.decode("cp437").split())
        self.assertIn("ERROR OPENING %sQOR_IGMS.3 (permission denied)" % self.family, shown)
        self.assertIn("Every node must be able to write %s" % self.family, shown)
        with open(self.board.game_path("INFO.3"), "rb") as f:
            self.assertEqual(f.read(), before)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
