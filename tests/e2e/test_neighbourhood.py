"""The network neighbourhood through the real core: an Avahi daemon on a private system bus in a
namespace of its own publishes a fixed set of computers (one with a hostile name, one whose host
has no address), and `brevio-cli neighbourhood` must list exactly that set; SMB browsing with
nobody to answer must end with a message, not hang.

Usage: test_neighbourhood.py --cli BREVIO_CLI
Exit 77 (skipped) only without root or `ip netns`; missing daemons are failures.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402

DBUS_CONF = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""

AVAHI_CONF = """[server]
host-name=brvhost
use-ipv4=yes
use-ipv6=no
allow-interfaces=eth0
enable-dbus=yes
ratelimit-interval-usec=0
[wide-area]
enable-wide-area=no
[publish]
publish-addresses=yes
publish-workstation=no
publish-hinfo=no
publish-domain=no
[reflector]
[rlimits]
"""

HOSTILE = "evil\x1b[31m\x07name"
HOSTILE_SHOWN = "evil\\x1b[31m\\x07name"

# Everything runs in one mount namespace inside the network namespace: /run is a tmpfs of its
# own there, so the host's bus and daemon sockets are neither seen nor touched.
SCRIPT = r"""
set -u
exec 2>>"$WORK/daemons.log"
mount -t tmpfs tmpfs /run
mkdir -p /run/dbus /run/avahi-daemon
dbus-daemon --config-file="$WORK/dbus.conf" --nofork --nopidfile &
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
for i in $(seq 50); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.1; done
avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$WORK/avahi.conf" &
for i in $(seq 100); do avahi-browse -a -t -p >/dev/null 2>&1 && break; sleep 0.1; done
avahi-publish -s "brvalpha [00:11:22:33:44:55]" _workstation._tcp 9 &
avahi-publish -s brvalpha _smb._tcp 445 &
avahi-publish -a -R pc-two.local "$PCTWO" &
avahi-publish -s -H pc-two.local PC-TWO _smb._tcp 445 &
avahi-publish -s "$HOSTILE" _workstation._tcp 9 &
avahi-publish -s -H ghost.local GHOST _smb._tcp 445 &
# Until every service is registered.
for i in $(seq 100); do
    [ "$(avahi-browse -t -p -r _smb._tcp 2>/dev/null | grep -c '^=')" -ge 2 ] && break
    sleep 0.1
done
"$CLI" neighbourhood --source avahi --timeout 10 > "$WORK/avahi.jsonl" 2> "$WORK/avahi.err"
echo $? > "$WORK/avahi.rc"
"$CLI" neighbourhood --source smb --timeout 2 > "$WORK/smb.jsonl" 2> "$WORK/smb.err"
echo $? > "$WORK/smb.rc"
kill $(jobs -p) 2>/dev/null
wait
"""


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    args = parser.parse_args()

    reason = netns.unavailable_reason()
    if reason:
        print("skipped: %s" % reason)
        return netns.SKIP
    for tool in ("dbus-daemon", "avahi-daemon", "avahi-publish", "avahi-browse", "unshare"):
        if shutil.which(tool) is None:
            print("FAIL: %s is not installed (scripts/setup.sh installs it)" % tool)
            return 1

    work = tempfile.mkdtemp(prefix="brvt-neighbourhood-")
    try:
        with open(os.path.join(work, "dbus.conf"), "w") as f:
            f.write(DBUS_CONF)
        with open(os.path.join(work, "avahi.conf"), "w") as f:
            f.write(AVAHI_CONF)
        with netns.Network(1) as network:
            pc_two = "10.77.%d.200" % network.subnet
            env = dict(os.environ, WORK=work, CLI=os.path.abspath(args.cli), PCTWO=pc_two,
                       HOSTILE=HOSTILE, BREVIO_HOME=work, HOME=work)
            subprocess.run(["ip", "netns", "exec", network.namespace(1), "unshare", "-m",
                            "bash", "-c", SCRIPT], env=env, timeout=120, check=False)
            failures = []

            # mDNS: the one workgroup and exactly the published computers.
            if open(os.path.join(work, "avahi.rc")).read().strip() != "0":
                failures.append("avahi listing failed: %s" %
                                open(os.path.join(work, "avahi.err")).read())
            events = read_lines(os.path.join(work, "avahi.jsonl"))
            groups = [e["group"] for e in events if e["event"] == "group"]
            computers = sorted((e["name"], e["address"]) for e in events
                               if e["event"] == "computer")
            expected = sorted([("brvalpha", network.address(1)), ("PC-TWO", pc_two),
                               (HOSTILE_SHOWN, network.address(1)), ("GHOST", "")])
            if groups != ["local"]:
                failures.append("groups %r, expected ['local']" % groups)
            if computers != expected:
                failures.append("computers %r, expected %r (all events: %r)" %
                                (computers, expected, events))
            if any(ord(c) < 0x20 for e in events for v in e.values() if isinstance(v, str)
                   for c in v):
                failures.append("a control character reached the output: %r" % events)

            # SMB with nobody to answer: a message, no workgroups, a normal end.
            if open(os.path.join(work, "smb.rc")).read().strip() != "0":
                failures.append("smb listing failed: %s" %
                                open(os.path.join(work, "smb.err")).read())
            smb = read_lines(os.path.join(work, "smb.jsonl"))
            if [e for e in smb if e["event"] == "group"] or \
                    not [e for e in smb if e["event"] == "message" and e["source"] == "SMB"]:
                failures.append("smb without servers gave %r" % smb)

            for failure in failures:
                print("FAIL: %s" % failure)
            if failures:
                print(open(os.path.join(work, "daemons.log"), errors="replace").read()[-4000:])
            if not failures:
                print("ok: %d computers from mDNS, SMB said %r" %
                      (len(computers), [e["text"] for e in smb if e["event"] == "message"]))
            return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
