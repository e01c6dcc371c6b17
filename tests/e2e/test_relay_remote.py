"""The other boards' callers and the people of IRC as real as our own, on two
linked ngircd servers: the channel's topic when a caller sits down; "/l"
lists the other board's callers (told between the relays) and the people of
IRC apart, not the other relay's nick; whispers both ways, to a person of IRC
and to the other board's caller, and from a person of IRC by "/msg <relay>
<caller> <text>"; an action on the other board's caller goes as text; "/I" of
an IRC nick silences him for that caller only; "/N" hides the IRC joins."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, build_dir_from_argv, fire_board, sit_down, wait_until  # noqa: E402
from ircserver import IrcClient, IrcServer  # noqa: E402
from test_relay import Relay, configure  # noqa: E402


def remote(build):
    servers, boards, relays, clients = [], [], [], []
    try:
        one = IrcServer("irc1.test")
        servers.append(one)
        two = IrcServer("irc2.test", link_to=one)
        servers.append(two)
        wait_until(lambda: one.linked(two) and two.linked(one), "the two servers to link")

        # alice is first in the channel, so its operator: she sets the topic.
        alice = IrcClient(one.port, "alice", "#fire")
        clients.append(alice)
        alice.send("TOPIC #fire :Tales by the fire tonight")
        alice.wait_line(lambda l: " TOPIC #fire " in l, "her topic set")

        a = Board(build, fire_board("Gorvan", "Josx"))
        boards.append(a)
        b = Board(build, fire_board("Mirel", "Tobin"))
        boards.append(b)
        configure(a, one.port, "TeskA", "North", ["RelayPeers TeskB!*@127.0.0.1"])
        configure(b, two.port, "TeskB", "South", ["RelayPeers TeskA!*@127.0.0.1"])
        relay_a = Relay(a)
        relays.append(relay_a)
        relay_b = Relay(b)
        relays.append(relay_b)
        relay_a.wait_log("Joined #fire as TeskA")
        relay_b.wait_log("Joined #fire as TeskB")

        a.write_info(1, 0, "Gorvan")
        a.write_info(2, 1, "Josx")
        b.write_info(1, 0, "Mirel")
        mirel = b.start(1)
        sit_down(mirel)
        gorvan = a.start(1)
        sit_down(gorvan)
        # The topic, once, as he sits down.
        gorvan.wait_for("The topic of IRC #fire: Tales by the fire tonight")
        jose = a.start(2)
        sit_down(jose)
        mirel.wait_for("Josx has sat down to chat!")

        # /l: the other board with its callers, the people of IRC apart.
        def listed():
            gorvan.send("/l")
            screen = gorvan.wait_for("Press any key")
            gorvan.send("x")
            gorvan.settle()
            return screen
        wait_until(lambda: "At the fire of South: Mirel" in listed(), "Mirel listed at the fire of South")
        screen = listed()
        assert "On the IRC channel #fire: alice" in screen, screen
        assert "TeskB" not in screen, screen
        # And South sees North's two callers.
        mirel.send("/l")
        screen = mirel.wait_for("Press any key")
        mirel.send("x")
        assert "At the fire of North: Gorvan, Josx" in screen, screen

        # Whispers to a person of IRC and to the other board's caller.
        gorvan.send("/msg alice@IRC meet me at the well\r")
        gorvan.wait_for("Whispered to alice@IRC.")
        alice.wait_line(lambda l: "PRIVMSG alice :Gorvan@North whispers: meet me at the well" in l,
                        "Gorvan's whisper")
        gorvan.send("/msg Mirel@South psst from the north\r")
        mirel.wait_for("Gorvan@North whispers: psst from the north")
        # And from IRC to a caller: his alone, and alice hears it went.
        alice.send("PRIVMSG TeskA :Gorvan on my way")
        gorvan.wait_for("alice@IRC whispers: on my way")
        alice.wait_line(lambda l: "NOTICE alice :Whispered to Gorvan." in l, "the relay's word")
        # An action on the other board's caller goes as text, to both fires.
        gorvan.send("\\hug Mirel@South\r")
        mirel.wait_for("Gorvan hugs Mirel@South affectinately")
        jose.wait_for("Gorvan hugs Mirel@South affectinately")

        # /I alice: Gorvan no longer hears her; Jose does.
        gorvan.send("/i")
        gorvan.wait_for("Ignore whom?")
        gorvan.send("alice@IRC\r")
        gorvan.wait_for("You are ignoring alice@IRC now")
        # /N: comings and goings off for Gorvan.
        gorvan.send("/n")
        gorvan.wait_for("Notices of others coming and going are now turned Off")
        alice.say("a word from alice")
        jose.wait_for("alice@IRC : a word from alice")
        bob = IrcClient(two.port, "bob", "#fire")
        clients.append(bob)
        jose.wait_for("bob joined IRC #fire.")
        bob.say("and one from bob")
        jose.wait_for("bob@IRC : and one from bob")
        gorvan.wait_for("bob@IRC : and one from bob")
        gorvan.settle()
        screen = gorvan.text()
        assert "a word from alice" not in screen, screen
        assert "bob joined" not in screen, screen
        assert b"alice" in open(a.path("TARNPREF.DAT"), "rb").read()

        # A whisper to somebody not there is told, not lost.
        gorvan.send("/msg bob@IRC are you there\r")
        gorvan.wait_for("Whispered to bob@IRC.")
        bob.wait_line(lambda l: "PRIVMSG bob :Gorvan@North whispers: are you there" in l, "the whisper")

        # A netsplit: South's server gone takes South's relay and bob; the
        # fire hears one notice, not one per person, and that South is back.
        two.stop()
        jose.wait_for("South is cut off (and 1 person of IRC).")
        gorvan.wait_for("South is cut off")
        two.start()
        jose.wait_for("South is back.", timeout=90)
        assert "TeskB left IRC" not in jose.text() and "bob left IRC" not in jose.text(), jose.text()
    finally:
        for client in clients:
            client.close()
        for relay in relays:
            relay.stop()
        for board in boards:
            board.close()
        for server in reversed(servers):
            server.close()


def main():
    remote(build_dir_from_argv(sys.argv))
    print("relay remote: ok")


if __name__ == "__main__":
    main()
