#!/usr/bin/env python3
"""End-to-end tests of the messenger, file, capture, log and options windows, driven as a person
does: the real Brevio program runs under Xvfb in the first of two network namespaces, a
brevio-cli peer in the other, and the test presses its buttons, types into its editors and reads
its windows through the accessibility bus (AT-SPI).

Usage: gui_messenger.py --cli PATH/brevio-cli --brevio PATH/Brevio [--update PATH/Update]
       [unittest arguments]

The outer run sets up the namespaces and runs itself again inside the first one, which starts
Xvfb there and runs itself a third time under a private D-Bus session (`dbus-run-session`): the
tests, the program and the accessibility bus share that session and that display. Exits with 77 (skipped) when not root, without `ip netns`, without
Xvfb or dbus-run-session, or without a Python that has pyatspi.
"""

import argparse
import glob
import json
import os
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402
from netns import JsonProcess, Network, Peer, event_is  # noqa: E402
from samba_server import SambaServer  # noqa: E402

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PICTURE = os.path.join(SOURCE_DIR, "resources", "Emotions", "0.gif")
STEP = 20.0  # seconds the network and the windows may take for one step
TITLE = "Brevio"


# --- the outer run: namespaces, display, D-Bus session -------------------------------------

def python_with_pyatspi():
    """An interpreter that can import pyatspi (the distribution's one has it), or None."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and os.path.exists(candidate) and subprocess.run(
                [candidate, "-c", "import pyatspi"], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode == 0:
            return candidate
    return None


def x_server_answers(display):
    """Whether a client can connect to the display's socket (the file or the abstract one)."""
    number = display.lstrip(":")
    for address in ("/tmp/.X11-unix/X" + number, "\0/tmp/.X11-unix/X" + number):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
            try:
                client.connect(address)
                return True
            except OSError:
                pass
    return False


def start_xvfb(log_path):
    """Xvfb on a display number of its own that a client can connect to; (process, display).

    The number is chosen here, not by Xvfb: run in a network namespace, Xvfb would find the
    abstract socket of a display in use elsewhere free and take over its socket file. The lock
    file, which every X server takes, keeps the chosen number to one server. "-noreset": by
    default the server resets when its last client leaves (the probe below is one), and a
    client that connects during the reset is refused."""
    first = 300 + os.getpid() % 400
    for number in list(range(first, 700)) + list(range(300, first)):
        if os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists(
                "/tmp/.X11-unix/X%d" % number):
            continue
        read_end, write_end = os.pipe()
        with open(log_path, "ab") as log:
            process = subprocess.Popen(
                ["Xvfb", ":%d" % number, "-displayfd", str(write_end), "-screen", "0",
                 "1280x1024x24", "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            ready = f.readline().strip()  # written once the server listens; empty if it ended
        display = ":%d" % number
        if ready and x_server_answers(display):
            return process, display
        process.kill()
        process.wait()
    with open(log_path, "rb") as log:
        raise RuntimeError("Xvfb did not start:\n" + log.read().decode("utf-8", "replace"))


def outer(args, rest):
    reason = netns.unavailable_reason()
    if reason is None:
        for tool in ("Xvfb", "dbus-run-session"):
            if shutil.which(tool) is None:
                reason = "no %s" % tool
    python = python_with_pyatspi() if reason is None else None
    if reason is None and python is None:
        reason = "no Python with pyatspi"
    if reason:
        print("skipped: %s" % reason)
        return netns.SKIP
    scratch = tempfile.mkdtemp(prefix="brevio-e2e-gui-")
    try:
        with Network(2) as net:
            runtime = os.path.join(scratch, "runtime")
            os.mkdir(runtime, 0o700)
            env = {k: v for k, v in os.environ.items()
                   if k not in ("NO_AT_BRIDGE", "GTK_MODULES", "DBUS_SESSION_BUS_ADDRESS",
                                "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY", "DISPLAY")}
            env.update({
                "XDG_RUNTIME_DIR": runtime,
                "TMPDIR": scratch,
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            })
            peers = "%s=%s" % (net.namespace(2), net.address(2))
            command = ["ip", "netns", "exec", net.namespace(1), python, os.path.abspath(__file__),
                       "--stage", "display", "--cli", os.path.abspath(args.cli),
                       "--brevio", os.path.abspath(args.brevio), "--address", net.address(1),
                       "--peers", peers]
            if args.update:
                command += ["--update", os.path.abspath(args.update)]
            command += rest
            return subprocess.run(command, env=env, timeout=400).returncode
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def display(argv):
    """In the program's namespace: Xvfb there (its abstract socket is then private to the
    namespace), and the tests in a D-Bus session of their own that knows the display."""
    xvfb, name = start_xvfb(os.path.join(os.environ.get("TMPDIR", "/tmp"), "xvfb.txt"))
    try:
        env = dict(os.environ, DISPLAY=name)
        command = ["dbus-run-session", "--", sys.executable, os.path.abspath(__file__)]
        command += argv
        command[command.index("--stage") + 1] = "inner"
        return subprocess.run(command, env=env, timeout=390).returncode
    finally:
        xvfb.terminate()
        xvfb.wait(10)


# --- the inner run: the program, its peers and its accessible tree -------------------------

OPTIONS = None  # the inner run's arguments


class Places:
    """The namespaces and addresses handed over by the outer run, as `Peer` wants them."""

    def __init__(self, own_address, peers):
        self.places = {1: (None, own_address)}
        for i, item in enumerate(peers.split(";"), start=2):
            ns, address = item.split("=")
            self.places[i] = (ns, address)

    def namespace(self, i):
        return self.places[i][0]

    def address(self, i):
        return self.places[i][1]


def has_text(acc):
    try:
        acc.queryText()
        return True
    except NotImplementedError:
        return False


def describe(acc, depth=0, limit=400):
    """The accessible tree below `acc`, one line per object, for failure reports."""
    lines = []

    def walk(node, level):
        if len(lines) >= limit:
            return
        try:
            text = ""
            try:
                t = node.queryText()
                text = " text=%r" % t.getText(0, min(t.characterCount, 80))
            except NotImplementedError:
                pass
            lines.append("%s[%s] %r%s" % ("  " * level, node.getRoleName(), node.name, text))
            for child in node:
                if child is not None:
                    walk(child, level + 1)
        except Exception as error:  # the object went away while it was read
            lines.append("%s(gone: %s)" % ("  " * level, error))

    walk(acc, depth)
    return "\n".join(lines)


def find_application(pyatspi, predicate):
    """The first application on the accessibility bus for which `predicate` holds, or None."""
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and predicate(app):
                return app
        except Exception:  # an application that went away while it was read
            pass
    return None


def window_names(app):
    return [w.name for w in app if w is not None]


def adopt_orphans():
    """Makes this process the parent of every descendant whose own parent ends (a subreaper):
    a program started detached by a program started here can then be waited for, and its exit
    code read, like a child of this process."""
    import ctypes
    libc = ctypes.CDLL(None, use_errno=True)
    pr_set_child_subreaper = 36
    if libc.prctl(pr_set_child_subreaper, 1, 0, 0, 0) != 0:
        error = ctypes.get_errno()
        raise OSError(error, os.strerror(error))


def adopted_children(executables):
    """The pids of this process's children that run one of these executables."""
    wanted = {os.path.realpath(path) for path in executables}
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
            if parent == os.getpid() and os.path.realpath("/proc/%s/exe" % entry) in wanted:
                found.append(int(entry))
        except (OSError, ValueError, IndexError):  # ended meanwhile, or a zombie without exe
            pass
    return found


class Adopted:
    """A child of this process that it did not start itself (see `adopt_orphans`), by its pid:
    the part of `subprocess.Popen` that stopping a program uses."""

    def __init__(self, pid):
        self.pid = pid
        self.returncode = None

    def poll(self):
        if self.returncode is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.returncode = os.waitstatus_to_exitcode(status)
        return self.returncode

    def wait(self, timeout):
        deadline = time.monotonic() + timeout
        while self.poll() is None:
            if time.monotonic() > deadline:
                raise subprocess.TimeoutExpired(str(self.pid), timeout)
            time.sleep(0.1)
        return self.returncode

    def send_signal(self, number):
        if self.poll() is None:
            os.kill(self.pid, number)

    def kill(self):
        self.send_signal(signal.SIGKILL)


class Brevio:
    """The program in this namespace with a fresh program folder, and its accessible tree."""

    def __init__(self, settings=None, env_extra=None, install=None):
        """`install(home)`, when given, fills the fresh program folder and returns the program to
        start in place of the built one."""
        import pyatspi
        self.pyatspi = pyatspi
        self.home = tempfile.mkdtemp(prefix="brevio-e2e-gui-home-")
        if settings:
            with open(os.path.join(self.home, "Config.ini"), "w") as f:
                f.write("[Brevio Settings]\n")
                for key, value in settings.items():
                    f.write("%s=%s\n" % (key, value))
        env = dict(os.environ)
        env.update({
            "BREVIO_HOME": self.home,
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "BREVIO_COMPUTERNAME": "TESTHOST",
            "BREVIO_LANGID": "1033",
            "QT_QPA_PLATFORM": "xcb",
            "QT_ACCESSIBILITY": "1",
        })
        env.update(env_extra or {})
        # In a sanitizer build: the keyboard library under the X connection hands strndup bounded
        # strings without a terminator, which strict string checks take for an overflow.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] = ":".join(
                option for option in env["ASAN_OPTIONS"].split(":")
                if not option.startswith("strict_string_checks")) + ":strict_string_checks=0"
        self.log_path = os.path.join(self.home, "output.txt")
        self._log = open(self.log_path, "wb")
        program = install(self.home) if install else OPTIONS.brevio
        self.process = subprocess.Popen([program], env=env, cwd=self.home,
                                        stdin=subprocess.DEVNULL, stdout=self._log,
                                        stderr=subprocess.STDOUT)
        self.app = self.wait(self._find_app, "the program on the accessibility bus", tree=False)
        # This process runs no event loop that would keep a cache current: every read asks.
        from gi.repository import Atspi
        self.app.set_cache_mask(Atspi.Cache.NONE)

    def _find_app(self):
        return find_application(self.pyatspi, lambda app: app.get_process_id() == self.process.pid)

    @classmethod
    def started_by(cls, parent, predicate, what):
        """A program that `parent`'s program started, in turn or later, with the same program
        folder and output: the first application on the bus for which `predicate` holds. This
        process has become the parent of such programs (see `adopt_orphans`) and stops them
        like its own."""
        self = cls.__new__(cls)
        self.pyatspi = parent.pyatspi
        self.home, self.log_path, self._log = parent.home, parent.log_path, None
        self.process = None
        self.app = None
        self.app = self.wait(lambda: find_application(self.pyatspi, predicate), what, tree=False)
        from gi.repository import Atspi
        self.app.set_cache_mask(Atspi.Cache.NONE)
        self.process = Adopted(self.app.get_process_id())
        return self

    def output(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")[-3000:]
        except OSError:
            return ""

    def wait(self, probe, what, timeout=STEP, tree=True):
        """Polls `probe` until it returns something true; fails with the tree when it does not."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                found = probe()
            except Exception:  # objects come and go while windows are built
                found = None
            if found:
                return found
            if self.process is not None and self.process.poll() is not None:
                raise AssertionError("the program ended (%s) while waiting for %s\n%s" %
                                     (self.process.returncode, what, self.output()))
            if time.monotonic() > deadline:
                raise AssertionError("no %s within %.0f s\naccessible tree:\n%s\noutput:\n%s" % (
                    what, timeout, describe(self.app) if tree and self.app else "(none)",
                    self.output()))
            time.sleep(0.1)

    # Finding things.

    def windows(self):
        return [w for w in self.app if w is not None]

    def window(self, predicate, what):
        return self.wait(lambda: next((w for w in self.windows() if predicate(w.name)), None),
                         "window: " + what)

    def main_window(self):
        return self.window(lambda name: name.startswith(TITLE + " - "), "main window")

    def find(self, root, role, name=None, what=None, showing=True):
        """A descendant of `root` with this role (and name), waited for."""
        pyatspi = self.pyatspi

        def probe():
            def match(acc):
                if acc is None or acc.getRole() != role:
                    return False
                if name is not None and (name(acc.name) if callable(name) else acc.name != name):
                    return False
                return not showing or acc.getState().contains(pyatspi.STATE_SHOWING)
            return pyatspi.findDescendant(root, match)

        return self.wait(probe, what or "%s %r" % (pyatspi.Role(role), name))

    def editor(self, root, name):
        """A text editor or display below `root` by its name. The rich-text ones report
        themselves as labels (static text) whether or not they can be edited, so the Text
        interface finds them, not the role."""
        pyatspi = self.pyatspi

        def probe():
            return pyatspi.findDescendant(root, lambda a: a is not None and a.name == name and
                                          a.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_LABEL)
                                          and has_text(a) and
                                          a.getState().contains(pyatspi.STATE_SHOWING))

        return self.wait(probe, "editor %r" % name)

    def button(self, root, name):
        return self.find(root, self.pyatspi.ROLE_PUSH_BUTTON, name)

    # Doing things.

    def press(self, acc):
        self.wait(lambda: acc.getState().contains(self.pyatspi.STATE_ENABLED),
                  "%r enabled" % acc.name)
        action = acc.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        for wanted in ("Press", "press", "Click", "click", "Toggle", "toggle"):
            if wanted in names:
                action.doAction(names.index(wanted))
                return
        action.doAction(0)

    def click(self, acc, x=None, double=False):
        """A left click (or double-click) on the object, `x` pixels from its left edge (its
        middle without it), through the X server as a mouse would."""
        box = acc.queryComponent().getExtents(self.pyatspi.DESKTOP_COORDS)
        left = box.x + (box.width // 2 if x is None else x)
        self.pyatspi.Registry.generateMouseEvent(left, box.y + box.height // 2,
                                                 "b1d" if double else "b1c")

    def right_click_picture(self, editor):
        """A right click, through the X server, on the first picture of the editor, found as
        the object character that stands for it in the accessible text; its offset."""
        text = editor.queryText()
        offset = self.wait(lambda: text.getText(0, text.characterCount).find("\ufffc") + 1,
                           "a picture in %r" % editor.name) - 1
        x, y, width, height = text.getCharacterExtents(offset, self.pyatspi.DESKTOP_COORDS)
        # The extents of an object character have the height of the line's text but no width:
        # a few pixels right of its left edge is inside the picture.
        self.pyatspi.Registry.generateMouseEvent(x + max(width // 2, 4), y + height // 2, "b3c")
        return offset

    def key(self, character):
        """A key press through the X server, to whichever window has the keyboard."""
        self.pyatspi.Registry.generateKeyboardEvent(ord(character), None,
                                                    self.pyatspi.KEY_SYM)

    def menu_command(self, root, menu, key):
        """Chooses an item of a tool button's menu by its accelerator: the menu's popup is not
        on the accessibility bus, so the key goes through the X server as from the keyboard."""
        button = self.button(root, menu)
        self.click(button)
        self.wait(lambda: button.getState().contains(self.pyatspi.STATE_PRESSED),
                  "the %s menu" % menu)
        self.key(key)

    def open_until_up(self, title, attempt, what=None):
        """Repeats `attempt`, which should open the window or dialog `title`, until it is up,
        and returns it: a pop-up menu that is not up yet lets its accelerator go by."""
        def up():
            if any(w.name == title for w in self.windows()):
                return True
            attempt()
            time.sleep(0.5)
            return any(w.name == title for w in self.windows())

        self.wait(up, what or "the %r window" % title)
        return self.window(lambda name: name == title, title)

    def type_into(self, editor, text):
        editable = editor.queryEditableText()
        editable.setTextContents(text)
        self.wait(lambda: text in self.text_of(editor), "the typed text in %r" % editor.name)

    @staticmethod
    def text_of(acc):
        t = acc.queryText()
        return t.getText(0, t.characterCount)

    def texts(self, root):
        """Every text of the objects below `root`."""
        found = []

        def walk(node):
            try:
                found.append(self.text_of(node))
            except NotImplementedError:
                pass
            for child in node:
                if child is not None:
                    walk(child)

        walk(root)
        return found

    def stop(self):
        """SIGTERM ends the program the orderly way; the exit code."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self._log is not None:
            self._log.close()
        return self.process.returncode

    def cleanup(self):
        shutil.rmtree(self.home, ignore_errors=True)


class GuiTestCase(unittest.TestCase):
    def setUp(self):
        self.places = Places(OPTIONS.address, OPTIONS.peers)

    def start_peer(self, i=2, args=(), env_extra=None):
        peer = Peer(OPTIONS.cli, self.places, i, args=args, env_extra=env_extra)
        self.addCleanup(peer.cleanup)
        self.addCleanup(peer.stop)
        return peer

    def start_brevio(self, env_extra=None, install=None, **settings):
        app = Brevio(settings, env_extra, install)
        self.addCleanup(app.cleanup)
        self.addCleanup(lambda: self.assertEqual(app.stop(), 0, app.output()))
        return app

    def select_listed(self, app, peer):
        """Selects the peer's row in the main window's online list, opening its group first (a
        click on the group's arrow, as the list draws it)."""
        pyatspi = app.pyatspi
        main = app.main_window()
        rows = (pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM)

        def closed_group(acc):
            if acc is None or acc.getRole() not in rows:
                return False
            state = acc.getState()
            return state.contains(pyatspi.STATE_EXPANDABLE) and not state.contains(
                pyatspi.STATE_EXPANDED)

        def listed():
            cell = pyatspi.findDescendant(
                main, lambda a: a is not None and a.getRole() in rows and a.name == peer.nickname)
            if cell is None:
                for group in pyatspi.findAllDescendants(main, closed_group):
                    app.click(group, x=10)  # the arrow left in the row
            return cell

        cell = app.wait(listed, "%s in the online list" % peer.nickname)
        app.click(cell)
        app.wait(lambda: cell.getState().contains(pyatspi.STATE_SELECTED),
                 "%s selected" % peer.nickname)
        return cell

    def chat_with(self, app, peer):
        """The chat window to `peer`, opened from the online list as a user does."""
        self.select_listed(app, peer)
        app.press(app.button(app.main_window(), "MSG"))
        return self.message_window(app, peer.nickname)

    def message_window(self, app, title_part):
        """A message window (it has the "Message" editor) whose title contains `title_part`."""
        pyatspi = app.pyatspi

        def probe():
            for window in app.windows():
                if title_part in window.name and pyatspi.findDescendant(
                        window, lambda a: a is not None and a.name == "Message" and
                        has_text(a)):
                    return window
            return None

        return app.wait(probe, "message window %r" % title_part)

    def choose_file(self, app, title, path):
        """In the file dialog with this title: the path typed as the file name, and accepted."""
        pyatspi = app.pyatspi
        dialog = app.window(lambda name: name == title, "file dialog %r" % title)
        editable = pyatspi.STATE_EDITABLE
        name = app.wait(lambda: pyatspi.findDescendant(
            dialog, lambda a: a is not None and a.getRole() == pyatspi.ROLE_TEXT and
            a.getState().contains(editable) and a.getState().contains(pyatspi.STATE_SHOWING)),
            "the file name field of %r" % title)
        app.type_into(name, path)
        accept = app.wait(lambda: pyatspi.findDescendant(
            dialog, lambda a: a is not None and a.getRole() == pyatspi.ROLE_PUSH_BUTTON and
            a.name in ("Open", "Save", "Choose")), "the accept button of %r" % title)
        app.press(accept)
        app.wait(lambda: all(w.name != title for w in app.windows()), "%r closed" % title)

    def assert_shows(self, app, window, text):
        app.wait(lambda: any(text in t for t in app.texts(window)), "%r shown in %r" %
                 (text, window.name))


class ChatTest(GuiTestCase):
    def test_send_to_selected_peer_and_read_the_reply(self):
        peer = self.start_peer()
        app = self.start_brevio()
        chat = self.chat_with(app, peer)
        app.type_into(app.editor(chat, "Message"), "hello from the window")
        app.press(app.button(chat, "Send"))
        received = peer.wait_for(event_is("message", computer="TESTHOST"), STEP)
        self.assertEqual(received["text"], "hello from the window")

        peer.command("send %s a reply in the chat" % OPTIONS.address)
        self.assert_shows(app, chat, "a reply in the chat")

    def test_classic_mode_opens_the_received_message(self):
        peer = self.start_peer()
        app = self.start_brevio(ChatMode=0, AutoPopupForm=1)
        self.select_listed(app, peer)  # both sides know each other
        peer.command("send %s a classic message" % OPTIONS.address)
        window = self.message_window(app, "Message from")
        self.assert_shows(app, app.editor(window, "Message"),
                          "a classic message")
        app.button(window, "Reply")


class PictureTest(GuiTestCase):
    def scratch(self):
        folder = tempfile.mkdtemp(prefix="brevio-e2e-gui-pictures-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    @staticmethod
    def read(path):
        with open(path, "rb") as f:
            return f.read()

    def test_received_picture_is_saved_from_its_context_menu(self):
        app = self.start_brevio(ChatMode=0, AutoPopupForm=1)
        app.main_window()
        # brevio-cli send alone in the peer's namespace: a listening peer there would hold the
        # port it listens on while it sends.
        # The window can be up before the program's listener: a refused send is tried again.
        deadline = time.monotonic() + STEP
        while True:
            home = self.scratch()
            sender = JsonProcess("send", self.places.namespace(2), [
                OPTIONS.cli, "send", "--quiet", "--nickname", "user2", "--to", OPTIONS.address,
                "--text", "a picture follows", "--picture", PICTURE], {
                    "BREVIO_HOME": home, "HOME": home, "BREVIO_COMPUTERNAME": "PEER2",
                    "XDG_CONFIG_HOME": os.path.join(home, "config"),
                    "QT_QPA_PLATFORM": "offscreen"}, workdir=home, stdin=subprocess.DEVNULL)
            self.addCleanup(sender.stop)
            sender.process.wait(STEP)
            if sender.process.returncode == 0 or time.monotonic() > deadline:
                break
            time.sleep(0.5)
        self.assertEqual(sender.process.returncode, 0, sender.stderr_tail())

        window = self.message_window(app, "Message from")
        shown = app.editor(window, "Message")
        self.assert_shows(app, shown, "a picture follows")
        offset = app.right_click_picture(shown)
        text = shown.queryText()
        app.wait(lambda: text.getNSelections() == 1 and text.getSelection(0) == (
            offset, offset + 1), "the picture selected by the right click")
        # The pop-up menu takes the keyboard once it is up; until the dialog opens, its
        # accelerator is pressed again.
        title = "Save Image as"
        app.open_until_up(title, lambda: app.key("m"))  # "Save I&mage as..."
        target = os.path.join(self.scratch(), "saved picture.gif")
        self.choose_file(app, title, target)
        app.wait(lambda: os.path.exists(target), "the saved picture")
        self.assertEqual(self.read(target), self.read(PICTURE))

    def test_inserted_picture_arrives_byte_identical(self):
        folder = os.path.join(self.scratch(), "received")
        peer = self.start_peer(args=["--save-pictures", folder])
        app = self.start_brevio()
        chat = self.chat_with(app, peer)
        editor = app.editor(chat, "Message")
        app.type_into(editor, "with a picture ")
        app.click(app.button(chat, "Insert Image"))  # its action would wait for the dialog
        self.choose_file(app, "Insert Image", PICTURE)
        app.wait(lambda: "\ufffc" in app.text_of(editor), "the picture in the editor")
        app.press(app.button(chat, "Send"))
        received = peer.wait_for(event_is("message", computer="TESTHOST"), STEP)
        self.assertEqual(received["text"], "with a picture ")
        self.assertEqual([p["type"] for p in received["pictures"]], ["gif"])
        self.assertEqual(self.read(received["pictures"][0]["path"]), self.read(PICTURE))


class BroadcastTest(GuiTestCase):
    def test_broadcast_command_reaches_the_peer(self):
        peer = self.start_peer()
        app = self.start_brevio()
        main = app.main_window()
        self.select_listed(app, peer)
        app.menu_command(main, "Tools", "b")  # "&Broadcast Message..."
        window = self.message_window(app, "Broadcast")
        app.type_into(app.editor(window, "Message"), "to every {\\b computer}")
        app.press(app.button(window, "Send"))
        received = peer.wait_for(event_is("broadcast", computer="TESTHOST"), STEP)
        self.assertEqual(received["text"], "to every {\\b computer}")
        # The body came as the plain text it is, not as RTF.
        self.assertEqual(received["format"], "text")

    def test_a_received_broadcast_shows_exactly_its_text(self):
        peer = self.start_peer()
        app = self.start_brevio(AutoPopupForm=1)
        self.select_listed(app, peer)  # both sides know each other
        peer.command("broadcast plain {\\b text} for all\\nsecond line")
        window = self.message_window(app, "Broadcast message from")
        editor = app.editor(window, "Message")
        expected = "plain {\\b text} for all\nsecond line"
        app.wait(lambda: app.text_of(editor) == expected,
                 "%r shown (shown: %r)" % (expected, app.text_of(editor)))


class ConsoleWindowTest(GuiTestCase):
    """The console message window sends through smbclient to a real Samba server in the peer's
    namespace: two recipients served (by name and by address), one that does not exist."""

    def add_computer(self, app, window, name):
        # The dialog is modal: a click through the X server, so that no accessible action
        # waits for it.
        app.click(app.button(window, "Add"))
        dialog = app.window(lambda n: n == "Choose a computer from windows network.",
                            "the computer dialog")
        app.type_into(app.find(dialog, app.pyatspi.ROLE_TEXT, "Computer name"), name)
        app.press(app.button(dialog, "OK"))
        app.wait(lambda: all(w.name != dialog.name for w in app.windows()), "the dialog closed")

    @staticmethod
    def open_console_window(app, main):
        app.menu_command(main, "Tools", "c")  # "Send &Console Message..."
        return app.window(lambda n: n == "Send Console Message", "the console window")

    @staticmethod
    def console_windows(app):
        return len([w for w in app.windows() if w.name == "Send Console Message"])

    def entries(self, app, window):
        return [(a.name, a.description) for a in app.pyatspi.findAllDescendants(
            window, lambda a: a is not None and a.getRole() == app.pyatspi.ROLE_LIST_ITEM)]

    def test_served_recipients_leave_the_list_and_the_unknown_one_stays_marked(self):
        target = "BRVG%d" % (os.getpid() % 100000)  # of this run only (names are cached)
        missing = "BRVM%d" % (os.getpid() % 100000)
        server = SambaServer(self.places, 2, target)
        self.addCleanup(server.cleanup)
        server.start()
        server.wait_until_found(None)

        app = self.start_brevio()
        main = app.main_window()
        window = self.open_console_window(app, main)
        send = app.button(window, "Send")
        app.type_into(app.find(window, app.pyatspi.ROLE_TEXT, "Message"), "hello from the window")
        self.assertFalse(send.getState().contains(app.pyatspi.STATE_ENABLED))
        for name in (target, missing, self.places.address(2)):
            self.add_computer(app, window, name)
        self.assertEqual([n for n, _ in self.entries(app, window)],
                         [target, missing, self.places.address(2)])

        app.press(send)
        box = app.window(lambda n: n == TITLE, "the error box")
        texts = [a.name for a in app.pyatspi.findAllDescendants(
            box, lambda a: a is not None and a.getRole() == app.pyatspi.ROLE_LABEL)]
        self.assertIn("Can not send console message to: %s" % missing, texts)
        app.press(app.button(box, "OK"))
        self.assertEqual(self.entries(app, window), [(missing, "Error occurred.")])
        self.assertEqual(app.text_of(app.find(window, app.pyatspi.ROLE_TEXT, "Message")),
                         "hello from the window")
        self.assertEqual([text for _, text in server.wait_for_messages(2)],
                         ["hello from the window"] * 2, server.logs())

        app.press(app.button(window, "Close"))
        app.wait(lambda: self.console_windows(app) == 0, "the console window closed")

        # A send that serves every recipient closes the window by itself.
        window = self.open_console_window(app, main)
        app.type_into(app.find(window, app.pyatspi.ROLE_TEXT, "Message"), "hello from the window")
        self.add_computer(app, window, target)
        app.press(app.button(window, "Send"))
        app.wait(lambda: self.console_windows(app) == 0, "the console window closed")
        self.assertEqual(len(server.wait_for_messages(3)), 3)


class PendingTest(GuiTestCase):
    def test_queued_message_waits_in_the_pending_list_and_opens(self):
        peer = self.start_peer()
        app = self.start_brevio(AutoPopupForm=0)
        main = app.main_window()
        self.select_listed(app, peer)
        peer.command("send %s waiting for you" % OPTIONS.address)
        pending = app.find(main, app.pyatspi.ROLE_LIST, "Pending Items")
        app.wait(lambda: pending.childCount > 0, "an item in the pending list")
        app.press(app.button(main, "Open"))
        window = self.message_window(app, peer.nickname)
        self.assert_shows(app, window, "waiting for you")
        app.wait(lambda: pending.childCount == 0 or not pending.getState().contains(
            app.pyatspi.STATE_SHOWING), "the pending list emptied")


class LogManageTest(GuiTestCase):
    def test_a_word_of_a_sent_message_is_found_and_its_entry_shown(self):
        peer = self.start_peer()
        app = self.start_brevio()
        chat = self.chat_with(app, peer)
        app.type_into(app.editor(chat, "Message"), "a xylophone for the log")
        app.press(app.button(chat, "Send"))
        peer.wait_for(event_is("message", computer="TESTHOST"), STEP)
        app.press(app.button(chat, "Close"))
        app.wait(lambda: all(peer.nickname not in w.name for w in app.windows()),
                 "the chat window closed")

        app.menu_command(app.main_window(), "Tools", "l")  # "&Log Management..."
        window = app.window(lambda name: name == "Log Management", "the log window")
        search = app.find(window, app.pyatspi.ROLE_TEXT, "Search")
        entries = app.find(window, app.pyatspi.ROLE_LIST, "Log entries")
        app.type_into(search, "xylophone")
        # The index is checked a few seconds after start; once it is ready the window searches
        # again by itself.
        item = app.wait(lambda: entries[0] if entries.childCount > 0 else None,
                        "the found entry", timeout=2 * STEP)
        app.click(item)
        self.assert_shows(app, app.editor(window, "Log content"), "a xylophone for the log")


class FileTransferTest(GuiTestCase):
    def scratch(self):
        folder = tempfile.mkdtemp(prefix="brevio-e2e-gui-files-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    @staticmethod
    def write(path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    @staticmethod
    def read(path):
        with open(path, "rb") as f:
            return f.read()

    @staticmethod
    def names_below(root):
        return [child.name for child in root if child is not None]

    def file_window(self, app, title_part):
        return app.window(lambda name: name.startswith(title_part), "file window %r" % title_part)

    def test_file_and_folder_from_the_window_reach_the_peer(self):
        source = self.scratch()
        report = self.write(os.path.join(source, "report.txt"), b"quarterly figures")
        docs = os.path.join(source, "Docs")
        self.write(os.path.join(docs, "a.txt"), b"alpha")
        self.write(os.path.join(docs, "sub", "b.bin"), os.urandom(100000))
        peer = self.start_peer(args=["--auto-accept"])
        app = self.start_brevio(CloseAfterSendFile=0)
        main = app.main_window()
        self.select_listed(app, peer)
        # The online list's "File" button, not the menu bar's.
        pyatspi = app.pyatspi
        send_file = app.wait(lambda: pyatspi.findDescendant(
            main, lambda a: a is not None and a.name == "File" and
            a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.parent is not None and
            any(c is not None and c.name == "MSG" for c in a.parent)), "the send-file button")
        app.press(send_file)
        window = self.file_window(app, "Send file(s) to")
        add = app.button(window, "Add")
        app.click(add)  # its action would wait for the dialog
        self.choose_file(app, "Select Files", report)
        # "Add Folder..." is in the button's menu, chosen by its accelerator.
        title = "Please select a folder."

        def add_folder():
            box = add.queryComponent().getExtents(app.pyatspi.DESKTOP_COORDS)
            app.click(add, x=box.width - 4)  # the arrow of the button opens its menu
            time.sleep(0.5)
            app.key("f")  # "Add &Folder..."

        app.open_until_up(title, add_folder)
        self.choose_file(app, title, docs)
        listed = app.find(window, app.pyatspi.ROLE_TREE, "File List")
        app.wait(lambda: any("Zipped Folder: " in n for n in self.names_below(listed)),
                 "the zipped folder in the list")
        app.press(app.button(window, "Send Now"))
        files = peer.wait_for(event_is("files", computer="TESTHOST"), STEP)
        self.assertEqual(files["names"], ["report.txt", "Docs"])
        app.wait(lambda: app.pyatspi.findDescendant(
            window, lambda a: a is not None and a.name == "All sent successfully."),
            "the result in the status bar")
        stored = glob.glob(os.path.join(peer.home, "Files", "From_*(TESTHOST)"))
        self.assertEqual(len(stored), 1, stored)
        self.assertEqual(self.read(os.path.join(stored[0], "report.txt")), b"quarterly figures")
        self.assertEqual(self.read(os.path.join(stored[0], "Docs", "sub", "b.bin")),
                         self.read(os.path.join(docs, "sub", "b.bin")))

    def test_folder_accepted_in_the_request_window_arrives_unpacked(self):
        source = self.scratch()
        docs = os.path.join(source, "Docs")
        self.write(os.path.join(docs, "a.txt"), b"alpha")
        app = self.start_brevio(AutoFileTrans=0, AutoPopupForm=1)
        app.main_window()
        sender = self.start_sender_thread(app, docs)
        try:
            window = app.window(lambda name: name == "Handle Request and Receiving",
                                "request window")
        except AssertionError as error:
            raise AssertionError("%s\nsender:\n%s" % (error, sender.stderr_tail()))
        app.press(app.button(window, "OK"))
        received = self.file_window(app, "File(s) from")
        listed = app.find(received, app.pyatspi.ROLE_TREE, "File List")
        app.wait(lambda: "Docs" in self.names_below(listed), "Docs in the received list")
        stored = os.path.join(app.home, "Files", "From_user2(PEER2)", "Docs", "a.txt")
        self.assertEqual(self.read(stored), b"alpha")
        self.assertFalse(os.path.exists(os.path.join(app.home, "Files", "From_user2(PEER2)",
                                                     "Docs.zip")))
        done = sender.wait_for(event_is("files-sent"), STEP)
        self.assertTrue(done["ok"])

    def test_request_refused_in_the_request_window(self):
        source = self.scratch()
        path = self.write(os.path.join(source, "unwanted.txt"), b"no thanks")
        app = self.start_brevio(AutoFileTrans=0, AutoPopupForm=1)
        app.main_window()
        sender = self.start_sender_thread(app, path)
        window = app.window(lambda name: name == "Handle Request and Receiving", "request window")
        app.press(app.button(window, "Cancel"))
        reply = sender.wait_for(event_is("file-reply"), STEP)
        self.assertFalse(reply["accepted"])
        self.assertFalse(os.path.exists(os.path.join(app.home, "Files", "From_user2(PEER2)")))

    def test_request_window_closed_with_esc_refuses_the_request(self):
        source = self.scratch()
        path = self.write(os.path.join(source, "unasked.txt"), b"not now")
        app = self.start_brevio(AutoFileTrans=0, AutoPopupForm=1)
        app.main_window()
        sender = self.start_sender_thread(app, path)
        title = "Handle Request and Receiving"
        window = app.window(lambda name: name == title, "request window")
        # A click on its text gives the window the keyboard; Esc then goes to it.
        app.click(app.find(window, app.pyatspi.ROLE_LABEL))
        time.sleep(0.5)
        app.pyatspi.Registry.generateKeyboardEvent(0xff1b, None, app.pyatspi.KEY_SYM)  # Escape
        reply = sender.wait_for(event_is("file-reply"), STEP)
        self.assertFalse(reply["accepted"])
        app.wait(lambda: title not in [w.name for w in app.windows()], "the request window gone")
        self.assertFalse(os.path.exists(os.path.join(app.home, "Files", "From_user2(PEER2)")))

    def start_sender_thread(self, app, path):
        """brevio-cli send-files in the peer's namespace once the program listens: a listening
        peer there is seen in its list first and then stopped, so that the sender can take the
        port. The running sender."""
        listening = self.start_peer()
        self.select_listed(app, listening)
        listening.stop()
        deadline = time.monotonic() + STEP
        while True:
            home = self.scratch()
            sender = JsonProcess("send-files", self.places.namespace(2), [
                OPTIONS.cli, "send-files", "--quiet", "--nickname", "user2", "--to",
                OPTIONS.address, path], {
                    "BREVIO_HOME": home, "HOME": home, "BREVIO_COMPUTERNAME": "PEER2",
                    "XDG_CONFIG_HOME": os.path.join(home, "config"),
                    "QT_QPA_PLATFORM": "offscreen"}, workdir=home, stdin=subprocess.DEVNULL)
            self.addCleanup(sender.stop)
            try:
                sender.process.wait(1.0)
            except subprocess.TimeoutExpired:
                return sender  # asking: the request is out
            if time.monotonic() > deadline:
                self.fail("the sender ended at once: %s" % sender.stderr_tail())
            time.sleep(0.5)


class CaptureTest(GuiTestCase):
    """A region of the screen captured from a chat window reaches the peer as a picture with the
    screen's pixels. The screen shows a known tile: the root window's background, set with
    xsetroot, repeats it from the top-left corner of the screen."""

    TILE = 16
    FOREGROUND, BACKGROUND = (255, 0, 0), (0, 0, 255)
    REGION = (1000, 800, 1150, 900)  # left, top, right, bottom: away from the windows

    @classmethod
    def tile_bit(cls, x, y):
        return (x * 3 + y * 5) % 7 < 3

    def expected_pixel(self, x, y):
        set_ = self.tile_bit(x % self.TILE, y % self.TILE)
        return self.FOREGROUND if set_ else self.BACKGROUND

    def set_root_tile(self, folder):
        rows = []
        for y in range(self.TILE):
            for first in range(0, self.TILE, 8):
                rows.append(sum(1 << i for i in range(8) if self.tile_bit(first + i, y)))
        path = os.path.join(folder, "tile.xbm")
        with open(path, "w") as f:
            f.write("#define tile_width %d\n#define tile_height %d\n" % (self.TILE, self.TILE))
            f.write("static unsigned char tile_bits[] = {\n   %s};\n" %
                    ", ".join("0x%02x" % b for b in rows))
        subprocess.run(["xsetroot", "-bitmap", path, "-fg", "#%02x%02x%02x" % self.FOREGROUND,
                        "-bg", "#%02x%02x%02x" % self.BACKGROUND], check=True)

    def test_captured_region_arrives_with_the_pixels_of_the_screen(self):
        if shutil.which("xsetroot") is None:
            self.skipTest("no xsetroot (x11-xserver-utils)")
        from PIL import Image
        scratch = tempfile.mkdtemp(prefix="brevio-e2e-gui-capture-")
        self.addCleanup(shutil.rmtree, scratch, True)
        self.set_root_tile(scratch)
        folder = os.path.join(scratch, "received")
        peer = self.start_peer(args=["--save-pictures", folder])
        app = self.start_brevio(HideWhenCaptureScreen=1)
        pyatspi = app.pyatspi
        chat = self.chat_with(app, peer)
        editor = app.editor(chat, "Message")
        app.type_into(editor, "the screen: ")
        left, top, right, bottom = self.REGION
        for window in app.windows():
            box = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            self.assertFalse(box.x < right and left < box.x + box.width and
                             box.y < bottom and top < box.y + box.height,
                             "%r covers the region" % window.name)

        capture = app.wait(lambda: pyatspi.findDescendant(
            chat, lambda a: a is not None and a.name == "Capture Screen" and
            a.getState().contains(pyatspi.STATE_SHOWING)), "the Capture Screen button")
        app.click(capture, x=8)  # its button part; the arrow at the right opens the menu
        app.window(lambda name: name == "Screen Capture", "the capture overlay")
        registry = pyatspi.Registry
        registry.generateMouseEvent(left, top, "abs")
        time.sleep(0.2)
        registry.generateMouseEvent(left, top, "b1p")
        for i in range(1, 11):
            registry.generateMouseEvent(left + (right - left) * i // 10,
                                        top + (bottom - top) * i // 10, "abs")
            time.sleep(0.05)
        registry.generateMouseEvent(right, bottom, "b1r")
        time.sleep(0.3)
        registry.generateKeyboardEvent(0xff0d, None, pyatspi.KEY_SYM)  # Return
        app.wait(lambda: "\ufffc" in app.text_of(editor), "the captured picture in the editor")
        app.wait(lambda: all(w.name != "Screen Capture" for w in app.windows()),
                 "the overlay closed")

        app.press(app.button(chat, "Send"))
        received = peer.wait_for(event_is("message", computer="TESTHOST"), STEP)
        self.assertEqual(received["text"], "the screen: ")
        self.assertEqual(len(received["pictures"]), 1, received)
        picture = Image.open(received["pictures"][0]["path"]).convert("RGB")
        self.assertEqual(picture.size, (right - left, bottom - top))
        wrong = [(x, y) for y in range(picture.size[1]) for x in range(picture.size[0])
                 if picture.getpixel((x, y)) != self.expected_pixel(left + x, top + y)]
        self.assertEqual(wrong[:10], [], "%d pixels differ" % len(wrong))


class OptionsTest(GuiTestCase):
    def test_a_new_port_in_the_options_window_moves_the_program_to_the_peers_there(self):
        # Two peers in one namespace: one on the default port, one on the port chosen later.
        here = self.start_peer(args=["--verbose"])
        there = Peer(OPTIONS.cli, self.places, 2, nickname="user2b", computer="PEER2B",
                     args=["--port", "7710", "--verbose"])
        self.addCleanup(there.cleanup)
        self.addCleanup(there.stop)
        app = self.start_brevio()
        main = app.main_window()
        self.select_listed(app, here)
        self.assertEqual(there.select(event_is("online", computer="TESTHOST")), [])

        tools = app.button(main, "Tools")

        def options():
            app.click(tools)
            time.sleep(0.5)
            app.key("o")  # "&Options..."

        window = app.open_until_up("Options", options)
        pyatspi = app.pyatspi
        rows = (pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM, pyatspi.ROLE_LIST_ITEM)
        app.click(app.wait(lambda: pyatspi.findDescendant(
            window, lambda a: a is not None and a.getRole() in rows and a.name == "Connection"),
            "the Connection category"))
        port = app.wait(lambda: pyatspi.findDescendant(
            window, lambda a: a is not None and a.name == "Communication Port" and
            a.getRole() == pyatspi.ROLE_SPIN_BUTTON and
            a.getState().contains(pyatspi.STATE_SHOWING)),
            "the Communication Port field")
        app.type_into(port, "7710")
        app.press(app.button(window, "OK"))
        app.wait(lambda: all(w.name != "Options" for w in app.windows()), "the Options window closed")

        there.wait_for(event_is("online", computer="TESTHOST"), STEP)
        # The program logged off on the old port first: the peer there drops it at once.
        here.wait_for(event_is("offline", computer="TESTHOST"), STEP)
        self.select_listed(app, there)
        with open(os.path.join(app.home, "Config.ini")) as f:
            self.assertIn("ListeningPort=7710", f.read())

class UpdateWindowTest(GuiTestCase):
    """A peer of a newer version offers a signed update; the program at the older version fetches
    it in the check window. In the first two tests its program folder holds an `Update` that only
    writes down its arguments; the last one goes through the built updater, which installs the
    update and starts the new program."""

    OLD, NEW = "1.0.0.1", "1.0.0.2"
    OFFERED = ["Brevio", "Help\\readme.txt", "Update.manifest", "Update.manifest.sig",
               "Update.ini"]

    def serve_update(self, tamper=False, program=None):
        """A peer at the newer version whose release (a small real executable as the program, or
        the text `program`, and a text), published with its signed manifest, updates the older
        one; the publisher's public key."""
        keys = tempfile.mkdtemp(prefix="brevio-e2e-gui-keys-")
        self.addCleanup(shutil.rmtree, keys, True)
        made = subprocess.run([OPTIONS.cli, "keygen", os.path.join(keys, "publisher")],
                              stdout=subprocess.PIPE, check=True)
        public_key = json.loads(made.stdout)["publicKey"]
        peer = self.start_peer(env_extra={"BREVIO_TEST_VERSION": self.NEW})
        if program is None:
            shutil.copy("/bin/true", os.path.join(peer.home, "Brevio"))
        else:
            with open(os.path.join(peer.home, "Brevio"), "w") as f:
                f.write(program)
        os.makedirs(os.path.join(peer.home, "Help"))
        with open(os.path.join(peer.home, "Help", "readme.txt"), "w") as f:
            f.write("what is new")
        subprocess.run([OPTIONS.cli, "update", "publish", "--key",
                        os.path.join(keys, "publisher.key"), "--version", self.NEW, "--from",
                        self.OLD, "--folder", peer.home, "Brevio", "Help"],
                       stdout=subprocess.PIPE, check=True)
        if tamper:
            with open(os.path.join(peer.home, "Brevio"), "ab") as f:
                f.write(b"!")
        return peer, public_key

    def start_old_brevio(self, public_key):
        app = self.start_brevio(env_extra={"BREVIO_TEST_VERSION": self.OLD},
                                UpdatePublisherKey=public_key)
        self.updater_args = os.path.join(app.home, "updater-args")
        updater = os.path.join(app.home, "Update")
        with open(updater, "w") as f:
            f.write('#!/bin/sh\necho "$@" > "$(dirname "$0")/updater-args"\n')
        os.chmod(updater, 0o755)
        return app

    @staticmethod
    def open_check_window(app):
        """The check window, opened from the Help menu of the main window."""
        help_button = app.button(app.main_window(), "Help")

        def check():
            app.click(help_button)
            time.sleep(0.5)
            app.key("n")  # "Check &New Version (Local)..."

        return app.open_until_up("Check Latest Version", check)

    def fetch_from(self, app, peer):
        """Opens the check window from the Help menu, checks, selects the peer's offer and gets
        its files; the window."""
        pyatspi = app.pyatspi
        self.select_listed(app, peer)  # both ends are up
        window = self.open_check_window(app)
        app.find(window, pyatspi.ROLE_LABEL, "Current Version: " + self.OLD)
        app.press(app.button(window, "Check"))
        rows = (pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM)
        cell = app.wait(lambda: pyatspi.findDescendant(
            window, lambda a: a is not None and a.getRole() in rows and a.name == peer.nickname),
            "the offer of %s" % peer.nickname)
        app.wait(lambda: pyatspi.findDescendant(
            window, lambda a: a is not None and a.getRole() in rows and a.name == self.NEW),
            "the offered version")
        get = app.button(window, "Get Update Files")
        self.assertFalse(get.getState().contains(pyatspi.STATE_ENABLED))
        app.click(cell)
        files = app.editor(window, "Files Need to Update")
        app.wait(lambda: app.text_of(files).split("\n") == self.OFFERED, "the offered files")
        app.press(get)
        return window, files

    def answer_box(self, app, text, button, caption=TITLE):
        """Presses `button` in the program's message box that says `text`."""
        box = app.wait(lambda: next((w for w in app.windows() if w.name == caption and any(
            text in t for t in [w.name] + self.label_names(app, w))), None),
            "a message box saying %r" % text)
        app.press(app.button(box, button))

    @staticmethod
    def label_names(app, root):
        return [a.name for a in app.pyatspi.findAllDescendants(
            root, lambda a: a is not None and a.getRole() == app.pyatspi.ROLE_LABEL)]

    def test_signed_update_is_fetched_and_yes_starts_the_updater_and_ends_the_program(self):
        peer, public_key = self.serve_update()
        app = self.start_old_brevio(public_key)
        window, files = self.fetch_from(app, peer)
        app.wait(lambda: app.text_of(files).split("\n") == [n + "\tok" for n in self.OFFERED],
                 "every file marked ok")
        self.answer_box(app, "Now the application will be closed, continue to update?", "Yes")
        app.process.wait(STEP)
        self.assertEqual(app.process.returncode, 0, app.output())
        deadline = time.monotonic() + STEP
        while not os.path.exists(self.updater_args) and time.monotonic() < deadline:
            time.sleep(0.1)
        with open(self.updater_args) as f:
            self.assertEqual(f.read(), self.NEW + "\n")
        with open(os.path.join(app.home, "UPDATE", "Brevio"), "rb") as f, \
                open("/bin/true", "rb") as original:
            self.assertEqual(f.read(), original.read())

    def test_tampered_program_is_refused_and_nothing_starts(self):
        peer, public_key = self.serve_update(tamper=True)
        app = self.start_old_brevio(public_key)
        self.fetch_from(app, peer)
        self.answer_box(app, "The update files did not pass verification", "OK")
        app.main_window()  # still running
        self.assertFalse(os.path.exists(os.path.join(app.home, "UPDATE")))
        self.assertFalse(os.path.exists(self.updater_args))

    @staticmethod
    def launcher(version):
        """A program that runs the built one at `version`."""
        return '#!/bin/sh\nexport BREVIO_TEST_VERSION=%s\nexec %s "$@"\n' % (
            version, shlex.quote(os.path.abspath(OPTIONS.brevio)))

    def start_installed_brevio(self, public_key):
        """The program at the older version started from its program folder, which holds a copy
        of the built updater and, as `Brevio`, a launcher of the built program at that version."""
        def install(home):
            shutil.copy(OPTIONS.update, os.path.join(home, "Update"))
            program = os.path.join(home, "Brevio")
            with open(program, "w") as f:
                f.write(self.launcher(self.OLD))
            os.chmod(program, 0o755)
            return program

        return self.start_brevio(install=install, UpdatePublisherKey=public_key)

    def stop_leftovers(self, home):
        """Stops the updater and programs it started that the test did not stop itself."""
        for pid in adopted_children([os.path.join(home, "Update"), OPTIONS.brevio]):
            process = Adopted(pid)
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(5)

    def test_the_updater_installs_the_fetched_update_and_starts_the_new_version(self):
        self.assertTrue(OPTIONS.update, "needs --update PATH/Update")
        adopt_orphans()
        peer, public_key = self.serve_update(program=self.launcher(self.NEW))
        app = self.start_installed_brevio(public_key)
        self.addCleanup(self.stop_leftovers, app.home)
        _, files = self.fetch_from(app, peer)
        app.wait(lambda: app.text_of(files).split("\n") == [n + "\tok" for n in self.OFFERED],
                 "every file marked ok")
        self.answer_box(app, "Now the application will be closed, continue to update?", "Yes")
        app.process.wait(STEP)
        self.assertEqual(app.process.returncode, 0, app.output())

        updater = Brevio.started_by(
            app, lambda a: "Update - Brevio" in window_names(a), "the updater's window")
        self.addCleanup(updater.stop)
        form = updater.window(lambda name: name == "Update - Brevio", "the updater's window")
        listed = updater.editor(form, "Version %s Update Files:" % self.NEW)
        installed = sorted(n.replace("\\", "/") for n in self.OFFERED)
        updater.wait(lambda: sorted(updater.text_of(listed).split("\n")) == installed,
                     "the update's files listed")
        updater.click(updater.button(form, "Update Now"))  # its action would wait for the box
        updater.wait(lambda: sorted(updater.text_of(listed).split("\n")) == [
            n + "\tok" for n in installed], "every file installed")
        self.answer_box(updater, "Update to version: %s successfully." % self.NEW, "OK",
                        caption="Brevio Update")
        self.assertEqual(updater.process.wait(STEP), 0, updater.output())

        restarted = Brevio.started_by(
            app, lambda a: a.get_process_id() != app.process.pid and any(
                name.startswith(TITLE + " - ") for name in window_names(a)),
            "the restarted program's main window")
        self.addCleanup(lambda: self.assertEqual(restarted.stop(), 0, restarted.output()))
        check = self.open_check_window(restarted)
        restarted.find(check, restarted.pyatspi.ROLE_LABEL, "Current Version: " + self.NEW)
        for path, version in (("Brevio", self.NEW), (os.path.join("BACKUP", "Brevio"), self.OLD)):
            with open(os.path.join(app.home, path)) as f:
                self.assertEqual(f.read(), self.launcher(version))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--brevio", required=True)
    parser.add_argument("--update", help="the built updater (for UpdateWindowTest)")
    parser.add_argument("--stage", choices=("outer", "display", "inner"), default="outer")
    parser.add_argument("--address")
    parser.add_argument("--peers")
    OPTIONS, remaining = parser.parse_known_args()
    if OPTIONS.stage == "outer":
        sys.exit(outer(OPTIONS, remaining))
    if OPTIONS.stage == "display":
        sys.exit(display(sys.argv[1:]))
    unittest.main(argv=[sys.argv[0]] + remaining, verbosity=2)
