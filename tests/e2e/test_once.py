"""Portals on which a donation can go out twice, run into the next key or be lost: a form sent
by its own script, an Enter the page handles itself, a question before the form goes, a field the
engine validates, an answer that is a file or nothing at all, an answer slower than the program
waits, a read-only box of the field's name before the field, a field that waits before it takes
the next key, a form sent where nothing listens. Access keys scanned back to back: each one is
donated once, whole and in order, or named in the status bar; no donation joins two keys or holds
a key nobody scanned, and no dialog is left open."""

import re
import time
import unittest

import gi

from harness import TIME_SCALE, Atspi, EndToEnd, access_keys, wait_for

# Milliseconds between keystrokes: as fast as the display server takes them, and a fast scanner.
SPEEDS = (0, 2)
NOT_SENT = "Access keys not sent"
QUESTION = re.compile(r"Confirma a doação do documento (\d*)\?")


def faults(keys, donations):
    """What the portal received, against the keys scanned, in the operator's words: each key is
    Kn (its place in the scan); a donation that is no scanned key is shown as the keys it joins,
    or by its length and last digits."""
    names = {key: f"K{n}" for n, key in enumerate(keys, start=1)}

    def name(donation):
        if donation in names:
            return names[donation]
        parts, rest = [], donation
        while rest:
            key = next((k for k in keys if rest.startswith(k)), None)
            if key is None:
                parts.append(f"{len(rest)} digits …{rest[-6:]}")
                break
            parts.append(names[key])
            rest = rest[len(key):]
        return "+".join(parts)

    said = [f"received {[name(d) for d in donations]}"]
    doubled = sorted({names[d] for d in donations if d in names and donations.count(d) > 1})
    joined = [name(d) for d in donations if d not in names]
    lost = [names[k] for k in keys if k not in donations]
    for label, found in (("doubled", doubled), ("not scanned", joined), ("not received", lost)):
        if found:
            said.append(f"{label}: {', '.join(found)}")
    return "; ".join(said)


class Once(EndToEnd):
    def setUp(self):
        super().setUp()
        # Every notice the status bar showed during the run, in order.
        self.shown = []

    # -- runs, each with a program of its own ---------------------------------------------

    def at_each_speed(self, run, cases=((None, None),)):
        """run(delay, case) for each case at each speed; each run after the first gets a new
        program, whatever became of the last."""
        first = True
        for label, case in cases:
            for delay in SPEEDS:
                with self.subTest(**({"case": label} if label else {}), delay_ms=delay):
                    if not first:
                        self.restart_program()
                    first = False
                    self.shown = []
                    run(delay, case)

    # -- what the operator and the portal see ---------------------------------------------

    def look(self):
        notice = self.program.notice()
        if notice and (not self.shown or self.shown[-1] != notice):
            self.shown.append(notice)

    def watch(self, done, timeout):
        """Follows the portal and the status bar until done(donations) or `timeout` seconds;
        returns the donations."""
        deadline = time.monotonic() + timeout * TIME_SCALE
        while True:
            self.look()
            donations = self.portal.donations()
            if done(donations) or time.monotonic() > deadline:
                return donations
            time.sleep(0.1)

    def not_sent(self):
        """The notices that named access keys not sent, joined."""
        return " | ".join(n for n in self.shown if NOT_SENT in n)

    def settled(self, seconds=1.0):
        """The donations once nothing more is due, the status bar looked at all along."""
        self.watch(lambda _: False, seconds)
        return self.portal.donations()

    def events(self, kind):
        return [e for e in self.portal.events() if e["tipo"] == kind]

    def every_key_donated(self, path, title, count=3, seed=100, field=0, timeout=15,
                          also=None):
        def run(delay, _):
            keys = access_keys(count, seed + delay)
            self.scan_on(path, title, keys, delay, field)
            self.watch(lambda d: len(d) >= count or self.not_sent(), timeout)
            donations = self.settled()
            self.assertEqual(donations, keys, faults(keys, donations))
            self.assertEqual(self.not_sent(), "")
            self.assertEqual(self.program.dialogs(), [])
            if also:
                also(keys)
        self.at_each_speed(run)

    # -- the page sends the key its own way -----------------------------------------------

    def test_a_form_whose_submit_handler_posts_by_fetch_and_clears_the_field_on_the_answer(self):
        self.every_key_donated("/doacao-envio-por-script", "Doação com envio por script")

    def test_a_field_whose_own_enter_handler_donates_beside_the_button(self):
        # The program's click is the donation: the page's own Enter handler does not see it.
        def by_the_button_alone(keys):
            asked = [(e["origem"], e["chave"]) for e in self.events("pedido-de-doacao")]
            self.assertEqual(asked, [("botao", key) for key in keys])
        self.every_key_donated("/doacao-enter-da-pagina", "Doação com Enter da página",
                               seed=110, also=by_the_button_alone)

    # -- a question before the form goes --------------------------------------------------

    def question(self):
        """The dialog showing and its texts, or None."""
        app = self.program.app()
        for i in range(app.get_child_count()):
            try:
                child = app.get_child_at_index(i)
                if (child is None
                        or child.get_role() not in (Atspi.Role.DIALOG, Atspi.Role.ALERT)
                        or not self.program.showing(child)):
                    continue
                labels = [Atspi.Text.get_text(n, 0, -1)
                          for n in self.program.nodes(Atspi.Role.LABEL, root=child)]
                return child, labels
            except gi.repository.GLib.Error:
                continue  # closed while being read
        return None

    def next_question(self, waiting, timeout=10):
        """The next question, or None once the status bar names every key still `waiting` or
        nothing came for `timeout` seconds."""
        deadline = time.monotonic() + timeout * TIME_SCALE
        while time.monotonic() < deadline:
            shown = self.question()
            if shown:
                return shown
            self.look()
            if all(key[-6:] in self.not_sent() for key in waiting):
                return None
            time.sleep(0.1)
        return None

    def closed(self, window):
        try:
            return not self.program.showing(window)
        except gi.repository.GLib.Error:
            return True

    def answer(self, window, confirm):
        """As the person at the screen: reads the question, then Enter for OK, or a click on
        Cancel."""
        self.settle(0.4)
        if confirm:
            self.program.key("Return")
        else:
            [cancel] = [b for b in self.program.nodes(Atspi.Role.PUSH_BUTTON, root=window)
                        if b.get_name().replace("_", "") == "Cancel"]
            self.program.click_widget(cancel)
        wait_for(lambda: self.closed(window), what="the question to close")

    def test_a_confirm_on_the_submit_button_is_asked_once_for_each_key(self):
        cases = (("all confirmed", (True, True, True)),
                 ("the second cancelled", (True, False, True)))

        def run(delay, answers):
            keys = access_keys(len(answers), 120 + delay + 10 * answers.count(False))
            self.scan_on("/doacao-confirma", "Doação com confirmação", keys, delay)
            asked = []
            for confirm in answers:
                shown = self.next_question(keys[len(asked):])
                if shown is None:
                    break
                window, labels = shown
                found = QUESTION.search(" ".join(labels))
                asked.append(found.group(1) if found else " ".join(labels))
                self.answer(window, confirm)
            # Up to the first key cancelled, each key is asked; after it, a key may be named.
            must_ask = answers.index(False) + 1 if False in answers else len(answers)
            never_asked = keys[len(asked):]
            donated = [key for key, confirm in zip(keys, answers[:len(asked)]) if confirm]
            self.watch(lambda d: len(d) >= len(donated)
                       and all(k[-6:] in self.not_sent() for k in never_asked), 15)
            donations = self.settled(1.5)
            names = {key: f"K{n}" for n, key in enumerate(keys, start=1)}
            self.assertEqual([names.get(a, a) for a in asked],
                             [names[k] for k in keys[:len(asked)]],
                             "one question for each key, with the key whole")
            self.assertGreaterEqual(len(asked), must_ask, f"notices: {self.shown}")
            for key in never_asked:
                self.assertIn(key[-6:], self.not_sent(), f"{names[key]} neither asked nor named")
            self.assertEqual(donations, donated, faults(keys, donations))
            self.assertEqual(
                [(e["chave"], e["resposta"]) for e in self.events("confirmacao")],
                [(key, "sim" if confirm else "nao") for key, confirm in zip(keys, answers)][
                    :len(asked)])
            self.assertEqual(self.program.dialogs(), [], "a question nobody asked for")
        self.at_each_speed(run, cases)

    # -- the page refuses the key ---------------------------------------------------------

    def test_a_misread_key_the_field_refuses_is_named_and_the_keys_after_it_go_on_whole(self):
        # maxlength 44 and pattern [0-9]{44}: a 43-digit misread keeps the form from going, and
        # with the next key typed after it the field would hold a valid-looking key nobody
        # scanned.
        def run(delay, _):
            good = access_keys(3, 130 + delay)
            misread = access_keys(1, 135 + delay)[0][:43]
            keys = [good[0], misread, good[1], good[2]]
            self.scan_on("/doacao-validada", "Doação com campo validado", keys, delay)
            self.watch(lambda d: len(d) >= len(good)
                       and misread[-6:] in " | ".join(self.shown), 20)
            donations = self.settled()
            self.assertEqual(donations, good, faults(keys, donations))
            self.assertIn(misread[-6:], " | ".join(self.shown), "the misread key named")
            for key in good:
                self.assertNotIn(key[-6:], self.not_sent())
            self.assertEqual(self.program.dialogs(), [])
        self.at_each_speed(run)

    # -- the page stays as it was, the key still in its field -----------------------------

    def test_the_form_is_answered_with_a_file(self):
        self.every_key_donated("/doacao-recibo-arquivo", "Doação com recibo em arquivo", seed=140)

    def test_the_form_is_answered_with_no_content(self):
        self.every_key_donated("/doacao-sem-conteudo", "Doação com resposta vazia", seed=150)

    def test_after_an_answer_with_no_content_the_next_forms_lead_to_new_pages_without_a_stall(
            self):
        # The first key is answered 204, the next ones with a new page each: were the program
        # to think the page still leaving, every later key would wait for its bound (8 s).
        def run(delay, _):
            keys = access_keys(3, 160 + delay)
            self.scan_on("/doacao-sem-conteudo?vazias=1", "Doação com resposta vazia", keys, delay)
            donations = self.watch(lambda d: len(d) >= len(keys) or self.not_sent(), 6)
            self.assertGreaterEqual(len(donations), len(keys),
                                    "within 6 s: " + faults(keys, donations))
            donations = self.settled()
            self.assertEqual(donations, keys, faults(keys, donations))
            self.assertEqual(self.not_sent(), "")
            self.assertEqual(self.program.dialogs(), [])
        self.at_each_speed(run)

    def test_the_form_is_answered_late_by_a_redirect_to_a_fresh_form(self):
        # Recorded on arrival, answered a second later with 303 to the form again.
        self.every_key_donated("/doacao-volta", "Doação que volta ao formulário", seed=210)

    # -- an answer slower than the program's bound ----------------------------------------

    def test_the_portal_answers_after_ten_seconds(self):
        # Nothing typed into the page that waits for its answer: it is about to go.
        def nothing_typed_into_the_old_page(_):
            self.assertEqual(self.events("digitado-apos-envio"), [])
        self.every_key_donated("/doacao-demorada", "Doação que demora a responder", count=2,
                               seed=170, timeout=40, also=nothing_typed_into_the_old_page)

    # -- the field is not the first element of its name, or not ready ---------------------

    def test_a_read_only_box_of_the_fields_name_stands_before_the_field(self):
        # The box comes first in the page.
        self.every_key_donated("/doacao-campo-leitura", "Doação com campo somente leitura",
                               seed=180, field=1)

    def test_the_answer_pages_field_is_disabled_for_a_moment_after_it_loads(self):
        self.every_key_donated("/doacao-aguarde", "Doação com campo que aguarda", seed=190,
                               timeout=20)

    # -- the donation cannot go -----------------------------------------------------------

    def test_a_form_sent_where_nothing_listens_names_its_key_and_the_keys_after_it(self):
        def run(delay, _):
            keys = access_keys(3, 200 + delay)
            self.scan_on("/doacao-sem-conexao", "Doação sem conexão", keys, delay)
            self.watch(lambda _: all(k[-6:] in self.not_sent() for k in keys), 20)
            self.settled()
            self.assertEqual(self.portal.donations(), [])
            names = {key: f"K{n}" for n, key in enumerate(keys, start=1)}
            self.assertEqual([names[k] for k in keys if k[-6:] not in self.not_sent()], [],
                             f"keys not named; notices: {self.shown}")
            # Nothing of the keys went into the address box.
            address = self.program.address()
            self.assertEqual([names[k] for k in keys if k[:12] in address], [], address)
            self.assertEqual(self.program.dialogs(), [])
        self.at_each_speed(run)


if __name__ == "__main__":
    unittest.main()
