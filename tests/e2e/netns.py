"""Real peers in Linux network namespaces joined by a private bridge.

`Network` creates N namespaces named after this process (so that runs side by side never meet),
each with one veth on a bridge of its own, an address in a private /24, loopback up and a
default route over the veth, so that 255.255.255.255 and multicast leave the namespace. It tears
everything down when the `with` block ends, when the interpreter exits, and at the next start for
runs whose process is gone (a run killed by a time-out cannot clean up after itself).

`Peer` runs `brevio-cli listen` in one namespace with a program folder and a configuration folder
of its own, reads the JSON line it prints for every event on a thread, and offers `wait_for`,
`command` and `stop`. `JsonProcess` is the same for any program that prints JSON lines (the test
listener sockets).
"""

import atexit
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SKIP = 77  # ctest's SKIP_RETURN_CODE for the end-to-end tests

PREFIX = "brvt"  # every name this harness creates starts with it


def run(*args, check=True):
    return subprocess.run(list(args), check=check, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)


def unavailable_reason():
    """Why namespaces cannot be used here, or None when they can."""
    if os.geteuid() != 0:
        return "needs root"
    if shutil.which("ip") is None:
        return "no ip command"
    probe = "%sprobe%d" % (PREFIX, os.getpid())
    if run("ip", "netns", "add", probe, check=False).returncode != 0:
        return "ip netns is not available"
    run("ip", "netns", "del", probe, check=False)
    return None


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def kill_namespace_processes(ns):
    """Ends every process still running in the namespace (deleting the name alone would leave
    them running in it)."""
    for pid in run("ip", "netns", "pids", ns, check=False).stdout.split():
        try:
            os.kill(int(pid), signal.SIGKILL)
        except (ProcessLookupError, ValueError):
            pass


def remove_stale():
    """Removes namespaces, veths and bridges left by runs whose process no longer exists."""
    pattern = re.compile(r"^%s[a-z]*(\d+)" % PREFIX)
    for line in run("ip", "netns", "list", check=False).stdout.splitlines():
        name = line.split()[0] if line.split() else ""
        m = pattern.match(name)
        if m and not _alive(int(m.group(1))):
            kill_namespace_processes(name)
            run("ip", "netns", "del", name, check=False)
    for line in run("ip", "-o", "link", "show", check=False).stdout.splitlines():
        fields = line.split(":")
        if len(fields) < 2:
            continue
        name = fields[1].strip().split("@")[0]
        m = pattern.match(name)
        if m and not _alive(int(m.group(1))):
            run("ip", "link", "del", name, check=False)


class Network:
    """N namespaces on a private bridge: namespace i (1-based) has address `address(i)`."""

    _serial = 0
    _open = []

    def __init__(self, count, subnet=None):
        Network._serial += 1
        pid = os.getpid()
        tag = "%d%s" % (pid, chr(ord("a") + (Network._serial - 1) % 26))
        # Interface names have at most 15 characters: "brvtb" + pid (7) + letter = 13.
        self.bridge = "%sb%s" % (PREFIX, tag)
        self.tag = tag
        self.count = count
        # A /24 of 10.77.0.0/16 that the lead's manual set-up (10.77.0.x) does not use; the
        # namespaces are private anyway, the distinct subnet only keeps logs unambiguous.
        self.subnet = subnet if subnet is not None else 100 + (pid + Network._serial) % 150
        self.namespaces = []
        self._host_links = []
        self._closed = False

    def address(self, i):
        return "10.77.%d.%d" % (self.subnet, i)

    @property
    def broadcast(self):
        return "10.77.%d.255" % self.subnet

    def namespace(self, i):
        return self.namespaces[i - 1]

    def __enter__(self):
        remove_stale()
        Network._open.append(self)
        try:
            run("ip", "link", "add", self.bridge, "type", "bridge")
            # Multicast is flooded to every port: the peers' own group membership still decides
            # what their sockets receive, but no IGMP snooping timing can drop a logon.
            run("ip", "link", "set", self.bridge, "type", "bridge", "mcast_snooping", "0",
                check=False)
            run("ip", "link", "set", self.bridge, "up")
            for i in range(1, self.count + 1):
                self.add_namespace(i)
        except BaseException:
            self.close()
            raise
        return self

    def add_namespace(self, i):
        ns = "%sn%s%d" % (PREFIX, self.tag, i)
        host = "%sh%s%d" % (PREFIX, self.tag, i)
        run("ip", "netns", "add", ns)
        self.namespaces.append(ns)
        run("ip", "link", "add", host, "type", "veth", "peer", "name", "eth0", "netns", ns)
        self._host_links.append(host)
        run("ip", "link", "set", host, "master", self.bridge, "up")
        run("ip", "-n", ns, "addr", "add", "%s/24" % self.address(i), "dev", "eth0")
        run("ip", "-n", ns, "link", "set", "eth0", "up")
        run("ip", "-n", ns, "link", "set", "lo", "up")
        run("ip", "-n", ns, "route", "add", "default", "dev", "eth0")
        return ns

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        if self._closed:
            return
        self._closed = True
        for ns in self.namespaces:
            kill_namespace_processes(ns)
            run("ip", "netns", "del", ns, check=False)
        for host in self._host_links:
            run("ip", "link", "del", host, check=False)  # normally gone with its peer
        run("ip", "link", "del", self.bridge, check=False)
        if self in Network._open:
            Network._open.remove(self)


_leftovers = []  # folders of programs started here, removed at exit if a test did not


def _close_all():
    for network in list(Network._open):
        network.close()
    for folder in _leftovers:
        shutil.rmtree(folder, ignore_errors=True)


atexit.register(_close_all)


def _on_signal(signum, frame):
    # ctest ends a test that runs too long with SIGTERM first: clean up, then die of it.
    _close_all()
    signal.signal(signum, signal.SIG_DFL)
    os.kill(os.getpid(), signum)


signal.signal(signal.SIGTERM, _on_signal)


class WaitTimeout(AssertionError):
    pass


class JsonProcess:
    """A program in a namespace whose standard output is one JSON object per line."""

    def __init__(self, name, namespace, argv, env=None, workdir=None, stdin=subprocess.PIPE):
        self.name = name
        self.events = []
        self._cond = threading.Condition()
        self._workdir = workdir or tempfile.mkdtemp(prefix="brevio-e2e-%s-" % name)
        self._own_workdir = workdir is None
        _leftovers.append(self._workdir)
        self.stderr_path = os.path.join(self._workdir, "stderr.txt")
        self._stderr = open(self.stderr_path, "wb")
        command = ["ip", "netns", "exec", namespace, "env"]
        for key, value in (env or {}).items():
            command.append("%s=%s" % (key, value))
        command += argv
        # `ip netns exec` and `env` exec the program: the process is the program itself, so
        # signals sent to it reach the program.
        self.process = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE,
                                        stderr=self._stderr, start_new_session=True)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for raw in self.process.stdout:
            try:
                event = json.loads(raw.decode("utf-8"))
            except ValueError:
                event = {"event": "unparsed", "line": raw.decode("utf-8", "replace").rstrip()}
            event["_at"] = time.monotonic()
            with self._cond:
                self.events.append(event)
                self._cond.notify_all()
        with self._cond:
            self.events.append({"event": "_exit", "_at": time.monotonic()})
            self._cond.notify_all()

    def mark(self):
        """A position in the event list: wait_for(since=mark) looks only at later events."""
        with self._cond:
            return len(self.events)

    def select(self, predicate, since=0):
        with self._cond:
            return [e for e in self.events[since:] if predicate(e)]

    def wait_for(self, predicate, timeout=15.0, since=0, count=1):
        """The first `count` events from `since` on that satisfy the predicate (the last one is
        returned); fails with the events seen when they do not arrive in time."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                found = [e for e in self.events[since:] if predicate(e)]
                if len(found) >= count:
                    return found[count - 1]
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    break
                self._cond.wait(remaining)
            seen = "\n  ".join(json.dumps(e, ensure_ascii=False) for e in self.events[since:])
        raise WaitTimeout("%s: no matching event within %.1f s; events:\n  %s\nstderr: %s" %
                          (self.name, timeout, seen, self.stderr_tail()))

    def stderr_tail(self, size=2000):
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read().decode("utf-8", "replace")[-size:]
        except OSError:
            return ""

    def sanitizer_report(self):
        """The sanitizer's report in the program's error output, or an empty text."""
        text = self.stderr_tail(1 << 20)
        for marker in ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"):
            at = text.find(marker)
            if at >= 0:
                return text[max(0, at - 200):at + 3000]
        return ""

    def command(self, line):
        self.process.stdin.write((line + "\n").encode("utf-8"))
        self.process.stdin.flush()

    def peak_rss_kib(self):
        """The program's peak resident set size (VmHWM) in KiB, or None when it has ended."""
        try:
            with open("/proc/%d/status" % self.process.pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def stop(self, timeout=10.0):
        """Ends the program: "quit" on its input (the orderly log-off; SIGTERM when it has no
        input to write to), then SIGTERM, then SIGKILL. Returns the exit code."""
        if self.process.poll() is None:
            try:
                if self.process.stdin is None:
                    self.process.terminate()
                else:
                    self.command("quit")
                    self.process.stdin.close()
            except (BrokenPipeError, OSError, ValueError):
                pass
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.terminate()
                try:
                    self.process.wait(3)
                except subprocess.TimeoutExpired:
                    self.process.kill()
                    self.process.wait()
        self._reader.join(5)
        self.process.stdout.close()
        self._stderr.close()
        return self.process.returncode

    def cleanup(self):
        if self._own_workdir:
            shutil.rmtree(self._workdir, ignore_errors=True)


class Peer(JsonProcess):
    """brevio-cli listen in namespace i of a network, as computer PEER<i>."""

    def __init__(self, cli, network, i, nickname=None, args=(), langid=1033, computer=None,
                 home_files=(), stdin=subprocess.PIPE, env_extra=None):
        self.index = i
        self.address = network.address(i)
        self.computer = computer or "PEER%d" % i
        self.nickname = nickname or "user%d" % i
        self.home = tempfile.mkdtemp(prefix="brevio-e2e-%s-" % self.computer)
        for path in home_files:
            shutil.copy(path, self.home)
        env = {
            "BREVIO_HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "BREVIO_COMPUTERNAME": self.computer,
            "BREVIO_LANGID": str(langid),
            "HOME": self.home,
            "QT_QPA_PLATFORM": "offscreen",
        }
        env.update(env_extra or {})
        argv = [cli, "listen", "--nickname", self.nickname, "--quiet"] + list(args)
        super().__init__(self.computer, network.namespace(i), argv, env, workdir=self.home,
                         stdin=stdin)

    def files_folder(self, sender):
        """Where this peer stores batches from `sender` (a Peer)."""
        return os.path.join(self.home, "Files", "From_%s(%s)" % (sender.nickname, sender.computer))

    def cleanup(self):
        shutil.rmtree(self.home, ignore_errors=True)


def event_is(name, **fields):
    """A predicate: the event has this name and these field values."""
    def predicate(e):
        return e.get("event") == name and all(e.get(k) == v for k, v in fields.items())
    return predicate


if __name__ == "__main__":
    # Manual use: python3 netns.py N opens N namespaces until Enter is pressed.
    reason = unavailable_reason()
    if reason:
        print("skipped: %s" % reason)
        sys.exit(SKIP)
    with Network(int(sys.argv[1]) if len(sys.argv) > 1 else 3) as net:
        for i in range(1, net.count + 1):
            print(net.namespace(i), net.address(i))
        input("Enter ends and removes them. ")
