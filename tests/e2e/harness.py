"""Runs the real program under Xvfb with a window manager, the demo portal and an
accessibility bus, and reads what a user would see: window caption and state, the address
box, the buttons, the progress bar, dialogs, and what the portal received."""

import atexit
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PROGRAM = os.environ.get("VARQUELO_BINARY", os.path.join(ROOT, "build", "varquelo"))
PORTAL = os.path.join(ROOT, "demo", "portal", "portal.py")
# The address the program is built to open, where the tests start the demo portal.
HOME_PAGE = os.environ.get("VARQUELO_HOME_PAGE_URL", "http://127.0.0.1:8347/")
PORT = int(HOME_PAGE.rstrip("/").rsplit(":", 1)[1])
BASE = f"http://127.0.0.1:{PORT}"


# A sanitizer build runs slower: every wait may take this many times longer.
TIME_SCALE = float(os.environ.get("VARQUELO_TEST_TIME_SCALE", "1"))


def wait_for(predicate, timeout=10.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout * TIME_SCALE
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


class Process:
    """A child in a process group of its own, so that its children go with it."""

    def __init__(self, args, env=None, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                 pass_fds=()):
        self.popen = subprocess.Popen(args, env=env, stdout=stdout, stderr=stderr,
                                      start_new_session=True, pass_fds=pass_fds)

    def alive(self):
        return self.popen.poll() is None

    def stop(self, timeout=5):
        if self.popen.poll() is None:
            try:
                os.killpg(self.popen.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.popen.wait(timeout)
            except subprocess.TimeoutExpired:
                os.killpg(self.popen.pid, signal.SIGKILL)
                self.popen.wait()
        else:
            try:
                os.killpg(self.popen.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass


class Desktop:
    """An X server, a window manager and a session bus with accessibility."""

    def __init__(self, window_manager=True, screen="1280x800", dpi=None, for_this_process=True):
        """window_manager: whether openbox runs (a dedicated terminal may start only the
        program). dpi: the density the desktop's settings give (Xft.dpi), when not the X
        server's own. for_this_process: whether this process reads the desktop's widgets over
        its accessibility bus; that library binds to the first bus it meets, so only one
        desktop of a run can."""
        self.processes = []
        read_fd, write_fd = os.pipe()
        self.xvfb = Process(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen + "x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,))
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.processes.append(self.xvfb)
        self.display = ":" + number.decode().strip()
        # The accessibility bus puts its socket in the runtime directory, named after the
        # display number alone: a directory of this desktop's own keeps two test runs apart.
        self.runtime = tempfile.mkdtemp(prefix="varquelo-desktop-")
        self.env = dict(os.environ, DISPLAY=self.display, XDG_RUNTIME_DIR=self.runtime)
        for name in ("WAYLAND_DISPLAY", "NO_AT_BRIDGE", "GTK_MODULES"):
            self.env.pop(name, None)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=self.env, start_new_session=True, text=True)
        address = bus.stdout.readline().strip()
        self.bus = bus
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        if dpi is not None:
            # Kept since the server does not reset when its last client leaves.
            subprocess.run(["xrdb", "-nocpp", "-merge"], input=f"Xft.dpi: {dpi}\n",
                           env=self.env, check=True, text=True)
        if window_manager:
            self.wm = Process(["openbox", "--sm-disable"], env=self.env)
            self.processes.append(self.wm)
            time.sleep(0.3)
        if for_this_process:
            # The test process reads the program's widgets over the same accessibility bus.
            os.environ["DISPLAY"] = self.display
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = address

    def run(self, *args, check=True):
        # A window's legacy name property can be Latin-1 for a moment while its title changes.
        return subprocess.run(list(args), env=self.env, check=check, capture_output=True,
                              text=True, errors="replace").stdout

    def stop(self):
        for process in reversed(self.processes):
            process.stop()
        if self.bus.poll() is None:
            os.killpg(self.bus.pid, signal.SIGTERM)
            self.bus.wait()
        shutil.rmtree(self.runtime, ignore_errors=True)


class Portal:
    def __init__(self, delay_ms=0):
        self.process = Process([_python(), PORTAL, "--port", str(PORT), "--delay-ms",
                                str(delay_ms)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.process.popen.stdout.readline().decode()
        if "listening" not in line:
            error = self.process.popen.stderr.read().decode()
            self.process.stop()
            raise RuntimeError(f"demo portal did not start on port {PORT}: {error.strip()}")

    def get(self, path):
        with urllib.request.urlopen(BASE + path, timeout=5) as answer:
            return json.load(answer)

    def reset(self):
        request = urllib.request.Request(BASE + "/api/reset", data=b"", method="POST")
        urllib.request.urlopen(request, timeout=5).close()

    def serve_home(self, path):
        """The root serves the page at `path`, as the home page of a build made for that page
        would be, until the next reset."""
        request = urllib.request.Request(BASE + "/api/inicio",
                                         data=json.dumps({"caminho": path}).encode(),
                                         headers={"Content-Type": "application/json"},
                                         method="POST")
        urllib.request.urlopen(request, timeout=5).close()

    def donations(self):
        return [d["chave"] for d in self.get("/api/doacoes")["doacoes"]]

    def events(self):
        return self.get("/api/eventos")["eventos"]

    def requests(self):
        return self.get("/api/requisicoes")["requisicoes"]

    def stop(self):
        self.process.stop()


def _python():
    return "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else shutil.which("python3")


# What a screen reader reads for the buttons captioned with signs, by the program's language.
BUTTON_NAMES = {
    "en": {"...": "Open the address", "<<": "Back", ">>": "Forward"},
    "pt": {"...": "Abrir o endereço", "<<": "Voltar", ">>": "Avançar"},
}


class Program:
    """The real program, started as a user would, with an empty home of its own."""

    def __init__(self, desktop, session=True, binary=PROGRAM, environment=None, home_folders=()):
        """session: whether the program finds a desktop session's bus, as it does on a
        desktop; without one the accessibility view below is not available. environment:
        variables set for the program on top of the desktop's (its language, say).
        home_folders: empty folders the home has before the start (".cache", say)."""
        self.desktop = desktop
        self.home = tempfile.mkdtemp(prefix="varquelo-home-")
        for folder in home_folders:
            os.makedirs(os.path.join(self.home, folder))
        # A session's runtime directory lives outside the home, as a login provides it: only
        # the platform's sockets belong there.
        self.runtime = tempfile.mkdtemp(prefix="varquelo-runtime-")
        program_env = dict(desktop.env, HOME=self.home, XDG_RUNTIME_DIR=self.runtime)
        # The configuration, cache, data and state directories default to inside the home.
        for name in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"):
            program_env.pop(name, None)
        if not session:
            program_env.pop("DBUS_SESSION_BUS_ADDRESS", None)
            program_env.pop("XDG_RUNTIME_DIR", None)
        # The program's texts in English, whatever the language of the machine running the
        # tests, unless a test asks for another.
        program_env["LANGUAGE"] = "en"
        program_env.update(environment or {})
        self.language = program_env["LANGUAGE"][:2]
        self.started = time.time()
        self.process = Process([binary], env=program_env, stderr=subprocess.PIPE)
        self.window = wait_for(self._find_window, timeout=15, interval=0.01, what="main window")
        self.shown = time.time()
        self._app = None
        self._nodes = {}

    def _find_window(self):
        if not self.process.alive():
            raise AssertionError("the program exited: " + self.process.popen.stderr.read().decode())
        out = self.desktop.run("xdotool", "search", "--all", "--onlyvisible", "--pid",
                               str(self.process.popen.pid), "--name", "", check=False)
        ids = [line for line in out.split() if line]
        for window in ids:
            if self.desktop.run("xdotool", "getwindowname", window, check=False).strip():
                return window
        return None

    def caption(self):
        return self.desktop.run("xdotool", "getwindowname", self.window).strip()

    def wait_caption(self, caption, timeout=10):
        return wait_for(lambda: self.caption() == caption, timeout, what=f"caption {caption!r}")

    def window_states(self):
        return self.desktop.run("xprop", "-id", self.window, "_NET_WM_STATE")

    def key(self, *keys, delay=0):
        """Presses keys by name, `delay` milliseconds apart (0: as fast as the server takes
        them)."""
        self.desktop.run("xdotool", "key", "--delay", str(delay), *keys)

    def type(self, text):
        self.desktop.run("xdotool", "type", "--delay", "1", text)

    def click(self, x, y):
        self.desktop.run("xdotool", "mousemove", str(x), str(y), "click", "1")

    def click_widget(self, node):
        x, y, w, h = self.extents(node)
        self.click(x + w // 2, y + h // 2)

    # -- accessibility view of the window --------------------------------------------------

    def app(self):
        def find():
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                child = desktop.get_child_at_index(i)
                try:
                    if child and child.get_process_id() == self.process.popen.pid:
                        return child
                except gi.repository.GLib.Error:
                    continue
            return None
        if self._app is None:
            self._app = wait_for(find, timeout=10, what="the program on the accessibility bus")
        return self._app

    def nodes(self, role=None, name=None, root=None):
        found = []

        def walk(node, depth):
            if node is None or depth > 12:
                return
            try:
                node_role = node.get_role()
                node_name = node.get_name()
            except gi.repository.GLib.Error:
                return
            if (role is None or node_role == role) and (name is None or node_name == name):
                found.append(node)
            if node_role == Atspi.Role.SCROLL_PANE:
                return  # the page inside belongs to the engine; page_field() goes there
            # A dialog that closes mid-walk takes its nodes with it.
            try:
                children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
            except gi.repository.GLib.Error:
                return
            for child in children:
                walk(child, depth + 1)
        walk(root or self.app(), 0)
        return found

    def node(self, role, name=None):
        """A widget of the window; they live as long as the window, so each is found once."""
        key = (role, name)
        if key not in self._nodes:
            nodes = wait_for(lambda: self.nodes(role, name), timeout=10, what=f"{role} {name!r}")
            self._nodes[key] = nodes[0]
        return self._nodes[key]

    def address(self):
        node = self.node(Atspi.Role.TEXT)
        return Atspi.Text.get_text(node, 0, -1)

    def button(self, caption):
        """A button of the window by its caption, found by the name it is read with."""
        names = BUTTON_NAMES.get(self.language, BUTTON_NAMES["en"])
        return self.node(Atspi.Role.PUSH_BUTTON, names.get(caption, caption))

    def enabled(self, caption):
        return self.button(caption).get_state_set().contains(Atspi.StateType.SENSITIVE)

    def progress_bar(self):
        return self.node(Atspi.Role.PROGRESS_BAR)

    def notice(self):
        """The notice the status bar shows, empty when none."""
        bar = self.node(Atspi.Role.STATUS_BAR)
        for label in self.nodes(Atspi.Role.LABEL, root=bar):
            if self.showing(label):
                return Atspi.Text.get_text(label, 0, -1)
        return ""

    def notices(self):
        """Every text the status bar shows: a loss of keys (the keys named) beside the notice."""
        bar = self.node(Atspi.Role.STATUS_BAR)
        return " | ".join(Atspi.Text.get_text(label, 0, -1)
                          for label in self.nodes(Atspi.Role.LABEL, root=bar)
                          if self.showing(label) and Atspi.Text.get_text(label, 0, -1))

    def wait_notice(self, predicate, timeout=10, what="a notice"):
        return wait_for(lambda: predicate(self.notice()) and self.notice(), timeout, what=what)

    @staticmethod
    def showing(node):
        return node.get_state_set().contains(Atspi.StateType.SHOWING)

    @staticmethod
    def extents(node, window=False):
        kind = Atspi.CoordType.WINDOW if window else Atspi.CoordType.SCREEN
        rect = node.get_extents(kind)
        return rect.x, rect.y, rect.width, rect.height

    def dialogs(self):
        """Windows of the program other than the main one: (title, texts)."""
        result = []
        app = self.app()
        for i in range(app.get_child_count()):
            try:
                child = app.get_child_at_index(i)
                if child is None or child.get_role() not in (Atspi.Role.DIALOG, Atspi.Role.ALERT):
                    continue
                if not child.get_state_set().contains(Atspi.StateType.SHOWING):
                    continue
                labels = [Atspi.Text.get_text(n, 0, -1)
                          for n in self.nodes(Atspi.Role.LABEL, root=child)]
                result.append((child.get_name(), labels))
            except gi.repository.GLib.Error:
                continue  # closed while being read
        return result

    # -- navigation as a user does it -------------------------------------------------------

    def set_address(self, text):
        """Clicks into the address box and replaces what it holds by typing."""
        self.click_widget(self.node(Atspi.Role.TEXT))
        self.key("ctrl+a")
        self.type(text)

    def open(self, path, title):
        """Types an address into the address box and presses Enter."""
        self.set_address(BASE + path)
        self.key("Return")
        self.wait_caption(title)
        wait_for(lambda: not self.showing(self.progress_bar()), what="load to end")

    def start_donating(self, path="/doacao", title="Doação de documentos"):
        """From the home page to the donation page with the field ready, as an operator."""
        self.wait_caption("Portal de demonstração")
        self.open(path, title)
        self.focus_page_field()

    def page_field(self, index=0):
        """A text field of the page, in document order, as the engine exposes it to assistive
        technology."""
        def find():
            fields = []
            for document in self.nodes(Atspi.Role.SCROLL_PANE):
                for node in self._page_nodes(document):
                    try:
                        role = node.get_role()
                    except gi.repository.GLib.Error:
                        continue
                    if role in (Atspi.Role.ENTRY, Atspi.Role.TEXT):
                        fields.append(node)
            return fields[index] if index < len(fields) else None
        return wait_for(find, timeout=10, what="the page's text field")

    def field_text(self, index=0):
        field = self.page_field(index)
        return Atspi.Text.get_text(field, 0, -1)

    def _page_nodes(self, root):
        stack = [root]
        while stack:
            node = stack.pop()
            if node is None:
                continue
            yield node
            # A page replaced mid-walk (a process swap) leaves nodes of an application that
            # no longer exists: skip them, the caller's wait looks again.
            try:
                count = node.get_child_count()
                children = [node.get_child_at_index(i) for i in range(count)]
            except gi.repository.GLib.Error:
                continue
            stack.extend(reversed(children))

    def focus_page_field(self):
        """Clicks into the page's field, as the operator does before scanning."""
        def click():
            # The field found may belong to a web process the engine has just swapped out
            # for the page's own: look it up again.
            try:
                self.click_widget(self.page_field())
                return True
            except gi.repository.GLib.Error:
                return False
        wait_for(click, timeout=10, what="the page's text field to take a click")

    def close_as_a_user(self, timeout=15):
        """Closes the window with the window manager's close key, waits for the program to
        end and returns its exit status and what it wrote on stderr."""
        self.key("alt+F4")
        status = self.process.popen.wait(timeout)
        return status, self.process.popen.stderr.read().decode(errors="replace")

    def written_files(self):
        """Everything under the home: an empty directory is written as much as a file."""
        found = []
        for base, folders, files in os.walk(self.home):
            found.extend(os.path.join(base, name) for name in folders + files)
        return found

    def stop(self):
        stopped = (0, None, -signal.SIGTERM, -signal.SIGKILL)
        if not self.process.alive() and self.process.popen.returncode not in stopped:
            # Ended on its own: what it said is the first thing to read in a failed test.
            sys.stderr.write(f"\nthe program ended with status {self.process.popen.returncode}:\n"
                             + self.process.popen.stderr.read().decode(errors="replace"))
        self.process.stop()
        shutil.rmtree(self.home, ignore_errors=True)
        shutil.rmtree(self.runtime, ignore_errors=True)


_shared = {}


def _stop_shared():
    for name in ("portal", "desktop"):
        if name in _shared:
            _shared.pop(name).stop()


def shared_fixtures():
    """One desktop and one portal for the whole run: the accessibility library of this
    process binds to the first session bus it meets."""
    if "desktop" not in _shared:
        atexit.register(_stop_shared)
        _shared["desktop"] = Desktop()
        # Answers a little late, as a real portal does.
        _shared["portal"] = Portal(delay_ms=20)
    return _shared["desktop"], _shared["portal"]


_portuguese = {}


def portuguese():
    """The desktop's language as a Brazilian desktop sets it. Its locale must be one of the
    language: LANGUAGE is ignored under the C locale, and Debian 13's C library ignores it
    under C.UTF-8 too, which is all a bare machine has. Without pt_BR.UTF-8 on the machine, one
    is made for the run from the locales package's sources, in a folder of its own that only
    the program is pointed to (LOCPATH)."""
    if not _portuguese:
        environment = {"LANGUAGE": "pt_BR", "LC_ALL": "pt_BR.UTF-8"}
        known = subprocess.run(["locale", "-a"], check=True, capture_output=True,
                               text=True).stdout.split()
        if "pt_BR.utf8" not in known:
            folder = tempfile.mkdtemp(prefix="varquelo-locale-")
            atexit.register(shutil.rmtree, folder, True)
            made = subprocess.run(["localedef", "-i", "pt_BR", "-f", "UTF-8",
                                   os.path.join(folder, "pt_BR.UTF-8")],
                                  capture_output=True, text=True)
            if not os.path.isfile(os.path.join(folder, "pt_BR.UTF-8", "LC_CTYPE")):
                raise AssertionError("no pt_BR.UTF-8 locale, and none could be made (the "
                                     f"locales package's sources?): {made.stderr}")
            environment["LOCPATH"] = folder
        _portuguese.update(environment)
    return dict(_portuguese)


class EndToEnd(unittest.TestCase):
    """A fresh program for each test, on the shared desktop and portal."""

    binary = PROGRAM
    environment = None

    @classmethod
    def setUpClass(cls):
        cls.desktop, cls.portal = shared_fixtures()

    def setUp(self):
        self.portal.reset()
        self.program = Program(self.desktop, binary=self.binary, environment=self.environment)
        self.addCleanup(self.program.stop)
        Atspi.set_timeout(2000, 8000)

    def settle(self, seconds=0.5):
        time.sleep(seconds)

    def restart_program(self):
        """A new program in place of this test's, whatever became of it."""
        self.program.stop()
        self.program = Program(self.desktop, binary=self.binary, environment=self.environment)
        self.addCleanup(self.program.stop)

    def scan_on(self, path, title, keys, delay, field=0):
        """From the home page, opens the page, clicks into its access-key field (the page's
        `field`-th text field) and scans the keys at `delay` ms a keystroke. The portal's
        record starts with the scan."""
        program = self.program
        self.portal.reset()
        program.wait_caption("Portal de demonstração")
        program.open(path, title)
        program.click_widget(program.page_field(field))
        self.settle(0.3)
        # A page that counts its answers starts counting here.
        self.portal.reset()
        program.key(*burst(keys), delay=delay)


def burst(keys):
    """Every access key then Enter, as a scanner types them."""
    args = []
    for key in keys:
        args.extend(key)
        args.append("Return")
    return args


def access_keys(count, seed):
    import random
    generator = random.Random(seed)
    return ["".join(generator.choice("0123456789") for _ in range(44)) for _ in range(count)]
