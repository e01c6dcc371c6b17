#!/usr/bin/python3
"""UTF-8 both ways on every kind of remote connection: with the kit's UTF-8
switch on (RemoteUTF8), what the caller types in UTF-8 is decoded to code page
437 on a pipe and on a telnet socket as on a terminal, and a form feed (the
plain-text screen clear) and ENQ (the start-up probe) reach him as controls,
not as glyphs.

    utf8_connections.py <path of kitsampler>

Exits 0 when every check held, 1 with a message otherwise.
"""
import os
import select
import socket
import subprocess
import sys
import tempfile
import time

TIMEOUT = 30  # seconds; generous, nothing here measures speed
IAC = 0xFF

SCRIPT = """putch 5
keys
"""


def strip_telnet(data):
    """The bytes of a telnet stream without its commands (the kit's
    negotiation: IAC WILL/DO x, three bytes each; IAC IAC is a data 0xFF)."""
    out = bytearray()
    i = 0
    while i < len(data):
        if data[i] == IAC and i + 1 < len(data):
            if data[i + 1] == IAC:
                out.append(IAC)
                i += 2
            else:
                i += 3
            continue
        out.append(data[i])
        i += 1
    return bytes(out)


def run(program, scratch, kind):
    script = os.path.join(scratch, "utf8.script")
    with open(script, "w") as f:
        f.write(SCRIPT)
    args = [program, "--remote", "--plain", "--utf8", "--script", script,
            "--log", os.path.join(scratch, kind + ".log")]
    if kind == "pipe":
        door = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        send, out_fd = door.stdin, door.stdout.fileno()
        write = lambda data: (send.write(data), send.flush())  # noqa: E731
        hang_up = send.close
    else:
        ours, theirs = socket.socketpair()
        door = subprocess.Popen(args, stdin=theirs, stdout=theirs)
        theirs.close()
        out_fd = ours.fileno()
        write = ours.sendall
        hang_up = lambda: ours.shutdown(socket.SHUT_RDWR)  # noqa: E731

    received = bytearray()

    def read_until(text, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while text not in (strip_telnet(received) if kind == "socket" else bytes(received)):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("%s: timed out waiting for %r; got %r" % (kind, text, bytes(received)))
            ready, _, _ = select.select([out_fd], [], [], left)
            if ready:
                chunk = os.read(out_fd, 4096)
                if not chunk:
                    raise AssertionError("%s: the program ended; got %r" % (kind, bytes(received)))
                received.extend(chunk)

    try:
        read_until(b"Q ends.")
        write("é".encode("utf-8"))
        read_until(b"Key: ")
        write(b"q")
        door.wait(timeout=TIMEOUT)
        shown = (strip_telnet(received) if kind == "socket" else bytes(received)).decode("utf-8")
        # One key, code page 437's 0x82, not the two bytes of its UTF-8 form.
        if "Key: 130\n\r" not in shown or "Key: 195" in shown:
            raise AssertionError("%s: typed UTF-8 was not decoded: %r" % (kind, shown))
        # The start-up probe's ENQ is a control too, not the club of its code.
        if "\u2663" in shown or "\x05" not in shown:
            raise AssertionError("%s: ENQ did not arrive as a control: %r" % (kind, shown))
        if "\u2640" in shown or "\x0c" not in shown:
            raise AssertionError("%s: the screen clear did not arrive as a form feed: %r" % (kind, shown))
    finally:
        try:
            hang_up()
        except OSError:
            pass
        if door.poll() is None:
            door.kill()
            door.wait()


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory(prefix="tarnwick-utf8-") as scratch:
        try:
            for kind in ("pipe", "socket"):
                run(program, scratch, kind)
        except AssertionError as failure:
            print(failure)
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
