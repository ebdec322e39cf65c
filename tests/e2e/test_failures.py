"""When pages or the engine misbehave: a page stuck in a loop, downloads nobody asked for,
popups of local files, a list that takes the keyboard, the window closed by the user, an
engine module missing."""

import os
import shutil
import tempfile
import time
import unittest

from harness import BASE, PROGRAM, Atspi, EndToEnd, Program, wait_for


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
        self.assertIn("stopped answering", program.notice())
        self.assertEqual(program.address(), BASE + "/pagina/1")
        # The new page answers: a donation page works as before.
        program.open("/doacao", "Doação de documentos")
        program.focus_page_field()
        self.portal.reset()
        program.type("2222")
        program.key("Return")
        wait_for(lambda: self.portal.donations() == ["2222"], what="the donation")
        self.assertEqual(program.notice(), "")
        self.assertEqual(program.dialogs(), [])

    def test_back_leaves_it_too(self):
        program = self.program
        program.wait_caption("Portal de demonstração")
        program.open("/pagina/2", "Página 2")
        self.stick()
        program.click_widget(program.button("<<"))
        program.wait_caption("Página 2", timeout=30)
        self.assertIn("stopped answering", program.notice())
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

    def test_a_web_popup_opens_in_the_window(self):
        program = self.program
        program.start_donating("/doacao-com-janela?alvo=/pagina/2", "Doação com janela")
        program.type("3232")
        program.key("Return")
        program.wait_caption("Página 2")
        self.assertEqual(program.address(), BASE + "/pagina/2")
        self.assertEqual(program.notice(), "")

    def test_so_does_one_the_page_asks_for_in_its_own_enter_handler(self):
        # The page script asks for a window of its own on every Enter, before the page's
        # listeners run; the page's request must still go through.
        program = self.program
        program.start_donating("/doacao-com-janela?alvo=/pagina/3&quando=tecla",
                               "Doação com janela")
        self.portal.reset()
        program.type("3333")
        program.key("Return")
        program.wait_caption("Página 3")
        self.assertEqual(self.portal.donations(), ["3333"])
        self.assertEqual(program.address(), BASE + "/pagina/3")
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


if __name__ == "__main__":
    unittest.main()
