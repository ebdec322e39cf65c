"""The program as operators use it: start-up and Enter turning into donations."""

import os
import pwd
import stat
import subprocess
import time
import unittest

from harness import BASE, Atspi, EndToEnd, Program, access_keys, burst, wait_for


class StartUp(EndToEnd):
    def test_window_opens_maximised_as_form6_and_loads_the_home_page_a_second_later(self):
        program = self.program
        self.assertEqual(program.caption(), "Form6")
        wait_for(lambda: "_NET_WM_STATE_MAXIMIZED_VERT" in program.window_states()
                 and "_NET_WM_STATE_MAXIMIZED_HORZ" in program.window_states(),
                 what="maximised window")
        program.wait_caption("Portal de demonstração")
        home = [r for r in self.portal.requests() if r["caminho"] == "/"]
        self.assertEqual(len(home), 1)
        delay = home[0]["t"] - program.shown
        # The timer is one second; loose bounds because the window's appearance is polled.
        self.assertGreater(delay, 0.85)
        self.assertLess(delay, 2.5)
        self.assertEqual(program.address(), BASE + "/")
        self.assertEqual(program.dialogs(), [])


class Burst(EndToEnd):
    def open_donation_page(self):
        self.program.start_donating()
        self.settle(0.3)
        self.portal.reset()

    def check_burst(self, seed):
        keys = access_keys(50, seed)
        self.program.key(*burst(keys))
        wait_for(lambda: len(self.portal.donations()) >= 50, timeout=30, what="50 donations")
        self.settle(0.5)
        self.assertEqual(self.portal.donations(), keys)
        # Each Enter was its donation: the page's own key handler saw none of them, where it
        # could have sent the key a second time.
        keydowns = [e for e in self.portal.events() if e["tipo"] == "keydown"]
        self.assertEqual(keydowns, [])
        self.assertEqual(self.program.dialogs(), [])

    def test_fifty_keys_at_full_speed_are_donated_whole_once_in_order(self):
        self.open_donation_page()
        self.check_burst(seed=1)

    def test_the_same_with_one_core_kept_busy(self):
        self.open_donation_page()
        hog = subprocess.Popen(["sh", "-c", "while :; do :; done"])
        try:
            self.check_burst(seed=2)
        finally:
            hog.kill()
            hog.wait()


class EnterElsewhere(EndToEnd):
    def setUp(self):
        super().setUp()
        self.program.start_donating()
        self.settle(0.3)
        self.portal.reset()

    def test_enter_in_the_address_box_donates_on_the_shown_page_then_navigates(self):
        program = self.program
        program.type("11112222")
        program.set_address(BASE + "/pagina/1")
        program.key("Return")
        program.wait_caption("Página 1")
        wait_for(lambda: self.portal.donations() == ["11112222"], what="the donation")
        self.assertEqual(program.dialogs(), [])

    def test_alt_enter_and_a_page_without_the_elements_donate_nothing(self):
        program = self.program
        program.type("33334444")
        program.key("alt+Return")
        self.settle(1.0)
        self.assertEqual(self.portal.donations(), [])
        # The page saw its Enter, but no click came before it.
        self.assertEqual([e["cliques"] for e in self.portal.events()], [0])

        # Enter in the address box donates what the field still holds (its own test above).
        program.open("/", "Portal de demonstração")
        self.portal.reset()
        program.click_widget(program.node(Atspi.Role.SCROLL_PANE))
        program.key("Return", "Return")
        self.settle(1.0)
        self.assertEqual(self.portal.donations(), [])
        self.assertEqual(program.dialogs(), [])


class InAFrame(EndToEnd):
    def test_enter_in_a_field_inside_a_frame_donates_on_the_top_page(self):
        program = self.program
        program.start_donating("/doacao-com-quadro", "Doação com quadro")
        program.type("24682468")
        self.portal.reset()
        frame_field = program.page_field(index=1)
        program.click_widget(frame_field)
        program.type("nota")
        program.key("Return")
        wait_for(lambda: self.portal.donations() == ["24682468"], what="the donation")
        keydowns = [e for e in self.portal.events() if e["tipo"] == "keydown"]
        self.assertEqual(keydowns, [])  # the frame's key is not the top page's event


class Surroundings(EndToEnd):
    def test_the_screen_saver_stays_off_while_the_program_runs(self):
        program = self.program
        program.wait_caption("Portal de demonstração")
        self.desktop.run("xset", "s", "2", "0")
        try:
            time.sleep(4)
            self.assertNotEqual(screen_saver_state(), "on")
            # Without the program the same setting lets the saver start, so the check bites.
            program.stop()
            wait_for(lambda: screen_saver_state() == "on", timeout=8, what="the saver to start")
        finally:
            self.desktop.run("xset", "s", "off")
            self.desktop.run("xset", "s", "reset")

    def test_nothing_is_written_under_the_home_directory_or_anywhere_else(self):
        program = self.program
        program.start_donating()
        program.type("5555")
        program.key("Return")
        wait_for(lambda: self.portal.donations() == ["5555"], what="the donation")
        # A page the view cannot show makes the engine ask its media framework, which keeps
        # a registry of its plugins.
        program.open("/anexo-oculto", "Anexo oculto")
        program.wait_notice(lambda text: "download was refused" in text)
        self.assertEqual(program.close_as_a_user(), (0, ""))
        self.assertEqual(program.written_files(), [])
        # The session's runtime directory holds sockets of the platform at most.
        self.assertEqual(files_in(program.runtime, lambda mode: not stat.S_ISSOCK(mode)), [])
        # Some libraries take the account's home from the password database, not from HOME.
        account_home = pwd.getpwuid(os.getuid()).pw_dir
        self.assertEqual(written_since(program.started, [
            os.path.join(account_home, ".cache", name)
            for name in ("mesa_shader_cache", "gstreamer-1.0", "dconf")]), [])

    def test_nor_outside_a_desktop_session(self):
        # No session bus and no runtime directory, as from a bare X login: nothing may start
        # a bus of its own, which would write under the home directory.
        self.program.stop()
        program = Program(self.desktop, session=False)
        self.addCleanup(program.stop)
        program.wait_caption("Portal de demonstração")
        program.key("1", "2", "Return")
        self.settle(0.5)
        program.process.stop()
        self.assertEqual(program.written_files(), [])
        # The engine's own processes end a moment after the program; a bus would stay.
        try:
            wait_for(lambda: leftover_buses(program.home) == [], timeout=5,
                     what="the program's processes to end")
        except AssertionError:
            self.assertEqual(leftover_buses(program.home), [])


def files_in(folder, wanted):
    found = []
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            if wanted(os.lstat(path).st_mode):
                found.append(path)
    return found


def written_since(started, folders):
    """Files in the folders changed after the given time, the folders themselves included."""
    found = []
    for folder in folders:
        for base, _, names in os.walk(folder):
            for path in [base] + [os.path.join(base, name) for name in names]:
                if os.lstat(path).st_mtime >= started - 1:
                    found.append(path)
    return found


def leftover_buses(home):
    """Processes that run with this home directory after the program has gone."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if f"HOME={home}".encode() in environ.read().split(b"\0"):
                    with open(f"/proc/{pid}/comm") as comm:
                        found.append(comm.read().strip())
        except OSError:
            continue
    return found


def screen_saver_state():
    """The X server's screen-saver state: on, off, cycle or disabled."""
    import ctypes
    x11 = ctypes.CDLL("libX11.so.6")
    xss = ctypes.CDLL("libXss.so.1")

    class Info(ctypes.Structure):
        _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                    ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong),
                    ("eventMask", ctypes.c_ulong)]

    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Info)]
    display = x11.XOpenDisplay(os.environ["DISPLAY"].encode())
    try:
        info = Info()
        xss.XScreenSaverQueryInfo(display, x11.XDefaultRootWindow(display), ctypes.byref(info))
        return {0: "off", 1: "on", 2: "cycle", 3: "disabled"}.get(info.state, str(info.state))
    finally:
        x11.XCloseDisplay(display)


if __name__ == "__main__":
    unittest.main()
