"""Real IRC servers for the relay's tests: ngircd from Debian, in the
foreground on 127.0.0.1, on ports chosen free, from a configuration written
here; servers linked to each other; TLS with a certificate made here by
openssl; and a small IRC client that sits in a channel and keeps every line
it hears.

    with IrcServer("irc1.test") as one, IrcServer("irc2.test", link_to=one) as two:
        watcher = IrcClient(one.port, "watch", "#fire")

Every server started is stopped again (stop(), or leaving the with block).
"""

import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time

from harness import end_processes, start_process

NGIRCD = "/usr/sbin/ngircd"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_certificate(directory, name="server"):
    """A self-signed certificate for 127.0.0.1 and localhost: (cert, key) paths."""
    cert = os.path.join(directory, name + ".pem")
    key = os.path.join(directory, name + ".key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    return cert, key


class IrcServer:
    """One ngircd. `link_to`: another IrcServer this one links to (that one
    is given the link when this one starts, and connects out to us)."""

    def __init__(self, name, link_to=None, tls_cert=None, password=None):
        self.name = name
        self.dir = tempfile.mkdtemp(prefix="tarnwick-ircd-")
        # Started by root, ngircd runs as nobody: it must read its
        # configuration again (on SIGHUP) as that user.
        os.chmod(self.dir, 0o755)
        self.port = free_port()
        self.tls_port = free_port() if tls_cert else None
        self.tls_cert = tls_cert
        self.password = password
        self.links = []
        self.process = None
        self.log = os.path.join(self.dir, "ngircd.log")
        if link_to is not None:
            self.links.append((link_to, True))   # we wait; it connects to us
            link_to.links.append((self, False))
            link_to.restart_config()
        self.start()

    def config_text(self):
        lines = ["[Global]", "Name = %s" % self.name, "Info = Tarnwick test server",
                 "Listen = 127.0.0.1", "Ports = %d" % self.port,
                 "PidFile = %s" % os.path.join(self.dir, "ngircd.pid")]
        if self.password:
            lines.append("Password = %s" % self.password)
        lines += ["[Limits]", "ConnectRetry = 5", "PingTimeout = 120", "PongTimeout = 20",
                  "[Options]", "PAM = no", "Ident = no", "DNS = no", "MorePrivacy = no"]
        if self.tls_cert:
            cert, key = self.tls_cert
            lines += ["[SSL]", "CertFile = %s" % cert, "KeyFile = %s" % key, "Ports = %d" % self.tls_port]
        for peer, passive in self.links:
            mine, theirs = sorted([self.name, peer.name])
            lines += ["[Server]", "Name = %s" % peer.name, "Host = 127.0.0.1", "Port = %d" % peer.port,
                      "MyPassword = pw-%s" % self.name, "PeerPassword = pw-%s" % peer.name,
                      "Passive = %s" % ("yes" if passive else "no")]
        return "\n".join(lines) + "\n"

    def restart_config(self):
        """Rewrites the configuration and makes the running server read it."""
        path = os.path.join(self.dir, "ngircd.conf")
        with open(path, "w") as f:
            f.write(self.config_text())
        os.chmod(path, 0o644)
        if self.process and self.process.poll() is None:
            self.process.send_signal(1)  # SIGHUP: read the configuration again

    def start(self):
        self.restart_config()
        self.logfile = open(self.log, "ab")
        self.process = start_process([NGIRCD, "-n", "-f", os.path.join(self.dir, "ngircd.conf")],
                                     stdout=self.logfile, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if self.process.poll() is not None:
                    raise AssertionError("ngircd ended at start:\n" + self.log_text())
                time.sleep(0.1)
        raise AssertionError("ngircd did not listen:\n" + self.log_text())

    def stop(self):
        end_processes(self.process)
        self.process = None
        if getattr(self, "logfile", None):
            self.logfile.close()
            self.logfile = None

    def log_text(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def linked(self, peer):
        return ('Server "%s" registered' % peer.name) in self.log_text()

    def close(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class IrcClient:
    """A person in the channel: keeps every PRIVMSG to it as (nick, text)."""

    def __init__(self, port, nick, channel, realname="A person", join=True):
        self.nick = nick
        self.channel = channel
        self.heard = []
        self.lines = []
        self.lock = threading.Lock()
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.settimeout(0.2)
        self.closed = False
        self.send("NICK %s" % nick)
        self.send("USER %s 0 * :%s" % (nick, realname))
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()
        self.wait_line(lambda l: " 001 " in l, "the welcome")
        if join:
            self.send("JOIN %s" % channel)
            self.wait_line(lambda l: " 366 " in l, "the channel's names")

    def send(self, line):
        self.sock.sendall((line + "\r\n").encode("utf-8"))

    def say(self, text):
        self.send("PRIVMSG %s :%s" % (self.channel, text))

    def _read(self):
        buffer = b""
        while not self.closed:
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            if not data:
                return
            buffer += data
            while b"\r\n" in buffer:
                raw, buffer = buffer.split(b"\r\n", 1)
                line = raw.decode("utf-8", errors="replace")
                if line.startswith("PING "):
                    self.send("PONG " + line[5:])
                with self.lock:
                    self.lines.append(line)
                    parts = line.split(" ", 3)
                    if len(parts) == 4 and parts[1] == "PRIVMSG" and parts[2].lower() == self.channel.lower():
                        self.heard.append((parts[0][1:].split("!")[0], parts[3][1:]))

    def wait_line(self, test, what, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if any(test(line) for line in self.lines):
                    return
            time.sleep(0.05)
        raise AssertionError("%s never heard %s; it heard:\n%s" % (self.nick, what, "\n".join(self.lines[-40:])))

    def texts(self, nick=None):
        with self.lock:
            return [text for who, text in self.heard if nick is None or who.lower() == nick.lower()]

    def wait_heard(self, text, nick=None, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.texts(nick):
                return
            time.sleep(0.05)
        raise AssertionError("%s never heard %r; it heard: %r" % (self.nick, text, self.texts()))

    def close(self):
        if not self.closed:
            try:
                self.send("QUIT :bye")
            except OSError:
                pass
            self.closed = True
            self.sock.close()
