"""One visit in each kind of terminal that LORD can hand over: ANSI, RIP with
ANSI, and plain text, chosen by lines 2 and 3 of INFO.<node>. Each caller
walks the same way through the menu (I, Y, Q) and must be able to read every
screen on his own kind of terminal; LORD gets his terminal back on the same
two lines."""

import codecs
import os
import re
import sys
import unittest

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import COLS, ROWS, Board, build_dir_from_argv  # noqa: E402

BUILD_DIR = build_dir_from_argv(sys.argv)

PRESS_A_KEY = "< Press any key to continue >"
MENU_LINES = [
    "Welcome to our Tarnwick Chat",
    "feel free to join in the conversation anytime you are ready",
    "",
    "S)it and chat",
    "I)GM Information",
    "O)n-line Players List (all games)",
    "L)ist Players (for this game)",
    "P)age a player not in Tarnwick Chat",
    "Y)our information",
    "",
    "Q)uit back to L.O.R.D.",
]
INFORMATION = ["Tarnwick Chat v1.01 TM", "Creation Team:", "Thank you to all the beta testers, users and friends."]
YOUR_INFORMATION = "Aldra the Bold's (Female) Information"

# A RIP command runs from "!|" to the end of its line.
RIP_COMMAND = re.compile(rb"!\|[^\r\n]*(?:\r\n|\r|\n)?")
CLEAR = b"\x1b[2J"


def render(data):
    """What an ANSI terminal shows after receiving `data` (code page 437)."""
    screen = pyte.Screen(COLS, ROWS)
    pyte.Stream(screen).feed(codecs.decode(bytes(data), "cp437", errors="replace"))
    return [line.rstrip() for line in screen.display]


class Modes(unittest.TestCase):
    def visit(self, level, rip_line):
        """Starts a caller with these INFO lines 2 and 3, walks him through I,
        Y and Q, and returns the bytes he received with the offsets at which
        the menu, the information screen and his own character were complete."""
        board = Board(BUILD_DIR)
        self.addCleanup(board.close)
        board.write_info(1, account=3, first_name="Al", last_name="Draper", lines={2: level, 3: rip_line})
        node = board.start(1)
        marks = {}

        def at_menu(name):
            node.wait_for("Q)uit back to L.O.R.D.")
            node.settle()
            marks[name] = len(node.raw)

        at_menu("menu")
        for key, name, last_text in (("i", "information", INFORMATION[-1]), ("y", "yours", YOUR_INFORMATION)):
            node.send(key)
            node.wait_for(PRESS_A_KEY)
            node.wait_for(last_text)
            node.settle()
            marks[name] = len(node.raw)
            node.send(" ")
            at_menu("menu after " + name)
        node.send("q")
        self.assertEqual(node.wait_exit(), 0)
        lines, crlf = board.read_info(1)
        self.assertTrue(crlf)
        return bytes(node.raw), marks, lines

    def assert_menu_on_top(self, rows):
        self.assertEqual([row[:len(text)] for row, text in zip(rows, MENU_LINES)], MENU_LINES, "\n".join(rows))

    def assert_information_in_its_box(self, rows):
        self.assertEqual(rows[1][6:6 + len(INFORMATION[0])], INFORMATION[0], "\n".join(rows))
        self.assertTrue(rows[0].startswith("    \u250c\u2500"), rows[0])  # the box from column 5
        for text in INFORMATION[1:]:
            self.assertIn(text, "\n".join(rows))

    def test_ansi(self):
        raw, marks, lines = self.visit("3", "RIP NO")
        self.assertNotIn(b"!|", raw)
        self.assertIn(CLEAR, raw)
        self.assert_menu_on_top(render(raw[:marks["menu"]]))
        self.assert_information_in_its_box(render(raw[:marks["information"]]))
        self.assertIn(YOUR_INFORMATION, "\n".join(render(raw[:marks["yours"]])))
        self.assert_menu_on_top(render(raw))
        self.assertEqual(lines[1:3], ["3", "RIP NO"])

    def test_rip(self):
        raw, marks, lines = self.visit("1", "RIP YES")
        # After every clear, before anything else is drawn, the RIP text window
        # is set and the key bar goes out.
        with open(os.path.join(BUILD_DIR, "QOR_KEYS.RIP"), "rb") as f:
            key_bar = f.read()
        self.assertIn(b"!|", key_bar)
        after_clear = re.compile(rb"(?:\x1b\[[0-9;]*[A-Za-z])*" + re.escape(b"!|*!|w0000270M12" + key_bar))
        pieces = raw.split(CLEAR)[1:]
        self.assertGreaterEqual(len(pieces), 6, "a clear for each screen of the walk")
        for number, piece in enumerate(pieces):
            self.assertTrue(after_clear.match(piece), "clear %d is followed by %r" % (number, piece[:120]))

        # The text around the RIP commands is ANSI.
        text_only = RIP_COMMAND.sub(b"", raw)
        self.assertNotIn(b"!|", text_only)
        marks_text = {name: len(RIP_COMMAND.sub(b"", raw[:mark])) for name, mark in marks.items()}
        self.assert_menu_on_top(render(text_only[:marks_text["menu"]]))
        self.assert_information_in_its_box(render(text_only[:marks_text["information"]]))
        self.assertIn(YOUR_INFORMATION, "\n".join(render(text_only[:marks_text["yours"]])))
        self.assert_menu_on_top(render(text_only))
        self.assertEqual(lines[1:3], ["5", "RIP YES"])

    def test_plain_text(self):
        raw, marks, lines = self.visit("1", "RIP NO")
        self.assertNotIn(b"\x1b", raw)
        self.assertNotIn(b"!|", raw)
        text = raw.decode("cp437")
        # The menu is drawn line after line, each ended as the caller's
        # terminal expects, once at the start and once after each screen.
        menu = "".join(line + "\n\r" for line in MENU_LINES)
        self.assertEqual(text.count(menu), 3, text)
        information = text[marks["menu"]:marks["information"]]
        positions = [information.find(line) for line in INFORMATION]
        self.assertNotIn(-1, positions, information)
        self.assertEqual(positions, sorted(positions))
        self.assertIn(YOUR_INFORMATION, text[marks["menu after information"]:marks["yours"]])
        self.assertEqual(lines[1:3], ["1", "RIP NO"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
