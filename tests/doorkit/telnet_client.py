#!/usr/bin/python3
"""The door kit serving a real telnet client: Debian's telnet, on a
pseudo-terminal driven by pexpect, connects to 127.0.0.1; the accepted socket
is kitsampler's standard input and output, as a board hands it over. The
client's screen is read through pyte decoding code page 437, as a BBS
terminal does.

    telnet_client.py <path of kitsampler> [scratch directory]

Exits 0 when every check held, 1 with a message otherwise.
"""
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import pexpect
import pyte

TIMEOUT = 30  # seconds; generous, nothing here measures speed

# Telnet commands shown as code-page-437 glyphs: what leaks onto the screen
# when a negotiation byte is taken for text (IAC, DO, DONT, WILL, WONT, SB, SE).
TELNET_GLYPHS = set(bytes(range(0xF0, 0x100)).decode("cp437"))

SCRIPT = """clear
print `bright white`Name: ``
input 20
cursor 3 1
print `bright yellow on blue`Go on?`` [Y/N]
answer YN
key
keys
log kitsampler: waiting for the caller to go
key
"""


class TelnetCaller:
    def __init__(self, program, scratch):
        self.log_file = os.path.join(scratch, "telnet.log")
        script = os.path.join(scratch, "telnet.script")
        with open(script, "w") as f:
            f.write(SCRIPT)
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(TIMEOUT)
        port = listener.getsockname()[1]
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.client = pexpect.spawn("telnet", ["127.0.0.1", str(port)], dimensions=(25, 80),
                                    env=dict(os.environ, LANG="C", LC_ALL="C", TERM="ansi"))
        connection, _ = listener.accept()
        listener.close()
        self.door = subprocess.Popen([program, "--remote", "--script", script, "--log", self.log_file],
                                     stdin=connection, stdout=connection, stderr=subprocess.DEVNULL)
        connection.close()
        self.raw = b""

    def pump(self, seconds=0.05):
        try:
            data = self.client.read_nonblocking(65536, timeout=seconds)
        except (pexpect.TIMEOUT, pexpect.EOF):
            return False
        self.raw += data
        self.stream.feed(data.decode("cp437"))
        return True

    def text(self):
        return "\n".join(self.screen.display)

    def wait_for(self, needle):
        deadline = time.time() + TIMEOUT
        while time.time() < deadline:
            if needle in self.text():
                return
            self.pump()
        raise AssertionError("never saw %r; screen:\n%s" % (needle, self.text()))

    def log(self):
        with open(self.log_file) as f:
            return f.read().splitlines()

    def close(self):
        if self.door.poll() is None:
            self.door.kill()
        self.door.wait()
        self.client.close(force=True)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def test_visit_over_telnet(program, scratch):
    caller = TelnetCaller(program, scratch)
    try:
        caller.wait_for("Name:")
        check(caller.screen.buffer[0][0].bold and caller.screen.buffer[0][0].fg in ("white", "default"),
              "colour not applied: %r" % (caller.screen.buffer[0][0],))
        caller.client.send("Bobb\x7f\x7f\x7fill\r")  # DEL is Backspace
        caller.wait_for("Input: [Bill]")
        caller.wait_for("Go on?")
        caller.client.send("y")
        caller.wait_for("Answer: Y")
        caller.client.send(" ")
        caller.wait_for("Q ends")
        # Enter reaches the program as one key (13), however the client sends it.
        caller.client.send("a\rb")
        caller.wait_for("Key: 98")
        keys = [line for line in caller.screen.display if line.startswith("Key:")]
        check([k.strip() for k in keys] == ["Key: 97", "Key: 13", "Key: 98"], "keys: %r" % keys)
        caller.client.send("q")
        deadline = time.time() + TIMEOUT
        while not any(line.endswith("waiting for the caller to go") for line in caller.log()):
            check(time.time() < deadline, "the script never reached its last wait: %r" % caller.log())
            caller.pump()
        while caller.pump(0.2):
            pass
        stray = sorted(set(caller.text()) & TELNET_GLYPHS)
        check(not stray, "telnet bytes on the screen %r:\n%s" % (stray, caller.text()))
        # The caller closes his client: the visit ends as carrier loss.
        caller.client.kill(signal.SIGTERM)
        status = caller.door.wait(timeout=TIMEOUT)
        lines = caller.log()
        check(status == 1, "exit status %r; log %r" % (status, lines))
        before_exit = [line for line in lines if line.endswith("kitsampler: before-exit function")]
        check(len(before_exit) == 1, "before-exit function ran %d times: %r" % (len(before_exit), lines))
        check(lines[-1].endswith("Session end, errorlevel 1"), "closing line: %r" % lines[-1:])
        check(any(line.endswith("Carrier lost") for line in lines), "no carrier loss logged: %r" % lines)
    finally:
        caller.close()


def main():
    program = sys.argv[1]
    scratch = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="telnetkit")
    failed = 0
    try:
        for test in [test_visit_over_telnet]:
            try:
                test(program, scratch)
                print("ok   " + test.__name__)
            except AssertionError as error:
                failed += 1
                print("FAIL " + test.__name__ + ": " + str(error))
    finally:
        if len(sys.argv) <= 2:
            shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
