"""Two LORD games on one board: Gorvan is account 0 of the home game, Farkas
account 0 of the far game, and both sit at one fire beside Mirel (account 1
of the home game). One account number in two games is two callers: each can
ignore the other, a page goes into the right game's mail and is refused by
the right player, and a line marked by an older version (an account without
its game) is still shown."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, build_dir_from_argv, fire_board, quit_to_lord, sit_down, wait_until  # noqa: E402

BOARD = fire_board("Gorvan", "Mirel", far_player="Farkas")


def fnv1a(data):
    value = 2166136261
    for byte in data:
        value = ((value ^ byte) * 16777619) & 0xFFFFFFFF
    return value


def older_mark_record(text, account):
    """A 120-byte chat record as an older version marked it: "Tw" at 112, the
    account, the kind (talk), the check over bytes 0 to 116, a zero."""
    field = bytearray(text.encode("cp437").ljust(112, b"\0"))
    field += b"Tw" + struct.pack("<h", account) + b"\x01"
    field += struct.pack("<H", fnv1a(bytes(field)) & 0xFFFF) + b"\0"
    assert len(field) == 120
    return bytes(field)


def plant(board, node, records):
    inbox = board.path("CHAT.%d" % node)
    wait_until(lambda: not os.path.exists(inbox), "the inbox to be taken")
    with open(inbox + ".new", "wb") as f:
        f.write(b"".join(records))
    os.rename(inbox + ".new", inbox)


def ignore(node, name):
    node.send("/i")
    node.wait_for("Ignore whom?")
    node.send(name + "\r")
    node.wait_for("You are ignoring %s now" % name)


def main():
    with Board(build_dir_from_argv(sys.argv), BOARD) as board:
        board.write_info(1, 0, "Gorvan")
        board.write_info(2, 0, "Farkas", game=1)
        board.write_info(3, 1, "Mirel")
        gorvan = board.start(1)
        sit_down(gorvan)
        farkas = board.start(2, game=1)
        sit_down(farkas)
        gorvan.wait_for("Farkas has sat down to chat!")
        mirel = board.start(3)
        sit_down(mirel)
        for node in (gorvan, farkas):
            node.wait_for("Mirel has sat down to chat!")

        # Each ignores the other; neither is taken for himself.
        ignore(gorvan, "Farkas")
        ignore(farkas, "Gorvan")
        for node in (gorvan, farkas):
            assert "You can not ignore yourself." not in node.text(), node.describe()

        farkas.send("words from the far game\r")
        gorvan.send("words from the home game\r")
        mirel.send("marker one\r")
        for node in (gorvan, farkas):
            node.wait_for("Mirel : marker one")
            node.settle(0.3)
        mirel.wait_for("Farkas : words from the far game")
        mirel.wait_for("Gorvan : words from the home game")
        assert "words from the far game" not in gorvan.text(), gorvan.describe()
        assert "words from the home game" not in farkas.text(), farkas.describe()
        # His own lines he still sees.
        assert "Gorvan : words from the home game" in gorvan.text(), gorvan.describe()
        assert "Farkas : words from the far game" in farkas.text(), farkas.describe()

        # A record an older version marked with account 0 alone: which game's
        # account 0 sent it is not known, and it is shown.
        plant(board, 1, [older_mark_record("`Bright Green`Farkas`Dark Green` : an older mark\n\r", 0)])
        gorvan.wait_for("Farkas : an older mark")

        # Pages: Farkas takes none from Gorvan; Mirel's goes into the far
        # game's mail, not to Gorvan's account 0 at home.
        gorvan.send("/p")
        gorvan.wait_for("Page which player")
        gorvan.send("Farkas\r")
        gorvan.wait_for("Farkas is not taking pages from you.")
        gorvan.wait_for("Press any key to continue")
        gorvan.send("x")
        mirel.send("/p")
        mirel.wait_for("Page which player")
        mirel.send("Farkas\r")
        mirel.wait_for("Send a personal page")
        mirel.send("n")
        mirel.wait_for("Your page to Farkas was delivered.")
        assert os.path.exists(board.game_path("MAIL0.DAT", 1)), "no mail in the far game"
        assert not os.path.exists(board.game_path("MAIL0.DAT", 0)), "the page went to Gorvan"

        for node in (mirel, farkas, gorvan):
            assert quit_to_lord(node) == 0
    print("ok")


if __name__ == "__main__":
    main()
