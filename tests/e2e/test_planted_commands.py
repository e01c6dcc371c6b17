"""Links planted in the family directory against the sysop's commands, which
start without a caller: the relay (symbolic and hard links at TARNIRC.DAT,
at the history when a line comes from IRC, at the inbox of a node whose
caller sits at the fire), the configuration program (its log and the new
copy of TARNWICK.CFG it saves) and setup (the new copy of TARNWICK.CFG).
Nothing is ever written through a link: the victims keep their bytes."""

import fcntl
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import TIMEOUT, Board, build_dir_from_argv, end_processes, fire_board, start_process, wait_until  # noqa: E402
from ircserver import IrcClient, IrcServer  # noqa: E402

KEEP = b"the victim's own bytes\n"


class Victims:
    """Files outside the family directory that planted links point at."""

    def __init__(self, board):
        self.dir = os.path.join(board.root, "victims")
        os.makedirs(self.dir, exist_ok=True)
        self.made = []

    def make(self, name):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(KEEP)
        self.made.append(path)
        return path

    def check(self):
        for path in self.made:
            with open(path, "rb") as f:
                assert f.read() == KEEP, path


def plant(kind, victim, name):
    (os.symlink if kind == "symbolic" else os.link)(victim, name)


def relay_log(board):
    try:
        with open(board.path("TARNIRC.LOG"), errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def start_relay(board):
    err = open(board.path("relay.err"), "wb")
    process = start_process([board.program, "relay", board.program_dir], stdout=err, stderr=subprocess.STDOUT)
    return process, err


def relay_refuses_its_people_file(build):
    """A link at TARNIRC.DAT: the relay writes nothing through it and stops."""
    for kind in ("symbolic", "hard"):
        with Board(build) as board:
            board.configure("RelayServer 127.0.0.1", "RelayPort 1", "RelayChannel #fire", "RelayNick Tesk")
            victims = Victims(board)
            plant(kind, victims.make("people"), board.path("TARNIRC.DAT"))
            process, err = start_relay(board)
            assert process.wait(timeout=TIMEOUT) == 1, kind
            err.close()
            victims.check()
            assert "Cannot make %sTARNIRC.DAT" % board.program_dir in relay_log(board), relay_log(board)


def hold_seat(board, node, name):
    """A caller at the fire as the relay sees one: INCHAT.<node> held in read mode."""
    fd = os.open(board.path("INCHAT.%d" % node), os.O_RDWR | os.O_CREAT, 0o644)
    os.write(fd, name.encode("cp437") + b"\r\n")
    fcntl.lockf(fd, fcntl.LOCK_SH)
    return fd


def relay_writes_nothing_through_links(build):
    """Links at the history and at a seated node's inbox, then a line from IRC."""
    with IrcServer("irc.test") as server:
        for kind in ("symbolic", "hard"):
            with Board(build) as board:
                board.configure("RelayServer 127.0.0.1", "RelayPort %d" % server.port, "RelayChannel #fire",
                                "RelayNick Tesk", "RelayBoard North")
                victims = Victims(board)
                seat = hold_seat(board, 1, "Gorvan")
                process, err = start_relay(board)
                client = None
                try:
                    wait_until(lambda: "Joined #fire as Tesk" in relay_log(board), "the relay to join")
                    plant(kind, victims.make("history"), board.path("TARNHIST.DAT"))
                    # The relay's notices reached the inbox already; the caller took them.
                    if os.path.exists(board.path("CHAT.1")):
                        os.remove(board.path("CHAT.1"))
                    plant(kind, victims.make("inbox"), board.path("CHAT.1"))
                    client = IrcClient(server.port, "visitor", "#fire")
                    client.say("through the planted links")
                    for name in ("TARNHIST.DAT", "CHAT.1"):
                        refusal = "Refused %s: it is a %s" % (
                            board.path(name), "symbolic link" if kind == "symbolic" else "second name")
                        wait_until(lambda: refusal in relay_log(board), refusal)
                finally:
                    if client is not None:
                        client.close()
                    end_processes(process)
                    err.close()
                    os.close(seat)
                victims.check()


def config_writes_nothing_through_links(build):
    """The log and the new copy of TARNWICK.CFG that the sysop's save makes."""
    with Board(build, fire_board("Gorvan", options=["logging = yes"])) as board:
        victims = Victims(board)
        plant("symbolic", victims.make("log"), board.path("TARNW000.LOG"))
        config = board.start(0, args=["config"], encoding="utf-8")
        config.wait_for("Quit Configuration")
        plant("symbolic", victims.make("copy"), board.path("TARNWICK.CFG.%d.new" % config.child.pid))
        config.send("Q")
        config.wait_for("Save any changes")
        config.send("Y")
        config.wait_for("Nothing was changed. Hit a key")
        config.send(" ")
        assert config.wait_exit() == 1
        victims.check()


def stopped_child(argv, stdin_text):
    """A process stopped before it runs `argv`, so that its number is known
    ahead: (pid, write end of its input, its output file)."""
    read_end, write_end = os.pipe()
    out = open(os.path.join("/tmp", "tarnwick-setup-%d.out" % os.getpid()), "w+b")
    pid = os.fork()
    if pid == 0:
        os.dup2(read_end, 0)
        os.dup2(out.fileno(), 1)
        os.dup2(out.fileno(), 2)
        os.kill(os.getpid(), signal.SIGSTOP)
        os.execv(argv[0], argv)
    os.close(read_end)
    os.waitpid(pid, os.WUNTRACED)
    os.write(write_end, stdin_text)
    os.close(write_end)
    return pid, out


def setup_writes_nothing_through_links(build):
    with Board(build) as board:
        victims = Victims(board)
        family = os.path.join(board.root, "fresh") + "/"
        os.mkdir(family)
        pid, out = stopped_child([os.path.join(board.build_dir, "tarnwick"), "setup", family, board.game_dirs[0]],
                                 b"n\n")
        plant("symbolic", victims.make("copy"), family + "TARNWICK.CFG.%d.new" % pid)
        os.kill(pid, signal.SIGCONT)
        _, status = os.waitpid(pid, 0)
        out.seek(0)
        said = out.read().decode("cp437")
        out.close()
        os.remove(out.name)
        assert os.waitstatus_to_exitcode(status) == 1, said
        assert "FAILED: cannot write %sTARNWICK.CFG" % family in said, said
        victims.check()


def main():
    build = build_dir_from_argv(sys.argv)
    started = time.monotonic()
    for check in (relay_refuses_its_people_file, relay_writes_nothing_through_links,
                  config_writes_nothing_through_links, setup_writes_nothing_through_links):
        check(build)
        print("%s: %.1f s" % (check.__name__, time.monotonic() - started))
    print("ok")


if __name__ == "__main__":
    main()
