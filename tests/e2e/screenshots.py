"""Draws the pictures of the operator's guides: the key-loss notice, the list (both tabs) and
the close question, in Portuguese, on a 1366 x 768 desktop, at GDK_SCALE=1 or 2.

    python3 tests/e2e/screenshots.py 1     # docs/screenshot-*-pt.png
    python3 tests/e2e/screenshots.py 2     # docs/screenshot-*-pt-scale2.png

One scale a run: this process reads the program over the first accessibility bus it meets."""

import os
import sys
import time

import gi

from harness import (ROOT, Atspi, Desktop, Portal, Program, access_keys, burst, portuguese,
                     wait_for)

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402


_displays = {}


def shoot(desktop, name, scale):
    """The whole screen, as the operator sees it."""
    display = _displays.setdefault(desktop.display, Gdk.Display.open(desktop.display))
    root = display.get_default_screen().get_root_window()
    # The root window's size in the scale's own units.
    width, height = root.get_width(), root.get_height()
    picture = Gdk.pixbuf_get_from_window(root, 0, 0, width, height)
    suffix = "-scale2" if scale == 2 else ""
    path = os.path.join(ROOT, "docs", f"screenshot-{name}-pt{suffix}.png")
    picture.savev(path, "png", [], [])
    print(path)


def dialog(program, title):
    def find():
        app = program.app()
        for i in range(app.get_child_count()):
            child = app.get_child_at_index(i)
            if child is not None and child.get_name() == title and program.showing(child):
                return child
        return None
    return wait_for(find, timeout=10, what=f"the dialog {title!r}")


def main(scale):
    desktop = Desktop(screen="1366x768")
    portal = Portal(delay_ms=20)
    environment = portuguese()
    environment["GDK_SCALE"] = str(scale)
    program = Program(desktop, environment=environment)
    # The accessibility view gives places in the scale's units, the pointer moves in pixels.
    def click_widget(node):
        x, y, w, h = program.extents(node)
        program.click((x + w // 2) * scale, (y + h // 2) * scale)
    program.click_widget = click_widget
    try:
        program.wait_caption("Portal de demonstração", timeout=20)
        keys = access_keys(5, seed=500)
        # One donation, then the session expires: the sign-in page answers the second.
        program.open("/doacao-sessao?limite=1", "Doação com sessão")
        program.click_widget(program.page_field(0))
        time.sleep(0.3)
        program.key(*burst(keys[:3]))
        program.wait_notice(lambda n: "Ctrl+Shift+N" in n, timeout=20, what="the notice")
        time.sleep(1.0)
        program.click_widget(program.page_field(0))
        program.key(*burst(keys[3:]))
        program.wait_notice(lambda n: n.startswith("4 "), timeout=20, what="the batch's notice")
        time.sleep(1.0)
        shoot(desktop, "notice", scale)

        program.key("ctrl+shift+n")
        listing = dialog(program, "Chaves de acesso não enviadas")
        time.sleep(1.0)
        shoot(desktop, "list", scale)
        tab = wait_for(lambda: next((n for n in program.nodes(Atspi.Role.PAGE_TAB, root=listing)
                                     if n.get_name().startswith("Doadas")), None),
                       what="the donations' tab")
        program.click_widget(tab)
        time.sleep(1.0)
        shoot(desktop, "donated", scale)
        program.key("Escape")
        wait_for(lambda: program.dialogs() == [], what="the list to close")

        program.key("alt+F4")
        dialog(program, "Varquelo")
        time.sleep(1.0)
        shoot(desktop, "close", scale)
        program.key("Return")
        wait_for(lambda: program.dialogs() == [], what="the question to close")
    finally:
        program.stop()
        portal.stop()
        desktop.stop()


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 1)
