#!/usr/bin/env python3
"""End-to-end test of the main window: runs the window test program in the first of three
network namespaces; the program starts brevio-cli peers in the other two itself.

Usage: main_window.py --cli PATH/brevio-cli --test PATH/main_window_e2e [gtest arguments]
Exits with 77 (skipped) when not run as root or when `ip netns` is not available.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402
from netns import Network  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--test", required=True)
    args, rest = parser.parse_known_args()
    reason = netns.unavailable_reason()
    if reason:
        print("skipped: %s" % reason)
        return netns.SKIP
    scratch = tempfile.mkdtemp(prefix="brevio-e2e-mainwindow-")
    try:
        with Network(3) as net:
            env = dict(os.environ)
            env.update({
                "BREVIO_E2E_CLI": os.path.abspath(args.cli),
                "BREVIO_E2E_ADDRESS": net.address(1),
                "BREVIO_E2E_PEERS": ";".join("%s=%s" % (net.namespace(i), net.address(i))
                                             for i in (2, 3)),
                # The test makes a fresh program folder for each case below TMPDIR.
                "TMPDIR": scratch,
                "BREVIO_HOME": os.path.join(scratch, "home"),
                "XDG_CONFIG_HOME": os.path.join(scratch, "config"),
                "HOME": scratch,
                "BREVIO_COMPUTERNAME": "TESTHOST",
                "BREVIO_LANGID": "1033",
                "QT_QPA_PLATFORM": "offscreen",
            })
            command = ["ip", "netns", "exec", net.namespace(1), os.path.abspath(args.test)]
            return subprocess.run(command + rest, env=env, timeout=220).returncode
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
