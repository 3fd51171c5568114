#!/usr/bin/env python3
"""End-to-end tests: brevio-cli peers in network namespaces on a private bridge.

Usage: test_peers.py --cli PATH/brevio-cli [unittest arguments, e.g. a test class name]
Exits with 77 (skipped) when not run as root or when `ip netns` is not available.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from netns import JsonProcess, event_is  # noqa: E402
from samba_server import SambaServer  # noqa: E402

import peer_case  # noqa: E402
from peer_case import (PORT, SOURCE_DIR, STEP, PeerTestCase, check_sanitizers,  # noqa: E402
                       online, read, write)

CLI = None


class PresenceTest(PeerTestCase):
    def setUp(self):
        self.net = self.open_network(3)
        self.peers = [self.start_peer(self.net, i) for i in (1, 2, 3)]

    def test_each_of_three_peers_lists_all_three_including_itself(self):
        self.wait_lists(self.peers, self.peers)
        for peer in self.peers:
            mark = peer.mark()
            peer.command("peers")
            peer.wait_for(event_is("peer"), STEP, since=mark, count=3)
            listed = {e["computer"]: e for e in peer.select(event_is("peer"), mark)}
            self.assertEqual(sorted(listed), ["PEER1", "PEER2", "PEER3"], peer.name)
            for other in self.peers:
                self.assertEqual(listed[other.computer]["nickname"], other.nickname)
                self.assertEqual(listed[other.computer]["address"], other.address)
                self.assertEqual(listed[other.computer]["state"], "online")

    def test_state_and_nickname_changes_reach_the_others(self):
        self.wait_lists(self.peers, self.peers)
        first, others = self.peers[0], self.peers[1:]
        marks = [p.mark() for p in others]
        first.command("state busy")
        for peer, mark in zip(others, marks):
            peer.wait_for(event_is("changed", command="state", computer="PEER1", state="busy"),
                          STEP, since=mark)
        first.command("nick renamed1")
        for peer, mark in zip(others, marks):
            event = peer.wait_for(event_is("changed", command="nickname", computer="PEER1"), STEP,
                                  since=mark)
            self.assertEqual(event["nickname"], "renamed1")
            self.assertEqual(event["state"], "busy")

    def test_logoff_removes_the_peer_at_the_others(self):
        self.wait_lists(self.peers, self.peers)
        leaving = self.peers[2]
        marks = [p.mark() for p in self.peers[:2]]
        self.assertEqual(leaving.stop(), 0, leaving.stderr_tail())
        for peer, mark in zip(self.peers[:2], marks):
            peer.wait_for(event_is("offline", command="logoff", computer="PEER3"), STEP, since=mark)
            listed = peer.mark()
            peer.command("peers")
            peer.wait_for(event_is("peer"), STEP, since=listed, count=2)
            time.sleep(0.5)
            names = sorted(e["computer"] for e in peer.select(event_is("peer"), listed))
            self.assertEqual(names, ["PEER1", "PEER2"], peer.name)


class HeadlessTest(PeerTestCase):
    def test_peer_without_input_stays_online_until_a_signal_logs_it_off(self):
        # Peers 2 and 3 run as from a service: standard input at /dev/null, ended by a signal.
        net = self.open_network(3)
        watcher = self.start_peer(net, 1)
        background = [self.start_peer(net, i, stdin=subprocess.DEVNULL) for i in (2, 3)]
        self.wait_lists([watcher] + background, [watcher] + background)
        remaining = ["PEER1", "PEER2", "PEER3"]
        for peer, signum in zip(background, (signal.SIGTERM, signal.SIGINT)):
            self.assertIsNone(peer.process.poll(), peer.stderr_tail())
            mark = watcher.mark()
            peer.process.send_signal(signum)
            self.assertEqual(peer.process.wait(STEP), 0, peer.stderr_tail())
            watcher.wait_for(event_is("offline", command="logoff", computer=peer.computer), STEP,
                             since=mark)
            remaining.remove(peer.computer)
            listed = watcher.mark()
            watcher.command("peers")
            watcher.wait_for(event_is("peer"), STEP, since=listed, count=len(remaining))
            time.sleep(0.5)
            names = sorted(e["computer"] for e in watcher.select(event_is("peer"), listed))
            self.assertEqual(names, remaining, signum)

    def test_commands_arriving_while_the_peer_ends_do_no_harm(self):
        # Lines keep coming on the input while SIGTERM ends the peer; none may reach a host that
        # is already gone.
        net = self.open_network(1)
        peer = self.start_peer(net, 1)
        peer.wait_for(event_is("network-ready"), STEP)
        peer.process.send_signal(signal.SIGTERM)
        deadline = time.monotonic() + STEP
        while peer.process.poll() is None and time.monotonic() < deadline:
            try:
                peer.command("peers")
            except (BrokenPipeError, OSError):
                break
        self.assertEqual(peer.process.wait(STEP), 0, peer.stderr_tail())
        self.assertEqual(peer.sanitizer_report(), "")


class MessageTest(PeerTestCase):
    def test_away_peer_with_auto_reply_refuses_and_the_sender_hears_it(self):
        net = self.open_network(2)
        sender = self.start_peer(net, 1)
        away = self.start_peer(net, 2, args=["--state", "away", "--auto-reply", "Gone fishing"])
        self.wait_lists([sender], [away])
        sender.command("send %s are you there?" % away.address)
        refusal = sender.wait_for(event_is("refusal"), STEP)
        self.assertEqual(refusal["text"], "[Auto-reply Message]: Gone fishing")
        self.assertEqual(refusal["computer"], "PEER2")
        self.assertEqual(refusal["nickname"], away.nickname)
        self.assertEqual(refusal["address"], away.address)
        away.wait_for(event_is("message-refused", computer="PEER1"), STEP)
        self.assertEqual(away.select(event_is("message")), [])
        # Back online, the same peer takes messages.
        mark = sender.mark()
        away.command("state online")
        sender.wait_for(event_is("changed", command="state", computer="PEER2", state="online"),
                        STEP, since=mark)
        sender.command("send %s back now?" % away.address)
        self.assertEqual(away.wait_for(event_is("message"), STEP)["text"], "back now?")
        self.assertEqual(sender.select(event_is("refusal"), mark), [])

    def test_message_to_three_recipients_with_the_second_unreachable(self):
        net = self.open_network(3)
        peers = [self.start_peer(net, i) for i in (1, 2, 3)]
        sender, second, third = peers
        self.wait_lists([sender], peers)
        nobody = net.address(200)  # on the subnet, but nobody has it
        sender.command("send %s,%s,%s hello all" % (second.address, nobody, third.address))
        sent = [sender.wait_for(event_is("sent"), 30, count=n) for n in (1, 2, 3)]
        self.assertEqual([(e["to"], e["ok"]) for e in sent],
                         [(second.address, True), (nobody, False), (third.address, True)])
        for peer in (second, third):
            message = peer.wait_for(event_is("message", computer="PEER1"), STEP)
            self.assertEqual(message["text"], "hello all")
            self.assertEqual(message["summary"], "hello all")
        error = sender.wait_for(event_is("error"), STEP)
        # Unknown to the online list, the recipient is named by its address.
        self.assertEqual(error["text"], "Error occurred when send message to %s." % nobody)

    def test_sent_message_is_logged_under_the_recipients_nickname(self):
        net = self.open_network(2)
        sender, receiver = [self.start_peer(net, i) for i in (1, 2)]
        self.wait_lists([sender], [sender, receiver])
        sender.command("send %s hello" % receiver.address)
        receiver.wait_for(event_is("message", computer="PEER1"), STEP)
        sender.stop()
        rows = JsonProcess("log", net.namespace(1), [CLI, "log", "list", "--type", "single"],
                           {"BREVIO_HOME": sender.home, "HOME": sender.home,
                            "BREVIO_COMPUTERNAME": "PEER1"},
                           workdir=sender.home, stdin=subprocess.DEVNULL)
        rows.process.wait(STEP)
        rows.stop()
        texts = [e["text"] for e in rows.select(event_is("log"))]
        self.assertEqual(len(texts), 1, texts)
        self.assertIn("%s(%s)" % (receiver.nickname, receiver.computer), texts[0])


class BurstTest(PeerTestCase):
    """Many messages from one peer to another, each sent as soon as the one before has gone."""

    def test_two_thousand_messages_one_after_another_all_arrive_in_order(self):
        net = self.open_network(2)
        sender, receiver = [self.start_peer(net, i) for i in (1, 2)]
        self.wait_lists([sender], [sender, receiver])
        count = 2000
        texts = ["burst %d" % n for n in range(count)]
        for text in texts:
            sender.command("send %s %s" % (receiver.address, text))
        sender.wait_for(event_is("sent"), 180, count=count)
        outcomes = sender.select(event_is("sent"))
        self.assertEqual([e["to"] for e in outcomes], [receiver.address] * count)
        self.assertEqual([n for n, e in enumerate(outcomes) if not e["ok"]], [])
        # Every message reported sent is with the receiver, in the order it was sent.
        receiver.wait_for(event_is("message", computer="PEER1"), STEP, count=count)
        time.sleep(1)  # nothing more comes
        arrived = [e["text"] for e in receiver.select(event_is("message", computer="PEER1"))]
        self.assertEqual(arrived, texts)
        self.assertEqual(sender.select(event_is("error")), [])


class PictureMessageTest(PeerTestCase):
    """brevio-cli send --picture to peers that save what arrives with --save-pictures."""

    GIF = os.path.join(SOURCE_DIR, "resources", "Emotions", "0.gif")
    JPEG = os.path.join(SOURCE_DIR, "tests", "e2e", "fixtures", "gradient.jpg")

    def scratch(self):
        folder = tempfile.mkdtemp(prefix="brevio-e2e-pictures-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def send(self, net, args):
        """brevio-cli send from namespace 1; the finished process."""
        return self.run_once(net, 1, "send", args)

    def test_text_and_pictures_arrive_and_are_saved_byte_identical(self):
        net = self.open_network(3)
        folder = os.path.join(self.scratch(), "made", "on arrival")
        unwritable = write(os.path.join(self.scratch(), "a file"), b"")
        saving = self.start_peer(net, 2, args=["--save-pictures", folder])
        failing = self.start_peer(net, 3, args=["--save-pictures", unwritable])
        for peer in (saving, failing):
            peer.wait_for(event_is("network-ready"), STEP)
        sender = self.send(net, ["--to", "%s,%s" % (saving.address, failing.address),
                                 "--text", "two pictures", "--picture", self.GIF,
                                 "--picture", self.JPEG])
        self.assertEqual(sender.process.returncode, 0, sender.stderr_tail())
        self.assertEqual([e["ok"] for e in sender.select(event_is("sent"))], [True, True])

        message = saving.wait_for(event_is("message", computer="PEER1"), STEP)
        self.assertEqual(message["text"], "two pictures")
        pictures = message["pictures"]
        self.assertEqual([(p["type"], p["bytes"]) for p in pictures],
                         [("gif", len(read(self.GIF))), ("jpg", len(read(self.JPEG)))])
        for picture, source in zip(pictures, (self.GIF, self.JPEG)):
            self.assertEqual(os.path.dirname(picture["path"]), folder)
            self.assertEqual(read(picture["path"]), read(source))
        self.assertEqual(saving.select(event_is("error")), [])

        # A folder that cannot be made: an error line per picture, the message is still shown
        # and the peer goes on listening.
        message = failing.wait_for(event_is("message", computer="PEER1"), STEP)
        self.assertEqual(message["text"], "two pictures")
        self.assertEqual([p.get("path") for p in message["pictures"]], [None, None])
        failing.wait_for(event_is("error"), STEP, count=2)
        mark = failing.mark()
        failing.command("peers")
        failing.wait_for(event_is("peer"), STEP, since=mark)

    def test_bad_picture_argument_sends_nothing(self):
        net = self.open_network(2)
        receiver = self.start_peer(net, 2)
        receiver.wait_for(event_is("network-ready"), STEP)
        missing = os.path.join(self.scratch(), "missing.gif")
        not_a_picture = write(os.path.join(self.scratch(), "notes.jpg"), b"just text\n")
        for bad in (missing, not_a_picture):
            with self.subTest(bad=bad):
                sender = self.send(net, ["--to", receiver.address, "--text", "hi",
                                         "--picture", self.GIF, "--picture", bad])
                self.assertEqual(sender.process.returncode, 1)
                self.assertIn(bad, sender.stderr_tail())
                self.assertEqual(sender.select(event_is("sent")), [])
        self.absent(receiver, event_is("message"), 2.0)


class OneShotCommandTest(PeerTestCase):
    """What a script meets: answers in bounded time, errors that name what went wrong, output
    that holds what was asked for."""

    def test_send_files_gives_up_when_nobody_answers(self):
        net = self.open_network(1)
        source = tempfile.mkdtemp(prefix="brevio-e2e-source-")
        self.addCleanup(shutil.rmtree, source, True)
        path = write(os.path.join(source, "a.txt"), b"a")
        nobody = net.address(200)
        started = time.monotonic()
        sender = self.run_once(net, 1, "send-files", ["--to", nobody, "--timeout", "2", path])
        self.assertEqual(sender.process.returncode, 1)
        self.assertLess(time.monotonic() - started, STEP)
        self.assertIn("%s did not answer within 2 seconds." % nobody, sender.stderr_tail())

    def test_send_files_with_a_missing_file_asks_nobody(self):
        net = self.open_network(2)
        receiver = self.start_peer(net, 2, args=["--accept"])
        receiver.wait_for(event_is("network-ready"), STEP)
        missing = "/nonexistent/brevio/missing.bin"
        sender = self.run_once(net, 1, "send-files", ["--to", receiver.address, missing])
        self.assertEqual(sender.process.returncode, 1)
        self.assertIn(missing, sender.stderr_tail())
        self.absent(receiver, event_is("file-request"), 2.0)

    def test_every_command_given_an_unknown_or_unreachable_host_ends_with_a_message(self):
        net = self.open_network(2)
        unknown = "NOSUCHHOST.invalid"
        nobody = net.address(200)
        source = tempfile.mkdtemp(prefix="brevio-e2e-source-")
        self.addCleanup(shutil.rmtree, source, True)
        path = write(os.path.join(source, "a.txt"), b"a")
        cases = [  # command, arguments, exit status, what standard error says
            ("send", ["--to", unknown, "--text", "hi"], 1,
             "Error occurred when send message to %s." % unknown),
            ("send", ["--to", nobody, "--text", "hi"], 1,
             "Error occurred when send message to %s." % nobody),
            ("send-files", ["--to", unknown, path], 1, "Can not connect to %s." % unknown),
            ("console", ["--to", unknown, "--text", "hi"], 1, "not sent to %s" % unknown),
            ("update", ["fetch", unknown, "--timeout", "2"], 1,
             "no update from %s within 2 seconds" % unknown),
            ("update", ["fetch", nobody, "--timeout", "2"], 1,
             "no update from %s within 2 seconds" % nobody),
            # Datagrams go to addresses only: a name there would reach nobody.
            ("broadcast", ["--text", "hi", "--broadcast-list", "+" + unknown], 2,
             'invalid broadcast list entry: "+%s"' % unknown),
            ("peers", ["--group", unknown], 2, "invalid multicast group: %s" % unknown),
        ]
        for command, args, status, text in cases:
            with self.subTest(command=command, args=args):
                done = self.run_once(net, 1, command, args)
                self.assertEqual(done.process.returncode, status, done.stderr_tail())
                self.assertIn(text, done.stderr_tail())

        # The commands of a running peer answer with an error line, and the peer goes on.
        peer = self.start_peer(net, 2)
        for line, text in [("send %s hi" % unknown,
                            "Error occurred when send message to %s." % unknown),
                           ("send-files %s %s" % (unknown, path),
                            "Can not connect to %s." % unknown)]:
            peer.command(line)
            peer.wait_for(event_is("error", text=text), STEP)
        peer.wait_for(online(peer.computer), STEP)

    def test_peers_prints_the_list_alone_unless_verbose(self):
        net = self.open_network(2)
        other = self.start_peer(net, 2)
        other.wait_for(event_is("network-ready"), STEP)
        for verbose in (False, True):
            with self.subTest(verbose=verbose):
                listing = self.run_once(net, 1, "peers", ["--verbose"] if verbose else [])
                self.assertEqual(listing.process.returncode, 0, listing.stderr_tail())
                events = {e["event"] for e in listing.select(lambda e: True)}
                self.assertIn("peer", events)
                self.assertEqual("online" in events, verbose, events)


LISTENER = r"""
import json, select, socket, sys
sockets = {}
for name in sys.argv[1:]:
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((name, %d))
    sockets[s] = name
print(json.dumps({"event": "listening"}), flush=True)
while True:
    for s in select.select(list(sockets), [], [])[0]:
        data, source = s.recvfrom(65536)
        print(json.dumps({"event": "datagram", "to": sockets[s], "from": source[0],
                          "command": data.split(b"\t")[0].decode("latin-1")}), flush=True)
""" % PORT


class BroadcastListTest(PeerTestCase):
    def test_plus_entries_are_used_and_minus_entries_are_not(self):
        # Namespace 4 owns the address of the "-" entry and listens on the port twice: bound to
        # the subnet's broadcast address and bound to its own address. Only a datagram sent to
        # the "-" address itself reaches the second socket.
        net = self.open_network(4)
        minus = net.address(4)
        listener = JsonProcess("listener", net.namespace(4),
                               [sys.executable, "-c", LISTENER, net.broadcast, minus])
        self.addCleanup(listener.cleanup)
        self.addCleanup(listener.stop, 2)
        listener.wait_for(event_is("listening"), STEP)
        both = "+%s,-%s" % (net.broadcast, minus)
        first = self.start_peer(net, 1, args=["--broadcast-list", both])
        second = self.start_peer(net, 2, args=["--broadcast-list", both])
        self.wait_lists([first, second], [first, second])
        for peer in (first, second):
            listener.wait_for(event_is("datagram", to=net.broadcast, command="BRV_LOGON",
                                       **{"from": peer.address}), STEP)

        # A peer whose list has only "-" entries sends its logon nowhere: nobody lists it, not
        # even itself, although its self-test went round and it hears the others.
        marks = (first.mark(), second.mark(), listener.mark())
        silent = self.start_peer(net, 3, args=["--broadcast-list",
                                               "-%s,-%s" % (net.broadcast, minus)])
        silent.wait_for(event_is("network-ready"), STEP)
        self.absent(silent, online("PEER3"), 3.0)
        for peer, mark in zip((first, second), marks):
            self.assertEqual(peer.select(online("PEER3"), mark), [], peer.name)
        self.assertEqual(listener.select(lambda e: e.get("from") == silent.address, marks[2]), [])
        first.command("broadcast still there?")
        self.assertEqual(silent.wait_for(event_is("broadcast", computer="PEER1"), STEP)["text"],
                         "still there?")
        self.assertEqual(listener.select(event_is("datagram", to=minus)), [])


class CodeConversionTest(PeerTestCase):
    def test_big5_nickname_arrives_as_gb2312_at_a_simplified_chinese_peer(self):
        net = self.open_network(2)
        traditional = self.start_peer(net, 1, nickname="這個", langid=1028)
        table = os.path.join(SOURCE_DIR, "resources", "GB_BIG5.ini")
        simplified = self.start_peer(net, 2, langid=2052, home_files=[table])
        event = simplified.wait_for(online("PEER1"), STEP)
        self.assertEqual(event["nickname"], "这个")
        # The traditional peer's own entry keeps the name as it was typed.
        self.assertEqual(traditional.wait_for(online("PEER1"), STEP)["nickname"], "這個")


class ConsoleMailslotTest(PeerTestCase):
    def console(self, network, i, recipients, text, sender, langid):
        """brevio-cli console --mailslot in namespace i; its JSON lines by recipient."""
        home = tempfile.mkdtemp(prefix="brevio-e2e-console-")
        self.addCleanup(shutil.rmtree, home, True)
        env = ["BREVIO_HOME=" + home, "HOME=" + home, "XDG_CONFIG_HOME=" + home,
               "BREVIO_COMPUTERNAME=SENDERPC", "BREVIO_LANGID=%d" % langid,
               "QT_QPA_PLATFORM=offscreen"]
        done = subprocess.run(["ip", "netns", "exec", network.namespace(i), "env"] + env +
                              [CLI, "console", "--mailslot", "--to", ",".join(recipients),
                               "--from", sender, "--text", text],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        lines = [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()]
        return done.returncode, {e["recipient"]: e["status"] for e in lines
                                 if e.get("event") == "console"}

    def start_receiver(self, net):
        """The messenger mailslot of TARGETPC, answering name queries, in the first namespace."""
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "mailslot_receiver.py")
        receiver = JsonProcess("receiver", net.namespace(1),
                               [sys.executable, script, "--name", "TARGETPC",
                                "--address", net.address(1)], stdin=subprocess.DEVNULL)
        self.addCleanup(receiver.cleanup)
        self.addCleanup(receiver.stop)
        receiver.wait_for(event_is("ready"), STEP)
        return receiver

    def test_message_reaches_the_messenger_mailslot_of_a_name_found_by_query(self):
        net = self.open_network(2)
        receiver = self.start_receiver(net)

        text = "你好, console message"
        code, statuses = self.console(net, 2, ["targetpc", "NOSUCHPC"], text, "alice", 2052)
        # The unknown name fails on its own, without stopping the message to the known one.
        self.assertEqual(statuses, {"targetpc": "", "NOSUCHPC": "Error occurred."})
        self.assertEqual(code, 1)
        self.assertTrue(receiver.select(event_is("query", asked="NOSUCHPC", answered=False)))

        event = receiver.wait_for(event_is("datagram"), STEP)
        self.assertEqual((event["type"], event["source_ip"], event["source_port"]),
                         (0x10, net.address(2), 138), event)
        self.assertEqual((event["source"], event["source_suffix"]), ("SENDERPC", 0), event)
        self.assertEqual((event["destination"], event["destination_suffix"]), ("TARGETPC", 3))
        self.assertEqual((event["command"], event["setup"][0]), (0x25, 1), event)
        self.assertEqual(event["mailslot"], "\\MAILSLOT\\MESSNGR")
        # Sender, recipient and text, in the sender's code page (GBK for simplified Chinese).
        fields = [bytes.fromhex(f).decode("gbk") for f in event["fields"]]
        self.assertEqual(fields, ["alice", "targetpc", text])
        self.assertEqual(receiver.select(event_is("malformed")), [])

    def test_a_recipient_given_by_address_gets_the_message_under_the_name_it_tells(self):
        net = self.open_network(2)
        receiver = self.start_receiver(net)

        # Nobody answers for the second address: the message cannot be addressed there.
        silent = net.address(200)
        code, statuses = self.console(net, 2, [net.address(1), silent], "hi", "alice", 1033)
        self.assertEqual(statuses, {net.address(1): "", silent: "Error occurred."})
        self.assertEqual(code, 1)
        receiver.wait_for(event_is("node-status"), STEP)
        event = receiver.wait_for(event_is("datagram"), STEP)
        self.assertEqual((event["destination"], event["destination_suffix"]), ("TARGETPC", 3))
        fields = [bytes.fromhex(f).decode("cp1252") for f in event["fields"]]
        self.assertEqual(fields, ["alice", "TARGETPC", "hi"])
        self.assertEqual(receiver.select(event_is("malformed")), [])


def chinese_text(count):
    """`count` different simplified Chinese characters with an ASCII letter after the fifth, so
    that the double-byte characters do not line up with the 127-byte pieces of the wire."""
    characters = [chr(0x4E00 + (i * 37) % 0x51A5) for i in range(count)]
    return "".join(characters[:5]) + "a" + "".join(characters[5:])


class ConsoleSambaTest(PeerTestCase):
    """brevio-cli console to a real Samba server, found by its NetBIOS name or its address."""

    def send(self, net, i, recipients, sender, text, langid=2052):
        """brevio-cli console in namespace i; its exit code, statuses by recipient and errors."""
        home = tempfile.mkdtemp(prefix="brevio-e2e-console-")
        self.addCleanup(shutil.rmtree, home, True)
        env = ["BREVIO_HOME=" + home, "HOME=" + home, "XDG_CONFIG_HOME=" + home,
               "BREVIO_COMPUTERNAME=SENDERPC", "BREVIO_LANGID=%d" % langid,
               "QT_QPA_PLATFORM=offscreen"]
        done = subprocess.run(["ip", "netns", "exec", net.namespace(i), "env"] + env +
                              [CLI, "console", "--to", ",".join(recipients), "--from", sender,
                               "--text", text],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        lines = [json.loads(line) for line in done.stdout.decode("utf-8").splitlines()]
        statuses = {e["recipient"]: e["status"] for e in lines if e.get("event") == "console"}
        errors = [e["text"] for e in lines if e.get("event") == "error"]
        return done.returncode, statuses, errors

    def test_message_reaches_samba_whole_and_an_unknown_name_fails_alone(self):
        net = self.open_network(2)
        # Names of this run only: a name of an earlier run could still be cached with its old
        # address.
        target = "BRVT%d" % (os.getpid() % 100000)
        missing = "BRVX%d" % (os.getpid() % 100000)
        server = SambaServer(net, 1, target)
        self.addCleanup(server.cleanup)
        server.start()
        server.wait_until_found(net.namespace(2))

        # 300 double-byte characters travel in 127-byte pieces, none of them split.
        long_text = chinese_text(300)
        code, statuses, errors = self.send(net, 2, [target.lower(), missing], "alice", long_text)
        self.assertEqual(statuses, {target.lower(): "", missing: "Error occurred."})
        self.assertEqual(errors, ["Can not send console message to: %s" % missing])
        self.assertEqual(code, 1)

        # By address (named by node status), with line breaks, which travel as CR LF.
        lines_text = "第一行\n第二行\r\nthird line\n\n" + chinese_text(40)
        code, statuses, errors = self.send(net, 2, [server.address], "bob", lines_text)
        self.assertEqual((code, statuses, errors), (0, {server.address: ""}, []))

        # A longer text is cut to the messenger's 884 characters.
        code, statuses, errors = self.send(net, 2, [target], "carol", "0123456789" * 200)
        self.assertEqual((code, statuses, errors), (0, {target: ""}, []))

        # The sender name is the message's FROM; each text arrives whole in the sender's code
        # page (GBK here), which the server turns back into the same characters.
        arrived = dict(server.wait_for_messages(3))
        self.assertEqual(arrived, {"alice": long_text,
                                   "bob": lines_text.replace("\r\n", "\n"),
                                   "carol": ("0123456789" * 200)[:884]}, server.logs())

    def test_a_server_that_takes_no_messages_says_so(self):
        net = self.open_network(2)
        target = "BRVN%d" % (os.getpid() % 100000)
        server = SambaServer(net, 1, target, takes_messages=False)
        self.addCleanup(server.cleanup)
        server.start()
        server.wait_until_found(net.namespace(2))
        code, statuses, errors = self.send(net, 2, [target], "alice", "hi")
        self.assertEqual(statuses, {target: "Error occurred."})
        self.assertEqual(errors, ["%s: This network request is not supported." % target])
        self.assertEqual(code, 1)


class UpdateTest(PeerTestCase):
    """A peer of a newer version serves its update to an older one, which verifies it."""

    def run_cli(self, net, i, home, args, timeout=90):
        """brevio-cli ARGS in namespace i with the program folder `home`; the finished process."""
        environment = {"BREVIO_HOME": home, "HOME": home, "BREVIO_COMPUTERNAME": "PEER%d" % i,
                       "XDG_CONFIG_HOME": os.path.join(home, "config"),
                       "BREVIO_TEST_VERSION": "1.0.0.1", "QT_QPA_PLATFORM": "offscreen"}
        process = JsonProcess(args[0], net.namespace(i), [CLI] + args + ["--quiet"], environment,
                              workdir=home, stdin=subprocess.DEVNULL)
        self.addCleanup(check_sanitizers, process)
        process.process.wait(timeout)
        process.stop()
        return process

    def make_home(self, public_key=None):
        home = tempfile.mkdtemp(prefix="brevio-e2e-update-")
        self.addCleanup(shutil.rmtree, home, True)
        if public_key:
            with open(os.path.join(home, "Config.ini"), "w") as f:
                f.write("[Brevio Settings]\nUpdatePublisherKey=%s\n" % public_key)
        return home

    def publish(self, keys, home, *files):
        """The release in `home` published as 1.0.0.2 for 1.0.0.1, signed with the test key."""
        subprocess.run([CLI, "update", "publish", "--key", os.path.join(keys, "publisher.key"),
                        "--version", "1.0.0.2", "--from", "1.0.0.1", "--folder", home] +
                       list(files), stdout=subprocess.PIPE, check=True)

    def test_newer_peer_serves_its_signed_release_and_changed_or_unsigned_files_are_refused(self):
        net = self.open_network(2)
        keys = self.make_home()
        made = subprocess.run([CLI, "keygen", os.path.join(keys, "publisher")],
                              stdout=subprocess.PIPE, check=True)
        public_key = json.loads(made.stdout)["publicKey"]

        server = self.start_peer(net, 1, env_extra={"BREVIO_TEST_VERSION": "1.0.0.2"})
        with open(CLI, "rb") as f:
            program = f.read()  # a real executable
        release = {"Brevio": program,
                   os.path.join("lib", "libextra.so"): b"\x7fELF\x02\x01\x01" + b"\0" * 57,
                   os.path.join("Help", "readme.txt"): b"what is new"}
        for name, data in release.items():
            os.makedirs(os.path.dirname(os.path.join(server.home, name)), exist_ok=True)
            with open(os.path.join(server.home, name), "wb") as f:
                f.write(data)
        self.publish(keys, server.home, "Brevio", "lib", "Help")
        offered = ["Brevio", "lib\\libextra.so", "Help\\readme.txt", "Update.manifest",
                   "Update.manifest.sig", "Update.ini"]
        server.wait_for(event_is("network-ready"), STEP)

        checking = self.run_cli(net, 2, self.make_home(), ["update", "check", "--timeout", "3"])
        offers = checking.select(event_is("update-offer"))
        self.assertEqual(len(offers), 1, checking.events)
        self.assertEqual((offers[0]["address"], offers[0]["computer"], offers[0]["version"]),
                         (server.address, "PEER1", "1.0.0.2"))
        self.assertEqual(offers[0]["files"], offered)

        home = self.make_home(public_key)
        fetching = self.run_cli(net, 2, home, ["update", "fetch", server.address])
        self.assertEqual(fetching.process.returncode, 0, fetching.events)
        result = fetching.select(event_is("update-result"))
        self.assertEqual([(r["ok"], r["version"]) for r in result], [(True, "1.0.0.2")],
                         fetching.events)
        stored = sorted(e["name"] for e in fetching.select(event_is("update-file", ok=True)))
        self.assertEqual(stored, sorted(offered))
        for name, data in release.items():
            with open(os.path.join(home, "UPDATE", name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        self.assertFalse(fetching.select(event_is("update-install")))

        # A changed library no longer matches the signed manifest: refused, the files deleted.
        with open(os.path.join(server.home, "lib", "libextra.so"), "ab") as f:
            f.write(b"!")
        self.assert_refused(net, server, public_key, "lib/libextra.so does not match the manifest.")

        # A peer offering files the publisher never signed, its own settings with another
        # publisher key among them: refused, and the asker's settings stay its own.
        with open(os.path.join(server.home, "Config.ini"), "a") as f:
            f.write("\n[Brevio Settings]\nUpdatePublisherKey=%s\n" % ("A" * 43 + "="))
        with open(os.path.join(server.home, "Update.ini"), "w") as f:
            f.write("[1.0.0.2_1.0.0.1]\nA=Config.ini\n")
        home = self.assert_refused(net, server, public_key,
                                   "The update has no signed manifest (Update.manifest and "
                                   "Update.manifest.sig).")
        with open(os.path.join(home, "Config.ini")) as f:
            self.assertIn("UpdatePublisherKey=%s" % public_key, f.read())

    def assert_refused(self, net, server, public_key, rule):
        """Fetches the server's update into a fresh program folder and checks that it is refused
        for `rule`, with the fetched files deleted; the program folder."""
        home = self.make_home(public_key)
        refused = self.run_cli(net, 2, home, ["update", "fetch", server.address])
        self.assertEqual(refused.process.returncode, 1, refused.events)
        self.assertEqual([r["ok"] for r in refused.select(event_is("update-result"))], [False])
        errors = [e["text"] for e in refused.select(event_is("error"))]
        self.assertTrue(any("did not pass verification" in text and rule in text
                            for text in errors), errors)
        self.assertFalse(os.path.exists(os.path.join(home, "UPDATE")))
        return home


if __name__ == "__main__":
    sys.exit(peer_case.main(globals(), "test_peers.py"))
