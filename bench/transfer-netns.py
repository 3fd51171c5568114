#!/usr/bin/env python3
"""Throughput of a file batch between two peers in network namespaces, against socat copying
the same number of bytes over TCP on the same path (same namespaces, veths and bridge, source
and target in the same folder) in the same run.

Usage (as root):
  transfer-netns.py [--bench PATH/bench_transfer] [--cli PATH/brevio-cli] [--mib 1024] [--runs 3]

Every run does, in turn:
  socat     raw TCP copy with 64 KiB buffers (the program's block buffer size), from the start of
            the sending socat until the receiving socat has written the last byte and ended;
  brevio    (with --cli) brevio-cli send-files to a peer that accepts automatically, from the
            command until the receiving peer reports the stored batch (request and reply
            included);
and with --bench, bench_transfer runs once with its "serve" role in the receiving namespace and
its "send" role in the sending one (its batch and its own plain copy, timed on the sending side).
Prints the best time of each and the ratio of each batch's throughput to socat's.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import netns  # noqa: E402
from netns import Network, Peer, event_is  # noqa: E402

SOCAT_PORT = 7710


def make_source(path, mib):
    chunk = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(chunk)


def run_socat(net, source, target):
    receiver = subprocess.Popen(["ip", "netns", "exec", net.namespace(2),
                                 "socat", "-u", "-b65536", "TCP-LISTEN:%d,reuseaddr" % SOCAT_PORT,
                                 "OPEN:%s,creat,trunc,wronly" % target])
    # The listener is up once its port shows in the namespace.
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        listening = subprocess.run(["ip", "netns", "exec", net.namespace(2), "ss", "-ltnH",
                                    "sport = :%d" % SOCAT_PORT], stdout=subprocess.PIPE, text=True)
        if listening.stdout.strip():
            break
        time.sleep(0.05)
    start = time.monotonic()
    sender = subprocess.run(["ip", "netns", "exec", net.namespace(1), "socat", "-u", "-b65536",
                             "OPEN:%s" % source, "TCP:%s:%d" % (net.address(2), SOCAT_PORT)])
    receiver.wait(600)
    elapsed = time.monotonic() - start
    if sender.returncode != 0 or receiver.returncode != 0:
        raise RuntimeError("socat failed")
    return elapsed


def run_brevio(sender, receiver, source):
    mark = receiver.mark()
    start = time.monotonic()
    sender.command("send-files %s %s" % (receiver.address, source))
    files = receiver.wait_for(event_is("files", computer=sender.computer), 600, since=mark)
    elapsed = files["_at"] - start
    if files["names"] != [os.path.basename(source)]:
        raise RuntimeError("unexpected batch: %r" % files)
    return elapsed


def run_bench(bench, net, mib, runs):
    """bench_transfer across the namespaces; returns its summary line."""
    port = 7720
    server = subprocess.Popen(["ip", "netns", "exec", net.namespace(2), bench, "--role", "serve",
                               "--address", net.address(2), "--port", str(port),
                               "--size-mib", str(mib)],
                              stdout=subprocess.PIPE, text=True)
    try:
        server.stdout.readline()  # "serving: ..." once both listeners are up
        sender = subprocess.run(["ip", "netns", "exec", net.namespace(1), bench, "--role", "send",
                                 "--address", net.address(2), "--port", str(port),
                                 "--size-mib", str(mib), "--runs", str(runs)],
                                stdout=subprocess.PIPE, text=True, timeout=1800)
    finally:
        server.terminate()
        server.wait(30)
    if sender.returncode != 0:
        raise RuntimeError("bench_transfer failed: %s" % sender.stdout)
    return sender.stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli")
    parser.add_argument("--bench")
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    if not args.cli and not args.bench:
        parser.error("give --cli, --bench or both")
    reason = netns.unavailable_reason()
    if reason:
        print("skipped: %s" % reason)
        return netns.SKIP
    if shutil.which("socat") is None:
        print("skipped: socat is not installed")
        return netns.SKIP

    work = tempfile.mkdtemp(prefix="brevio-transfer-")
    try:
        source = os.path.join(work, "payload.bin")
        make_source(source, args.mib)
        size = os.path.getsize(source)
        mib = size / (1 << 20)
        with Network(2) as net:
            peers = []
            if args.cli:
                sender = Peer(os.path.abspath(args.cli), net, 1)
                receiver = Peer(os.path.abspath(args.cli), net, 2, args=["--auto-accept"])
                peers = [sender, receiver]
            try:
                if peers:
                    sender.wait_for(lambda e: e.get("event") in ("online", "changed") and
                                    e.get("computer") == receiver.computer, 15)
                    stored = os.path.join(receiver.files_folder(sender), "payload.bin")
                socat_target = os.path.join(work, "socat-copy.bin")
                brevio_times, socat_times = [], []
                for run in range(args.runs):
                    socat_times.append(run_socat(net, source, socat_target))
                    if os.path.getsize(socat_target) != size:
                        raise RuntimeError("socat copy has the wrong size")
                    os.remove(socat_target)
                    line = "run %d: socat %.2f s" % (run + 1, socat_times[-1])
                    if peers:
                        brevio_times.append(run_brevio(sender, receiver, source))
                        if os.path.getsize(stored) != size:
                            raise RuntimeError("stored file has the wrong size")
                        os.remove(stored)
                        line += ", brevio-cli %.2f s" % brevio_times[-1]
                    print(line, flush=True)
            finally:
                for peer in peers:
                    peer.stop()
                    peer.cleanup()
            bench_line = run_bench(os.path.abspath(args.bench), net, args.mib,
                                   args.runs) if args.bench else None
        best_socat = min(socat_times)
        print("payload: %d MiB, best of %d runs" % (mib, args.runs))
        print("socat (raw TCP copy, 64 KiB buffers): %6.2f s  %7.1f MiB/s" %
              (best_socat, mib / best_socat))
        if brevio_times:
            best = min(brevio_times)
            print("brevio-cli file batch:                %6.2f s  %7.1f MiB/s" % (best, mib / best))
            print("ratio brevio-cli / socat throughput: %.2f" % (best_socat / best))
        if bench_line:
            print("bench_transfer across the namespaces:\n  " +
                  bench_line.replace("\n", "\n  "))
            rates = re.search(r"plain copy (\d+) MiB/s, batch (\d+) MiB/s", bench_line)
            if rates:
                print("ratio bench_transfer batch / socat throughput: %.2f" %
                      (float(rates.group(2)) / (mib / best_socat)))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
