"""The relay on real IRC servers: two boards on two ngircd servers linked to
each other, each board's relay in its own channel seat. A line said at one
fire reaches the other fire and the channel once, and the reverse; a whisper
never leaves its board; accented letters cross both ways; a paste of 20
lines arrives whole and in order without the relay being thrown off for
flooding; "/l" shows the channel's people and the other board's callers; the server killed and started
again: the relay comes back and lines flow; SIGTERM ends it with a line at
the fire. Then TLS: a server with a certificate made here is joined, one
with a certificate the relay does not trust is refused, and a board
without RelayServer is told what is missing."""

import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (TIMEOUT, Board, build_dir_from_argv, end_processes, fire_board, sit_down,  # noqa: E402
                     start_process, wait_until)
from ircserver import IrcClient, IrcServer, make_certificate  # noqa: E402


def configure(board, port, nick, name, extra=()):
    with open(board.path("TARNWICK.CFG"), "ab") as f:
        lines = ["RelayServer 127.0.0.1", "RelayPort %d" % port, "RelayChannel #fire", "RelayNick " + nick,
                 "RelayBoard " + name] + list(extra)
        f.write(("\r\n".join(lines) + "\r\n").encode("latin-1"))


class Relay:
    """tarnwick relay on a board, its standard error kept in a file."""

    def __init__(self, board):
        self.board = board
        self.err_path = board.path("relay.err")
        self.err = open(self.err_path, "wb")
        self.process = start_process([board.program, "relay", board.program_dir],
                                     stdout=self.err, stderr=subprocess.STDOUT)

    def log(self):
        try:
            with open(self.board.path("TARNIRC.LOG"), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_log(self, text, count=1, timeout=TIMEOUT):
        wait_until(lambda: self.log().count(text) >= count,
                   "%r in the relay's log; it says:\n%s" % (text, self.log()), timeout)

    def stop(self):
        """SIGTERM, as a service manager stops it; its exit code."""
        end_processes(self.process)
        self.err.close()
        return self.process.returncode


def history(board):
    """The lines of the board's history of the fire, oldest first."""
    try:
        with open(board.path("TARNHIST.DAT"), "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    size = int.from_bytes(data[10:12], "little")  # the slot's size: 128 (version 1) or 132
    text_at = 4 if size == 128 else 8
    found = []
    for slot in range(50):
        record = data[16 + slot * size:16 + (slot + 1) * size]
        number = int.from_bytes(record[:4], "little")
        if number:
            found.append((number, record[text_at:text_at + 120].split(b"\0")[0].decode("cp437")))
    return [text for _, text in sorted(found)]


def plain(text):
    return re.sub(r"`[^`]*`", "", text).replace("\n\r", "")


def two_boards(build):
    servers = []
    boards = []
    relays = []
    clients = []
    try:
        one = IrcServer("irc1.test")
        servers.append(one)
        two = IrcServer("irc2.test", link_to=one, password="sesame")
        servers.append(two)
        wait_until(lambda: one.linked(two) and two.linked(one), "the two servers to link")

        a = Board(build, fire_board("Gorvan", "Josx"))
        boards.append(a)
        b = Board(build, fire_board("Mirel", "Tobin"))
        boards.append(b)
        # José: a LORD name with an accented letter (code page 437 0x82).
        with open(a.game_path("PLAYER.DAT"), "r+b") as f:
            data = f.read().replace(b"Josx", b"Jos\x82")
            f.seek(0)
            f.write(data)
        configure(a, one.port, "TeskA", "North", ["RelayPeers TeskB!*@127.0.0.1"])
        configure(b, two.port, "TeskB", "South", ["RelayPassword sesame", "RelayPeers TeskA!*@127.0.0.1"])
        os.chmod(b.path("TARNWICK.CFG"), 0o640)

        watcher = IrcClient(one.port, "watch", "#fire")
        clients.append(watcher)
        relay_a = Relay(a)
        relays.append(relay_a)
        relay_b = Relay(b)
        relays.append(relay_b)
        relay_a.wait_log("Joined #fire as TeskA")
        relay_b.wait_log("Joined #fire as TeskB")

        a.write_info(1, 0, "Gorvan")
        a.write_info(2, 1, "Jose")
        b.write_info(1, 0, "Mirel")
        gorvan = a.start(1)
        sit_down(gorvan)
        watcher.wait_heard("Gorvan has sat down to chat!", "TeskA")
        mirel = b.start(1)
        sit_down(mirel)
        watcher.wait_heard("Mirel has sat down to chat!", "TeskB")

        # One fire to the other, and back; each line once.
        gorvan.send("hello from the north\r")
        mirel.wait_for("Gorvan@North : hello from the north")
        watcher.wait_heard("<Gorvan> hello from the north", "TeskA")
        mirel.send("hello from the south\r")
        gorvan.wait_for("Mirel@South : hello from the south")
        watcher.wait_heard("<Mirel> hello from the south", "TeskB")

        # Accents both ways: from IRC to both fires, and from a fire to IRC.
        watcher.say("caf\u00e9 cr\u00e8me \u0151 \x02bold\x02 \x0304red")
        gorvan.wait_for("watch@IRC : caf\u00e9 cr\u00e8me o bold red")
        mirel.wait_for("watch@IRC : caf\u00e9 cr\u00e8me o bold red")
        jose = a.start(2)
        sit_down(jose)
        jose.send("accented\r")
        watcher.wait_heard("<Jos\u00e9> accented", "TeskA")
        mirel.wait_for("Jos\u00e9@North : accented")

        # A whisper stays on its board.
        gorvan.send("/w")
        gorvan.wait_for("Whisper to who?")
        gorvan.send("Jos\r")
        gorvan.wait_for("Do you mean Jos")
        gorvan.send("y")
        gorvan.wait_for("Private Whisper to Node 2")
        gorvan.send("psst secret\r\r")
        jose.wait_for("Gorvan : psst secret")
        gorvan.send("after the whisper\r")
        mirel.wait_for("Gorvan@North : after the whisper")
        watcher.wait_heard("<Gorvan> after the whisper", "TeskA")

        # Once each, and nothing sent back by the other board's relay.
        heard = watcher.texts()
        assert heard.count("<Gorvan> hello from the north") == 1, heard
        assert heard.count("<Mirel> hello from the south") == 1, heard
        assert not any("psst" in text or "Shhhh" in text for text in heard), heard
        assert not any("Mirel" in text for text in watcher.texts("TeskA")), heard
        assert not any("Gorvan" in text or "watch" in text for text in watcher.texts("TeskB")
                       if "sat down" not in text), heard
        north_at_b = [plain(line) for line in history(b) if "hello from the north" in line]
        assert north_at_b == ["Gorvan@North : hello from the north"], history(b)
        assert [line for line in history(a) if "hello from the south" in line].__len__() == 1, history(a)
        assert "psst" not in mirel.text()

        # Who's there: the channel's people after the board's own callers,
        # the other board as its callers, not as its relay's nick.
        gorvan.send("/l")
        screen = gorvan.wait_for("At the fire of South:")
        assert re.search(r"On the IRC channel #fire: watch\s.*At the fire of South: Mirel", screen, re.S), screen
        gorvan.wait_for("Press any key")
        gorvan.send("x")
        gorvan.settle()

        # A paste of 20 lines: paced out (five at once, then one a second,
        # as the board lets a caller send), all of them reach the other fire
        # in order, and the relay is never thrown off for flooding.
        pasted = ["pasted line %02d" % i for i in range(1, 21)]
        time.sleep(5)  # the caller's own burst earned back
        for i, line in enumerate(pasted):
            gorvan.send(line + "\r")
            gorvan.pump(0.05)
            if i >= 4:
                time.sleep(1.05)
        want = ["Gorvan@North : " + line for line in pasted]
        wait_until(lambda: [plain(l) for l in history(b) if "pasted line" in l] == want,
                   "the 20 lines at the other board; it has %r; A has %r; the channel %r; A's relay says %s"
                   % (history(b), history(a), watcher.texts(), relay_a.log()), timeout=90)
        assert [t for t in watcher.texts("TeskA") if "pasted" in t] == ["<Gorvan> " + l for l in pasted]
        assert "lost" not in relay_a.log(), relay_a.log()

        # The server killed and started again: the callers hear of it once
        # each way, the relay comes back by itself, and lines flow again.
        # A line said meanwhile waits until the other board's relay is back
        # in the channel: the server lets the relay in before it links again.
        watcher.close()
        one.stop()
        gorvan.wait_for("The link to IRC #fire is down")
        gorvan.send("said during the outage\r")
        gorvan.wait_for("said during the outage")
        one.start()
        relay_a.wait_log("Joined #fire as TeskA", count=2, timeout=60)
        gorvan.wait_for("The link to IRC #fire is back.")
        mirel.wait_for("Gorvan@North : said during the outage", timeout=70)
        assert "lines wait for the other boards' relays" in relay_a.log(), relay_a.log()
        wait_until(lambda: one.linked(two) and two.log_text().count('Server "irc1.test" registered') >= 2,
                   "the servers to link again", timeout=60)
        time.sleep(1)  # the channel's members are exchanged as the link forms
        gorvan.send("after the restart\r")
        mirel.wait_for("Gorvan@North : after the restart")

        # The password never reaches a log.
        assert "sesame" not in relay_b.log() and "sesame" not in open(relay_b.err_path, errors="replace").read()

        # SIGTERM: the relay leaves with a line at the fire and lets go of
        # the channel's people file.
        assert relay_a.stop() == 0
        gorvan.wait_for("the board's relay stops")
        assert not a.exists("TARNIRC.DAT")
        mirel.wait_for("TeskA left IRC")
    finally:
        for client in clients:
            client.close()
        for relay in relays:
            relay.stop()
        for board in boards:
            board.close()
        for server in reversed(servers):
            server.close()


def tls(build):
    certs = tempfile.mkdtemp(prefix="tarnwick-certs-")
    servers, boards, relays, clients = [], [], [], []
    try:
        good = make_certificate(certs, "good")
        other = make_certificate(certs, "other")
        server = IrcServer("tls.test", tls_cert=good)
        servers.append(server)

        trusted = Board(build, fire_board("Gorvan", "Mirel"))
        boards.append(trusted)
        configure(trusted, server.tls_port, "TeskT", "Secure", ["RelayTLS Yes", "RelayCAFile " + good[0]])
        # Somebody holds the relay's nick already, and the channel.
        holder = IrcClient(server.port, "TeskT", "#fire")
        clients.append(holder)
        relay = Relay(trusted)
        relays.append(relay)
        relay.wait_log("(TLS, certificate verified)")
        relay.wait_log("Joined #fire as TeskT_")
        # Kicked: said in the log (and at the fire), back after a pause.
        holder.send("KICK #fire TeskT_ :behave")
        relay.wait_log("Kicked from #fire by TeskT (behave); rejoining in 30 s")
        assert relay.process.poll() is None

        refused = Board(build, fire_board("Gorvan", "Mirel"))
        boards.append(refused)
        configure(refused, server.tls_port, "TeskW", "Wrong", ["RelayTLS Yes", "RelayCAFile " + other[0]])
        wrong = Relay(refused)
        relays.append(wrong)
        wrong.wait_log("is refused")
        assert "certificate" in wrong.log() and "Joined" not in wrong.log(), wrong.log()
        assert wrong.process.poll() is None  # it keeps trying, with a pause
        assert wrong.stop() == 0

        # Without RelayServer: what is missing, and the exit code of a configuration error.
        bare = Board(build, fire_board("Gorvan", "Mirel"))
        boards.append(bare)
        result = subprocess.run([bare.program, "relay", bare.program_dir], capture_output=True, text=True,
                                timeout=30)
        assert result.returncode == 2 and "RelayServer" in result.stderr, result
    finally:
        for relay in relays:
            relay.stop()
        for board in boards:
            board.close()
        for server in servers:
            server.close()
        for client in clients:
            client.close()
        subprocess.run(["rm", "-rf", certs])


def main():
    build = build_dir_from_argv(sys.argv)
    tls(build)
    two_boards(build)
    print("relay: ok")


if __name__ == "__main__":
    main()
