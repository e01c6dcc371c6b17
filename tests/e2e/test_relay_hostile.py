"""The relay against a hostile IRC server, written here for the test (the
relay's other tests talk to real ngircd servers): once the relay has joined,
the server sends WHO replies for 300,000 relays of other boards with distinct
nicks, then a NAMES reply of 1,000,000 nicks that never ends, a KICK naming
nobody and a ban (474) naming no channel. The relay's memory stays within a
few megabytes of what it used on joining, its log says once that it left
people out, and nothing about the empty KICK reaches the fire."""

import fcntl
import os
import socket
import subprocess
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Board, build_dir_from_argv, end_processes, start_process, wait_until  # noqa: E402

NICK = "Tesk"
GROWTH_LIMIT_KB = 8 * 1024


class HostileServer:
    """One connection: registration, the join, then the flood; `done` is set
    when everything has been sent."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.joined = threading.Event()
        self.go_on = threading.Event()
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        conn, _ = self.listener.accept()
        with conn:
            buffer = b""
            while not self.joined.is_set():
                data = conn.recv(4096)
                if not data:
                    return
                buffer += data
                while b"\r\n" in buffer:
                    line, buffer = buffer.split(b"\r\n", 1)
                    word = line.split(b" ")[0]
                    if word == b"CAP":
                        conn.sendall(b":evil.test 421 * CAP :Unknown command\r\n")
                    elif word == b"USER":
                        conn.sendall(b":evil.test 001 %s :Welcome\r\n" % NICK.encode())
                    elif word == b"JOIN":
                        conn.sendall(b":%s!u@h JOIN #fire\r\n" % NICK.encode())
                        self.joined.set()
            self.go_on.wait()
            lines = []
            for i in range(300000):
                lines.append(b":evil.test 352 %s #fire u h evil.test relay%07d H :0 Tarnwick relay: Board %d\r\n"
                             % (NICK.encode(), i, i))
                if len(lines) == 1000:
                    conn.sendall(b"".join(lines))
                    lines = []
            for start in range(0, 1000000, 40):
                names = b" ".join(b"p%07d" % i for i in range(start, start + 40))
                conn.sendall(b":evil.test 353 %s = #fire :%s\r\n" % (NICK.encode(), names))
            conn.sendall(b":evil.test KICK #fire\r\n:evil.test 474\r\n")
            conn.sendall(b"PING :evil.test\r\n")
            # Until the relay has read everything: its answer to the ping.
            conn.settimeout(60)
            got = b""
            while b"PONG" not in got:
                data = conn.recv(4096)
                if not data:
                    break
                got += data
            self.done.set()
            self.go_on.clear()
            self.go_on.wait(5)  # keep the connection while the test looks


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    build = build_dir_from_argv(sys.argv)
    server = HostileServer()
    with Board(build) as board:
        board.configure("RelayServer 127.0.0.1", "RelayPort %d" % server.port, "RelayChannel #fire",
                        "RelayNick " + NICK, "RelayBoard North")
        # A caller at the fire as the relay sees one, so that notices reach CHAT.1.
        seat = os.open(board.path("INCHAT.1"), os.O_RDWR | os.O_CREAT, 0o644)
        os.write(seat, b"Gorvan\r\n")
        fcntl.lockf(seat, fcntl.LOCK_SH)
        err = open(board.path("relay.err"), "wb")
        # In a sanitizer build freed memory is held back for a while to catch
        # its use; here it should be reused at once, as the C library does.
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "quarantine_size_mb=0"]))
        relay = start_process([board.program, "relay", board.program_dir], stdout=err, stderr=subprocess.STDOUT,
                              env=env)

        def log():
            try:
                with open(board.path("TARNIRC.LOG"), errors="replace") as f:
                    return f.read()
            except FileNotFoundError:
                return ""

        try:
            wait_until(lambda: "Joined #fire as " + NICK in log(), "the relay to join")
            before = resident_kb(relay.pid)
            server.go_on.set()
            assert server.done.wait(300), "the relay never read the whole flood"
            after = resident_kb(relay.pid)
            assert after - before < GROWTH_LIMIT_KB, "the relay grew from %d to %d kB" % (before, after)
            said = log()
            assert said.count("than the relay keeps") == 1, said
            try:
                with open(board.path("CHAT.1"), "rb") as f:
                    inbox = f.read().decode("cp437")
            except FileNotFoundError:
                inbox = ""
            assert "was kicked" not in inbox and "banned" not in inbox, inbox
            print("relay memory: %d kB on joining, %d kB after the flood" % (before, after))
        finally:
            server.go_on.set()
            end_processes(relay)
            err.close()
            os.close(seat)
    print("ok")


if __name__ == "__main__":
    main()
