#!/usr/bin/env python3
"""Throughput of a file batch between two peers in network namespaces, against socat copying
the same bytes over TCP on the same path (same namespaces, veths and bridge, source and target in
the same folder) in the same run.

Usage (as root):
  transfer-netns.py [--bench PATH/bench_transfer] [--cli PATH/brevio-cli] [--mib 1024] [--runs 3]
                    [--socat-buffer BYTES] [--many-files N [--file-kib 4]]

A file of 6 GiB between two brevio-cli peers (both take large files, so it travels with its
SHA-256, which the receiver checks) against socat with 1 MiB buffers:
  transfer-netns.py --cli PATH/brevio-cli --mib 6144 --runs 1 --socat-buffer 1048576
The stored file's SHA-256 is compared with the source's after each run (outside the timing).

One big file (the default): a file of --mib MiB. Every run does, in turn:
  socat     raw TCP copy with --socat-buffer byte buffers (default 65536, the program's block
            buffer size), from the start of the sending socat until the receiving socat has
            written the last byte and ended;
  brevio    (with --cli) brevio-cli send-files to a peer that accepts automatically, from the
            command until the receiving peer reports the stored batch (request and reply
            included);
and with --bench, bench_transfer runs once with its "serve" role in the receiving namespace and
its "send" role in the sending one (its batch and its own plain copy, timed on the sending side).

Many small files (--many-files N, needs --cli): N files of --file-kib KiB in one folder. Every
run does, in turn:
  tar|socat "tar c" of the folder piped into a sending socat, and a receiving socat piped into
            "tar x" into an empty folder, from the start of the sender until the receiving tar
            has ended;
  brevio    one brevio-cli send-files command naming all N files, timed as above.

Resuming (--kill-at PERCENT, needs --cli, one big file): after the runs, a one-shot
"brevio-cli send-files" of the file is killed once the receiver holds PERCENT of it, and the same
command is run again. Prints how many bytes the sending namespace's interface sent during the
second run, as a share of the file (goal: at most 45 % when killed at 60 %), the offset the
second run resumed at, and whether the stored file's SHA-256 equals the source's:
  transfer-netns.py --cli PATH/brevio-cli --mib 6144 --runs 1 --socat-buffer 1048576 --kill-at 60

Each run also counts the processor seconds both ends used (the socat processes, the two
brevio-cli peers), printed per GiB: where the two ends share few processors, the hashing that the
batch adds on both ends bounds its throughput before the network does.

The runs alternate between the two, so that load from elsewhere hits both alike. Prints the
best and the median time of each and the ratios of the batch's throughput to the baseline's
(best against best, median against median).
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import netns  # noqa: E402
from netns import JsonProcess, Network, Peer, event_is  # noqa: E402
from peer_case import sha256_of  # noqa: E402

SOCAT_PORT = 7710


def make_source(path, mib):
    chunk = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(chunk)


def make_many(folder, count, kib):
    """`count` files of `kib` KiB with distinct contents; returns their paths."""
    os.makedirs(folder)
    paths = []
    for i in range(count):
        path = os.path.join(folder, "f%05d.bin" % i)
        with open(path, "wb") as f:
            f.write(os.urandom(kib << 10))
        paths.append(path)
    return paths


def wait_listening(net, port):
    """Returns once a listener on the port shows in the receiving namespace."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        listening = subprocess.run(["ip", "netns", "exec", net.namespace(2), "ss", "-ltnH",
                                    "sport = :%d" % port], stdout=subprocess.PIPE, text=True)
        if listening.stdout.strip():
            return
        time.sleep(0.05)


# Processor seconds the copies of each kind used, summed over the runs.
CPU_SECONDS = {"baseline": 0.0, "brevio": 0.0}


def wait_with_usage(process):
    """Waits for a child; its exit status and the processor seconds it (and the program it ran,
    which `ip netns exec` execs) used."""
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, usage.ru_utime + usage.ru_stime


def timed_pair(net, receive, send):
    """Starts `receive` (argv) in the receiving namespace and, once it listens, `send` in the
    sending one; the time from the start of the sender until the receiver has ended. A pipeline
    runs in "sh -c": its processor time counts as the shell's children."""
    os.sync()
    receiver = subprocess.Popen(["ip", "netns", "exec", net.namespace(2)] + receive)
    wait_listening(net, SOCAT_PORT)
    start = time.monotonic()
    sender = subprocess.Popen(["ip", "netns", "exec", net.namespace(1)] + send)
    sent, sender_cpu = wait_with_usage(sender)
    received, receiver_cpu = wait_with_usage(receiver)
    elapsed = time.monotonic() - start
    if sent != 0 or received != 0:
        raise RuntimeError("baseline copy failed")
    CPU_SECONDS["baseline"] += sender_cpu + receiver_cpu
    return elapsed


def run_socat(net, source, target, buffer):
    return timed_pair(
        net,
        ["socat", "-u", "-b%d" % buffer, "TCP-LISTEN:%d,reuseaddr" % SOCAT_PORT,
         "OPEN:%s,creat,trunc,wronly" % target],
        ["socat", "-u", "-b%d" % buffer, "OPEN:%s" % source,
         "TCP:%s:%d" % (net.address(2), SOCAT_PORT)])


def run_tar_socat(net, folder, target, buffer):
    os.makedirs(target)
    return timed_pair(
        net,
        ["sh", "-c", "socat -u -b%d TCP-LISTEN:%d,reuseaddr STDOUT | tar x -C '%s'" %
         (buffer, SOCAT_PORT, target)],
        ["sh", "-c", "tar c -C '%s' . | socat -u -b%d STDIN TCP:%s:%d" %
         (folder, buffer, net.address(2), SOCAT_PORT)])


def cpu_seconds(pid):
    """Processor seconds a running process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_brevio(sender, receiver, paths):
    # What earlier runs left to be written back goes to the disk first, as before the baseline.
    os.sync()
    mark = receiver.mark()
    used = cpu_seconds(sender.process.pid) + cpu_seconds(receiver.process.pid)
    start = time.monotonic()
    sender.command("send-files %s %s" % (receiver.address, " ".join(paths)))
    files = receiver.wait_for(event_is("files", computer=sender.computer), 600, since=mark)
    elapsed = files["_at"] - start
    time.sleep(0.2)  # the sender's end of the batch
    CPU_SECONDS["brevio"] += (cpu_seconds(sender.process.pid) +
                              cpu_seconds(receiver.process.pid) - used)
    if files["names"] != [os.path.basename(p) for p in paths]:
        raise RuntimeError("unexpected batch: %r" % files)
    return elapsed


def tx_bytes(net, i):
    """What namespace i's interface has sent so far, headers included."""
    out = subprocess.run(["ip", "netns", "exec", net.namespace(i), "cat",
                          "/sys/class/net/eth0/statistics/tx_bytes"],
                         capture_output=True, text=True, check=True)
    return int(out.stdout)


def partial_sizes(home):
    sizes = []
    for folder, _, names in os.walk(os.path.join(home, "Files")):
        sizes += [os.path.getsize(os.path.join(folder, n)) for n in names if n.endswith(".part")]
    return sizes


def stored_file(home, name):
    for folder, _, names in os.walk(os.path.join(home, "Files")):
        if name in names:
            return os.path.join(folder, name)
    raise RuntimeError("%s was not stored" % name)


def run_resume(cli, net, receiver, path, kill_at):
    """Kills a one-shot sender once the receiver holds `kill_at` percent of the file, runs it
    again; returns (bytes sent by the second run, offset it resumed at, hashes equal)."""
    size = os.path.getsize(path)
    home = tempfile.mkdtemp(prefix="brevio-resume-sender-")
    env = {"BREVIO_HOME": home, "HOME": home, "BREVIO_COMPUTERNAME": "PEER1",
           "XDG_CONFIG_HOME": os.path.join(home, "config")}
    argv = [cli, "send-files", "--quiet", "--to", receiver.address, path]
    try:
        os.sync()
        first = JsonProcess("first", net.namespace(1), argv, env, workdir=home,
                            stdin=subprocess.DEVNULL)
        while max(partial_sizes(receiver.home), default=0) < size * kill_at // 100:
            if first.process.poll() is not None:
                raise RuntimeError("the first run ended before it was killed")
            time.sleep(0.002)
        first.process.kill()
        first.process.wait()
        first.stop()
        killed_at = max(partial_sizes(receiver.home))
        # The receiver keeps what reached it before it notices the end.
        held = None
        while held != max(partial_sizes(receiver.home), default=0):
            held = max(partial_sizes(receiver.home), default=0)
            time.sleep(0.5)
        os.sync()
        mark = receiver.mark()
        before = tx_bytes(net, 1)
        second = JsonProcess("second", net.namespace(1), argv, env, workdir=home,
                             stdin=subprocess.DEVNULL)
        if second.process.wait(3600) != 0:
            raise RuntimeError("the second run failed: %s" % second.stderr_tail())
        sent = tx_bytes(net, 1) - before
        second.stop()
        done = second.select(event_is("files-sent"))
        resumed = done[-1]["resumed"][0]["offset"] if done and done[-1]["resumed"] else 0
        receiver.wait_for(event_is("files"), 60, since=mark)
        same = sha256_of(stored_file(receiver.home, os.path.basename(path))) == sha256_of(path)
        print("resume: sender killed at %.1f %% of the file; the receiver kept %d bytes" %
              (100.0 * killed_at / size, held))
        return sent, resumed, same
    finally:
        shutil.rmtree(home, ignore_errors=True)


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


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(root, name))
               for root, _, names in os.walk(folder) for name in names)


def report(label, times, mib):
    best, median = min(times), statistics.median(times)
    print("%-38s best %7.2f s %8.1f MiB/s, median %7.2f s %8.1f MiB/s" %
          (label + ":", best, mib / best, median, mib / median))
    return best, median


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli")
    parser.add_argument("--bench")
    parser.add_argument("--mib", type=int, default=1024)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--socat-buffer", type=int, default=65536,
                        help="socat's buffer size in bytes (-b)")
    parser.add_argument("--many-files", type=int, default=0, metavar="N",
                        help="a batch of N small files against tar piped through socat")
    parser.add_argument("--file-kib", type=int, default=4,
                        help="size of each file with --many-files")
    parser.add_argument("--kill-at", type=int, default=0, metavar="PERCENT",
                        help="then kill a sender at PERCENT of the file and run it again")
    args = parser.parse_args()
    if not args.cli and not args.bench:
        parser.error("give --cli, --bench or both")
    if args.many_files and (args.bench or not args.cli):
        parser.error("--many-files needs --cli and does not take --bench")
    if args.kill_at and (args.many_files or not args.cli or not 0 < args.kill_at < 100):
        parser.error("--kill-at needs --cli, one big file and a percent between 1 and 99")
    reason = netns.unavailable_reason()
    if reason:
        print("skipped: %s" % reason)
        return netns.SKIP
    for tool in ["socat"] + (["tar"] if args.many_files else []):
        if shutil.which(tool) is None:
            print("skipped: %s is not installed" % tool)
            return netns.SKIP

    work = tempfile.mkdtemp(prefix="brevio-transfer-")
    try:
        if args.many_files:
            source_folder = os.path.join(work, "many")
            paths = make_many(source_folder, args.many_files, args.file_kib)
            size = folder_bytes(source_folder)
            baseline = "tar|socat (%d byte buffers)" % args.socat_buffer
        else:
            paths = [os.path.join(work, "payload.bin")]
            make_source(paths[0], args.mib)
            size = os.path.getsize(paths[0])
            baseline = "socat (raw TCP copy, %d byte buffers)" % args.socat_buffer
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
                    stored = receiver.files_folder(sender)
                socat_target = os.path.join(work, "socat-copy")
                brevio_times, socat_times = [], []
                source_hash = None
                for run in range(args.runs):
                    if args.many_files:
                        socat_times.append(run_tar_socat(net, source_folder, socat_target,
                                                         args.socat_buffer))
                        copied = folder_bytes(socat_target)
                        shutil.rmtree(socat_target)
                    else:
                        socat_times.append(run_socat(net, paths[0], socat_target,
                                                     args.socat_buffer))
                        copied = os.path.getsize(socat_target)
                        os.remove(socat_target)
                    if copied != size:
                        raise RuntimeError("the baseline copied %d bytes, not %d" % (copied, size))
                    line = "run %d: baseline %.2f s" % (run + 1, socat_times[-1])
                    if peers:
                        brevio_times.append(run_brevio(sender, receiver, paths))
                        if folder_bytes(stored) != size:
                            raise RuntimeError("the stored batch has the wrong size")
                        if not args.many_files:
                            if source_hash is None:
                                source_hash = sha256_of(paths[0])
                            stored_file = os.path.join(stored, os.path.basename(paths[0]))
                            if sha256_of(stored_file) != source_hash:
                                raise RuntimeError("the stored file differs from the source")
                        # An empty folder again, so that no run stores numbered names.
                        shutil.rmtree(stored)
                        line += ", brevio-cli %.2f s" % brevio_times[-1]
                    print(line, flush=True)
                resume = None
                if args.kill_at:
                    # The one-shot senders take the sending namespace's port.
                    sender.stop()
                    resume = run_resume(os.path.abspath(args.cli), net, receiver, paths[0],
                                        args.kill_at)
            finally:
                for peer in peers:
                    peer.stop()
                    peer.cleanup()
            bench_line = run_bench(os.path.abspath(args.bench), net, args.mib,
                                   args.runs) if args.bench else None
        if args.many_files:
            print("payload: %d files of %d KiB (%.1f MiB), %d runs" %
                  (len(paths), args.file_kib, mib, args.runs))
        else:
            print("payload: %d MiB, %d runs" % (mib, args.runs))
        best_socat, median_socat = report(baseline, socat_times, mib)
        if brevio_times:
            best, median = report("brevio-cli file batch", brevio_times, mib)
            print("ratio brevio-cli / baseline throughput: best %.2f, median %.2f" %
                  (best_socat / best, median_socat / median))
            gib = size * args.runs / float(1 << 30)
            print("processor seconds per GiB, both ends together: baseline %.2f, brevio-cli %.2f "
                  "(%d processors here)" % (CPU_SECONDS["baseline"] / gib,
                                            CPU_SECONDS["brevio"] / gib, os.cpu_count()))
        if resume:
            sent, resumed, same = resume
            print("resume: the second run resumed at %d bytes and sent %d bytes, %.1f %% of the "
                  "file (goal: at most 45 %%); stored SHA-256 %s the source's" %
                  (resumed, sent, 100.0 * sent / size, "equals" if same else "DIFFERS FROM"))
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
