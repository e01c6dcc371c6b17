#!/usr/bin/python3
"""The door kit on a real pseudo-terminal: kitsampler in local mode, its screen
read through pyte, an independent terminal emulator.

    kitsampler_pty.py <path of kitsampler> <scratch directory>

Exits 0 when every check held, 1 with a message otherwise.
"""
import os
import sys
import termios
import time

import pexpect
import pyte

TIMEOUT = 30  # seconds; generous, the checks do not measure speed


class Console:
    def __init__(self, program, args, rows=27, cols=80, env=None):
        self.rows = rows
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        environment = dict(os.environ)
        environment.update({"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8", "TERM": "xterm"})
        environment.update(env or {})
        self.child = pexpect.spawn(program, args, dimensions=(rows, cols), env=environment)
        self.log = b""

    def pump(self, seconds=0.05):
        try:
            data = self.child.read_nonblocking(65536, timeout=seconds)
            self.log += data
            self.stream.feed(data)
            return True
        except pexpect.TIMEOUT:
            return False
        except pexpect.EOF:
            return False

    def text(self):
        return "\n".join(self.screen.display)

    def wait_for(self, needle, where=None):
        deadline = time.time() + TIMEOUT
        while time.time() < deadline:
            shown = self.text() if where is None else self.screen.display[where - 1]
            if needle in shown:
                return
            if not self.child.isalive() and not self.pump(0.01):
                break
            self.pump()
        raise AssertionError("never saw %r; screen:\n%s" % (needle, self.text()))

    def send(self, keys):
        self.child.send(keys)

    def row(self, number):
        return self.screen.display[number - 1]

    def finish(self):
        deadline = time.time() + TIMEOUT
        while self.child.isalive() and time.time() < deadline:
            self.pump()
        while self.pump(0.01):
            pass
        self.child.close()
        return self.child.exitstatus, self.child.signalstatus


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def test_menu_editors_and_status_line(program, scratch):
    log = os.path.join(scratch, "sampler.log")
    console = Console(program, ["--log", log])
    # The status line sits under the caller's 25 rows on a 27-row console.
    console.wait_for("Sam Sampler of The Testing Grounds", where=26)
    console.wait_for("[F10]=Disable Status Line", where=27)
    console.wait_for("Sampler")
    check("Colours" in console.text() and "Quit" in console.text(), "menu items missing:\n" + console.text())
    # The terminal is in raw mode: no echo, no line buffering.
    attributes = termios.tcgetattr(console.child.child_fd)
    check(not attributes[3] & termios.ICANON and not attributes[3] & termios.ECHO, "console not in raw mode")

    console.send("\x1b[B\x1b[B\r")  # Down twice: Line editors
    console.wait_for("Line input")
    console.send("Hello\x7fo world\r")  # DEL is Backspace
    console.wait_for("You typed: [Hello world]")
    console.wait_for("Field editor")
    console.send("\x1b[H\x1b[3~J\x1b[F!\r")  # Home, Delete, J, End, !
    console.wait_for("Field accepted: [Jello world!]")
    console.send(" ")
    console.wait_for("Sampler")

    console.send("\x1bOP")  # F1: the caller's details in the status rows
    console.wait_for("Terminal: ANSI", where=27)
    check("Alias:" in console.row(26), "details: %r" % console.row(26))
    console.send("\x1bOR")  # F3 is the program's key; F10 is the sysop's
    console.send("\x1b[21~")
    deadline = time.time() + TIMEOUT
    while "Sam Sampler" in console.row(26) and time.time() < deadline:
        console.pump()
    check("Sam Sampler" not in console.row(26), "F10 did not hide the status line")

    console.send("k")  # keys viewer
    console.wait_for("Q ends")
    console.send("\x1b[A\x1b[1;5D\x1b")
    console.wait_for("Key: Up")
    console.wait_for("Key: Left")
    console.wait_for("Key: 27")
    console.send("q")
    console.wait_for("Sampler")
    console.send("q")
    status, signal = console.finish()
    check(status == 0 and signal is None, "exit status %r signal %r" % (status, signal))
    with open(log) as f:
        lines = f.read().splitlines()
    check(any(line.endswith("kitsampler: before-exit function") for line in lines), "before-exit not logged")
    check(lines[-1].endswith("Session end, errorlevel 0"), "closing log line missing: %r" % lines[-1:])
    # On the way out the scrolling region, attribute and cursor are put back.
    check(console.log.rstrip().endswith(b"\x1b[?25h"), "console not restored: %r" % console.log[-60:])


def test_caller_text_scrolls_above_the_status_line(program, scratch):
    console = Console(program, [])
    console.wait_for("Sam Sampler", where=26)
    console.send("w")
    console.wait_for("A window")
    console.wait_for("Press a key to take it off.")  # drawn last, in writes of its own
    check("Text inside the window." in console.text(), "window text missing")
    check(console.row(20).startswith("Line 20 of the text"), "text under the window missing")
    # Code page 437 reaches a UTF-8 console as its Unicode forms.
    check(console.row(5)[19] == "\u250c" and console.row(5)[59] == "\u2510", "frame: %r" % console.row(5))
    console.send(" ")
    console.wait_for("The window is gone and the text is back.")
    check(console.row(6).startswith("Line  6 of the text under the window. The quick brown fox"),
          "window left marks: %r" % console.row(6))
    console.send(" ")
    console.wait_for("Sampler")
    console.send("k")
    console.wait_for("Q ends")
    console.send("x" * 30)  # 30 lines scroll the caller's area, not the status rows
    console.wait_for("Key: 120", where=24)
    check("Sam Sampler" in console.row(26), "status line scrolled away: %r" % console.row(26))
    console.send("qq")
    status, _ = console.finish()
    check(status == 0, "exit status %r" % status)


def test_hang_up_is_carrier_loss(program, scratch):
    log = os.path.join(scratch, "hangup.log")
    console = Console(program, ["--log", log])
    console.wait_for("Sampler")
    console.child.close(force=False)  # closes the master: the terminal hangs up
    deadline = time.time() + TIMEOUT
    text = ""
    while time.time() < deadline:
        with open(log) as f:
            text = f.read()
        if "Session end" in text:
            break
        time.sleep(0.05)
    check("Session end, errorlevel 1" in text, "hang-up not ended as carrier loss: %r" % text)


def test_plain_text_remote_caller_gets_no_sequences(program, scratch):
    console = Console(program, ["--remote", "--plain"], rows=25)
    console.wait_for("[Q]uit:")
    console.send("c")  # the colour chart: attributes change, but not on a plain terminal
    console.wait_for("Press any key")
    console.send(" ")
    console.wait_for("[Q]uit:")
    console.send("Q")
    status, _ = console.finish()
    check(status == 0, "exit status %r" % status)
    check(b"\x1b" not in console.log, "escape sequence sent: %r" % console.log[console.log.find(b"\x1b") - 20:][:60])


def test_small_console_is_asked_to_grow(program, scratch):
    # A console of 80x24 is asked for 25 rows; a pseudo-terminal does not
    # answer, so the caller is told once what is needed and a key goes on.
    console = Console(program, [], rows=24)
    console.wait_for("The screens need 25 rows of 80 columns; this console has 24 of 80.")
    check(b"\x1b[8;25;80t" in console.log, "no window-size request: %r" % console.log[:80])
    check("Sampler" not in console.text(), "the program went on before a key:\n" + console.text())
    console.send(" ")
    console.wait_for("Sampler")
    check(console.log.count(b"The screens need") == 1, "said more than once")
    console.send("q")
    status, _ = console.finish()
    check(status == 0, "exit status %r" % status)
    # A terminal that does grow hears nothing more about it.
    console = Console(program, [], rows=24)
    deadline = time.time() + TIMEOUT
    while b"\x1b[8;25;80t" not in console.log and time.time() < deadline:
        console.pump()
    console.child.setwinsize(27, 80)
    console.screen.resize(27, 80)
    console.wait_for("Sampler")
    check(b"The screens need" not in console.log, "told about a console that grew")
    console.send("q")
    status, _ = console.finish()
    check(status == 0, "exit status %r" % status)


def main():
    program, scratch = sys.argv[1], sys.argv[2]
    tests = [test_menu_editors_and_status_line, test_caller_text_scrolls_above_the_status_line,
             test_hang_up_is_carrier_loss, test_plain_text_remote_caller_gets_no_sequences,
             test_small_console_is_asked_to_grow]
    failed = 0
    for test in tests:
        try:
            test(program, scratch)
            print("ok   " + test.__name__)
        except AssertionError as error:
            failed += 1
            print("FAIL " + test.__name__ + ": " + str(error))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
