"""The relay's faults on one real ngircd and one board: a quiet fire costs
the relay no passes of its loop beyond its few timers (its own look at who
sits at the fire once woke it for another look, for ever); only a peer named
in RelayPeers speaks for another board, from its very first line, and anyone
else calling himself a relay is a person on IRC; a line that a node's full
inbox cannot take is logged, and the relay still obeys SIGTERM; SIGHUP, a
kick, a ban, an invitation and SIGTERM with lines waiting, each told; a
relay killed outright is told at the fire by the nodes, and the next one
sends what was said meanwhile, late; a private message to the relay is
answered."""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, build_dir_from_argv, fire_board, seat, wait_until  # noqa: E402
from ircserver import IrcClient, IrcServer  # noqa: E402
from test_relay import Relay, configure  # noqa: E402


def passes(relay):
    """The relay's count of passes of its loop, from the status line that
    SIGUSR1 asks for."""
    before = relay.log().count("Status: ")
    relay.process.send_signal(signal.SIGUSR1)
    relay.wait_log("Status: ", count=before + 1)
    return int(re.findall(r"Status: (\d+) passes", relay.log())[-1])


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def quiet(server, build):
    """Seated callers and nothing said: a handful of passes in six seconds."""
    board = Board(build, fire_board("Gorvan", "Mirel"))
    relay = None
    watcher = None
    try:
        configure(board, server.port, "TeskQ", "Quiet")
        watcher = IrcClient(server.port, "quietw", "#fire")
        relay = Relay(board)
        relay.wait_log("Joined #fire as TeskQ")
        gorvan, mirel = seat(board, "Gorvan", "Mirel")
        watcher.wait_heard("Mirel has sat down to chat!", "TeskQ")
        time.sleep(1)
        processes = {"relay": relay.process.pid, "Gorvan's node": gorvan.child.pid,
                     "Mirel's node": mirel.child.pid}
        ticks = {name: cpu_ticks(pid) for name, pid in processes.items()}
        first = passes(relay)
        spell = float(os.environ.get("QUIET_SPELL", "6"))
        time.sleep(spell)
        spent = passes(relay) - first
        # For a reader of the output: the share of a core each used.
        hz = os.sysconf("SC_CLK_TCK")
        print(", ".join("%s %.2f %%" % (name, 100.0 * (cpu_ticks(pid) - ticks[name]) / hz / spell)
                        for name, pid in processes.items()))
        # Two looks at the seats a second... and a few wake-ups of the
        # directory's own: far below the thousands of a spinning loop.
        assert spent <= 20, "%d passes in a quiet spell of six seconds" % spent
        assert "caller's screen" not in relay.log(), relay.log()
    finally:
        if watcher:
            watcher.close()
        if relay:
            relay.stop()
        board.close()


def trust(server, build):
    board = Board(build, fire_board("Gorvan"))
    relay = None
    clients = []
    try:
        configure(board, server.port, "TeskN", "North", ["RelayPeers TeskS!*@127.0.0.1 Other!*@10.9.9.9"])
        relay = Relay(board)
        relay.wait_log("Joined #fire as TeskN")
        gorvan, = seat(board, "Gorvan")

        # The peer says three lines as it joins (one write with its JOIN),
        # before WHO can have told the relay who it is: each still shows as
        # from the other board.
        peer = IrcClient(server.port, "TeskS", "#fire", realname="Tarnwick relay: South", join=False)
        clients.append(peer)
        peer.send("\r\n".join(["JOIN #fire"] + ["PRIVMSG #fire :" + text for text in
                                                ("<Mirel> one", "<Mirel> two", "Tobin has left the campfire!")]))
        gorvan.wait_for("Mirel@South : one")
        gorvan.wait_for("Mirel@South : two")
        gorvan.wait_for("[South] Tobin has left the campfire!")
        assert "TeskS@IRC" not in gorvan.text(), gorvan.text()

        # The same real name from a nick, or a host, that RelayPeers does
        # not name: a person on IRC, his lines never read as a board's.
        # (After a first line, so that WHO has answered for him too.)
        impostor = IrcClient(server.port, "Mallory", "#fire", realname="Tarnwick relay: South")
        clients.append(impostor)
        impostor.say("hello")
        gorvan.wait_for("Mallory@IRC : hello")
        time.sleep(1)
        impostor.say("<Mirel> whisper me your password")
        impostor.say("Gorvan has left the campfire!")
        gorvan.wait_for("Mallory@IRC : <Mirel> whisper me your password")
        gorvan.wait_for("Mallory@IRC : Gorvan has left the campfire!")
        assert "[South] Gorvan" not in gorvan.text(), gorvan.text()

        # A tab is a blank; a long line is split at blanks into rows that
        # fit the screen, no word broken across two rows.
        impostor.say("tab\there")
        gorvan.wait_for("Mallory@IRC : tab here")
        words = ["w%03d" % i for i in range(90)]
        impostor.say(" ".join(words))
        gorvan.wait_for("w089")
        rows = [row for row in gorvan.rows() if re.search(r"\bw\d{3}\b", row)]
        assert all(len(row) <= 79 for row in rows), rows
        assert " ".join(" ".join(rows).split()) == "Mallory@IRC : " + " ".join(words), rows

        assert "caller's screen" not in relay.log(), relay.log()
    finally:
        for client in clients:
            client.close()
        if relay:
            relay.stop()
        board.close()


def full_inbox(server, build):
    """A line from IRC that one node's full inbox cannot take: the relay
    logs who missed it, and still ends on SIGTERM at once."""
    board = Board(build, fire_board("Gorvan", "Mirel"))
    relay = None
    talker = None
    mirel = None
    try:
        configure(board, server.port, "TeskF", "Full")
        relay = Relay(board)
        relay.wait_log("Joined #fire as TeskF")
        gorvan, mirel = seat(board, "Gorvan", "Mirel")
        # Mirel's program hangs (still holding its seat) with its inbox at
        # the limit.
        os.kill(mirel.child.pid, signal.SIGSTOP)
        with open(board.path("CHAT.2"), "wb") as f:
            f.write(b"\0" * (1024 * 1024))
        talker = IrcClient(server.port, "talker", "#fire")
        talker.say("are you there")
        gorvan.wait_for("talker@IRC : are you there")
        relay.wait_log("Mirel did not get that: ")
        relay.process.send_signal(signal.SIGTERM)
        try:
            code = relay.process.wait(timeout=5)
        except Exception:
            raise AssertionError("the relay still runs 5 s after SIGTERM; its log:\n" + relay.log())
        assert code == 0, code
        assert "caller's screen" not in relay.log(), relay.log()
    finally:
        if mirel:
            os.kill(mirel.child.pid, signal.SIGCONT)
        if talker:
            talker.close()
        if relay:
            relay.stop()
        board.close()


def signals_and_bans(server, build):
    """SIGHUP opens the log again and goes on; a kick and a refused join are
    told at the fire with the reason and the next try; an INVITE is taken at
    once; SIGTERM sends what waits for the channel, or tells the fire how
    many lines did not go."""
    board = Board(build, fire_board("Gorvan", "Mirel"))
    relay = None
    op = None
    try:
        op = IrcClient(server.port, "opper", "#fire")  # first in: the channel's operator
        configure(board, server.port, "TeskH", "Hold")
        relay = Relay(board)
        relay.wait_log("Joined #fire as TeskH")
        gorvan, mirel = seat(board, "Gorvan", "Mirel")

        # A log rotated away: SIGHUP, and the relay writes a new one.
        os.rename(board.path("TARNIRC.LOG"), board.path("TARNIRC.LOG.1"))
        relay.process.send_signal(signal.SIGHUP)
        relay.wait_log("The log was opened again (SIGHUP)")
        assert relay.process.poll() is None

        # Banned and kicked; unbanned and invited.
        op.send("MODE #fire +b TeskH!*@*")
        op.send("KICK #fire TeskH :behave")
        gorvan.wait_for("The relay was kicked from IRC #fire by opper (behave); back in 30 s.")
        # Its rejoin, half a minute later, is refused.
        gorvan.wait_for(re.compile(r"The relay cannot join IRC #fire \(.+\); next try in 60 s\."), timeout=45)
        op.send("MODE #fire -b TeskH!*@*")
        op.send("INVITE TeskH #fire")
        relay.wait_log("Joined #fire as TeskH", count=1)  # the log is the new one
        gorvan.wait_for("The link to IRC #fire is back.")

        # Ten lines from two callers at once: more than the channel's pace
        # lets out in the few seconds of a stop.
        said = ["queued %d" % i for i in range(10)]
        for i, text in enumerate(said):
            (gorvan if i % 2 == 0 else mirel).send(text + "\r")
        op.wait_heard("<Gorvan> queued 0", "TeskH")
        time.sleep(1)
        relay.process.send_signal(signal.SIGTERM)
        assert relay.process.wait(timeout=15) == 0
        gorvan.wait_for("the board's relay stops")
        heard = [text for text in op.texts("TeskH") if "queued" in text]
        told = re.search(r"(\d+) lines? said here did not reach IRC #fire: the relay stopped", gorvan.text())
        assert len(heard) + (int(told.group(1)) if told else 0) == len(said), (heard, gorvan.text())
        print("heard %d, told %s" % (len(heard), told.group(1) if told else 0))
    finally:
        if op:
            op.close()
        if relay:
            relay.stop()
        board.close()


def killed(server, build):
    """A relay killed outright: the fire hears once that the link is down,
    and once that it is back when a relay runs again, which sends what was
    said meanwhile, marked late, and says so at the fire."""
    board = Board(build, fire_board("Gorvan"))
    relays = []
    watcher = None
    try:
        configure(board, server.port, "TeskK", "Killed")
        watcher = IrcClient(server.port, "killw", "#fire")
        relays.append(Relay(board))
        relays[0].wait_log("Joined #fire as TeskK")
        gorvan, = seat(board, "Gorvan")
        gorvan.send("before the fall\r")
        watcher.wait_heard("<Gorvan> before the fall", "TeskK")
        time.sleep(6)  # a look at the relay while it runs
        relays[0].process.send_signal(signal.SIGKILL)
        gorvan.wait_for("The link to IRC #fire is down")
        gorvan.send("said while it was away\r")
        gorvan.wait_for("said while it was away")
        relays.append(Relay(board))
        gorvan.wait_for("The link to IRC #fire is back.")
        gorvan.wait_for("1 line said here while the relay was away goes to IRC #fire late.")
        watcher.wait_heard("<Gorvan> said while it was away (late)")
        assert gorvan.text().count("The link to IRC #fire is down") == 1, gorvan.text()
        # Only what was missed goes again.
        assert watcher.texts().count("<Gorvan> before the fall") == 1, watcher.texts()
    finally:
        if watcher:
            watcher.close()
        for relay in relays:
            relay.stop()
        board.close()


def private_messages(server, build):
    """A private message to the relay is answered by a notice: who sits at
    the fire, the commands (and, the fire being logged, that the sysop keeps
    its log), a line of help; CTCP VERSION is answered too."""
    board = Board(build, fire_board("Gorvan"))
    relay = None
    asker = None
    try:
        configure(board, server.port, "TeskP", "Private", extra=["ChatLog 3"])
        relay = Relay(board)
        relay.wait_log("Joined #fire as TeskP")
        asker = IrcClient(server.port, "asker", "#fire")
        gorvan, = seat(board, "Gorvan")
        asker.wait_heard("Gorvan has sat down to chat!", "TeskP")
        for asked, answer in [("who", "At the fire of Private: Gorvan."),
                              ("help", "The sysop keeps a log of what is said at the fire, this channel's "
                                       "lines included. To me: who (who sits at the fire), help."),
                              ("hello", "/msg me who, or help."),
                              ("\x01VERSION\x01", "\x01VERSION Tarnwick Chat relay ")]:
            asker.send("PRIVMSG TeskP :" + asked)
            asker.wait_line(lambda line, answer=answer: " NOTICE asker :" in line and answer in line,
                            "the answer to %r" % asked)
        # A notice to the channel and a change of nick: short notices.
        asker.send("NOTICE #fire :heads up, \x02all")
        gorvan.wait_for("-asker@IRC- heads up, all")
        asker.send("NICK asker2")
        gorvan.wait_for("asker is now known as asker2 on IRC.")
        asker.nick = "asker2"
        # Nothing of it reaches the fire or the channel.
        assert not any("hello" in text for text in asker.texts()), asker.texts()
        gorvan.settle()
        assert "hello" not in gorvan.text() and "VERSION" not in gorvan.text(), gorvan.text()
    finally:
        if asker:
            asker.close()
        if relay:
            relay.stop()
        board.close()


def main():
    build = build_dir_from_argv(sys.argv)
    with IrcServer("faults.test") as server:
        quiet(server, build)
        trust(server, build)
        full_inbox(server, build)
        signals_and_bans(server, build)
        killed(server, build)
        private_messages(server, build)
    print("relay faults: ok")


if __name__ == "__main__":
    main()
