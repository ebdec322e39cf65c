"""Portals that answer a donation in other ways than a new page: a request sent by the click whose
answer the page acts on, a redirect of the answer, a session that expires, an error page, a
download, a receipt in a window of its own, a field that is not the first of its name, an answer
page that puts the focus elsewhere, traffic of the page's own. Access keys scanned back to back:
every key arrives whole, once and in order, or the status bar names it as not sent; nothing is
typed into another field, and the portal receives nothing the operator did not send."""

import unittest

from harness import EndToEnd, access_keys, wait_for

# Milliseconds between keystrokes: as fast as the display server takes them, and a fast scanner.
SPEEDS = (0, 2)
NOT_SENT = "Access keys not sent"
NOT_ANSWERED = "did not answer in time"


class Answers(EndToEnd):
    def scan(self, path, title, count, seed, delay, field=0):
        """Opens the page, clicks into its access-key field (the page's `field`-th text field),
        scans `count` access keys at `delay` ms a keystroke; returns them."""
        keys = access_keys(count, seed)
        # A fresh session, and no error served yet.
        self.scan_on(path, title, keys, delay, field)
        return keys

    def typed_elsewhere(self):
        """What the page recorded as typed into a field other than the access-key field, or
        posted to its sign-in form."""
        return [e for e in self.portal.events() if e["tipo"] in ("digitado", "entrar")]

    def every_key_donated(self, path, title, count=3, seed=80, field=0):
        for delay in SPEEDS:
            with self.subTest(delay_ms=delay):
                self.fresh_program(delay)
                keys = self.scan(path, title, count, seed + delay, delay, field)
                wait_for(lambda: len(self.portal.donations()) >= count, timeout=30,
                         what=f"{count} donations")
                self.settle(1.0)
                self.assertEqual(self.portal.donations(), keys)
                self.assertEqual(self.typed_elsewhere(), [])
                self.assertNotIn(NOT_ANSWERED, self.program.notice())
                self.assertEqual(self.program.dialogs(), [])

    def fresh_program(self, delay):
        """A program of its own for each speed after the first, whatever became of the last."""
        if delay != SPEEDS[0]:
            self.restart_program()

    # -- the click's request and what the page does with its answer -----------------------

    def test_the_click_posts_by_fetch_and_navigates_when_the_answer_comes(self):
        self.every_key_donated("/doacao-busca-navega", "Doação que envia e navega")

    def test_the_click_posts_by_fetch_and_re_renders_the_form_when_the_answer_comes(self):
        self.every_key_donated("/doacao-busca-refaz", "Doação que envia e refaz o formulário")

    def test_the_click_posts_by_xhr_and_clears_the_field_when_the_answer_comes(self):
        self.every_key_donated("/doacao-xhr-limpa", "Doação que limpa o campo na resposta")

    def test_the_click_re_renders_the_form_from_a_timer_and_sends_nothing_before(self):
        self.every_key_donated("/doacao-temporizador", "Doação com temporizador")

    def test_the_page_polls_and_holds_a_long_poll_open_and_the_keys_do_not_wait_for_them(self):
        self.every_key_donated("/doacao-trafego", "Doação com tráfego de fundo", count=4)

    # -- the answer page ------------------------------------------------------------------

    def test_the_answer_page_refreshes_itself_to_the_donation_page(self):
        self.every_key_donated("/doacao-atualiza", "Doação com atualização automática")

    def test_the_answer_page_puts_the_focus_in_a_search_box_with_autofocus(self):
        self.every_key_donated("/doacao-com-busca", "Doação com busca")

    def test_the_click_moves_the_focus_to_a_remarks_box_by_a_timer_and_back(self):
        # The remarks box comes first in the page.
        self.every_key_donated("/doacao-observacao", "Doação com observação", field=1)

    def test_a_hidden_input_of_the_fields_name_stands_before_the_field(self):
        self.every_key_donated("/doacao-campo-oculto", "Doação com campo oculto")
        self.assertEqual([e for e in self.portal.events() if e["tipo"] == "campo-oculto"], [])

    def test_a_click_that_also_downloads_a_receipt_waits_for_nothing(self):
        self.every_key_donated("/doacao-recibo-anexo", "Doação com recibo para baixar")

    def test_a_click_that_also_opens_a_receipt_in_a_window_of_its_own_waits_for_nothing(self):
        # The receipt opens beside the donation page, which keeps the keys.
        self.every_key_donated("/doacao-recibo-janela", "Doação com janela de recibo", seed=94)

    # -- answers without the field: the keys typed for it go nowhere, and are named -------

    def keys_after_are_not_sent(self, path, title, count, donated, seed):
        for delay in SPEEDS:
            with self.subTest(delay_ms=delay):
                self.fresh_program(delay)
                program = self.program
                keys = self.scan(path, title, count, seed + delay, delay)
                shown = program.wait_notice(lambda n: NOT_SENT in n, timeout=20,
                                            what="the keys not sent")
                self.settle(1.0)
                self.assertEqual(self.portal.donations(), keys[:donated])
                # The keys typed after the answer that had no field are named, the last one too.
                self.assertIn(keys[-1][-6:], shown)
                self.assertEqual(self.typed_elsewhere(), [])
                self.assertEqual(program.dialogs(), [])

    def test_the_session_expires_to_a_sign_in_page(self):
        # Two donations, then a third key answered by the sign-in page: the fourth is not sent.
        self.keys_after_are_not_sent("/doacao-sessao?limite=2", "Doação com sessão", 4, 2,
                                     seed=90)

    def test_the_portal_answers_with_an_error_page(self):
        self.keys_after_are_not_sent("/doacao-erro?limite=1", "Doação com erro do servidor", 3,
                                     1, seed=92)


if __name__ == "__main__":
    unittest.main()
