#!/usr/bin/env python3
"""The Debian package: built by cpack from a build tree, unpacked with `dpkg -x` into a temporary
root, and run from there as a system-wide installation.

Usage: test_package.py --build-dir BUILD [--cpack PATH]

It checks the package's control data and files, runs `brevio-cli --help`, a message exchange
between two peers (network namespaces) and the window program (offscreen, against a peer) from
the unpacked root with fresh user data folders, checks that they wrote their data there and
nothing inside the root, and runs
desktop-file-validate, appstreamcli validate --no-net and lintian (errors fail, warnings are
printed). Exits with 77 (skipped) where dpkg-deb is missing or namespaces cannot be used.
"""

import argparse
import glob
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import netns  # noqa: E402
from netns import JsonProcess, Network, event_is  # noqa: E402

BUILD = None
CPACK = "cpack"
STEP = 15.0
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def run(*args, env=None, cwd=None):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, env=env, cwd=cwd)


def snapshot(root):
    """Every path below `root` with its kind, size and modification time."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            entries[os.path.relpath(path, root)] = (info.st_mode, info.st_size, info.st_mtime_ns)
    return entries


def files_below(root):
    return sorted(os.path.relpath(os.path.join(folder, name), root)
                  for folder, _, files in os.walk(root) for name in files)


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="brevio-package-")
        built = run(CPACK, "-G", "DEB", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                    "-B", os.path.join(cls.scratch, "out"))
        if built.returncode != 0:
            raise AssertionError("cpack failed:\n" + built.stdout)
        debs = glob.glob(os.path.join(cls.scratch, "out", "brevio_*.deb"))
        if len(debs) != 1:
            raise AssertionError("expected one brevio_*.deb, found %s\n%s" % (debs, built.stdout))
        cls.deb = debs[0]
        cls.root = os.path.join(cls.scratch, "root")
        unpacked = run("dpkg", "-x", cls.deb, cls.root)
        if unpacked.returncode != 0:
            raise AssertionError("dpkg -x failed:\n" + unpacked.stdout)
        cls.program = os.path.join(cls.root, "usr", "lib", "brevio")
        cls.cli = os.path.join(cls.root, "usr", "bin", "brevio-cli")
        cls.before = snapshot(cls.root)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).stdout.strip()

    def user_env(self, name, computer="PEER1"):
        """The environment of a user whose data folders are fresh and outside the root."""
        home = os.path.join(self.scratch, "home-" + name)
        os.makedirs(home, exist_ok=True)
        env = {key: value for key, value in os.environ.items() if key != "BREVIO_HOME"}
        env.update({"HOME": home, "XDG_DATA_HOME": os.path.join(home, "data"),
                    "XDG_CONFIG_HOME": os.path.join(home, "config"),
                    "XDG_CACHE_HOME": os.path.join(home, "cache"),
                    "BREVIO_COMPUTERNAME": computer, "BREVIO_LANGID": "1033",
                    "QT_QPA_PLATFORM": "offscreen"})
        return env

    def test_1_control_data_and_files(self):
        self.assertEqual(self.field("Package"), "brevio")
        depends = self.field("Depends")
        for library in ("libqt6core6", "libqt6widgets6", "libqt6network6", "libsodium",
                        "qt6-qpa-plugins", "xdg-utils"):
            self.assertIn(library, depends)
        self.assertIn("avahi-daemon", self.field("Recommends"))
        self.assertIn("samba-common-bin", self.field("Recommends"))
        self.assertIn("qt6-wayland", self.field("Recommends"))
        share = os.path.join(self.root, "usr", "share")
        expected = ["usr/bin/brevio", "usr/bin/brevio-cli", "usr/lib/brevio/brevio-system-install",
                    "usr/share/applications/invalid.brevio.Brevio.desktop",
                    "usr/share/metainfo/invalid.brevio.Brevio.metainfo.xml",
                    "usr/share/man/man1/brevio.1.gz", "usr/share/man/man1/brevio-cli.1.gz",
                    "usr/share/doc/brevio/copyright"]
        expected += ["usr/share/icons/hicolor/%dx%d/apps/brevio.png" % (n, n) for n in ICON_SIZES]
        for path in expected:
            self.assertTrue(os.path.lexists(os.path.join(self.root, path)), path)
        self.assertTrue(os.path.isdir(share))
        self.assertEqual(os.readlink(self.cli), "../lib/brevio/brevio-cli")
        # The package's program folder holds what a plain install lays into a program folder.
        plain = os.path.join(self.scratch, "plain")
        installed = run("cmake", "--install", BUILD, "--prefix", plain)
        self.assertEqual(installed.returncode, 0, installed.stdout)
        packaged = [f for f in files_below(self.program) if f != "brevio-system-install"]
        self.assertEqual(packaged, files_below(plain))

    def test_2_help_and_a_message_exchange_write_only_user_data(self):
        helped = run(self.cli, "--help", env=self.user_env("help"))
        self.assertEqual(helped.returncode, 0, helped.stdout)
        self.assertIn("Usage: brevio-cli COMMAND", helped.stdout)
        # A fresh user has no chat log yet, and is told where it will be.
        fresh = self.user_env("fresh")
        rows = run(self.cli, "log", "list", "--type", "single", env=fresh)
        self.assertEqual(rows.returncode, 1, rows.stdout)
        self.assertIn(os.path.join(fresh["XDG_DATA_HOME"], "Brevio", "ChatDB", "chatlog.db"),
                      rows.stdout)

        reason = netns.unavailable_reason()
        if reason:
            self.skipTest(reason)
        with Network(2) as net:
            peers = []
            for i in (1, 2):
                env = self.user_env("peer%d" % i, "PEER%d" % i)
                own = {k: v for k, v in env.items() if os.environ.get(k) != v}
                workdir = os.path.join(self.scratch, "work%d" % i)
                os.makedirs(workdir)
                peer = JsonProcess("PEER%d" % i, net.namespace(i),
                                   [self.cli, "listen", "--nickname", "user%d" % i, "--quiet"],
                                   own, workdir=workdir)
                self.addCleanup(peer.stop)
                peers.append(peer)
            sender, receiver = peers
            sender.wait_for(lambda e: e.get("event") in ("online", "changed") and
                            e.get("computer") == "PEER2", STEP)
            sender.command("send %s from the package" % net.address(2))
            message = receiver.wait_for(event_is("message", computer="PEER1"), STEP)
            self.assertEqual(message["text"], "from the package")
            sender.wait_for(event_is("sent", ok=True), STEP)
            for peer in peers:
                peer.stop()
        # The user data lives in $XDG_DATA_HOME/Brevio; the chat log is read back from there.
        receiver_env = self.user_env("peer2", "PEER2")
        data = os.path.join(receiver_env["XDG_DATA_HOME"], "Brevio")
        self.assertTrue(os.path.isdir(os.path.join(data, "ChatDB")), files_below(data))
        rows = run(self.cli, "log", "list", "--type", "single", env=receiver_env)
        self.assertEqual(rows.returncode, 0, rows.stdout)
        self.assertIn("from the package", rows.stdout)

    def test_2b_the_window_program_keeps_its_data_in_the_user_data_folder(self):
        reason = netns.unavailable_reason()
        if reason:
            self.skipTest(reason)
        env = self.user_env("window", "PEER1")
        own = ["%s=%s" % (k, v) for k, v in env.items() if os.environ.get(k) != v]
        with Network(2) as net:
            listener_env = self.user_env("listener", "PEER2")
            workdir = os.path.join(self.scratch, "work-listener")
            os.makedirs(workdir)
            listener = JsonProcess("PEER2", net.namespace(2), [self.cli, "listen", "--quiet"],
                                   {k: v for k, v in listener_env.items()
                                    if os.environ.get(k) != v}, workdir=workdir)
            self.addCleanup(listener.stop)
            output = open(os.path.join(self.scratch, "window.txt"), "wb")
            self.addCleanup(output.close)
            window = subprocess.Popen(
                ["ip", "netns", "exec", net.namespace(1), "env"] + own +
                [os.path.join(self.root, "usr", "bin", "brevio"), "-min"],
                stdout=output, stderr=subprocess.STDOUT, cwd=env["HOME"])
            self.addCleanup(lambda: window.poll() is None and window.kill())
            # Logged on from the package, then closed as a session end closes it.
            listener.wait_for(lambda e: e.get("event") in ("online", "changed") and
                              e.get("computer") == "PEER1", STEP * 2)
            window.send_signal(signal.SIGTERM)
            window.wait(STEP)
            listener.stop()
        data = os.path.join(env["XDG_DATA_HOME"], "Brevio")
        written = files_below(data)
        for name in ("Config.ini", "UserGroup.ini", "ChatDB/chatlog.db"):
            self.assertIn(name, written)

    def test_3_nothing_is_written_inside_the_installation(self):
        # Runs after the others (unittest sorts by name): whatever they started wrote nothing.
        after = snapshot(self.root)
        changed = sorted(path for path in set(after) | set(self.before)
                         if after.get(path) != self.before.get(path))
        self.assertEqual(changed, [])

    def test_4_validators(self):
        desktop = glob.glob(os.path.join(self.root, "usr/share/applications/*.desktop"))
        metainfo = glob.glob(os.path.join(self.root, "usr/share/metainfo/*.xml"))
        self.assertEqual((len(desktop), len(metainfo)), (1, 1))
        for tool in ("desktop-file-validate", "appstreamcli", "lintian"):
            self.assertIsNotNone(shutil.which(tool), "%s is missing: run scripts/setup.sh" % tool)
        validated = run("desktop-file-validate", desktop[0])
        self.assertEqual(validated.returncode, 0, validated.stdout)
        print(validated.stdout, end="")
        validated = run("appstreamcli", "validate", "--no-net", "--pedantic", metainfo[0])
        print(validated.stdout, end="")
        self.assertEqual(validated.returncode, 0, validated.stdout)
        linted = run("lintian", "--allow-root", "--tag-display-limit", "0", self.deb)
        print(linted.stdout, end="")
        errors = [line for line in linted.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], linted.stdout)


def main():
    global BUILD, CPACK
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--cpack", default="cpack")
    args, rest = parser.parse_known_args()
    BUILD = os.path.abspath(args.build_dir)
    CPACK = args.cpack
    # The programs must find their folders as an installed copy does.
    os.environ.pop("BREVIO_HOME", None)
    if shutil.which("dpkg-deb") is None or shutil.which("dpkg-shlibdeps") is None:
        print("skipped: dpkg-deb and dpkg-shlibdeps (dpkg-dev) are needed")
        sys.exit(netns.SKIP)
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
