"""The access keys the program did not send, kept whole: a session that expires in the middle of
a batch leaves three keys in the list; the operator signs in again and sends them again from
the list, opened from the keyboard; they are copied whole; the count of keys waiting during a
slow answer counts receipts; closing with keys at risk (in the
list, waiting for the page, or with an answer still due) asks and offers Copy and close; the
key-loss notice counts the list over a batch; and the count of donations follows what the
portal received."""

import re
import unittest

from harness import Atspi, EndToEnd, access_keys, burst, wait_for

NOT_SENT = "Access keys not sent"
LIST_TITLE = "Access keys not sent"
CLOSE_TITLE = "Varquelo"
SLOW = "/doacao-demorada?ms=4000"
SLOW_TITLE = "Doação que demora a responder"


class NotSentList(EndToEnd):
    def status_texts(self):
        """The texts of the status bar that are not notices: the count and the keys waiting."""
        bar = self.program.node(Atspi.Role.STATUS_BAR)
        return [Atspi.Text.get_text(node, 0, -1)
                for node in self.program.nodes(Atspi.Role.STATIC, root=bar)
                if self.program.showing(node)]

    def list_button(self):
        """The status bar's "Not sent (N)" control while it shows, or None."""
        bar = self.program.node(Atspi.Role.STATUS_BAR)
        for node in self.program.nodes(Atspi.Role.PUSH_BUTTON, root=bar):
            if node.get_name().startswith("Not sent") and self.program.showing(node):
                return node
        return None

    def dialog(self, title):
        """The program's dialog of that title once it shows."""
        def find():
            app = self.program.app()
            for i in range(app.get_child_count()):
                child = app.get_child_at_index(i)
                if (child is not None and child.get_role() in (Atspi.Role.DIALOG, Atspi.Role.ALERT)
                        and child.get_name() == title and self.program.showing(child)):
                    return child
            return None
        return wait_for(find, timeout=10, what=f"the dialog {title!r}")

    def dialog_button(self, dialog, caption):
        return wait_for(lambda: next(iter(self.program.nodes(Atspi.Role.PUSH_BUTTON, caption,
                                                             root=dialog)), None),
                        what=f"the button {caption!r}")

    def listed(self, dialog):
        """The rows of the open list: (access key, reason)."""
        # The rows scroll: the harness's walk stops at a scroll pane, where a page would be.
        # Read as the operator reads them, line by line, left to right.
        labels = [node for node in self.program._page_nodes(dialog)
                  if node.get_role() == Atspi.Role.LABEL and self.program.showing(node)]
        labels.sort(key=lambda node: (self.program.extents(node)[1],
                                      self.program.extents(node)[0]))
        texts = [Atspi.Text.get_text(node, 0, -1) for node in labels]
        rows = []
        for i, text in enumerate(texts[:-1]):
            if len(text) == 44 and text.isdigit():
                rows.append((text, texts[i + 1]))
        return rows

    def listed_donations(self, dialog):
        """The rows of the donations' tab: (scan time, access key)."""
        labels = [node for node in self.program._page_nodes(dialog)
                  if node.get_role() == Atspi.Role.LABEL and self.program.showing(node)]
        labels.sort(key=lambda node: (self.program.extents(node)[1],
                                      self.program.extents(node)[0]))
        texts = [Atspi.Text.get_text(node, 0, -1) for node in labels]
        return [(texts[i - 1], text) for i, text in enumerate(texts)
                if i > 0 and len(text) == 44 and text.isdigit()]

    def texts(self, dialog):
        return [Atspi.Text.get_text(node, 0, -1)
                for node in self.program.nodes(Atspi.Role.LABEL, root=dialog)]

    def tab(self, dialog, name):
        return wait_for(lambda: next(iter(self.program.nodes(Atspi.Role.PAGE_TAB, name,
                                                             root=dialog)), None),
                        what=f"the tab {name!r}")

    def close_question(self):
        return wait_for(lambda: next((d for d in self.program.dialogs() if d[0] == CLOSE_TITLE),
                                     None), what="the close question")

    def sensitive(self, node):
        return node.get_state_set().contains(Atspi.StateType.SENSITIVE)

    def close_dialog(self, dialog):
        self.program.click_widget(self.dialog_button(dialog, "Close"))
        wait_for(lambda: self.program.dialogs() == [], what="the list to close")

    def clipboard(self):
        return self.desktop.run("xclip", "-o", "-selection", "clipboard")

    def test_keys_lost_to_an_expired_session_are_kept_whole_and_sent_again_once(self):
        program = self.program
        keys = access_keys(6, seed=290)
        # Three donations, then a fourth answered by the sign-in page: the fourth is not
        # confirmed and the two after it are not sent.
        self.scan_on("/doacao-sessao?limite=3", "Doação com sessão", keys, delay=0)
        program.wait_notice(lambda n: NOT_SENT in n, timeout=20, what="the keys not sent")
        wait_for(lambda: self.list_button() is not None
                 and self.list_button().get_name() == "Not sent (3)",
                 timeout=10, what="the list's control with three keys")
        self.settle(1.0)
        self.assertEqual(self.portal.donations(), keys[:3])
        self.assertIn("3 donations", self.status_texts())

        with self.subTest("the key-loss notice counts the list and names the newest"):
            self.assertTrue(program.notice().startswith("3 not sent \u2014 Ctrl+Shift+N"),
                            program.notice())
            self.assertIn(keys[5][-6:], program.notice())

        with self.subTest("closing with keys in the list asks, and Cancel keeps the program"):
            program.key("alt+F4")
            question = wait_for(lambda: [d for d in program.dialogs() if d[0] == CLOSE_TITLE],
                                what="the question")
            self.assertIn("3 in the list of keys not sent", question[0][1])
            # Cancel is the default answer: an Enter typed without looking keeps the program.
            self.settle(0.5)
            program.key("Return")
            wait_for(lambda: program.dialogs() == [], what="the question to close")
            self.settle(0.5)
            self.assertTrue(program.process.alive())
            self.assertIsNotNone(self.list_button())

        with self.subTest("the list, opened from the keyboard, has the three keys whole"):
            program.key("ctrl+shift+n")
            dialog = self.dialog(LIST_TITLE)
            wait_for(lambda: len(self.listed(dialog)) >= 3, what="the rows of the list")
            self.assertEqual(program.notice(), "", "the list seen: the notice has done its work")
            self.assertEqual(self.listed(dialog), [
                (keys[3], "Not confirmed by the portal"),
                (keys[4], "Not sent"),
                (keys[5], "Not sent"),
            ])
            # The sign-in page is no donation page: nothing can be sent again from it.
            send = self.dialog_button(dialog, "Send again")
            self.settle(0.5)
            self.assertFalse(self.sensitive(send))
            program.click_widget(self.dialog_button(dialog, "Copy"))
            wait_for(lambda: self.clipboard() == "".join(k + "\n" for k in keys[3:]),
                     what="the three keys on the clipboard")
            wait_for(lambda: "3 access keys copied" in self.texts(dialog),
                     what="Copy saying what it did")
            # Beside them, the three this run donated, with the time each was scanned.
            program.click_widget(self.tab(dialog, "Donated this run (3)"))
            rows = wait_for(lambda: (lambda r: r if [k for _, k in r] == keys[:3] else None)(
                self.listed_donations(dialog)), what="the donations' tab")
            self.assertTrue(all(re.fullmatch(r"\d\d:\d\d:\d\d", at) for at, _ in rows), rows)
            program.click_widget(self.dialog_button(dialog, "Copy"))
            wait_for(lambda: self.clipboard() == "".join(k + "\n" for k in keys[:3]),
                     what="the three donations on the clipboard")
            self.close_dialog(dialog)

        # The operator signs in again and is taken back to the donation page.
        program.click_widget(program.page_field(0))
        program.type("operador")
        wait_for(lambda: program.field_text(0) == "operador", what="the user typed in full")
        program.key("Tab")
        program.type("senha")
        program.key("Return")
        program.wait_caption("Doação com sessão", timeout=15)
        self.settle(0.5)

        with self.subTest("sent again: each donated once, in order, and gone from the list"):
            program.key("ctrl+shift+n")
            dialog = self.dialog(LIST_TITLE)
            send = self.dialog_button(dialog, "Send again")
            wait_for(lambda: self.sensitive(send), what="Send again to be offered")
            program.click_widget(send)
            wait_for(lambda: len(self.portal.donations()) >= 6, timeout=30,
                     what="the keys sent again")
            wait_for(lambda: self.list_button() is None, timeout=10, what="an empty list")
            self.settle(1.0)
            self.assertEqual(self.portal.donations(), keys)
            self.assertIn("6 donations", self.status_texts())

        with self.subTest("an empty list: closing asks nothing, and nothing was written"):
            status, _ = program.close_as_a_user()
            self.assertEqual(status, 0)
            self.assertEqual(program.written_files(), [])

    def test_the_notice_keeps_the_batchs_total_and_escape_dismisses_it(self):
        program = self.program
        keys = access_keys(5, seed=380)
        # One donation, then the sign-in page answers: two keys in the list.
        self.scan_on("/doacao-sessao?limite=1", "Doação com sessão", keys[:3], delay=0)
        wait_for(lambda: self.list_button() is not None
                 and self.list_button().get_name() == "Not sent (2)",
                 timeout=20, what="two keys in the list")
        program.wait_notice(lambda n: n.startswith("2 not sent"), what="the notice of two")
        # Two more scanned into the sign-in page, a form of another kind: named too, and the
        # one notice counts all four, naming the newest.
        self.settle(1.0)
        program.click_widget(program.page_field(0))
        self.settle(0.3)
        program.key(*burst(keys[3:]))
        wait_for(lambda: self.list_button().get_name() == "Not sent (4)", timeout=20,
                 what="four keys in the list")
        notice = program.wait_notice(lambda n: n.startswith("4 not sent \u2014 Ctrl+Shift+N"),
                                     what="the notice counting the batch")
        self.assertIn(keys[4][-6:], notice)
        self.assertEqual(self.portal.donations(), keys[:1])
        # The page wants no Escape: it dismisses the notice, and the list stays.
        program.key("Escape")
        wait_for(lambda: program.notice() == "", what="the notice dismissed")
        self.assertIsNotNone(self.list_button())

    def test_the_waiting_count_during_a_slow_answer_counts_receipts_not_key_events(self):
        keys = access_keys(3, seed=383)
        self.scan_on("/doacao-demorada?ms=3000", SLOW_TITLE, keys, delay=0)
        # While the first answer is due the two scans after it wait: the operator reads two
        # receipts, not the ninety key events they are, and the count falls as each goes.
        seen = []

        def waiting():
            texts = [t for t in self.status_texts() if "waiting" in t]
            if texts and (not seen or seen[-1] != texts[0]):
                seen.append(texts[0])
            return texts

        wait_for(lambda: "2 access keys waiting" in waiting(), timeout=10,
                 what="two scans waiting")
        wait_for(lambda: "1 access key waiting" in waiting(), timeout=15, what="one scan waiting")
        wait_for(lambda: not waiting() and self.portal.donations() == keys, timeout=20,
                 what="the three donations and no count waiting")
        self.assertLessEqual(set(seen), {"1 access key waiting", "2 access keys waiting"}, seen)
        self.assertEqual(seen[seen.index("2 access keys waiting"):],
                         ["2 access keys waiting", "1 access key waiting"], seen)
        self.assertIn("3 donations", self.status_texts())

    def test_closing_during_a_slow_answer_with_scans_waiting_asks_and_cancel_loses_nothing(self):
        program = self.program
        keys = access_keys(4, seed=381)
        self.scan_on(SLOW, SLOW_TITLE, keys, delay=0)
        self.settle(0.5)
        program.key("alt+F4")
        title, texts = self.close_question()
        self.assertIn("3 waiting for the page\n1 whose answer from the portal is still due", texts)
        # Cancel is the default: the program stays and every key is donated, once, in order.
        self.settle(0.3)
        program.key("Return")
        wait_for(lambda: self.portal.donations() == keys, timeout=40, what="the four donations")
        self.assertTrue(program.process.alive())
        self.assertIsNone(self.list_button())

    def test_copy_and_close_puts_every_key_at_risk_on_the_clipboard_whole(self):
        program = self.program
        keys = access_keys(3, seed=382)
        self.scan_on(SLOW, SLOW_TITLE, keys, delay=0)
        self.settle(0.5)
        program.key("alt+F4")
        title, texts = self.close_question()
        self.assertIn("2 waiting for the page\n1 whose answer from the portal is still due", texts)
        dialog = wait_for(lambda: next(
            (program.app().get_child_at_index(i) for i in range(program.app().get_child_count())
             if program.app().get_child_at_index(i).get_name() == CLOSE_TITLE), None),
            what="the question's window")
        program.click_widget(self.dialog_button(dialog, "Copy and close"))
        # No clipboard manager here: the program holds the keys until another program takes
        # the clipboard, then ends.
        # Every key is donated or on the clipboard, whole: the answer due may have come while
        # the question was up.
        wait_for(lambda: self.clipboard().endswith("".join(k + "\n" for k in keys[1:])),
                 what="the keys on the clipboard")
        copied = self.clipboard().splitlines()
        self.assertEqual(self.portal.donations() + copied if copied[0] != keys[0] else copied,
                         keys)
        self.assertTrue(program.process.alive())
        self.desktop.run("sh", "-c",
                         "echo other | xclip -selection clipboard -i >/dev/null 2>&1")
        self.assertEqual(program.process.popen.wait(15), 0)


if __name__ == "__main__":
    unittest.main()
