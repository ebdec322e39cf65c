"""The main window as a desktop window: restored to the layout's size wherever it was shown
maximised, and filling the screen where no window manager runs."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from harness import BASE, Atspi, Desktop, Portal, Process, Program, portuguese, wait_for

portal = None
accessible = None


def setUpModule():
    global portal
    portal = Portal(delay_ms=20)


def tearDownModule():
    portal.stop()
    if accessible:
        accessible.stop()


def accessible_desktop():
    """The only desktop of this run that this process reads over accessibility, which binds
    to the first bus it meets. No window manager runs on it."""
    global accessible
    if accessible is None:
        accessible = Desktop(window_manager=False)
    return accessible


def scaled(pixels, dpi):
    """The layout's pixels at 96 per inch on a screen of dpi, rounded as the layout does."""
    return (pixels * dpi + 48) // 96


def geometry(desktop, window):
    """The client area's left, top, width and height on the screen."""
    out = desktop.run("xwininfo", "-id", window)

    def field(name):
        return int(re.search(name + r":\s+(-?\d+)", out).group(1))
    return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
            field("Height"))


def frame_extents(desktop, window):
    """The window manager's frame around the client area: left, right, top, bottom."""
    out = desktop.run("xprop", "-id", window, "_NET_FRAME_EXTENTS")
    return tuple(int(n) for n in re.findall(r"\d+", out.split("=", 1)[1]))


# The colour of one pixel of the screen, as red, green and blue.
PIXEL = r"""
import sys
import gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
for point in sys.argv[1:]:
    x, y = (int(n) for n in point.split(","))
    picture = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, 1, 1)
    print(*picture.get_pixels()[:3])
"""


def pixels(desktop, *points):
    out = subprocess.run([sys.executable, "-c", PIXEL] + [f"{x},{y}" for x, y in points],
                         env=dict(desktop.env, NO_AT_BRIDGE="1"), check=True,
                         capture_output=True, text=True).stdout
    return [tuple(int(n) for n in line.split()) for line in out.splitlines()]


def maximised(program):
    states = program.window_states()
    return "_NET_WM_STATE_MAXIMIZED_VERT" in states and "_NET_WM_STATE_MAXIMIZED_HORZ" in states


class Restore(unittest.TestCase):
    """Un-maximised by the window manager, the window has the layout's client size, scaled to
    the screen's density, centred on the screen."""

    def test_restoring_gives_the_layouts_client_size_centred(self):
        # The screen at 144 dpi is larger, so that the window manager has no reason to shrink
        # the restored window to fit.
        for dpi, width, height in ((96, 1280, 800), (144, 2560, 1600)):
            with self.subTest(dpi=dpi):
                desktop = Desktop(screen=f"{width}x{height}", dpi=dpi, for_this_process=False)
                self.addCleanup(desktop.stop)
                program = Program(desktop)
                self.addCleanup(program.stop)
                wait_for(lambda: maximised(program), what="the maximised window")
                x, y, w, h = geometry(desktop, program.window)
                self.assertEqual((w, h), (width, height - frame_extents(desktop,
                                                                        program.window)[2]))
                # A double click on the title bar, as a user un-maximises a window.
                desktop.run("xdotool", "mousemove", str(width // 2), str(y // 2), "click",
                            "--repeat", "2", "--delay", "80", "1")
                wait_for(lambda: not maximised(program), what="the window to be restored")
                expected = (scaled(1153, dpi), scaled(700, dpi))
                wait_for(lambda: geometry(desktop, program.window)[2:] == expected,
                         what=f"the client area to be {expected}")
                x, y, w, h = geometry(desktop, program.window)
                left, right, top, bottom = frame_extents(desktop, program.window)
                # Centred, give or take the frame the window manager adds around it.
                self.assertLessEqual(abs(x - (width - w) / 2), left + right + 1)
                self.assertLessEqual(abs(y - (height - h) / 2), top + bottom + 1)
                program.wait_caption("Portal de demonstração")


    def test_on_a_screen_smaller_than_the_layout_the_restored_window_fits_and_keeps_its_status_bar(self):
        # The layout's client area alone is 1153 x 700: with its frame it runs off this screen.
        width, height = 1024, 700
        desktop = Desktop(screen=f"{width}x{height}", for_this_process=False)
        self.addCleanup(desktop.stop)
        program = Program(desktop)
        self.addCleanup(program.stop)
        wait_for(lambda: maximised(program), what="the maximised window")
        x, y, w, h = geometry(desktop, program.window)
        desktop.run("xdotool", "mousemove", str(width // 2), str(y // 2), "click",
                    "--repeat", "2", "--delay", "80", "1")
        wait_for(lambda: not maximised(program), what="the window to be restored")

        def frame():
            x, y, w, h = geometry(desktop, program.window)
            left, right, top, bottom = frame_extents(desktop, program.window)
            return x - left, y - top, w + left + right, h + top + bottom

        def on_screen():
            fx, fy, fw, fh = frame()
            return fx >= 0 and fy >= 0 and fx + fw <= width and fy + fh <= height
        wait_for(on_screen, what=f"the frame within the screen, not {frame()}")
        # Still as large as the screen allows: shrunk to it, not below it.
        fx, fy, fw, fh = frame()
        self.assertGreaterEqual(fw, width - 2)
        self.assertGreaterEqual(fh, height - 2)
        program.wait_caption("Portal de demonstração")


class WithoutWindowManager(unittest.TestCase):
    """A terminal whose X session starts only the program: the window covers the screen, the
    layout follows, and the operator's keys reach the page."""

    def setUp(self):
        self.desktop = accessible_desktop()
        portal.reset()
        self.program = Program(self.desktop)
        self.addCleanup(self.program.stop)
        Atspi.set_timeout(2000, 8000)

    def test_the_window_covers_the_screen_and_the_layout_follows(self):
        program = self.program
        wait_for(lambda: geometry(self.desktop, program.window) == (0, 0, 1280, 800),
                 what="the window to cover the screen")
        self.assertEqual(program.extents(program.node(Atspi.Role.STATUS_BAR)),
                         (0, 800 - 19, 1280, 19))
        program.wait_caption("Portal de demonstração")
        bar = program.progress_bar()
        program.set_address(BASE + "/lenta?ms=3000")
        program.key("Return")
        wait_for(lambda: program.showing(bar), timeout=5, interval=0.02, what="the bar to show")
        x, y, width, height = program.extents(bar)
        # In the status bar's middle panel, all but its last 5 pixels.
        self.assertEqual((x, width), (52, 145))
        self.assertEqual(y + height, 800)
        program.wait_caption("Página lenta")

        program.open("/doacao", "Doação de documentos")
        program.focus_page_field()
        program.type("12345678")
        program.key("Return")
        wait_for(lambda: portal.donations() == ["12345678"], what="the donation")
        self.assertEqual(program.dialogs(), [])

    def test_the_programs_dialogs_have_a_frame_of_their_own(self):
        program = self.program
        program.wait_caption("Portal de demonstração")
        program.set_address("http://[")
        program.click_widget(program.button("..."))
        wait_for(program.dialogs, what="the error report")
        app = program.app()
        [dialog] = [app.get_child_at_index(i) for i in range(app.get_child_count())
                    if app.get_child_at_index(i).get_role() == Atspi.Role.DIALOG]
        x, y, width, height = program.extents(dialog)
        middle = y + height // 2
        edge, inside, page = pixels(self.desktop, (x, middle), (x + 6, middle), (x - 6, middle))
        # A dark line between the page and the dialog's own background, both light.
        self.assertTrue(all(channel < 0x80 for channel in edge), edge)
        self.assertTrue(all(channel > 0xc0 for channel in inside), inside)
        self.assertTrue(all(channel > 0xc0 for channel in page), page)
        program.key("Return")
        wait_for(lambda: not program.dialogs(), what="the report to close")

    def test_ctrl_q_closes_the_program_asking_first_when_keys_are_at_risk(self):
        program = self.program
        program.wait_caption("Portal de demonstração")
        # The portal's session ends after one donation: the next key is not confirmed, and kept.
        program.start_donating("/doacao-sessao?limite=1", "Doação com sessão")
        program.type("111111")
        program.key("Return")
        wait_for(lambda: portal.donations() == ["111111"], what="the first donation")
        time.sleep(0.5)
        program.type("424242")
        program.key("Return")
        wait_for(lambda: any(e["tipo"] == "sessao-expirada" for e in portal.events()),
                 what="the key the portal did not take")
        time.sleep(2.0)
        program.key("ctrl+q")
        wait_for(program.dialogs, what="the close question")
        # The safe answer is the default.
        program.key("Return")
        wait_for(lambda: not program.dialogs(), what="the question to close")
        time.sleep(0.5)
        self.assertTrue(program.process.alive())
        # With nothing at risk it closes at once.
        self.program.stop()
        self.program = program = Program(self.desktop)
        self.addCleanup(program.stop)
        program.wait_caption("Portal de demonstração")
        program.key("ctrl+q")
        self.assertEqual(program.process.popen.wait(15), 0)
        self.assertEqual(program.process.popen.stderr.read().decode(errors="replace"), "")


# An input method of ibus that composes "7" from the x key and lets every other key through.
# The daemon asks this process for the engine, so its loop runs while the engine is chosen.
COMPOSER = r"""
import sys
import gi
gi.require_version("IBus", "1.0")
from gi.repository import GLib, GObject, IBus


class Composer(IBus.Engine):
    __gtype_name__ = "VarqueloTestComposer"

    def do_process_key_event(self, keyval, keycode, state):
        chord = IBus.ModifierType.CONTROL_MASK | IBus.ModifierType.MOD1_MASK
        if state & (IBus.ModifierType.RELEASE_MASK | chord) or keyval != ord("x"):
            return False
        self.commit_text(IBus.Text.new_from_string("7"))
        return True


def chosen(bus, result):
    if not bus.set_global_engine_async_finish(result):
        sys.exit("the engine was not chosen")
    print("ready", flush=True)


IBus.init()
bus = IBus.Bus()
if not bus.is_connected():
    sys.exit("no ibus daemon")
factory = IBus.Factory.new(bus.get_connection())
factory.add_engine("varquelo-composer", GObject.type_from_name("VarqueloTestComposer"))
component = IBus.Component.new("org.varquelo.Composer", "composer", "1", "", "", "", "", "")
component.add_engine(IBus.EngineDesc.new("varquelo-composer", "Composer", "composer", "en",
                                         "", "", "", "us"))
bus.register_component(component)
bus.request_name("org.varquelo.Composer", 0)
bus.set_global_engine_async("varquelo-composer", -1, None, chosen)
GLib.MainLoop().run()
"""


class Ibus:
    """An ibus daemon of the desktop's account with the composing engine. It publishes its
    address under its configuration directory, as under the account's ~/.config."""

    def __init__(self, desktop):
        self.place = tempfile.mkdtemp(prefix="varquelo-ibus-")
        self.config = os.path.join(self.place, "config")
        self.address = "unix:path=" + os.path.join(self.place, "socket")
        env = dict(desktop.env, HOME=self.place, XDG_CONFIG_HOME=self.config,
                   XDG_CACHE_HOME=os.path.join(self.place, "cache"), GSETTINGS_BACKEND="memory",
                   DBUS_SESSION_BUS_ADDRESS="disabled:")
        env.pop("IBUS_ADDRESS_FILE", None)
        self.daemon = Process(["ibus-daemon", "--panel=disable", "--emoji-extension=disable",
                               "--config=disable", "--address=" + self.address], env=env)
        published = os.path.join(self.config, "ibus", "bus")
        wait_for(lambda: os.path.isdir(published) and os.listdir(published),
                 what="the ibus daemon's address file")
        self.engine = Process([sys.executable, "-c", COMPOSER], env=dict(
            env, IBUS_ADDRESS=self.address), stdout=subprocess.PIPE, stderr=None)
        if self.engine.popen.stdout.readline().strip() != b"ready":
            self.stop()
            raise RuntimeError("the ibus engine did not start")

    def stop(self):
        self.engine.stop()
        self.daemon.stop()
        shutil.rmtree(self.place, ignore_errors=True)


def mapped(program):
    with open(f"/proc/{program.process.popen.pid}/maps") as maps:
        return maps.read()


def everything_under(folder):
    found = []
    for base, folders, files in os.walk(folder):
        found.extend(os.path.relpath(os.path.join(base, name), folder)
                     for name in folders + files)
    return sorted(found)


class InputMethod(unittest.TestCase):
    """GTK's ibus module in the program, as on a desktop whose input method is ibus: the
    module writes nothing under an empty home, and a running daemon still composes what is
    typed into the page."""

    def setUp(self):
        self.desktop = accessible_desktop()
        portal.reset()
        Atspi.set_timeout(2000, 8000)

    def start(self, session=True, **environment):
        program = Program(self.desktop, session=session,
                          environment=dict(environment, GTK_IM_MODULE="ibus"))
        self.addCleanup(program.stop)
        # Without the module GTK would take its own input method and nothing would be tried.
        wait_for(lambda: "/im-ibus.so" in mapped(program), what="GTK's ibus module loaded")
        return program

    def stop(self, program):
        """Ends the program and returns what it wrote on its error output."""
        program.process.stop()
        return program.process.popen.stderr.read().decode(errors="replace")

    def test_without_a_daemon_an_empty_home_stays_empty(self):
        # Outside a session there is no runtime directory either.
        for session in (True, False):
            with self.subTest(session=session):
                program = self.start(session=session)
                program.wait_caption("Portal de demonstração")
                program.type("1x2")
                self.settle()
                self.assertNotIn("IBUS", self.stop(program))
                self.assertEqual(program.written_files(), [])

    def test_a_running_daemon_composes_the_keys_and_the_home_stays_empty(self):
        ibus = Ibus(self.desktop)
        self.addCleanup(ibus.stop)
        published = everything_under(ibus.config)
        for how, environment in (("address in the environment", {"IBUS_ADDRESS": ibus.address}),
                                 ("address file under the configuration directory",
                                  {"XDG_CONFIG_HOME": ibus.config})):
            with self.subTest(how):
                portal.reset()
                program = self.start(**environment)
                program.start_donating()
                program.type("x")
                wait_for(lambda: program.field_text() == "7",
                         what="the input method's text in the page's field")
                program.key("Return")
                wait_for(lambda: portal.donations() == ["7"], what="the donation")
                self.assertNotIn("IBUS", self.stop(program))
                self.assertEqual(program.written_files(), [])
        self.assertEqual(everything_under(ibus.config), published)

    @staticmethod
    def settle(seconds=0.5):
        time.sleep(seconds)


class ReadAloud(unittest.TestCase):
    """The whole main window as a screen reader finds it, in both languages: every control is
    read by words, never by the signs of a caption, and the buttons captioned with signs say
    what they do, with their key in their tooltip."""

    EXPECTED = {
        "en": ("Address", {"Open the address": "(Enter)", "Back": "(Alt+Left)",
                           "Forward": "(Alt+Right)"}),
        "pt": ("Endereço", {"Abrir o endereço": "(Enter)",
                            "Voltar": "(Alt+Seta para a esquerda)",
                            "Avançar": "(Alt+Seta para a direita)"}),
    }

    def setUp(self):
        self.desktop = accessible_desktop()
        portal.reset()
        Atspi.set_timeout(2000, 8000)

    def test_every_control_is_read_by_words_in_the_desktops_language(self):
        for language, environment in (("en", {}), ("pt", portuguese())):
            with self.subTest(language=language):
                program = Program(self.desktop, environment=environment)
                self.addCleanup(program.stop)
                program.wait_caption("Portal de demonstração")
                frame = program.node(Atspi.Role.FRAME, "Portal de demonstração")
                address, buttons = self.EXPECTED[language]
                self.assertEqual(program.node(Atspi.Role.TEXT).get_name(), address)
                wait_for(lambda: set(buttons) <= {b.get_name() for b in program.nodes(
                    Atspi.Role.PUSH_BUTTON, root=frame)}, what="the buttons by name")
                for button in program.nodes(Atspi.Role.PUSH_BUTTON, root=frame):
                    if button.get_name() in buttons:
                        self.assertIn(buttons[button.get_name()], button.get_description())
                names = [node.get_name() for node in program.nodes(root=frame)]
                self.assertEqual([name for name in names if re.fullmatch(r"[\W_]+", name)], [])
                program.stop()


class BrazilianHome(unittest.TestCase):
    """A Brazilian desktop sets LANG, and for its locale GTK reads a compose table of its own,
    which it would keep a copy of under ~/.cache. The program writes nothing under the home,
    whether ~/.cache is there or not, and says nothing on stderr, in a session or outside one
    (where there is no runtime directory either)."""

    def setUp(self):
        self.desktop = accessible_desktop()
        portal.reset()

    def test_nothing_is_written_under_the_home_and_nothing_is_said(self):
        environment = dict(portuguese(), LANG="pt_BR.UTF-8")
        for folders in ((".cache",), ()):
            for session in (True, False):
                with self.subTest(home=folders, session=session):
                    program = Program(self.desktop, session=session, environment=environment,
                                      home_folders=folders)
                    self.addCleanup(program.stop)
                    program.wait_caption("Portal de demonstração")
                    # Keys through GTK's input method, into the page.
                    program.type("1x2")
                    time.sleep(1.0)
                    program.process.stop()
                    errors = program.process.popen.stderr.read().decode(errors="replace")
                    self.assertEqual(errors, "")
                    self.assertEqual(program.written_files(),
                                     [os.path.join(program.home, f) for f in folders])


if __name__ == "__main__":
    unittest.main()
