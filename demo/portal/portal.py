#!/usr/bin/env python3
"""Portal de demonstração: site fictício servido em loopback.

Serve de página inicial padrão do programa e de fixture dos testes de ponta
a ponta. Só usa a biblioteca padrão do Python 3.
"""

import argparse
import errno
import html
import ipaddress
import json
import re
import signal
import socket
import socketserver
import struct
import sys
import threading
import time
import traceback
import zlib
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

PORTA_PADRAO = 8347
ATRASO_PADRAO_MS = 120
ATRASO_MAX_MS = 60000

CORPO_MAX = 4096
CHAVE_MAX = 100
SEM_CAMPO = "(sem campo)"
TIPO_MAX = 40
EXTRAS_MAX = 10
EXTRA_NOME_MAX = 40
EXTRA_TEXTO_MAX = 200
# ASCII explícito: str.isdigit() aceitaria dígitos de outras escritas.
CHAVE_RE = re.compile(r"[0-9]+", re.ASCII)

LENTA_PADRAO_MS = 2500
LENTA_MAX_MS = 60000
LENTA_IMAGENS = 8
ESPERA_PADRAO_MS = 3000

JSON_TIPO = "application/json; charset=utf-8"
HTML_TIPO = "text/html; charset=utf-8"


# ---------------------------------------------------------------- imagens

def _png(largura, altura, rgb):
    def bloco(tipo, dados):
        crc = zlib.crc32(tipo + dados) & 0xFFFFFFFF
        return struct.pack(">I", len(dados)) + tipo + dados + struct.pack(">I", crc)

    linha = b"\x00" + bytes(rgb) * largura
    cabecalho = struct.pack(">IIBBBBB", largura, altura, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + bloco(b"IHDR", cabecalho)
            + bloco(b"IDAT", zlib.compress(linha * altura)) + bloco(b"IEND", b""))


# Uma cor por parte, para que o avanço da página lenta seja visível.
IMAGENS = {
    n: _png(24, 24, (40 + n * 25, 90, 200 - n * 15))
    for n in range(1, LENTA_IMAGENS + 1)
}


# ---------------------------------------------------------------- páginas

ESTILO = """
body{font-family:system-ui,sans-serif;max-width:42em;margin:2em auto;padding:0 1em;color:#222}
a{color:#1a55a0}
nav a{margin-right:1em}
label{display:block;margin:1em 0 .3em}
input{font-size:1.1em;padding:.3em;width:24em;max-width:100%}
button{font-size:1.1em;padding:.3em 1em;margin-top:.6em}
.estado{color:#666;margin-left:.6em}
.lenta img{margin:2px}
"""


def _cabeca(titulo, extra=""):
    linha_titulo = f"<title>{html.escape(titulo)}</title>\n" if titulo is not None else ""
    # O ícone vazio evita pedidos de /favicon.ico que só gerariam 404.
    return ("<!DOCTYPE html>\n<html lang=\"pt\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            f"{extra}{linha_titulo}<link rel=\"icon\" href=\"data:,\">\n"
            f"<style>{ESTILO}</style>\n</head>\n")


def _documento(titulo, corpo, cabeca_extra=""):
    return f"{_cabeca(titulo, cabeca_extra)}<body>\n{corpo}\n</body>\n</html>\n"


def _navegacao(*destinos):
    return "<nav>" + "".join(f"<a href=\"{href}\">{texto}</a>" for href, texto in destinos) + "</nav>"


INICIO = ("/", "Início")

# Uma única fila de promessas: o servidor recebe os POSTs na ordem da página.
SCRIPT_DOACAO = """<script>
(function () {
  "use strict";
  var campo = document.getElementById("chaveAcesso");
  var botao = document.getElementById("btnDoarDocumento");
  var lista = document.getElementById("documentosDoados");
  var contador = document.getElementById("contadorCliques");
  var cliques = 0;
  var fila = Promise.resolve();

  function enviar(url, dados, aoResponder) {
    fila = fila.then(function () {
      return fetch(url, {
        method: "POST",
        headers: {"Content-Type": "application/json"},
        body: JSON.stringify(dados),
        cache: "no-store"
      }).then(function (resposta) {
        aoResponder(resposta.ok ? "recebido" : "recusado (" + resposta.status + ")");
      }, function () {
        aoResponder("falhou (rede)");
      });
    });
  }

  botao.addEventListener("click", function () {
    var chave = campo ? campo.value : "(sem campo)";
    if (campo) { campo.value = ""; }
    cliques += 1;
    contador.textContent = String(cliques);
    var item = document.createElement("li");
    var texto = document.createElement("span");
    texto.className = "chave";
    texto.textContent = chave === "" ? "(vazia)" : chave;
    var estado = document.createElement("span");
    estado.className = "estado";
    estado.textContent = "enviando…";
    item.appendChild(texto);
    item.appendChild(estado);
    lista.appendChild(item);
    enviar("/api/doacoes", {chave: chave, clique: cliques}, function (s) {
      estado.textContent = s;
    });
  });

  document.addEventListener("keydown", function (evento) {
    if (evento.key !== "Enter") { return; }
    var alvo = evento.target && typeof evento.target.id === "string" ? evento.target.id : "";
    enviar("/api/eventos", {tipo: "keydown", cliques: cliques, alvo: alvo}, function () {});
  }, false);
})();
</script>"""

_BOTAO = ("<button type=\"button\" id=\"btnDoarDocumento\" name=\"btnDoarDocumento\">"
          "Doar documento</button>")
_LISTA = ("<p>Cliques: <output id=\"contadorCliques\">0</output></p>\n"
          "<h2>Documentos doados</h2>\n<ol id=\"documentosDoados\"></ol>")

PAGINAS = {
    "/": _documento("Portal de demonstração", "\n".join([
        "<h1>Portal de demonstração</h1>",
        "<p>Site fictício, servido só em loopback, para demonstração e testes.</p>",
        "<ul>",
        "<li><a href=\"/doacao\">Doação de documentos</a></li>",
        "<li><a href=\"/doacao-sem-campo\">Doação sem campo</a></li>",
        "<li><a href=\"/pagina/1\">Página 1</a></li>",
        "<li><a href=\"/pagina/2\">Página 2</a></li>",
        "<li><a href=\"/pagina/3\">Página 3</a></li>",
        "<li><a href=\"/sem-titulo\">Página sem título</a></li>",
        "<li><a href=\"/quadros\">Quadros</a></li>",
        "<li><a href=\"/doacao-com-quadro\">Doação com quadro</a></li>",
        "<li><a href=\"/lenta\">Página lenta</a></li>",
        "<li><a href=\"/doacao-postback\">Doação com envio de formulário</a></li>",
        "<li><a href=\"/doacao-postback-lenta\">Doação com resposta lenta</a></li>",
        "<li><a href=\"/doacao-vigiada\">Doação vigiada</a></li>",
        "<li><a href=\"/doacao-estado\">Doação com estado</a></li>",
        "<li><a href=\"/doacao-navega\">Doação que navega</a></li>",
        "<li><a href=\"/doacao-recarrega\">Doação que recarrega</a></li>",
        "<li><a href=\"/doacao-alerta\">Doação com aviso</a></li>",
        "<li><a href=\"/doacao-parcial\">Doação com atualização parcial</a></li>",
        "<li><a href=\"/doacao-reescreve\">Doação que se reescreve</a></li>",
        "<li><a href=\"/doacao-quadro-externo\">Doação com quadro externo</a></li>",
        "<li><a href=\"/doacao-trava\">Doação que espera o servidor</a></li>",
        "<li><a href=\"/espera\">Resposta demorada</a></li>",
        "<li><a href=\"/doacao-com-lista\">Doação com lista</a></li>",
        "<li><a href=\"/doacao-com-janela\">Doação com janela</a></li>",
        "<li><a href=\"/doacao-travada\">Doação travada</a></li>",
        "<li><a href=\"/anexo-oculto\">Anexo oculto</a></li>",
        "<li><a href=\"/doacao-busca-navega\">Doação que envia e navega</a></li>",
        "<li><a href=\"/doacao-busca-refaz\">Doação que envia e refaz o formulário</a></li>",
        "<li><a href=\"/doacao-xhr-limpa\">Doação que limpa o campo na resposta</a></li>",
        "<li><a href=\"/doacao-temporizador\">Doação com temporizador</a></li>",
        "<li><a href=\"/doacao-redireciona\">Doação com redirecionamento por script</a></li>",
        "<li><a href=\"/doacao-atualiza\">Doação com atualização automática</a></li>",
        "<li><a href=\"/doacao-sessao\">Doação com sessão</a></li>",
        "<li><a href=\"/doacao-erro\">Doação com erro do servidor</a></li>",
        "<li><a href=\"/doacao-recibo-anexo\">Doação com recibo para baixar</a></li>",
        "<li><a href=\"/doacao-recibo-janela\">Doação com janela de recibo</a></li>",
        "<li><a href=\"/doacao-com-busca\">Doação com busca</a></li>",
        "<li><a href=\"/doacao-observacao\">Doação com observação</a></li>",
        "<li><a href=\"/doacao-campo-oculto\">Doação com campo oculto</a></li>",
        "<li><a href=\"/doacao-avisos\">Doação com avisos em série</a></li>",
        "<li><a href=\"/doacao-trafego\">Doação com tráfego de fundo</a></li>",
        "<li><a href=\"/doacao-envio-por-script\">Doação com envio por script</a></li>",
        "<li><a href=\"/doacao-enter-da-pagina\">Doação com Enter da página</a></li>",
        "<li><a href=\"/doacao-confirma\">Doação com confirmação</a></li>",
        "<li><a href=\"/doacao-validada\">Doação com campo validado</a></li>",
        "<li><a href=\"/doacao-recibo-arquivo\">Doação com recibo em arquivo</a></li>",
        "<li><a href=\"/doacao-sem-conteudo\">Doação com resposta vazia</a></li>",
        "<li><a href=\"/doacao-demorada\">Doação que demora a responder</a></li>",
        "<li><a href=\"/doacao-campo-leitura\">Doação com campo somente leitura</a></li>",
        "<li><a href=\"/doacao-aguarde\">Doação com campo que aguarda</a></li>",
        "<li><a href=\"/doacao-sem-conexao\">Doação sem conexão</a></li>",
        "</ul>",
    ])),
    "/doacao": _documento("Doação de documentos", "\n".join([
        _navegacao(INICIO),
        "<h1>Doação de documentos</h1>",
        "<label for=\"chaveAcesso\">Chave de acesso</label>",
        "<input id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\" autofocus"
        " inputmode=\"numeric\">",
        _BOTAO,
        _LISTA,
        SCRIPT_DOACAO,
    ])),
    "/doacao-sem-campo": _documento("Doação sem campo", "\n".join([
        _navegacao(INICIO),
        "<h1>Doação sem campo</h1>",
        "<p>Esta página tem o botão de doação, mas nenhum campo de chave.</p>",
        _BOTAO,
        _LISTA,
        SCRIPT_DOACAO,
    ])),
    "/sem-titulo": _documento(None, "\n".join([
        _navegacao(INICIO),
        "<h1>Página sem título</h1>",
        "<p>Esta página não tem elemento de título.</p>",
    ])),
    "/quadros": _documento("Quadros", "\n".join([
        _navegacao(INICIO),
        "<h1>Quadros</h1>",
        "<iframe src=\"/quadro-interno\" width=\"480\" height=\"160\" title=\"Quadro interno\"></iframe>",
    ])),
    "/quadro-interno": _documento("Quadro interno", "<p>Conteúdo do quadro interno.</p>"),
    # A donation page with a second field inside a frame of the same site.
    "/doacao-com-quadro": _documento("Doação com quadro", "\n".join([
        _navegacao(INICIO),
        "<h1>Doação com quadro</h1>",
        "<label for=\"chaveAcesso\">Chave de acesso</label>",
        "<input id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\" autofocus"
        " inputmode=\"numeric\">",
        _BOTAO,
        "<iframe src=\"/quadro-campo\" width=\"480\" height=\"120\" title=\"Observação\"></iframe>",
        _LISTA,
        SCRIPT_DOACAO,
    ])),
    "/quadro-campo": _documento("Observação", "\n".join([
        "<label for=\"observacao\">Observação</label>",
        "<input id=\"observacao\" name=\"observacao\" autocomplete=\"off\">",
    ])),
}

# Páginas de doação que se comportam mal depois do clique, e páginas que o navegador
# não deve mostrar nem gravar.
_CAMPO_COM_FOCO = ("<label for=\"chaveAcesso\">Chave de acesso</label>\n"
          "<input id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\" autofocus"
          " inputmode=\"numeric\">")


def _doacao_com(titulo, antes_do_campo, script_extra):
    return _documento(titulo, "\n".join([
        _navegacao(INICIO),
        f"<h1>{html.escape(titulo)}</h1>",
        antes_do_campo,
        _CAMPO_COM_FOCO,
        _BOTAO,
        _LISTA,
        SCRIPT_DOACAO,
        f"<script>\n{script_extra}\n</script>",
    ]))


# Uma lista de escolha antes do campo; cada escolha vai para /api/eventos.
_LISTA_TIPOS = "\n".join([
    "<label for=\"tipoDocumento\">Tipo de documento</label>",
    "<select id=\"tipoDocumento\" name=\"tipoDocumento\">",
    "<option value=\"cupom\">Cupom</option>",
    "<option value=\"nota\">Nota</option>",
    "<option value=\"recibo\">Recibo</option>",
    "</select>",
])
_SCRIPT_ESCOLHA = """document.getElementById("tipoDocumento").addEventListener("change", function (e) {
  fetch("/api/eventos", {method: "POST", headers: {"Content-Type": "application/json"},
                         body: JSON.stringify({tipo: "escolha", valor: e.target.value})});
});"""
PAGINAS["/doacao-com-lista"] = _doacao_com("Doação com lista", _LISTA_TIPOS, _SCRIPT_ESCOLHA)

# O clique abre, além da doação, uma janela com o endereço dado em ?alvo=; com
# ?quando=tecla, quem a abre é o Enter no campo, no tratador de teclas da própria página.
PAGINAS["/doacao-com-janela"] = _doacao_com("Doação com janela", "", """
var parametros = new URLSearchParams(location.search);
var alvo = parametros.get("alvo");
var naTecla = parametros.get("quando") === "tecla";
document.getElementById("btnDoarDocumento").addEventListener("click", function () {
  if (alvo && !naTecla) { window.open(alvo); }
});
document.getElementById("chaveAcesso").addEventListener("keydown", function (evento) {
  if (alvo && naTecla && evento.key === "Enter") { window.open(alvo); }
});
if (parametros.get("botao") === "nao") { document.getElementById("btnDoarDocumento").remove(); }""")

# Como /doacao-com-lista, mas o clique vai para um endereço que demora a responder: as teclas
# seguintes esperam pela página nova, e a lista continua a servir enquanto isso.
PAGINAS["/doacao-espera-com-lista"] = _doacao_com("Doação que espera, com lista", _LISTA_TIPOS,
                                                   _SCRIPT_ESCOLHA + """
// Cada clique fica registrado, mesmo com a página de saída: um beacon sobrevive a ela.
document.getElementById("btnDoarDocumento").addEventListener("click", function () {
  navigator.sendBeacon("/api/eventos", new Blob([JSON.stringify({tipo: "clique"})],
                                                {type: "application/json"}));
  setTimeout(function () { location.href = "/espera?ms=45000"; }, 0);
});""")

# O clique prende a página num laço sem fim: ela nunca mais responde.
PAGINAS["/doacao-travada"] = _doacao_com("Doação travada", "", """
document.getElementById("btnDoarDocumento").addEventListener("click", function () {
  for (;;) {}
});""")

# Anexos pedidos sem clique nenhum: dois quadros ocultos e um link de download que o script
# da página aciona.
ANEXOS = {
    # nome: (tipo, anexo), servidos em /anexo/<nome>
    "relatorio.txt": ("text/plain; charset=utf-8", True),
    "dados.bin": ("application/octet-stream", False),
    "nota.txt": ("text/plain; charset=utf-8", False),
}
PAGINAS["/anexo-oculto"] = _documento("Anexo oculto", "\n".join([
    _navegacao(INICIO),
    "<h1>Anexo oculto</h1>",
    "<p>Esta página pede arquivos para gravar, sem que ninguém clique.</p>",
    "<iframe src=\"/anexo/relatorio.txt\" style=\"display:none\"></iframe>",
    "<iframe src=\"/anexo/dados.bin\" style=\"display:none\"></iframe>",
    "<a id=\"baixar\" href=\"/anexo/nota.txt\" download=\"nota.txt\" hidden>nota</a>",
    "<script>document.getElementById(\"baixar\").click();</script>",
]))

# Página das medições de latência: o clique anota o instante em que o manipulador
# começa, antes de qualquer outro trabalho, e o envia pela mesma fila serial.
SCRIPT_BANCADA = """<script>
(function () {
  "use strict";
  var campo = document.getElementById("chaveAcesso");
  var botao = document.getElementById("btnDoarDocumento");
  var fila = Promise.resolve();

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

  botao.addEventListener("click", function () {
    var t = performance.timeOrigin + performance.now();
    var chave = campo.value;
    campo.value = "";
    // Texto: os eventos só aceitam inteiros ou texto.
    enviar({tipo: "clique", t_page: t.toFixed(3), chave: chave});
  });

  // O navegador pode arredondar o relógio; o menor passo visto diz quanto.
  var passo = Infinity, antes = performance.now(), inicio = antes;
  while (antes - inicio < 20) {
    var agora = performance.now();
    if (agora > antes) { passo = Math.min(passo, agora - antes); antes = agora; }
  }
  enviar({tipo: "relogio", passo_ns: Math.round(passo * 1e6)});
})();
</script>"""

PAGINAS["/bench"] = _documento("Bancada de medição", "\n".join([
    _navegacao(INICIO),
    "<h1>Bancada de medição</h1>",
    "<label for=\"chaveAcesso\">Chave de acesso</label>",
    "<input id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\" autofocus"
    " inputmode=\"numeric\">",
    _BOTAO,
    SCRIPT_BANCADA,
]))

# Isolada entre origens, a página recebe do navegador um relógio mais fino que o
# milissegundo de costume.
CABECALHOS_PAGINA = {
    "/bench": (("Cross-Origin-Opener-Policy", "same-origin"),
               ("Cross-Origin-Embedder-Policy", "require-corp")),
}


# ---------------------------------------------------------------- portais que se comportam mal
#
# Variantes da página de doação que fazem, depois do clique, o que portais reais fazem: outra
# página, recarga, aviso modal, troca parcial da página, reescrita do documento, campo num
# quadro de outra origem. Os testes de ponta a ponta verificam que nenhuma chave se perde.

_CAMPO = ("<input id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\""
          " inputmode=\"numeric\">")

# Envia a chave por um beacon, que sobrevive à página que vai embora.
_SCRIPT_BEACON = """<script>
function doarPorBeacon(chave) {
  if (chave === "") { return; }
  var corpo = new Blob([JSON.stringify({chave: chave, clique: 0})], {type: "application/json"});
  navigator.sendBeacon("/api/doacoes", corpo);
}
</script>"""


def _pagina_variante(titulo, corpo):
    return _documento(titulo, "\n".join([_navegacao(INICIO), f"<h1>{html.escape(titulo)}</h1>",
                                         corpo]))


# O recurso lento das páginas de resposta: o campo já serve, mas o evento load da página só
# vem depois dele.
RECURSO_LENTO_MS = 12000


def _formulario(acao, mensagem="", campo=_CAMPO, botao_extra="", id_formulario=None):
    """O aviso da última doação e o formulário que o botão envia ao servidor. `botao_extra`:
    atributos a mais do botão."""
    aviso = f"<p id=\"aviso\">{html.escape(mensagem)}</p>" if mensagem else ""
    id_form = f" id=\"{id_formulario}\"" if id_formulario else ""
    return "\n".join([
        aviso,
        f"<form{id_form} method=\"post\" action=\"{html.escape(acao)}\">",
        "<label for=\"chaveAcesso\">Chave de acesso</label>",
        campo,
        "<button type=\"submit\" id=\"btnDoarDocumento\" name=\"btnDoarDocumento\""
        f" value=\"doar\"{botao_extra}>Doar documento</button>",
        "</form>",
    ])


def pagina_postback(mensagem="", lenta=False):
    """O botão envia o formulário; o servidor responde com outra página, sem autofocus. Com
    `lenta`, cada página traz uma imagem que demora RECURSO_LENTO_MS a chegar."""
    acao = "/doacao-postback-lenta" if lenta else "/doacao-postback"
    titulo = "Doação com resposta lenta" if lenta else "Doação com envio de formulário"
    imagem = (f"<img src=\"/recurso-lento?ms={RECURSO_LENTO_MS}\" width=\"24\" height=\"24\""
              " alt=\"faixa\">") if lenta else ""
    return _pagina_variante(titulo, "\n".join([_formulario(acao, mensagem), imagem])).encode("utf-8")


PAGINAS["/doacao-navega"] = _pagina_variante("Doação que navega", "\n".join([
    "<label for=\"chaveAcesso\">Chave de acesso</label>", _CAMPO, _BOTAO,
    """<script>
document.getElementById("btnDoarDocumento").addEventListener("click", function () {
  var campo = document.getElementById("chaveAcesso");
  location.href = "/doacao-navega/doar?chave=" + encodeURIComponent(campo.value);
});
</script>"""]))

PAGINAS["/doacao-recarrega"] = _pagina_variante("Doação que recarrega", "\n".join([
    "<label for=\"chaveAcesso\">Chave de acesso</label>", _CAMPO, _BOTAO, _SCRIPT_BEACON,
    """<script>
document.getElementById("btnDoarDocumento").addEventListener("click", function () {
  doarPorBeacon(document.getElementById("chaveAcesso").value);
  location.reload();
});
</script>"""]))

PAGINAS["/doacao-alerta"] = _pagina_variante("Doação com aviso", "\n".join([
    "<label for=\"chaveAcesso\">Chave de acesso</label>",
    "<input id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\" autofocus"
    " inputmode=\"numeric\">",
    _BOTAO, _LISTA, SCRIPT_DOACAO,
    """<script>
document.getElementById("btnDoarDocumento").addEventListener("click", function () {
  alert("Documento doado.");
});
</script>"""]))

# A resposta do servidor refaz a parte da página que contém o campo e o botão.
PAGINAS["/doacao-parcial"] = _pagina_variante("Doação com atualização parcial", "\n".join([
    "<div id=\"area\"><label for=\"chaveAcesso\">Chave de acesso</label>",
    _CAMPO, _BOTAO, "</div>",
    "<p>Doadas: <output id=\"contador\">0</output></p>",
    """<script>
(function () {
  "use strict";
  var area = document.getElementById("area");
  var fila = Promise.resolve();
  var n = 0;
  area.addEventListener("click", function (evento) {
    if (!evento.target || evento.target.id !== "btnDoarDocumento") { return; }
    var campo = document.getElementById("chaveAcesso");
    var chave = campo.value;
    campo.value = "";
    fila = fila.then(function () {
      return fetch("/api/doacoes", {
        method: "POST", headers: {"Content-Type": "application/json"},
        body: JSON.stringify({chave: chave, clique: 0}), cache: "no-store"
      }).then(function () {
        n += 1;
        document.getElementById("contador").textContent = String(n);
        area.innerHTML = "<label for=\\"chaveAcesso\\">Chave de acesso</label>" +
          "<input id=\\"chaveAcesso\\" name=\\"chaveAcesso\\" autocomplete=\\"off\\">" +
          "<button type=\\"button\\" id=\\"btnDoarDocumento\\">Doar documento</button>";
      }, function () {});
    });
  });
})();
</script>"""]))


# O clique manda a chave e vai para um endereço que demora a responder: a página fica esperando.
PAGINAS["/doacao-trava"] = _pagina_variante("Doação que espera o servidor", "\n".join([
    "<label for=\"chaveAcesso\">Chave de acesso</label>", _CAMPO, _BOTAO, _SCRIPT_BEACON,
    """<script>
document.getElementById("btnDoarDocumento").addEventListener("click", function () {
  var campo = document.getElementById("chaveAcesso");
  doarPorBeacon(campo.value);
  campo.value = "";
  location.href = "/espera?ms=45000";
});
</script>"""]))


def _reescrita():
    """A página que se reescreve com document.open() a cada doação."""
    return _pagina_variante("Doação que se reescreve", "\n".join([
        "<label for=\"chaveAcesso\">Chave de acesso</label>", _CAMPO, _BOTAO, _SCRIPT_BEACON,
        """<script>
document.getElementById("btnDoarDocumento").addEventListener("click", function () {
  doarPorBeacon(document.getElementById("chaveAcesso").value);
  var copia = window.__copiaDaPagina;
  document.open();
  document.write(copia);
  document.close();
});
</script>""", "<script>window.__copiaDaPagina = window.__copiaDaPagina ||"
        " document.documentElement.outerHTML;</script>"]))


PAGINAS["/doacao-reescreve"] = _reescrita()


# Uma página que se vigia, como faria a equipe de segurança de um portal: política de
# conteúdo estrita com endereço de relatório, observadores do próprio documento e ouvintes em
# fase de captura. Depois de cada doação (e de novo um pouco depois) envia o que viu a
# /api/eventos como {"tipo": "vigia", ...}: nós que não fez, cargas de elementos que não fez,
# violações da política, quadros, entradas de histórico, pedidos que não fez, e os eventos de
# digitação (teclas de dígito, beforeinput e input) do campo.
CABECALHOS_PAGINA["/doacao-vigiada"] = (
    ("Content-Security-Policy",
     "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline';"
     " report-uri /api/relatorios-csp"),
)
PAGINAS["/doacao-vigiada"] = _pagina_variante("Doação vigiada", "\n".join([
    "<label for=\"chaveAcesso\">Chave de acesso</label>",
    "<input id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\" autofocus"
    " inputmode=\"numeric\">",
    _BOTAO,
    """<script>
(function () {
  "use strict";
  var campo = document.getElementById("chaveAcesso");
  var botao = document.getElementById("btnDoarDocumento");
  var historico = history.length;
  var vigia = {nos: 0, cargas: 0, violacoes: 0, quadros: 0, historico: 0, recursos: 0,
               digitos: 0, antes: 0, entradas: 0, inativa: 0};
  var fila = Promise.resolve();
  function enviar(url, dados) {
    fila = fila.then(function () {
      return fetch(url, {method: "POST", headers: {"Content-Type": "application/json"},
                         body: JSON.stringify(dados), cache: "no-store"})
        .then(function () {}, function () {});
    });
  }
  function quadros() { vigia.quadros = Math.max(vigia.quadros, window.length); }
  // Depois do fim da análise, quando a página não faz mais nenhum nó.
  document.addEventListener("DOMContentLoaded", function () {
    new MutationObserver(function (registros) {
      registros.forEach(function (r) {
        vigia.nos += Math.max(1, r.addedNodes.length + r.removedNodes.length);
      });
    }).observe(document, {childList: true, subtree: true, attributes: true,
                          characterData: true});
  });
  window.addEventListener("load", function (e) {
    if (e.target !== document && e.target !== window) { vigia.cargas += 1; }
  }, true);
  document.addEventListener("securitypolicyviolation", function () { vigia.violacoes += 1; });
  new PerformanceObserver(function (lista) {
    lista.getEntries().forEach(function (e) {
      if (!/\\/api\\/(doacoes|eventos)$/.test(new URL(e.name, location.href).pathname)) {
        vigia.recursos += 1;
      }
    });
  }).observe({type: "resource", buffered: true});
  window.addEventListener("keydown", function (e) {
    quadros();
    if (e.isTrusted && /^[0-9]$/.test(e.key)) { vigia.digitos += 1; }
  }, true);
  campo.addEventListener("beforeinput", function () { vigia.antes += 1; });
  campo.addEventListener("input", function () { vigia.entradas += 1; });
  document.addEventListener("keydown", function (e) {
    // Uma pessoa que tecla Enter deixa a página com ativação de usuário.
    if (e.key === "Enter" && (!navigator.userActivation || !navigator.userActivation.isActive)) {
      vigia.inativa += 1;
    }
  });
  setInterval(quadros, 20);
  function relatar() {
    quadros();
    vigia.historico = history.length - historico;
    enviar("/api/eventos", Object.assign({tipo: "vigia"}, vigia));
  }
  botao.addEventListener("click", function () {
    var chave = campo.value;
    campo.value = "";
    enviar("/api/doacoes", {chave: chave, clique: 0});
    relatar();
    setTimeout(relatar, 1500);
  });
})();
</script>"""]))

# O campo é desenhado pelo script a partir do estado da página, como num portal feito com um
# arcabouço: a chave doada é a do estado, que só os eventos input do campo atualizam; a resposta
# do servidor limpa o estado e redesenha o campo.
PAGINAS["/doacao-estado"] = _pagina_variante("Doação com estado", "\n".join([
    "<div id=\"area\"></div>",
    """<script>
(function () {
  "use strict";
  var area = document.getElementById("area");
  var estado = {chave: ""};
  var fila = Promise.resolve();
  function desenhar() {
    area.innerHTML = "<label for=\\"chaveAcesso\\">Chave de acesso</label>" +
      "<input id=\\"chaveAcesso\\" name=\\"chaveAcesso\\" autocomplete=\\"off\\">" +
      "<button type=\\"button\\" id=\\"btnDoarDocumento\\">Doar documento</button>";
    var campo = document.getElementById("chaveAcesso");
    campo.value = estado.chave;
    campo.addEventListener("input", function () { estado.chave = campo.value; });
  }
  area.addEventListener("click", function (evento) {
    if (!evento.target || evento.target.id !== "btnDoarDocumento") { return; }
    var chave = estado.chave;
    fila = fila.then(function () {
      return fetch("/api/doacoes", {
        method: "POST", headers: {"Content-Type": "application/json"},
        body: JSON.stringify({chave: chave, clique: 0}), cache: "no-store"
      }).then(function () {
        estado.chave = "";
        desenhar();
      }, function () {});
    });
  });
  desenhar();
})();
</script>"""]))


def pagina_quadro_externo(porta):
    """Campo de observação num quadro de outra origem (localhost em vez de 127.0.0.1)."""
    return _documento("Doação com quadro externo", "\n".join([
        _navegacao(INICIO),
        "<h1>Doação com quadro externo</h1>",
        "<label for=\"chaveAcesso\">Chave de acesso</label>",
        "<input id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\" autofocus"
        " inputmode=\"numeric\">",
        _BOTAO,
        f"<iframe src=\"http://localhost:{porta}/quadro-campo\" width=\"480\" height=\"120\""
        " title=\"Observação\"></iframe>",
        _LISTA,
        SCRIPT_DOACAO,
    ])).encode("utf-8")


# ---------------------------------------------------------------- portais que respondem de outros jeitos
#
# A resposta chega depois de um pedido assíncrono, de um temporizador, de um redirecionamento; a
# sessão expira; o servidor falha; a página baixa um recibo, abre uma janela, tira o foco do campo,
# tem um campo oculto de mesmo nome, mostra avisos em série, conversa com o servidor em segundo
# plano. O que o programa não deveria fazer a essas páginas fica gravado no servidor.

RESPOSTA_DEMORADA_MS = 300
TEMPORIZADOR_MS = 200
REDIRECIONAMENTO_MS = 600
SESSAO_LIMITE_PADRAO = 2
ERRO_LIMITE_PADRAO = 1
LIMITE_MAX = 1000
AVISOS_PADRAO = 20
AVISOS_MAX = 1000
NOVIDADES_PADRAO_MS = 25000
PULSO_MS = 500
ANALITICO_MS = 2000
FOCO_MS = 30

# Fila das doações feitas por fetch: o servidor as recebe na ordem dos cliques.
_SCRIPT_FILA = """<script>
var filaDeDoacoes = Promise.resolve();
function doarNaFila(url, chave, aoResponder) {
  filaDeDoacoes = filaDeDoacoes.then(function () {
    return fetch(url, {method: "POST", headers: {"Content-Type": "application/json"},
                       body: JSON.stringify({chave: chave, clique: 0}), cache: "no-store"})
      .then(function () { aoResponder(); }, function () {});
  });
}
</script>"""

# Relatos a /api/eventos, numa fila própria; o texto digitado em campos que não são o da chave
# vai inteiro até 200 caracteres, com o tamanho real ao lado.
_SCRIPT_RELATO = """<script>
var filaDeRelatos = Promise.resolve();
function relatar(dados) {
  filaDeRelatos = filaDeRelatos.then(function () {
    return fetch("/api/eventos", {method: "POST", headers: {"Content-Type": "application/json"},
                                  body: JSON.stringify(dados), cache: "no-store"})
      .then(function () {}, function () {});
  });
}
function vigiarDigitacao(ids) {
  ids.forEach(function (id) {
    var campo = document.getElementById(id);
    campo.addEventListener("input", function () {
      relatar({tipo: "digitado", campo: id, valor: campo.value.slice(0, 200),
               tamanho: campo.value.length});
    });
  });
}
</script>"""

# O campo e o botão que as páginas redesenhadas põem de novo na área, sem autofocus.
_AREA = "".join([
    "<label for=\"chaveAcesso\">Chave de acesso</label>",
    "<input id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\" inputmode=\"numeric\">",
    _BOTAO,
])


def _js(texto, **valores):
    """Troca @NOME@ no script pelo valor dado, em JSON."""
    for nome, valor in valores.items():
        texto = texto.replace(f"@{nome}@", json.dumps(valor))
    return texto


PAGINAS["/doacao-busca-navega"] = _pagina_variante("Doação que envia e navega", "\n".join([
    "<label for=\"chaveAcesso\">Chave de acesso</label>", _CAMPO, _BOTAO, _SCRIPT_FILA,
    _js("""<script>
document.getElementById("btnDoarDocumento").addEventListener("click", function () {
  doarNaFila(@url@, document.getElementById("chaveAcesso").value, function () {
    location.assign("/doacao-busca-navega");
  });
});
</script>""", url=f"/api/doacoes?ms={RESPOSTA_DEMORADA_MS}")]))


def _pagina_redesenhada(titulo, script):
    """O campo e o botão numa área que o script redesenha; `ligar` põe o clique no botão novo."""
    return _pagina_variante(titulo, "\n".join([
        f"<div id=\"area\">{_AREA}</div>",
        "<p>Doadas: <output id=\"contador\">0</output></p>",
        _SCRIPT_FILA,
        "<script>\n(function () {\n  \"use strict\";\n"
        "  var area = document.getElementById(\"area\");\n"
        "  var contador = document.getElementById(\"contador\");\n"
        "  var n = 0;\n"
        "  function redesenhar() {\n"
        "    n += 1;\n"
        "    contador.textContent = String(n);\n"
        f"    area.innerHTML = {json.dumps(_AREA)};\n"
        "    ligar();\n"
        "  }\n"
        f"{script}\n"
        "  ligar();\n})();\n</script>",
    ]))


PAGINAS["/doacao-busca-refaz"] = _pagina_redesenhada("Doação que envia e refaz o formulário", _js(
    """  function ligar() {
    document.getElementById("btnDoarDocumento").addEventListener("click", function () {
      doarNaFila(@url@, document.getElementById("chaveAcesso").value, redesenhar);
    });
  }""", url=f"/api/doacoes?ms={RESPOSTA_DEMORADA_MS}"))

# A chave é lida no clique; nada vai ao servidor antes do disparo do temporizador.
PAGINAS["/doacao-temporizador"] = _pagina_redesenhada("Doação com temporizador", _js(
    """  function ligar() {
    document.getElementById("btnDoarDocumento").addEventListener("click", function () {
      var chave = document.getElementById("chaveAcesso").value;
      setTimeout(function () {
        doarNaFila("/api/doacoes", chave, function () {});
        redesenhar();
      }, @ms@);
    });
  }""", ms=TEMPORIZADOR_MS))

# O campo fica com a chave até a resposta, que então o limpa.
PAGINAS["/doacao-xhr-limpa"] = _pagina_variante("Doação que limpa o campo na resposta", "\n".join([
    "<label for=\"chaveAcesso\">Chave de acesso</label>", _CAMPO, _BOTAO,
    _js("""<script>
(function () {
  "use strict";
  var campo = document.getElementById("chaveAcesso");
  var pendentes = [];
  var ocupado = false;
  function proximo() {
    if (ocupado || pendentes.length === 0) { return; }
    ocupado = true;
    var pedido = new XMLHttpRequest();
    pedido.open("POST", @url@);
    pedido.setRequestHeader("Content-Type", "application/json");
    pedido.onloadend = function () {
      campo.value = "";
      ocupado = false;
      proximo();
    };
    pedido.send(JSON.stringify({chave: pendentes.shift(), clique: 0}));
  }
  document.getElementById("btnDoarDocumento").addEventListener("click", function () {
    pendentes.push(campo.value);
    proximo();
  });
})();
</script>""", url=f"/api/doacoes?ms={RESPOSTA_DEMORADA_MS}")]))

TITULO_RESPOSTA = "Resposta da doação"


def pagina_resposta(mensagem, destino, meta):
    """A página de resposta volta sozinha à doação: por <meta> ou por script em DOMContentLoaded."""
    corpo = [f"<p id=\"aviso\">{html.escape(mensagem)}</p>",
             f"<p>Voltando à <a href=\"{html.escape(destino)}\">doação</a>…</p>"]
    if meta:
        cabeca = f"<meta http-equiv=\"refresh\" content=\"0; url={html.escape(destino)}\">\n"
    else:
        cabeca = ""
        corpo.append(_js("""<script>
document.addEventListener("DOMContentLoaded", function () { location.replace(@destino@); });
</script>""", destino=destino))
    return _documento(TITULO_RESPOSTA, "\n".join([_navegacao(INICIO),
                                                  f"<h1>{TITULO_RESPOSTA}</h1>", *corpo]),
                      cabeca).encode("utf-8")


def pagina_formulario(titulo, acao, mensagem=""):
    return _pagina_variante(titulo, _formulario(acao, mensagem)).encode("utf-8")


def pagina_entrar(acao):
    """A sessão expirou: entrar de novo, com o foco no usuário."""
    return _pagina_variante("Entrar", "\n".join([
        "<p>Sua sessão expirou. Entre de novo para continuar doando.</p>",
        f"<form method=\"post\" action=\"{html.escape(acao)}\">",
        "<label for=\"usuario\">Usuário</label>",
        "<input id=\"usuario\" name=\"usuario\" autocomplete=\"off\" autofocus>",
        "<label for=\"senha\">Senha</label>",
        "<input type=\"password\" id=\"senha\" name=\"senha\" autocomplete=\"off\">",
        "<button type=\"submit\" id=\"btnEntrar\" name=\"btnEntrar\">Entrar</button>",
        "</form>",
        _SCRIPT_RELATO,
        "<script>vigiarDigitacao([\"usuario\", \"senha\"]);</script>",
    ])).encode("utf-8")


def pagina_erro_interno():
    return _pagina_variante("Erro interno", "\n".join([
        "<p>O servidor encontrou um erro e não pôde concluir a doação.</p>",
        "<p>Tente de novo mais tarde.</p>",
    ])).encode("utf-8")


def pagina_com_busca(mensagem=""):
    """Formulário de doação e, depois dele, uma caixa de busca que toma o foco ao carregar."""
    return _pagina_variante("Doação com busca", "\n".join([
        _formulario("/doacao-com-busca", mensagem),
        "<label for=\"busca\">Buscar no portal</label>",
        "<input type=\"search\" id=\"busca\" name=\"busca\" autocomplete=\"off\" autofocus>",
        _SCRIPT_RELATO,
        "<script>vigiarDigitacao([\"busca\"]);</script>",
    ])).encode("utf-8")


# Lê a chave em captura no documento, antes que o tratador do botão limpe o campo.
_SCRIPT_CHAVE_DO_CLIQUE = """function aoDoar(fazer) {
  document.addEventListener("click", function (evento) {
    if (!evento.target || evento.target.id !== "btnDoarDocumento") { return; }
    fazer(document.getElementById("chaveAcesso").value);
  }, true);
}"""

# O recibo é baixado quando a resposta da doação chega, como num portal de verdade: um download
# pedido com o envio ainda a caminho pode cancelá-lo (visto no WebKitGTK 2.52).
PAGINAS["/doacao-recibo-anexo"] = _doacao_com("Doação com recibo para baixar", "",
                                              _SCRIPT_CHAVE_DO_CLIQUE + """
var recibos = [];
aoDoar(function (chave) { recibos.push(chave); });
function baixarRecibo(chave) {
  var link = document.createElement("a");
  link.href = "/recibo-anexo?chave=" + encodeURIComponent(chave);
  link.download = "recibo-" + chave + ".txt";
  document.body.appendChild(link);
  link.click();
  link.remove();
}
var buscar = window.fetch;
window.fetch = function (url) {
  var resposta = buscar.apply(window, arguments);
  if (String(url).indexOf("/api/doacoes") !== 0 || recibos.length === 0) { return resposta; }
  var chave = recibos.shift();
  return resposta.then(function (r) { baixarRecibo(chave); return r; });
};""")

PAGINAS["/doacao-recibo-janela"] = _doacao_com("Doação com janela de recibo", "",
                                               _SCRIPT_CHAVE_DO_CLIQUE + """
aoDoar(function (chave) {
  window.open("/recibo?chave=" + encodeURIComponent(chave));
});""")

# Depois do clique, o foco vai à observação e volta ao campo da chave; cada passo é relatado
# com o elemento que de fato ficou com o foco.
PAGINAS["/doacao-observacao"] = _doacao_com("Doação com observação", "\n".join([
    "<label for=\"observacao\">Observação</label>",
    "<input id=\"observacao\" name=\"observacao\" autocomplete=\"off\">",
    _SCRIPT_RELATO,
]), _js("""vigiarDigitacao(["observacao"]);
function focar(id) {
  document.getElementById(id).focus();
  var ativo = document.activeElement;
  relatar({tipo: "foco", campo: id, ativo: ativo && ativo.id ? ativo.id : ""});
}
document.getElementById("btnDoarDocumento").addEventListener("click", function () {
  setTimeout(function () {
    focar("observacao");
    setTimeout(function () { focar("chaveAcesso"); }, @ms@);
  }, @ms@);
});""", ms=FOCO_MS))

# Um campo oculto com o mesmo nome vem antes do campo de verdade; um valor posto nele aparece
# em /api/eventos a cada clique.
PAGINAS["/doacao-campo-oculto"] = _doacao_com(
    "Doação com campo oculto",
    "<input type=\"hidden\" name=\"chaveAcesso\" value=\"\">\n" + _SCRIPT_RELATO,
    """document.addEventListener("click", function (evento) {
  if (!evento.target || evento.target.id !== "btnDoarDocumento") { return; }
  Array.prototype.forEach.call(document.getElementsByName("chaveAcesso"), function (campo) {
    if (campo.type === "hidden" && campo.value !== "") {
      relatar({tipo: "campo-oculto", valor: campo.value.slice(0, 200),
               tamanho: campo.value.length});
    }
  });
}, true);""")


def pagina_avisos(avisos):
    """Depois da doação, `avisos` alertas seguidos; o botão btnAvisos os mostra sem doar."""
    return _doacao_com("Doação com avisos em série", "\n".join([
        "<p><button type=\"button\" id=\"btnAvisos\" name=\"btnAvisos\">Mostrar avisos</button></p>",
        _SCRIPT_RELATO,
    ]), _js("""function mostrarAvisos(origem) {
  var inicio = Date.now();
  for (var k = 1; k <= @avisos@; k += 1) {
    alert("Aviso " + k + " de " + @avisos@ + ".");
  }
  relatar({tipo: "avisos-fim", origem: origem, avisos: @avisos@, ms: Date.now() - inicio});
}
// Depois do clique: a doação já saiu quando o primeiro aviso prende a página.
document.getElementById("btnDoarDocumento").addEventListener("click", function () {
  setTimeout(function () { mostrarAvisos("doacao"); }, 0);
});
document.getElementById("btnAvisos").addEventListener("click", function () {
  mostrarAvisos("botao");
});""", avisos=avisos)).encode("utf-8")


def pagina_trafego(espera_ms):
    """Doação como /doacao, com consultas periódicas, um pedido longo sempre aberto e beacons."""
    return _doacao_com("Doação com tráfego de fundo", "", _js("""(function () {
  "use strict";
  var pulsos = 0;
  setInterval(function () {
    pulsos += 1;
    fetch("/api/pulso", {cache: "no-store"}).then(function () {}, function () {});
  }, @pulso@);
  function aguardarNovidades() {
    fetch("/api/novidades?ms=" + @espera@, {cache: "no-store"})
      .then(function (resposta) { return resposta.json(); })
      .then(aguardarNovidades, function () { setTimeout(aguardarNovidades, 1000); });
  }
  aguardarNovidades();
  setInterval(function () {
    navigator.sendBeacon("/api/analitico", JSON.stringify({pagina: location.pathname,
                                                           pulsos: pulsos}));
  }, @analitico@);
})();""", pulso=PULSO_MS, espera=espera_ms, analitico=ANALITICO_MS)).encode("utf-8")


def pagina_recibo(chave):
    return _pagina_variante("Recibo de doação", "\n".join([
        f"<p>Recibo da doação do documento <span id=\"chaveRecibo\">{html.escape(chave)}</span>.</p>",
        "<p>Guarde este recibo.</p>",
        "<p><button type=\"button\" id=\"btnFecharRecibo\" onclick=\"window.close()\">"
        "Fechar</button></p>",
    ])).encode("utf-8")



# ---------------------------------------------------------------- portais em que uma chave sai duas vezes, se junta à seguinte ou se perde
#
# O envio do formulário feito por script, um Enter tratado pela própria página, uma confirmação
# antes do envio, um campo validado pelo navegador, um recibo em arquivo ou uma resposta vazia no
# lugar de outra página, uma resposta mais lenta que a espera do programa, uma caixa só de
# leitura com o nome do campo antes dele, um campo que aguarda antes de aceitar a próxima chave e
# um envio para onde ninguém escuta. O servidor grava o que cada página recebeu.

CHAVE_TAMANHO = 44
DEMORADA_PADRAO_MS = 10000
AGUARDE_PADRAO_MS = 1500
# Sem ?vazias=, todas as respostas são vazias.
VAZIAS_PADRAO = LIMITE_MAX

# Um evento que sobrevive à página que vai embora.
_SCRIPT_BEACON_EVENTO = """<script>
function relatarPorBeacon(dados) {
  navigator.sendBeacon("/api/eventos", new Blob([JSON.stringify(dados)],
                                                {type: "application/json"}));
}
</script>"""


def pagina_envio_por_script(mensagem=""):
    """O tratador de submit do formulário impede o envio e manda a chave por fetch; o campo só é
    limpo quando a resposta chega. Sem script, o formulário doa como /doacao-postback."""
    return _pagina_variante("Doação com envio por script", "\n".join([
        _formulario("/doacao-envio-por-script", mensagem, id_formulario="formDoacao"),
        _SCRIPT_FILA,
        _js("""<script>
(function () {
  "use strict";
  var campo = document.getElementById("chaveAcesso");
  document.getElementById("formDoacao").addEventListener("submit", function (evento) {
    evento.preventDefault();
    var chave = campo.value;
    if (chave === "") { return; }
    doarNaFila(@url@, chave, function () { campo.value = ""; });
  });
})();
</script>""", url=f"/api/doacoes?ms={RESPOSTA_DEMORADA_MS}"),
    ])).encode("utf-8")


# O botão e o Enter no campo doam, cada um por si, pela mesma função; o campo só é limpo quando a
# resposta chega. Cada pedido de doação vai também a /api/eventos com a origem.
PAGINAS["/doacao-enter-da-pagina"] = _pagina_variante("Doação com Enter da página", "\n".join([
    "<label for=\"chaveAcesso\">Chave de acesso</label>",
    "<input id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\" autofocus"
    " inputmode=\"numeric\">",
    _BOTAO, _SCRIPT_FILA, _SCRIPT_RELATO,
    _js("""<script>
(function () {
  "use strict";
  var campo = document.getElementById("chaveAcesso");
  function doar(origem) {
    var chave = campo.value;
    if (chave === "") { return; }
    relatar({tipo: "pedido-de-doacao", origem: origem, chave: chave.slice(0, 200)});
    doarNaFila(@url@, chave, function () { campo.value = ""; });
  }
  document.getElementById("btnDoarDocumento").addEventListener("click", function () {
    doar("botao");
  });
  campo.addEventListener("keydown", function (evento) {
    if (evento.key === "Enter") { doar("tecla"); }
  });
})();
</script>""", url=f"/api/doacoes?ms={RESPOSTA_DEMORADA_MS}")]))


def pagina_confirma(mensagem=""):
    """O botão de envio pergunta antes (onclick="return confirmar()"); cada pergunta e a resposta
    vão a /api/eventos como {"tipo": "confirmacao", "chave", "resposta": "sim" ou "nao"}."""
    return _pagina_variante("Doação com confirmação", "\n".join([
        _formulario("/doacao-confirma", mensagem, botao_extra=" onclick=\"return confirmar()\""),
        _SCRIPT_BEACON_EVENTO,
        """<script>
function confirmar() {
  var chave = document.getElementById("chaveAcesso").value;
  var sim = confirm("Confirma a doação do documento " + chave + "?");
  relatarPorBeacon({tipo: "confirmacao", chave: chave.slice(0, 200), resposta: sim ? "sim" : "nao"});
  return sim;
}
</script>""",
    ])).encode("utf-8")


# O navegador só envia uma chave de 44 dígitos, e o campo não aceita mais que isso.
_CAMPO_VALIDADO = (f"<input id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\""
                   f" inputmode=\"numeric\" maxlength=\"{CHAVE_TAMANHO}\""
                   f" pattern=\"[0-9]{{{CHAVE_TAMANHO}}}\" required"
                   f" title=\"A chave de acesso tem {CHAVE_TAMANHO} dígitos\">")


def pagina_validada(mensagem=""):
    """Formulário cujo campo o navegador valida; cada envio barrado vai a /api/eventos como
    {"tipo": "invalida", "valor", "tamanho"}."""
    return _pagina_variante("Doação com campo validado", "\n".join([
        _formulario("/doacao-validada", mensagem, campo=_CAMPO_VALIDADO),
        _SCRIPT_RELATO,
        """<script>
(function () {
  "use strict";
  var campo = document.getElementById("chaveAcesso");
  campo.addEventListener("invalid", function () {
    relatar({tipo: "invalida", valor: campo.value.slice(0, 200), tamanho: campo.value.length});
  });
})();
</script>""",
    ])).encode("utf-8")


def pagina_demorada(ms, mensagem=""):
    """Formulário cuja resposta demora `ms`; o que se digitar no campo depois do envio, enquanto
    a página espera a resposta, vai a /api/eventos como {"tipo": "digitado-apos-envio", ...}."""
    return _pagina_variante("Doação que demora a responder", "\n".join([
        _formulario(f"/doacao-demorada?ms={ms}", mensagem, id_formulario="formDoacao"),
        _SCRIPT_BEACON_EVENTO,
        """<script>
(function () {
  "use strict";
  var campo = document.getElementById("chaveAcesso");
  var enviado = false;
  document.getElementById("formDoacao").addEventListener("submit", function () {
    enviado = true;
  });
  // Uma página mostrada de novo pelo Voltar começa sem envio.
  window.addEventListener("pageshow", function () { enviado = false; });
  campo.addEventListener("input", function () {
    if (!enviado) { return; }
    relatarPorBeacon({tipo: "digitado-apos-envio", valor: campo.value.slice(0, 200),
                      tamanho: campo.value.length});
  });
})();
</script>""",
    ])).encode("utf-8")


# Uma caixa só de leitura com a última chave doada, de nome chaveAcesso, vem antes do campo de
# verdade; cada vez que ela recebe o foco, vai a /api/eventos {"tipo": "foco", "campo", "ativo"}.
PAGINAS["/doacao-campo-leitura"] = _doacao_com("Doação com campo somente leitura", "\n".join([
    "<label for=\"ultimaChave\">Última chave doada</label>",
    "<input id=\"ultimaChave\" name=\"chaveAcesso\" readonly value=\"\">",
    _SCRIPT_RELATO,
]), _SCRIPT_CHAVE_DO_CLIQUE + """
var ultima = document.getElementById("ultimaChave");
aoDoar(function (chave) { ultima.value = chave; });
ultima.addEventListener("focus", function () {
  relatar({tipo: "foco", campo: "ultimaChave", ativo: "ultimaChave"});
});""")


def pagina_aguarde(ms, mensagem="", aguardar=False):
    """Formulário de doação; com `aguardar` (a resposta a uma doação), o campo fica desabilitado,
    com "Aguarde…", até `ms` milissegundos depois do evento load da página."""
    if not aguardar:
        return pagina_formulario("Doação com campo que aguarda", f"/doacao-aguarde?ms={ms}",
                                 mensagem)
    campo = ("<input id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\""
             " inputmode=\"numeric\" disabled>")
    return _pagina_variante("Doação com campo que aguarda", "\n".join([
        _formulario(f"/doacao-aguarde?ms={ms}", mensagem, campo=campo),
        "<p id=\"aguarde\">Aguarde…</p>",
        _js("""<script>
window.addEventListener("load", function () {
  setTimeout(function () {
    document.getElementById("chaveAcesso").disabled = false;
    document.getElementById("aguarde").textContent = "";
  }, @ms@);
});
</script>""", ms=ms),
    ])).encode("utf-8")


def pagina_sem_conexao(porta):
    """O formulário é enviado a uma porta de loopback onde nada escuta."""
    return pagina_formulario("Doação sem conexão",
                             f"http://127.0.0.1:{porta}/doacao-sem-conexao")


def _chave_aceita(chave):
    try:
        validar_doacao({"chave": chave, "clique": 0})
    except RequisicaoInvalida:
        return False
    return True



for _n in (1, 2, 3):
    _outras = [(f"/pagina/{m}", f"Página {m}") for m in (1, 2, 3) if m != _n]
    PAGINAS[f"/pagina/{_n}"] = _documento(f"Página {_n}", "\n".join([
        _navegacao(INICIO, *_outras),
        f"<h1>Página {_n}</h1>",
        f"<p>Conteúdo da página {_n}.</p>",
    ]))

PAGINAS = {caminho: texto.encode("utf-8") for caminho, texto in PAGINAS.items()}

# Alguns navegadores acumulam cerca de 1 KiB antes de desenhar; o enchimento
# faz o início da página aparecer logo.
_ENCHIMENTO = "<!--" + " " * 1024 + "-->\n"


def _lenta_partes(ms):
    inicio = (_cabeca("Página lenta") + "<body>\n" + _ENCHIMENTO
              + _navegacao(INICIO) + "\n<h1>Página lenta</h1>\n"
              + f"<p>O carregamento leva cerca de {ms} ms.</p>\n<div class=\"lenta\">\n")
    imagens = [f"<img src=\"/lenta/img?n={n}&amp;ms={ms}\" width=\"24\" height=\"24\""
               f" alt=\"parte {n}\">\n" for n in range(1, LENTA_IMAGENS + 1)]
    fim = "</div>\n<p>Fim da página lenta.</p>\n</body>\n</html>\n"
    return inicio.encode("utf-8"), [i.encode("utf-8") for i in imagens], fim.encode("utf-8")


# ---------------------------------------------------------------- estado

class Estado:
    """Listas e contadores gravados pelo servidor, protegidos por uma trava."""

    NOMES = ("doacoes", "eventos", "requisicoes")

    def __init__(self):
        self._trava = threading.Lock()
        self._listas = {nome: [] for nome in self.NOMES}
        # Doações aceitas por página que muda de resposta depois de um número delas.
        self._contadores = {}

    def registrar(self, nome, item):
        with self._trava:
            # t é tomado dentro da trava para acompanhar a ordem de chegada.
            item = dict(item, t=time.time())
            self._listas[nome].append(item)
            return len(self._listas[nome])

    def copia(self, nome):
        with self._trava:
            return [dict(item) for item in self._listas[nome]]

    def contagem(self, nome):
        with self._trava:
            return self._contadores.get(nome, 0)

    def contar(self, nome):
        with self._trava:
            self._contadores[nome] = self._contadores.get(nome, 0) + 1
            return self._contadores[nome]

    def zerar(self, nome):
        with self._trava:
            self._contadores.pop(nome, None)

    def limpar(self):
        with self._trava:
            for lista in self._listas.values():
                lista.clear()
            self._contadores.clear()


class RequisicaoInvalida(Exception):
    def __init__(self, codigo, mensagem):
        super().__init__(mensagem)
        self.codigo = codigo
        self.mensagem = mensagem


def _inteiro(valor):
    # bool é subclasse de int em Python, mas true/false não é número em JSON.
    return isinstance(valor, int) and not isinstance(valor, bool)


def _texto(valor):
    # Um substituto isolado (\ud800) passa pelo json.loads mas não vira UTF-8,
    # e quebraria depois cada GET da lista.
    if not isinstance(valor, str):
        return False
    try:
        valor.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return True


def validar_doacao(dados):
    if not isinstance(dados, dict):
        raise RequisicaoInvalida(400, "o corpo deve ser um objeto JSON")
    desconhecidos = sorted(set(dados) - {"chave", "clique"})
    if desconhecidos:
        raise RequisicaoInvalida(400, f"campos desconhecidos: {', '.join(desconhecidos)}")
    if "chave" not in dados:
        raise RequisicaoInvalida(400, "falta o campo \"chave\"")
    if "clique" not in dados:
        raise RequisicaoInvalida(400, "falta o campo \"clique\"")
    chave, clique = dados["chave"], dados["clique"]
    if not _texto(chave):
        raise RequisicaoInvalida(400, "\"chave\" deve ser texto")
    if chave == "":
        raise RequisicaoInvalida(400, "\"chave\" está vazia")
    if chave != SEM_CAMPO:
        if len(chave) > CHAVE_MAX:
            raise RequisicaoInvalida(400, f"\"chave\" tem mais de {CHAVE_MAX} caracteres")
        if not CHAVE_RE.fullmatch(chave):
            raise RequisicaoInvalida(400, "\"chave\" deve conter apenas dígitos de 0 a 9")
    if not _inteiro(clique) or clique < 0:
        raise RequisicaoInvalida(400, "\"clique\" deve ser um inteiro não negativo")
    return {"chave": chave, "clique": clique}


def validar_evento(dados):
    if not isinstance(dados, dict):
        raise RequisicaoInvalida(400, "o corpo deve ser um objeto JSON")
    tipo = dados.get("tipo")
    if not _texto(tipo) or not tipo:
        raise RequisicaoInvalida(400, "\"tipo\" deve ser um texto não vazio")
    if len(tipo) > TIPO_MAX:
        raise RequisicaoInvalida(400, f"\"tipo\" tem mais de {TIPO_MAX} caracteres")
    extras = {k: v for k, v in dados.items() if k != "tipo"}
    if len(extras) > EXTRAS_MAX:
        raise RequisicaoInvalida(400, f"mais de {EXTRAS_MAX} campos extras")
    for nome, valor in extras.items():
        if nome == "t":
            raise RequisicaoInvalida(400, "\"t\" é reservado ao servidor")
        if not _texto(nome) or not nome or len(nome) > EXTRA_NOME_MAX:
            raise RequisicaoInvalida(400, f"nome de campo inválido: {nome[:EXTRA_NOME_MAX]!r}")
        if isinstance(valor, str):
            if not _texto(valor):
                raise RequisicaoInvalida(400, f"\"{nome}\" não é texto Unicode válido")
            if len(valor) > EXTRA_TEXTO_MAX:
                raise RequisicaoInvalida(400, f"\"{nome}\" tem mais de {EXTRA_TEXTO_MAX} caracteres")
        elif not _inteiro(valor):
            raise RequisicaoInvalida(400, f"\"{nome}\" deve ser inteiro ou texto")
    return {"tipo": tipo, **extras}


def _json(obj):
    return json.dumps(obj, ensure_ascii=False).encode("utf-8")


# ---------------------------------------------------------------- servidor

class Manipulador(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "PortalDemo/1.0"
    sys_version = ""
    # Fecha conexões ociosas ou corpos que nunca chegam.
    timeout = 15
    # Cabeçalho e corpo saem em escritas separadas: sem isto, cada resposta numa conexão
    # mantida espera o ACK atrasado do cliente (cerca de 40 ms).
    disable_nagle_algorithm = True

    API = {
        "/api/doacoes": {"GET": "_listar_doacoes", "POST": "_receber_doacao"},
        "/api/eventos": {"GET": "_listar_eventos", "POST": "_receber_evento"},
        "/api/requisicoes": {"GET": "_listar_requisicoes"},
        "/api/reset": {"POST": "_reset"},
        "/api/inicio": {"POST": "_definir_inicio"},
        "/api/relatorios-csp": {"POST": "_receber_relatorio_csp"},
        "/api/pulso": {"GET": "_pulso"},
        "/api/novidades": {"GET": "_novidades"},
        "/api/analitico": {"POST": "_receber_analitico"},
    }

    def log_message(self, format, *args):
        pass

    @property
    def estado(self):
        return self.server.estado

    # -- respostas

    def send_response(self, code, message=None):
        self._respondeu = True
        super().send_response(code, message)

    def _corpo_pendente(self):
        cabecalhos = getattr(self, "headers", None)
        if getattr(self, "_corpo_lido", False) or cabecalhos is None:
            return False
        if cabecalhos.get("Transfer-Encoding"):
            return True
        return cabecalhos.get("Content-Length", "0").strip() not in ("", "0")

    def _enviar(self, codigo, corpo, tipo, extras=(), fechar=False):
        self.send_response(codigo)
        self.send_header("Content-Type", tipo)
        self.send_header("Content-Length", str(len(corpo)))
        self.send_header("Cache-Control", "no-store")
        for nome, valor in extras:
            self.send_header(nome, valor)
        # Um corpo não lido contaminaria a próxima requisição da conexão.
        if fechar or self._corpo_pendente():
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(corpo)

    def _responder(self, codigo, obj, extras=(), fechar=False):
        self._enviar(codigo, _json(obj), JSON_TIPO, extras, fechar)

    def _erro(self, codigo, mensagem, extras=(), fechar=False):
        self._responder(codigo, {"erro": mensagem}, extras, fechar)

    def send_error(self, code, message=None, explain=None):
        # Chamado pela classe base para linhas de pedido ruins e cabeçalhos
        # grandes demais: responde em JSON, como o resto, e fecha.
        if self.request_version == "HTTP/0.9":
            self.request_version = "HTTP/1.0"  # garante a linha de status
        try:
            frase = HTTPStatus(code).phrase
        except ValueError:
            frase = "Erro"
        self._enviar(code, _json({"erro": message or frase}), JSON_TIPO, fechar=True)

    def parse_request(self):
        self.headers = None
        if not super().parse_request():
            return False
        if self.request_version == "HTTP/0.9":
            self.send_error(400, "HTTP/0.9 não é suportado")
            return False
        return True

    # -- despacho

    def _despachar(self):
        self._respondeu = False
        self._corpo_lido = False
        try:
            self._rotear()
        except RequisicaoInvalida as erro:
            self._erro(erro.codigo, erro.mensagem, fechar=erro.codigo in (411, 413))
        except (ConnectionError, TimeoutError):
            self.close_connection = True
        except Exception:
            self.close_connection = True
            traceback.print_exc(file=sys.stderr)
            if not self._respondeu:
                try:
                    self._erro(500, "erro interno do servidor", fechar=True)
                except OSError:
                    pass

    def __getattr__(self, nome):
        # Qualquer método HTTP passa pelo roteador, que responde 404 ou 405
        # em vez do 501 genérico da classe base.
        if nome.startswith("do_"):
            return self._despachar
        raise AttributeError(nome)

    def finish(self):
        super().finish()
        # Fechar com dados não lidos no buffer faz o núcleo mandar RST, e o
        # cliente pode perder a resposta de erro; por isso o fechamento é
        # gradual: fim da escrita, depois descarte do que ainda chegar.
        try:
            self.connection.shutdown(socket.SHUT_WR)
            self.connection.settimeout(1.0)
            restante = 1 << 20
            while restante > 0:
                bloco = self.connection.recv(65536)
                if not bloco:
                    break
                restante -= len(bloco)
        except OSError:
            pass

    def _rotear(self):
        partes = urlsplit(self.path)
        caminho = partes.path
        metodo = self.command
        # Um programa construído com outra página inicial: a raiz serve essa página.
        if caminho == "/" and self.server.inicio_atual:
            caminho = self.server.inicio_atual

        if caminho in self.API:
            acoes = self.API[caminho]
            if metodo not in acoes:
                return self._nao_permitido(acoes)
            return getattr(self, acoes[metodo])()

        if caminho in self.VARIANTES:
            acoes = self.VARIANTES[caminho]
            if metodo not in acoes:
                return self._nao_permitido(acoes)
            return getattr(self, acoes[metodo])(partes.query)

        if caminho.startswith("/anexo/") and caminho[len("/anexo/"):] in ANEXOS:
            if metodo not in ("GET", "HEAD"):
                return self._nao_permitido(("GET", "HEAD"))
            return self._anexo(caminho)

        if caminho in PAGINAS or caminho in ("/lenta", "/lenta/img", "/espera", "/recurso-lento"):
            if metodo not in ("GET", "HEAD"):
                return self._nao_permitido(("GET", "HEAD"))
            if caminho == "/espera":
                return self._espera(partes.query, caminho)
            if caminho == "/lenta/img":
                return self._imagem_lenta(partes.query)
            if caminho == "/recurso-lento":
                return self._recurso_lento(partes.query)
            if caminho == "/lenta":
                return self._pagina_lenta(partes.query, caminho)
            self.estado.registrar("requisicoes", {"caminho": caminho, "metodo": metodo})
            return self._enviar(200, PAGINAS[caminho], HTML_TIPO,
                                extras=CABECALHOS_PAGINA.get(caminho, ()))

        self._erro(404, f"caminho desconhecido: {caminho}")

    # -- variantes que respondem à doação com outra página

    VARIANTES = {
        "/doacao-postback": {"GET": "_postback_pagina", "HEAD": "_postback_pagina",
                             "POST": "_postback_doar"},
        "/doacao-postback-lenta": {"GET": "_postback_lenta_pagina",
                                   "HEAD": "_postback_lenta_pagina",
                                   "POST": "_postback_lenta_doar"},
        "/doacao-navega/doar": {"GET": "_navega_doar"},
        "/doacao-quadro-externo": {"GET": "_quadro_externo", "HEAD": "_quadro_externo"},
        "/doacao-redireciona": {"GET": "_redireciona_pagina", "HEAD": "_redireciona_pagina",
                                "POST": "_redireciona_doar"},
        "/doacao-atualiza": {"GET": "_atualiza_pagina", "HEAD": "_atualiza_pagina",
                             "POST": "_atualiza_doar"},
        "/doacao-sessao": {"GET": "_sessao_pagina", "HEAD": "_sessao_pagina",
                           "POST": "_sessao_doar"},
        "/doacao-sessao/entrar": {"POST": "_sessao_entrar"},
        "/doacao-erro": {"GET": "_erro_pagina", "HEAD": "_erro_pagina", "POST": "_erro_doar"},
        "/doacao-com-busca": {"GET": "_busca_pagina", "HEAD": "_busca_pagina",
                              "POST": "_busca_doar"},
        "/doacao-avisos": {"GET": "_avisos_pagina", "HEAD": "_avisos_pagina"},
        "/doacao-trafego": {"GET": "_trafego_pagina", "HEAD": "_trafego_pagina"},
        "/recibo": {"GET": "_recibo", "HEAD": "_recibo"},
        "/recibo-anexo": {"GET": "_recibo_anexo", "HEAD": "_recibo_anexo"},
        "/doacao-envio-por-script": {"GET": "_envio_por_script_pagina",
                                     "HEAD": "_envio_por_script_pagina",
                                     "POST": "_envio_por_script_doar"},
        "/doacao-confirma": {"GET": "_confirma_pagina", "HEAD": "_confirma_pagina",
                             "POST": "_confirma_doar"},
        "/doacao-validada": {"GET": "_validada_pagina", "HEAD": "_validada_pagina",
                             "POST": "_validada_doar"},
        "/doacao-recibo-arquivo": {"GET": "_recibo_arquivo_pagina",
                                   "HEAD": "_recibo_arquivo_pagina",
                                   "POST": "_recibo_arquivo_doar"},
        "/doacao-sem-conteudo": {"GET": "_sem_conteudo_pagina", "HEAD": "_sem_conteudo_pagina",
                                 "POST": "_sem_conteudo_doar"},
        "/doacao-demorada": {"GET": "_demorada_pagina", "HEAD": "_demorada_pagina",
                             "POST": "_demorada_doar"},
        "/doacao-aguarde": {"GET": "_aguarde_pagina", "HEAD": "_aguarde_pagina",
                            "POST": "_aguarde_doar"},
        "/doacao-sem-conexao": {"GET": "_sem_conexao_pagina", "HEAD": "_sem_conexao_pagina"},
    }

    def _pagina(self, caminho, corpo, codigo=200):
        self.estado.registrar("requisicoes", {"caminho": caminho, "metodo": self.command})
        self._enviar(codigo, corpo, HTML_TIPO)

    def _postback_pagina(self, _consulta):
        self._pagina("/doacao-postback", pagina_postback())

    def _postback_lenta_pagina(self, _consulta):
        self._pagina("/doacao-postback-lenta", pagina_postback(lenta=True))

    def _doar_chave(self, chave, contador=None):
        """Grava uma chave vinda de formulário ou endereço; devolve o aviso para a página. Cada
        doação gravada soma 1 ao `contador` dado."""
        if chave == "":
            return "Digite a chave de acesso."
        try:
            doacao = validar_doacao({"chave": chave, "clique": 0})
        except RequisicaoInvalida as erro:
            return f"Chave recusada: {erro.mensagem}."
        self.estado.registrar("doacoes", doacao)
        if contador:
            self.estado.contar(contador)
        if self.server.atraso_ms:
            time.sleep(self.server.atraso_ms / 1000)
        return f"Documento {chave} doado."

    def _ler_formulario(self):
        if self.headers.get("Content-Type", "").split(";")[0].strip() != \
                "application/x-www-form-urlencoded":
            raise RequisicaoInvalida(415, "envie o formulário como application/x-www-form-urlencoded")
        try:
            return parse_qs(self._ler_corpo().decode("utf-8"), keep_blank_values=True,
                            strict_parsing=False)
        except UnicodeDecodeError:
            raise RequisicaoInvalida(400, "o corpo não é UTF-8 válido")

    def _chave_do_formulario(self):
        return self._ler_formulario().get("chaveAcesso", [""])[0]

    def _postback_doar(self, _consulta, lenta=False):
        aviso = self._doar_chave(self._chave_do_formulario())
        caminho = "/doacao-postback-lenta" if lenta else "/doacao-postback"
        self._pagina(caminho, pagina_postback(aviso, lenta=lenta))

    def _postback_lenta_doar(self, consulta):
        self._postback_doar(consulta, lenta=True)

    def _navega_doar(self, consulta):
        chave = parse_qs(consulta, keep_blank_values=True).get("chave", [""])[0]
        self._doar_chave(chave)
        self.send_response(303)
        self.send_header("Location", "/doacao-navega")
        self.send_header("Content-Length", "0")
        self.send_header("Cache-Control", "no-store")
        self.end_headers()

    def _quadro_externo(self, _consulta):
        self._pagina("/doacao-quadro-externo", pagina_quadro_externo(self.server.server_port))

    # -- variantes que respondem de outros jeitos

    def _redireciona_pagina(self, consulta):
        """Registrada na chegada; nada sai antes de ms milissegundos."""
        ms = self._parametro_ms(consulta, 0)
        self.estado.registrar("requisicoes", {"caminho": "/doacao-redireciona",
                                              "metodo": self.command})
        time.sleep(ms / 1000)
        self._enviar(200, pagina_formulario("Doação com redirecionamento por script",
                                            "/doacao-redireciona"), HTML_TIPO)

    def _redireciona_doar(self, _consulta):
        aviso = self._doar_chave(self._chave_do_formulario())
        self._pagina("/doacao-redireciona", pagina_resposta(
            aviso, f"/doacao-redireciona?ms={REDIRECIONAMENTO_MS}", meta=False))

    def _atualiza_pagina(self, _consulta):
        self._pagina("/doacao-atualiza", pagina_formulario("Doação com atualização automática",
                                                           "/doacao-atualiza"))

    def _atualiza_doar(self, _consulta):
        aviso = self._doar_chave(self._chave_do_formulario())
        self._pagina("/doacao-atualiza", pagina_resposta(aviso, "/doacao-atualiza", meta=True))

    def _limite(self, consulta, padrao):
        return self._parametro_inteiro(consulta, "limite", padrao, LIMITE_MAX)

    def _sessao_pagina(self, consulta):
        limite = self._limite(consulta, SESSAO_LIMITE_PADRAO)
        if self.estado.contagem("sessao") >= limite:
            return self._pagina("/doacao-sessao",
                                pagina_entrar(f"/doacao-sessao/entrar?limite={limite}"))
        self._pagina("/doacao-sessao", pagina_formulario("Doação com sessão",
                                                         f"/doacao-sessao?limite={limite}"))

    def _sessao_doar(self, consulta):
        limite = self._limite(consulta, SESSAO_LIMITE_PADRAO)
        chave = self._chave_do_formulario()
        # Sessão expirada: a chave chega, mas não é doada. A resposta à doação que esgota a
        # sessão ainda é a página de doação; o pedido seguinte já encontra a sessão expirada.
        if self.estado.contagem("sessao") >= limite:
            self.estado.registrar("eventos", {"tipo": "sessao-expirada",
                                              "chave": chave[:EXTRA_TEXTO_MAX]})
            return self._pagina("/doacao-sessao",
                                pagina_entrar(f"/doacao-sessao/entrar?limite={limite}"))
        mensagem = self._doar_chave(chave, contador="sessao")
        self._pagina("/doacao-sessao", pagina_formulario(
            "Doação com sessão", f"/doacao-sessao?limite={limite}", mensagem))

    def _sessao_entrar(self, consulta):
        limite = self._limite(consulta, SESSAO_LIMITE_PADRAO)
        campos = self._ler_formulario()
        self.estado.registrar("eventos", {
            "tipo": "entrar",
            "usuario": campos.get("usuario", [""])[0][:EXTRA_TEXTO_MAX],
            "senha": campos.get("senha", [""])[0][:EXTRA_TEXTO_MAX],
        })
        self.estado.zerar("sessao")
        self.send_response(303)
        self.send_header("Location", f"/doacao-sessao?limite={limite}")
        self.send_header("Content-Length", "0")
        self.send_header("Cache-Control", "no-store")
        self.end_headers()

    def _erro_pagina(self, consulta):
        limite = self._limite(consulta, ERRO_LIMITE_PADRAO)
        self._pagina("/doacao-erro", pagina_formulario("Doação com erro do servidor",
                                                       f"/doacao-erro?limite={limite}"))

    def _erro_doar(self, consulta):
        limite = self._limite(consulta, ERRO_LIMITE_PADRAO)
        chave = self._chave_do_formulario()
        if self.estado.contagem("erro") >= limite:
            self.estado.registrar("eventos", {"tipo": "erro-500", "chave": chave[:EXTRA_TEXTO_MAX]})
            return self._pagina("/doacao-erro", pagina_erro_interno(), codigo=500)
        mensagem = self._doar_chave(chave, contador="erro")
        self._pagina("/doacao-erro", pagina_formulario("Doação com erro do servidor",
                                                       f"/doacao-erro?limite={limite}", mensagem))

    def _busca_pagina(self, _consulta):
        self._pagina("/doacao-com-busca", pagina_com_busca())

    def _busca_doar(self, _consulta):
        self._pagina("/doacao-com-busca", pagina_com_busca(self._doar_chave(
            self._chave_do_formulario())))

    def _avisos_pagina(self, consulta):
        avisos = self._parametro_inteiro(consulta, "avisos", AVISOS_PADRAO, AVISOS_MAX, minimo=1)
        self._pagina("/doacao-avisos", pagina_avisos(avisos))

    def _trafego_pagina(self, consulta):
        espera = self._parametro_inteiro(consulta, "espera", NOVIDADES_PADRAO_MS, LENTA_MAX_MS)
        self._pagina("/doacao-trafego", pagina_trafego(espera))

    @staticmethod
    def _chave_do_recibo(consulta):
        chave = parse_qs(consulta, keep_blank_values=True).get("chave", [""])[0]
        if not CHAVE_RE.fullmatch(chave) or len(chave) > CHAVE_MAX:
            raise RequisicaoInvalida(400, f"\"chave\" deve ter de 1 a {CHAVE_MAX} dígitos de 0 a 9")
        return chave

    def _recibo(self, consulta):
        chave = self._chave_do_recibo(consulta)
        self.estado.registrar("eventos", {"tipo": "recibo", "chave": chave})
        self._pagina("/recibo", pagina_recibo(chave))

    def _recibo_anexo(self, consulta):
        chave = self._chave_do_recibo(consulta)
        self.estado.registrar("eventos", {"tipo": "recibo-anexo", "chave": chave})
        self.estado.registrar("requisicoes", {"caminho": "/recibo-anexo", "metodo": self.command})
        self._enviar(200, f"Recibo da doação do documento {chave}.\n".encode("utf-8"),
                     "text/plain; charset=utf-8",
                     extras=[("Content-Disposition", f"attachment; filename=\"recibo-{chave}.txt\"")])

    # -- variantes em que uma chave sai duas vezes, se junta à seguinte ou se perde

    def _envio_por_script_pagina(self, _consulta):
        self._pagina("/doacao-envio-por-script", pagina_envio_por_script())

    def _envio_por_script_doar(self, _consulta):
        self._pagina("/doacao-envio-por-script", pagina_envio_por_script(
            self._doar_chave(self._chave_do_formulario())))

    def _confirma_pagina(self, _consulta):
        self._pagina("/doacao-confirma", pagina_confirma())

    def _confirma_doar(self, _consulta):
        self._pagina("/doacao-confirma", pagina_confirma(
            self._doar_chave(self._chave_do_formulario())))

    def _validada_pagina(self, _consulta):
        self._pagina("/doacao-validada", pagina_validada())

    def _validada_doar(self, _consulta):
        self._pagina("/doacao-validada", pagina_validada(
            self._doar_chave(self._chave_do_formulario())))

    def _recibo_arquivo_pagina(self, _consulta, mensagem=""):
        self._pagina("/doacao-recibo-arquivo", pagina_formulario(
            "Doação com recibo em arquivo", "/doacao-recibo-arquivo", mensagem))

    def _recibo_arquivo_doar(self, consulta):
        chave = self._chave_do_formulario()
        aviso = self._doar_chave(chave)
        if not _chave_aceita(chave):
            return self._recibo_arquivo_pagina(consulta, aviso)
        # A resposta é um arquivo: o navegador fica na página, com a chave no campo.
        self.estado.registrar("requisicoes", {"caminho": "/doacao-recibo-arquivo",
                                              "metodo": self.command})
        self._enviar(200, f"Recibo da doação do documento {chave}.\n".encode("utf-8"),
                     "text/plain; charset=utf-8",
                     extras=[("Content-Disposition", f"attachment; filename=\"recibo-{chave}.txt\"")])

    def _vazias(self, consulta):
        return self._parametro_inteiro(consulta, "vazias", VAZIAS_PADRAO, LIMITE_MAX)

    def _sem_conteudo_pagina(self, consulta, mensagem=""):
        self._pagina("/doacao-sem-conteudo", pagina_formulario(
            "Doação com resposta vazia", f"/doacao-sem-conteudo?vazias={self._vazias(consulta)}",
            mensagem))

    def _sem_conteudo_doar(self, consulta):
        vazias = self._vazias(consulta)
        chave = self._chave_do_formulario()
        if not _chave_aceita(chave) or self.estado.contagem("sem-conteudo") >= vazias:
            return self._sem_conteudo_pagina(consulta, self._doar_chave(chave))
        # 204: o navegador fica na página como estava, com a chave no campo.
        self._doar_chave(chave, contador="sem-conteudo")
        self.estado.registrar("requisicoes", {"caminho": "/doacao-sem-conteudo",
                                              "metodo": self.command})
        self.send_response(204)
        self.send_header("Cache-Control", "no-store")
        self.end_headers()

    def _demorada_pagina(self, consulta):
        ms = self._parametro_ms(consulta, DEMORADA_PADRAO_MS)
        self._pagina("/doacao-demorada", pagina_demorada(ms))

    def _demorada_doar(self, consulta):
        ms = self._parametro_ms(consulta, DEMORADA_PADRAO_MS)
        # Gravada na chegada; a página sai depois.
        aviso = self._doar_chave(self._chave_do_formulario())
        time.sleep(ms / 1000)
        self._pagina("/doacao-demorada", pagina_demorada(ms, aviso))

    def _aguarde_pagina(self, consulta):
        ms = self._parametro_ms(consulta, AGUARDE_PADRAO_MS)
        self._pagina("/doacao-aguarde", pagina_aguarde(ms))

    def _aguarde_doar(self, consulta):
        ms = self._parametro_ms(consulta, AGUARDE_PADRAO_MS)
        self._pagina("/doacao-aguarde", pagina_aguarde(
            ms, self._doar_chave(self._chave_do_formulario()), aguardar=True))

    def _sem_conexao_pagina(self, _consulta):
        self._pagina("/doacao-sem-conexao", pagina_sem_conexao(self.server.porta_fechada))

    def _nao_permitido(self, permitidos):
        lista = ", ".join(permitidos)
        self._erro(405, f"método {self.command} não permitido; use {lista}",
                   extras=[("Allow", lista)])

    # -- corpo

    def _ler_corpo(self, obrigatorio=True):
        if self.headers.get("Transfer-Encoding"):
            raise RequisicaoInvalida(411, "Transfer-Encoding não suportado; envie Content-Length")
        valores = self.headers.get_all("Content-Length") or []
        if not valores:
            if obrigatorio:
                raise RequisicaoInvalida(411, "falta o cabeçalho Content-Length")
            self._corpo_lido = True
            return b""
        if len(set(v.strip() for v in valores)) != 1 or not valores[0].strip().isascii() \
                or not valores[0].strip().isdigit():
            raise RequisicaoInvalida(400, "Content-Length inválido")
        tamanho = int(valores[0])
        if tamanho > CORPO_MAX:
            raise RequisicaoInvalida(413, f"corpo maior que {CORPO_MAX} bytes")
        corpo = self.rfile.read(tamanho)
        if len(corpo) != tamanho:
            self.close_connection = True
            raise ConnectionError("corpo incompleto")
        self._corpo_lido = True
        return corpo

    def _ler_json(self):
        corpo = self._ler_corpo()
        try:
            return json.loads(corpo.decode("utf-8"))
        except UnicodeDecodeError:
            raise RequisicaoInvalida(400, "o corpo não é UTF-8 válido")
        except ValueError as erro:
            raise RequisicaoInvalida(400, f"JSON inválido: {erro}")
        except RecursionError:
            raise RequisicaoInvalida(400, "JSON aninhado demais")

    # -- API

    def _receber_doacao(self):
        # ?ms= troca, só neste pedido, o atraso de --delay-ms.
        atraso = self._parametro_ms(urlsplit(self.path).query, self.server.atraso_ms)
        doacao = validar_doacao(self._ler_json())
        total = self.estado.registrar("doacoes", doacao)
        # Atraso depois do registro: imita um servidor lento sem mudar a ordem.
        if atraso:
            time.sleep(atraso / 1000)
        self._responder(200, {"ok": True, "n": total})

    def _receber_evento(self):
        evento = validar_evento(self._ler_json())
        total = self.estado.registrar("eventos", evento)
        self._responder(200, {"ok": True, "n": total})

    def _receber_relatorio_csp(self):
        # O navegador manda o relatório de violação da política de conteúdo; só a chegada conta.
        self._ler_corpo()
        self.estado.registrar("eventos", {"tipo": "relatorio-csp"})
        self._responder(200, {"ok": True})

    # -- tráfego de fundo de /doacao-trafego, gravado em requisicoes

    def _pulso(self):
        self.estado.registrar("requisicoes", {"caminho": "/api/pulso", "metodo": self.command})
        self._responder(200, {"ok": True})

    def _novidades(self):
        """Pedido longo: registrado na chegada, respondido só depois de ms milissegundos."""
        ms = self._parametro_ms(urlsplit(self.path).query, NOVIDADES_PADRAO_MS)
        self.estado.registrar("requisicoes", {"caminho": "/api/novidades", "metodo": self.command})
        time.sleep(ms / 1000)
        self._responder(200, {"novidades": []})

    def _receber_analitico(self):
        # O beacon manda o que quiser; só a chegada conta.
        self._ler_corpo()
        self.estado.registrar("requisicoes", {"caminho": "/api/analitico", "metodo": self.command})
        self._responder(200, {"ok": True})

    def _listar_doacoes(self):
        self._responder(200, {"doacoes": self.estado.copia("doacoes")})

    def _listar_eventos(self):
        self._responder(200, {"eventos": self.estado.copia("eventos")})

    def _listar_requisicoes(self):
        self._responder(200, {"requisicoes": self.estado.copia("requisicoes")})

    def _reset(self):
        self._ler_corpo(obrigatorio=False)
        self.estado.limpar()
        self.server.inicio_atual = self.server.inicio
        self._responder(200, {"ok": True})

    def _definir_inicio(self):
        """{"caminho": "/doacao"}: a raiz passa a servir essa página; null volta ao índice."""
        dados = self._ler_json()
        caminho = dados.get("caminho") if isinstance(dados, dict) else None
        if caminho is not None and caminho not in PAGINAS:
            raise RequisicaoInvalida(400, "\"caminho\" deve ser uma das páginas do portal")
        self.server.inicio_atual = caminho
        self._responder(200, {"ok": True})

    # -- página lenta

    @staticmethod
    def _parametro_inteiro(consulta, nome, padrao, maximo, minimo=0):
        valores = parse_qs(consulta, keep_blank_values=True).get(nome)
        if not valores:
            return padrao
        texto = valores[0]
        if not (texto.isascii() and texto.isdigit()) or not minimo <= int(texto) <= maximo:
            raise RequisicaoInvalida(
                400, f"\"{nome}\" deve ser um inteiro entre {minimo} e {maximo}")
        return int(texto)

    @classmethod
    def _parametro_ms(cls, consulta, padrao):
        return cls._parametro_inteiro(consulta, "ms", padrao, LENTA_MAX_MS)

    def _pagina_lenta(self, consulta, caminho):
        ms = self._parametro_ms(consulta, LENTA_PADRAO_MS)
        self.estado.registrar("requisicoes", {"caminho": caminho, "metodo": self.command})
        inicio, imagens, fim = _lenta_partes(ms)
        # Sem Content-Length: o corpo vai aos poucos e termina ao fechar.
        self.send_response(200)
        self.send_header("Content-Type", HTML_TIPO)
        self.send_header("Cache-Control", "no-store")
        self.send_header("Connection", "close")
        self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        t0 = time.monotonic()
        self.wfile.write(inicio)
        # A imagem n entra em (n-1)/N do tempo e demora 1/N: termina em n/N.
        for n, tag in enumerate(imagens):
            espera = t0 + n * ms / 1000 / LENTA_IMAGENS - time.monotonic()
            if espera > 0:
                time.sleep(espera)
            self.wfile.write(tag)
        self.wfile.write(fim)

    def _espera(self, consulta, caminho):
        """Nada chega antes de ms milissegundos, nem os cabeçalhos."""
        ms = self._parametro_ms(consulta, ESPERA_PADRAO_MS)
        self.estado.registrar("requisicoes", {"caminho": caminho, "metodo": self.command})
        time.sleep(ms / 1000)
        corpo = _documento("Resposta demorada", "\n".join([
            _navegacao(INICIO), "<h1>Resposta demorada</h1>",
            f"<p>O primeiro byte desta página saiu depois de {ms} ms.</p>"])).encode("utf-8")
        self._enviar(200, corpo, HTML_TIPO)

    def _anexo(self, caminho):
        nome = caminho[len("/anexo/"):]
        tipo, anexo = ANEXOS[nome]
        self.estado.registrar("requisicoes", {"caminho": caminho, "metodo": self.command})
        extras = [("Content-Disposition", f"attachment; filename=\"{nome}\"")] if anexo else []
        self._enviar(200, f"Conteúdo de {nome}, que nunca deve ir para o disco.\n".encode("utf-8"),
                     tipo, extras=extras)

    def _imagem_lenta(self, consulta):
        valores = parse_qs(consulta, keep_blank_values=True).get("n", [""])
        texto = valores[0]
        if not (texto.isascii() and texto.isdigit()) or not 1 <= int(texto) <= LENTA_IMAGENS:
            raise RequisicaoInvalida(400, f"\"n\" deve ser um inteiro entre 1 e {LENTA_IMAGENS}")
        ms = self._parametro_ms(consulta, 0)
        if self.command != "HEAD" and ms:
            time.sleep(ms / 1000 / LENTA_IMAGENS)
        self._enviar(200, IMAGENS[int(texto)], "image/png")


    def _recurso_lento(self, consulta):
        """Uma imagem que só sai depois de ms milissegundos."""
        ms = self._parametro_ms(consulta, 0)
        if self.command != "HEAD":
            time.sleep(ms / 1000)
        self._enviar(200, IMAGENS[1], "image/png")


class Servidor(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, endereco, atraso_ms, inicio=None):
        self.estado = Estado()
        self.atraso_ms = atraso_ms
        self.inicio = inicio
        self.inicio_atual = inicio
        # Uma porta presa sem escutar: o núcleo recusa cada conexão, e nenhum outro programa a
        # toma enquanto o portal vive. É para onde /doacao-sem-conexao envia o formulário.
        self.soquete_fechado = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            self.soquete_fechado.bind(("127.0.0.1", 0))
            self.porta_fechada = self.soquete_fechado.getsockname()[1]
            super().__init__(endereco, Manipulador)
        except BaseException:
            self.soquete_fechado.close()
            raise

    def server_close(self):
        super().server_close()
        self.soquete_fechado.close()

    def server_bind(self):
        # HTTPServer.server_bind chamaria getfqdn(), que pode travar sem DNS.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def handle_error(self, request, client_address):
        erro = sys.exc_info()[1]
        if isinstance(erro, (ConnectionError, TimeoutError)):
            return
        super().handle_error(request, client_address)


class Servidor6(Servidor):
    address_family = socket.AF_INET6


# ---------------------------------------------------------------- linha de comando

def _endereco_loopback(texto):
    if texto == "localhost":
        return "127.0.0.1"
    try:
        endereco = ipaddress.ip_address(texto.strip("[]"))
    except ValueError:
        endereco = None
    if endereco is None or not endereco.is_loopback:
        raise ValueError(texto)
    return str(endereco)


def _argumentos(argv):
    analisador = argparse.ArgumentParser(
        prog="portal.py",
        description="Portal de demonstração servido em loopback.")
    analisador.add_argument("--port", type=int, default=PORTA_PADRAO,
                            help=f"porta TCP (0 escolhe uma livre; padrão {PORTA_PADRAO})")
    analisador.add_argument("--delay-ms", type=int, default=ATRASO_PADRAO_MS,
                            help=f"atraso da resposta a POST /api/doacoes (padrão {ATRASO_PADRAO_MS})")
    analisador.add_argument("--inicio", default=None, metavar="CAMINHO",
                            help="página que a raiz serve, como a página inicial de outro "
                                 "programa (padrão: o índice)")
    analisador.add_argument("--host", default="127.0.0.1",
                            help="endereço de loopback onde escutar (padrão 127.0.0.1)")
    args = analisador.parse_args(argv)
    try:
        args.host = _endereco_loopback(args.host)
    except ValueError:
        analisador.error(f"--host deve ser um endereço de loopback (127.0.0.1, ::1 ou localhost),"
                         f" não {args.host!r}")
    if not 0 <= args.port <= 65535:
        analisador.error("--port deve estar entre 0 e 65535")
    if not 0 <= args.delay_ms <= ATRASO_MAX_MS:
        analisador.error(f"--delay-ms deve estar entre 0 e {ATRASO_MAX_MS}")
    if args.inicio is not None and args.inicio not in PAGINAS:
        analisador.error(f"--inicio deve ser uma das páginas do portal, não {args.inicio!r}")
    return args


# BaseException: serve_forever engole Exception vinda de process_request, e
# um sinal nesse instante seria perdido.
class _Parar(BaseException):
    pass


def _parar(signum, frame):
    raise _Parar()


def main(argv=None):
    args = _argumentos(argv)
    classe = Servidor6 if ":" in args.host else Servidor
    try:
        servidor = classe((args.host, args.port), args.delay_ms, args.inicio)
    except OSError as erro:
        motivo = ("a porta já está em uso" if erro.errno == errno.EADDRINUSE
                  else (erro.strerror or str(erro)))
        print(f"portal.py: não foi possível escutar em {args.host}:{args.port}: {motivo}",
              file=sys.stderr)
        return 1

    host, porta = servidor.server_address[:2]
    url_host = f"[{host}]" if ":" in host else host
    try:
        signal.signal(signal.SIGTERM, _parar)
        signal.signal(signal.SIGINT, _parar)
        print(f"listening on http://{url_host}:{porta}/", flush=True)
        servidor.serve_forever(poll_interval=0.25)
    except _Parar:
        pass
    finally:
        servidor.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
