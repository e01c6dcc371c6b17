"""A caller's visit on a pseudo-terminal: from LORD's hand-off to the title
menu, through its screens, and back to LORD by Q or by a dropped line; what
LORD and the other nodes find afterwards."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, build_dir_from_argv  # noqa: E402

BUILD_DIR = build_dir_from_argv(sys.argv)

# The node's exchange files that must not outlive the visit.
NODE_FILES = ["QOR_IGMS.1", "INCHAT.1", "CHAT.1", "ACTION.1", "ACTTEMP.1"]
PRESS_A_KEY = "< Press any key to continue >"


class Visit(unittest.TestCase):
    def setUp(self):
        self.board = Board(BUILD_DIR)
        self.addCleanup(self.board.close)
        # Mirel is in another module of the family on node 2.
        self.board.write_presence(2, "Mirel")
        # LORD wrote line 4 in its own case; the module writes it back in its own.
        self.board.write_info(1, account=3, first_name="Al", last_name="Draper", time_left=45,
                              line12="FOSSIL", line13="LORDX", lines={4: "fairy no"})

    def start_at_menu(self):
        node = self.board.start(1)
        node.wait_for("Q)uit back to L.O.R.D.")
        # The menu throws away keys typed while it is still being drawn.
        node.settle()
        return node

    def assert_handed_back(self, arrived=True):
        lines, crlf = self.board.read_info(1)
        self.assertTrue(crlf, "every line of INFO.1 ends in CR LF")
        self.assertEqual(len(lines), 14)
        self.assertEqual(lines[:4], ["3", "3", "RIP NO", "FAIRY NO"])
        self.assertIn(int(lines[4]), (44, 45), "the minutes spent here are charged")
        # Line 12 goes back as LORD wrote it: the kit drove no port itself.
        self.assertEqual(lines[5:], ["Al", "Al", "Draper", "1", "38400", "38400", "FOSSIL", "LORDX",
                                     "CLEAN MODE OFF"])
        for name in NODE_FILES:
            self.assertFalse(self.board.exists(name), name)
        texts = [record[0] for record in self.board.read_actions(2)]
        self.assertEqual(len(texts), 2, texts)
        self.assertIn("Aldra the Bold `Dark Green`has arrived at `Bright green`Tarnwick Chat v1.01!", texts[0])
        self.assertIn("Aldra the Bold `Dark Green`has departed `Bright green`Tarnwick Chat v1.01!", texts[1])

    def test_title_menu_over_the_picture(self):
        node = self.start_at_menu()
        self.assertTrue(node.row(1).startswith("Welcome to our Tarnwick Chat"))
        self.assertTrue(node.row(2).startswith("feel free to join in the conversation anytime you are ready"))
        self.assertEqual(node.row(4)[:13], "S)it and chat")
        self.assertEqual(node.row(11)[:22], "Q)uit back to L.O.R.D.")
        # The picture around the menu is still there.
        self.assertIn("The fire crackles.", node.text())
        self.assertIn("/______\\/______\\", node.row(11))
        self.assertTrue(self.board.exists("QOR_IGMS.1"))
        node.send("q")
        self.assertEqual(node.wait_exit(), 0)

    def test_menu_keys_then_quit(self):
        node = self.start_at_menu()
        screens = [
            ("i", ["Tarnwick Chat v1.01 TM", "Creation Team:", "Thank you to all the beta testers"]),
            ("L", ["Listing of all LORD Players.", "Aldra the Bold", "Teskaran   Old Hagar"]),
            ("o", ["List of Players On Now in Tarnwick Chat:",
                   "Node   1 : Aldra the Bold at Tarnwick Chat v1.01",
                   "Node   2 : Mirel at Another Teskara Module",
                   "Gorvan : In LORD game The Realm of Teskara ."]),
            ("y", ["Aldra the Bold's (Female) Information", "Married to    : Gorvan", "Player Skills"]),
        ]
        for key, texts in screens:
            with self.subTest(key=key):
                node.send(key)
                node.wait_for(PRESS_A_KEY)
                screen = node.wait_for(texts[-1])
                for text in texts:
                    self.assertIn(text, screen)
                node.send(" ")
                node.wait_for("Q)uit back to L.O.R.D.")
                node.settle()
                self.assertNotIn(PRESS_A_KEY, node.text())

        # A key that is not on the menu draws it again.
        node.send("x")
        node.settle(0.5)
        self.assertTrue(node.row(1).startswith("Welcome to our Tarnwick Chat"))

        # Files a chat visit leaves behind, as if the caller had sat down.
        for name in ("INCHAT.1", "CHAT.1"):
            with open(self.board.path(name), "wb") as f:
                f.write(b"\0" * 21)
        node.send("Q")
        self.assertEqual(node.wait_exit(), 0)
        self.assert_handed_back()

    def test_a_key_that_closes_a_notice_is_the_menu_choice(self):
        node = self.start_at_menu()
        # Two notices arrive together (the board's other nodes append to the
        # inbox; here it appears whole): one box shows both.
        record = b""
        for text in ("Mirel has arrived!", "Tobin has arrived!"):
            record += (text + "\n\r").encode("cp437").ljust(120, b"\0") + bytes(240 + 32)
        with open(self.board.path("ACTION.tmp"), "wb") as f:
            f.write(record)
        os.rename(self.board.path("ACTION.tmp"), self.board.path("ACTION.1"))
        node.wait_for("Tobin has arrived!")
        node.settle()
        self.assertIn("Mirel has arrived!", node.text())
        self.assertEqual(node.text().count("Incoming Inter-IGM Announcement"), 1)
        # L closes the box and lists the players at once.
        node.send("l")
        node.wait_for("Listing of all LORD Players.")
        self.assertNotIn("Tobin has arrived!", node.text())
        node.send("x")
        node.wait_for("Q)uit back to L.O.R.D.")
        node.settle()
        node.send("q")
        node.wait_exit()

    def test_line_dropped_at_the_menu(self):
        node = self.start_at_menu()
        self.assertNotEqual(node.hang_up(), 0)
        self.assert_handed_back()

    def test_line_dropped_inside_a_dialog(self):
        node = self.start_at_menu()
        node.send("p")
        node.wait_for("Page which player")
        self.assertNotEqual(node.hang_up(), 0)
        self.assert_handed_back()

    def test_plain_caller_reads_the_menu_after_the_picture(self):
        self.board.write_info(1, account=3, first_name="Al", last_name="Draper", terminal="ascii")
        node = self.board.start(1)
        node.wait_for("Q)uit back to L.O.R.D.")
        node.settle()
        rows = node.rows()
        welcome = next(i for i, row in enumerate(rows) if row.startswith("Welcome to our Tarnwick Chat"))
        self.assertTrue(any(",,.,,." in row for row in rows[:welcome]), node.text())
        self.assertNotIn(b"\x1b[", bytes(node.raw))
        node.send("q")
        self.assertEqual(node.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
