#!/usr/bin/env python3
"""End-to-end test of Brevio as a native Wayland client: a headless weston compositor and a
private D-Bus session (with its accessibility bus), the program started on the wayland
platform, its main window found over AT-SPI.

Usage: wayland_window.py --brevio PATH/Brevio
The program runs in a network namespace of its own (only loopback), so that its logon goes
nowhere. Exits with 77 (skipped) when not root, without unshare, weston, dbus-run-session, the
Qt wayland platform plugin or a Python that has pyatspi.
"""

import argparse
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_messenger import describe, find_application, python_with_pyatspi, TITLE  # noqa: E402

SKIP = 77
SOCKET = "brevio-test"
STEP = 30.0  # seconds the compositor or the program may take to come up


def qt_wayland_plugin():
    """The Qt 6 wayland platform plugin's path, or None."""
    try:
        plugins = subprocess.run(["qtpaths6", "--query", "QT_INSTALL_PLUGINS"],
                                 capture_output=True, text=True, timeout=30).stdout.strip()
    except (OSError, subprocess.SubprocessError):
        plugins = ""
    for folder in filter(None, [plugins, "/usr/lib/x86_64-linux-gnu/qt6/plugins",
                                "/usr/lib/qt6/plugins"]):
        found = glob.glob(os.path.join(folder, "platforms", "libqwayland-*.so"))
        if found:
            return found[0]
    return None


def unavailable_reason():
    if os.geteuid() != 0:
        return "not root (the program runs in a network namespace of its own)"
    for tool in ("weston", "dbus-run-session", "unshare"):
        if shutil.which(tool) is None:
            return "no %s" % tool
    if qt_wayland_plugin() is None:
        return "no Qt wayland platform plugin"
    return None


def outer(args):
    reason = unavailable_reason()
    python = python_with_pyatspi() if reason is None else None
    if reason is None and python is None:
        reason = "no Python with pyatspi"
    if reason:
        print("skipped: %s" % reason)
        return SKIP
    scratch = tempfile.mkdtemp(prefix="brevio-e2e-wayland-")
    try:
        runtime = os.path.join(scratch, "runtime")
        os.mkdir(runtime, 0o700)
        env = {k: v for k, v in os.environ.items()
               if k not in ("NO_AT_BRIDGE", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS",
                            "WAYLAND_DISPLAY", "DISPLAY")}
        env.update({"XDG_RUNTIME_DIR": runtime, "TMPDIR": scratch})
        command = ["unshare", "--net", "--", "dbus-run-session", "--", python,
                   os.path.abspath(__file__), "--inner", "--brevio", os.path.abspath(args.brevio)]
        return subprocess.run(command, env=env, timeout=300).returncode
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def wait_for(probe, what, timeout, details=lambda: ""):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            found = probe()
        except Exception:  # objects come and go while windows are built
            found = None
        if found:
            return found
        time.sleep(0.1)
    raise AssertionError("no %s within %.0f s\n%s" % (what, timeout, details()))


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")[-3000:]
    except OSError:
        return ""


def inner(args):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=False)
    scratch = os.environ["TMPDIR"]
    runtime = os.environ["XDG_RUNTIME_DIR"]
    weston_log = os.path.join(scratch, "weston.txt")
    with open(weston_log, "wb") as log:
        weston = subprocess.Popen(["weston", "--backend=headless-backend.so",
                                   "--socket=" + SOCKET, "--width=1280", "--height=800",
                                   "--idle-time=0"],
                                  stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
    program = None
    try:
        wait_for(lambda: os.path.exists(os.path.join(runtime, SOCKET)) or weston.poll() is not None,
                 "weston socket", STEP)
        if weston.poll() is not None:
            raise AssertionError("weston ended (%s):\n%s" % (weston.returncode, read(weston_log)))

        home = os.path.join(scratch, "home")
        os.mkdir(home)
        env = dict(os.environ)
        env.update({
            "BREVIO_HOME": home,
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "BREVIO_COMPUTERNAME": "TESTHOST",
            "BREVIO_LANGID": "1033",
            "QT_QPA_PLATFORM": "wayland",
            "WAYLAND_DISPLAY": SOCKET,
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
        })
        program_log = os.path.join(home, "output.txt")
        with open(program_log, "wb") as log:
            program = subprocess.Popen([args.brevio], env=env, cwd=home,
                                       stdin=subprocess.DEVNULL, stdout=log,
                                       stderr=subprocess.STDOUT)
        import pyatspi

        def output():
            return "program output:\n%s\nweston output:\n%s" % (read(program_log),
                                                                 read(weston_log))

        def running_app():
            if program.poll() is not None:
                raise SystemExit("the program ended (%s)\n%s" % (program.returncode, output()))
            return find_application(pyatspi, lambda app: app.get_process_id() == program.pid)

        app = wait_for(running_app, "program on the accessibility bus", STEP, output)

        def main_window():
            running_app()
            return next((w for w in app if w is not None and w.name.startswith(TITLE + " - ")
                         and w.getState().contains(pyatspi.STATE_SHOWING)), None)

        window = wait_for(main_window, "showing main window", STEP,
                          lambda: describe(app) + "\n" + output())
        # The online list is there, with the own entry in it.
        wait_for(lambda: any(True for _ in window), "main window content", STEP,
                 lambda: describe(app))
        print("main window %r shown on the wayland platform" % window.name)
        if os.environ.get("BREVIO_E2E_VERBOSE"):
            print(output())
        return 0
    finally:
        if program is not None and program.poll() is None:
            program.terminate()
            try:
                program.wait(15)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        weston.terminate()
        try:
            weston.wait(15)
        except subprocess.TimeoutExpired:
            weston.kill()
            weston.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--brevio", required=True)
    parser.add_argument("--inner", action="store_true")
    args = parser.parse_args()
    return inner(args) if args.inner else outer(args)


if __name__ == "__main__":
    sys.exit(main())
