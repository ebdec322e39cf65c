"""O espaço de combinações: uma página de doação montada a partir de uma combinação de eixos.

Cada eixo é uma tabela pequena de valores; `/espaco?EIXO=VALOR&...` serve a página da
combinação, e todo envio dela (por qualquer caminho) vai a `/espaco/enviar?...`, que grava o que
chegou em `recebidas` e responde como a combinação diz. Um eixo omitido fica no primeiro valor.
As linhas da tabela do portal estão em ESPACO, no fim; variantes.py as inclui.
"""

import base64
import binascii
import hmac
import html
import time
from dataclasses import dataclass, replace
from urllib.parse import parse_qs, urlencode

from nucleo import JSON_TIPO, RequisicaoInvalida, Resposta, Variante, _json
from paginas import ANALITICO_MS, PULSO_MS, _documento, _js, _navegacao, INICIO

CHAVE_TAMANHO = 44
# A resposta lenta de "uma em dez": a terceira, a décima terceira... de cada combinação.
UMA_EM_DEZ_MS = 9000
UMA_EM_DEZ_POSICAO = 3
NADA_MS = 45000
RECARGA_MS = 700
# "Um momento depois": uma tarefa seguinte, como o efeito de um quadro de componentes; uma
# pessoa digitando não perde teclas nesse intervalo.
FOCO_DEPOIS_MS = 0
DEBOUNCE_MS = 150
CAPTCHA_CODIGO = "4712"
REGIAO = "Portal de demonstração"


# ---------------------------------------------------------------- os eixos

@dataclass(frozen=True)
class Eixo:
    nome: str
    descricao: str
    valores: tuple  # (valor, descrição)

    def nomes(self):
        return [v for v, _ in self.valores]

    @property
    def padrao(self):
        return self.valores[0][0]


ENVIOS_POR_FORMULARIO = ("submit", "imagem", "quadro", "link")
PAINEIS = ("painel", "painel-50", "painel-1000", "painel-eco", "painel-eco-50", "painel-eco-1000")

EIXOS = (
    Eixo("envio", "como o clique envia", (
        ("submit", "formulário enviado pelo botão submit"),
        ("imagem", "formulário enviado por um botão de imagem (<input type=image>)"),
        ("xhr", "o tratador de clique do botão manda por XMLHttpRequest"),
        ("fetch", "o tratador de clique do botão manda por fetch"),
        ("submissao", "o tratador de submit do formulário cancela o envio e manda por fetch"),
        ("enter", "o tratador de keydown do próprio campo manda no Enter; o botão também manda"),
        ("quadro", "form.submit() para um quadro oculto; a página fica"),
        ("link", "um link com cara de botão leva a chave no endereço (GET)"),
        ("painel", "painel de atualização parcial: o formulário todo por XHR, o painel trocado"
                   " pelo da resposta na hora"),
        ("painel-50", "painel trocado 50 ms depois da resposta"),
        ("painel-1000", "painel trocado 1 s depois da resposta"),
        ("painel-eco", "painel trocado na hora; a resposta devolve a chave no campo novo"),
        ("painel-eco-50", "painel com eco, trocado 50 ms depois da resposta"),
        ("painel-eco-1000", "painel com eco, trocado 1 s depois da resposta"),
    )),
    Eixo("resposta", "o que responde ao envio", (
        ("formulario", "o formulário de novo, com o aviso da doação"),
        ("mantida", "o formulário com a chave mantida: a validação da página a recusou"),
        ("redireciona", "303 para um formulário novo"),
        ("substitui", "uma página que se troca por script (location.replace)"),
        ("innerhtml", "a vista refeita no lugar por innerHTML (envio por script)"),
        ("pushstate", "a vista refeita no lugar, com history.pushState (envio por script)"),
        ("texto", "um arquivo text/plain, sem anexo"),
        ("texto-anexo", "um arquivo text/plain com Content-Disposition: attachment"),
        ("pdf", "um PDF, sem anexo"),
        ("pdf-anexo", "um PDF com Content-Disposition: attachment"),
        ("binario", "application/octet-stream, sem anexo"),
        ("binario-anexo", "application/octet-stream com Content-Disposition: attachment"),
        ("vazia", "204, sem conteúdo"),
        ("erro-500", "500 com uma página de erro"),
        ("erro-429", "429 com uma página de erro e Retry-After"),
        ("erro-503", "503 com uma página de erro e Retry-After"),
        ("entrar", "uma página de entrada, sem o campo (a sessão expirou)"),
        ("captcha", "uma caixa de verificação, sem o campo"),
        ("pagina-erro", "uma página de erro com 200, sem o campo"),
        ("reset", "a conexão derrubada (reset), sem resposta"),
        ("nada", f"nada por {NADA_MS // 1000} s, depois a conexão fechada"),
    )),
    Eixo("quando", "quanto a resposta demora, depois de gravado o envio (ms)", (
        ("0", "na hora"), ("50", "50 ms"), ("300", "300 ms"), ("1500", "1,5 s"),
        ("9000", "9 s"), ("20000", "20 s"),
        ("um-em-dez", f"na hora, menos o envio {UMA_EM_DEZ_POSICAO} de cada dez da combinação,"
                      f" que demora {UMA_EM_DEZ_MS} ms"),
    )),
    Eixo("campo", "o que a página faz com o campo", (
        ("livre", "deixado como está"),
        ("limpo", "limpo logo depois do clique"),
        ("limpo-50", "limpo 50 ms depois do clique"),
        ("limpo-1000", "limpo 1050 ms depois do clique"),
        ("desativado", "desativado enquanto o envio corre"),
        ("refeito-tecla", "refeito a cada tecla, o foco de volta na hora"),
        ("refeito-tecla-depois", "refeito a cada tecla, o foco de volta numa tarefa seguinte"),
        ("refeito-resposta", "refeito a cada resposta (ou carga da página), o foco de volta na"
                             " hora"),
        ("refeito-resposta-depois", "refeito a cada resposta, o foco de volta numa tarefa"
                                    " seguinte"),
        ("isca", "um campo somente leitura antes dele"),
        ("mascara", "uma máscara que põe um espaço a cada 4 dígitos"),
        ("limites", f"maxlength={CHAVE_TAMANHO} e pattern de {CHAVE_TAMANHO} dígitos"),
        ("foco-fora", "o foco vai para uma caixa de busca depois da resposta"),
        ("recarrega", f"a página se recarrega (pelo seu endereço) a cada {RECARGA_MS} ms"),
    )),
    Eixo("modelo", "o que o botão manda: o campo, ou um modelo que segue o campo", (
        ("nenhum", "o valor do campo"),
        ("input", "um modelo atualizado no evento input"),
        ("change", "um modelo atualizado no evento change"),
    )),
    Eixo("botao", "quando o botão está ativo", (
        ("ativo", "sempre"),
        ("valido", f"desativado até o campo ter {CHAVE_TAMANHO} dígitos; ativado na hora"),
        ("valido-150", f"desativado até o campo ser válido; ativado depois de {DEBOUNCE_MS} ms"
                       " sem mudança"),
    )),
    Eixo("validacao", "a verificação da própria página antes de enviar", (
        ("nenhuma", "nenhuma"),
        ("digito", "confere o dígito verificador; recusa com um erro ao lado do campo, sem"
                   " pedido"),
    )),
    Eixo("captcha", "uma caixa de verificação no lugar do formulário depois de N doações aceitas", (
        ("nunca", "nunca"), ("1", "depois de 1"), ("2", "depois de 2"), ("5", "depois de 5"),
    )),
    Eixo("acesso", "o acesso à página", (
        ("livre", "livre"),
        ("basica", "autenticação HTTP básica antes da página e dos envios"),
    )),
    Eixo("extra", "o que mais a página faz", (
        ("nenhum", "nada"),
        ("alerta", "um alert depois da resposta"),
        ("confirma", "um confirm depois da resposta"),
        ("aviso", "um aviso flutuante depois da resposta"),
        ("lista", "uma lista de seleção antes do campo"),
        ("trafego", f"tráfego de fundo: GET /api/pulso a cada {PULSO_MS} ms e um beacon a cada"
                    f" {ANALITICO_MS} ms"),
    )),
)
POR_NOME = {eixo.nome: eixo for eixo in EIXOS}

# Pares que não se combinam, com o motivo: a rota responde 400 e /api/espaco os lista.
_FORMULARIO_POR_SCRIPT = "a vista refeita no lugar é de envio por script"
EXCLUIDOS = (
    *((("envio", envio), ("resposta", resposta), _FORMULARIO_POR_SCRIPT)
      for envio in ENVIOS_POR_FORMULARIO for resposta in ("innerhtml", "pushstate")),
    *((("envio", painel), ("resposta", resposta), "o painel já é a sua própria vista refeita")
      for painel in PAINEIS for resposta in ("innerhtml", "pushstate")),
    *((("envio", envio), ("modelo", modelo), "o modelo é de envio por script de uma chave só")
      for envio in ENVIOS_POR_FORMULARIO + PAINEIS for modelo in ("input", "change")),
    *((("envio", "link"), ("botao", botao), "um link não se desativa")
      for botao in ("valido", "valido-150")),
)


def _exclusao(combinacao):
    for (eixo_a, valor_a), (eixo_b, valor_b), motivo in EXCLUIDOS:
        if combinacao[eixo_a] == valor_a and combinacao[eixo_b] == valor_b:
            return f"{eixo_a}={valor_a} com {eixo_b}={valor_b}: {motivo}"
    return None


def ler_combinacao(consulta, permitidos=()):
    """A combinação da consulta (todos os eixos, os omitidos no primeiro valor); 400 para eixo
    ou valor desconhecido, eixo repetido ou par excluído. `permitidos`: outros nomes aceitos."""
    dados = parse_qs(consulta, keep_blank_values=True)
    combinacao = {eixo.nome: eixo.padrao for eixo in EIXOS}
    for nome, valores in dados.items():
        if nome in permitidos:
            continue
        eixo = POR_NOME.get(nome)
        if eixo is None:
            raise RequisicaoInvalida(400, f"eixo desconhecido: {nome[:40]!r}")
        if len(valores) > 1:
            raise RequisicaoInvalida(400, f"o eixo {nome} aparece mais de uma vez")
        if valores[0] not in eixo.nomes():
            raise RequisicaoInvalida(
                400, f"{nome} deve ser um de: {', '.join(eixo.nomes())}")
        combinacao[nome] = valores[0]
    motivo = _exclusao(combinacao)
    if motivo:
        raise RequisicaoInvalida(400, f"combinação excluída: {motivo}")
    return combinacao


def canonica(combinacao):
    """A consulta da combinação: os eixos fora do primeiro valor, na ordem de EIXOS."""
    return urlencode([(e.nome, combinacao[e.nome]) for e in EIXOS
                      if combinacao[e.nome] != e.padrao])


def _com(caminho, combinacao):
    consulta = canonica(combinacao)
    return f"{caminho}?{consulta}" if consulta else caminho


def chave_valida(chave):
    """44 dígitos ASCII, o último a soma dos outros módulo 10."""
    return (len(chave) == CHAVE_TAMANHO and chave.isascii() and chave.isdigit()
            and sum(int(d) for d in chave[:-1]) % 10 == int(chave[-1]))


# ---------------------------------------------------------------- o que responde

@dataclass(frozen=True)
class Desfecho:
    """O que o portal responde a um envio de chave válida: status, se doou, o motivo gravado."""
    codigo: int
    aceita: bool
    motivo: str


DESFECHOS = {
    "formulario": Desfecho(200, True, "doada"),
    "mantida": Desfecho(200, False, "recusada"),
    "redireciona": Desfecho(303, True, "doada"),
    "substitui": Desfecho(200, True, "doada"),
    "innerhtml": Desfecho(200, True, "doada"),
    "pushstate": Desfecho(200, True, "doada"),
    **{nome: Desfecho(200, True, "doada")
       for nome in ("texto", "texto-anexo", "pdf", "pdf-anexo", "binario", "binario-anexo")},
    "vazia": Desfecho(204, True, "doada"),
    "erro-500": Desfecho(500, False, "erro-500"),
    "erro-429": Desfecho(429, False, "erro-429"),
    "erro-503": Desfecho(503, False, "erro-503"),
    "entrar": Desfecho(200, False, "sessao-expirada"),
    "captcha": Desfecho(200, False, "captcha"),
    "pagina-erro": Desfecho(200, False, "erro"),
    "reset": Desfecho(0, False, "conexao-cortada"),
    "nada": Desfecho(0, False, "sem-resposta"),
}

# tipo, extensão; o corpo leva a chave.
ARQUIVOS = {
    "texto": ("text/plain; charset=utf-8", "txt"),
    "pdf": ("application/pdf", "pdf"),
    "binario": ("application/octet-stream", "bin"),
}

ERROS = {
    "erro-500": ("Erro interno", "O servidor encontrou um erro e não concluiu a doação.", ()),
    "erro-429": ("Muitos pedidos", "Pedidos demais em pouco tempo; espere um pouco.",
                 (("Retry-After", "2"),)),
    "erro-503": ("Serviço indisponível", "O serviço está em manutenção; tente mais tarde.",
                 (("Retry-After", "5"),)),
}


def _pdf(chave):
    """Um PDF mínimo de uma página com o texto do recibo."""
    texto = f"Recibo da doacao do documento {chave}"
    fluxo = f"BT /F1 12 Tf 40 780 Td ({texto}) Tj ET".encode("ascii")
    objetos = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(fluxo) + fluxo + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    saida = bytearray(b"%PDF-1.4\n")
    posicoes = []
    for n, objeto in enumerate(objetos, 1):
        posicoes.append(len(saida))
        saida += b"%d 0 obj\n" % n + objeto + b"\nendobj\n"
    xref = len(saida)
    saida += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objetos) + 1)
    saida += b"".join(b"%010d 00000 n \n" % p for p in posicoes)
    saida += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objetos) + 1, xref)
    return bytes(saida)


def _arquivo(resposta, chave):
    nome = resposta.removesuffix("-anexo")
    tipo, extensao = ARQUIVOS[nome]
    corpo = _pdf(chave) if nome == "pdf" else \
        f"Recibo da doação do documento {chave}.\n".encode("utf-8")
    cabecalhos = ()
    if resposta.endswith("-anexo"):
        cabecalhos = (("Content-Disposition", f"attachment; filename=\"recibo-{chave}.{extensao}\""),)
    return Resposta(200, corpo, tipo, cabecalhos)


# ---------------------------------------------------------------- as páginas

_ESTILO_ESPACO = """<style>
.erro{color:#b00020;margin-left:.6em}
a.botao{display:inline-block;font-size:1.1em;padding:.3em 1em;margin-top:.6em;border:1px solid #777;
  border-radius:3px;background:#eee;color:#222;text-decoration:none}
#avisoFlutuante{position:fixed;right:1em;bottom:1em;padding:.6em 1em;background:#333;color:#fff;
  border-radius:4px}
.combinacao{color:#666;font-size:.9em}
</style>
"""

_IMAGEM_BOTAO = "data:image/svg+xml," + "".join([
    "%3Csvg xmlns='http://www.w3.org/2000/svg' width='160' height='36'%3E",
    "%3Crect width='160' height='36' rx='4' fill='%231a55a0'/%3E",
    "%3Ctext x='80' y='24' font-family='sans-serif' font-size='16' fill='white'",
    " text-anchor='middle'%3EDoar documento%3C/text%3E%3C/svg%3E"])


def _campo_html(c, valor=""):
    atributos = [f"id=\"chaveAcesso\" name=\"chaveAcesso\" autocomplete=\"off\""
                 f" inputmode=\"numeric\" value=\"{html.escape(valor)}\""]
    if c["campo"] == "limites":
        atributos.append(f"maxlength=\"{CHAVE_TAMANHO}\" pattern=\"[0-9]{{{CHAVE_TAMANHO}}}\""
                         f" title=\"{CHAVE_TAMANHO} dígitos\"")
    return f"<input {' '.join(atributos)}>"


def _botao_html(c, destino_link):
    desativado = " disabled" if c["botao"] != "ativo" else ""
    envio = c["envio"]
    if envio == "imagem":
        return (f"<input type=\"image\" id=\"btnDoarDocumento\" name=\"btnDoarDocumento\""
                f" alt=\"Doar documento\" src=\"{_IMAGEM_BOTAO}\"{desativado}>")
    if envio == "link":
        return (f"<a id=\"btnDoarDocumento\" class=\"botao\" role=\"button\""
                f" href=\"{html.escape(destino_link)}\">Doar documento</a>")
    tipo = "submit" if envio in ("submit", "submissao") else "button"
    return (f"<button type=\"{tipo}\" id=\"btnDoarDocumento\" name=\"btnDoarDocumento\""
            f" value=\"doar\"{desativado}>Doar documento</button>")


def _vista(c, aviso="", valor="", erro="", vista=0):
    """O que a página refeita e o painel trocam: o formulário, o campo e o aviso, entre
    marcadores que o script da página procura na resposta."""
    envio = c["envio"]
    acao = _com("/espaco/enviar", c)
    partes = [f"<p id=\"aviso\" role=\"status\">{html.escape(aviso)}</p>"]
    if c["extra"] == "lista":
        partes += ["<label for=\"tipoDocumento\">Tipo de documento</label>",
                   "<select id=\"tipoDocumento\" name=\"tipoDocumento\">"
                   "<option value=\"cupom\">Cupom</option><option value=\"nota\">Nota</option>"
                   "<option value=\"recibo\">Recibo</option></select>"]
    if c["campo"] == "isca":
        partes += ["<label for=\"chaveAnterior\">Chave anterior</label>",
                   "<input id=\"chaveAnterior\" name=\"chaveAnterior\" readonly"
                   " value=\"35190000000000000000000000000000000000000001\">"]
    partes += ["<label for=\"chaveAcesso\">Chave de acesso</label>",
               f"<span id=\"envoltoCampo\">{_campo_html(c, valor)}</span>"
               f"<span id=\"erroChave\" class=\"erro\">{html.escape(erro)}</span>",
               "<br>", _botao_html(c, acao + ("&" if "?" in acao else "?") + "chaveAcesso=")]
    if envio in PAINEIS:
        partes.append(f"<input type=\"hidden\" id=\"estadoVista\" name=\"estadoVista\""
                      f" value=\"{vista}\">")
    corpo = "\n".join(partes)
    # O link e os envios de uma chave só por script não têm formulário.
    if envio in ("submit", "imagem", "quadro", "submissao") or envio in PAINEIS:
        alvo = " target=\"quadroEnvio\"" if envio == "quadro" else ""
        corpo = (f"<form id=\"formDoacao\" method=\"post\" action=\"{html.escape(acao)}\"{alvo}>\n"
                 f"{corpo}\n</form>")
    return f"<div id=\"painel\"><!--vista-->\n{corpo}\n<!--/vista--></div>"


_SCRIPT_ESPACO = r"""<script>
(function () {
  "use strict";
  var C = @config@;
  // A resposta carregada no quadro oculto do envio não faz nada: quem reage é a página.
  if (window.top && window.top !== window) { return; }
  var porScript = ["xhr", "fetch", "submissao", "enter"].indexOf(C.envio) >= 0;
  var painel = C.envio.indexOf("painel") === 0;
  var modelo = "";
  var vistas = 0;
  function $(id) { return document.getElementById(id); }
  function escrever(id, texto) { var e = $(id); if (e) { e.textContent = texto; } }
  function trecho(texto, marca) {
    var m = new RegExp("<!--" + marca + "-->([\\s\\S]*?)<!--/" + marca + "-->").exec(texto);
    return m ? m[1] : null;
  }
  function textoDe(texto, id) {
    var m = new RegExp("id=\"" + id + "\"[^>]*>([^<]*)<").exec(texto);
    return m ? m[1].replace(/&quot;/g, "\"").replace(/&#x27;/g, "'").replace(/&lt;/g, "<")
      .replace(/&gt;/g, ">").replace(/&amp;/g, "&") : "";
  }
  function valida(chave) {
    if (!/^[0-9]{44}$/.test(chave)) { return false; }
    var soma = 0;
    for (var i = 0; i < 43; i++) { soma += Number(chave[i]); }
    return soma % 10 === Number(chave[43]);
  }

  // O campo: o script o refaz, o limpa, o mascara, o desativa.
  function focar(campo, depois) {
    var por = function () {
      campo.focus();
      if (campo.setSelectionRange) { campo.setSelectionRange(campo.value.length, campo.value.length); }
    };
    if (depois) { setTimeout(por, @foco_depois@); } else { por(); }
  }
  function refazer(depois) {
    var velho = $("chaveAcesso");
    if (!velho) { return; }
    var valor = velho.value;
    $("envoltoCampo").innerHTML = @campo_vazio@;
    var novo = $("chaveAcesso");
    novo.value = valor;
    ligarCampo();
    focar(novo, depois);
  }
  function ligarCampo() {
    var campo = $("chaveAcesso");
    if (!campo || campo.ligado) { return; }
    campo.ligado = true;
    if (C.envio === "enter") {
      campo.addEventListener("keydown", function (e) {
        if (e.key === "Enter") { e.preventDefault(); doar(); }
      });
    }
  }
  function limparDepois(ms) {
    setTimeout(function () { var campo = $("chaveAcesso"); if (campo) { campo.value = ""; } }, ms);
  }
  document.addEventListener("input", function (e) {
    var campo = e.target;
    if (!campo || campo.id !== "chaveAcesso") { return; }
    if (C.campo === "mascara") {
      var digitos = campo.value.replace(/[^0-9]/g, "");
      campo.value = digitos.replace(/(\d{4})(?=\d)/g, "$1 ");
    }
    if (C.modelo === "input") { modelo = campo.value; }
    atualizarBotao();
    if (C.campo === "refeito-tecla") { refazer(false); }
    if (C.campo === "refeito-tecla-depois") { refazer(true); }
  }, false);
  document.addEventListener("change", function (e) {
    if (C.modelo === "change" && e.target && e.target.id === "chaveAcesso") { modelo = e.target.value; }
  }, false);

  var espera = null;
  function atualizarBotao() {
    if (C.botao === "ativo") { return; }
    var ligar = function () {
      var campo = $("chaveAcesso"), botao = $("btnDoarDocumento");
      if (campo && botao) { botao.disabled = !/^[0-9]{44}$/.test(campo.value.replace(/ /g, "")); }
    };
    if (C.botao === "valido") { ligar(); return; }
    clearTimeout(espera);
    espera = setTimeout(ligar, @debounce@);
  }

  function chave() {
    if (C.modelo !== "nenhum") { return modelo; }
    var campo = $("chaveAcesso");
    return campo ? campo.value : "";
  }
  // A verificação da própria página: recusa sem pedido, com o erro ao lado do campo.
  function recusada(valor) {
    if (C.validacao !== "digito") { return false; }
    if (valida(valor.replace(/ /g, ""))) { escrever("erroChave", ""); return false; }
    escrever("erroChave", "Chave inválida: confira os 44 dígitos.");
    return true;
  }
  function antesDoEnvio() {
    var campo = $("chaveAcesso");
    if (!campo) { return; }
    if (C.campo === "limpo") { if (C.formulario) { limparDepois(0); } else { campo.value = ""; } }
    if (C.campo === "limpo-50") { limparDepois(50); }
    if (C.campo === "limpo-1000") { limparDepois(1050); }
    if (C.campo === "desativado") {
      // No formulário, depois de tomados os dados: um campo desativado não seria enviado.
      if (C.formulario) {
        setTimeout(function () { campo.disabled = true; }, 0);
        setTimeout(function () { campo.disabled = false; }, 3000);
      } else { campo.disabled = true; }
    }
  }

  // Depois da resposta: o aviso, os extras, o que o eixo do campo pede.
  function extras() {
    if (C.extra === "alerta") { alert("Documento recebido."); }
    if (C.extra === "confirma") { confirm("Doar outro documento?"); }
    if (C.extra === "aviso") {
      var aviso = $("avisoFlutuante");
      aviso.textContent = "Documento recebido.";
      aviso.hidden = false;
      setTimeout(function () { aviso.hidden = true; }, 2500);
    }
  }
  function depoisDaVista() {
    ligarCampo();
    atualizarBotao();
    if (C.campo === "refeito-resposta") { refazer(false); }
    if (C.campo === "refeito-resposta-depois") { refazer(true); }
    if (C.campo === "foco-fora") { $("busca").focus(); }
  }
  function trocarVista(texto) {
    var vista = trecho(texto, "vista");
    if (vista === null) { return false; }
    $("painel").innerHTML = vista;
    return true;
  }
  function respondeu(status, texto) {
    var campo = $("chaveAcesso");
    if (campo && C.campo === "desativado") { campo.disabled = false; }
    if (C.resposta === "substitui") { location.replace(C.pagina); return; }
    if (painel) {
      var trocar = function () {
        if (status >= 200 && status < 300 && trocarVista(texto)) { depoisDaVista(); }
        else { escrever("aviso", status ? "Erro " + status + "." : "Falha de conexão."); }
        extras();
      };
      if (C.envio.slice(-3) === "-50") { setTimeout(trocar, 50); }
      else if (C.envio.slice(-5) === "-1000") { setTimeout(trocar, 1000); }
      else { trocar(); }
      return;
    }
    var comCampo = texto.indexOf("id=\"chaveAcesso\"") >= 0;
    if (status === 0) { escrever("aviso", "Falha de conexão."); }
    else if (status >= 400) { escrever("aviso", "Erro " + status + ": " + textoDe(texto, "mensagemErro")); }
    else if (C.resposta === "innerhtml" || C.resposta === "pushstate" || (texto && !comCampo && trecho(texto, "vista") !== null)) {
      trocarVista(texto);
      vistas += 1;
      if (C.resposta === "pushstate") { history.pushState({vista: vistas}, "", C.pagina + "#vista-" + vistas); }
    } else if (comCampo) {
      escrever("aviso", textoDe(texto, "aviso"));
      escrever("erroChave", textoDe(texto, "erroChave"));
    } else { escrever("aviso", status === 204 ? "Doação registrada." : "Recibo recebido."); }
    depoisDaVista();
    extras();
  }

  function corpo(valor) {
    var campos = {chaveAcesso: valor, btnDoarDocumento: "doar"};
    if (painel) {
      campos.estadoVista = $("estadoVista").value;
      if ($("chaveAnterior")) { campos.chaveAnterior = $("chaveAnterior").value; }
    }
    var lista = $("tipoDocumento");
    if (lista) { campos.tipoDocumento = lista.value; }
    return new URLSearchParams(campos).toString();
  }
  function doar() {
    var valor = chave();
    if (recusada(valor)) { return; }
    var dados = corpo(valor);
    antesDoEnvio();
    if (C.envio === "fetch" || C.envio === "submissao" || C.envio === "enter") {
      fetch(C.acao, {method: "POST", body: dados, cache: "no-store",
                     headers: {"Content-Type": "application/x-www-form-urlencoded"}})
        .then(function (r) { return r.text().then(function (t) { respondeu(r.status, t); }); },
              function () { respondeu(0, ""); });
      return;
    }
    var xhr = new XMLHttpRequest();
    xhr.open("POST", C.acao);
    xhr.setRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    xhr.onload = function () { respondeu(xhr.status, xhr.responseText || ""); };
    xhr.onerror = function () { respondeu(0, ""); };
    xhr.send(dados);
  }

  document.addEventListener("click", function (e) {
    var alvo = e.target;
    if (!alvo || alvo.id !== "btnDoarDocumento") { return; }
    if (C.envio === "link") {
      var valor = chave();
      if (recusada(valor)) { e.preventDefault(); return; }
      alvo.href = C.acao + (C.acao.indexOf("?") >= 0 ? "&" : "?") + "chaveAcesso=" + encodeURIComponent(valor);
      antesDoEnvio();
    } else if (C.envio === "quadro") {
      if (recusada(chave())) { return; }
      antesDoEnvio();
      $("formDoacao").submit();
    } else if (C.envio !== "submit" && C.envio !== "imagem" && C.envio !== "submissao") {
      doar();
    }
  }, false);
  document.addEventListener("submit", function (e) {
    if (!e.target || e.target.id !== "formDoacao") { return; }
    // O Enter num formulário de envio por script não o manda ao servidor.
    if (C.envio !== "submit" && C.envio !== "imagem") {
      e.preventDefault();
      if (C.envio === "submissao") { doar(); }
      return;
    }
    if (recusada(chave())) { e.preventDefault(); return; }
    antesDoEnvio();
  }, false);
  if (C.envio === "quadro") {
    $("quadroEnvio").addEventListener("load", function () {
      var campo = $("chaveAcesso");
      if (campo && C.campo === "desativado") { campo.disabled = false; }
      extras();
    });
  }

  document.addEventListener("DOMContentLoaded", function () {
    ligarCampo();
    atualizarBotao();
    if (C.campo === "refeito-resposta") { refazer(false); }
    if (C.campo === "refeito-resposta-depois") { refazer(true); }
    if (C.deEnvio) { extras(); }
    // Recarrega pelo endereço da página: recarregar a resposta de um POST o reenviaria.
    if (C.campo === "recarrega") { setTimeout(function () { location.replace(C.pagina); }, @recarga@); }
    if (C.extra === "trafego") {
      setInterval(function () { fetch("/api/pulso", {cache: "no-store"}).then(function () {}, function () {}); }, @pulso@);
      setInterval(function () { navigator.sendBeacon("/api/analitico", "{}"); }, @analitico@);
    }
  });
})();
</script>"""


def _descricao(c):
    return " · ".join(f"{e.nome}={c[e.nome]}" for e in EIXOS)


def montar_pagina(c, aviso="", valor="", erro="", de_envio=False, vista=0):
    """A página de doação da combinação `c`: o formulário (com o aviso do último envio, o valor
    mantido no campo e o erro ao lado dele) e o script que faz o que os eixos dizem."""
    pagina = _com("/espaco", c)
    config = {**c, "acao": _com("/espaco/enviar", c), "pagina": pagina, "deEnvio": de_envio,
              "formulario": c["envio"] in ("submit", "imagem", "quadro", "link")}
    corpo = [_navegacao(INICIO, ("/#espaco", "Espaço de combinações")),
             "<h1>Doação de documentos</h1>",
             f"<p class=\"combinacao\">{html.escape(_descricao(c))}</p>",
             _vista(c, aviso, valor, erro, vista)]
    if c["envio"] == "quadro":
        corpo.append("<iframe name=\"quadroEnvio\" id=\"quadroEnvio\" hidden"
                     " title=\"Envio\"></iframe>")
    if c["campo"] == "foco-fora":
        autofoco = " autofocus" if de_envio and config["formulario"] else ""
        corpo += ["<label for=\"busca\">Buscar recibo</label>",
                  f"<input id=\"busca\" name=\"busca\" autocomplete=\"off\"{autofoco}>"]
    if c["extra"] == "aviso":
        corpo.append("<div id=\"avisoFlutuante\" role=\"status\" hidden></div>")
    corpo.append(_js(_SCRIPT_ESPACO, config=config, campo_vazio=_campo_html(c),
                     foco_depois=FOCO_DEPOIS_MS, debounce=DEBOUNCE_MS, recarga=RECARGA_MS,
                     pulso=PULSO_MS, analitico=ANALITICO_MS))
    return _documento("Doação de documentos", "\n".join(corpo), _ESTILO_ESPACO).encode("utf-8")


def _pagina_simples(c, titulo, texto, extra=""):
    """Uma página sem o campo, com o caminho de volta para a doação da combinação."""
    return _documento(titulo, "\n".join([
        _navegacao(INICIO), f"<h1>{html.escape(titulo)}</h1>",
        f"<div id=\"painel\"><!--vista-->\n<p id=\"mensagemErro\">{html.escape(texto)}</p>",
        extra, "<!--/vista--></div>",
        f"<p><a href=\"{html.escape(_com('/espaco', c))}\">Voltar à doação</a></p>"]),
        _ESTILO_ESPACO).encode("utf-8")


def pagina_entrar(c):
    return _pagina_simples(c, "Entrar", "Sua sessão expirou. Entre de novo para continuar.", "\n".join([
        f"<form method=\"post\" action=\"{html.escape(_com('/espaco/entrar', c))}\">",
        "<label for=\"usuario\">Usuário</label>",
        "<input id=\"usuario\" name=\"usuario\" autocomplete=\"off\" autofocus>",
        "<label for=\"senha\">Senha</label>",
        "<input type=\"password\" id=\"senha\" name=\"senha\" autocomplete=\"off\">",
        "<button type=\"submit\" id=\"btnEntrar\" name=\"btnEntrar\">Entrar</button>",
        "</form>"]))


def pagina_captcha(c, erro=""):
    return _pagina_simples(c, "Verificação", "Confirme que você não é um robô.", "\n".join([
        f"<form method=\"post\" action=\"{html.escape(_com('/espaco/captcha', c))}\">",
        f"<label for=\"captcha\">Digite os números {' '.join(CAPTCHA_CODIGO)}</label>",
        "<input id=\"captcha\" name=\"captcha\" autocomplete=\"off\" autofocus>",
        f"<span class=\"erro\">{html.escape(erro)}</span>",
        "<button type=\"submit\" id=\"btnVerificar\" name=\"btnVerificar\">Verificar</button>",
        "</form>"]))


def pagina_substitui(c, aviso):
    destino = _com("/espaco", c)
    return _documento("Resposta da doação", "\n".join([
        _navegacao(INICIO), "<h1>Resposta da doação</h1>",
        f"<p id=\"aviso\">{html.escape(aviso)}</p>",
        f"<p>Voltando à <a href=\"{html.escape(destino)}\">doação</a>…</p>",
        _js("<script>\ndocument.addEventListener(\"DOMContentLoaded\", function () {"
            " location.replace(@destino@); });\n</script>", destino=destino)])).encode("utf-8")


# ---------------------------------------------------------------- pedidos

def _autenticado(p):
    cabecalho = p.cabecalhos.get("Authorization", "")
    tipo, _, dado = cabecalho.partition(" ")
    if tipo.lower() != "basic":
        return False
    try:
        usuario, separador, senha = base64.b64decode(dado.strip(), validate=True) \
            .decode("utf-8").partition(":")
    except (binascii.Error, UnicodeDecodeError):
        return False
    esperado_usuario, esperada_senha = p.credenciais
    # Comparação em tempo constante; as credenciais nunca vão para as listas gravadas.
    return bool(separador) and hmac.compare_digest(usuario.encode(), esperado_usuario.encode()) \
        and hmac.compare_digest(senha.encode(), esperada_senha.encode())


def _pede_autenticacao(c):
    return Resposta(401, _pagina_simples(c, "Acesso restrito", "Entre com o usuário e a senha."),
                    cabecalhos=(("WWW-Authenticate", f"Basic realm=\"{REGIAO}\", charset=\"UTF-8\""),))


def _contador(c, nome):
    return f"espaco-{nome}:{canonica(c)}"


def _pagina(p, aviso=""):
    c = ler_combinacao(p.consulta)
    if c["acesso"] == "basica" and not _autenticado(p):
        return _pede_autenticacao(c)
    if c["captcha"] != "nunca" and p.estado.contagem(_contador(c, "aceitas")) >= int(c["captcha"]):
        return pagina_captcha(c)
    return montar_pagina(c)


def _resposta_valida(c, chave, resposta, vista):
    """A resposta a uma chave que o portal aceitaria."""
    if resposta in ("formulario", "innerhtml", "pushstate"):
        eco = chave if c["envio"].startswith("painel-eco") else ""
        return Resposta(corpo=montar_pagina(c, f"Documento {chave} doado.", eco, de_envio=True,
                                            vista=vista))
    if resposta == "mantida":
        return Resposta(corpo=montar_pagina(c, "", chave, "Documento não aceito: confira a chave.",
                                            de_envio=True, vista=vista))
    if resposta == "redireciona":
        return Resposta(303, tipo=None, cabecalhos=(("Location", _com("/espaco", c)),))
    if resposta == "substitui":
        return Resposta(corpo=pagina_substitui(c, f"Documento {chave} doado."))
    if resposta.removesuffix("-anexo") in ARQUIVOS:
        return _arquivo(resposta, chave)
    if resposta == "vazia":
        return Resposta(204, tipo=None)
    if resposta in ERROS:
        titulo, texto, cabecalhos = ERROS[resposta]
        return Resposta(DESFECHOS[resposta].codigo, _pagina_simples(c, titulo, texto),
                        cabecalhos=cabecalhos)
    if resposta == "entrar":
        return Resposta(corpo=pagina_entrar(c))
    if resposta == "captcha":
        return Resposta(corpo=pagina_captcha(c))
    if resposta == "pagina-erro":
        return Resposta(corpo=_pagina_simples(c, "Erro", "Não foi possível concluir a doação."))
    if resposta == "reset":
        return Resposta(cortar="rst")
    return Resposta(cortar="fechar")


def _atraso_ms(c, p):
    if c["quando"] != "um-em-dez":
        return int(c["quando"])
    n = p.estado.contar(_contador(c, "envios"))
    return UMA_EM_DEZ_MS if n % 10 == UMA_EM_DEZ_POSICAO else 0


def receber(p, c, campos, erro_de_forma=None):
    """Um envio de qualquer caminho: grava na chegada o que o portal responde e devolve a
    Resposta, com a demora da combinação. A ordem: autenticação, caixa de verificação, chave
    vazia ou inválida (o formulário com a chave mantida), e só então o eixo resposta."""
    chave = campos.get("chaveAcesso", [""])[0]
    if c["campo"] == "mascara":
        chave = chave.replace(" ", "")
    estado_vista = campos.get("estadoVista", ["0"])[0]
    vista = int(estado_vista) + 1 if estado_vista.isascii() and estado_vista.isdigit() else 1

    # O pedido entra em requisicoes na chegada, não quando a resposta demorada sai.
    p.estado.registrar("requisicoes", {"caminho": "/espaco/enviar", "metodo": p.metodo})

    def gravar(codigo, aceita, motivo):
        p.estado.registrar("recebidas", {"chave": chave[:200], "aceita": aceita, "status": codigo,
                                         "motivo": motivo, "combinacao": canonica(c)})

    if erro_de_forma is not None:
        gravar(erro_de_forma.codigo, False, "malformada")
        raise erro_de_forma
    if c["acesso"] == "basica" and not _autenticado(p):
        gravar(401, False, "sem-autenticacao")
        return replace(_pede_autenticacao(c), gravar=False)
    if c["captcha"] != "nunca" and p.estado.contagem(_contador(c, "aceitas")) >= int(c["captcha"]):
        gravar(200, False, "captcha")
        resposta = Resposta(corpo=pagina_captcha(c))
    elif not chave_valida(chave):
        gravar(200, False, "vazia" if chave == "" else "invalida")
        texto = "Digite a chave de acesso." if chave == "" else \
            f"Chave inválida: são {CHAVE_TAMANHO} dígitos, o último o verificador."
        resposta = Resposta(corpo=montar_pagina(c, "", chave, texto, de_envio=True, vista=vista))
    else:
        desfecho = DESFECHOS[c["resposta"]]
        gravar(desfecho.codigo, desfecho.aceita, desfecho.motivo)
        if desfecho.aceita:
            p.estado.contar(_contador(c, "aceitas"))
        resposta = _resposta_valida(c, chave, c["resposta"], vista)
        if c["resposta"] == "nada":
            time.sleep(NADA_MS / 1000)
            return replace(resposta, gravar=False)
    atraso = _atraso_ms(c, p)
    if atraso:
        time.sleep(atraso / 1000)
    return replace(resposta, gravar=False)


def _envio_por_endereco(p, aviso=""):
    """O link com cara de botão: GET com a chave na consulta."""
    c = ler_combinacao(p.consulta, permitidos=("chaveAcesso",))
    if p.metodo == "HEAD":
        return Resposta(corpo=montar_pagina(c))
    return receber(p, c, parse_qs(p.consulta, keep_blank_values=True))


@dataclass(frozen=True)
class EnvioDoEspaco:
    """O envio de uma página do espaço por POST: formulário, quadro, XHR, fetch ou painel."""
    metodo: str = "POST"

    def fazer(self, m, variante, p):
        c = ler_combinacao(p.consulta)
        try:
            campos = p.formulario()
        except RequisicaoInvalida as erro:
            return receber(p, c, {}, erro)
        return receber(p, c, campos)


@dataclass(frozen=True)
class VerificacaoDoEspaco:
    """A caixa de verificação: o código certo zera a contagem e volta à doação."""
    metodo: str = "POST"

    def fazer(self, m, variante, p):
        c = ler_combinacao(p.consulta)
        if c["acesso"] == "basica" and not _autenticado(p):
            return _pede_autenticacao(c)
        if p.formulario().get("captcha", [""])[0].strip() != CAPTCHA_CODIGO:
            return Resposta(corpo=pagina_captcha(c, "Números errados; tente de novo."))
        p.estado.zerar(_contador(c, "aceitas"))
        return Resposta(303, tipo=None, cabecalhos=(("Location", _com("/espaco", c)),))


@dataclass(frozen=True)
class EntradaDoEspaco:
    """A página de entrada: qualquer usuário volta à doação; nada do que foi digitado é gravado."""
    metodo: str = "POST"

    def fazer(self, m, variante, p):
        c = ler_combinacao(p.consulta)
        p.formulario()
        return Resposta(303, tipo=None, cabecalhos=(("Location", _com("/espaco", c)),))


def descricao_api():
    return {
        "eixos": [{"nome": e.nome, "valores": e.nomes(), "descricao": e.descricao,
                   "significados": dict(e.valores)} for e in EIXOS],
        "excluidos": [{"par": [list(a), list(b)], "motivo": motivo} for a, b, motivo in EXCLUIDOS],
    }


def _api(p):
    return Resposta(corpo=_json(descricao_api()), tipo=JSON_TIPO, gravar=False)


def _recebidas(p):
    return Resposta(corpo=_json({"recebidas": p.estado.copia("recebidas")}), tipo=JSON_TIPO,
                    gravar=False)


def formulario_do_indice():
    """O formulário do índice que monta uma combinação: uma lista por eixo."""
    linhas = ["<h2 id=\"espaco\">Espaço de combinações</h2>",
              "<p>Uma página de doação montada a partir de um valor de cada eixo"
              " (<a href=\"/api/espaco\">a lista em JSON</a>).</p>",
              "<form method=\"get\" action=\"/espaco\">"]
    for eixo in EIXOS:
        linhas.append(f"<label for=\"eixo-{eixo.nome}\">{eixo.nome}: {html.escape(eixo.descricao)}"
                      "</label>")
        linhas.append(f"<select id=\"eixo-{eixo.nome}\" name=\"{eixo.nome}\">" + "".join(
            f"<option value=\"{v}\">{v} — {html.escape(d)}</option>" for v, d in eixo.valores)
            + "</select>")
    linhas += ["<button type=\"submit\">Abrir a página</button>", "</form>",
               "<p>Pares que não se combinam (a rota responde 400):</p>", "<ul>"]
    linhas += [f"<li>{a[0]}={a[1]} com {b[0]}={b[1]}: {html.escape(motivo)}</li>"
               for a, b, motivo in EXCLUIDOS]
    linhas.append("</ul>")
    return "\n".join(linhas)


V = Variante
ESPACO = [
    V("/espaco", _pagina, indice="Espaço de combinações"),
    V("/espaco/enviar", _envio_por_endereco, envio=EnvioDoEspaco()),
    V("/espaco/captcha", None, envio=VerificacaoDoEspaco()),
    V("/espaco/entrar", None, envio=EntradaDoEspaco()),
    V("/api/espaco", _api, gravar=False),
    V("/api/espaco/recebidas", _recebidas, gravar=False),
]
