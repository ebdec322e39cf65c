"""When pages or the engine misbehave: a page stuck in a loop, downloads nobody asked for,
popups of local files, a list that takes the keyboard, the window closed by the user, an
engine module missing, a page's notices one after another."""

import ctypes
import ctypes.util
import os
import shutil
import tempfile
import time
import unittest

import gi

from harness import (BASE, PROGRAM, TIME_SCALE, Atspi, EndToEnd, Program, access_keys, burst,
                     wait_for)


class StuckPage(EndToEnd):
    """A donate click that never returns keeps the page's process busy for good."""

    def stick(self):
        program = self.program
        program.open("/doacao-travada", "Doação travada")
        program.focus_page_field()
        program.type("1111")
        program.key("Return")
        self.stuck_at = time.monotonic()

    def test_a_typed_address_leaves_the_stuck_page_within_the_engines_three_seconds(self):
        program = self.program
        self.stick()
        program.set_address(BASE + "/pagina/1")
        program.key("Return")
        asked = time.monotonic()
        program.wait_caption("Página 1", timeout=30)
        print(f"\n  left the stuck page {time.monotonic() - asked:.1f} s after the address "
              f"was entered, {time.monotonic() - self.stuck_at:.1f} s after it stuck")
        self.assertIn("stopped answering", program.notices())
        self.assertIn("Not confirmed by the portal: 1111", program.notices())
        self.assertEqual(program.address(), BASE + "/pagina/1")
        # The new page answers: a donation page works as before.
        program.open("/doacao", "Doação de documentos")
        program.focus_page_field()
        self.portal.reset()
        program.type("2222")
        program.key("Return")
        wait_for(lambda: self.portal.donations() == ["2222"], what="the donation")
        # Only the key left in doubt is still shown, for the operator to check.
        self.assertIn("Not confirmed by the portal: 1111", program.notices())
        self.assertNotIn("2222", program.notices())
        self.assertEqual(program.dialogs(), [])

    def test_back_leaves_it_too(self):
        program = self.program
        program.wait_caption("Portal de demonstração")
        program.open("/pagina/2", "Página 2")
        self.stick()
        program.click_widget(program.button("<<"))
        program.wait_caption("Página 2", timeout=30)
        # The donation whose click never returned is named, not confirmed, beside the notice.
        self.assertIn("stopped answering", program.notices())
        self.assertIn("Not confirmed by the portal: 1111", program.notices())
        self.assertEqual(program.address(), BASE + "/pagina/2")


class Downloads(EndToEnd):
    FILES = ("relatorio.txt", "dados.bin", "nota.txt")

    def test_a_page_that_serves_attachments_writes_nothing_and_the_status_bar_says_so(self):
        program = self.program
        # Files of the names the page serves are there already; the engine would replace them.
        for name in self.FILES:
            with open(os.path.join(program.home, name), "w") as mine:
                mine.write("meu " + name)
        program.wait_caption("Portal de demonstração")
        program.open("/anexo-oculto", "Anexo oculto")
        wait_for(lambda: {"/anexo/relatorio.txt", "/anexo/dados.bin"}
                 <= {r["caminho"] for r in self.portal.requests()}, what="the frames' requests")
        program.wait_notice(lambda text: "download was refused" in text)
        self.settle(1.0)
        self.assertEqual(program.dialogs(), [])
        program.process.stop()
        self.assertEqual(sorted(program.written_files()),
                         sorted(os.path.join(program.home, name) for name in self.FILES))
        for name in self.FILES:
            with open(os.path.join(program.home, name)) as mine:
                self.assertEqual(mine.read(), "meu " + name)


class Popups(EndToEnd):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="varquelo-local-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.local = os.path.join(self.folder, "segredo.html")
        with open(self.local, "w") as page:
            page.write("<title>Segredo local</title><p>local file</p>")

    def test_a_donate_click_that_opens_a_local_file_donates_and_opens_nothing(self):
        program = self.program
        program.start_donating("/doacao-com-janela?alvo=file://" + self.local,
                               "Doação com janela")
        self.portal.reset()
        program.type("3131")
        program.key("Return")
        wait_for(lambda: self.portal.donations() == ["3131"], what="the donation")
        program.wait_notice(lambda text: "file://" + self.local in text)
        self.settle(1.0)
        self.assertEqual(program.caption(), "Doação com janela")
        self.assertTrue(program.address().startswith(BASE + "/doacao-com-janela?"))

    def opened_beside(self, title):
        """Waits for the window the page opened, beside the main window, which keeps its page."""
        program = self.program
        wait_for(lambda: [frame for frame in program.nodes(Atspi.Role.FRAME, title)
                          if program.showing(frame)], what=f"the window {title!r}")
        self.settle(0.5)
        self.assertEqual(program.caption(), "Doação com janela")
        self.assertTrue(program.address().startswith(BASE + "/doacao-com-janela?"))

    def test_a_web_popup_opens_in_a_window_of_its_own(self):
        program = self.program
        program.start_donating("/doacao-com-janela?alvo=/pagina/2", "Doação com janela")
        self.portal.reset()
        program.type("3232")
        program.key("Return")
        self.opened_beside("Página 2")
        self.assertEqual(self.portal.donations(), ["3232"])
        # No window was refused, and the donation page stays: nothing left unconfirmed.
        self.assertEqual(program.notice(), "")

    def test_so_does_one_the_page_asks_for_in_its_own_enter_handler(self):
        # The page script asks for a window of its own on every Enter, before the page's
        # listeners run; the page's request must still go through. (A donation's Enter never
        # reaches the page's listeners: this page has no donate button.)
        program = self.program
        program.start_donating("/doacao-com-janela?alvo=/pagina/3&quando=tecla&botao=nao",
                               "Doação com janela")
        self.portal.reset()
        program.type("3333")
        program.key("Return")
        self.opened_beside("Página 3")
        self.assertEqual(self.portal.donations(), [])
        self.assertEqual(program.notice(), "")

    def test_but_the_user_may_type_a_local_address(self):
        program = self.program
        program.wait_caption("Portal de demonstração")
        program.set_address("file://" + self.local)
        program.key("Return")
        program.wait_caption("Segredo local")


class ListsAndMenus(EndToEnd):
    def test_enter_in_the_open_list_of_a_select_picks_an_item_and_donates_nothing(self):
        program = self.program
        program.start_donating("/doacao-com-lista", "Doação com lista")
        program.type("4321")
        self.portal.reset()
        select = [n for n in program._page_nodes(program.nodes(Atspi.Role.SCROLL_PANE)[0])
                  if n.get_role() == Atspi.Role.COMBO_BOX]
        self.assertEqual(len(select), 1)
        program.click_widget(select[0])
        wait_for(lambda: [window for window in program.nodes(Atspi.Role.WINDOW)
                          if program.showing(window)], what="the list to open")
        program.key("Down")
        program.key("Return")
        wait_for(lambda: [e.get("valor") for e in self.portal.events()
                          if e["tipo"] == "escolha"] == ["nota"], what="the choice")
        self.settle(1.0)
        self.assertEqual(self.portal.donations(), [])
        # The field still holds its key, and Enter there donates it.
        program.focus_page_field()
        program.key("Return")
        wait_for(lambda: self.portal.donations() == ["4321"], what="the donation")


class WindowGraphics(EndToEnd):
    def test_the_window_process_loads_no_gl_driver_and_the_page_process_paints(self):
        program = self.program
        program.start_donating()
        with open(f"/proc/{program.process.popen.pid}/maps") as maps:
            mapped = maps.read()
        for library in ("libEGL_mesa", "libLLVM", "libGLX_mesa"):
            self.assertNotIn(library, mapped)
        program.type("4242")
        wait_for(lambda: program.field_text(0) == "4242", what="the page to take keys")


class Closing(EndToEnd):
    def close_after_a_donation(self, program):
        program.start_donating()
        program.type("5151")
        program.key("Return")
        wait_for(lambda: self.portal.donations() == ["5151"], what="the donation")
        self.assertEqual(program.close_as_a_user(), (0, ""))

    def test_closing_the_window_ends_the_program_with_status_0_and_no_warnings(self):
        self.close_after_a_donation(self.program)

    def test_the_same_with_freed_memory_overwritten(self):
        self.program.stop()
        program = Program(self.desktop, environment={"MALLOC_PERTURB_": "165"})
        self.addCleanup(program.stop)
        self.program = program
        self.close_after_a_donation(program)


class MissingEngine(EndToEnd):
    """The program copied somewhere without its engine module, as a broken install leaves it."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        folder = tempfile.mkdtemp(prefix="varquelo-alone-")
        cls.addClassCleanup(shutil.rmtree, folder)
        cls.binary = os.path.join(folder, "varquelo")
        shutil.copy2(PROGRAM, cls.binary)

    def test_the_window_shows_says_why_there_is_no_page_and_closes_cleanly(self):
        program = self.program
        wait_for(lambda: program.dialogs(), what="the error report")
        [(title, texts)] = program.dialogs()
        self.assertEqual(title, "varquelo")
        self.assertEqual(len(texts), 1)
        self.assertRegex(texts[0], r"^The browser engine could not be loaded: "
                                   r".*/varquelo-engine\.so: cannot open shared object file")
        program.key("Return")
        wait_for(lambda: not program.dialogs(), what="the report to close")
        self.assertEqual(self.portal.requests(), [])
        self.assertEqual(program.close_as_a_user(), (0, ""))


def close_from_the_frame(desktop, window):
    """Asks the window manager to close a window (_NET_CLOSE_WINDOW), as the close button of
    its frame or a task bar does; the window manager sends the window its close request, which
    reaches it also while a modal dialog of the program has the keyboard."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 16)]  # an XEvent is 24 longs

    display = x11.XOpenDisplay(desktop.display.encode())
    if not display:
        raise AssertionError("cannot open the test display")
    try:
        message = ClientMessage(type=33, window=int(window),  # ClientMessage
                                message_type=x11.XInternAtom(display, b"_NET_CLOSE_WINDOW", 0),
                                format=32)
        message.data[1] = 2  # from a pager or a task bar: what the user asked for
        substructure = (1 << 19) | (1 << 20)  # SubstructureNotify, SubstructureRedirect
        if not x11.XSendEvent(display, x11.XDefaultRootWindow(display), 0, substructure,
                              ctypes.byref(message)):
            raise AssertionError("the close request could not be sent")
        x11.XFlush(display)
    finally:
        x11.XCloseDisplay(display)


class QuestionBeforeSendingAgain(EndToEnd):
    """The question before a posted form goes again holds the engine's navigation until it is
    answered; however it ends, the form is sent only when the operator says so."""

    def test_closing_the_window_under_the_question_sends_nothing_and_ends_cleanly(self):
        program = self.program
        program.start_donating("/doacao-postback", "Doação com envio de formulário")
        program.key(*burst(access_keys(1, 72)))
        wait_for(lambda: len(self.portal.donations()) == 1, what="the form posted")
        program.open("/pagina/1", "Página 1")
        self.portal.reset()
        program.click_widget(program.button("<<"))
        shown = wait_for(program.dialogs, what="the question before the form is sent again")
        self.assertIn("Send the form again?", shown[0][1])
        close_from_the_frame(self.desktop, program.window)
        status = program.process.popen.wait(15 * TIME_SCALE)
        self.assertEqual((status, program.process.popen.stderr.read().decode(errors="replace")),
                         (0, ""))
        self.assertEqual(self.portal.requests(), [])
        self.assertEqual(self.portal.donations(), [])


class NoticesOfThePage(EndToEnd):
    """A page's alert, confirm and prompt are modal dialogs of the program. They keep neither the
    window from closing nor the operator in a page that shows them one after another."""

    PATH, TITLE = "/doacao-avisos", "Doação com avisos em série"
    STOP = "Don't let this page show more notices"

    def open_the_page(self, notices):
        program = self.program
        program.wait_caption("Portal de demonstração")
        program.open(f"{self.PATH}?avisos={notices}", self.TITLE)

    def leave_and_come_back(self, notices):
        """Opens another page, then this one again, with the go button: Enter in the address
        box would donate on the page shown."""
        program = self.program
        for path, title in (("/pagina/1", "Página 1"), (f"{self.PATH}?avisos={notices}",
                                                         self.TITLE)):
            program.set_address(BASE + path)
            program.click_widget(program.button("..."))
            program.wait_caption(title)
            wait_for(lambda: not program.showing(program.progress_bar()), what="load to end")

    def show_the_notices(self):
        """Clicks the page's button that shows its series of notices without donating."""
        program = self.program
        document = program.nodes(Atspi.Role.SCROLL_PANE)[0]
        [button] = wait_for(lambda: [n for n in program._page_nodes(document)
                                     if n.get_role() == Atspi.Role.PUSH_BUTTON
                                     and n.get_name() == "Mostrar avisos"],
                            what="the page's button")
        program.click_widget(button)

    def notice_windows(self):
        """The dialogs showing, as accessible nodes."""
        app = self.program.app()
        found = []
        for i in range(app.get_child_count()):
            try:
                child = app.get_child_at_index(i)
                if (child is not None
                        and child.get_role() in (Atspi.Role.DIALOG, Atspi.Role.ALERT)
                        and self.program.showing(child)):
                    found.append(child)
            except gi.repository.GLib.Error:
                continue  # closed while being read
        return found

    def wait_notice(self, text):
        """The notice showing `text` once it is up: its window."""
        def up():
            for window in self.notice_windows():
                try:
                    labels = [Atspi.Text.get_text(n, 0, -1)
                              for n in self.program.nodes(Atspi.Role.LABEL, root=window)]
                except gi.repository.GLib.Error:
                    continue
                if text in labels:
                    return window
            return None
        return wait_for(up, what=f"the notice {text!r}")

    def stop_box(self, notice):
        """The notice's check box that stops the page's notices, or None."""
        boxes = self.program.nodes(Atspi.Role.CHECK_BOX, root=notice)
        self.assertLessEqual(len(boxes), 1)
        if boxes:
            self.assertEqual(boxes[0].get_name(), self.STOP)
        return boxes[0] if boxes else None

    @staticmethod
    def ticked(box):
        return box.get_state_set().contains(Atspi.StateType.CHECKED)

    def ends(self, origin, count=1):
        """The page recorded the end of `count` series of notices started from `origin`."""
        def ended():
            found = [e for e in self.portal.events()
                     if e["tipo"] == "avisos-fim" and e["origem"] == origin]
            return found if len(found) >= count else None
        return wait_for(ended, what=f"the end of the page's notices ({origin})")

    def close_and_wait(self):
        program = self.program
        close_from_the_frame(self.desktop, program.window)
        status = program.process.popen.wait(15 * TIME_SCALE)
        return status, program.process.popen.stderr.read().decode(errors="replace")

    def test_closing_the_window_under_a_notice_ends_the_program_cleanly(self):
        self.open_the_page(3)
        self.show_the_notices()
        self.wait_notice("Aviso 1 de 3.")
        self.assertEqual(self.close_and_wait(), (0, ""))

    def test_so_it_does_under_a_notice_after_a_donation_of_a_page_that_shows_many(self):
        program = self.program
        self.open_the_page(50)
        program.focus_page_field()
        program.type("6161")
        program.key("Return")
        self.wait_notice("Aviso 1 de 50.")
        wait_for(lambda: self.portal.donations() == ["6161"], what="the donation")
        # The answer's page never got past its notices, so the program cannot know the portal
        # took the key: closing names it and asks, and Close then ends the program cleanly.
        close_from_the_frame(self.desktop, program.window)
        title, texts = wait_for(lambda: next(iter(program.dialogs()), None),
                                what="the close question")
        self.assertEqual(title, "Varquelo")
        self.assertIn("1 in the list of keys not sent", texts)
        [close] = program.nodes(Atspi.Role.PUSH_BUTTON, "Close")
        program.click_widget(close)
        status = program.process.popen.wait(15 * TIME_SCALE)
        self.assertEqual((status, program.process.popen.stderr.read().decode(errors="replace")),
                         (0, ""))
        self.assertEqual(self.portal.donations(), ["6161"])

    def test_the_first_notice_of_a_page_does_not_offer_to_stop_its_notices(self):
        program = self.program
        self.open_the_page(3)
        for round_ in range(2):
            with self.subTest(page_opened=round_ + 1):
                if round_:
                    # A new document of the page starts with no notice before it.
                    self.leave_and_come_back(3)
                    self.portal.reset()
                self.show_the_notices()
                self.assertIsNone(self.stop_box(self.wait_notice("Aviso 1 de 3.")))
                program.key("Return")
                # The next one, at once, is the second in a row.
                self.assertIsNotNone(self.stop_box(self.wait_notice("Aviso 2 de 3.")))
                program.key("Return")
                self.assertIsNotNone(self.stop_box(self.wait_notice("Aviso 3 de 3.")))
                program.key("Return")
                self.ends("botao")

    def test_from_the_second_notice_in_a_row_the_operator_can_stop_the_pages_notices(self):
        program = self.program
        self.open_the_page(50)
        # A key in the field: an Enter that reached the donation would send it.
        program.focus_page_field()
        program.type("7171")
        self.show_the_notices()
        self.assertIsNone(self.stop_box(self.wait_notice("Aviso 1 de 50.")))
        program.key("Return")
        box = self.stop_box(self.wait_notice("Aviso 2 de 50."))
        self.assertIsNotNone(box)
        self.assertFalse(self.ticked(box))
        # Enter closes the notice: the check box does not have the focus, Enter would tick it.
        program.key("Return")
        notice = self.wait_notice("Aviso 3 de 50.")
        box = self.stop_box(notice)
        self.assertFalse(self.ticked(box))
        # Ticked with its mnemonic, then the notice closed with Enter.
        program.key("alt+d")
        wait_for(lambda: self.ticked(box), what="the check box ticked")
        program.key("Return")
        # The page's 47 other notices are answered unshown: its series ends with no key pressed.
        [end] = self.ends("botao")
        self.assertEqual(end["avisos"], 50)
        self.assertEqual(program.dialogs(), [])
        # Until the page is left, its notices stay stopped.
        self.show_the_notices()
        self.ends("botao", count=2)
        self.assertEqual(program.dialogs(), [])
        self.assertEqual(self.portal.donations(), [])
        # Loaded again, the page shows its notices again, the first without the check box.
        self.leave_and_come_back(50)
        self.show_the_notices()
        self.assertIsNone(self.stop_box(self.wait_notice("Aviso 1 de 50.")))
        program.key("Return")
        # Ticked from the keyboard without the mnemonic: Tab to the box, space.
        box = self.stop_box(self.wait_notice("Aviso 2 de 50."))
        program.key("shift+Tab")
        wait_for(lambda: box.get_state_set().contains(Atspi.StateType.FOCUSED),
                 what="the check box to have the focus")
        program.key("space")
        wait_for(lambda: self.ticked(box), what="the check box ticked")
        program.key("Escape")
        self.ends("botao", count=3)
        self.assertEqual(program.dialogs(), [])
        self.assertEqual(self.portal.donations(), [])


if __name__ == "__main__":
    unittest.main()
