"""Páginas do portal de demonstração: o HTML e os scripts de cada uma, e as funções que montam
as que dependem do pedido. Quem serve o quê está em variantes.py.
"""

import html
import json
import struct
import time
import zlib

from nucleo import LIMITE_MAX, Resposta, arquivo

LENTA_PADRAO_MS = 2500
LENTA_IMAGENS = 8
ESPERA_PADRAO_MS = 3000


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
    # O controle de navegador do Windows só dá às páginas o modo de documento mais novo (o 11)
    # quando elas o pedem.
    return ("<!DOCTYPE html>\n<html lang=\"pt\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            f"{extra}{linha_titulo}<link rel=\"icon\" href=\"data:,\">\n"
            f"<style>{ESTILO}</style>\n</head>\n")


def _documento(titulo, corpo, cabeca_extra=""):
    return f"{_cabeca(titulo, cabeca_extra)}<body>\n{corpo}\n</body>\n</html>\n"


def _navegacao(*destinos):
    return "<nav>" + "".join(f"<a href=\"{href}\">{texto}</a>" for href, texto in destinos) + "</nav>"


INICIO = ("/", "Início")

# Onde não há fetch nem Promise (o controle de navegador do Windows, mesmo no modo mais novo),
# os pedidos vão por XMLHttpRequest, numa fila própria, na mesma ordem.
_FILA_XHR = """
function filaXhr() {
  var pendentes = [], ocupada = false;
  function proximo() {
    if (ocupada || pendentes.length === 0) { return; }
    ocupada = true;
    var item = pendentes.shift(), pedido = new XMLHttpRequest();
    pedido.onreadystatechange = function () {
      if (pedido.readyState !== 4) { return; }
      ocupada = false;
      item.fim(pedido.status);
      proximo();
    };
    pedido.open("POST", item.url, true);
    pedido.setRequestHeader("Content-Type", "application/json");
    pedido.send(JSON.stringify(item.dados));
  }
  return function (url, dados, fim) {
    pendentes.push({url: url, dados: dados, fim: fim});
    proximo();
  };
}
"""

# Uma única fila de promessas: o servidor recebe os POSTs na ordem da página.
SCRIPT_DOACAO = """<script>
(function () {
  "use strict";""" + _FILA_XHR + """  var campo = document.getElementById("chaveAcesso");
  var botao = document.getElementById("btnDoarDocumento");
  var lista = document.getElementById("documentosDoados");
  var contador = document.getElementById("contadorCliques");
  var cliques = 0;
  var porXhr = typeof fetch === "function" && typeof Promise === "function" ? null
               : filaXhr();
  var fila = porXhr ? null : Promise.resolve();

  function enviar(url, dados, aoResponder) {
    if (porXhr) {
      porXhr(url, dados, function (status) {
        aoResponder(status === 0 ? "falhou (rede)" : status >= 200 && status < 300 ? "recebido"
                    : "recusado (" + status + ")");
      });
      return;
    }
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

def pagina_inicial(links, extra=""):
    """O índice: um link por (caminho, texto), na ordem dada, e `extra` depois deles."""
    return _documento("Portal de demonstração", "\n".join([
        "<h1>Portal de demonstração</h1>",
        "<p>Site fictício, servido só em loopback, para demonstração e testes.</p>",
        "<ul>",
        *(f"<li><a href=\"{caminho}\">{texto}</a></li>" for caminho, texto in links),
        "</ul>",
        extra,
    ]))


DOACAO = _documento("Doação de documentos", "\n".join([
    _navegacao(INICIO),
    "<h1>Doação de documentos</h1>",
    "<label for=\"chaveAcesso\">Chave de acesso</label>",
    "<input id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\" autofocus"
    " inputmode=\"numeric\">",
    _BOTAO,
    _LISTA,
    SCRIPT_DOACAO,
]))
DOACAO_SEM_CAMPO = _documento("Doação sem campo", "\n".join([
    _navegacao(INICIO),
    "<h1>Doação sem campo</h1>",
    "<p>Esta página tem o botão de doação, mas nenhum campo de chave.</p>",
    _BOTAO,
    _LISTA,
    SCRIPT_DOACAO,
]))
SEM_TITULO = _documento(None, "\n".join([
    _navegacao(INICIO),
    "<h1>Página sem título</h1>",
    "<p>Esta página não tem elemento de título.</p>",
]))
QUADROS = _documento("Quadros", "\n".join([
    _navegacao(INICIO),
    "<h1>Quadros</h1>",
    "<iframe src=\"/quadro-interno\" width=\"480\" height=\"160\" title=\"Quadro interno\"></iframe>",
]))
QUADRO_INTERNO = _documento("Quadro interno", "<p>Conteúdo do quadro interno.</p>")
# Uma página de doação com um segundo campo num quadro do mesmo site.
DOACAO_COM_QUADRO = _documento("Doação com quadro", "\n".join([
    _navegacao(INICIO),
    "<h1>Doação com quadro</h1>",
    "<label for=\"chaveAcesso\">Chave de acesso</label>",
    "<input id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\" autofocus"
    " inputmode=\"numeric\">",
    _BOTAO,
    "<iframe src=\"/quadro-campo\" width=\"480\" height=\"120\" title=\"Observação\"></iframe>",
    _LISTA,
    SCRIPT_DOACAO,
]))
QUADRO_CAMPO = _documento("Observação", "\n".join([
    "<label for=\"observacao\">Observação</label>",
    "<input id=\"observacao\" name=\"observacao\" autocomplete=\"off\">",
]))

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
DOACAO_COM_LISTA = _doacao_com("Doação com lista", _LISTA_TIPOS, _SCRIPT_ESCOLHA)

# O clique abre, além da doação, uma janela com o endereço dado em ?alvo=; com
# ?quando=tecla, quem a abre é o Enter no campo, no tratador de teclas da própria página.
DOACAO_COM_JANELA = _doacao_com("Doação com janela", "", """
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
DOACAO_ESPERA_COM_LISTA = _doacao_com("Doação que espera, com lista", _LISTA_TIPOS,
                                                   _SCRIPT_ESCOLHA + """
// Cada clique fica registrado, mesmo com a página de saída: um beacon sobrevive a ela.
document.getElementById("btnDoarDocumento").addEventListener("click", function () {
  navigator.sendBeacon("/api/eventos", new Blob([JSON.stringify({tipo: "clique"})],
                                                {type: "application/json"}));
  setTimeout(function () { location.href = "/espera?ms=45000"; }, 0);
});""")

# O clique prende a página num laço sem fim: ela nunca mais responde.
DOACAO_TRAVADA = _doacao_com("Doação travada", "", """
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
ANEXO_OCULTO = _documento("Anexo oculto", "\n".join([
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

BENCH = _documento("Bancada de medição", "\n".join([
    _navegacao(INICIO),
    "<h1>Bancada de medição</h1>",
    "<label for=\"chaveAcesso\">Chave de acesso</label>",
    "<input id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\" autofocus"
    " inputmode=\"numeric\">",
    _BOTAO,
    SCRIPT_BANCADA,
]))

# Página da bancada de digitação (bench/peers, bench/keystroke_profile): o campo e o botão de
# /bench. Anota o instante de cada evento input do campo e toma a chave no clique (uma doação)
# ou, quando nada doou, no Enter da própria página; nos dois casos manda a /api/eventos, um POST
# por chave, pela mesma fila:
#   {"tipo": "tecla", "fonte": "clique"|"enter", "chave", "t_page", "entradas", "instantes"}
# e, uma vez ao carregar, {"tipo": "relogio", "passo_ns"} como /bench.
SCRIPT_BANCADA_TECLAS = """<script>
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

BENCH_TECLAS = _documento("Bancada de digitação", "\n".join([
    _navegacao(INICIO),
    "<h1>Bancada de digitação</h1>",
    "<label for=\"chaveAcesso\">Chave de acesso</label>",
    "<input id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\" autofocus"
    " inputmode=\"numeric\">",
    _BOTAO,
    SCRIPT_BANCADA_TECLAS,
]))

# Isolada entre origens, a página recebe do navegador um relógio mais fino que o
# milissegundo de costume.
ISOLADA = (("Cross-Origin-Opener-Policy", "same-origin"),
           ("Cross-Origin-Embedder-Policy", "require-corp"))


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
  var dados = JSON.stringify({chave: chave, clique: 0});
  if (!navigator.sendBeacon) {
    // Sem beacon, um pedido síncrono: termina antes de a página ir embora.
    var pedido = new XMLHttpRequest();
    pedido.open("POST", "/api/doacoes", false);
    pedido.setRequestHeader("Content-Type", "application/json");
    pedido.send(dados);
    return;
  }
  navigator.sendBeacon("/api/doacoes", new Blob([dados], {type: "application/json"}));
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


DOACAO_NAVEGA = _pagina_variante("Doação que navega", "\n".join([
    "<label for=\"chaveAcesso\">Chave de acesso</label>", _CAMPO, _BOTAO,
    """<script>
document.getElementById("btnDoarDocumento").addEventListener("click", function () {
  var campo = document.getElementById("chaveAcesso");
  location.href = "/doacao-navega/doar?chave=" + encodeURIComponent(campo.value);
});
</script>"""]))

DOACAO_RECARREGA = _pagina_variante("Doação que recarrega", "\n".join([
    "<label for=\"chaveAcesso\">Chave de acesso</label>", _CAMPO, _BOTAO, _SCRIPT_BEACON,
    """<script>
document.getElementById("btnDoarDocumento").addEventListener("click", function () {
  doarPorBeacon(document.getElementById("chaveAcesso").value);
  location.reload();
});
</script>"""]))

DOACAO_ALERTA = _pagina_variante("Doação com aviso", "\n".join([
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
DOACAO_PARCIAL = _pagina_variante("Doação com atualização parcial", "\n".join([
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
DOACAO_TRAVA = _pagina_variante("Doação que espera o servidor", "\n".join([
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


DOACAO_REESCREVE = _reescrita()


# Uma página que se vigia, como faria a equipe de segurança de um portal: política de
# conteúdo estrita com endereço de relatório, observadores do próprio documento e ouvintes em
# fase de captura. Depois de cada doação (e de novo um pouco depois) envia o que viu a
# /api/eventos como {"tipo": "vigia", ...}: nós que não fez, cargas de elementos que não fez,
# violações da política, quadros, entradas de histórico, pedidos que não fez, e os eventos de
# digitação (teclas de dígito, beforeinput e input) do campo.
CABECALHOS_DOACAO_VIGIADA = (
    ("Content-Security-Policy",
     "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline';"
     " report-uri /api/relatorios-csp"),
)
DOACAO_VIGIADA = _pagina_variante("Doação vigiada", "\n".join([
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
DOACAO_ESTADO = _pagina_variante("Doação com estado", "\n".join([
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
AVISOS_PADRAO = 20
AVISOS_MAX = 1000
PULSO_MS = 500
ANALITICO_MS = 2000
FOCO_MS = 30

# Fila das doações feitas por fetch: o servidor as recebe na ordem dos cliques.
_SCRIPT_FILA = """<script>""" + _FILA_XHR + """
var doarPorXhr = typeof fetch === "function" && typeof Promise === "function" ? null : filaXhr();
var filaDeDoacoes = doarPorXhr ? null : Promise.resolve();
function doarNaFila(url, chave, aoResponder) {
  if (doarPorXhr) {
    doarPorXhr(url, {chave: chave, clique: 0}, function (status) {
      if (status !== 0) { aoResponder(); }
    });
    return;
  }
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


DOACAO_BUSCA_NAVEGA = _pagina_variante("Doação que envia e navega", "\n".join([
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


DOACAO_BUSCA_REFAZ = _pagina_redesenhada("Doação que envia e refaz o formulário", _js(
    """  function ligar() {
    document.getElementById("btnDoarDocumento").addEventListener("click", function () {
      doarNaFila(@url@, document.getElementById("chaveAcesso").value, redesenhar);
    });
  }""", url=f"/api/doacoes?ms={RESPOSTA_DEMORADA_MS}"))

# A chave é lida no clique; nada vai ao servidor antes do disparo do temporizador.
DOACAO_TEMPORIZADOR = _pagina_redesenhada("Doação com temporizador", _js(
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
DOACAO_XHR_LIMPA = _pagina_variante("Doação que limpa o campo na resposta", "\n".join([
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
DOACAO_RECIBO_ANEXO = _doacao_com("Doação com recibo para baixar", "",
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

DOACAO_RECIBO_JANELA = _doacao_com("Doação com janela de recibo", "",
                                               _SCRIPT_CHAVE_DO_CLIQUE + """
aoDoar(function (chave) {
  window.open("/recibo?chave=" + encodeURIComponent(chave));
});""")

# O recibo impresso como muitos portais o fazem: uma janela vazia, o recibo escrito nela pelo
# script, print() e close(). Quando print() volta, a página relata em /api/eventos.
DOACAO_RECIBO_IMPRESSO = _doacao_com("Doação com recibo impresso", _SCRIPT_RELATO,
                                     _SCRIPT_CHAVE_DO_CLIQUE + """
function escapar(texto) {
  return String(texto).replace(/[&<>"']/g, function (c) { return "&#" + c.charCodeAt(0) + ";"; });
}
aoDoar(function (chave) {
  var janela = window.open("");
  if (!janela) { relatar({tipo: "recibo-recusado", chave: chave}); return; }
  janela.document.write("<!DOCTYPE html><html lang='pt-BR'><head><meta charset='utf-8'>" +
    "<title>Recibo impresso</title></head><body><p>Recibo da doação do documento " +
    "<span id='chaveRecibo'>" + escapar(chave) + "</span>.</p></body></html>");
  janela.document.close();
  janela.print();
  relatar({tipo: "recibo-impresso", chave: chave});
  janela.close();
});""")

# Depois do clique, o foco vai à observação e volta ao campo da chave; cada passo é relatado
# com o elemento que de fato ficou com o foco.
DOACAO_OBSERVACAO = _doacao_com("Doação com observação", "\n".join([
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
DOACAO_CAMPO_OCULTO = _doacao_com(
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
DOACAO_ENTER_DA_PAGINA = _pagina_variante("Doação com Enter da página", "\n".join([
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
DOACAO_CAMPO_LEITURA = _doacao_com("Doação com campo somente leitura", "\n".join([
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


def pagina_numerada(n):
    outras = [(f"/pagina/{m}", f"Página {m}") for m in (1, 2, 3) if m != n]
    return _documento(f"Página {n}", "\n".join([
        _navegacao(INICIO, *outras),
        f"<h1>Página {n}</h1>",
        f"<p>Conteúdo da página {n}.</p>",
    ]))


# ---------------------------------------------------------------- páginas que demoram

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


def _aos_poucos(ms):
    inicio, imagens, fim = _lenta_partes(ms)
    t0 = time.monotonic()
    yield inicio
    # A imagem n entra em (n-1)/N do tempo e demora 1/N: termina em n/N.
    for n, tag in enumerate(imagens):
        espera = t0 + n * ms / 1000 / LENTA_IMAGENS - time.monotonic()
        if espera > 0:
            time.sleep(espera)
        yield tag
    yield fim


def pagina_lenta(ms):
    """A página chega aos poucos: o início na hora, depois uma imagem a cada ms/N."""
    return Resposta(corpo=_aos_poucos(ms))


def imagem(n):
    return Resposta(corpo=IMAGENS[n], tipo="image/png")


def pagina_espera(ms):
    return _documento("Resposta demorada", "\n".join([
        _navegacao(INICIO), "<h1>Resposta demorada</h1>",
        f"<p>O primeiro byte desta página saiu depois de {ms} ms.</p>"]))


def anexo(nome):
    """Um dos ANEXOS; os que não são anexo declarado chegam só com o tipo."""
    tipo, e_anexo = ANEXOS[nome]
    corpo = f"Conteúdo de {nome}, que nunca deve ir para o disco.\n".encode("utf-8")
    if e_anexo:
        return arquivo(nome, corpo, tipo)
    return Resposta(corpo=corpo, tipo=tipo)


def recibo_anexo(chave):
    return arquivo(f"recibo-{chave}.txt",
                   f"Recibo da doação do documento {chave}.\n".encode("utf-8"))
