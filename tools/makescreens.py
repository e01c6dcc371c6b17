#!/usr/bin/env python3
"""Draws the default screens into screens/: each picture once, written as
.ANS (code page 437 and ANSI colour, cursor-addressed, CR LF) and .ASC (plain
text, CR LF), QOR_KEYS also as .RIP, and the ANSI archive TARNANS.ART that
holds every screen as a section, for sysops who keep one file.

Run from anywhere: python3 tools/makescreens.py"""

import pathlib
import re

OUT = pathlib.Path(__file__).resolve().parent.parent / "screens"

# IBM attribute colour number to ANSI colour number.
IBM_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]

BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY = range(8)
BRIGHT = 8
WHITE = GREY | BRIGHT
YELLOW = BROWN | BRIGHT


class Canvas:
    """80 x 25 cells of (character, attribute); row and column are 1-based."""

    def __init__(self):
        self.cells = [[(" ", 0x07) for _ in range(80)] for _ in range(25)]

    def put(self, row, col, text, attr=0x07, colours=None):
        """Text at row/col; spaces are left transparent. `colours` maps a
        character of the text to its own attribute."""
        for i, ch in enumerate(text):
            if ch == " " or not 1 <= col + i <= 80:
                continue
            a = colours.get(ch, attr) if colours else attr
            self.cells[row - 1][col + i - 1] = (ch, a)

    def block(self, row, col, lines, attr=0x07, colours=None):
        for i, line in enumerate(lines):
            self.put(row + i, col, line, attr, colours)

    def ansi(self):
        """Only the painted cells are sent, each run placed with the cursor,
        so that text printed over the picture afterwards stays readable."""
        out = []
        current = None
        for r, row in enumerate(self.cells, start=1):
            c = 0
            while c < 80:
                if row[c][0] == " ":
                    c += 1
                    continue
                out.append("\x1b[%d;%dH" % (r, c + 1))
                while c < 80 and row[c][0] != " ":
                    ch, a = row[c]
                    if a != current:
                        out.append(sgr(a))
                        current = a
                    out.append(ch)
                    c += 1
        out.append("\x1b[0m")
        return "".join(out)

    def plain_rows(self, first, last):
        return ["".join(ch for ch, _ in self.cells[r - 1]).rstrip() for r in range(first, last + 1)]


def sgr(attr):
    parts = ["0"]
    if attr & BRIGHT:
        parts.append("1")
    if attr & 0x80:
        parts.append("5")
    parts.append("3%d" % IBM_TO_ANSI[attr & 7])
    if (attr >> 4) & 7:
        parts.append("4%d" % IBM_TO_ANSI[(attr >> 4) & 7])
    return "\x1b[" + ";".join(parts) + "m"


def write(name, text):
    data = text.replace("\r\n", "\n").replace("\n", "\r\n").encode("cp437")
    (OUT / name).write_bytes(data)


# --- TARN0001: the title, a camp fire under the night sky ------------------

SKY = [
    "  *        _.._       ",
    "      .  .' .-'`   *  ",
    " .      /  /          ",
    "        |  |     .    ",
    "   *     \\  '.___.'   ",
    "     /\\   '._  _.'    ",
    "    /  \\      .    *  ",
    "   /    \\    /\\       ",
    "  /      \\  /  \\   .  ",
    "   /    \\  /    \\     ",
    "  /______\\/______\\    ",
]
SKY_COLOURS = {"*": WHITE, ".": GREY, "_": WHITE, "'": WHITE, "`": WHITE, "-": WHITE, "|": WHITE,
               "/": GREEN, "\\": GREEN}

FIRE = [
    "                                      (                                        ",
    "                                   )   )  (                                     ",
    "                                  (   (    ) )                                  ",
    "                                 ) ) (  )  ( (                                  ",
    "               ________         ( ( ) )(  ) ) )         ________                ",
    "              (________)        _\\_)_(_)(_)/_/_        (________)               ",
    "               ||    ||       /______________\\         ||    ||                ",
    "                            (=====)=====(=====)                                 ",
    ",,.,,.,..,,.,,,.,,.,..,,.,,,.,,.,..,,.,,,.,,.,..,,.,,,.,,.,..,,.,,,.,,.,..,,.,",
    "                    The fire crackles. Somebody saves you a seat.               ",
]


def fire_colours(line_no, ch):
    if line_no <= 4:
        return {0: RED | BRIGHT, 1: YELLOW, 2: RED, 3: YELLOW, 4: RED | BRIGHT}[line_no]
    if line_no == 5 and ch in "()":
        return YELLOW
    if line_no == 8:
        return GREEN
    if line_no == 9:
        return CYAN
    return BROWN


def title():
    canvas = Canvas()
    # The menu is printed from row 1, column 1 over the picture; the sky
    # keeps to the columns right of it.
    canvas.block(1, 58, SKY, GREY, SKY_COLOURS)
    for i, line in enumerate(FIRE):
        for col, ch in enumerate(line, start=1):
            canvas.put(14 + i, col, ch, fire_colours(i, ch))
    write("TARN0001.ANS", canvas.ansi())
    write("TARN0001.ASC", "\n".join(l.rstrip() for l in FIRE[:9]) + "\n\n")
    return canvas.ansi()


# --- TARN0002: the chat room's header --------------------------------------

CIRCLE = [
    "            .   (   )   .            ",
    "        _      ) ( (  (      _       ",
    "       (_)    (_)_)_)_)     (_)      ",
    "   _          \\________/          _  ",
    "  (_)                            (_) ",
    "        _                  _         ",
    "       (_)                (_)        ",
]


def chat_header():
    canvas = Canvas()
    # Rows 1-8 belong to the handle question; the circle sits below it.
    canvas.put(10, 22, "~ Around the Tarnwick Fire ~", YELLOW)
    colours = {"(": RED | BRIGHT, ")": YELLOW, "\\": BROWN, "/": BROWN, "_": BROWN, ".": GREY}
    canvas.block(12, 22, CIRCLE, BROWN, colours)
    canvas.put(20, 18, "The logs around the fire are the seats of the callers.", GREEN)
    write("TARN0002.ANS", canvas.ansi())
    text = "~ Around the Tarnwick Fire ~\n" + "\n".join(l.rstrip() for l in CIRCLE[:4]) + "\n"
    write("TARN0002.ASC", text)
    return canvas.ansi()


# --- TARN0003: the action keywords -----------------------------------------

NO_TARGET = ("ANGRY BARK BEAVIS BELCH BLUSH BONER BUTTHEAD BYE DUNTARRA CHEAT COUGH CRY DROOL "
             "DUNCE DWEEB ECSTASY FOODFIGHT FOOL GLOW GNOME GOODBYE GRIN GROAN GROPE GROWL GRUMBLE "
             "WAYFARERSTATS HAPPY HORNY HUH IGNORE JOKE LAUGH MEOW MOAN MOSH MUMBLE NOD OUCH PANT "
             "PONDER POUT PURR QUIET ROBWAYFARER ROCK SAD SCREAM SERIOUS SHOCK SING SLEEP SLITHER "
             "SMELL SMILE SNICKER SNEEZE SOB TAGALL UPSET WHISTLES YAWN ZOO ZOOM").split()
WITH_TARGET = ("ANGER APPLAUD ARMWRESTL BEAT-UP BOW BRIBE BUY CARESS CATCHGNOME COMFORT CUDDLE "
               "CURTSY DANCE DIP DORK DROP DUEL EMBRACE EXAMINE EXCITE FEEL FLIRT FONDLE FORGIVE "
               "GLARE GOOSE GRAB GREET HANDSHAKE HATE HELLO HIGHFIVE HISS HOSE HUG IMPRESS JAB KICK "
               "KISS KLEENEX LAUGHAT LAUGHWITH LIE LICK LOOK LOVE MASSAGE MOON NIBBLE NOTICE NUDGE "
               "PET PICK-UP PINCH POINT PUNCH ROSE RUB SALUTE SCRATCH SEDUCE SHAKE SHOW SIT SLAM "
               "SLAP SLIME SLIP SMACK SORRY SPANK SPITON SQUEEZE STAB STARE STROKE TEASE TELL THANK "
               "TICKLE TONGUE TOUCH TOVIN VOODOO WAVE WELCOME WHINE WHISTLE WINK YELL").split()
WITH_TARGET_PHRASES = ['"SAY MAYBE"', '"SAY NO"', '"SAY YES"']
TARGET_ONLY = "KOOK KORAN TAG ZONK".split()
THROWN = ["CARROT"]


def flow(words, width=78, indent=" "):
    lines, line = [], indent
    for w in words:
        if len(line) + len(w) + 1 > width:
            lines.append(line.rstrip())
            line = indent
        line += w + " "
    lines.append(line.rstrip())
    return lines


def action_help():
    groups = [
        ("Actions on nobody in particular:", NO_TARGET),
        ("Actions on somebody at the fire (asked whom if none follows):", WITH_TARGET + WITH_TARGET_PHRASES),
        ("Actions only your target sees:", TARGET_ONLY),
        ("Things to throw at somebody:", THROWN),
    ]
    canvas = Canvas()
    first = "Type \\ and one of these words; a handle or node may follow it: \\hug 2"
    canvas.put(1, 2, first, WHITE)
    plain = [first]
    row = 2
    for heading, words in groups:
        canvas.put(row, 2, heading, GREEN | BRIGHT)
        plain.append(heading)
        row += 1
        for line in flow(words):
            canvas.put(row, 1, line, CYAN)
            plain.append(line)
            row += 1
    assert row <= 24, "the action help must leave a row for the pause prompt"
    ansi = canvas.ansi() + "\x1b[%d;1H" % row
    write("TARN0003.ANS", ansi)
    text = "\n".join(plain) + "\n"
    write("TARN0003.ASC", text)
    return ansi


# --- QOR_0006: death --------------------------------------------------------

STONE = [
    "       _________       ",
    "      /         \\      ",
    "     /  R. I. P. \\     ",
    "    |             |    ",
    "    |  Here rests |    ",
    "    |  a brave    |    ",
    "    |  soul, for  |    ",
    "    |  today.     |    ",
    ",,,,|_____________|,,,,",
]


def death():
    canvas = Canvas()
    canvas.block(5, 29, STONE, GREY, {",": GREEN})
    canvas.put(16, 20, "You have fallen. The fire burns on without you.", RED | BRIGHT)
    canvas.put(18, 27, "Your tale is told again tomorrow.", GREY)
    write("QOR_0006.ANS", canvas.ansi() + "\x1b[20;1H")
    text = "\n".join(l.rstrip() for l in STONE) + "\n\nYou have fallen. The fire burns on without you.\n\n"
    write("QOR_0006.ASC", text)
    return canvas.ansi() + "\x1b[20;1H"


# --- QOR_KEYS: the RIP key bar ----------------------------------------------

KEYS = "S)it  I)nfo  O)n-line  L)ist  P)age  Y)ou  Q)uit"


def keys():
    # A grey bar along the bottom of the RIP screen with the menu keys in it
    # (coordinates in two-digit base-36 numbers on the 640 x 350 RIP screen).
    write("QOR_KEYS.RIP", "!|S0107|B0096HR9P|c00|@0C9B" + KEYS + "\n")
    write("QOR_KEYS.ANS", "\x1b[0;30;47m " + KEYS.ljust(78) + "\x1b[0m\n")
    write("QOR_KEYS.ASC", KEYS + "\n")
    return "\x1b[0;30;47m " + KEYS.ljust(78) + "\x1b[0m"


def main():
    OUT.mkdir(exist_ok=True)
    sections = [
        ("TARN0001", title()),
        ("TARN0002", chat_header()),
        ("TARN0003", action_help()),
        ("QOR_0006", death()),
        ("QOR_KEYS", keys()),
    ]
    # An archive loses blank lines and the blanks at the front of lines, so
    # its screens place themselves with cursor codes: one line per run of
    # the picture, each starting with its cursor position.
    archive = []
    for key, ansi in sections:
        archive.append("@#%s" % key)
        archive.extend(run for run in re.split(r"(?=\x1b\[\d+;\d+H)", ansi) if run)
    write("TARNANS.ART", "\n".join(archive) + "\n")

if __name__ == "__main__":
    main()
