#!/usr/bin/python3
"""Carrier loss during every kind of wait ends the visit the one way: the
before-exit function runs exactly once, the log closes with errorlevel 1, the
process ends with 1, and a terminal that is still there is left as it was
found (terminal settings, cursor shown, attribute and scrolling region reset).

Real kitsampler processes on pseudo-terminals, one per case of the table:
each waits in one input call and then loses its caller, either by the
terminal hanging up (the master closed) or by SIGHUP alone, which leaves the
terminal open so that what the kit left behind can be read.

    carrier_loss.py <path of kitsampler> [scratch directory]

Exits 0 when every case held, 1 with the failures otherwise.
"""
import os
import shutil
import signal
import sys
import tempfile
import termios
import time

import pexpect
import pyte

TIMEOUT = 30  # seconds; generous, nothing here measures speed
DOWN = "\x1b[B"

# (name of the wait, script command that waits, keys typed before the loss)
WAITS = [
    ("od_get_key", "key", ""),
    ("od_get_answer", "answer YN", "x"),
    ("od_input_str", "input 20", "half a li"),
    ("od_edit_str", "edit 0x0024 some text", "\x1b[Dmore"),
    ("od_popup_menu", "popup 30 6 1", DOWN + DOWN),
    ("a pause for any key", "pause", ""),
    ("the program's mswait", "mswait", "typed but not read"),
]

# (how the caller goes, sampler arguments, whether the terminal stays open)
LOSSES = [
    ("remote terminal hangs up", ["--remote"], False),
    ("remote terminal, SIGHUP", ["--remote"], True),
    ("local console, SIGHUP", [], True),
]


class Xterm(pyte.Screen):
    """pyte reads a bare CSI r as top margin 0 and keeps the bottom; xterm and
    the DEC terminals reset the scrolling region to the whole screen."""

    def set_margins(self, top=None, bottom=None, *args, **kwargs):
        if not top and not bottom:
            top = bottom = None
        super().set_margins(top, bottom)


class Case:
    def __init__(self, program, scratch, name, arguments, command):
        stem = os.path.join(scratch, name)
        self.log_file = stem + ".log"
        script = stem + ".script"
        with open(script, "w") as f:
            f.write("print `bright red on blue`colours before the wait\nlog kitsampler: waiting\n%s\n" % command)
        self.screen = Xterm(80, 27)
        self.stream = pyte.ByteStream(self.screen)
        environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
        # The shell holds the sampler back until the terminal's settings have
        # been read: those are what the kit must leave behind.
        self.child = pexpect.spawn("/bin/sh", ["-c", 'read go; exec "$0" "$@"', program, "--script", script,
                                               "--log", self.log_file] + arguments,
                                   dimensions=(27, 80), env=environment, echo=False)
        self.before = termios.tcgetattr(self.child.child_fd)
        self.child.send("\n")

    def pump(self, seconds=0.05):
        try:
            self.stream.feed(self.child.read_nonblocking(65536, timeout=seconds))
            return True
        except (pexpect.TIMEOUT, pexpect.EOF):
            return False

    def log(self):
        try:
            with open(self.log_file) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_in_call(self):
        deadline = time.time() + TIMEOUT
        while not any(line.endswith("kitsampler: waiting") for line in self.log()):
            if time.time() > deadline:
                raise AssertionError("never reached the wait; screen:\n" + "\n".join(self.screen.display))
            self.pump()
        while self.pump(0.3):
            pass

    def exit_status(self):
        deadline = time.time() + TIMEOUT
        while self.child.isalive() and time.time() < deadline:
            self.pump()
        if self.child.isalive():
            self.child.terminate(force=True)
            raise AssertionError("still running after the loss")
        while self.pump(0.01):
            pass
        return self.child.exitstatus, self.child.signalstatus


def run_case(program, scratch, wait, loss):
    wait_name, command, keys = wait
    loss_name, arguments, terminal_stays = loss
    name = (wait_name + "-" + loss_name).replace(" ", "_").replace("'", "").replace(",", "")
    case = Case(program, scratch, name, arguments, command)
    problems = []
    try:
        case.wait_in_call()
        case.child.send(keys)
        while case.pump(0.3):
            pass
        if terminal_stays:
            os.kill(case.child.pid, signal.SIGHUP)
            status, killed_by = case.exit_status()
            after = termios.tcgetattr(case.child.child_fd)
            if after != case.before:
                problems.append("terminal settings not restored")
            if case.screen.cursor.hidden:
                problems.append("cursor left hidden")
            attrs = case.screen.cursor.attrs
            # Grey on black, sent as a reset or as the colours themselves.
            if attrs.fg not in ("default", "white") or attrs.bg not in ("default", "black") or attrs.bold:
                problems.append("attribute left as %r" % ((attrs.fg, attrs.bg, attrs.bold),))
            if case.screen.margins not in (None, pyte.screens.Margins(0, 26)):
                problems.append("scrolling region left as %r" % (case.screen.margins,))
        else:
            case.child.close(force=False)  # the master closed: the line hangs up
            deadline = time.time() + TIMEOUT
            while case.child.isalive() and time.time() < deadline:
                time.sleep(0.05)
            status, killed_by = case.child.exitstatus, case.child.signalstatus
        lines = case.log()
        if (status, killed_by) != (1, None):
            problems.append("exit status %r, signal %r" % (status, killed_by))
        runs = sum(1 for line in lines if line.endswith("kitsampler: before-exit function"))
        if runs != 1:
            problems.append("before-exit function ran %d times" % runs)
        if not lines or not lines[-1].endswith("Session end, errorlevel 1"):
            problems.append("log ends %r" % lines[-1:])
        if problems:
            problems.append("log: %r" % lines)
    finally:
        if case.child.isalive():
            case.child.terminate(force=True)
    return problems


def main():
    program = sys.argv[1]
    scratch = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="carrier")
    failed = 0
    try:
        for loss in LOSSES:
            for wait in WAITS:
                label = "%s in %s" % (loss[0], wait[0])
                try:
                    problems = run_case(program, scratch, wait, loss)
                except AssertionError as error:
                    problems = [str(error)]
                if problems:
                    failed += 1
                    print("FAIL " + label + ": " + "; ".join(problems))
                else:
                    print("ok   " + label)
    finally:
        if len(sys.argv) <= 2:
            shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
