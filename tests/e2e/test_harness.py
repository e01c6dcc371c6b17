"""The harness ends what a test started and nothing else: once a test's
process group is gone, its number may go to another test's program (numbers
wrap at 32768 on a busy machine), and ending the old group must not reach it.
And a program it starts gets its terminal even when the tests were started
with no standard input at all.

    test_harness.py <build directory>

The stranger is made to get the old number through the kernel's
ns_last_pid, which only root may write: elsewhere the test is skipped."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import _state_of, end_processes, start_process  # noqa: E402

LAST_PID = "/proc/sys/kernel/ns_last_pid"


def spawn_with_pid(pid, attempts=50):
    """A process in a session of its own that got the number `pid`, or None
    when other processes kept taking it first."""
    for _ in range(attempts):
        try:
            with open(LAST_PID, "w") as f:
                f.write(str(pid - 1))
        except OSError:
            return None
        process = subprocess.Popen(["sleep", "60"], start_new_session=True)
        if process.pid == pid:
            return process
        process.kill()
        process.wait()
    return None


class EndingGroups(unittest.TestCase):
    def test_a_group_whose_number_went_to_a_stranger_is_left_alone(self):
        if os.geteuid() != 0 or not os.access(LAST_PID, os.W_OK):
            self.skipTest("only root can choose the next process number")
        ours = start_process(["sleep", "60"])
        ours.kill()
        ours.wait()
        stranger = spawn_with_pid(ours.pid)
        if stranger is None:
            self.skipTest("the old number kept going to other processes")
        try:
            end_processes(ours)
            self.assertIsNone(stranger.poll(), "the stranger given the old number was ended")
        finally:
            stranger.kill()
            stranger.wait()

    def test_a_group_whose_leader_is_gone_is_still_ended(self):
        # The leader's child keeps the group (and so its number) alive.
        ours = start_process(["sh", "-c", "sleep 60 & echo $!; exit 0"], stdout=subprocess.PIPE, text=True)
        child = int(ours.stdout.readline())
        ours.wait()
        ours.stdout.close()
        self.assertEqual(os.getpgid(child), ours.pid)
        end_processes(ours)
        self.assertIn(_state_of(child), (None, "Z"), "the leader's child outlived the group's end")



class Terminals(unittest.TestCase):
    def test_a_program_gets_its_terminal_when_the_tests_have_no_standard_input(self):
        here = os.path.dirname(os.path.abspath(__file__))
        script = ("import sys; sys.path.insert(0, %r); import harness\n"
                  "node = harness.Node('/bin/sh', ['-c', 'test -t 0 && echo on-a-terminal || echo not-a-terminal;"
                  " sleep 1'], cwd='/')\n"
                  "node.wait_for('a-terminal'); print(node.text().strip()); harness.end_nodes([node])\n" % here)
        result = subprocess.run(["/usr/bin/python3", "-c", script], preexec_fn=lambda: os.close(0),
                                capture_output=True, text=True, timeout=60)
        self.assertEqual(result.stdout.strip(), "on-a-terminal", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
