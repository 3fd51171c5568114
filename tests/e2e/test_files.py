#!/usr/bin/env python3
"""End-to-end tests of file batches: brevio-cli peers in network namespaces on a private bridge
send files, folders, files past 2 GiB, batches that break off and resume, and files to a peer of
an existing installation.

Usage: test_files.py --cli PATH/brevio-cli [unittest arguments, e.g. a test class name]
Exits with 77 (skipped) when not run as root or when `ip netns` is not available.
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peer_case  # noqa: E402
from netns import JsonProcess, Network, Peer, event_is  # noqa: E402
from peer_case import (PORT, STEP, PeerTestCase, check_sanitizers, online, read,  # noqa: E402
                       sha256_of, write)

CLI = None


class FileBatchTest(PeerTestCase):
    """Peer 1 sends; peer 2 cancels after one file; 3 accepts every batch automatically, 4
    accepts in its request window, 5 accepts nothing."""

    @classmethod
    def setUpClass(cls):
        cls.net = Network(5)
        cls.net.__enter__()
        cls.addClassCleanup(cls.net.close)
        cls.sender = cls.class_peer(1)
        cls.canceller = cls.class_peer(2, args=["--cancel-after", "1"])
        cls.auto = cls.class_peer(3, args=["--auto-accept"])
        cls.accepting = cls.class_peer(4, args=["--accept"])
        cls.declining = cls.class_peer(5)
        everybody = [cls.sender, cls.canceller, cls.auto, cls.accepting, cls.declining]
        for peer in (cls.sender, cls.canceller):
            for other in everybody:
                peer.wait_for(online(other.computer), STEP)
        cls.source = tempfile.mkdtemp(prefix="brevio-e2e-files-")
        cls.addClassCleanup(shutil.rmtree, cls.source, True)

    @classmethod
    def class_peer(cls, i, **kwargs):
        peer = Peer(CLI, cls.net, i, **kwargs)
        cls.addClassCleanup(peer.cleanup)
        cls.addClassCleanup(check_sanitizers, peer)
        cls.addClassCleanup(peer.stop)
        return peer

    def make_source(self, name, size):
        folder = tempfile.mkdtemp(dir=self.source)
        return write(os.path.join(folder, name), os.urandom(size))

    def send(self, sender, receiver, paths):
        marks = (sender.mark(), receiver.mark())
        sender.command("send-files %s %s" % (receiver.address, " ".join(paths)))
        return marks

    def test_second_of_three_unreadable_arrives_as_two(self):
        first = self.make_source("first.bin", 70000)
        # A socket passes for a file in the request but cannot be opened for reading, not even
        # by root.
        unreadable = os.path.join(tempfile.mkdtemp(dir=self.source), "second.bin")
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(unreadable)
        third = self.make_source("third.bin", 1000)
        sent_mark, received_mark = self.send(self.sender, self.auto, [first, unreadable, third])
        files = self.auto.wait_for(event_is("files", computer="PEER1"), STEP, since=received_mark)
        self.assertEqual(files["names"], ["first.bin", "third.bin"])
        done = self.sender.wait_for(event_is("files-sent"), STEP, since=sent_mark)
        self.assertFalse(done["ok"])
        self.assertEqual(done["sent"], [first, third])
        folder = self.auto.files_folder(self.sender)
        self.assertEqual(read(os.path.join(folder, "first.bin")), read(first))
        self.assertEqual(read(os.path.join(folder, "third.bin")), read(third))
        self.assertFalse(os.path.exists(os.path.join(folder, "second.bin")))
        # The automatic acceptance answered without asking.
        self.assertEqual(self.auto.select(event_is("file-request"), received_mark), [])

    def test_batch_sent_twice_is_stored_under_numbered_names(self):
        report = self.make_source("report.txt", 300)
        readme = self.make_source("README", 200)
        for expected in (["report.txt", "README"], ["report(1).txt", "(1)README"]):
            _, received_mark = self.send(self.sender, self.auto, [report, readme])
            files = self.auto.wait_for(event_is("files", computer="PEER1"), STEP,
                                       since=received_mark)
            self.assertEqual(files["names"], expected)
        folder = self.auto.files_folder(self.sender)
        for name, source in (("report.txt", report), ("report(1).txt", report),
                             ("README", readme), ("(1)README", readme)):
            self.assertEqual(read(os.path.join(folder, name)), read(source), name)

    def test_folder_arrives_unpacked_beside_the_files(self):
        docs = os.path.join(tempfile.mkdtemp(dir=self.source), "Docs")
        write(os.path.join(docs, "a.txt"), b"alpha")
        write(os.path.join(docs, "sub", "b.bin"), os.urandom(70000))
        os.symlink("/etc/passwd", os.path.join(docs, "link"))
        note = self.make_source("note.txt", 100)
        sent_mark, received_mark = self.send(self.sender, self.auto, [docs, note])
        files = self.auto.wait_for(event_is("files", computer="PEER1"), STEP,
                                   since=received_mark)
        self.assertEqual(files["names"], ["Docs", "note.txt"])
        done = self.sender.wait_for(event_is("files-sent"), STEP, since=sent_mark)
        self.assertTrue(done["ok"])
        folder = self.auto.files_folder(self.sender)
        self.assertEqual(read(os.path.join(folder, "Docs", "a.txt")), b"alpha")
        self.assertEqual(read(os.path.join(folder, "Docs", "sub", "b.bin")),
                         read(os.path.join(docs, "sub", "b.bin")))
        self.assertFalse(os.path.lexists(os.path.join(folder, "Docs", "link")))
        self.assertFalse(os.path.exists(os.path.join(folder, "Docs.zip")))
        # The sender's archive was temporary.
        self.assertFalse(any(p.endswith(".zip") and os.path.exists(p) for p in done["sent"]))

    def test_cancel_during_the_batch_leaves_no_file(self):
        paths = [self.make_source("cancel%d.bin" % n, 200000) for n in (1, 2, 3)]
        sent_mark, received_mark = self.send(self.canceller, self.auto, paths)
        aborted = self.auto.wait_for(event_is("files-aborted", computer="PEER2"), STEP,
                                     since=received_mark)
        self.assertEqual(aborted["names"], [])
        done = self.canceller.wait_for(event_is("files-sent"), STEP, since=sent_mark)
        self.assertFalse(done["ok"])
        self.assertEqual(done["sent"], [])
        folder = self.auto.files_folder(self.canceller)
        self.assertEqual(os.listdir(folder) if os.path.isdir(folder) else [], [])
        self.assertEqual(self.auto.select(event_is("files", computer="PEER2"), received_mark), [])

    def test_request_accepted_in_the_request_window(self):
        path = self.make_source("accepted.txt", 5000)
        sent_mark, received_mark = self.send(self.sender, self.accepting, [path])
        request = self.accepting.wait_for(event_is("file-request", computer="PEER1"), STEP,
                                          since=received_mark)
        self.assertTrue(request["accepted"])
        reply = self.sender.wait_for(event_is("file-reply"), STEP, since=sent_mark)
        self.assertTrue(reply["accepted"])
        files = self.accepting.wait_for(event_is("files", computer="PEER1"), STEP,
                                        since=received_mark)
        self.assertEqual(files["names"], ["accepted.txt"])
        stored = os.path.join(self.accepting.files_folder(self.sender), "accepted.txt")
        self.assertEqual(read(stored), read(path))
        # The sender's own end of the run, so that no later test sees it.
        done = self.sender.wait_for(event_is("files-sent"), STEP, since=sent_mark)
        self.assertTrue(done["ok"])

    def test_request_declined_stores_nothing(self):
        path = self.make_source("declined.txt", 5000)
        sent_mark, received_mark = self.send(self.sender, self.declining, [path])
        request = self.declining.wait_for(event_is("file-request", computer="PEER1"), STEP,
                                          since=received_mark)
        self.assertFalse(request["accepted"])
        reply = self.sender.wait_for(event_is("file-reply"), STEP, since=sent_mark)
        self.assertFalse(reply["accepted"])
        self.absent(self.declining, lambda e: e.get("event") in ("files", "files-aborted"), 2.0,
                    received_mark)
        self.assertEqual([e for e in self.sender.select(event_is("files-sent"), sent_mark)
                          if any(p.endswith("declined.txt") for p in e.get("sent", []))], [])
        self.assertFalse(os.path.exists(self.declining.files_folder(self.sender)))


class LargeFileTest(PeerTestCase):
    """Peer 1 sends a file of 3 GiB (sparse, with random bytes at both ends) to peer 2, which
    accepts automatically; both announce large files."""

    def test_file_of_3_gib_arrives_whole_with_its_hash(self):
        net = self.open_network(2)
        sender = self.start_peer(net, 1)
        receiver = self.start_peer(net, 2, args=["--auto-accept"])
        listed = sender.wait_for(online(receiver.computer), STEP)
        if not listed.get("large-files"):
            listed = sender.wait_for(lambda e: online(receiver.computer)(e) and
                                     e.get("large-files"), STEP)
        self.assertTrue(listed["large-files"], listed)
        source = os.path.join(tempfile.mkdtemp(prefix="brevio-e2e-large-"), "big.bin")
        self.addCleanup(shutil.rmtree, os.path.dirname(source), True)
        size = (3 << 30) + 12345
        with open(source, "wb") as f:
            f.write(os.urandom(1 << 20))
            f.truncate(size)
            f.seek(size - (1 << 20))
            f.write(os.urandom(1 << 20))
        marks = (sender.mark(), receiver.mark())
        sender.command("send-files %s %s" % (receiver.address, source))
        files = receiver.wait_for(event_is("files", computer=sender.computer), 180,
                                  since=marks[1])
        self.assertEqual(files["names"], ["big.bin"])
        done = sender.wait_for(event_is("files-sent"), STEP, since=marks[0])
        self.assertTrue(done["ok"], done)
        stored = os.path.join(receiver.files_folder(sender), "big.bin")
        self.assertEqual(os.path.getsize(stored), size)
        self.assertEqual(sha256_of(stored), sha256_of(source))


class ResumeTest(PeerTestCase):
    """Batches of one file of 1 GiB (sparse, random at both ends and in the middle) that break
    off and are resumed between peers that announce resume."""

    SIZE = (1 << 30) + 4321

    def make_source(self):
        folder = tempfile.mkdtemp(prefix="brevio-e2e-resume-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "big.bin")
        with open(path, "wb") as f:
            for at in (0, self.SIZE // 2, self.SIZE - (1 << 20)):
                f.seek(at)
                f.write(os.urandom(1 << 20))
        return path

    @staticmethod
    def partials(home):
        """The partial files below a peer's received-files folder: {path: size}."""
        found = {}
        for folder, _, names in os.walk(os.path.join(home, "Files")):
            for name in names:
                if name.endswith(".part"):
                    found[os.path.join(folder, name)] = os.path.getsize(os.path.join(folder, name))
        return found

    def wait_partial(self, home, at_least, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if max(self.partials(home).values(), default=0) >= at_least:
                return
            time.sleep(0.01)
        self.fail("no partial file of %d bytes below %s" % (at_least, home))

    def settled_partial(self, home):
        """The size of the one partial file once it stopped growing."""
        last = None
        while True:
            time.sleep(0.5)
            sizes = list(self.partials(home).values())
            self.assertEqual(len(sizes), 1, sizes)
            if sizes[0] == last:
                return last
            last = sizes[0]

    def test_killed_sender_run_again_sends_only_the_rest(self):
        net = self.open_network(2)
        receiver = self.start_peer(net, 2, args=["--auto-accept"])
        receiver.wait_for(event_is("network-ready"), STEP)
        source = self.make_source()
        home = tempfile.mkdtemp(prefix="brevio-e2e-once-")
        self.addCleanup(shutil.rmtree, home, True)
        environment = {"BREVIO_HOME": home, "HOME": home, "BREVIO_COMPUTERNAME": "PEER1",
                       "XDG_CONFIG_HOME": os.path.join(home, "config")}
        argv = [CLI, "send-files", "--quiet", "--to", receiver.address, source]
        first = JsonProcess("first", net.namespace(1), argv, environment, workdir=home,
                            stdin=subprocess.DEVNULL)
        self.addCleanup(first.stop)
        self.wait_partial(receiver.home, self.SIZE * 6 // 10)
        first.process.kill()
        first.process.wait()
        held = self.settled_partial(receiver.home)

        mark = receiver.mark()
        second = JsonProcess("second", net.namespace(1), argv, environment, workdir=home,
                             stdin=subprocess.DEVNULL)
        self.addCleanup(check_sanitizers, second)
        self.assertEqual(second.process.wait(240), 0, second.stderr_tail())
        second.stop()
        done = second.wait_for(event_is("files-sent"), 1)
        self.assertTrue(done["ok"], done)
        self.assertEqual(done["resumed"], [{"path": source, "offset": held}])
        self.assertEqual(second.wait_for(event_is("file-resumed"), 1)["offset"], held)
        files = receiver.wait_for(event_is("files", computer="PEER1"), STEP, since=mark)
        batches = os.path.join(receiver.home, "Files")
        stored = os.path.join(batches, os.listdir(batches)[0], "big.bin")
        self.assertEqual(files["names"], ["big.bin"])
        self.assertEqual(sha256_of(stored), sha256_of(source))
        self.assertEqual(self.partials(receiver.home), {})

    def test_receiver_that_ends_and_comes_back_gets_the_rest_without_asking_the_sender(self):
        net = self.open_network(2)
        sender = self.start_peer(net, 1)
        receiver = self.start_peer(net, 2, args=["--auto-accept"])
        listed = sender.wait_for(lambda e: online(receiver.computer)(e) and e.get("resume"),
                                 STEP)
        self.assertTrue(listed["large-files"], listed)
        source = self.make_source()
        mark = sender.mark()
        sender.command("send-files %s %s" % (receiver.address, source))
        self.wait_partial(receiver.home, self.SIZE * 3 // 10)
        receiver.process.kill()
        receiver.stop()
        broken = sender.wait_for(event_is("files-sent"), STEP, since=mark)
        self.assertFalse(broken["ok"], broken)
        self.assertTrue(broken["broken-off"], broken)
        sender.wait_for(event_is("waiting-for-peer"), STEP, since=mark)
        held = self.settled_partial(receiver.home)

        back = self.start_peer(net, 2, args=["--auto-accept"], env_extra={
            "BREVIO_HOME": receiver.home, "HOME": receiver.home,
            "XDG_CONFIG_HOME": os.path.join(receiver.home, "config")})
        resumed = sender.wait_for(event_is("file-resumed"), 60, since=mark)
        self.assertEqual(resumed["offset"], held)
        done = sender.wait_for(lambda e: event_is("files-sent")(e) and e["ok"], 240, since=mark)
        self.assertEqual(done["resumed"], [{"path": source, "offset": held}])
        files = back.wait_for(event_is("files", computer=sender.computer), STEP)
        self.assertEqual(files["names"], ["big.bin"])
        stored = os.path.join(receiver.files_folder(sender), "big.bin")
        self.assertEqual(sha256_of(stored), sha256_of(source))
        self.assertEqual(self.partials(receiver.home), {})


# A peer of an existing installation: logs on to argv[1] without capabilities in the reserved
# field, then reports the command of every datagram that reaches it.
OLD_PEER = r"""
import json, socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("0.0.0.0", %d))
interfaces = "%%s=255.255.255.0\r\n" %% sys.argv[2]
s.sendto(("BRV_LOGON\t2\t1033\t%%s\t0\told\tOLDPC\t1.0.0.0\tOLD-ID\t\t_NULL_\t_NULL_" %%
          interfaces).encode(), (sys.argv[1], %d))
print(json.dumps({"event": "listening"}), flush=True)
while True:
    data, source = s.recvfrom(65536)
    print(json.dumps({"event": "datagram", "from": source[0],
                      "command": data.split(b"\t")[0].decode("latin-1")}), flush=True)
""" % (PORT, PORT)


class OlderPeerTest(PeerTestCase):
    def test_file_of_2_gib_to_a_peer_without_the_capability_is_refused_before_asking(self):
        net = self.open_network(2)
        sender = self.start_peer(net, 1)
        sender.wait_for(event_is("network-ready"), STEP)
        old = JsonProcess("old", net.namespace(2),
                          [sys.executable, "-c", OLD_PEER, net.address(1), net.address(2)])
        self.addCleanup(old.cleanup)
        self.addCleanup(old.stop, 2)
        listed = sender.wait_for(online("OLDPC"), STEP)
        self.assertFalse(listed["large-files"], listed)
        old.wait_for(event_is("datagram", command="BRV_LOGONREPLY"), STEP)
        source = os.path.join(tempfile.mkdtemp(prefix="brevio-e2e-large-"), "big.bin")
        self.addCleanup(shutil.rmtree, os.path.dirname(source), True)
        with open(source, "wb") as f:
            f.truncate(2 << 30)
        marks = (sender.mark(), old.mark())
        sender.command("send-files %s %s" % (net.address(2), source))
        error = sender.wait_for(event_is("error"), STEP, since=marks[0])
        self.assertEqual(error["text"],
                         "The file %s is too large to send (2 GB or more)." % source)
        self.absent(old, event_is("datagram", command="BRV_FILEREQUEST"), 2.0, marks[1])


if __name__ == "__main__":
    sys.exit(peer_case.main(globals(), "test_files.py"))
