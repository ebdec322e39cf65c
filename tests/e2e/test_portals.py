"""Portals that misbehave as real ones do after a donation: a new page, a reload, a notice, a
re-rendered field, a rewritten document, a frame of another origin. Whatever the page does, every
access key typed after an Enter is donated whole, once and in order."""

import os
import random
import signal
import sys
import threading
import time
import unittest

from harness import BASE, EndToEnd, access_keys, burst, wait_for
from gi.repository import Atspi

# Milliseconds between keystrokes: as fast as the display server takes them, and a fast scanner.
SPEEDS = (0, 2)


class AfterTheDonation(EndToEnd):
    def donate_at_each_speed(self, path, title, count=4):
        program = self.program
        program.start_donating(path, title)
        self.settle(0.3)
        for seed, delay in enumerate(SPEEDS, start=10):
            with self.subTest(delay_ms=delay):
                self.portal.reset()
                keys = access_keys(count, seed)
                program.key(*burst(keys), delay=delay)
                wait_for(lambda: len(self.portal.donations()) >= count, timeout=30,
                         what=f"{count} donations")
                self.settle(1.0)
                self.assertEqual(self.portal.donations(), keys)
                self.assertEqual(program.dialogs(), [])

    def test_the_server_answers_the_posted_form_with_a_new_page(self):
        self.donate_at_each_speed("/doacao-postback", "Doação com envio de formulário")

    def test_the_click_navigates_to_another_address(self):
        self.donate_at_each_speed("/doacao-navega", "Doação que navega")

    def test_the_click_reloads_the_page(self):
        self.donate_at_each_speed("/doacao-recarrega", "Doação que recarrega")

    def test_the_answer_re_renders_the_part_of_the_page_holding_the_field(self):
        self.donate_at_each_speed("/doacao-parcial", "Doação com atualização parcial")

    def test_the_page_rewrites_itself(self):
        self.donate_at_each_speed("/doacao-reescreve", "Doação que se reescreve")

    def test_keys_carried_to_a_re_rendered_field_reach_the_page_state(self):
        self.donate_at_each_speed("/doacao-estado", "Doação com estado")

    def test_the_answer_page_replaces_itself_by_script_once_parsed(self):
        # The next page takes 600 ms to come: every key typed meanwhile waits for its field.
        self.donate_at_each_speed("/doacao-redireciona", "Doação com redirecionamento por script")


class NoticeAfterTheDonation(EndToEnd):
    def test_keys_typed_before_the_notice_closes_are_donated_after_it_closes(self):
        program = self.program
        program.start_donating("/doacao-alerta", "Doação com aviso")
        self.settle(0.3)
        for seed, delay in enumerate(SPEEDS, start=20):
            with self.subTest(delay_ms=delay):
                self.portal.reset()
                keys = access_keys(3, seed)
                program.key(*burst(keys), delay=delay)
                for done in range(1, len(keys) + 1):
                    shown = wait_for(program.dialogs, what=f"notice {done}")
                    self.assertIn("Documento doado.", shown[0][1])
                    # The person at the screen reads the notice, then closes it with Enter.
                    self.settle(0.4)
                    program.key("Return")
                    wait_for(lambda: self.portal.donations() == keys[:done],
                             what=f"donation {done} once its notice closed")
                wait_for(lambda: not program.dialogs(), what="the last notice to close")
                self.settle(0.5)
                self.assertEqual(self.portal.donations(), keys)

    def test_a_scan_started_while_the_notice_is_up_is_donated_once_it_closes(self):
        # The operator scans the next receipt a second after the last, without looking up.
        program = self.program
        program.start_donating("/doacao-alerta", "Doação com aviso")
        self.settle(0.3)
        for seed, delay in enumerate(SPEEDS, start=40):
            with self.subTest(delay_ms=delay):
                self.portal.reset()
                first, second = access_keys(2, seed)
                program.key(*burst([first]), delay=delay)
                wait_for(program.dialogs, what="the first notice")
                self.settle(1.0)
                program.key(*burst([second]), delay=delay)
                self.settle(0.5)
                # Neither its digits nor its Enter went to the notice.
                shown = program.dialogs()
                self.assertEqual(len(shown), 1)
                self.assertIn("Documento doado.", shown[0][1])
                # The person looks up and closes it: the page sends the first key, the scan
                # is donated and its notice comes (the page sends its key once it closes).
                program.key("Return")
                wait_for(lambda: self.portal.donations() == [first],
                         what="the first donation once its notice closed")
                wait_for(program.dialogs, what="the scan's notice")
                self.settle(0.4)
                program.key("Return")
                wait_for(lambda: self.portal.donations() == [first, second],
                         what="the scan donated")
                wait_for(lambda: not program.dialogs(), what="the scan's notice to close")
                self.assertEqual(program.field_text(), "")


class FrameOfAnotherOrigin(EndToEnd):
    def test_enter_in_a_field_of_a_frame_of_another_origin_donates_on_the_top_page(self):
        program = self.program
        program.start_donating("/doacao-quadro-externo", "Doação com quadro externo")
        for seed, delay in enumerate(SPEEDS, start=30):
            with self.subTest(delay_ms=delay):
                keys = access_keys(3, seed)
                program.focus_page_field()
                program.type(keys[0])
                # The click into the frame must not overtake the digits on their way.
                wait_for(lambda: program.field_text(0) == keys[0], what="the key in the field")
                self.portal.reset()
                program.click_widget(program.page_field(index=1))
                program.type("nota")
                # Enter in the frame, then the next keys at scanner speed: they go to the
                # access-key field, which the donation focused.
                program.key(*(["Return"] + burst(keys[1:])), delay=delay)
                wait_for(lambda: len(self.portal.donations()) >= 3, timeout=30,
                         what="3 donations")
                self.settle(1.0)
                self.assertEqual(self.portal.donations(), keys)


class SlowAnswerPage(EndToEnd):
    """Every page of this portal holds an image that takes 12 s to come: the field is usable at
    once, the engine's load ends 12 s later."""

    PATH, TITLE = "/doacao-postback-lenta", "Doação com resposta lenta"

    def test_keys_go_on_once_the_answer_page_is_parsed_none_lost_and_no_empty_donation(self):
        program = self.program
        program.wait_caption("Portal de demonstração")
        # Typed while the first page's own image is still on its way.
        program.set_address(BASE + self.PATH)
        program.key("Return")
        program.wait_caption(self.TITLE)
        program.focus_page_field()
        for seed, delay in enumerate(SPEEDS, start=60):
            with self.subTest(delay_ms=delay):
                self.portal.reset()
                keys = access_keys(3, seed)
                program.key(*burst(keys), delay=delay)
                # Well before the first answer page's image could have come.
                wait_for(lambda: len(self.portal.donations()) >= 3, timeout=9,
                         what="3 donations before the slow image of the first answer")
                self.settle(1.0)
                self.assertEqual(self.portal.donations(), keys)
                self.assertNotIn("did not answer", program.notice())


class BackOntoAPostedForm(EndToEnd):
    def donate_then_leave(self):
        program = self.program
        program.start_donating("/doacao-postback", "Doação com envio de formulário")
        keys = access_keys(1, 70)
        program.key(*burst(keys))
        wait_for(lambda: self.portal.donations() == keys, what="the donation")
        program.open("/pagina/1", "Página 1")
        self.portal.reset()
        program.click_widget(program.button("<<"))
        shown = wait_for(program.dialogs, what="the question before the form is sent again")
        self.assertIn("Send the form again?", shown[0][1])
        return keys

    def test_enter_in_the_question_keeps_the_form_unsent_and_donates_nothing(self):
        program = self.program
        self.donate_then_leave()
        program.key("Return")
        wait_for(lambda: not program.dialogs(), what="the question to close")
        program.wait_notice(lambda text: "not sent again" in text)
        self.settle(1.5)
        self.assertEqual(self.portal.donations(), [])
        self.assertEqual(self.portal.requests(), [])
        self.assertEqual(program.caption(), "Página 1")

    def test_the_operator_may_send_it_again(self):
        program = self.program
        keys = self.donate_then_leave()
        program.click_widget(program.node(Atspi.Role.PUSH_BUTTON, "Send again"))
        program.wait_caption("Doação com envio de formulário")
        wait_for(lambda: self.portal.donations() == keys, what="the form sent again")


class PageThatWatchesItself(EndToEnd):
    """A strict content policy with a report address, observers of its own document, capture
    listeners: the portal sees the operator's typing, the click and the focus, nothing else."""

    def test_the_page_sees_nothing_of_the_program(self):
        program = self.program
        program.start_donating("/doacao-vigiada", "Doação vigiada")
        self.settle(0.3)
        typed = 0
        for seed, delay in enumerate(SPEEDS, start=80):
            with self.subTest(delay_ms=delay):
                self.portal.reset()
                keys = access_keys(5, seed)
                typed += sum(len(k) for k in keys)
                program.key(*burst(keys), delay=delay)
                wait_for(lambda: len(self.portal.donations()) >= 5, timeout=30,
                         what="5 donations")
                # The page reports again 1.5 s after the last click.
                self.settle(3.0)
                self.assertEqual(self.portal.donations(), keys)
                events = self.portal.events()
                self.assertEqual([e for e in events if e["tipo"] == "relatorio-csp"], [])
                seen = [e for e in events if e["tipo"] == "vigia"][-1]
                del seen["tipo"], seen["t"]
                self.assertEqual(seen, {"nos": 0, "cargas": 0, "violacoes": 0, "quadros": 0,
                                        "historico": 0, "recursos": 0, "digitos": typed,
                                        "antes": typed, "entradas": typed, "inativa": 0})
                self.assertEqual(self.portal.requests(), [], "no page asked for")


class HeldKeysAndAnOpenList(EndToEnd):
    def test_a_held_enter_released_into_an_open_list_goes_to_the_list_and_donates_nothing(self):
        program = self.program
        program.start_donating("/doacao-espera-com-lista", "Doação que espera, com lista")
        self.settle(0.3)
        self.portal.reset()
        keys = access_keys(1, 90)
        # The donation asks for a page the server takes 30 s to answer: the next Enter waits.
        program.key(*burst(keys), "Return")
        wait_for(lambda: self.portal.donations() == keys, what="the donation")

        def clicks():
            return len([e for e in self.portal.events() if e["tipo"] == "clique"])
        wait_for(lambda: clicks() == 1, what="the page's record of the first click")
        select = [n for n in program._page_nodes(program.nodes(Atspi.Role.SCROLL_PANE)[0])
                  if n.get_role() == Atspi.Role.COMBO_BOX]
        program.click_widget(select[0])

        def list_open():
            return [window for window in program.nodes(Atspi.Role.WINDOW)
                    if program.showing(window)]
        wait_for(list_open, what="the list to open")
        # The donation's answer is still coming: the held Enter waits for it, past the bound,
        # and goes neither into the list that holds the keyboard now nor to the page. When
        # the answer has not come at the longest wait, the donation is named as unconfirmed.
        shown = program.wait_notice(lambda n: "Not confirmed" in n, timeout=40,
                                    what="the donation named as not confirmed")
        self.assertIn(keys[0][-6:], shown)
        self.assertTrue(list_open(), "the list took no held key")
        # The person picks an item: the list's Enter, which donates nothing.
        program.key("Return")
        wait_for(lambda: not list_open(), what="the list to close")
        self.settle(1.0)
        self.assertEqual(self.portal.donations(), keys)
        self.assertEqual(clicks(), 1, "the held Enter ran no donation")
        # Nor does anything wait for a donation of it: the next key reaches the field at once,
        # not after another bound. (Right after the list has closed, the first click into the
        # page leaves the caret where it was: the operator clicks again.)
        program.focus_page_field()
        self.settle(0.5)
        program.focus_page_field()
        program.type("2468")
        wait_for(lambda: program.field_text(0) == "2468", timeout=4, what="the next key")


if __name__ == "__main__":
    unittest.main()


class PageThatNeverFinishes(EndToEnd):
    def test_keys_wait_for_an_answer_still_coming_and_at_the_longest_wait_are_named(self):
        program = self.program
        program.start_donating("/doacao-trava", "Doação que espera o servidor")
        self.settle(0.3)
        self.portal.reset()
        keys = access_keys(2, 50)
        # The donation sends the key, then asks for a page the server takes 45 s to answer.
        program.key(*(burst(keys[:1]) + list(keys[1])))
        wait_for(lambda: self.portal.donations() == keys[:1], what="the first donation")
        # The next key waits for the new page, past the 8 s bound: never typed into the page
        # that is being left ...
        self.settle(10.0)
        self.assertEqual(program.field_text(0), "")
        self.assertNotIn("did not answer", program.notice())
        # ... until the longest wait, 30 s from the Enter: then it is named, with the
        # donation whose answer never came.
        shown = program.wait_notice(lambda n: "not sent" in n, timeout=30,
                                    what="the keys named as not sent")
        self.assertIn(keys[1][-6:], shown)
        self.assertIn("Not confirmed by the portal: \u2026" + keys[0][-6:], shown)
        self.assertEqual(program.field_text(0), "")
        self.assertEqual(program.caption(), "Doação que espera o servidor")


class PageRestart(EndToEnd):
    def test_a_crashed_page_comes_back_and_keys_typed_meanwhile_are_donated(self):
        program = self.program
        program.start_donating()
        self.settle(0.3)
        self.portal.reset()
        keys = access_keys(3, 40)
        program.key(*burst(keys[:1]))
        wait_for(lambda: self.portal.donations() == keys[:1], what="the first donation")

        web = wait_for(lambda: web_processes(program.process.popen.pid), what="the web process")
        for pid in web:
            os.kill(pid, signal.SIGKILL)
        wait_for(lambda: "loaded again" in program.notice(), what="the notice of the restart")
        # Typed at once, while the page comes back: they wait for it, then reach its field.
        program.key(*burst(keys[1:]))
        wait_for(lambda: len(self.portal.donations()) >= 3, timeout=30, what="3 donations")
        self.settle(1.0)
        self.assertEqual(self.portal.donations(), keys)
        self.assertEqual(program.caption(), "Doação de documentos")
        self.assertEqual(program.dialogs(), [])


class KilledMidKey(EndToEnd):
    """The web process dies as the system's memory killer would end it, at a random point of a
    key typed at full rate: the digits it had taken are given to the reloaded page with the rest."""

    ROUNDS = 10
    DOUBT = "the last donation may not have been sent"

    def test_each_key_is_donated_whole_and_once_wherever_the_kill_lands(self):
        program = self.program
        program.start_donating()
        self.settle(0.3)
        # A first donation, as a working day starts: the program learns the field to focus.
        first = access_keys(1, 60)
        program.key(*burst(first))
        wait_for(lambda: self.portal.donations() == first, what="the first donation")
        self.settle(0.5)
        chance = random.Random(61)
        outcomes = []
        for round_, key in enumerate(access_keys(self.ROUNDS, 62)):
            delay = SPEEDS[round_ % len(SPEEDS)]
            kill_after = chance.uniform(0, 0.040)
            with self.subTest(round=round_, delay_ms=delay, kill_ms=round(kill_after * 1000)):
                self.portal.reset()
                web = wait_for(lambda: web_processes(program.process.popen.pid),
                               what="the web process")
                typing = threading.Thread(target=program.key, args=burst([key]),
                                          kwargs={"delay": delay})
                typing.start()
                time.sleep(kill_after)
                for pid in web:
                    os.kill(pid, signal.SIGKILL)
                typing.join()
                wait_for(lambda: set(web_processes(program.process.popen.pid)) - set(web),
                         what="the page's new web process")
                # A donation in doubt is named, not confirmed, beside the notice.
                notice = wait_for(lambda: "loaded again" in program.notices() and program.notices(),
                                  what="the notice of the restart")
                doubt = self.DOUBT in notice
                program.wait_caption("Doação de documentos", timeout=30)
                if not doubt:
                    wait_for(lambda: self.portal.donations(), timeout=30, what="the donation")
                self.settle(1.5)
                donations = self.portal.donations()
                outcomes.append((round(kill_after * 1000), delay, doubt, len(donations)))
                if doubt:
                    # Its Enter went to the page that died: sent once, or not at all.
                    self.assertIn(donations, ([], [key]))
                else:
                    self.assertEqual(donations, [key])
                self.assertEqual(program.dialogs(), [])
        print("\nkill ms, delay ms, in doubt, donations:", outcomes, file=sys.stderr)


def web_processes(pid):
    """The engine's web processes started by the program."""
    found = []
    for child in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{child}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            with open(f"/proc/{child}/comm") as comm:
                name = comm.read().strip()
        except (OSError, ValueError, IndexError):
            continue
        if parent == pid and name.startswith("WebKitWebProces"):
            found.append(int(child))
    return found


class KeysForTheirOwnPage(EndToEnd):
    """Keys typed after an Enter were typed for that page: they go to it, or nowhere."""

    PATH, TITLE = "/doacao-trava", "Doação que espera o servidor"
    NOT_ANSWERED = "did not answer in time"

    def start_a_donation_that_never_answers(self, seed, whole=2):
        """Donates one key on a page whose donation waits for a server that does not answer,
        and types after it `whole` - 1 more keys with their Enter and the start of another;
        returns the keys."""
        program = self.program
        program.start_donating(self.PATH, self.TITLE)
        self.settle(0.3)
        keys = access_keys(whole + 1, seed)
        program.key(*(burst(keys[:whole]) + list(keys[whole][:10])))
        wait_for(lambda: self.portal.donations() == keys[:1], what="the first donation")
        return keys

    def test_the_operators_own_navigation_gives_the_keys_up_and_names_them(self):
        program = self.program
        keys = self.start_a_donation_that_never_answers(seed=70)
        self.settle(1.0)
        program.set_address(BASE + "/doacao")
        program.click_widget(program.button("..."))
        program.wait_caption("Doação de documentos")
        shown = program.wait_notice(lambda n: "not sent" in n, what="the keys not sent")
        self.assertIn("(2)", shown)
        self.assertIn(keys[1][-6:], shown)
        self.assertIn(keys[2][4:10], shown)
        # Past the bound: nothing was waited out, nothing typed into the new page.
        self.settle(9.0)
        self.assertEqual(program.field_text(0), "")
        self.assertNotIn(self.NOT_ANSWERED, program.notice())
        self.assertEqual(self.portal.donations(), keys[:1])

    def test_keys_held_past_the_bound_go_to_the_page_not_to_the_address_box(self):
        program = self.program
        # The portal answers the posted form after 10 s, past the bound.
        program.start_donating("/doacao-demorada", "Doação que demora a responder")
        self.settle(0.3)
        keys = access_keys(2, 71)
        program.key(*(burst(keys[:1]) + list(keys[1][:10])))
        wait_for(lambda: self.portal.donations() == keys[:1], what="the first donation")
        # The operator clicks into the address box while the keys wait.
        program.click_widget(program.node(Atspi.Role.TEXT))
        wait_for(lambda: program.field_text(0) == keys[1][:10], timeout=20,
                 what="the held keys in the answer page's field")
        self.assertNotIn(keys[1][:10], program.address())
        self.assertNotIn(self.NOT_ANSWERED, program.notice())
        self.assertEqual(self.portal.donations(), keys[:1])
        self.assertEqual(program.dialogs(), [])

    def test_on_a_page_without_the_donation_keys_after_an_enter_stay_in_their_field(self):
        program = self.program
        program.wait_caption("Portal de demonstração")
        program.open("/quadro-campo", "Observação")
        program.focus_page_field()
        for delay in SPEEDS:
            with self.subTest(delay_ms=delay):
                program.key("ctrl+a", "BackSpace")
                wait_for(lambda: program.field_text(0) == "", what="an empty field")
                program.key("1", "2", "Return", "3", "4", "Return", "5", delay=delay)
                wait_for(lambda: program.field_text(0) == "12345", what="every key in the field")
        self.assertEqual(self.portal.donations(), [])
