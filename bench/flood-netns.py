#!/usr/bin/env python3
"""How the real window program stands up to floods from a hostile host on the LAN.

Usage (as root):
  flood-netns.py [--build build/dev/bin] [--scenario logon|message|both]
                 [--logons 20000] [--logon-seconds 1] [--logon-window 15]
                 [--messages 16] [--message-mib 60] [--message-timeout 300]

Brevio runs offscreen in one network namespace, with a fresh program folder, default settings
(notification windows on) and BREVIO_STALL_PROBE set: a 10 ms timer on its window thread keeps
the longest lateness of a tick, the window thread's longest stall. The hostile host is a second
namespace on the same bridge and subnet. Every run starts a fresh program and waits until it has
logged on (its BRV_LOGON is heard on the multicast group). Then:

  logon flood    --logons BRV_LOGON datagrams, each with a fresh installation id, nickname and
                 computer name, sent evenly over --logon-seconds to the program's UDP port;
                 when the last has left, one normal message is sent over TCP. Watched for
                 --logon-window seconds from the first datagram (longer while the message is
                 not logged yet).
  message flood  --messages streams opened at once, each a BRV_MESSAGE with an RTF body of
                 --message-mib MiB of text, at most 8 from each address of the hostile
                 namespace (the receiver's limit per address); 1 s after they began one normal
                 message is sent.
                 Watched until every stream has ended and the log holds no new rows for 3 s
                 (at most --message-timeout seconds).
  idle           the same program left alone as long as the longest run above: the baseline.
                 Its figures for each scenario are those of its first seconds as long as that
                 scenario's run (both counted from the program's logon); a normal message is
                 sent at its end.

Every 100 ms the Brevio process's resident size (VmRSS), its peak (VmHWM) and the probe's
longest stall are read; a message counts as logged when its row is in the table "Message" of
ChatDB/chatlog.db. Each figure is printed with its goal, PASS or FAIL, and its ratio to the idle
baseline; the last line sums up. The exit status is 0 whether goals are met or not (1 when the
benchmark itself could not run, 77 when it is skipped: not root or no `ip netns`).

The namespaces, the programs and their folders are removed at the end, on an error and on
Ctrl-C or SIGTERM. The script also runs its own hostile-host roles inside the second namespace
(--role, not for direct use).
"""

import argparse
import json
import os
import shutil
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import threading
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import netns  # noqa: E402
from netns import JsonProcess, Network, event_is  # noqa: E402

PORT = 7709
GROUP = "234.0.0.1"
MIB = 1 << 20
# The receiver takes at most this many connections from one address at once.
PER_ADDRESS = 8
SAMPLE_SECONDS = 0.1
PROBE_LAG = 0.6  # the probe rewrites its file at most every 500 ms

# Goals: a figure passes when it is at most its limit.
LOGON_RESIDENT_MIB = 150
LOGON_STALL_MS = 250
LOGON_NEXT_SECONDS = 2.0
MESSAGE_RESIDENT_MIB = 500

NEXT_COMPUTER = "NEXTPC"
FLOOD_COMPUTER = "FLOODPC"


# --- the hostile host's roles (run inside its namespace) ------------------------------------

def emit(event, **fields):
    fields["event"] = event
    print(json.dumps(fields), flush=True)


def message_head(nickname, computer, user_id, summary):
    return ("BRV_MESSAGE\t2\t1033\t%s\t%s\t%s\t_NULL_\t_NULL_\t_NULL_\t_NULL_\t%s\r\n" %
            (nickname, computer, user_id, summary)).encode("ascii")


def send_stream(target, head, body, timeout, source=None):
    """Sends one message stream (first line, 4-byte big-endian length, body), then waits until
    the receiver closes the connection. Returns the seconds until the bytes were handed over
    ("sent") and until the receiver closed ("closed"), or the error and its stage."""
    start = time.monotonic()
    result = {"sent": None, "closed": None, "error": None, "stage": "connect"}
    try:
        with socket.create_connection((target, PORT), timeout=timeout,
                                      source_address=(source, 0) if source else None) as connection:
            result["stage"] = "send"
            connection.sendall(head + struct.pack(">I", len(body)))
            connection.sendall(body)
            result["sent"] = time.monotonic() - start
            result["stage"] = "close"
            connection.shutdown(socket.SHUT_WR)
            while connection.recv(65536):
                pass
            result["closed"] = time.monotonic() - start
    except OSError as error:
        result["error"] = type(error).__name__
        result["failed"] = time.monotonic() - start
    return result


def role_watch_logon(args):
    """Waits for the program's BRV_LOGON on the multicast group."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("", PORT))
    membership = socket.inet_aton(GROUP) + socket.inet_aton(args.own)
    listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, membership)
    listener.settimeout(1.0)
    emit("listening")
    deadline = time.monotonic() + args.timeout
    while time.monotonic() < deadline:
        try:
            datagram, (source, _) = listener.recvfrom(65536)
        except socket.timeout:
            continue
        if source == args.target and datagram.startswith(b"BRV_LOGON\t"):
            emit("logon-seen", at=time.monotonic())
            return 0
    emit("no-logon")
    return 1


def role_logon_flood(args):
    """--count logons with fresh ids, spread evenly over --seconds."""
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    interfaces = "%s=255.255.255.0\r\n" % args.own
    datagrams = [("BRV_LOGON\t2\t1033\t%s\t0\tflood%05d\tFLOOD%05d\t1.0.0.0\t%s\t\t_NULL_\t_NULL_" %
                  (interfaces, i, i, "{%s}" % str(uuid.uuid4()).upper())).encode("ascii")
                 for i in range(args.count)]
    slices = 100
    start = time.monotonic()
    failed = 0
    for s in range(slices):
        for datagram in datagrams[s * args.count // slices:(s + 1) * args.count // slices]:
            try:
                sender.sendto(datagram, (args.target, PORT))
            except OSError:
                failed += 1
        pause = start + (s + 1) * args.seconds / slices - time.monotonic()
        if pause > 0:
            time.sleep(pause)
    emit("flooded", start=start, end=time.monotonic(), sent=args.count - failed,
         bytes=sum(len(d) for d in datagrams))
    return 0


def role_message_flood(args):
    """--count message streams at once, each with an RTF body of --mib MiB of text."""
    line = b"Flood text, line after line of plain ASCII to fill the message body.\\par\r\n"
    text_size = args.mib * MIB - len(b"{\\rtf1 }")
    body = b"{\\rtf1 " + (line * (text_size // len(line) + 1))[:text_size] + b"}"
    results = [None] * args.count
    began = threading.Barrier(args.count + 1)

    def stream(i):
        head = message_head("flood", FLOOD_COMPUTER, "{%s}" % str(uuid.uuid4()).upper(),
                            "flood message %d" % (i + 1))
        began.wait()
        sources = args.sources.split(",") if args.sources else [None]
        results[i] = send_stream(args.target, head, body, args.timeout, sources[i % len(sources)])

    threads = [threading.Thread(target=stream, args=(i,)) for i in range(args.count)]
    for thread in threads:
        thread.start()
    began.wait()
    emit("began", at=time.monotonic(), body_bytes=len(body))
    for thread in threads:
        thread.join()
    for i, result in enumerate(results):
        emit("stream", index=i + 1, **result)
    emit("done", at=time.monotonic())
    return 0


def role_send_message(args):
    """One normal message from computer NEXTPC."""
    head = message_head("next", NEXT_COMPUTER, "{%s}" % str(uuid.uuid4()).upper(), "hello")
    emit("sending", at=time.monotonic())
    emit("sent", **send_stream(args.target, head, b"{\\rtf1 Are you still there?}",
                               args.timeout))
    return 0


ROLES = {"watch-logon": role_watch_logon, "logon-flood": role_logon_flood,
         "message-flood": role_message_flood, "send-message": role_send_message}


# --- the program under test ------------------------------------------------------------------

class Program:
    """Brevio offscreen in the first namespace, with a fresh program folder and the stall probe;
    samples its memory and the probe every 100 ms once `start_sampling` has been called."""

    def __init__(self, brevio, net, scratch):
        self.home = tempfile.mkdtemp(prefix="brevio-flood-home-", dir=scratch)
        self.probe_path = os.path.join(self.home, "stall-probe.txt")
        self.database = os.path.join(self.home, "ChatDB", "chatlog.db")
        xdg = {name: os.path.join(self.home, "xdg-" + name.lower())
               for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                            "XDG_RUNTIME_DIR")}
        for folder in xdg.values():
            os.mkdir(folder, 0o700)
        env = dict(xdg, BREVIO_HOME=self.home, HOME=self.home, BREVIO_LANGID="1033",
                   BREVIO_COMPUTERNAME="BENCHHOST", BREVIO_NETWORK_SOURCES="none",
                   QT_QPA_PLATFORM="offscreen", BREVIO_STALL_PROBE=self.probe_path)
        self.samples = []  # (seconds since ready, VmRSS KiB, VmHWM KiB, longest stall ms)
        self.ready = None
        self._stop_sampling = threading.Event()
        self._sampler = None
        self.process = JsonProcess("Brevio", net.namespace(1), [brevio], env, workdir=self.home,
                                   stdin=subprocess.DEVNULL)

    @property
    def pid(self):
        return self.process.process.pid

    def status_kib(self):
        """(VmRSS, VmHWM) in KiB, or None when the program has ended."""
        values = {}
        try:
            with open("/proc/%d/status" % self.pid) as f:
                for line in f:
                    if line.startswith(("VmRSS:", "VmHWM:")):
                        values[line[:5]] = int(line.split()[1])
        except OSError:
            return None
        return values.get("VmRSS"), values.get("VmHWM")

    def stall_ms(self):
        try:
            with open(self.probe_path) as f:
                fields = f.read().split()
            return int(fields[1]) if len(fields) == 2 and fields[0] == "max_ms" else None
        except (OSError, ValueError):
            return None

    def start_sampling(self, ready):
        self.ready = ready
        self._sampler = threading.Thread(target=self._sample, daemon=True)
        self._sampler.start()

    def _sample(self):
        while not self._stop_sampling.wait(SAMPLE_SECONDS):
            status = self.status_kib()
            if status is None:
                return
            self.samples.append((time.monotonic() - self.ready, status[0], status[1],
                                 self.stall_ms()))

    def figures(self, until=None):
        """Peak VmRSS sample, VmHWM and longest stall over the samples up to `until` seconds
        since ready (all when None)."""
        chosen = [s for s in self.samples if until is None or s[0] <= until]
        if not chosen:
            raise RuntimeError("no samples of the program were taken")
        stalls = [s[3] for s in chosen if s[3] is not None]
        return {"rss_peak": max(s[1] for s in chosen) / 1024, "hwm": chosen[-1][2] / 1024,
                "rss_end": chosen[-1][1] / 1024, "stall": max(stalls) if stalls else None,
                "seconds": chosen[-1][0]}

    def logged(self, computer):
        """Rows of the chat log's Message table from `computer`; 0 while there is no database."""
        if not os.path.exists(self.database):
            return 0
        try:
            connection = sqlite3.connect("file:%s?mode=ro" % self.database, uri=True, timeout=1)
            try:
                return connection.execute("SELECT COUNT(*) FROM Message WHERE Computer = ?",
                                          (computer,)).fetchone()[0]
            finally:
                connection.close()
        except sqlite3.Error:
            return 0

    def alive(self):
        return self.process.process.poll() is None

    def stop(self):
        self._stop_sampling.set()
        if self._sampler:
            self._sampler.join(5)
        code = self.process.stop(30)
        return code

    def output_tail(self):
        return self.process.stderr_tail(3000)


class NextMessage:
    """One normal message from the hostile host, timed from the start of its sending until its
    row is in the chat log."""

    def __init__(self, helper, program, timeout):
        self.helper = helper
        self.program = program
        self.sending = helper.wait_for(event_is("sending"), 15)["at"]
        self.deadline = self.sending + timeout
        self.seconds = None
        self.error = None

    def check(self):
        """Whether the outcome is known: logged (`seconds`) or given up (`error`)."""
        if self.seconds is not None or self.error is not None:
            return True
        if self.program.logged(NEXT_COMPUTER) > 0:
            self.seconds = time.monotonic() - self.sending
            return True
        if time.monotonic() > self.deadline or not self.program.alive():
            sent = self.helper.select(event_is("sent"))
            self.error = sent[0]["error"] if sent and sent[0]["error"] else "not logged"
            return True
        return False

    def wait(self):
        while not self.check():
            time.sleep(0.02)
        return self


class Bench:
    def __init__(self, args, net, scratch):
        self.args = args
        self.net = net
        self.scratch = scratch
        self.brevio = os.path.join(os.path.abspath(args.build), "Brevio")
        self.helpers = []

    def hostile(self, role, *extra, timeout=None):
        """This script in one of its roles in the hostile namespace."""
        argv = [sys.executable, "-u", os.path.abspath(__file__), "--role", role,
                "--target", self.net.address(1), "--own", self.net.address(2)]
        if timeout is not None:
            argv += ["--timeout", str(timeout)]
        helper = JsonProcess(role, self.net.namespace(2), argv + list(extra),
                             stdin=subprocess.DEVNULL)
        self.helpers.append(helper)
        return helper

    def flood_sources(self, streams):
        """Addresses of the hostile namespace for `streams` streams at once: the receiver takes
        at most PER_ADDRESS connections from one address, so more streams come from more
        addresses, added to the namespace. Its own address stays free for the normal message."""
        count = max(1, -(-streams // PER_ADDRESS))
        sources = []
        for n in range(1, count + 1):
            extra = self.net.address(100 + n)
            subprocess.run(["ip", "-n", self.net.namespace(2), "addr", "add", extra + "/24",
                            "dev", "eth0"], check=False, capture_output=True)
            sources.append(extra)
        return sources

    def end_helpers(self):
        for helper in self.helpers:
            helper.stop(5)
            helper.cleanup()
        self.helpers = []

    def start_program(self):
        """A fresh program, returned once its logon has been heard."""
        watcher = self.hostile("watch-logon", timeout=60)
        watcher.wait_for(event_is("listening"), 15)
        program = Program(self.brevio, self.net, self.scratch)
        try:
            seen = watcher.wait_for(lambda e: e.get("event") in ("logon-seen", "no-logon"), 70)
        except netns.WaitTimeout:
            seen = {"event": "no-logon"}
        if seen["event"] != "logon-seen":
            tail = program.output_tail()
            program.stop()
            raise RuntimeError("the program did not log on; its output:\n%s" % tail)
        program.start_sampling(seen["at"])
        return program

    def end_program(self, program):
        code = program.stop()
        self.end_helpers()
        if code not in (0, None):
            print("note: the program ended with %s; its output:\n%s" %
                  (code, program.output_tail()))
        shutil.rmtree(program.home, ignore_errors=True)

    def send_next(self, program, timeout=60.0):
        """Starts sending one normal message; poll the result's `check`."""
        return NextMessage(self.hostile("send-message", timeout=timeout), program, timeout)

    def udp_counters(self):
        text = netns.run("ip", "netns", "exec", self.net.namespace(1), "cat",
                         "/proc/net/snmp").stdout
        rows = [line.split()[1:] for line in text.splitlines() if line.startswith("Udp:")]
        return {name: int(value) for name, value in zip(rows[0], rows[1])}

    # --- scenarios ------------------------------------------------------------------------

    def logon_flood(self):
        args = self.args
        program = self.start_program()
        try:
            time.sleep(1.0)  # the logon's own replies and notices settle
            before_udp = self.udp_counters()
            stall_before = program.stall_ms()
            flood = self.hostile("logon-flood", "--count", str(args.logons),
                                 "--seconds", str(args.logon_seconds))
            flooded = flood.wait_for(event_is("flooded"), args.logon_seconds + 60)
            following = self.send_next(program).wait()
            window_end = flooded["start"] + args.logon_window
            while time.monotonic() < window_end and program.alive():
                time.sleep(0.1)
            time.sleep(PROBE_LAG)
            after_udp = self.udp_counters()
            figures = program.figures()
            figures.update(
                stall_before=stall_before, next=following.seconds, next_error=following.error,
                sent=flooded["sent"], flood_seconds=flooded["end"] - flooded["start"],
                received=after_udp["InDatagrams"] - before_udp["InDatagrams"],
                answered=after_udp["OutDatagrams"] - before_udp["OutDatagrams"],
                dropped=after_udp["RcvbufErrors"] - before_udp["RcvbufErrors"],
                alive=program.alive())
            return figures
        finally:
            self.end_program(program)

    def message_flood(self):
        args = self.args
        program = self.start_program()
        try:
            time.sleep(1.0)
            stall_before = program.stall_ms()
            flood = self.hostile("message-flood", "--count", str(args.messages),
                                 "--mib", str(args.message_mib), "--sources",
                                 ",".join(self.flood_sources(args.messages)),
                                 timeout=args.message_timeout)
            began = flood.wait_for(event_is("began"), 60)
            time.sleep(max(0.0, began["at"] + 1.0 - time.monotonic()))
            following = self.send_next(program, timeout=args.message_timeout)
            deadline = began["at"] + args.message_timeout
            logged, last_change, last_logged_at = -1, time.monotonic(), None
            while time.monotonic() < deadline and program.alive():
                count = program.logged(FLOOD_COMPUTER)
                if count != logged:
                    logged, last_change = count, time.monotonic()
                    if count:
                        last_logged_at = last_change
                flood_over = count >= args.messages or (
                    flood.select(event_is("done")) and time.monotonic() - last_change > 3)
                if following.check() and flood_over:
                    break
                time.sleep(0.05)
            following.check()
            time.sleep(PROBE_LAG)
            streams = flood.select(event_is("stream"))
            figures = program.figures()
            figures.update(
                stall_before=stall_before, next=following.seconds, next_error=following.error,
                logged=program.logged(FLOOD_COMPUTER), body_bytes=began["body_bytes"],
                all_logged_after=(last_logged_at - began["at"]) if last_logged_at else None,
                streams=streams, alive=program.alive())
            return figures
        finally:
            self.end_program(program)

    def idle(self, seconds):
        program = self.start_program()
        try:
            deadline = program.ready + seconds + PROBE_LAG
            while time.monotonic() < deadline and program.alive():
                time.sleep(0.1)
            following = self.send_next(program).wait()
            return program, following.seconds, following.error
        finally:
            self.end_program(program)


# --- the report --------------------------------------------------------------------------------

class Report:
    def __init__(self):
        self.goals = []  # (name, passed, the figure against its goal)

    def row(self, figure, flood, idle, unit, goal=None, name=None, fmt="%.1f"):
        """One figure: flood value, idle value, ratio and, with a goal (limit), PASS/FAIL."""
        def show(value):
            return "n/a" if value is None else (fmt % value) + " " + unit
        ratio = "-"
        if flood is not None and idle:
            ratio = "%.2f" % (flood / idle)
        verdict = ""
        if goal is not None:
            passed = flood is not None and flood <= goal
            verdict = "<= %g %s  %s" % (goal, unit, "PASS" if passed else "FAIL")
            self.goals.append((name or figure, passed, "%s (goal <= %g %s)" % (
                show(flood), goal, unit)))
        print("  %-36s %14s %14s %8s   %s" % (figure, show(flood), show(idle), ratio, verdict))

    def count_goal(self, name, text, passed):
        self.goals.append((name, passed, text))
        print("  %-36s %s   %s" % (name, text, "PASS" if passed else "FAIL"))


def header():
    print("  %-36s %14s %14s %8s   %s" % ("figure", "flood", "idle", "ratio", "goal"))


def report_logon(report, args, flood, idle):
    print("\n== Logon flood: %d BRV_LOGON datagrams with fresh installation ids from one host ==" %
          args.logons)
    print("  sent %d in %.2f s; the program's namespace received %d UDP datagrams, its kernel "
          "dropped %d (receive buffer full); the program sent %d" % (
              flood["sent"], flood["flood_seconds"], flood["received"], flood["dropped"],
              flood["answered"]))
    print("  observed %.1f s from the program's logon; longest stall before the flood: %s ms" %
          (flood["seconds"], flood["stall_before"]))
    header()
    report.row("peak resident (VmHWM)", flood["hwm"], idle["hwm"], "MiB", LOGON_RESIDENT_MIB,
               "logon flood: peak resident memory")
    report.row("peak resident (100 ms samples)", flood["rss_peak"], idle["rss_peak"], "MiB")
    report.row("resident at the end", flood["rss_end"], idle["rss_end"], "MiB")
    report.row("longest window-thread stall", flood["stall"], idle["stall"], "ms",
               LOGON_STALL_MS, "logon flood: longest stall", fmt="%d")
    report.row("next message logged after", flood["next"], idle["next"], "s",
               LOGON_NEXT_SECONDS, "logon flood: next message logged", fmt="%.2f")
    if flood["next_error"]:
        print("  next message: %s" % flood["next_error"])
    if not flood["alive"]:
        print("  the program ended during the run")


def spread(values):
    values = sorted(values)
    return "%.1f" % values[0] if len(values) == 1 else "%.1f-%.1f" % (values[0], values[-1])


def report_streams(streams, count):
    """What became of the flood's streams, as their sender saw it."""
    whole = [s for s in streams if s["error"] is None]
    print("  streams: %d of %d read whole and closed by the program after %s s" % (
        len(whole), count, spread([s["closed"] for s in whole]) if whole else "-"))
    failures = {}
    for s in streams:
        if s["error"]:
            failures.setdefault((s["error"], s["stage"]), []).append(s["failed"])
    for (error, stage), times in sorted(failures.items()):
        print("           %d ended by %s while the sender was at %s, after %s s" % (
            len(times), error, stage, spread(times)))
    if len(streams) < count:
        print("           %d still open when the run ended" % (count - len(streams)))


def report_message(report, args, flood, idle):
    print("\n== Message flood: %d messages of %d MiB (%d bytes each) at once over TCP ==" %
          (args.messages, args.message_mib, flood["body_bytes"]))
    print("  observed %.1f s from the program's logon; longest stall before the flood: %s ms" %
          (flood["seconds"], flood["stall_before"]))
    report_streams(flood["streams"], args.messages)
    if flood["all_logged_after"] is not None:
        print("  the last flood row was logged %.1f s after the streams began" %
              flood["all_logged_after"])
    header()
    report.row("peak resident (VmHWM)", flood["hwm"], idle["hwm"], "MiB", MESSAGE_RESIDENT_MIB,
               "message flood: peak resident memory")
    report.row("peak resident (100 ms samples)", flood["rss_peak"], idle["rss_peak"], "MiB")
    report.row("resident at the end", flood["rss_end"], idle["rss_end"], "MiB")
    report.row("longest window-thread stall", flood["stall"], idle["stall"], "ms", fmt="%d")
    report.row("next message logged after", flood["next"], idle["next"], "s", fmt="%.2f")
    if flood["next_error"]:
        print("  next message: %s" % flood["next_error"])
    report.count_goal("messages logged", "%d of %d (goal: all %d)" % (
        flood["logged"], args.messages, args.messages), flood["logged"] >= args.messages)
    if not flood["alive"]:
        print("  the program ended during the run")


def idle_for(program, seconds, next_seconds):
    figures = program.figures(seconds)
    figures["next"] = next_seconds
    return figures


def run(args):
    scratch = tempfile.mkdtemp(prefix="brevio-flood-")
    netns._leftovers.append(scratch)  # removed on SIGTERM too
    try:
        with Network(2) as net:
            bench = Bench(args, net, scratch)
            try:
                results = {}
                if args.scenario in ("logon", "both"):
                    print("logon flood ...", flush=True)
                    results["logon"] = bench.logon_flood()
                if args.scenario in ("message", "both"):
                    print("message flood ...", flush=True)
                    results["message"] = bench.message_flood()
                longest = max(r["seconds"] for r in results.values())
                print("idle baseline for %.1f s ..." % longest, flush=True)
                idle_program, idle_next, idle_error = bench.idle(longest)
                if idle_error:
                    print("note: the idle program's message was not logged: %s" % idle_error)
            finally:
                bench.end_helpers()
        print("\nBrevio: %s (the window program, offscreen, default settings)" % bench.brevio)
        print("baseline: the same program idle for as long as each run, from its logon")
        report = Report()
        if "logon" in results:
            flood = results["logon"]
            report_logon(report, args, flood, idle_for(idle_program, flood["seconds"], idle_next))
        if "message" in results:
            flood = results["message"]
            report_message(report, args, flood,
                           idle_for(idle_program, flood["seconds"], idle_next))
        missed = [text for name, passed, text in report.goals if not passed]
        missed_names = [name for name, passed, text in report.goals if not passed]
        print()
        if missed:
            print("summary: %d of %d goals met; missed: %s" % (
                len(report.goals) - len(missed), len(report.goals),
                "; ".join("%s %s" % (n, t) for n, t in zip(missed_names, missed))))
        else:
            print("summary: all %d goals met" % len(report.goals))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build/dev/bin",
                        help="folder of the built Brevio (default build/dev/bin)")
    parser.add_argument("--scenario", choices=("logon", "message", "both"), default="both")
    parser.add_argument("--logons", type=int, default=20000)
    parser.add_argument("--logon-seconds", type=float, default=1.0)
    parser.add_argument("--logon-window", type=float, default=15.0,
                        help="seconds watched from the first logon datagram")
    parser.add_argument("--messages", type=int, default=16)
    parser.add_argument("--message-mib", type=int, default=60)
    parser.add_argument("--message-timeout", type=float, default=300.0,
                        help="seconds the message flood may take at most")
    parser.add_argument("--role", choices=sorted(ROLES), help=argparse.SUPPRESS)
    parser.add_argument("--target", help=argparse.SUPPRESS)
    parser.add_argument("--own", help=argparse.SUPPRESS)
    parser.add_argument("--timeout", type=float, default=60.0, help=argparse.SUPPRESS)
    parser.add_argument("--count", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--sources", help=argparse.SUPPRESS)
    parser.add_argument("--seconds", type=float, help=argparse.SUPPRESS)
    parser.add_argument("--mib", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.role:
        return ROLES[args.role](args)
    if not os.access(os.path.join(args.build, "Brevio"), os.X_OK):
        parser.error("no Brevio in %s (give --build)" % args.build)
    reason = netns.unavailable_reason()
    if reason:
        print("skipped: %s" % reason)
        return netns.SKIP
    try:
        run(args)
    except (RuntimeError, netns.WaitTimeout) as error:
        print("benchmark failed: %s" % error)
        return 1
    except KeyboardInterrupt:
        print("interrupted; namespaces and programs removed")
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
