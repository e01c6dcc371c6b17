"""InspIRCd from Debian for the relay's tests, in the foreground on
127.0.0.1 on a port chosen free, from a configuration written here: the
IRCv3 capabilities (server-time, batch, the account ones) and a history of
each channel that sets mode +H, replayed to whoever joins.

    with InspIrcd() as server:
        op = IrcClient(server.port, "watch", "#fire")   # the first in: op
        op.send("MODE #fire +H 50:1h")

Every server started is stopped again (close(), or leaving the with block).
"""

import os
import shutil
import socket
import subprocess
import tempfile
import time

from harness import end_processes, start_process
from ircserver import free_port

INSPIRCD = "/usr/sbin/inspircd"
MODULES = ["cap", "ircv3", "ircv3_servertime", "ircv3_batch", "ircv3_accounttag", "services_account",
           "chanhistory"]


class InspIrcd:
    def __init__(self, name="history.test"):
        self.name = name
        self.dir = tempfile.mkdtemp(prefix="tarnwick-inspircd-")
        self.port = free_port()
        self.log = os.path.join(self.dir, "ircd.log")
        self.process = None
        self.start()

    def config_text(self):
        lines = [
            '<server name="%s" description="Tarnwick test server" network="Test">' % self.name,
            '<admin name="Test" nick="test" email="test@127.0.0.1">',
            '<bind address="127.0.0.1" port="%d" type="clients">' % self.port,
            # No flood limits for the test's own clients; no look-ups.
            '<connect allow="*" timeout="60" threshold="1000" commandrate="1000000" fakelag="no"'
            ' pingfreq="120" hardsendq="1048576" softsendq="65536" recvq="65536" localmax="100"'
            ' globalmax="100" resolvehostnames="no" useident="no">',
            '<log method="file" type="* -USERINPUT -USEROUTPUT" level="default" target="%s">' % self.log,
            '<dns server="127.0.0.1" timeout="1">',
            # Whoever makes a channel is its operator.
            '<options defaultmodes="not">',
        ]
        lines += ['<module name="%s">' % name for name in MODULES]
        lines.append('<chanhistory maxlines="50" notice="yes" bots="yes">')
        return "\n".join(lines) + "\n"

    def start(self):
        path = os.path.join(self.dir, "inspircd.conf")
        with open(path, "w") as f:
            f.write(self.config_text())
        self.output = open(os.path.join(self.dir, "output.txt"), "ab")
        self.process = start_process([INSPIRCD, "--config", path, "--nofork", "--nopid", "--runasroot"],
                                     stdout=self.output, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if self.process.poll() is not None:
                    raise AssertionError("inspircd ended at start:\n" + self.log_text())
                time.sleep(0.1)
        raise AssertionError("inspircd did not listen:\n" + self.log_text())

    def log_text(self):
        text = ""
        for name in ("output.txt", "ircd.log"):
            try:
                with open(os.path.join(self.dir, name), errors="replace") as f:
                    text += f.read()
            except FileNotFoundError:
                pass
        return text

    def close(self):
        end_processes(self.process)
        self.process = None
        if getattr(self, "output", None):
            self.output.close()
            self.output = None
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
