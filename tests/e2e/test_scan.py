"""A scan always finds the page: typed at once after the operator opens an address (Enter in the
address box, "..."), after "<<", in the first second after start-up, with a scanner that ends
each key with Enter and Tab, and on the sign-in page of an expired session. Every key is donated
whole, once and in order, or named in the status bar; none is typed into the address box or a
sign-in form."""

import unittest

from harness import BASE, EndToEnd, access_keys, burst, wait_for

# Milliseconds between keystrokes: as fast as the display server takes them, and a fast scanner.
SPEEDS = (0, 2)
NOT_SENT = "Access keys not sent"


class Scan(EndToEnd):
    def fresh_program(self, delay):
        """A program of its own for each speed after the first."""
        if delay != SPEEDS[0]:
            self.restart_program()

    def assert_donated(self, keys):
        wait_for(lambda: len(self.portal.donations()) >= len(keys), timeout=30,
                 what=f"{len(keys)} donations")
        self.settle(1.0)
        self.assertEqual(self.portal.donations(), keys)

    def typed_elsewhere(self):
        """What the pages recorded as typed into another field, or posted to a sign-in form."""
        return [e for e in self.portal.events() if e["tipo"] in ("digitado", "entrar")]

    # -- the operator opens a page ----------------------------------------------------------

    def scan_right_after(self, open_page, seed):
        for delay in SPEEDS:
            with self.subTest(delay_ms=delay):
                self.fresh_program(delay)
                program = self.program
                program.wait_caption("Portal de demonstração")
                program.set_address(BASE + "/doacao")
                self.portal.reset()
                keys = access_keys(2, seed + delay)
                open_page(program, burst(keys), delay)
                self.assert_donated(keys)
                self.assertEqual(program.caption(), "Doação de documentos")
                self.assertEqual(program.address(), BASE + "/doacao")
                self.assertNotIn(NOT_SENT, program.notice())

    def test_a_scan_typed_at_once_after_enter_in_the_address_box(self):
        # One stream of keys: the address box's Enter, then the scan, with nothing between.
        self.scan_right_after(
            lambda program, scan, delay: program.key("Return", *scan, delay=delay), 300)

    def test_a_scan_typed_at_once_after_the_go_button(self):
        def click_then_scan(program, scan, delay):
            program.click_widget(program.button("..."))
            program.key(*scan, delay=delay)
        self.scan_right_after(click_then_scan, 310)

    def test_a_scan_after_going_back_is_donated_once_into_an_empty_field(self):
        for delay in SPEEDS:
            with self.subTest(delay_ms=delay):
                self.fresh_program(delay)
                program = self.program
                first, second = access_keys(2, 320 + delay)
                self.scan_on("/doacao-postback", "Doação com envio de formulário", [first], delay)
                wait_for(lambda: self.portal.donations() == [first], timeout=15,
                         what="the first donation")
                wait_for(lambda: program.enabled("<<"), what="the back button")
                self.settle(0.5)
                program.click_widget(program.button("<<"))
                program.key(*burst([second]), delay=delay)
                self.assert_donated([first, second])
                self.assertEqual(self.typed_elsewhere(), [])

    # -- start-up ---------------------------------------------------------------------------

    def test_a_scan_in_the_first_second_waits_for_the_home_page(self):
        for delay in SPEEDS:
            with self.subTest(delay_ms=delay):
                # The home page is the donation page, as in a build made for the portal.
                self.portal.serve_home("/doacao")
                self.restart_program()
                keys = access_keys(2, 330 + delay)
                self.program.key(*burst(keys), delay=delay)
                self.assert_donated(keys)
                self.assertEqual(self.program.address(), BASE + "/")
                self.assertNotIn(NOT_SENT, self.program.notice())
                self.portal.reset()

    # -- a scanner's suffix -----------------------------------------------------------------

    def scan_with_tab_suffix(self, path, title, seed):
        for delay in SPEEDS:
            with self.subTest(delay_ms=delay):
                self.fresh_program(delay)
                keys = access_keys(3, seed + delay)
                self.portal.reset()
                self.program.wait_caption("Portal de demonstração")
                self.program.open(path, title)
                self.program.focus_page_field()
                self.settle(0.3)
                self.portal.reset()
                scan = []
                for key in keys:
                    scan.extend(key)
                    scan.extend(["Return", "Tab"])
                self.program.key(*scan, delay=delay)
                self.assert_donated(keys)
                self.assertNotIn(NOT_SENT, self.program.notice())

    def test_a_scanner_ending_each_key_with_enter_and_tab_on_a_posting_portal(self):
        self.scan_with_tab_suffix("/doacao-postback", "Doação com envio de formulário", 340)

    def test_a_scanner_ending_each_key_with_enter_and_tab_on_a_page_that_fetches(self):
        self.scan_with_tab_suffix("/doacao", "Doação de documentos", 350)

    # -- a page without the access-key field ------------------------------------------------

    def test_a_scan_on_the_sign_in_page_of_an_expired_session_is_named_not_typed(self):
        for delay in SPEEDS:
            with self.subTest(delay_ms=delay):
                self.fresh_program(delay)
                program = self.program
                first, second, third = access_keys(3, 360 + delay)
                # One donation, then the session has expired: the sign-in page answers the
                # second key.
                self.scan_on("/doacao-sessao?limite=1", "Doação com sessão", [first, second],
                             delay)
                program.wait_caption("Entrar", timeout=20)
                program.wait_notice(lambda n: NOT_SENT in n or "Not confirmed" in n, timeout=20,
                                    what="the key the sign-in page answered")
                self.settle(1.0)
                # The operator scans the next receipt without looking up.
                program.key(*burst([third]), delay=delay)
                shown = program.wait_notice(lambda n: third[-6:] in n, timeout=15,
                                            what="the key scanned on the sign-in page")
                self.assertIn(NOT_SENT, shown)
                self.settle(1.0)
                self.assertEqual(self.portal.donations(), [first])
                self.assertEqual([e for e in self.portal.events() if e["tipo"] == "entrar"], [])
                self.assertEqual(program.field_text(0), "")
                self.assertEqual(program.caption(), "Entrar")

    def test_a_persons_typing_on_the_sign_in_page_signs_in(self):
        program = self.program
        keys = access_keys(2, 370)
        self.scan_on("/doacao-sessao?limite=1", "Doação com sessão", keys, 0)
        program.wait_caption("Entrar", timeout=20)
        self.settle(1.0)
        program.click_widget(program.page_field(0))
        program.type("operador")
        program.key("Tab")
        program.type("12345678901")
        program.key("Return")
        program.wait_caption("Doação com sessão", timeout=15)
        self.assertEqual(len([e for e in self.portal.events() if e["tipo"] == "entrar"]), 1)


if __name__ == "__main__":
    unittest.main()
