"""The example launcher shipped with the documentation
(doc/examples/tarnwick-telnet) run as inetd runs it: one process per
connection, the connection as its standard input and output. Two callers
telnet in with the real telnet client, get the first two nodes and their
accounts, meet at the title menu, and leave; LORD's hand-off files come back
rewritten and a third caller is told when every node is taken."""

import os
import socket
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, build_dir_from_argv, end_processes, start_process  # noqa: E402

BUILD_DIR = build_dir_from_argv(sys.argv)
SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LAUNCHER = os.path.join(SOURCE_DIR, "doc", "examples", "tarnwick-telnet")


class Inetd:
    """Listens on 127.0.0.1 and runs a command for every connection, with the
    connection as the command's standard input and output."""

    def __init__(self, command):
        self.command = command
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.children = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with connection:
                self.children.append(start_process(self.command, stdin=connection, stdout=connection,
                                                   stderr=subprocess.DEVNULL, cwd="/"))

    def close(self):
        self.listener.close()
        end_processes(*self.children)


class Launcher(unittest.TestCase):
    def test_two_callers_over_telnet_and_a_third_when_the_nodes_are_taken(self):
        board = Board(BUILD_DIR)
        self.addCleanup(board.close)
        lord = board.game_dirs[0]
        inetd = Inetd(["/bin/sh", LAUNCHER, board.program_dir, lord, "0", "1"])
        self.addCleanup(inetd.close)

        def call():
            return board.spawn("/usr/bin/telnet", ["127.0.0.1", str(inetd.port)])

        gorvan = call()
        gorvan.wait_for("Q)uit back to L.O.R.D.")
        mirel = call()
        mirel.wait_for("Q)uit back to L.O.R.D.")
        self.assertTrue(board.exists("QOR_IGMS.1") and board.exists("QOR_IGMS.2"))
        third = call()
        third.wait_for("All 2 nodes are taken; please call again later.")
        third.wait_for("Connection closed by foreign host.")

        # Who is on-line: each caller plays his node's account.
        mirel.settle()
        mirel.send("o")
        mirel.wait_for("Gorvan")
        mirel.wait_for("Mirel")
        for caller in (gorvan, mirel):
            for _ in range(10):
                caller.settle(quiet=0.3)
                if "Q)uit back to L.O.R.D." in caller.text() and "continue" not in caller.text():
                    break
                caller.send(" ")
            caller.send("q")
            caller.wait_for("Connection closed by foreign host.")
        for node, account in ((1, "0"), (2, "1")):
            lines, crlf = board.read_info(node)
            self.assertTrue(crlf)
            self.assertEqual((lines[0], lines[5], lines[8]), (account, "Guest%d" % node, "1"))
        inetd.close()
        self.assertEqual([child.returncode for child in inetd.children], [0, 0, 1])
        self.assertFalse(board.exists("QOR_IGMS.1") or board.exists("QOR_IGMS.2"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
