#!/usr/bin/env python3
"""Todos os testes do portal de demonstração, os do núcleo e os das variantes; é o que o ctest
roda. Cada parte também roda sozinha: python3 -m unittest test_nucleo (ou test_variantes)."""

import importlib
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))


def load_tests(loader, testes, padrao):
    for nome in ("test_nucleo", "test_variantes", "test_espaco"):
        testes.addTests(loader.loadTestsFromModule(importlib.import_module(nome)))
    return testes


if __name__ == "__main__":
    unittest.main()
