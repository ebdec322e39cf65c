"""The sweep's plan and its judge, without a display: the covering array covers every pair the
portal combines and no pair it excludes, the same array each time; the expected fates follow the
rule; and each property fails on the run that breaks it and holds on one that does not."""

import itertools
import random
import unittest

import sweep

AXES = [("envio", ["submit", "xhr", "link"]), ("resposta", ["formulario", "erro-500", "entrar"]),
        ("botao", ["ativo", "valido"]), ("ritmo", ["2", "pessoa"]), ("gesto", ["nenhum", "morte"])]
EXCLUDED = [(("envio", "link"), ("botao", "valido"))]


def key(valid, seed):
    rng = random.Random(seed)
    return sweep.valid_key(rng) if valid else sweep.refused_key(rng)


class CoveringArray(unittest.TestCase):
    def test_every_pair_the_portal_combines_is_in_a_row_and_no_excluded_one(self):
        rows = sweep.covering_array(AXES, EXCLUDED)
        for (a, va), (b, vb) in itertools.combinations(AXES, 2):
            for x, y in itertools.product(va, vb):
                pair = {a: x, b: y}
                covered = any(r[a] == x and r[b] == y for r in rows)
                self.assertEqual(covered, not sweep.excluded_pair(pair, EXCLUDED), pair)
        self.assertEqual(rows, sweep.covering_array(AXES, EXCLUDED))
        # Far fewer rows than every combination.
        self.assertLess(len(rows), 3 * 3 * 2 * 2 * 2 // 2)

    def test_the_sample_pairs_slow_values_with_the_operator_axes_only(self):
        axes = AXES + [("quando", ["0", "9000"])]
        rows = sweep.sample_plan(axes, EXCLUDED)
        slow = set(sweep.SLOW_VALUES)
        for (a, va), (b, vb) in itertools.combinations(axes, 2):
            for x, y in itertools.product(va, vb):
                pair = {a: x, b: y}
                covered = any(r[a] == x and r[b] == y for r in rows)
                if sweep.excluded_pair(pair, EXCLUDED):
                    self.assertFalse(covered, pair)
                elif (a, x) not in slow and (b, y) not in slow:
                    self.assertTrue(covered, pair)
                elif a in sweep.OPERATOR or b in sweep.OPERATOR:
                    self.assertTrue(covered, pair)
        # Each slow run has one slow value, the other axes at their first value.
        slow_rows = [r for r in rows if r["quando"] == "9000"]
        self.assertEqual(len(slow_rows), 2)
        for r in slow_rows:
            self.assertEqual([r[n] for n in ("envio", "resposta", "botao")],
                             ["submit", "formulario", "ativo"])

    def test_random_combinations_avoid_the_excluded_pairs(self):
        rows = sweep.random_combinations(AXES, 200, random.Random(1), EXCLUDED)
        self.assertFalse(any(sweep.excluded_pair(r, EXCLUDED) for r in rows))

    def test_the_portal_query_names_only_the_axes_off_their_first_value(self):
        combination = {"envio": "submit", "resposta": "erro-500", "ritmo": "pessoa"}
        self.assertEqual(sweep.portal_query(AXES, combination), "resposta=erro-500")


class ExpectedFates(unittest.TestCase):
    D, R, U, N = sweep.DONATED, sweep.REFUSED, sweep.UNCONFIRMED, sweep.NOT_SENT

    def test_the_rule(self):
        good, bad = key(True, 1), key(False, 2)
        cases = [
            ({}, [good, bad], [{self.D}, {self.R}]),
            ({"resposta": "mantida"}, [good], [{self.R}]),
            ({"resposta": "erro-500", "envio": "xhr"}, [good, bad], [{self.U}, {self.R}]),
            ({"resposta": "erro-500"}, [good, bad], [{self.U}, {self.N, self.U}]),
            # A page without the field replaces a form's page: the scans after it have nowhere.
            ({"resposta": "entrar"}, [good, good], [{self.U}, {self.N, self.U}]),
            # A script send swaps its view for the answer's, without the field, too; the hidden
            # frame's page stays.
            ({"resposta": "entrar", "envio": "xhr"}, [good, good], [{self.U}, {self.N, self.U}]),
            ({"resposta": "pagina-erro", "envio": "painel"}, [good, good],
             [{self.U}, {self.N, self.U}]),
            ({"resposta": "entrar", "envio": "quadro"}, [good, good], [{self.U}, {self.U}]),
            ({"resposta": "erro-500", "envio": "painel"}, [good, good], [{self.U}, {self.U}]),
            ({"captcha": "1"}, [good, good, good],
             [{self.D}, {self.R, self.U}, {self.N, self.U}]),
            ({"acesso": "basica"}, [good], [{self.N, self.U}]),
        ]
        for combination, scans, expected in cases:
            with self.subTest(combination):
                self.assertEqual(sweep.expected_fates(combination, scans, set()), expected)

    def test_a_gesture_lets_the_scan_it_broke_be_named(self):
        good = key(True, 3)
        self.assertEqual(sweep.expected_fates({"gesto": "clique"}, [good, good], {1}),
                         [{self.D}, {self.D, self.N, self.U}])
        fates = sweep.expected_fates({"gesto": "morte"}, [good, good, good], {1})
        self.assertEqual(fates[0], {self.D})
        self.assertEqual(fates[2], {self.D, self.N, self.U})


class Judge(unittest.TestCase):
    def setUp(self):
        self.scans = [key(True, 4), key(False, 5), key(True, 6)]

    def result(self, received, listed=(), donations=None, **extra):
        listed = list(listed)
        taken = sum(1 for r in received if r.get("aceita"))
        return dict({"scans": self.scans, "disturbed": [], "received": received,
                     "donations": taken if donations is None else donations, "waiting": 0,
                     "listed": listed, "listed_count": len(listed), "started": 0.0,
                     "own_page": False}, **extra)

    def honest(self):
        a, b, c = self.scans
        return [{"chave": a, "aceita": True}, {"chave": b, "aceita": False},
                {"chave": c, "aceita": True}]

    def properties(self, result, combination=None):
        return sorted({p for p, _ in sweep.check(combination or {}, result)[0]})

    def test_an_honest_run_breaks_nothing(self):
        self.assertEqual(self.properties(self.result(
            self.honest(), listed=[(self.scans[1], sweep.REFUSED)])), [])

    def test_each_fault_breaks_its_property(self):
        a, b, c = self.scans
        refused = [(b, sweep.REFUSED)]
        honest = self.honest()
        cases = [
            ("merged", [{"chave": a + c[:20], "aceita": False}] + honest[1:], refused, None,
             ["a", "c"]),
            ("twice", honest + [{"chave": c, "aceita": True}], refused, 3, ["a"]),
            ("order", [honest[2], honest[1], honest[0]], refused, None, ["b"]),
            ("refused key unnamed", honest, [], None, ["c"]),
            ("taken yet listed", honest, refused + [(c, sweep.NOT_SENT)], None, ["c"]),
            ("reached yet not sent", honest, [(b, sweep.NOT_SENT)], None, ["c"]),
            ("listed twice", honest, refused + refused, None, ["c"]),
            ("counted the refused", honest, refused, 3, ["d"]),
        ]
        for name, received, listed, donations, expected in cases:
            with self.subTest(name):
                self.assertEqual(self.properties(self.result(received, listed, donations)),
                                 expected)

    def test_a_slow_key_on_a_quick_portal_breaks_e(self):
        received = [dict(r, t=1e9 + 1.5 * (i + 1)) for i, r in enumerate(self.honest())]
        result = self.result(received, [(self.scans[1], sweep.REFUSED)], started=1e9)
        failures, cost = sweep.check({"gesto": "nenhum", "ritmo": "2"}, result)
        self.assertAlmostEqual(cost, 1.5)
        self.assertEqual([p for p, _ in failures], ["e"])
        # A portal answering in 1.5 s is allowed its time, and so is a panel swapped after 1 s.
        for slow in ({"quando": "1500"}, {"envio": "painel-eco-1000"}):
            failures, _ = sweep.check(dict(slow, gesto="nenhum"), result)
            self.assertEqual(failures, [], slow)

    def test_the_part_of_a_scan_another_window_cut_off_names_that_scan(self):
        a, b, c = self.scans
        honest = self.honest()
        received = [honest[0], honest[2]]
        listed = [(b[:20], sweep.NOT_SENT)]
        for gesture, expected in (("outra-janela", []), ("minimizar", []), ("clique", ["c"])):
            with self.subTest(gesture):
                result = self.result(received, listed, disturbed=[1])
                self.assertEqual(self.properties(result, {"gesto": gesture}), expected)
        # Only a part of the scan the gesture broke into.
        result = self.result([honest[0], honest[1]], [(c[:20], sweep.NOT_SENT)], disturbed=[1])
        self.assertIn("c", self.properties(result, {"gesto": "outra-janela"}))

    def test_the_operators_own_page_is_compared_with_a_plain_window(self):
        a = self.scans[0]
        result = self.result([{"chave": a, "aceita": False}], listed=[], own_page=True,
                             plain=[a, a])
        self.assertIn("f", self.properties(result, {"resposta": "erro-500"}))


if __name__ == "__main__":
    unittest.main()
