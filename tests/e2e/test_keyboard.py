"""Where the keyboard goes around the page: back to the page after the program's own questions,
kept by the donation page when the page opens a receipt in a window of its own, and the
browser's keys for the address box and the history."""

import unittest

import gi

from harness import BASE, Atspi, EndToEnd, access_keys, burst, wait_for

# Milliseconds between keystrokes: as fast as the display server takes them, and a fast scanner.
SPEEDS = (0, 2)
RECEIPT = "Recibo de doação"


def focused(node):
    return node.get_state_set().contains(Atspi.StateType.FOCUSED)


def back_in_the_main_window(program):
    """Waits for the window manager to give the main window the keyboard again once a dialog
    closed, as it is by the time a person scans the next key."""
    frame = program.node(Atspi.Role.FRAME)
    wait_for(lambda: frame.get_state_set().contains(Atspi.StateType.ACTIVE),
             what="the main window active again")


class AfterTheProgramsQuestion(EndToEnd):
    def test_after_dont_send_the_next_scan_goes_into_the_page_and_no_bar_is_left(self):
        # The posted form's answer, then a donation page of its own: "<<" would post the form
        # again, the operator says no and scans on.
        program = self.program
        program.start_donating("/doacao-postback", "Doação com envio de formulário")
        program.key(*burst(access_keys(1, 100)))
        wait_for(lambda: len(self.portal.donations()) == 1, what="the form posted")
        program.open("/doacao", "Doação de documentos")
        program.focus_page_field()
        for seed, delay in enumerate(SPEEDS, start=101):
            with self.subTest(delay_ms=delay):
                self.portal.reset()
                program.click_widget(program.button("<<"))
                shown = wait_for(program.dialogs, what="the question")
                self.assertIn("Send the form again?", shown[0][1])
                program.key("Return")
                wait_for(lambda: not program.dialogs(), what="the question to close")
                program.wait_notice(lambda text: "not sent again" in text)
                wait_for(lambda: not program.showing(program.progress_bar()),
                         what="the bar to hide")
                back_in_the_main_window(program)
                keys = access_keys(1, seed)
                program.key(*burst(keys), delay=delay)
                wait_for(lambda: self.portal.donations(), what="the donation")
                self.settle(1.0)
                # Once and whole: the Enter pressed no "<<", which would ask again.
                self.assertEqual(self.portal.donations(), keys)
                self.assertEqual(program.dialogs(), [])
                self.assertEqual(program.caption(), "Doação de documentos")
                self.assertFalse(program.showing(program.progress_bar()))

    def test_after_the_error_report_the_page_has_the_keyboard_unless_the_address_box_had_it(self):
        program = self.program
        program.start_donating()
        # An address the engine refuses, opened with "..." or with Alt+Enter in the address
        # box (which does not donate), brings up the error report.
        for holder in ("button", "address box"):
            with self.subTest(holder=holder):
                self.portal.reset()
                program.set_address("http://[")
                if holder == "button":
                    program.click_widget(program.button("..."))
                else:
                    program.key("alt+Return")
                wait_for(program.dialogs, what="the error report")
                program.key("Return")
                wait_for(lambda: not program.dialogs(), what="the report to close")
                back_in_the_main_window(program)
                address_box = program.node(Atspi.Role.TEXT)
                if holder == "address box":
                    wait_for(lambda: focused(address_box), what="the address box's keyboard")
                    self.assertEqual(self.portal.donations(), [])
                    continue
                self.assertFalse(focused(address_box))
                self.assertFalse(focused(program.button("...")))
                keys = access_keys(1, 110)
                program.key(*burst(keys), delay=2)
                wait_for(lambda: self.portal.donations() == keys, what="the donation")
                self.settle(0.5)
                self.assertEqual(program.dialogs(), [])


class ReceiptWindow(EndToEnd):
    PATH, TITLE = "/doacao-recibo-janela", "Doação com janela de recibo"

    def receipts(self):
        """The receipt windows shown, as frames of the program."""
        return [frame for frame in self.program.nodes(Atspi.Role.FRAME, RECEIPT)
                if self.program.showing(frame)]

    def topmost_receipt(self):
        """Each receipt opens a step up and left of the last, over it."""
        return min(self.receipts(), key=lambda frame: self.program.extents(frame)[:2])

    def scan_three(self, delay):
        keys = access_keys(3, 120 + delay)
        self.scan_on(self.PATH, self.TITLE, keys, delay)
        wait_for(lambda: len(self.portal.donations()) >= 3, timeout=30, what="3 donations")
        wait_for(lambda: len(self.receipts()) == 3, what="3 receipt windows")
        self.settle(1.0)
        return keys

    def test_receipts_open_beside_the_donation_page_which_keeps_the_scan(self):
        program = self.program
        for delay in SPEEDS:
            with self.subTest(delay_ms=delay):
                if delay != SPEEDS[0]:
                    self.restart_program()
                    program = self.program
                keys = self.scan_three(delay)
                self.assertEqual(self.portal.donations(), keys)
                # Each receipt was asked for once, by its own window.
                self.assertEqual(sorted(e["chave"] for e in self.portal.events()
                                        if e["tipo"] == "recibo"), sorted(keys))
                self.assertEqual(program.caption(), self.TITLE)
                self.assertEqual(program.address().split("?")[0], BASE + self.PATH)
                self.assertEqual(program.field_text(), "")
                self.assertNotIn("not sent", program.notice())
                self.assertEqual(program.dialogs(), [])
                # Over the main window, not the size of it.
                main = program.extents(program.node(Atspi.Role.FRAME, self.TITLE))
                for frame in self.receipts():
                    x, y, width, height = program.extents(frame)
                    self.assertGreater(width, 200)
                    self.assertGreater(height, 200)
                    self.assertLess(width * height, main[2] * main[3])
                    self.assertTrue(main[0] <= x and x + width <= main[0] + main[2])

    def test_keys_typed_in_a_receipt_window_are_its_own_and_close_it(self):
        program = self.program
        keys = self.scan_three(0)
        # A key waits in the donation page's field; Enter in a receipt window must not send it.
        program.focus_page_field()
        self.settle(0.3)
        program.type("515151")
        wait_for(lambda: program.field_text() == "515151", what="the key in the field")
        # The page's own close button (window.close()), then Escape, then Ctrl+W.
        for how in ("button", "Escape", "ctrl+w"):
            with self.subTest(how=how):
                before = len(self.receipts())
                top = self.topmost_receipt()
                program.click_widget(top)
                self.settle(0.3)
                program.key("Return")
                self.settle(0.5)
                self.assertEqual(self.portal.donations(), keys)
                if how == "button":
                    [button] = [n for n in program._page_nodes(top)
                                if n.get_role() == Atspi.Role.PUSH_BUTTON]
                    program.click_widget(button)
                else:
                    program.key(how)
                wait_for(lambda: len(self.receipts()) == before - 1,
                         what=f"the receipt window to close ({how})")
        self.assertEqual(self.portal.donations(), keys)
        self.assertEqual(program.caption(), self.TITLE)
        self.assertEqual(program.field_text(), "515151")

    def test_closing_the_main_window_ends_the_program_with_its_receipt_windows(self):
        # The receipts' windows and views go before the main one's, without a word.
        program = self.program
        self.scan_three(2)
        program.focus_page_field()
        status, errors = program.close_as_a_user()
        self.assertEqual((status, errors), (0, ""))


class PrintedReceipt(EndToEnd):
    """A page that prints its receipt from an empty window it writes into, then closes it."""
    PATH, TITLE = "/doacao-recibo-impresso", "Doação com recibo impresso"
    RECEIPT = "Recibo impresso"

    def receipts(self):
        return [frame for frame in self.program.nodes(Atspi.Role.FRAME, self.RECEIPT)
                if self.program.showing(frame)]

    def texts(self, root):
        found = []
        for node in self.program._page_nodes(root):
            try:
                if node.get_text_iface() is not None:
                    found.append(Atspi.Text.get_text(node, 0, -1))
            except gi.repository.GLib.Error:
                continue  # gone with its page
        return " ".join(found)

    def print_dialog(self):
        for i in range(self.program.app().get_child_count()):
            child = self.program.app().get_child_at_index(i)
            if (child is not None and child.get_role() == Atspi.Role.DIALOG
                    and child.get_name() == "Print" and self.program.showing(child)):
                return child
        return None

    def test_the_receipt_is_written_into_its_window_and_printing_holds_up_nothing(self):
        program = self.program
        [key] = access_keys(1, 130)
        self.scan_on(self.PATH, self.TITLE, [key], 0)
        wait_for(lambda: self.portal.donations() == [key], what="the donation")
        [receipt] = wait_for(self.receipts, what="the receipt's window")
        wait_for(lambda: f"Recibo da doação do documento {key}" in self.texts(receipt),
                 what="the receipt written into its window")
        dialog = wait_for(self.print_dialog, what="the print dialog")
        # print() came back at once: the page went on while the dialog is up, and so does
        # the donation page, in the same process.
        wait_for(lambda: [e["chave"] for e in self.portal.events()
                          if e["tipo"] == "recibo-impresso"] == [key],
                 what="print() to return")
        self.assertEqual(len(self.receipts()), 1)
        [cancel] = [n for n in program.nodes(Atspi.Role.PUSH_BUTTON, root=dialog)
                    if n.get_name() in ("Cancel", "_Cancel")]
        Atspi.Action.do_action(cancel, 0)
        # The window the page closed after print() goes once the printing is over.
        wait_for(lambda: not self.receipts() and self.print_dialog() is None,
                 what="the dialog and the receipt's window to close")
        self.assertNotIn("refused", program.notice())
        program.focus_page_field()
        self.settle(0.3)
        [second] = access_keys(1, 131)
        program.key(*burst([second]))
        wait_for(lambda: self.portal.donations() == [key, second], what="the next donation")
        wait_for(self.print_dialog, what="the next print dialog")
        # The dialog blocks its receipt's window alone: the main window closes, and the
        # program ends with the dialog still up.
        program.focus_page_field()
        status, errors = program.close_as_a_user()
        # The print system looks for network printers on the machine's bus, which a test
        # machine may lack; it says so, and that is all that may be said.
        said = [line for line in errors.splitlines()
                if line and "Couldn't connect to D-Bus system bus" not in line]
        self.maxDiff = None
        self.assertEqual((status, said), (0, []))


class BrowserKeys(EndToEnd):
    def setUp(self):
        super().setUp()
        self.program.wait_caption("Portal de demonstração")

    def test_ctrl_l_and_f6_take_the_keyboard_to_the_address_box_with_its_text_selected(self):
        program = self.program
        # Typed at once after the key in the field, Ctrl+L leaves the engine keys of the page
        # (its Ctrl, releases) to hand back: the next round's first digit must still reach the
        # page.
        for n, keys in ((1, "ctrl+l"), (2, "F6"), (3, "ctrl+l")):
            with self.subTest(keys=keys):
                self.portal.reset()
                program.open("/doacao", "Doação de documentos")
                program.focus_page_field()
                self.settle(0.3)
                program.type("4242")
                program.key(keys)
                wait_for(lambda: focused(program.node(Atspi.Role.TEXT)),
                         what="the address box's keyboard")
                # What is typed replaces the whole address.
                program.type(f"127.0.0.1:{BASE.rsplit(':', 1)[1]}/pagina/{n}")
                program.key("Return")
                program.wait_caption(f"Página {n}")
                self.assertEqual(program.address(), BASE + f"/pagina/{n}")
                # The Enter in the address box donated the key, as any Enter does; the key
                # that moved the keyboard did not.
                self.assertEqual(self.portal.donations(), ["4242"])

    def test_alt_left_and_right_go_back_and_forward_wherever_the_keyboard_is(self):
        program = self.program
        for n in (1, 2):
            program.open(f"/pagina/{n}", f"Página {n}")
        program.open("/doacao", "Doação de documentos")

        def give_keyboard_to(holder):
            if holder == "page":
                x, y, width, height = program.extents(program.nodes(Atspi.Role.SCROLL_PANE)[0])
                program.click(x + width // 2, y + height - 20)
            elif holder == "address box":
                program.click_widget(program.node(Atspi.Role.TEXT))
            else:
                Atspi.Component.grab_focus(program.button("..."))
                wait_for(lambda: focused(program.button("...")), what="the go button's keyboard")

        for holder in ("page", "address box", "button"):
            with self.subTest(holder=holder):
                # A key in the access-key field, which neither key may send.
                program.focus_page_field()
                self.settle(0.3)
                program.type("3030")
                give_keyboard_to(holder)
                program.key("alt+Left")
                program.wait_caption("Página 2")
                give_keyboard_to(holder)
                program.key("alt+Right")
                program.wait_caption("Doação de documentos")
                self.settle(0.5)
                self.assertEqual(program.address(), BASE + "/doacao")
                self.assertEqual(self.portal.donations(), [])
                self.assertEqual(program.dialogs(), [])

    def test_f5_and_ctrl_r_load_the_page_again_asking_before_a_form_is_sent_again(self):
        program = self.program
        program.start_donating()
        # A key typed into the field and not sent goes with the page it was typed in.
        for key in ("F5", "ctrl+r"):
            with self.subTest(page="donation page", key=key):
                program.focus_page_field()
                self.settle(0.3)
                program.type("5151")
                wait_for(lambda: program.field_text() == "5151", what="the key in the field")
                program.key(key)
                wait_for(lambda: program.field_text() == "", what="the page loaded again")
                self.settle(0.5)
                self.assertEqual(program.dialogs(), [])
                self.assertEqual(self.portal.donations(), [])
        # The answer of a posted form: loaded again, it would post the donation again.
        program.open("/doacao-postback", "Doação com envio de formulário")
        program.focus_page_field()
        self.settle(0.3)
        program.key(*burst(["6161"]))
        wait_for(lambda: self.portal.donations() == ["6161"], what="the form posted")
        wait_for(lambda: not program.showing(program.progress_bar()), what="the answer loaded")
        for key, answer in (("F5", "Don't send"), ("ctrl+r", "Send again")):
            with self.subTest(page="answer of a form", key=key, answer=answer):
                program.key(key)
                shown = wait_for(program.dialogs, what="the question")
                self.assertIn("Send the form again?", shown[0][1])
                program.click_widget(program.node(Atspi.Role.PUSH_BUTTON, answer))
                wait_for(lambda: not program.dialogs(), what="the question to close")
                expected = ["6161"] if answer == "Don't send" else ["6161", "6161"]
                wait_for(lambda: self.portal.donations() == expected, what="what was posted")
                self.settle(1.0)
                self.assertEqual(self.portal.donations(), expected)

    def test_at_the_ends_of_the_history_they_do_nothing(self):
        # The buttons are disabled there: no step and no error report, unlike a click on a
        # button the history has not yet disabled.
        program = self.program
        program.open("/pagina/1", "Página 1")
        wait_for(lambda: not program.enabled(">>"), what=">> disabled")
        program.key("alt+Right")
        self.settle(1.0)
        self.assertEqual(program.dialogs(), [])
        self.assertEqual(program.caption(), "Página 1")
        program.key("alt+Left")
        program.wait_caption("Portal de demonstração")
        wait_for(lambda: not program.enabled("<<"), what="<< disabled")
        program.key("alt+Left")
        self.settle(1.0)
        self.assertEqual(program.dialogs(), [])
        self.assertEqual(program.caption(), "Portal de demonstração")


if __name__ == "__main__":
    unittest.main()
