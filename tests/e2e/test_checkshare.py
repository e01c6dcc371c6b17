"""`tarnwick checkshare <dir>`: two runs at once on one shared directory meet,
take turns and report. On a plain local directory everything holds; on two
FUSE mounts of one directory (bindfs) without lock forwarding a lock taken
through one mount is not honoured through the other, and that is said. The
bindfs cases need root (FUSE mounts) and are skipped elsewhere, saying why."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import build_dir_from_argv  # noqa: E402

BUILD_DIR = build_dir_from_argv(sys.argv)
PROGRAM = os.path.join(BUILD_DIR, "tarnwick")


def check_pair(first_dir, second_dir):
    """Both runs, the second started once the first waits; their exit codes and outputs."""
    first = subprocess.Popen([PROGRAM, "checkshare", first_dir], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + 30
        while not os.path.exists(os.path.join(first_dir, "TWCHECK.1")) and time.monotonic() < deadline:
            time.sleep(0.05)
        second = subprocess.run([PROGRAM, "checkshare", second_dir], stdin=subprocess.DEVNULL,
                                capture_output=True, timeout=120)
        out, _ = first.communicate(timeout=120)
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()
    return (first.returncode, out.decode()), (second.returncode, (second.stdout + second.stderr).decode())


class CheckShare(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tarnwick-checkshare-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def test_two_runs_on_a_local_directory_meet_report_and_clean_up(self):
        (status1, out1), (status2, out2) = check_pair(self.dir, self.dir)
        for status, out, role in ((status1, out1, "first"), (status2, out2, "second")):
            with self.subTest(run=role):
                self.assertEqual(status, 0, out)
                self.assertIn("this is the %s run." % role, out)
                self.assertIn("this machine's own", out)
                self.assertEqual(out.count("  ok: "), 6, out)
                self.assertNotIn("NOT SAFE", out)
                self.assertIn("Safe: locks and renames in %s/ hold" % self.dir, out)
        self.assertEqual(os.listdir(self.dir), [])

    def test_what_checks_nothing(self):
        os.mkdir(os.path.join(self.dir, "busy"))
        busy = os.path.join(self.dir, "busy")
        for name in ("TWCHECK.1", "TWCHECK.2"):
            with open(os.path.join(busy, name), "w") as f:
                f.write("elsewhere 1\nend\n")
        cases = [
            ((), "Usage: tarnwick checkshare <directory>"),
            ((self.dir, "--wait", "0"), "--wait takes 1 to 3600 seconds"),
            ((self.dir, "extra"), "Usage: tarnwick checkshare <directory>"),
            ((os.path.join(self.dir, "nowhere"),), "is not a directory"),
            ((busy,), "Another check is running in %s/" % busy),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = subprocess.run([PROGRAM, "checkshare", *args], stdin=subprocess.DEVNULL,
                                        capture_output=True, timeout=60)
                self.assertEqual(result.returncode, 2)
                self.assertIn(message, (result.stdout + result.stderr).decode())
        # Another run's files stay where they are.
        self.assertEqual(sorted(os.listdir(busy)), ["TWCHECK.1", "TWCHECK.2"])


class CheckShareOnFuse(unittest.TestCase):
    """Two bindfs mounts of one directory stand for two machines."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("FUSE mounts need root here")
        if shutil.which("bindfs") is None or shutil.which("fusermount") is None and \
                shutil.which("fusermount3") is None:
            self.skipTest("bindfs is not installed (tools/install-deps.sh installs it)")
        if not os.path.exists("/dev/fuse"):
            self.skipTest("this system has no /dev/fuse")
        self.root = tempfile.mkdtemp(prefix="tarnwick-checkshare-fuse-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.shared = os.path.join(self.root, "shared")
        os.mkdir(self.shared)

    def mount(self, name, *options):
        point = os.path.join(self.root, name)
        os.mkdir(point)
        subprocess.run(["bindfs", *options, self.shared, point], check=True, timeout=30)
        self.addCleanup(subprocess.run, ["umount", point], timeout=30)
        return point

    def test_without_lock_forwarding_both_are_granted_and_that_is_said(self):
        a, b = self.mount("a"), self.mount("b")
        (status1, out1), (status2, out2) = check_pair(a, b)
        for status, out in ((status1, out1), (status2, out2)):
            self.assertIn("other machines may share", out)
            self.assertEqual(status, 1, out)
            self.assertIn("NOT SAFE: a lock taken on", out)
            self.assertIn("was granted the file", out)
            self.assertIn("must not share", out)
        self.assertEqual(os.listdir(self.shared), [])

    def test_with_lock_forwarding_and_no_name_cache_it_holds(self):
        options = ["--enable-lock-forwarding", "--multithreaded", "-o",
                   "entry_timeout=0,attr_timeout=0,negative_timeout=0"]
        a, b = self.mount("a", *options), self.mount("b", *options)
        (status1, out1), (status2, out2) = check_pair(a, b)
        self.assertEqual((status1, status2), (0, 0), out1 + out2)
        self.assertEqual(out1.count("  ok: "), 6, out1)
        self.assertEqual(os.listdir(self.shared), [])

    def test_a_cached_name_is_said_with_how_long_it_lasted(self):
        # Locks forwarded, but each mount keeps a name for a second after
        # the other renamed it.
        options = ["--enable-lock-forwarding", "--multithreaded"]
        a, b = self.mount("a", *options), self.mount("b", *options)
        (status1, out1), (status2, out2) = check_pair(a, b)
        self.assertEqual((status1, status2), (1, 1), out1 + out2)
        self.assertNotIn("is not honoured", out1 + out2)
        self.assertRegex(out1, r"the old name still named the file for \d+ ms")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
