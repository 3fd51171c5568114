"""What the end-to-end tests of brevio-cli peers in network namespaces share: the program under
test, the time a step may take, and a test case whose networks and peers end with it."""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402
from netns import JsonProcess, Network, Peer  # noqa: E402

CLI = None
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PORT = 7709

# How long the network may take to deliver what one peer caused at another (generous: the tests
# run side by side on small machines).
STEP = 15.0


def online(computer):
    return lambda e: e.get("event") in ("online", "changed") and e.get("computer") == computer


def check_sanitizers(peer):
    """Fails when a peer built with the sanitizers reported an error (a leak at exit included)."""
    report = peer.sanitizer_report()
    if report:
        raise AssertionError("%s: sanitizer report:\n%s" % (peer.name, report))


class PeerTestCase(unittest.TestCase):
    """Helpers: a network for the test, peers that are stopped and removed afterwards."""

    def open_network(self, count):
        network = Network(count)
        network.__enter__()
        self.addCleanup(network.close)
        return network

    def start_peer(self, network, i, **kwargs):
        peer = Peer(CLI, network, i, **kwargs)
        self.addCleanup(peer.cleanup)
        self.addCleanup(check_sanitizers, peer)
        self.addCleanup(peer.stop)
        return peer

    def wait_lists(self, peers, expected):
        """Every peer of `peers` has every peer of `expected` in its list."""
        for peer in peers:
            for other in expected:
                event = peer.wait_for(online(other.computer), STEP)
                self.assertEqual(event["address"], other.address, event)

    def run_once(self, net, i, command, args, env=None):
        """A one-shot brevio-cli command from namespace i, in a program folder of its own;
        the finished process."""
        home = tempfile.mkdtemp(prefix="brevio-e2e-once-")
        self.addCleanup(shutil.rmtree, home, True)
        environment = {"BREVIO_HOME": home, "HOME": home, "BREVIO_COMPUTERNAME": "PEER%d" % i,
                       "XDG_CONFIG_HOME": os.path.join(home, "config")}
        environment.update(env or {})
        process = JsonProcess(command, net.namespace(i), [CLI, command, "--quiet"] + args,
                              environment, workdir=home, stdin=subprocess.DEVNULL)
        self.addCleanup(check_sanitizers, process)
        process.process.wait(STEP * 2)
        process.stop()
        return process

    def absent(self, process, predicate, grace, since=0):
        """No event matching the predicate arrives within `grace` seconds."""
        time.sleep(grace)
        self.assertEqual(process.select(predicate, since), [], process.name)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def main(module_globals, usage):
    """Runs the test cases of a module: `--cli PATH` names brevio-cli, the rest goes to unittest.
    Exits with 77 (skipped) when not run as root or when `ip netns` is not available."""
    global CLI
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--cli":
        CLI = os.path.abspath(args[1])
        args = args[2:]
    if not CLI or not os.access(CLI, os.X_OK):
        print("usage: %s --cli PATH/brevio-cli [tests]" % usage, file=sys.stderr)
        return 2
    module_globals["CLI"] = CLI
    reason = netns.unavailable_reason()
    if reason:
        print("skipped: %s" % reason)
        return netns.SKIP
    program = unittest.main(module=module_globals["__name__"], argv=[sys.argv[0]] + args,
                            exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1
