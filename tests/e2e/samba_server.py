"""A real Samba server in a network namespace that receives messenger (WinPopup) messages.

`SambaServer` runs `smbd` and `nmbd` in one namespace with an smb.conf and state folders of its
own below a temporary folder. Its message command stores each message it receives as a file
named after the sender, so that a test can read what arrived. Text on the wire is in `dos
charset` (CP936 by default, a simplified Chinese Windows); Samba writes it out in its `unix
charset`, UTF-8, with each CR LF line break as LF.
"""

import os
import shutil
import subprocess
import tempfile
import time


class SambaServer:
    def __init__(self, network, i, name, dos_charset="CP936", takes_messages=True):
        """Serves `name` in namespace i of `network` (anything with namespace(i) and
        address(i)); without `takes_messages` it has no message command and refuses messages."""
        self.network = network
        self.namespace = network.namespace(i)
        self.address = network.address(i)
        self.name = name
        # The message command runs as the guest account: it must reach the message folder, so
        # the folder is made in /tmp itself, not below a private TMPDIR.
        self.folder = tempfile.mkdtemp(prefix="brevio-e2e-samba-", dir="/tmp")
        os.chmod(self.folder, 0o755)
        for sub in ("run", "lock", "state", "cache", "private", "ncalrpc", "messages", "tmp"):
            os.makedirs(os.path.join(self.folder, sub))
        self.messages_folder = os.path.join(self.folder, "messages")
        os.chmod(self.messages_folder, 0o777)
        # smbd stores an arriving message in a file of TMPDIR first, as the guest account.
        self.tmp = os.path.join(self.folder, "tmp")
        os.chmod(self.tmp, 0o1777)
        self.conf = os.path.join(self.folder, "smb.conf")
        with open(self.conf, "w") as f:
            conf = CONF % {"folder": self.folder, "name": name, "address": self.address,
                           "charset": dos_charset}
            if not takes_messages:
                conf = conf.replace("\nmessage command =", "\n; message command =")
            f.write(conf)
        self.processes = []

    def start(self):
        # Each daemon leads a process group of its own: when it stops it signals its whole
        # group, which must not be the test's.
        for daemon in ("smbd", "nmbd"):
            if shutil.which(daemon) is None:
                raise AssertionError("%s is not installed (scripts/setup.sh installs samba)" % daemon)
            log = open(os.path.join(self.folder, daemon + ".out"), "w")
            self.processes.append(subprocess.Popen(
                ["ip", "netns", "exec", self.namespace, daemon, "--foreground",
                 "--debug-stdout", "-d", "1", "-s", self.conf],
                stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                env=dict(os.environ, TMPDIR=self.tmp)))
            log.close()

    def wait_until_found(self, from_namespace, timeout=30.0):
        """Waits until a NetBIOS broadcast query from another namespace (None: this one) finds
        the name (nmbd claims it a few seconds after it starts)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for process in self.processes:
                if process.poll() is not None:
                    raise AssertionError("samba ended early:\n" + self.logs())
            prefix = ["ip", "netns", "exec", from_namespace] if from_namespace else []
            found = subprocess.run(prefix + ["nmblookup", self.name], stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
            if found.returncode == 0 and ("%s %s<00>" % (self.address, self.name)) in found.stdout:
                return
            time.sleep(0.5)
        raise AssertionError("%s was never found by name:\n%s" % (self.name, self.logs()))

    def wait_for_messages(self, count, timeout=15.0):
        """The messages received so far as (sender, text) pairs, once there are `count`."""
        deadline = time.monotonic() + timeout
        while True:
            names = sorted(n for n in os.listdir(self.messages_folder) if n.endswith(".msg"))
            if len(names) >= count or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        result = []
        for n in names:
            with open(os.path.join(self.messages_folder, n), "rb") as f:
                result.append((n.rsplit(".", 2)[0], f.read().decode("utf-8")))
        return result

    def logs(self):
        text = ""
        for daemon in ("smbd", "nmbd"):
            path = os.path.join(self.folder, daemon + ".out")
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text += "--- %s\n%s" % (daemon, f.read()[-3000:])
        return text

    def stop(self):
        for process in self.processes:
            if process.poll() is None:
                process.terminate()
        for process in self.processes:
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes = []

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


# Everything the server keeps lives below the temporary folder; only the one interface serves.
# The message command writes under a temporary name and renames, so that a reader never sees a
# half-written message.
CONF = """[global]
netbios name = %(name)s
workgroup = BRVTEST
server role = standalone server
interfaces = %(address)s/24
bind interfaces only = yes
server min protocol = NT1
dos charset = %(charset)s
unix charset = UTF-8
pid directory = %(folder)s/run
lock directory = %(folder)s/lock
state directory = %(folder)s/state
cache directory = %(folder)s/cache
private dir = %(folder)s/private
ncalrpc dir = %(folder)s/ncalrpc
passdb backend = tdbsam:%(folder)s/private/passdb.tdb
log file = %(folder)s/log.%%m
load printers = no
printing = bsd
printcap name = /dev/null
disable spoolss = yes
dns proxy = no
message command = /bin/sh -c 'f=$(mktemp %(folder)s/messages/%%f.XXXXXX); /bin/cat %%s > $f; mv $f $f.msg; rm %%s' &
"""
