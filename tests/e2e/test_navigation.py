"""The browser front end around the page: address box, history buttons, caption, progress
bar and the error report."""

import http.server
import os
import shutil
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

from harness import BASE, PORT, Atspi, EndToEnd, access_keys, burst, portuguese, wait_for


class Navigation(EndToEnd):
    def setUp(self):
        super().setUp()
        self.program.wait_caption("Portal de demonstração")

    def test_typed_addresses_navigate_and_the_caption_follows_the_title(self):
        program = self.program
        program.open("/pagina/1", "Página 1")
        self.assertEqual(program.address(), BASE + "/pagina/1")
        # Without the scheme the address is taken as a web address.
        program.set_address(f"127.0.0.1:{PORT}/pagina/2")
        program.key("Return")
        program.wait_caption("Página 2")
        self.assertEqual(program.address(), BASE + "/pagina/2")
        program.open("/sem-titulo", "")
        self.assertEqual(program.caption(), "")

    def test_back_and_forward_follow_the_history_and_its_state(self):
        program = self.program
        for n in (1, 2, 3):
            program.open(f"/pagina/{n}", f"Página {n}")
        wait_for(lambda: program.enabled("<<") and not program.enabled(">>"), what="<< only")
        program.click_widget(program.button("<<"))
        program.wait_caption("Página 2")
        wait_for(lambda: program.enabled(">>"), what=">> enabled")
        self.assertEqual(program.address(), BASE + "/pagina/2")
        program.click_widget(program.button("<<"))
        program.wait_caption("Página 1")
        program.click_widget(program.button("<<"))
        program.wait_caption("Portal de demonstração")
        wait_for(lambda: not program.enabled("<<"), what="<< disabled at the start of history")
        program.click_widget(program.button(">>"))
        program.wait_caption("Página 1")
        self.assertEqual(program.address(), BASE + "/pagina/1")
        self.assertEqual(program.dialogs(), [])

    def test_the_address_box_shows_the_last_announced_navigation_a_frames_included(self):
        program = self.program
        program.open("/quadros", "Quadros")
        wait_for(lambda: program.address() == BASE + "/quadro-interno", what="the frame's address")

    def test_the_progress_bar_shows_in_the_middle_panel_during_a_slow_load(self):
        program = self.program
        bar = program.progress_bar()
        program.set_address(BASE + "/lenta?ms=3000")
        program.key("Return")
        wait_for(lambda: program.showing(bar), timeout=5, interval=0.02, what="the bar to show")
        x, y, width, height = program.extents(bar, window=True)
        # The frame's extents include the window manager's title bar above the client area.
        _, frame_top, _, frame_height = program.extents(program.node(Atspi.Role.FRAME),
                                                        window=True)
        client_height = frame_height + frame_top
        # The status bar's middle panel starts after the first panel (50) and a 2-pixel gap;
        # the bar covers its 150 pixels but the last 5.
        self.assertEqual((x, width), (52, 145))
        self.assertEqual(y + height, client_height)
        self.assertGreater(y, client_height - 19)
        seen = set()
        while program.showing(bar):
            seen.add(Atspi.Value.get_current_value(bar))
        program.wait_caption("Página lenta")
        self.assertGreater(len(seen), 1, "the bar should move during the load")
        self.assertFalse(program.showing(bar))


    def test_the_bar_shows_from_the_start_of_a_load_whose_first_byte_comes_late(self):
        program = self.program
        bar = program.progress_bar()
        program.set_address(BASE + "/espera?ms=3000")
        program.key("Return")
        wait_for(lambda: program.showing(bar), timeout=10, interval=0.02, what="the bar to show")
        shown = time.time()
        [asked] = wait_for(lambda: [r["t"] for r in self.portal.requests()
                                    if r["caminho"] == "/espera"], what="the request")
        # The portal answers 3 s after the request; the bar was there well before.
        self.assertLess(shown, asked + 2)
        self.assertNotEqual(program.caption(), "Resposta demorada")
        program.wait_caption("Resposta demorada")
        wait_for(lambda: not program.showing(bar), what="the bar to hide")

    def test_an_empty_address_opens_nothing_and_reports_nothing(self):
        program = self.program
        program.set_address(" ")
        program.key("Return")
        program.click_widget(program.button("..."))
        self.settle(1.0)
        self.assertEqual(program.dialogs(), [])
        self.assertEqual(program.caption(), "Portal de demonstração")
        self.assertEqual([r["caminho"] for r in self.portal.requests()], ["/"])


class ErrorReport(EndToEnd):
    def test_forward_without_history_is_reported_and_enter_closes_the_report(self):
        program = self.program
        # Before the first page both buttons are enabled, though there is no history yet.
        self.assertTrue(program.enabled(">>"))
        program.click_widget(program.button(">>"))
        wait_for(lambda: program.dialogs(), what="the error report")
        self.assertEqual(program.dialogs(), [("varquelo", ["There is no next page."])])
        program.key("Return")
        wait_for(lambda: not program.dialogs(), what="the report to close")
        program.wait_caption("Portal de demonstração")
        self.assertEqual(self.portal.donations(), [])

    def close_with_enter(self, address):
        """With a key in the page's field, opens address from the address box with Alt+Enter
        (which does not donate), closes the dialog that brings up with Enter, and returns what
        the dialog showed."""
        program = self.program
        program.start_donating()
        program.type("777888")
        program.set_address(address)
        program.key("alt+Return")
        shown = wait_for(program.dialogs, what="a dialog")
        program.key("Return")
        wait_for(lambda: not program.dialogs(), what="the dialog to close")
        self.settle(1.0)
        self.assertEqual(self.portal.donations(), [])
        return shown

    def test_enter_on_the_report_does_not_donate(self):
        shown = self.close_with_enter("http://[")
        self.assertEqual(shown, [("varquelo", ["The address http://[ is not valid."])])
        self.assertEqual(self.program.caption(), "Doação de documentos")

    def test_a_page_dialog_takes_the_enter_that_closes_it(self):
        shown = self.close_with_enter("javascript:alert('Aviso 42')")
        self.assertIn("Aviso 42", shown[0][1])

    def test_enter_on_the_go_button_donates_first_then_navigates(self):
        program = self.program
        program.start_donating()
        program.type("999000")
        program.set_address(BASE + "/pagina/3")
        # The focus moves over the accessibility bus, which can overtake keys still on their way.
        wait_for(lambda: program.address() == BASE + "/pagina/3", what="the typed address")
        Atspi.Component.grab_focus(program.button("..."))
        wait_for(lambda: program.button("...").get_state_set().contains(Atspi.StateType.FOCUSED),
                 what="focus on the go button")
        program.key("Return")
        program.wait_caption("Página 3")
        wait_for(lambda: self.portal.donations() == ["999000"], what="the donation")


    def test_shift_or_ctrl_enter_on_the_go_button_only_donates(self):
        program = self.program
        program.start_donating()
        for n, modifier in enumerate(("shift", "ctrl"), start=1):
            with self.subTest(modifier=modifier):
                key = f"5550{n}"
                program.focus_page_field()
                program.type(key)
                program.set_address(BASE + f"/pagina/{n}")
                Atspi.Component.grab_focus(program.button("..."))
                wait_for(lambda: program.button("...").get_state_set().contains(
                    Atspi.StateType.FOCUSED), what="focus on the go button")
                program.key(f"{modifier}+Return")
                wait_for(lambda: key in self.portal.donations(), what="the donation")
                self.settle(1.0)
                self.assertEqual(program.caption(), "Doação de documentos")
                self.assertNotIn(f"/pagina/{n}", [r["caminho"] for r in self.portal.requests()])


class ErrorReportInPortuguese(EndToEnd):
    """The program as built, on a Brazilian desktop: the catalogue from the build tree."""

    def setUp(self):
        self.environment = portuguese()
        super().setUp()

    def test_the_report_is_worded_in_the_desktops_language_by_the_same_rules(self):
        program = self.program
        program.wait_caption("Portal de demonstração")
        program.set_address("http://[")
        program.key("alt+Return")
        wait_for(program.dialogs, what="the error report")
        # Title from the program file, the address put into the text, the full stop added.
        self.assertEqual(program.dialogs(), [("varquelo", ["O endereço http://[ não é válido."])])
        program.key("Return")
        wait_for(lambda: not program.dialogs(), what="the report to close")


class UntrustedCertificate(EndToEnd):
    """A site whose certificate no authority vouches for is not opened, and no dialog asks."""

    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="varquelo-tls-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        key, cert = (os.path.join(self.folder, name) for name in ("key.pem", "cert.pem"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert], check=True, capture_output=True)
        served = self.served = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                served.append(self.path)
                body = b"<title>Segredo</title><p>should not be shown</p>"
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
        server.handle_error = lambda *args: None  # refused handshakes are expected here
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        self.address = f"https://127.0.0.1:{server.server_address[1]}/"

    def test_the_load_ends_without_a_request_or_a_dialog(self):
        program = self.program
        program.wait_caption("Portal de demonstração")
        program.set_address(self.address)
        program.key("Return")
        wait_for(lambda: program.address() == self.address, what="the navigation to start")
        wait_for(lambda: not program.showing(program.progress_bar()), what="the load to end")
        self.settle(1.0)
        self.assertEqual(self.served, [])
        self.assertNotEqual(program.caption(), "Segredo")
        self.assertEqual(program.dialogs(), [])


class SignIn(EndToEnd):
    """A page behind HTTP authentication: the program asks for the user name and password in a
    dialog of its own that names the site, and hides the password as it is typed; a scan typed
    while it is up waits for the page, or is named; nothing of what was typed there is written
    anywhere."""

    PATH, TITLE = "/doacao-com-senha", "Doação de documentos"
    USER, PASSWORD, WRONG = "operador", "s3nha", "errada"
    SITE = f"127.0.0.1:{PORT}"
    ASKS = f"The site {SITE} asks for a user name and password."
    REFUSED = "The site did not accept that user name and password."

    def setUp(self):
        super().setUp()
        self.program.wait_caption("Portal de demonstração")

    def wait_question(self, retry=False):
        [(_, texts)] = wait_for(lambda: self.program.dialogs(), what="the sign-in dialog")
        self.assertIn(self.ASKS, texts)
        self.assertIn("The site says: Portal de teste", texts)
        self.assertEqual(self.REFUSED in texts, retry)

    def ask(self):
        self.program.set_address(BASE + self.PATH)
        self.program.key("Return")
        self.wait_question()

    def answer(self, user, password):
        """Typed as a person types: the user name, Tab, the password, Enter."""
        self.program.key(*user, "Tab", *password, "Return", delay=120)

    def password_entries(self):
        return [node for (_, _) in self.program.dialogs()
                for node in self.program.nodes(Atspi.Role.PASSWORD_TEXT)]

    def signed_in(self):
        return [(e["usuario"], e["aceito"]) for e in self.portal.events()
                if e["tipo"] == "autenticacao"]

    def test_the_operator_signs_in_again_after_a_wrong_password_and_donates(self):
        program = self.program
        self.ask()
        program.key(*self.USER, "Tab", *self.WRONG, delay=120)
        # The password is hidden as it is typed, from the screen and from what reads it.
        [entry] = self.password_entries()
        shown = Atspi.Text.get_text(entry, 0, -1)
        self.assertEqual(len(shown), len(self.WRONG))
        self.assertNotIn(self.WRONG, shown)
        program.key("Return")
        wait_for(lambda: (self.USER, False) in self.signed_in(), what="the wrong password")
        # The site refused it: asked again, saying so.
        self.wait_question(retry=True)
        self.answer(self.USER, self.PASSWORD)
        program.wait_caption(self.TITLE)
        wait_for(lambda: not program.showing(program.progress_bar()), what="load to end")
        self.assertEqual(program.dialogs(), [])
        self.assertEqual(self.signed_in(), [("", False), (self.USER, False), (self.USER, True)])
        program.focus_page_field()
        keys = access_keys(2, 40)
        program.key(*burst(keys), delay=2)
        wait_for(lambda: len(self.portal.donations()) >= 2, what="the donations")
        self.settle(0.5)
        self.assertEqual(self.portal.donations(), keys)
        # Neither password went to the program's output or to a file.
        status, said = program.close_as_a_user()
        self.assertEqual(status, 0, said)
        for password in (self.PASSWORD, self.WRONG):
            self.assertNotIn(password, said)
        for path in program.written_files():
            if os.path.isfile(path):
                with open(path, "rb") as written:
                    data = written.read()
                for password in (self.PASSWORD, self.WRONG):
                    self.assertNotIn(password.encode(), data, path)

    def test_a_scan_while_the_dialog_is_up_waits_for_the_page(self):
        for delay in (0, 2):
            with self.subTest(delay_ms=delay):
                if delay:
                    self.restart_program()
                    self.portal.reset()
                    self.program.wait_caption("Portal de demonstração")
                program = self.program
                self.ask()
                [key] = access_keys(1, 41 + delay)
                program.key(*burst([key]), delay=delay)
                self.settle(0.5)
                self.assertEqual(self.portal.donations(), [])
                # The scan went neither into the dialog nor past it.
                self.wait_question()
                self.answer(self.USER, self.PASSWORD)
                program.wait_caption(self.TITLE)
                wait_for(lambda: self.portal.donations(), what="the scan donated")
                self.settle(0.5)
                self.assertEqual(self.portal.donations(), [key])
                self.assertEqual(self.signed_in(), [("", False), (self.USER, True)])
                self.assertEqual(program.dialogs(), [])

    def test_cancelled_the_page_shows_the_sites_refusal_and_a_scan_meanwhile_is_named(self):
        program = self.program
        self.ask()
        [key] = access_keys(1, 43)
        program.key(*burst([key]), delay=2)
        self.settle(0.5)
        program.key("Escape")
        program.wait_caption("Entrada necessária")
        self.assertEqual(program.address(), BASE + self.PATH)
        self.assertEqual(program.dialogs(), [])
        shown = program.wait_notice(lambda n: "Access keys not sent" in n, timeout=20,
                                    what="the scan named")
        self.assertIn(key[-6:], shown)
        self.settle(0.5)
        self.assertEqual(self.portal.donations(), [])
        self.assertEqual(self.signed_in(), [("", False)])


class FirstSecond(EndToEnd):
    def test_until_the_first_progress_the_bar_is_visible_and_empty_in_the_middle_panel(self):
        program = self.program
        bar = program.progress_bar()
        self.assertTrue(program.showing(bar))
        self.assertEqual(Atspi.Value.get_current_value(bar), 0)
        # The bar moves into the status bar on the window's first size change; its new place
        # shows from the next layout pass, a frame after the window appears.
        wait_for(lambda: program.extents(bar, window=True)[0] != 995, timeout=0.5,
                 what="the first layout")
        x, _, width, _ = program.extents(bar, window=True)
        self.assertEqual((x, width), (52, 145))
        self.assertEqual(program.caption(), "Form6")


if __name__ == "__main__":
    unittest.main()
