"""The main window as a desktop window: restored to the layout's size wherever it was shown
maximised, and filling the screen where no window manager runs."""

import re
import unittest

from harness import BASE, Atspi, Desktop, Portal, Program, wait_for

portal = None


def setUpModule():
    global portal
    portal = Portal(delay_ms=20)


def tearDownModule():
    portal.stop()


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


class WithoutWindowManager(unittest.TestCase):
    """A terminal whose X session starts only the program: the window covers the screen, the
    layout follows, and the operator's keys reach the page."""

    def setUp(self):
        # The only desktop of this run that this process reads over accessibility.
        self.desktop = Desktop(window_manager=False)
        self.addCleanup(self.desktop.stop)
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


if __name__ == "__main__":
    unittest.main()
