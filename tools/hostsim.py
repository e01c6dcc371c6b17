#!/usr/bin/env python3
"""Host simulator: plays LORD's part in a visit to the module.

It does what LORD does when a caller walks to an add-on place: writes the
hand-off file INFO.<node> into the LORD directory for one player of that
game, marks him on-line in PLAYER.DAT (a player in a module is in the game)
and puts the mark back as it was afterwards, starts the module's command line from 3RDPARTY.DAT (the asterisk
replaced by the node number), or a program given with --program, on this
terminal, waits for it, and shows what came back: INFO.<node> as the module
rewrote it, the exit code, and the minutes charged.

    tools/hostsim.py --lord demo-board/LORD --node 1 --player Gorvan
    tools/hostsim.py --lord /bbs/lord --node 2 --account 3 --terminal ascii \\
        --time-left 20 --program /bbs/lord/teskara/tarnwick
"""

import argparse
import fcntl
import os
import re
import shlex
import signal
import struct
import subprocess
import sys
import time

RECORD_SIZE = 236
NAME_OFFSET, NAME_WIDTH = 0, 20
REAL_NAME_OFFSET, REAL_NAME_WIDTH = 21, 50
ON_NOW_OFFSET = 170


def lord_string(record, offset, width):
    """A LORD string: a length byte and a fixed field."""
    length = min(record[offset], width)
    return record[offset + 1:offset + 1 + length].decode("cp437")


def strip_colours(name):
    """LORD colour codes are a backquote and one character."""
    return re.sub(r"`.", "", name)


def find_file(directory, name):
    """Files are found without regard to case, as on DOS."""
    try:
        for entry in os.listdir(directory):
            if entry.upper() == name.upper():
                return os.path.join(directory, entry)
    except FileNotFoundError:
        pass
    return os.path.join(directory, name)


def read_players(lord_dir):
    path = find_file(lord_dir, "PLAYER.DAT")
    with open(path, "rb") as f:
        data = f.read()
    players = []
    for account in range(len(data) // RECORD_SIZE):
        record = data[account * RECORD_SIZE:(account + 1) * RECORD_SIZE]
        name = lord_string(record, NAME_OFFSET, NAME_WIDTH)
        if name.upper() == "X":
            continue
        players.append((account, strip_colours(name), lord_string(record, REAL_NAME_OFFSET, REAL_NAME_WIDTH)))
    return players


def choose_player(args):
    players = read_players(args.lord)
    for account, name, real_name in players:
        if args.account is not None and account == args.account:
            return account, name, real_name
        if args.player is not None and name.lower() == args.player.lower():
            return account, name, real_name
    listing = "\n".join("  %3d  %s" % (account, name) for account, name, _ in players)
    sys.exit("hostsim: no such player in %s; the players are:\n%s" % (args.lord, listing))


def set_on_now(lord_dir, account, value):
    """Writes the on-line byte of a player's record under an exclusive lock
    on the whole file, as every program sharing LORD's files does; returns
    the byte it replaced, or None when the file could not be taken."""
    path = find_file(lord_dir, "PLAYER.DAT")
    fd = os.open(path, os.O_RDWR | os.O_CLOEXEC)
    try:
        whole_file = struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)
        for attempt in range(81):
            try:
                fcntl.fcntl(fd, fcntl.F_OFD_SETLK, whole_file)
                break
            except OSError:
                time.sleep(0.05)
        else:
            return None
        offset = account * RECORD_SIZE + ON_NOW_OFFSET
        old = os.pread(fd, 1, offset)
        if len(old) != 1:
            return None
        os.pwrite(fd, bytes([value]), offset)
        return old[0]
    finally:
        os.close(fd)


def command_line(args):
    """The module's command line: --program, or its entry in 3RDPARTY.DAT."""
    if args.program:
        command = [os.path.abspath(args.program), args.node, args.lord]
        if args.mbbs:
            command.append("MBBS")
        return command
    path = find_file(args.lord, "3RDPARTY.DAT")
    try:
        with open(path, "rb") as f:
            lines = f.read().decode("cp437").replace("\r", "").split("\n")
    except FileNotFoundError:
        sys.exit("hostsim: %s is missing; install the module with its config program, or give --program" % path)
    for line in lines:
        words = shlex.split(line, posix=True) if line.strip() else []
        if "*" in words and os.path.basename(words[0]).lower().startswith("tarnwick"):
            return [args.node if word == "*" else word for word in words]
    sys.exit("hostsim: no Tarnwick Chat entry in %s; install the module or give --program" % path)


def write_info(args, account, real_name):
    first, _, last = real_name.partition(" ")
    if args.first_name is not None:
        first = args.first_name
    if args.last_name is not None:
        last = args.last_name
    level, rip = {"ascii": ("1", "RIP NO"), "ansi": ("3", "RIP NO"), "rip": ("5", "RIP YES")}[args.terminal]
    lines = [
        str(account), level, rip, "FAIRY YES" if args.fairy else "FAIRY NO", str(args.time_left),
        args.handle or first, first, last, args.port, str(args.rate), str(args.rate), "INTERNAL", "LORD",
        "CLEAN MODE OFF",
    ]
    path = os.path.join(args.lord, "INFO.%s" % args.node)
    with open(path, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("cp437"))
    return path, lines


def main():
    parser = argparse.ArgumentParser(description="Play LORD's part in a visit to Tarnwick Chat.")
    parser.add_argument("--lord", required=True, help="the LORD game's directory")
    parser.add_argument("--node", default="1", help="the node number (1 to 4 digits)")
    who = parser.add_mutually_exclusive_group(required=True)
    who.add_argument("--account", type=int, help="the player's record number in PLAYER.DAT")
    who.add_argument("--player", help="the player's name, without colour codes")
    parser.add_argument("--terminal", choices=["ansi", "ascii", "rip"], default="ansi")
    parser.add_argument("--time-left", type=int, default=60, help="minutes the caller has left")
    parser.add_argument("--port", default="0", help="the port digit; 0 (the default) is a local session")
    parser.add_argument("--rate", type=int, default=0, help="the connection rate of a remote session")
    parser.add_argument("--handle", help="line 6, the caller's alias")
    parser.add_argument("--first-name", help="line 7 (from the player's real name by default)")
    parser.add_argument("--last-name", help="line 8 (from the player's real name by default)")
    parser.add_argument("--fairy", action="store_true")
    parser.add_argument("--mbbs", action="store_true", help="with --program: add the MBBS word")
    parser.add_argument("--program", help="the module's program, instead of its 3RDPARTY.DAT entry")
    args = parser.parse_args()

    if not re.fullmatch(r"[0-9]{1,4}", args.node):
        sys.exit("hostsim: the node must be 1 to 4 decimal digits")
    if not re.fullmatch(r"[0-9]", args.port):
        sys.exit("hostsim: the port is one digit")
    args.lord = os.path.abspath(args.lord)
    if not args.lord.endswith("/"):
        args.lord += "/"

    account, name, real_name = choose_player(args)
    command = command_line(args)
    info_path, sent = write_info(args, account, real_name)

    print("hostsim: %s walks to Tarnwick Chat on node %s (%s, %d minutes left)"
          % (name, args.node, args.terminal, args.time_left))
    print("hostsim: running %s" % " ".join(shlex.quote(word) for word in command))
    sys.stdout.flush()
    was_on_now = set_on_now(args.lord, account, 1)
    try:
        module = subprocess.Popen(command, cwd=args.lord)
        # A hang-up or Ctrl-C reaches the module from the terminal, and a
        # SIGTERM is passed on to it: the module ends the visit its own way,
        # and the on-line mark is put back after it.
        for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
            signal.signal(number, lambda number, frame: module.send_signal(signal.SIGTERM)
                          if number == signal.SIGTERM else None)
        status = module.wait()
    finally:
        if was_on_now is not None:
            set_on_now(args.lord, account, was_on_now)

    if sys.stdout.isatty():
        # The module's last screen is still up: start the report on a clean one.
        sys.stdout.write("\x1b[0m\x1b[2J\x1b[H")
    else:
        print()
    print("hostsim: the module ended with exit code %d" % status)
    try:
        with open(info_path, "rb") as f:
            back = f.read().decode("cp437")
    except FileNotFoundError:
        print("hostsim: %s is gone" % info_path)
        return status
    lines = back.replace("\r\n", "\n").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    print("hostsim: %s as it came back%s:" % (info_path, "" if back.count("\n") == back.count("\r\n") else
                                                " (not every line ends in CR LF)"))
    for number, line in enumerate(lines, start=1):
        changed = "" if number <= len(sent) and sent[number - 1] == line else "   (was %r)" % (
            sent[number - 1] if number <= len(sent) else None)
        print("  %2d  %s%s" % (number, line, changed))
    try:
        charged = args.time_left - int(lines[4])
        print("hostsim: minutes charged: %d" % charged)
    except (IndexError, ValueError):
        print("hostsim: line 5 (time left) is not a number")
    return status


if __name__ == "__main__":
    sys.exit(main())
