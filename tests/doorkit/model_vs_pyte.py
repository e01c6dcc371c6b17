#!/usr/bin/python3
"""What the caller's terminal shows equals what the door kit believes it shows.

kitsampler runs scripted scenarios on a pseudo-terminal (local mode, a UTF-8
console); after each step it writes its own screen model to a file, and the
screen that pyte, an independent terminal emulator, built from the same bytes
must match it cell for cell: glyph, foreground, background, intensity and
blink, and the cursor.

    model_vs_pyte.py <path of kitsampler> [scratch directory]

Exits 0 when every scenario matched, 1 with the differences otherwise.
"""
import os
import shutil
import sys
import tempfile
import time

import pexpect
import pyte

TIMEOUT = 30  # seconds; generous, nothing here measures speed
ROWS, COLS = 25, 80

# Code page 437 as the console shows it: the Unicode forms of 0x01-0x1F and
# 0x7F are the glyphs, not controls; the rest is Python's own cp437 codec.
LOW_GLYPHS = " \u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a\u266b\u263c" \
             "\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192\u2190\u221f\u2194\u25b2\u25bc"
CP437 = [LOW_GLYPHS[b] if b < 0x20 else "\u2302" if b == 0x7F else bytes([b]).decode("cp437") for b in range(256)]

# IBM colour numbers in the names pyte uses for SGR 30-37 / 40-47.
IBM_COLOURS = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]


class BbsScreen(pyte.Screen):
    """pyte as a BBS terminal. pyte of this Debian release drops SGR 5 (blink);
    the kit never sends strikethrough, so blink is kept in that flag: 5 sets
    it, 25 clears it. CSI s and CSI u save and restore the cursor position
    only, as on the DOS console that screen files are drawn for."""

    saved_position = (0, 0)

    def select_graphic_rendition(self, *attrs, **kwargs):
        mapped = [9 if a == 5 else 29 if a == 25 else a for a in attrs]
        super().select_graphic_rendition(*mapped, **kwargs)

    def save_position(self, *args, **kwargs):
        self.saved_position = (self.cursor.y, self.cursor.x)

    def restore_position(self, *args, **kwargs):
        self.cursor.y, self.cursor.x = self.saved_position


class BbsStream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, s="save_position", u="restore_position")


def caller_colours(char):
    fg = "white" if char.fg == "default" else char.fg
    bg = "black" if char.bg == "default" else char.bg
    return fg, bg, bool(char.bold), bool(char.strikethrough)


def model_colours(attrib):
    return IBM_COLOURS[attrib & 7], IBM_COLOURS[(attrib >> 4) & 7], bool(attrib & 0x08), bool(attrib & 0x80)


def read_dump(path):
    with open(path) as f:
        lines = f.read().splitlines()
    seq = int(lines[0].split()[1])
    _, row, col = lines[1].split()
    cells = []
    for line in lines[3:3 + ROWS]:
        cells.append([(int(line[i:i + 2], 16), int(line[i + 2:i + 4], 16)) for i in range(0, COLS * 4, 4)])
    return seq, (int(row), int(col)), cells


class Sampler:
    def __init__(self, program, scratch, name, script):
        self.dump = os.path.join(scratch, name + ".dump")
        self.log_file = os.path.join(scratch, name + ".log")
        script_file = os.path.join(scratch, name + ".script")
        with open(script_file, "w") as f:
            f.write(script)
        # Two rows more than the caller's 25: the local status line sits below.
        self.screen = BbsScreen(COLS, ROWS + 2)
        self.stream = BbsStream(self.screen)
        environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
        self.child = pexpect.spawn(program, ["--script", script_file, "--dump", self.dump, "--log", self.log_file],
                                   dimensions=(ROWS + 2, COLS), env=environment)
        self.seen = 0

    def pump(self, seconds):
        try:
            self.stream.feed(self.child.read_nonblocking(65536, timeout=seconds))
            return True
        except (pexpect.TIMEOUT, pexpect.EOF):
            return False

    def next_dump(self):
        """Waits for the model the sampler writes next and for the output
        before it to settle; returns the model."""
        deadline = time.time() + TIMEOUT
        while time.time() < deadline:
            if os.path.exists(self.dump):
                seq, cursor, cells = read_dump(self.dump)
                if seq > self.seen:
                    self.seen = seq
                    while self.pump(0.3):
                        pass
                    return cursor, cells
            if not self.pump(0.05) and not self.child.isalive():
                break
        raise AssertionError("no screen model %d came; screen:\n%s" % (self.seen + 1, "\n".join(self.screen.display)))

    def differences(self, cursor, cells):
        found = []
        for r in range(ROWS):
            line = self.screen.buffer[r]
            for c in range(COLS):
                glyph, attrib = cells[r][c]
                shown = line[c]
                want = (CP437[glyph],) + model_colours(attrib)
                got = (shown.data,) + caller_colours(shown)
                if want != got:
                    found.append("row %d col %d: model %r (attrib %02X), terminal %r" % (r + 1, c + 1, want, attrib, got))
        terminal_cursor = (self.screen.cursor.y + 1, self.screen.cursor.x + 1)
        if terminal_cursor != cursor:
            found.append("cursor: model %r, terminal %r" % (cursor, terminal_cursor))
        return found

    def finish(self):
        deadline = time.time() + TIMEOUT
        while self.child.isalive() and time.time() < deadline:
            self.pump(0.05)
        self.child.close()
        return self.child.exitstatus


UP, DOWN, LEFT, RIGHT, HOME, END = "\x1b[A", "\x1b[B", "\x1b[D", "\x1b[C", "\x1b[H", "\x1b[F"
INSERT, DELETE, ESCAPE = "\x1b[2~", "\x1b[3~", "\x1b"

# An ANSI screen file as drawing programs save them: colours, cursor moves,
# saved cursor, erasing, code-page-437 blocks and frames, a line that wraps.
ART = (b"\x1b[0m\x1b[2J\x1b[1;1H"
       b"\x1b[1;33;44m\xc9" + b"\xcd" * 30 + b"\xbb\x1b[0m\r\n"
       b"\x1b[1;33;44m\xba\x1b[5;31m  Welcome to the test board   \x1b[0;1;33;44m\xba\x1b[0m\r\n"
       b"\x1b[1;33;44m\xc8" + b"\xcd" * 30 + b"\xbc\x1b[0m\r\n"
       b"\x1b[5;10H\x1b[32m\xb0\xb1\xb2\xdb\x1b[1m\xdb\xb2\xb1\xb0\x1b[s"
       b"\x1b[10;60H\x1b[35;47mfar away\x1b[u\x1b[36m<- back here"
       b"\x1b[7;1H\x1b[0;31m" + b"\xdc" * 85 + b"\x1b[0m"
       b"\x1b[12;5H\x1b[1;37;41mto be cut\x1b[12;8H\x1b[K"
       b"\x1b[14;1H\x1b[0m\x03\x04\x05\x06 \x1b[2Cskipped\x1b[1A\x1b[3Dup"
       b"\x1b[20;1H\x1b[0mThe end.\r\n")


def scenarios(scratch):
    art = os.path.join(scratch, "test.ans")
    with open(art, "wb") as f:
        f.write(ART)
    # (name, script, keys typed before each model is read)
    return [
        ("colours",
         "clear\ncolours\nprint `flashing blue on cyan`blink`` `flashing bright white on red`bright blink``\n"
         "attrib 0xF0\nprint blink on grey\nattrib 0x07\nprint  back\ndump\nkey\n", [""]),
        ("windows stacked and removed",
         "clear\nfill\nwindow 10 4 50 12 First\ndump\nkey\nwindow 30 8 75 18 A second window\n"
         "cursor 10 33\nprint `bright white on blue`inside the second\ndump\nkey\n"
         "unwindow\ndump\nkey\nunwindow\ndump\nkey\n",
         ["", " ", " ", " "]),
        ("save and restore",
         "clear\ncolours\ncursor 20 7\nattrib 0x4E\nsave\nattrib 0x07\nclear\nprint something else\ndump\nkey\n"
         "restore\ndump\nkey\nprint after\ndump\nkey\n",
         ["", " ", " "]),
        ("scrolling",
         "clear\nfill\nscroll 1 1 80 25 3\ndump\nkey\nattrib 0x1F\nscroll 10 5 40 15 -2\ndump\nkey\n"
         "scroll 5 3 60 10 20\ndump\nkey\nattrib 0x07\ncursor 25 1\nprint bottom line\nnewline\n"
         "print scrolled once\nnewline\nnewline\ndump\nkey\n",
         ["", " ", " ", " "]),
        # Rows 1-2 stay while the region scrolls; a line that ends in column
        # 80 of the region's last row wraps there alike on the DOS console
        # (at once) and on a VT100 (at the next glyph), whatever follows it.
        # (The cursor is back in the region before each look: pyte puts a
        # cursor restored by the status line's ESC 8 into the region.)
        ("scrolling region",
         "clear\nfill\nregion 3 25\ncursor 25 1\nprint %s\ncursor 1 1\nprint top\ncursor 20 5\ndump\nkey\n"
         "cursor 25 1\nprint %s\nclrline\nprint next\nnewline\nprint and on\nnewline\nnewline\ndump\nkey\n"
         "clear\nprint whole screen again\ndump\nkey\n" % ("x" * 80, "y" * 80),
         ["", " ", " "]),
        ("pop-up menu moved and cancelled",
         "clear\nfill\npopup 30 6 1\ndump\nkey\npopup 5 12 1\ndump\nkey\npopup 50 2 0\ndump\nkey\n",
         [DOWN + DOWN + UP + DOWN + ESCAPE, " " + UP + UP + "\r", " " + "8" * 3 + "2" + "s"]),
        ("edit_str with each flag",
         "clear\nfill\nedit 0x0004 Hello\ndump\nkey\nedit 0x0024 Hello\ndump\nkey\nedit 0x0080\ndump\nkey\n"
         "edit 0x0104 Old text\ndump\nkey\nedit 0 ignored\ndump\nkey\n",
         [LEFT + LEFT + "X" + HOME + DELETE + "J" + END + "!\r",
          " " + "abc" + ESCAPE,
          " " + "twenty characters ok",
          " " + "New" + INSERT + LEFT + "w\r",
          " " + "typed" + "\x08" + "\x19" + "fresh\r"]),
        ("ANSI screen file", "clear\nart %s\ndump\nkey\n" % art, [""]),
    ]


def run(program, scratch, name, script, steps):
    sampler = Sampler(program, scratch, name.replace(" ", "_"), script)
    problems = []
    for number, keys in enumerate(steps, 1):
        sampler.child.send(keys)
        cursor, cells = sampler.next_dump()
        found = sampler.differences(cursor, cells)
        if found:
            problems.append("step %d: %d differences\n    %s\n  terminal:\n%s" % (
                number, len(found), "\n    ".join(found[:12]), "\n".join(sampler.screen.display[:ROWS])))
    sampler.child.send(" ")
    status = sampler.finish()
    if status != 0:
        problems.append("exit status %r" % status)
    return problems


def main():
    program = sys.argv[1]
    scratch = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="modelpyte")
    try:
        return run_all(program, scratch)
    finally:
        if len(sys.argv) <= 2:
            shutil.rmtree(scratch, ignore_errors=True)


def run_all(program, scratch):
    failed = 0
    for name, script, steps in scenarios(scratch):
        try:
            problems = run(program, scratch, name, script, steps)
        except AssertionError as error:
            problems = [str(error)]
        if problems:
            failed += 1
            print("FAIL " + name + ":\n  " + "\n  ".join(problems))
        else:
            print("ok   " + name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
