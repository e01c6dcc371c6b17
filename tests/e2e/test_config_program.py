"""The sysop's configuration program on a pseudo-terminal (a UTF-8 console): every setting
changed, the module installed into LORD's add-on list, the file saved; a
caller's visit then runs with those settings; the next start of the program
reads every setting back, and an uninstall removes every copy of the entry
while LORD's other entries stay."""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, build_dir_from_argv  # noqa: E402

DESCRIPTION = "`@T`4arnwick `@C`4hat"
OTHER_ENTRIES = ("C:\\LORD\\IGMS\\CASTLE.EXE *\r\n"
                 "`2The Old Castle\r\n"
                 "\r\n"
                 "/bbs/igms/fishing * /bbs/lord/\r\n"
                 "`3Gone Fishing\r\n")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def menu_values(node):
    """The values the menu shows, by label."""
    labels = ["SysOp Name:", "BBS Name:", "Lord Directory:", "Use Logging:", "Total Number of Nodes:",
              "Is this a Major BBS System:", "Keyboard Polling Rate (in ms):", "Recap Lines When Sitting Down:",
              "Show Lines While Typing:"]
    values = {}
    for row in node.rows():
        for label in labels:
            at = row.find(label)
            if at >= 0:
                values[label] = row[at + len(label):].strip()
    return values


def answer(node, prompt, keys):
    node.wait_for(prompt)
    node.send(keys)


def action_record(text):
    """One record of a node's action inbox: three 120-byte texts, no changes."""
    first = text.encode("cp437").ljust(120, b"\0")
    return first + bytes(392 - 120)


def main():
    build = build_dir_from_argv(sys.argv)
    with Board(build) as board:
        os.remove(board.path("TARNWICK.CFG"))
        lord = board.game_dirs[0]
        addons = board.game_path("3RDPARTY.DAT")
        with open(addons, "wb") as f:
            f.write(OTHER_ENTRIES.encode("cp437"))
        entry = "%s%s * %s MBBS" % (board.program_dir, os.path.basename(board.program), lord)

        # --- first start: defaults, every setting changed, installed, saved --
        config = board.start(0, args=["config"], encoding="utf-8")
        config.wait_for("Tarnwick Chat v1.01 Configuration")
        config.wait_for("Quit Configuration")
        assert menu_values(config) == {
            "SysOp Name:": "No Name", "BBS Name:": "No Board", "Lord Directory:": "/lord/",
            "Use Logging:": "Y", "Total Number of Nodes:": "2", "Is this a Major BBS System:": "N",
            "Keyboard Polling Rate (in ms):": "50", "Recap Lines When Sitting Down:": "10",
            "Show Lines While Typing:": "N"}, config.text()

        config.send("1")
        answer(config, "Enter the SysOp Name:", "Ann Sysop\r")
        config.wait_for("SysOp Name: Ann Sysop")
        config.send("2")
        answer(config, "Enter the BBS Name:", "Fireside BBS\r")
        config.wait_for("BBS Name: Fireside BBS")
        config.send("3")
        answer(config, "Enter the Lord Directory:", lord.rstrip("/") + "\r")
        config.wait_for("Lord Directory: " + lord)
        config.send("4")
        config.wait_for("Use Logging: N")
        config.send("5")
        answer(config, "Enter the Total Number of Nodes:", "5\r")
        config.wait_for("Total Number of Nodes: 5")
        config.send("6")
        config.wait_for("Is this a Major BBS System: Y")
        config.send("8")
        answer(config, "Enter poll time in milliseconds (50 default):", "0\r")
        config.wait_for("Keyboard Polling Rate (in ms): 0")
        config.send("9")
        answer(config, "Enter the number of recap lines (10 default):", "25\r")
        config.wait_for("Recap Lines When Sitting Down: 25")
        config.send("0")
        config.wait_for("Show Lines While Typing: Y")
        config.send("i")
        config.wait_for("Hit a key")
        # The sysop's console is an ANSI terminal: the report sits in the box.
        assert config.row(12)[4:].startswith("\u250c\u2500"), config.text()
        assert config.row(14)[4:].startswith("\u2502 Tarnwick Chat v1.01 has been installed!"), config.text()
        assert config.row(15)[4:].startswith("\u2502 Hit a key"), config.text()
        assert config.row(16)[4:].startswith("\u2558\u2550"), config.text()
        config.send(" ")
        config.wait_for("Quit Configuration")
        config.send("q")
        answer(config, "Save any changes", "y")
        assert config.wait_exit() == 0
        # The shell's prompt comes back on a clear screen, at the top, in the
        # terminal's own colours.
        assert config.text().strip() == "", config.text()
        assert (config.screen.cursor.y, config.screen.cursor.x) == (0, 0)
        attrs = config.screen.cursor.attrs
        assert attrs.fg in ("default", "white") and attrs.bg in ("default", "black") and not attrs.bold, attrs

        saved = read_bytes(board.path("TARNWICK.CFG")).decode("cp437")
        assert saved == ("SysopName Ann Sysop\r\nSystemName Fireside BBS\r\nLastDir %s\r\nNodes 5\r\n"
                         "DisableLogging\r\n;TRUE\r\nMBBS TRUE\r\nPollTime 0\r\nRecapLines 25\r\n"
                         "LiveTyping Yes\r\n" % lord), repr(saved)
        assert read_bytes(addons).decode("cp437") == OTHER_ENTRIES + entry + "\r\n" + DESCRIPTION + "\r\n"

        # --- a caller's visit on node 5 runs with the saved settings ---------
        board.write_info(5, account=1, first_name="Mirel")
        visit = board.start(5, args=["5", lord, "MBBS"])
        visit.wait_for("Welcome to our Tarnwick Chat")
        visit.settle()
        # A poll time of 0 means the menu waits for a key and looks at its
        # inbox only then: a notice sent now stays waiting until a key comes.
        with open(board.path("ACTION.5"), "wb") as f:
            f.write(action_record("The fire crackles and spits."))
        visit.settle(quiet=1.5)
        assert board.exists("ACTION.5"), "the menu polled its inbox with a poll time of 0"
        visit.send("z")
        visit.wait_for("The fire crackles and spits.")
        visit.send(" ")
        visit.wait_for("Welcome to our Tarnwick Chat")
        visit.settle()  # the menu drops keys typed while it was being drawn
        # Five nodes: the caller's own node 5 is in the on-line list.
        visit.send("o")
        visit.wait_for("Node   5")
        visit.settle()
        deadline = time.monotonic() + 30
        while "Welcome to our Tarnwick Chat" not in visit.text() and time.monotonic() < deadline:
            visit.send(" ")
            visit.settle(quiet=0.3)
        visit.send("q")
        assert visit.wait_exit() == 0
        # Logging was switched off: the kit wrote no log for the visit.
        assert not board.exists("TARNW005.LOG"), os.listdir(board.program_dir)

        # --- second start: every setting reads back; install again, uninstall -
        config = board.start(0, args=["CONFIG"], encoding="utf-8")
        config.wait_for("Quit Configuration")
        assert menu_values(config) == {
            "SysOp Name:": "Ann Sysop", "BBS Name:": "Fireside BBS", "Lord Directory:": lord,
            "Use Logging:": "N", "Total Number of Nodes:": "5", "Is this a Major BBS System:": "Y",
            "Keyboard Polling Rate (in ms):": "0", "Recap Lines When Sitting Down:": "25",
            "Show Lines While Typing:": "Y"}, config.text()
        config.send("I")
        config.wait_for("Tarnwick Chat v1.01 is already installed.")
        config.wait_for("Nothing was added. Hit a key")
        config.send(" ")
        config.wait_for("Quit Configuration")
        assert read_bytes(addons).decode("cp437").count(entry) == 1
        # An older version's second installation left a second copy.
        with open(addons, "ab") as f:
            f.write((entry + "\r\n" + DESCRIPTION + "\r\n").encode("cp437"))
        config.send("U")
        config.wait_for("Tarnwick Chat v1.01 has been uninstalled!")
        config.send(" ")
        config.wait_for("Quit Configuration")
        # Both copies are gone; the other entries stay, their blank line aside.
        assert read_bytes(addons).decode("cp437") == OTHER_ENTRIES.replace("\r\n\r\n", "\r\n")
        config.send("Q")
        answer(config, "Save any changes", "Y")
        assert config.wait_exit() == 0
        saved = read_bytes(board.path("TARNWICK.CFG")).decode("cp437")
        assert saved.split("\r\n")[5] == ";FALSE", repr(saved)

        # --- a third start quits without saving: nothing changes ------------
        before = read_bytes(board.path("TARNWICK.CFG"))
        config = board.start(0, args=["config"], encoding="utf-8")
        config.wait_for("Quit Configuration")
        config.send("1")
        answer(config, "Enter the SysOp Name:", "Somebody Else\r")
        config.wait_for("SysOp Name: Somebody Else")
        config.send("q")
        answer(config, "Save any changes", "n")
        assert config.wait_exit() == 0
        assert read_bytes(board.path("TARNWICK.CFG")) == before
    print("ok")


if __name__ == "__main__":
    main()
