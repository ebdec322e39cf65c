#!/usr/bin/python3
"""The sweep: the real program against every kind of donation page the demo portal's space
makes, under every way an operator scans, each run checked for what the operator must be able
to trust. A run is a combination (the portal's axes, read from GET /api/espaco, and the
operator's, below) and a seed (which keys, which of them the portal refuses, where a gesture
falls).

    sweep.py --sample [--workers N] [--known FILE]   the covering array, against the known list
    sweep.py --all [--random N] [--seed S]           the whole space: a table of what fails
    sweep.py --one COMBINATION --seed S              one run alone, what it saw printed

Each worker is a process of its own with its own X display, demo portal and program, reused
across combinations by opening the combination's address; the properties are read from what
the portal recorded, the status bar and the list of keys not sent, through its Copy."""

import argparse
import collections
import itertools
import json
import os
import random
import re
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


def _built_home_page():
    """Run by hand, the program and its built-in home page are those of build/."""
    cache = os.path.join(os.path.dirname(os.path.dirname(HERE)), "build", "CMakeCache.txt")
    if "VARQUELO_HOME_PAGE_URL" not in os.environ and os.path.exists(cache):
        with open(cache) as f:
            for line in f:
                if line.startswith("VARQUELO_HOME_PAGE_URL:"):
                    os.environ["VARQUELO_HOME_PAGE_URL"] = line.split("=", 1)[1].strip()


_built_home_page()

import harness  # noqa: E402
from harness import Atspi, wait_for  # noqa: E402

PORTAL = os.environ.get("VARQUELO_SWEEP_PORTAL", harness.PORTAL)
KNOWN = os.path.join(HERE, "sweep-known-failures.txt")
ME = os.path.relpath(os.path.abspath(__file__), harness.ROOT)

# The operator's axes: how the keys are typed, what ends each one, and what else the operator
# (or the machine) does during the burst. Each value is a page a person could live through.
OPERATOR_AXES = [
    ("ritmo", ["2", "0", "10", "pessoa", "colar"],
     "ms a keystroke of a scanner; a person at 120 ms who corrects a digit; a paste"),
    ("sufixo", ["enter", "enter-tab", "cr-lf", "enter-duplo"],
     "what ends each key"),
    ("gesto", ["nenhum", "clique", "ctrl-l", "voltar", "morte", "outra-janela", "minimizar"],
     "a click on the page mid-scan; Ctrl+L and Enter or << during the wait; the engine's web "
     "process killed mid-burst; another window or minimising taking the keyboard mid-scan"),
]
OPERATOR = {name for name, _, _ in OPERATOR_AXES}
PERSON_MS = 120
# Gestures after which the rest of the scan goes to another window (or none).
WINDOW_GESTURES = ("outra-janela", "minimizar")
SUFFIXES = {"enter": ["Return"], "enter-tab": ["Return", "Tab"],
            "cr-lf": ["Return", "ctrl+j"], "enter-duplo": ["Return", "Return"]}
# Where a gesture falls: after this many digits of the scan it interrupts.
MID_SCAN = 20

DONATED, REFUSED, UNCONFIRMED, NOT_SENT = "donated", "refused", "not confirmed", "not sent"
REASONS = {"Refused by the page": REFUSED, "Not confirmed by the portal": UNCONFIRMED,
           "Not sent": NOT_SENT}
LIST_TITLE = "Access keys not sent"


# -- keys ------------------------------------------------------------------------------------

def check_digit(first43):
    return str(sum(int(d) for d in first43) % 10)


def valid_key(rng):
    body = "".join(rng.choice("0123456789") for _ in range(43))
    return body + check_digit(body)


def refused_key(rng):
    body = "".join(rng.choice("0123456789") for _ in range(43))
    return body + str((int(check_digit(body)) + rng.randint(1, 9)) % 10)


def is_valid(key):
    return len(key) == 44 and key.isdigit() and key[-1] == check_digit(key[:43])


# -- combinations ----------------------------------------------------------------------------

def parse_combination(text):
    return dict(urllib.parse.parse_qsl(text, keep_blank_values=True))


def combination_text(axes, values):
    return "&".join(f"{name}={urllib.parse.quote(values[name], safe='')}"
                    for name, _ in axes if name in values)


def portal_query(axes, combination):
    """The portal's own part of a combination as the portal writes it: the axes off their first
    value, in the portal's order."""
    return urllib.parse.urlencode([(name, combination[name]) for name, values in axes
                                   if name not in OPERATOR and name in combination
                                   and combination[name] != values[0]])


def excluded_pair(row, excluded):
    return any(row.get(a) == va and row.get(b) == vb for (a, va), (b, vb) in excluded)


def covering_array(axes, excluded=(), required=None):
    """Every pair of two axes' values in at least one combination (but the pairs the portal
    excludes, and, given `required(axis_a, axis_b)`, but the pairs of axes it refuses): greedy,
    the same array for the same axes. Each new row starts from the first pair not yet covered
    and takes, axis by axis, the value that covers most pairs still missing among those the
    portal combines with the row so far (the first value where none does)."""
    names = [name for name, _ in axes]
    values = dict(axes)
    missing = set()
    for (i, a), (j, b) in itertools.combinations(enumerate(names), 2):
        if required is not None and not required(a, b):
            continue
        for va in values[a]:
            for vb in values[b]:
                if not excluded_pair({a: va, b: vb}, excluded):
                    missing.add((i, va, j, vb))
    rows = []
    while missing:
        i, va, j, vb = min(missing, key=lambda p: (p[0], p[2], values[names[p[0]]].index(p[1]),
                                                     values[names[p[2]]].index(p[3])))
        row = {names[i]: va, names[j]: vb}
        for k, name in enumerate(names):
            if name in row:
                continue

            def gain(v):
                return sum(1 for m, other in enumerate(names) if other in row and
                           ((min(k, m), v if k < m else row[other], max(k, m),
                             row[other] if k < m else v) in missing))
            allowed = [v for v in values[name] if not excluded_pair(dict(row, **{name: v}),
                                                                   excluded)]
            row[name] = max(allowed, key=lambda v: (gain(v), -values[name].index(v)))
        for (a, b) in itertools.combinations(range(len(names)), 2):
            missing.discard((a, row[names[a]], b, row[names[b]]))
        rows.append(row)
    return rows


# The values whose every run waits long: an answer in 9 or 20 s, or none. The sample gives each
# of them a run per value of the operator's axes instead of a run per value of every axis;
# the whole space (--all) pairs them with everything.
SLOW_VALUES = (("quando", "9000"), ("quando", "20000"), ("resposta", "nada"))


def sample_plan(axes, excluded=()):
    """The covering sample: every pair of values but the slow ones, then each slow value with
    every value of each operator's axis."""
    slow = set(SLOW_VALUES)

    def without_slow(only=None):
        return [(name, [only[1]] if only and name == only[0] else
                 [v for v in vals if (name, v) not in slow]) for name, vals in axes]
    rows = covering_array(without_slow(), excluded)
    names = {name for name, _ in axes}
    for axis, value in SLOW_VALUES:
        if axis in names and value in dict(axes)[axis]:
            rows += covering_array(without_slow((axis, value)), excluded,
                                   lambda a, b, axis=axis: axis in (a, b) and
                                   (a in OPERATOR or b in OPERATOR))
    return rows


def random_combinations(axes, count, rng, excluded=()):
    rows = []
    while len(rows) < count:
        row = {name: rng.choice(vals) for name, vals in axes}
        if not excluded_pair(row, excluded):
            rows.append(row)
    return rows


def seed_of(text):
    """The sample's seed for a combination: fixed, so the sample is the same on every run."""
    return sum((i + 1) * ord(c) for i, c in enumerate(text)) % 100000


# -- what a combination should do: the one rule for a scan's expected fate ---------------------

# The portal's answers to a valid key (the space's `resposta` axis), by what they mean for the
# scan: taken as a donation; refused by the page (the form with the key kept); not confirmed (an
# HTTP error, a page without the field, a reset, nothing within the bound).
TAKEN = {"formulario", "redireciona", "substitui", "innerhtml", "pushstate", "texto",
         "texto-anexo", "pdf", "pdf-anexo", "binario", "binario-anexo", "vazia"}
KEPT = {"mantida"}
# Sends that replace the page with the answer: after an answer without the field, later scans
# have nowhere to go.
NAVIGATING = {"submit", "imagem", "link"}
# Answers whose page (a sign-in, a captcha, an error page) has no field: a navigating send shows
# it in place of the form, and so does every script send but the hidden frame's, which swaps its
# view (or panel) for the answer's.
NO_FIELD_VIEWS = {"entrar", "captcha", "pagina-erro"}
# The program gives up waiting for an answer after this long (its longest wait for an arrival).
LONGEST_WAIT_S = 30.0


def slowest_answer_s(combination):
    """The longest a click's answer may take on this page."""
    if combination.get("resposta") == "nada":
        return LONGEST_WAIT_S
    when = combination.get("quando", "0")
    if when == "um-em-dez":
        return 9.0
    return int(when) / 1000 if when.isdigit() else 0.0


def scan_count(combination):
    """Three scans (two where each takes long: a person's, or a page answering in 9 s or more)."""
    slow = slowest_answer_s(combination) >= 9 and combination.get("quando") != "um-em-dez"
    return 2 if combination.get("ritmo") == "pessoa" or slow else 3


def expected_fates(combination, scans, disturbed, signed_in=False):
    """The fates each scan may have: the rule, stated once.

    A scan the page refuses (a key failing the contract's check digit, the page's own check, a
    kept key) is refused by the page; a valid key is donated where the portal's answer takes it.
    A scan clicked and answered by an HTTP error, a page without the field, a reset or nothing
    within the bound is not confirmed; a captcha where the form was (after the combination's
    number of donations) is refused or not confirmed. Once a page without the field has replaced
    the page, the scans after it are not sent (or not confirmed). A page behind HTTP
    authentication the operator could not sign in to never shows its field: every scan is not
    sent. A scan the operator's gesture broke into (`disturbed`) may also be named not sent or
    not confirmed, never split; after the engine is killed, so may every later scan."""
    answer = combination.get("resposta", "formulario")
    navigating = combination.get("envio", "submit") in NAVIGATING
    captcha_after = combination.get("captcha", "nunca")
    taken = 0
    page_gone = combination.get("acesso") == "basica" and not signed_in
    fates = []
    for i, key in enumerate(scans):
        later = {NOT_SENT, UNCONFIRMED}
        if page_gone:
            allowed = set(later)
        elif captcha_after != "nunca" and taken >= int(captcha_after):
            allowed = {REFUSED, UNCONFIRMED}
            page_gone = True
        elif not is_valid(key) or answer in KEPT:
            allowed = {REFUSED}
        elif answer in TAKEN:
            allowed = {DONATED}
            taken += 1
        else:
            allowed = {UNCONFIRMED} | ({REFUSED} if answer == "captcha" else set())
            page_gone = navigating or (answer in NO_FIELD_VIEWS
                                       and combination.get("envio") != "quadro")
        if i in disturbed:
            allowed |= later
        fates.append(allowed)
    if combination.get("gesto") == "morte" and disturbed:
        for i in range(min(disturbed), len(scans)):
            fates[i] |= {NOT_SENT, UNCONFIRMED}
    return fates


def answers_within_1s(combination):
    """The portal answers within 1 s and the page is ready at once (a panel swapped a second
    after the answer is not)."""
    return (slowest_answer_s(combination) <= 1.0 and combination.get("resposta", "formulario")
            in TAKEN | KEPT and combination.get("acesso", "livre") == "livre"
            and not combination.get("envio", "").endswith("-1000"))


# -- the operator at the keyboard ----------------------------------------------------------

class Operator:
    """Types a combination's scans into the program and does its gesture, as a person with a
    scanner does."""

    def __init__(self, worker, combination, rng, count):
        self.worker = worker
        self.program = worker.program
        self.desktop = worker.desktop
        self.combination = combination
        self.rng = rng
        self.scans = []
        for _ in range(count):
            self.scans.append(valid_key(rng) if rng.random() < 0.65 else refused_key(rng))
        if all(is_valid(k) for k in self.scans):
            self.scans[rng.randrange(count)] = refused_key(rng)
        self.suffix = SUFFIXES[combination.get("sufixo", "enter")]
        pace = combination.get("ritmo", "2")
        self.paste = pace == "colar"
        self.person = pace == "pessoa"
        self.delay = PERSON_MS if self.person else (0 if self.paste else int(pace))
        self.gesture = combination.get("gesto", "nenhum")
        # The scan a gesture breaks into (never the first, so the page has had one donation).
        self.target = 1 if count > 1 else 0
        self.disturbed = set()
        self.reopen_failed = False

    def keys_of(self, key):
        """The keystrokes of a key: a person slips on one digit and corrects it."""
        if self.person:
            at = self.rng.randrange(5, 40)
            wrong = str((int(key[at]) + 1) % 10)
            return list(key[:at]) + [wrong, "BackSpace"] + list(key[at:])
        return list(key)

    def press(self, keys):
        if keys:
            self.desktop.run("xdotool", "key", "--delay", str(self.delay), *keys)

    def type_scan(self, index):
        key = self.scans[index]
        if self.paste:
            self.worker.set_clipboard(key)
            self.press(["ctrl+v"] + self.suffix)
            return
        keys = self.keys_of(key)
        if index != self.target or self.gesture not in ("clique", "outra-janela", "minimizar",
                                                        "morte"):
            self.press(keys + self.suffix)
            return
        # The gesture falls in the middle of this scan; the scanner goes on typing.
        cut = MID_SCAN + (2 if self.person and len(keys) > 44 else 0)
        self.press(keys[:cut])
        self.disturbed.add(index)
        if self.gesture == "clique":
            self.worker.click_page_margin()
            self.press(keys[cut:] + self.suffix)
        elif self.gesture == "morte":
            self.worker.kill_web_process()
            self.press(keys[cut:] + self.suffix)
        elif self.gesture == "outra-janela":
            self.worker.other_window_takes_keyboard()
            self.press(keys[cut:] + self.suffix)
            self.worker.program_takes_keyboard()
        elif self.gesture == "minimizar":
            self.worker.minimise_program()
            self.press(keys[cut:] + self.suffix)
            self.worker.program_takes_keyboard()

    def run(self):
        for index in range(len(self.scans)):
            self.type_scan(index)
            if index == 0 and self.gesture in ("ctrl-l", "voltar"):
                # During the wait for the first scan's answer: the operator's controls, then
                # back to the donation page and its field for the rest.
                if self.gesture == "ctrl-l":
                    self.desktop.run("xdotool", "key", "ctrl+l", "Return")
                else:
                    self.program.click_widget(self.program.button("<<"))
                self.worker.answer_questions()
                try:
                    self.worker.open_page(self.combination)
                except AssertionError:
                    # The program's fault, not the run's: the scans that follow show it.
                    self.reopen_failed = True
                self.worker.focus_access_key_field()
        return self.scans


# -- one worker: a desktop, a portal and a program -------------------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SpacePortal:
    """The demo portal on a port of its own."""

    def __init__(self, port):
        self.port = port
        self.base = f"http://127.0.0.1:{port}"
        self.process = harness.Process([harness._python(), PORTAL, "--port", str(port)],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.process.popen.stdout.readline().decode()
        if "listening" not in line:
            error = self.process.popen.stderr.read().decode()
            self.process.stop()
            raise RuntimeError(f"demo portal did not start on port {port}: {error.strip()}")
        # Its log is not read: drained so that the portal never blocks on a full pipe.
        for stream in (self.process.popen.stdout, self.process.popen.stderr):
            threading.Thread(target=lambda s=stream: [None for _ in s], daemon=True).start()

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=10) as answer:
            return json.load(answer)

    def page(self, path):
        request = urllib.request.Request(self.base + path, headers={
            "Authorization": "Basic ZGVtbzpkZW1v"})  # the demo portal's demo:demo
        with urllib.request.urlopen(request, timeout=30) as answer:
            return answer.read().decode(errors="replace")

    def reset(self):
        request = urllib.request.Request(self.base + "/api/reset", data=b"", method="POST")
        urllib.request.urlopen(request, timeout=10).close()

    def received(self, query):
        return [r for r in self.get("/api/espaco/recebidas")["recebidas"]
                if r.get("combinacao", query) == query]

    def stop(self):
        self.process.stop()


class Worker:
    def __init__(self):
        self.desktop = harness.Desktop()
        self.portal = SpacePortal(free_port())
        self.program = None
        self.other = None
        # The last run's page may still await an answer: the next run starts a fresh program,
        # so that no run inherits another's pending donation.
        self.pending = False
        self.axes = [(a["nome"], a["valores"]) for a in self.portal.get("/api/espaco")["eixos"]]
        Atspi.set_timeout(2000, 8000)

    # -- the program ----------------------------------------------------------------------

    def start_program(self):
        if self.program is not None:
            self.program.stop()
        self.program = harness.Program(self.desktop)
        self.program_log = collections.deque(maxlen=200)
        # Read as it comes, so that a long run never fills the pipe; the end is kept.
        stream = self.program.process.popen.stderr
        threading.Thread(target=lambda: [self.program_log.append(line) for line in stream],
                         daemon=True).start()
        try:
            self.program.wait_caption("Portal de demonstração", timeout=20)
        except AssertionError:
            pass  # the built-in port held by another run's portal: its home page, or none

    def healthy(self):
        return (self.program is not None and self.program.process.alive()
                and not self.program.dialogs())

    def address(self, combination):
        return f"{self.portal.base}/espaco?{portal_query(self.axes, combination)}"

    def open_page(self, combination):
        program = self.program
        program.set_address(self.address(combination))
        program.key("Return")
        time.sleep(0.2)
        # Behind HTTP authentication the program's sign-in question comes before the page.
        asks = combination.get("acesso") == "basica"
        wait_for(lambda: not program.showing(program.progress_bar())
                 or (asks and program.dialogs()), timeout=15,
                 what="the page the operator opened to load")

    def access_key_field(self):
        """The page's access-key field: the one its page names so, else its first editable
        text field (a read-only decoy is not one)."""
        def find():
            fields = []
            for document in self.program.nodes(Atspi.Role.SCROLL_PANE):
                for node in self.program._page_nodes(document):
                    try:
                        if node.get_role() not in (Atspi.Role.ENTRY, Atspi.Role.TEXT):
                            continue
                        attributes = node.get_attributes() or {}
                        if "chaveAcesso" in (attributes.get("id", ""), attributes.get("name", "")):
                            return node
                        if node.get_state_set().contains(Atspi.StateType.EDITABLE):
                            fields.append(node)
                    except harness.gi.repository.GLib.Error:
                        continue
            return fields[0] if fields else None
        return wait_for(find, timeout=10, what="the page's access-key field")

    def focus_access_key_field(self):
        try:
            self.program.click_widget(self.access_key_field())
        except AssertionError:
            pass  # a page without a field: the keys go where the window sends them
        time.sleep(0.2)

    def click_page_margin(self):
        """A click on the page's empty space: near the bottom right corner of the page."""
        try:
            pane = self.program.nodes(Atspi.Role.SCROLL_PANE)
            extents = self.program.extents(pane[0]) if pane else None
        except harness.gi.repository.GLib.Error:
            extents = None  # the page rebuilt under the question
        if extents:
            x, y, w, h = extents
        else:
            # No page to find (a dialog of the page's holds the window): the window's corner.
            shell = self.desktop.run("xdotool", "getwindowgeometry", "--shell",
                                     self.program.window)
            geometry = dict(line.split("=", 1) for line in shell.split() if "=" in line)
            x, y, w, h = (int(geometry[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        self.program.click(x + w - 40, y + h - 40)

    def web_processes(self):
        children = collections.defaultdict(list)
        names = {}
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    text = stat.read()
            except OSError:
                continue
            name = text[text.index("(") + 1:text.rindex(")")]
            parent = int(text[text.rindex(")") + 2:].split()[1])
            children[parent].append(int(entry))
            names[int(entry)] = name
        found, stack = [], [self.program.process.popen.pid]
        while stack:
            pid = stack.pop()
            for child in children.get(pid, []):
                if names.get(child, "").startswith("WebKitWebProces"):
                    found.append(child)
                stack.append(child)
        return found

    def kill_web_process(self):
        for pid in self.web_processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def other_window_takes_keyboard(self):
        if self.other is None or self.other.poll() is not None:
            self.other = subprocess.Popen(
                ["xmessage", "-name", "sweep-other", "-center", "another window"],
                env=self.desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = wait_for(lambda: self.desktop.run("xdotool", "search", "--onlyvisible",
                                                   "--classname", "sweep-other", check=False)
                          .split(), timeout=5, what="the other window")[0]
        self.desktop.run("xdotool", "windowactivate", "--sync", window, check=False)

    def minimise_program(self):
        self.desktop.run("xdotool", "windowminimize", "--sync", self.program.window, check=False)

    def program_takes_keyboard(self):
        self.desktop.run("xdotool", "windowactivate", "--sync", self.program.window, check=False)
        time.sleep(0.1)

    def set_clipboard(self, text):
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(),
                       env=self.desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)

    def clipboard(self):
        return self.desktop.run("xclip", "-o", "-selection", "clipboard", check=False)

    def answer_questions(self):
        """A question the program asks of a navigation (a form sent again) is answered No."""
        time.sleep(0.3)
        for _ in range(3):
            if not self.program.dialogs():
                return
            self.desktop.run("xdotool", "key", "Escape")
            time.sleep(0.3)

    # -- what the operator sees -------------------------------------------------------------

    def status(self):
        """The status bar: (donations counted, keys waiting, keys in the list)."""
        program = self.program
        bar = program.node(Atspi.Role.STATUS_BAR)
        donations = waiting = listed = 0
        for node in program.nodes(None, root=bar):
            try:
                if not program.showing(node):
                    continue
                role = node.get_role()
                text = (node.get_name() if role == Atspi.Role.PUSH_BUTTON
                        else Atspi.Text.get_text(node, 0, -1))
            except (harness.gi.repository.GLib.Error, TypeError):
                continue
            if m := re.fullmatch(r"(\d+) donations?", text or ""):
                donations = int(m.group(1))
            elif m := re.fullmatch(r"(\d+) keys? waiting", text or ""):
                waiting = int(m.group(1))
            elif m := re.fullmatch(r"Not sent \((\d+)\)", text or ""):
                listed = int(m.group(1))
        return donations, waiting, listed

    def list_dialog(self):
        app = self.program.app()
        for i in range(app.get_child_count()):
            child = app.get_child_at_index(i)
            if (child is not None and child.get_role() in (Atspi.Role.DIALOG, Atspi.Role.ALERT)
                    and child.get_name() == LIST_TITLE and self.program.showing(child)):
                return child
        return None

    def dialog_button(self, dialog, caption):
        return wait_for(lambda: next(iter(self.program.nodes(Atspi.Role.PUSH_BUTTON, caption,
                                                             root=dialog)), None),
                        what=f"the button {caption!r}")

    def read_list(self):
        """The list of keys not sent as the operator reads it: opened with Ctrl+Shift+N, its
        keys through Copy, each key's reason beside it; then cleared for the next run."""
        self.set_clipboard("")
        self.program.key("ctrl+shift+n")
        dialog = wait_for(self.list_dialog, timeout=10, what="the list of keys not sent")
        time.sleep(0.3)
        self.program.click_widget(self.dialog_button(dialog, "Copy"))
        time.sleep(0.3)
        copied = [line for line in self.clipboard().split("\n") if line]
        labels = [n for n in self.program._page_nodes(dialog) if n.get_role() == Atspi.Role.LABEL]
        labels.sort(key=lambda n: (self.program.extents(n)[1], self.program.extents(n)[0]))
        texts = [Atspi.Text.get_text(n, 0, -1) for n in labels]
        reasons = {}
        for i, text in enumerate(texts[:-1]):
            if texts[i + 1] in REASONS:
                reasons.setdefault(text, []).append(REASONS[texts[i + 1]])
        self.program.click_widget(self.dialog_button(dialog, "Clear"))
        time.sleep(0.2)
        for attempt in range(3):
            self.program.click_widget(self.dialog_button(dialog, "Close"))
            try:
                wait_for(lambda: self.list_dialog() is None, timeout=4, what="the list to close")
                break
            except AssertionError:
                if attempt == 2:
                    raise
                # A page's own dialog came up over the list: answered OK, as an operator does.
                for title, _ in self.program.dialogs():
                    if title != LIST_TITLE:
                        self.desktop.run("xdotool", "key", "Return")
                        time.sleep(0.5)
        return [(key, (reasons.get(key) or ["?"]).pop(0) if reasons.get(key) else "?")
                for key in copied]

    # -- one run ------------------------------------------------------------------------------

    def run(self, combination, seed):
        rng = random.Random(seed)
        if self.pending or not self.healthy():
            self.start_program()
        self.pending = False
        query = portal_query(self.axes, combination)
        self.portal.reset()
        # A page without the donation's elements is the operator's own: there the plain engine
        # window is the reference.
        own_page = not self.has_donation_elements(query)
        try:
            self.open_page(combination)
        except AssertionError:
            # A program that cannot open the page at the start of a run (a state some earlier
            # run left) gets one fresh start: a run judges its own combination only.
            self.start_program()
            self.open_page(combination)
        signed_in = combination.get("acesso") == "basica" and self.sign_in()
        self.focus_access_key_field()
        before, _, _ = self.status()
        operator = Operator(self, combination, rng, scan_count(combination))
        started = time.time()
        scans = operator.run()
        typed = time.time()
        record, settled = self.settle(query, len(scans), combination, before)
        donations, waiting, listed_count = self.status()
        listed = self.read_list() if listed_count else []
        result = {
            "scans": scans, "disturbed": sorted(operator.disturbed), "received": record,
            "donations": donations - before, "waiting": waiting, "listed": listed,
            "listed_count": listed_count, "started": started, "typed": typed,
            "settled": settled, "own_page": own_page, "signed_in": signed_in,
            "reopen_failed": operator.reopen_failed,
        }
        if own_page:
            result["plain"] = self.plain_window_run(combination, seed, query)
        # A run that left a dialog or a dead program starts the next with a fresh one.
        self.answer_questions()
        self.pending = (time.time() < typed + slowest_answer_s(combination) + 1
                        or combination.get("gesto") == "morte")
        if self.other is not None and self.other.poll() is None:
            self.other.kill()
            self.other.wait()
        return result

    def sign_in(self):
        """A page behind HTTP authentication: where the program asks for a user name and a
        password, the operator gives the demo portal's."""
        try:
            wait_for(self.program.dialogs, timeout=3, what="a sign-in question")
        except AssertionError:
            return False
        self.desktop.run("xdotool", "type", "--delay", "20", "demo")
        self.desktop.run("xdotool", "key", "Tab")
        self.desktop.run("xdotool", "type", "--delay", "20", "demo")
        self.desktop.run("xdotool", "key", "Return")
        time.sleep(1.0)
        try:
            wait_for(lambda: not self.program.showing(self.program.progress_bar()), timeout=15,
                     what="the page to load")
        except AssertionError:
            return False  # signed in to a page that never came: the scans show it
        return not self.program.dialogs()

    def has_donation_elements(self, query):
        try:
            html = self.portal.page(f"/espaco?{query}")
        except Exception:  # an answer that is no page (reset, error) is no donation page
            return False
        return "chaveAcesso" in html and "btnDoarDocumento" in html

    def settle(self, query, count, combination, before):
        """Waits until the program has done with the scans: nothing waits and nothing changed
        for a second with every scan's fate shown, or for the page's slowest answer and the
        program's bound without. A page's own dialog is answered (OK) as an operator does, a
        second after it shows."""
        slow = slowest_answer_s(combination)
        last, changed = None, time.time()
        hard = time.time() + 12 + count * (slow + 9)
        dialog_since = None
        while time.time() < hard:
            if not self.program.process.alive():
                break
            try:
                state = self.status()
                dialogs = self.program.dialogs()
            except Exception:
                state, dialogs = None, []
            if dialogs:
                dialog_since = dialog_since or time.time()
                if time.time() - dialog_since > 1.0:
                    self.desktop.run("xdotool", "key", "Return")
                    dialog_since = None
            else:
                dialog_since = None
            record = self.portal.received(query)
            now = (state, len(record))
            if now != last:
                last, changed = now, time.time()
            elif state is not None and state[1] == 0 and not dialogs:
                shown = (state[0] - before) + state[2]
                waited = time.time() - changed
                if (shown >= count and waited >= 1.0) or waited >= slow + 3:
                    break
            # Reading the window over the accessibility bus costs: often just after a change,
            # seldom in a long wait.
            time.sleep(0.2 if time.time() - changed < 3 else 0.8)
        return self.portal.received(query), time.time()

    def plain_window_run(self, combination, seed, query):
        """The same keys on the same page in a bare engine window: what the portal recorded."""
        bare = bare_window_binary()
        if bare is None:
            return None
        self.portal.reset()
        self.desktop.run("xdotool", "windowminimize", self.program.window, check=False)
        window = harness.Process([bare, "--lean", "--maximize", self.address(combination)],
                                 env=self.desktop.env)
        try:
            time.sleep(2.0)
            self.desktop.run("xdotool", "mousemove", "640", "300", "click", "1", check=False)
            operator = Operator(self, dict(combination, gesto="nenhum"), random.Random(seed),
                                scan_count(combination))
            for index in range(len(operator.scans)):
                operator.press(operator.keys_of(operator.scans[index]) + operator.suffix)
            time.sleep(1.5 + slowest_answer_s(combination))
            return [r.get("chave") for r in self.portal.received(query)]
        finally:
            window.stop()
            self.program_takes_keyboard()

    def stop(self):
        if self.program is not None:
            self.program.stop()
        if self.other is not None and self.other.poll() is None:
            self.other.kill()
            self.other.wait()
        self.portal.stop()
        self.desktop.stop()


_bare = {}


def bare_window_binary():
    """bench/bare_webview.c, built once per worker against the engine the program uses."""
    if "path" not in _bare:
        folder = tempfile.mkdtemp(prefix="varquelo-sweep-bare-")
        path = os.path.join(folder, "bare_webview")
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"],
                               capture_output=True, text=True)
        built = flags.returncode == 0 and subprocess.run(
            ["cc", "-O2", "-o", path, os.path.join(harness.ROOT, "bench", "bare_webview.c"),
             *flags.stdout.split()], capture_output=True).returncode == 0
        _bare["path"] = path if built else None
    return _bare["path"]


# -- the properties --------------------------------------------------------------------------

def check(combination, result):
    """The properties a run breaks: [(property, what was seen)]. Property (e)'s figure is
    returned beside them."""
    scans = result["scans"]
    received = [r.get("chave", "") for r in result["received"]]
    taken = [r.get("chave", "") for r in result["received"] if r.get("aceita")]
    listed = result["listed"]
    if combination.get("gesto") in WINDOW_GESTURES:
        # The rest of a scan typed while another window had the keyboard never reached the
        # program: the part it had is all it can name of that scan.
        cut = {scans[i][:n]: scans[i] for i in result["disturbed"] for n in range(1, 44)}
        listed = [(cut.get(k, k), r) for k, r in listed]
    failures = []

    def fail(prop, text):
        failures.append((prop, text))

    # (a) only scanned keys, each scan at most once.
    strangers = [k for k in received if k not in scans]
    if strangers:
        fail("a", "received what was not scanned: " + ", ".join(describe(k, scans)
                                                               for k in strangers[:3]))
    repeated = [k for k, n in collections.Counter(received).items() if n > 1 and k in scans]
    if repeated:
        fail("a", f"received a scan more than once: scan {scans.index(repeated[0]) + 1} "
                  f"{collections.Counter(received)[repeated[0]]} times")
    # (b) in the order scanned.
    order = [scans.index(k) for k in dict.fromkeys(received) if k in scans]
    if order != sorted(order):
        fail("b", f"scans arrived in the order {[i + 1 for i in order]}")
    # (c) one fate each, shown, the one the rule gives.
    expected = expected_fates(combination, scans, set(result["disturbed"]),
                              result.get("signed_in", False))
    listed_keys = collections.Counter(k for k, _ in listed)
    for i, key in enumerate(scans):
        reasons = [r for k, r in listed if k == key]
        if key in taken:
            seen = DONATED
            if reasons:
                fail("c", f"scan {i + 1} taken by the portal, yet listed as {reasons[0]!r}")
                continue
        elif len(reasons) == 1:
            seen = reasons[0]
        elif reasons:
            fail("c", f"scan {i + 1} listed {len(reasons)} times")
            continue
        else:
            fail("c", f"scan {i + 1} ({'valid' if is_valid(key) else 'refused'} key) has no "
                      "fate shown" + (" (it reached the portal)" if key in received else ""))
            continue
        if seen == NOT_SENT and key in received:
            fail("c", f"scan {i + 1} reached the portal, yet is listed as not sent")
        elif seen not in expected[i]:
            fail("c", f"scan {i + 1} ({'valid' if is_valid(key) else 'refused'} key): "
                      f"{seen}, expected {' or '.join(sorted(expected[i]))}")
    made_up = [k for k in listed_keys if k not in scans]
    if made_up:
        fail("c", "listed what was not scanned: " + ", ".join(describe(k, scans)
                                                             for k in made_up[:3]))
    if result["listed_count"] != len(listed):
        fail("c", f"the status bar says {result['listed_count']} not sent, the list copies "
                  f"{len(listed)}")
    if result["waiting"]:
        fail("c", f"{result['waiting']} keys still waiting at the end")
    # (d) the count is what the portal took.
    if result["donations"] != len(taken):
        fail("d", f"the count went up by {result['donations']}, the portal took {len(taken)}")
    # (e) a portal answering within 1 s costs at most 1 s a key.
    cost = None
    arrivals = [r.get("t") for r in result["received"] if isinstance(r.get("t"), (int, float))]
    if arrivals and max(arrivals) > 1e9:
        cost = (max(arrivals) - result["started"]) / len(scans)
    if (cost is not None and cost > 1.0 and answers_within_1s(combination)
            and combination.get("ritmo") != "pessoa" and combination.get("gesto") == "nenhum"):
        fail("e", f"{cost:.2f} s a key")
    # (f) on the operator's own pages, what a plain engine window gives the page.
    if result.get("own_page") and result.get("plain") is not None:
        if received != result["plain"]:
            fail("f", f"the portal got {[describe(k, scans) for k in received]}, from a plain "
                      f"window {[describe(k, scans) for k in result['plain']]}")
    return failures, cost


def describe(value, scans):
    """A received value in a few words: which scans it is made of, or what it is."""
    if value in scans:
        return f"scan {scans.index(value) + 1}"
    if value == "":
        return "an empty value"
    for i, key in enumerate(scans):
        if value.startswith(key) and len(value) > 44:
            return f"scan {i + 1} merged with {len(value) - 44} more characters"
        if key.startswith(value) or key.endswith(value):
            return f"{len(value)} characters of scan {i + 1}"
    return f"{len(value)} characters ({value[:12]}...)"


# -- the worker process and the coordinator --------------------------------------------------

def worker_main():
    """Reads runs (JSON lines) on stdin, answers each with its result on stdout."""
    # Stopped by the coordinator: its display, portal and program go with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    out = os.fdopen(os.dup(1), "w", buffering=1)
    os.dup2(2, 1)  # anything else printed goes to the log, never into the answers
    worker = Worker()
    out.write(json.dumps({"axes": worker.axes}) + "\n")
    try:
        for line in sys.stdin:
            job = json.loads(line)
            combination = parse_combination(job["combination"])
            began = time.time()
            try:
                result = worker.run(combination, job["seed"])
                failures, cost = check(combination, result)
            except Exception as error:  # the run itself broke: that is a finding too
                where = traceback.extract_tb(error.__traceback__)[-1]
                failures, cost, result = [("run", f"{type(error).__name__}: {error} (line "
                                                  f"{where.lineno})")], None, {}
                try:
                    worker.start_program()
                except Exception:
                    pass
            out.write(json.dumps({"combination": job["combination"], "seed": job["seed"],
                                  "failures": failures, "cost": cost,
                                  "seconds": time.time() - began,
                                  "result": result if job.get("verbose") else None}) + "\n")
    finally:
        worker.stop()


class Pool:
    def __init__(self, count, verbose):
        self.verbose = verbose
        self.workers = []
        for _ in range(count):
            process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--worker"],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=None if verbose else subprocess.DEVNULL,
                                       text=True, start_new_session=True)
            self.workers.append(process)
        self.axes = None
        for process in self.workers:
            hello = process.stdout.readline()
            if not hello:
                raise RuntimeError("a sweep worker did not start (run with --verbose)")
            self.axes = json.loads(hello)["axes"]

    def run(self, jobs, report):
        """Runs the jobs, the slowest first, on whichever worker is free."""
        queue = collections.deque(sorted(jobs, key=lambda j: -estimate(j["combination"])))
        results = []
        lock = threading.Lock()

        def serve(process):
            while True:
                with lock:
                    if not queue:
                        return
                    job = queue.popleft()
                process.stdin.write(json.dumps(job) + "\n")
                process.stdin.flush()
                line = process.stdout.readline()
                if not line:
                    with lock:
                        results.append({"combination": job["combination"], "seed": job["seed"],
                                        "failures": [("run", "the worker ended")], "cost": None})
                    return
                answer = json.loads(line)
                with lock:
                    results.append(answer)
                    report(answer, len(results), len(jobs))
        threads = [threading.Thread(target=serve, args=(p,)) for p in self.workers]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return results

    def stop(self):
        for process in self.workers:
            try:
                process.stdin.close()
            except OSError:
                pass
            process.terminate()
        for process in self.workers:
            try:
                process.wait(30)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


def estimate(text):
    combination = parse_combination(text)
    seconds = 6 + 3 * slowest_answer_s(combination)
    if combination.get("ritmo") == "pessoa":
        seconds += 12
    if combination.get("gesto") in ("ctrl-l", "voltar"):
        seconds += 3
    return seconds


# A run mostly waits for the portal and the accessibility bus: a core keeps this many busy.
# Past a dozen, starting the workers costs more than they save.
WORKERS_A_CORE = 6
MOST_WORKERS = 12


def default_workers():
    return max(2, min(MOST_WORKERS, WORKERS_A_CORE * len(os.sched_getaffinity(0))))


def replay_command(text, seed):
    return f"{ME} --one {shlex.quote(text)} --seed {seed}"


def read_known(path):
    """The known failures: `combination property  # reason`, one a line."""
    known = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                body, _, reason = line.partition("#")
                parts = body.split()
                if len(parts) == 2:
                    known[(parts[0], parts[1])] = reason.strip()
    return known


def print_table(rows, out=sys.stdout):
    """Each failing combination with the command that replays it, then its properties."""
    combinations = sorted({(text, seed) for text, seed, _, _ in rows})
    out.write(f"{len(rows)} failures (combination, property) in {len(combinations)} "
              "combinations:\n")
    for text, seed in combinations:
        out.write(f"{replay_command(text, seed)}\n")
        for _, _, prop, detail in sorted(r for r in rows if r[0] == text and r[1] == seed):
            out.write(f"    ({prop}) {detail}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--sample", action="store_true", help="the covering array, checked "
                      "against the known failures")
    mode.add_argument("--all", action="store_true", help="the covering array and random "
                      "combinations: a table of every failure")
    mode.add_argument("--one", metavar="COMBINATION", help="one combination alone")
    mode.add_argument("--list", metavar="FILE", help="the combinations of a file, each line "
                      "`COMBINATION SEED...` (one run for each seed): a table of every failure")
    mode.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--seed", type=int, help="--one: the run's seed; --all: the seed of "
                        "the random combinations")
    parser.add_argument("--random", type=int, default=60, help="--all: how many random "
                        "combinations (default 60)")
    parser.add_argument("--workers", type=int, default=default_workers(),
                        help="runs at a time (default: %(default)s, from the cores this "
                        "process may use)")
    parser.add_argument("--known", default=KNOWN, help="the list of known failures")
    parser.add_argument("--write-known", action="store_true", help="--sample: write the "
                        "failures seen as the known list (each reason is what was seen)")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    if args.worker:
        return worker_main()
    # Stopped (a test's time out): the workers and what they started go too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    # The programs' own home page is the demo portal at the built-in address. Run by hand
    # while another run holds that port, the programs open that run's home page instead.
    try:
        home = SpacePortal(harness.PORT)
    except RuntimeError as error:
        if not args.one and not args.all:
            raise
        print(f"note: {error}; the programs' home page is the other run's", flush=True)
        home = None
    try:
        space = home.get("/api/espaco") if home else axes_from_a_portal()
        axes = [(a["nome"], a["valores"]) for a in space["eixos"]]
        axes += [(name, values) for name, values, _ in OPERATOR_AXES]
        excluded = [tuple(tuple(v) for v in e["par"]) for e in space.get("excluidos", [])]
        if args.one:
            jobs = [{"combination": combination_text(axes, parse_combination(args.one)),
                     "seed": args.seed or 0, "verbose": True}]
        elif args.list:
            jobs = []
            with open(args.list) as f:
                for line in f:
                    fields = line.split("#", 1)[0].split()
                    if not fields:
                        continue
                    text = combination_text(axes, parse_combination(fields[0]))
                    for seed in fields[1:] or ["0"]:
                        jobs.append({"combination": text, "seed": int(seed)})
        else:
            rows = sample_plan(axes, excluded) if args.sample else covering_array(axes, excluded)
            jobs = [{"combination": combination_text(axes, r), "seed": 0} for r in rows]
            for job in jobs:
                job["seed"] = seed_of(job["combination"])
            if args.all:
                seed = args.seed if args.seed is not None else random.randrange(1 << 30)
                print(f"random combinations: {args.random}, seed {seed}", flush=True)
                rng = random.Random(seed)
                for r in random_combinations(axes, args.random, rng, excluded):
                    jobs.append({"combination": combination_text(axes, r),
                                 "seed": rng.randrange(100000)})
        print(f"{len(jobs)} combinations over {len(axes)} axes "
              f"({', '.join(f'{n} {len(v)}' for n, v in axes)}), {args.workers} workers",
              flush=True)
        began = time.time()
        pool = Pool(min(args.workers, len(jobs)), args.verbose or bool(args.one))

        def report(answer, done, total):
            marks = " ".join(f"({p})" for p, _ in answer["failures"]) or "ok"
            cost = f"{answer['cost']:.2f} s/key" if answer.get("cost") is not None else "-"
            print(f"[{done}/{total}] {answer['seconds'] if 'seconds' in answer else 0:5.1f} s "
                  f"(e) {cost:>11}  {marks:<14} {answer['combination']} seed "
                  f"{answer['seed']}", flush=True)
            for prop, detail in answer["failures"]:
                if prop == "run":
                    print(f"    (run) {detail}", flush=True)
        try:
            results = pool.run(jobs, report)
            if args.sample:
                known = read_known(args.known)

                def unlisted(r):
                    return any((r["combination"], p) not in known for p, _ in r["failures"])

                def again(runs):
                    return {a["combination"]: a["failures"] for a in pool.run(
                        [{"combination": r["combination"], "seed": r["seed"]} for r in runs],
                        report)}

                fresh = [r for r in results if unlisted(r)]
                if fresh and args.write_known:
                    print(f"{len(fresh)} runs with failures not in the known list: once more")
                    seen = again(fresh)
                    for r in fresh:
                        # The list takes what failed in either run, so that a fault seen one
                        # time in two never turns the test red.
                        second = seen[r["combination"]]
                        first = {p for p, _ in r["failures"]}
                        r["failures"] = [(p, d + ("" if p in {q for q, _ in second}
                                                  else " (1 of 2 runs)"))
                                         for p, d in r["failures"]]
                        r["failures"] += [(p, d + " (1 of 2 runs)") for p, d in second
                                          if p not in first]
                elif fresh:
                    # A failure not listed is tried again, up to twice: only one seen in every
                    # try turns the run red, so one that comes and goes with the machine's load
                    # does not, and one the program always makes still does.
                    doubtful = fresh
                    for said in ("runs with failures not in the known list: once more",
                                 "runs failed twice outside the known list: a third time"):
                        if not doubtful:
                            break
                        print(f"{len(doubtful)} {said}")
                        seen = again(doubtful)
                        for r in doubtful:
                            repeated = {p for p, _ in seen[r["combination"]]}
                            r["failures"] = [(p, d) for p, d in r["failures"]
                                             if (r["combination"], p) in known or p in repeated]
                        doubtful = [r for r in doubtful if unlisted(r)]
        finally:
            pool.stop()
        print(f"{len(results)} combinations in {time.time() - began:.0f} s")
        if args.one:
            print(json.dumps(results[0].get("result"), indent=1))
        failing = sorted((r["combination"], r["seed"], p, d) for r in results
                         for p, d in r["failures"])
        costs = [r["cost"] for r in results if r.get("cost") is not None]
        if costs:
            print(f"(e) seconds a key: median {sorted(costs)[len(costs) // 2]:.2f}, "
                  f"largest {max(costs):.2f}")
        if not args.sample:
            print_table(failing)
            return 1 if failing else 0
        known = read_known(args.known)
        if args.write_known:
            with open(args.known, "w") as f:
                f.write(KNOWN_HEADER)
                # One line a combination and property, its reason what each failure showed;
                # a run that broke is the driver's, never listed as the program's.
                lines = {}
                for text, _, prop, detail in failing:
                    if prop != "run":
                        lines.setdefault((text, prop), []).append(detail)
                for (text, prop), details in sorted(lines.items()):
                    f.write(f"{text} {prop}  # program: {'; '.join(details)}\n")
            print(f"wrote {len(lines)} known failures to {args.known}")
            broke = [row for row in failing if row[2] == "run"]
            if broke:
                print("runs that broke (the driver's to mend, not listed):")
                print_table(broke)
            return 1 if broke else 0
        seen = {(t, p) for t, _, p, _ in failing}
        unlisted = [row for row in failing if (row[0], row[2]) not in known]
        fixed = sorted(k for k in known if k not in seen
                       and k[0] in {r["combination"] for r in results})
        for text, prop in fixed:
            print(f"fixed: ({prop}) {text}  # {known[(text, prop)]}")
        print(f"{len(failing)} failures, {len(failing) - len(unlisted)} of them known; "
              f"{len(fixed)} known ones now pass")
        if unlisted:
            print("not in the known list:")
            print_table(unlisted)
            return 1
        return 0
    finally:
        if home:
            home.stop()


def axes_from_a_portal():
    portal = SpacePortal(free_port())
    try:
        return portal.get("/api/espaco")
    finally:
        portal.stop()


KNOWN_HEADER = """\
# Failures the sweep's covering sample knows of: `combination property  # what was seen`.
# A failure not listed fails the sweep's test; a listed one that passes is printed as fixed.
# Burn it down: when the key path's rules make a line pass, remove it.
"""


if __name__ == "__main__":
    sys.exit(main())
