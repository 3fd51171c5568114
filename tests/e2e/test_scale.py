#!/usr/bin/env python3
"""Scale test: many headless peers in network namespaces on one bridge.

Usage: test_scale.py --cli PATH/brevio-cli [--peers 60] [--leaving 10]

All peers start at once and log on within about a second; every peer's list must come to hold
all of them, a state change of one must reach all, and the log-off of some (by SIGTERM) must
shrink every remaining list. Prints the time to convergence, the datagrams each peer sent and
the drops its namespace counted, and the peers' peak memory. Exits with 77 (skipped) when not
run as root or when `ip netns` is not available.
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402
from netns import Network, Peer, event_is  # noqa: E402

# How long the whole network may take for one step (generous: CI machines are small and shared).
STEP = 60.0

# The interval at which a peer tries its network self-test again.
RETRY = 10.0

NEIGH = "/proc/sys/net/ipv4/neigh/default/gc_thresh%d"


class NeighbourTable:
    """Raises the kernel's neighbour table limits, which all namespaces share: every peer knows
    every other one, about N*N entries. Restores the old values at the end."""

    def __init__(self, peers):
        self.wanted = {1: 2 * peers * peers, 2: 4 * peers * peers, 3: 8 * peers * peers}
        self.old = {}

    def __enter__(self):
        for n, value in self.wanted.items():
            with open(NEIGH % n) as f:
                self.old[n] = int(f.read())
        for n in (3, 2, 1):
            self._write(n, max(self.old[n], self.wanted[n]))
        return self

    def __exit__(self, *exc):
        for n in (1, 2, 3):
            self._write(n, self.old[n])
        return False

    @staticmethod
    def _write(n, value):
        with open(NEIGH % n, "w") as f:
            f.write(str(value))


def udp_counters(namespace):
    """The UDP counters of /proc/net/snmp seen from inside the namespace."""
    text = netns.run("ip", "netns", "exec", namespace, "cat", "/proc/net/snmp").stdout
    rows = [line.split()[1:] for line in text.splitlines() if line.startswith("Udp:")]
    return {name: int(value) for name, value in zip(rows[0], rows[1])}


def spread(values):
    return "min %d, mean %.1f, max %d" % (min(values), statistics.mean(values), max(values))


class Failure(Exception):
    pass


def check_lists(peers, expected):
    """Asks every peer for its list and checks that each names exactly `expected` (computers)."""
    marks = {p.index: p.mark() for p in peers}
    for peer in peers:
        peer.command("peers")
    for peer in peers:
        peer.wait_for(event_is("peer"), STEP, since=marks[peer.index], count=len(expected))
    time.sleep(0.3)
    for peer in peers:
        names = sorted(e["computer"] for e in peer.select(event_is("peer"), marks[peer.index]))
        if names != sorted(expected):
            raise Failure("%s lists %d peers, expected %d: missing %s, extra %s" % (
                peer.name, len(names), len(expected), sorted(set(expected) - set(names)),
                sorted(set(names) - set(expected))))


def wait_all(peers, predicates_of, since, what):
    """Waits until every peer saw the events `predicates_of(peer)` describes; returns the time
    of the last of them."""
    last = 0.0
    deadline = time.monotonic() + STEP
    for peer in peers:
        for predicate in predicates_of(peer):
            try:
                event = peer.wait_for(predicate, max(0.1, deadline - time.monotonic()),
                                      since=since.get(peer.index, 0))
            except netns.WaitTimeout as error:
                raise Failure("%s: %s" % (what, str(error)[:3000]))
            last = max(last, event["_at"])
    return last


def counters(network, peers):
    return {p.index: udp_counters(network.namespace(p.index)) for p in peers}


def report_datagrams(title, before, after, peers):
    """Prints the datagrams each peer sent and received between two readings, and the drops."""
    def delta(peer, name):
        return after[peer.index][name] - (before[peer.index][name] if before else 0)
    sent = [delta(p, "OutDatagrams") for p in peers]
    received = [delta(p, "InDatagrams") for p in peers]
    dropped = sum(delta(p, "RcvbufErrors") + delta(p, "InErrors") + delta(p, "SndbufErrors")
                  for p in peers)
    print("%-14s datagrams sent per peer %s; received per peer %s; dropped %d" % (
        title, spread(sent), spread(received), dropped))
    return dropped


def start_together(cli, network, count):
    """Starts `count` peers that send their logon at about the same moment.

    Starting 60 programs takes seconds on a small machine. So the network self-test that comes
    before the logon is held back until all are up: it cannot leave while 255.255.255.255 is
    unreachable, and each peer tries it again 10 s after its first try. Once all have failed
    once they are stopped, the route is put back, and when they continue together their retry
    is overdue and runs at once in all of them."""
    for i in range(1, count + 1):
        netns.run("ip", "-n", network.namespace(i), "route", "add", "unreachable",
                  "255.255.255.255/32")
    peers = []
    started = time.monotonic()
    for i in range(1, count + 1):
        peers.append(Peer(cli, network, i))
    failed = max(p.wait_for(event_is("error"), STEP)["_at"] for p in peers)
    print("%d peers started in %.2f s" % (count, failed - started))
    # The retry timer starts right after the failure is printed: let it start before stopping.
    time.sleep(0.5)
    for peer in peers:
        peer.process.send_signal(signal.SIGSTOP)
    for i in range(1, count + 1):
        netns.run("ip", "-n", network.namespace(i), "route", "del", "unreachable",
                  "255.255.255.255/32")
    time.sleep(max(0.0, failed + RETRY + 1.0 - time.monotonic()))
    for peer in peers:
        peer.process.send_signal(signal.SIGCONT)
    return peers


def run(cli, count, leaving):
    with NeighbourTable(count), Network(count) as network:
        peers = []
        try:
            peers = start_together(cli, network, count)
            computers = [p.computer for p in peers]

            # Every peer sends its BRV_LOGON right after its network-ready line.
            ready = [p.wait_for(event_is("network-ready"), STEP)["_at"] for p in peers]
            print("logon: all %d peers logged on within %.2f s" % (count, max(ready) - min(ready)))
            converged = wait_all(
                peers, lambda p: [lambda e, c=c: e.get("event") == "online" and
                                  e.get("computer") == c for c in computers], {}, "logon")
            print("convergence: every list holds all %d peers %.2f s after the first logon" %
                  (count, converged - min(ready)))
            check_lists(peers, computers)
            after_logon = counters(network, peers)
            dropped = report_datagrams("logon:", None, after_logon, peers)

            # One peer changes its state.
            marks = {p.index: p.mark() for p in peers}
            changing = peers[0]
            at = time.monotonic()
            changing.command("state busy")
            last = wait_all(peers, lambda p: [event_is("changed", command="state",
                                                       computer=changing.computer,
                                                       state="busy")], marks, "state change")
            print("state change: seen by all %d peers after %.2f s" % (count, last - at))
            after_state = counters(network, peers)
            dropped += report_datagrams("state change:", after_logon, after_state, peers)

            # Some log off by SIGTERM; the others' lists shrink.
            going, staying = peers[count - leaving:], peers[:count - leaving]
            rss = [p.peak_rss_kib() for p in peers]
            marks = {p.index: p.mark() for p in staying}
            at = time.monotonic()
            for peer in going:
                peer.process.send_signal(signal.SIGTERM)
            for peer in going:
                code = peer.process.wait(STEP)
                if code != 0:
                    raise Failure("%s ended with %s: %s" % (peer.name, code, peer.stderr_tail()))
            last = wait_all(staying, lambda p: [event_is("offline", command="logoff",
                                                         computer=g.computer) for g in going],
                            marks, "log-off")
            print("log-off: %d peers left, every other list lost them after %.2f s" %
                  (leaving, last - at))
            check_lists(staying, [p.computer for p in staying])
            after_logoff = counters(network, peers)
            dropped += report_datagrams("log-off (leaving):", after_state, after_logoff, going)
            dropped += report_datagrams("log-off (staying):", after_state, after_logoff, staying)
            report_datagrams("whole run:", None, after_logoff, peers)

            rss = [v for v in rss if v is not None]
            print("peak RSS per peer: min %.1f MiB, mean %.1f MiB, max %.1f MiB; %d peers "
                  "%.0f MiB in all" % (min(rss) / 1024, statistics.mean(rss) / 1024,
                                       max(rss) / 1024, len(rss), sum(rss) / 1024))
            if dropped:
                print("note: %d datagrams were dropped by full socket buffers" % dropped)
        finally:
            for peer in peers:
                if peer.process.poll() is None:
                    peer.process.send_signal(signal.SIGTERM)
            for peer in peers:
                peer.stop()
            reports = [(p.name, p.sanitizer_report()) for p in peers]
            for peer in peers:
                peer.cleanup()
        for name, report in reports:
            if report:
                raise Failure("%s: sanitizer report:\n%s" % (name, report))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--peers", type=int, default=60)
    parser.add_argument("--leaving", type=int, default=10)
    args = parser.parse_args()
    cli = os.path.abspath(args.cli)
    if not os.access(cli, os.X_OK):
        parser.error("no program at %s" % cli)
    reason = netns.unavailable_reason()
    if reason:
        print("skipped: %s" % reason)
        return netns.SKIP
    started = time.monotonic()
    try:
        run(cli, args.peers, args.leaving)
    except (Failure, subprocess.TimeoutExpired) as error:
        print("FAILED: %s" % error)
        return 1
    print("passed in %.1f s" % (time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
