#!/usr/bin/env python3
"""The demo portal, with the typing bench's page added when the portal does not serve one.

    typing_portal.py [the portal's own arguments]

bench/peers starts the portal through this. The page, /bench-teclas, is the field and button of
/bench, served cross-origin isolated like it (the page's clock then has a fine step). It stamps
`performance.timeOrigin + performance.now()` at each `input` event of the field, and takes the
key when the button is clicked (a donation) or, when nothing donated, on the page's own Enter;
either way it posts to /api/eventos, one POST per key, through one queue:

    {"tipo": "tecla", "fonte": "clique"|"enter", "chave": the field's value,
     "t_page": the click's or the Enter's stamp, "entradas": input events since the last key,
     "instantes": their stamps, space-separated, or "" when they pass 200 characters}

and once, at load, {"tipo": "relogio", "passo_ns"} as /bench does.
"""

import importlib.machinery
import importlib.util
import sys
from pathlib import Path

PORTAL = Path(__file__).resolve().parent.parent / "demo" / "portal" / "portal.py"
PATH = "/bench-teclas"

SCRIPT = """<script>
(function () {
  "use strict";
  var campo = document.getElementById("chaveAcesso");
  var botao = document.getElementById("btnDoarDocumento");
  var fila = Promise.resolve();
  var entradas = [];

  function agora() { return performance.timeOrigin + performance.now(); }

  function enviar(dados) {
    fila = fila.then(function () {
      return fetch("/api/eventos", {
        method: "POST",
        headers: {"Content-Type": "application/json"},
        body: JSON.stringify(dados),
        cache: "no-store"
      }).then(function () {}, function () {});
    });
  }

  campo.addEventListener("input", function () { entradas.push(agora()); });

  function tomar(fonte, t) {
    var chave = campo.value;
    campo.value = "";
    var instantes = entradas.map(function (x) { return x.toFixed(3); }).join(" ");
    enviar({tipo: "tecla", fonte: fonte, chave: chave, t_page: t.toFixed(3),
            entradas: entradas.length, instantes: instantes.length <= 200 ? instantes : ""});
    entradas = [];
  }

  botao.addEventListener("click", function () { tomar("clique", agora()); });

  // A browser that does not donate: its Enter takes the key. After a donation, which runs
  // before the page's handlers, the field is empty and this does nothing.
  document.addEventListener("keydown", function (evento) {
    if (evento.key !== "Enter") { return; }
    var t = agora();
    if (campo.value !== "") { tomar("enter", t); }
  });

  var passo = Infinity, antes = performance.now(), inicio = antes;
  while (antes - inicio < 20) {
    var ja = performance.now();
    if (ja > antes) { passo = Math.min(passo, ja - antes); antes = ja; }
  }
  enviar({tipo: "relogio", passo_ns: Math.round(passo * 1e6)});
})();
</script>"""


def main():
    loader = importlib.machinery.SourceFileLoader("portal", str(PORTAL))
    found = importlib.util.spec_from_loader("portal", loader)
    portal = importlib.util.module_from_spec(found)
    loader.exec_module(portal)
    if PATH not in portal.PAGINAS:
        portal.PAGINAS[PATH] = portal._documento("Bancada de digitação", "\n".join([
            portal._navegacao(portal.INICIO),
            "<h1>Bancada de digitação</h1>",
            "<label for=\"chaveAcesso\">Chave de acesso</label>",
            "<input id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\" autofocus"
            " inputmode=\"numeric\">",
            portal._BOTAO,
            SCRIPT,
        ])).encode("utf-8")
        portal.CABECALHOS_PAGINA[PATH] = portal.CABECALHOS_PAGINA["/bench"]
    return portal.main(sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())
