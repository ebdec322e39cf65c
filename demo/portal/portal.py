#!/usr/bin/env python3
"""Portal de demonstração: site fictício servido em loopback.

Serve de página inicial padrão do programa e de fixture dos testes de ponta
a ponta. Só usa a biblioteca padrão do Python 3. O servidor está em nucleo.py,
os caminhos e o que cada um faz em variantes.py, o HTML em paginas.py.
"""

import sys
from pathlib import Path

# Os módulos ao lado, também quando este arquivo é carregado de outro lugar.
sys.path.insert(0, str(Path(__file__).resolve().parent))

import nucleo  # noqa: E402
from variantes import VARIANTES  # noqa: E402


def main(argv=None):
    return nucleo.main(VARIANTES, argv)


if __name__ == "__main__":
    sys.exit(main())
