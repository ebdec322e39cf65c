"""Núcleo do portal de demonstração: servidor HTTP, estado gravado, validação, API JSON e o
despacho dos pedidos pela tabela de variantes (variantes.py).

O núcleo não conhece nenhuma página: recebe a tabela ao subir e faz, para cada linha, o que ela
diz. Só usa a biblioteca padrão do Python 3.
"""

import argparse
import base64
import errno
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
from dataclasses import dataclass, replace
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Callable, Iterable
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
LIMITE_MAX = 1000
# ASCII explícito: str.isdigit() aceitaria dígitos de outras escritas.
CHAVE_RE = re.compile(r"[0-9]+", re.ASCII)

NOVIDADES_PADRAO_MS = 25000

# A autenticação básica das páginas que a pedem; trocável na linha de comando, nunca gravada.
USUARIO_DEMO = "demo"
SENHA_DEMO = "demo"

JSON_TIPO = "application/json; charset=utf-8"
HTML_TIPO = "text/html; charset=utf-8"
TEXTO_TIPO = "text/plain; charset=utf-8"


# ---------------------------------------------------------------- estado

class Estado:
    """Listas e contadores gravados pelo servidor, protegidos por uma trava."""

    NOMES = ("doacoes", "eventos", "requisicoes", "recebidas")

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


# ---------------------------------------------------------------- validação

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


def chave_aceita(chave):
    try:
        validar_doacao({"chave": chave, "clique": 0})
    except RequisicaoInvalida:
        return False
    return True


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


# ---------------------------------------------------------------- parâmetros da consulta

@dataclass(frozen=True)
class Inteiro:
    """Parâmetro inteiro da consulta, entre `minimo` e `maximo`; sem `padrao`, obrigatório.
    `exemplo`: um valor que serve a página sem demora (os testes o usam)."""
    nome: str
    padrao: int | None
    maximo: int
    minimo: int = 0
    exemplo: int | None = None

    def ler(self, consulta):
        valores = parse_qs(consulta, keep_blank_values=True).get(self.nome)
        if not valores and self.padrao is not None:
            return self.padrao
        texto = valores[0] if valores else ""
        if not (texto.isascii() and texto.isdigit()) or not self.minimo <= int(texto) <= self.maximo:
            raise RequisicaoInvalida(
                400, f"\"{self.nome}\" deve ser um inteiro entre {self.minimo} e {self.maximo}")
        return int(texto)

    def valor_de_exemplo(self):
        return self.minimo if self.exemplo is None else self.exemplo


def Ms(padrao, exemplo=None):
    """O parâmetro ms, em milissegundos, de 0 a ATRASO_MAX_MS."""
    return Inteiro("ms", padrao, ATRASO_MAX_MS, exemplo=exemplo)


@dataclass(frozen=True)
class Chave:
    """Parâmetro obrigatório com uma chave de acesso de 1 a CHAVE_MAX dígitos."""
    nome: str = "chave"
    exemplo: str = "35"

    def ler(self, consulta):
        chave = parse_qs(consulta, keep_blank_values=True).get(self.nome, [""])[0]
        if not CHAVE_RE.fullmatch(chave) or len(chave) > CHAVE_MAX:
            raise RequisicaoInvalida(
                400, f"\"{self.nome}\" deve ter de 1 a {CHAVE_MAX} dígitos de 0 a 9")
        return chave

    def valor_de_exemplo(self):
        return self.exemplo


# ---------------------------------------------------------------- respostas

@dataclass
class Resposta:
    """O que sai para o navegador. `corpo` pode ser um iterável de pedaços: a resposta vai aos
    poucos, sem Content-Length, e termina ao fechar. `gravar`: o pedido entra em requisicoes.
    `cortar`: nada sai; "rst" derruba a conexão (o cliente vê um reset), "fechar" a fecha."""
    codigo: int = 200
    corpo: bytes | Iterable[bytes] = b""
    tipo: str | None = HTML_TIPO
    cabecalhos: tuple = ()
    gravar: bool = True
    cortar: str | None = None


def redirecionamento(destino, gravar=False):
    return Resposta(303, tipo=None, cabecalhos=(("Location", destino),), gravar=gravar)


def arquivo(nome, corpo, tipo=TEXTO_TIPO):
    """Uma resposta que o navegador grava em vez de mostrar."""
    return Resposta(200, corpo, tipo, (("Content-Disposition", f"attachment; filename=\"{nome}\""),))


class Pedido:
    """O que uma página ou um envio sabem do pedido: os parâmetros da linha, já validados, como
    atributos (p.ms, p.limite...), o estado e as portas do servidor."""

    def __init__(self, manipulador, valores):
        self._manipulador = manipulador
        self._valores = valores

    def __getattr__(self, nome):
        try:
            return self._valores[nome]
        except KeyError:
            raise AttributeError(nome) from None

    @property
    def estado(self):
        return self._manipulador.server.estado

    @property
    def porta(self):
        return self._manipulador.server.server_port

    @property
    def porta_fechada(self):
        return self._manipulador.server.porta_fechada

    @property
    def consulta(self):
        return urlsplit(self._manipulador.path).query

    @property
    def metodo(self):
        return self._manipulador.command

    @property
    def cabecalhos(self):
        return self._manipulador.headers

    @property
    def credenciais(self):
        """(usuário, senha) da autenticação básica das páginas que a pedem."""
        return self._manipulador.server.credenciais

    def formulario(self):
        return self._manipulador.ler_formulario()


def _html(pagina):
    return pagina.encode("utf-8") if isinstance(pagina, str) else pagina


def _ms_de(atraso, p):
    """Um atraso da tabela em milissegundos: número, nome de parâmetro ou função do pedido."""
    if atraso is None:
        return 0
    if isinstance(atraso, str):
        return getattr(p, atraso)
    if callable(atraso):
        return atraso(p)
    return atraso


def _dormir(atraso, p):
    ms = _ms_de(atraso, p)
    if ms:
        time.sleep(ms / 1000)


# ---------------------------------------------------------------- o que um envio faz
#
# Cada classe é um jeito de responder a um envio (em geral POST do formulário da página). A linha
# da tabela escolhe o jeito e dá os detalhes; `fazer` grava o que o envio grava e devolve a
# Resposta. As chaves vêm do campo chaveAcesso do formulário e são gravadas como
# POST /api/doacoes com clique 0.

@dataclass(frozen=True)
class Formulario:
    """Doação por formulário enviado: grava a chave e responde com uma página que traz o aviso
    (a da própria linha, ou `resposta(p, aviso)`), depois de `atraso`."""
    resposta: Callable | None = None
    atraso: int | str | Callable | None = None
    metodo: str = "POST"

    def fazer(self, m, variante, p):
        aviso = m.doar_chave(m.chave_do_formulario())
        _dormir(self.atraso, p)
        return Resposta(corpo=variante.com_aviso(p, aviso, self.resposta))


@dataclass(frozen=True)
class AteOLimite:
    """As primeiras `limite` (parâmetro da linha) doações aceitas desde o último reset respondem
    como Formulario; daí em diante a chave não é doada, vai para eventos como {"tipo": evento,
    "chave"}, e a resposta é `recusa(p)` com `codigo`. Chaves recusadas não contam."""
    contador: str
    evento: str
    recusa: Callable
    codigo: int = 200
    resposta: Callable | None = None
    metodo: str = "POST"

    def fazer(self, m, variante, p):
        chave = m.chave_do_formulario()
        # A resposta à doação que alcança o limite ainda é a página de doação; o pedido seguinte
        # já encontra a outra resposta.
        if p.estado.contagem(self.contador) >= p.limite:
            p.estado.registrar("eventos", {"tipo": self.evento, "chave": chave[:EXTRA_TEXTO_MAX]})
            return Resposta(self.codigo, _html(self.recusa(p)))
        aviso = m.doar_chave(chave, contador=self.contador)
        return Resposta(corpo=variante.com_aviso(p, aviso, self.resposta))


@dataclass(frozen=True)
class ArquivoDeRecibo:
    """A resposta a uma doação aceita é um arquivo: o navegador fica na página, com a chave no
    campo. Uma chave recusada volta com o aviso, na página."""
    metodo: str = "POST"

    def fazer(self, m, variante, p):
        chave = m.chave_do_formulario()
        aviso = m.doar_chave(chave)
        if not chave_aceita(chave):
            return Resposta(corpo=variante.com_aviso(p, aviso))
        return arquivo(f"recibo-{chave}.txt",
                       f"Recibo da doação do documento {chave}.\n".encode("utf-8"))


@dataclass(frozen=True)
class SemConteudo:
    """As primeiras `vazias` (parâmetro da linha) doações aceitas respondem 204: o navegador fica
    na página como estava, com a chave no campo. As seguintes, e as recusadas, voltam com a
    página e o aviso."""
    contador: str
    metodo: str = "POST"

    def fazer(self, m, variante, p):
        chave = m.chave_do_formulario()
        if not chave_aceita(chave) or p.estado.contagem(self.contador) >= p.vazias:
            return Resposta(corpo=variante.com_aviso(p, m.doar_chave(chave)))
        m.doar_chave(chave, contador=self.contador)
        return Resposta(204, tipo=None)


@dataclass(frozen=True)
class Redireciona:
    """Grava a chave (do formulário, ou da consulta com `chave_da="consulta"`) e responde 303
    para `destino(p)` depois de `atraso`; a página nova chega com o campo vazio."""
    destino: str | Callable
    chave_da: str = "formulario"
    atraso: int | str | Callable | None = None
    gravar: bool = False
    metodo: str = "POST"

    def fazer(self, m, variante, p):
        if self.chave_da == "consulta":
            chave = parse_qs(p.consulta, keep_blank_values=True).get("chave", [""])[0]
        else:
            chave = m.chave_do_formulario()
        m.doar_chave(chave)
        _dormir(self.atraso, p)
        destino = self.destino(p) if callable(self.destino) else self.destino
        return redirecionamento(destino, gravar=self.gravar)


@dataclass(frozen=True)
class Entrar:
    """Formulário de entrada: grava {"tipo": "entrar", "usuario", "senha"}, zera `contador` (a
    sessão se renova) e responde 303 para `destino(p)`."""
    contador: str
    destino: Callable
    metodo: str = "POST"

    def fazer(self, m, variante, p):
        campos = m.ler_formulario()
        p.estado.registrar("eventos", {
            "tipo": "entrar",
            "usuario": campos.get("usuario", [""])[0][:EXTRA_TEXTO_MAX],
            "senha": campos.get("senha", [""])[0][:EXTRA_TEXTO_MAX],
        })
        p.estado.zerar(self.contador)
        return redirecionamento(self.destino(p))


@dataclass(frozen=True)
class ComSenha:
    """Página atrás de autenticação HTTP básica: sem `usuario` e `senha` no cabeçalho
    Authorization, 401 com WWW-Authenticate para o `dominio` (o navegador pede a senha); com
    eles, `pagina`. Cada pedido grava {"tipo": "autenticacao", "usuario", "aceito"}. O domínio
    vai em ASCII: o cabeçalho não tem codificação combinada."""
    usuario: str
    senha: str
    pagina: str | bytes
    dominio: str = "Portal de teste"
    metodo: str = "GET"

    def fazer(self, m, variante, p):
        usuario, senha = None, None
        tipo, _, credencial = (m.headers.get("Authorization") or "").partition(" ")
        if tipo.lower() == "basic":
            try:
                usuario, _, senha = base64.b64decode(credencial, validate=True) \
                    .decode("utf-8").partition(":")
            except (ValueError, UnicodeDecodeError):
                pass
        aceito = (usuario, senha) == (self.usuario, self.senha)
        p.estado.registrar("eventos", {"tipo": "autenticacao", "aceito": aceito,
                                       "usuario": (usuario or "")[:EXTRA_TEXTO_MAX]})
        if aceito:
            return Resposta(corpo=_html(self.pagina))
        return Resposta(401, corpo="<!DOCTYPE html>\n<title>Entrada necessária</title>"
                                   "<p>Entre com usuário e senha.</p>\n".encode("utf-8"),
                        cabecalhos=(("WWW-Authenticate", f'Basic realm="{self.dominio}"'),))


# ---------------------------------------------------------------- a linha da tabela

@dataclass(frozen=True)
class Variante:
    """Uma linha da tabela: um caminho do portal e tudo o que ele faz.

    pagina: o que GET e HEAD respondem: HTML (texto ou bytes), uma Resposta, ou uma função
        (p, aviso="") que devolve um dos dois; None: o caminho só aceita o envio.
    envio: o que o envio faz (Formulario, AteOLimite, Redireciona...); None: 405 para POST.
    parametros: os parâmetros da consulta, validados antes de qualquer gravação (400).
    atraso: quanto a página demora, depois de gravado o pedido: ms, nome de parâmetro ou função.
    cabecalhos: cabeçalhos a mais da página.
    gravar: o pedido da página entra em requisicoes.
    indice: o texto do link na página inicial; None: fora dela.
    """
    caminho: str
    pagina: str | bytes | Resposta | Callable | None
    envio: object | None = None
    parametros: tuple = ()
    atraso: int | str | Callable | None = None
    cabecalhos: tuple = ()
    gravar: bool = True
    indice: str | None = None

    def __post_init__(self):
        if isinstance(self.pagina, str):
            object.__setattr__(self, "pagina", self.pagina.encode("utf-8"))

    def metodos(self):
        metodos = ("GET", "HEAD") if self.pagina is not None else ()
        if self.envio is not None and self.envio.metodo not in metodos:
            metodos += (self.envio.metodo,)
        return metodos

    def ler_parametros(self, consulta):
        return {parametro.nome: parametro.ler(consulta) for parametro in self.parametros}

    def com_aviso(self, p, aviso, resposta=None):
        """A página (ou `resposta`) em resposta a um envio, com o aviso dele; uma página fixa não
        tem onde pô-lo."""
        pagina = resposta or self.pagina
        return _html(pagina(p, aviso)) if callable(pagina) else pagina

    def servir(self, p):
        pagina = self.pagina(p) if callable(self.pagina) else self.pagina
        if isinstance(pagina, str):
            pagina = pagina.encode("utf-8")
        if isinstance(pagina, bytes):
            pagina = Resposta(corpo=pagina)
        return replace(pagina, cabecalhos=self.cabecalhos + pagina.cabecalhos,
                       gravar=pagina.gravar and self.gravar)


def tabela(variantes):
    """A tabela por caminho; um caminho repetido é um erro de quem escreveu a tabela."""
    por_caminho = {}
    for variante in variantes:
        if variante.caminho in por_caminho:
            raise ValueError(f"caminho repetido na tabela: {variante.caminho}")
        por_caminho[variante.caminho] = variante
    return por_caminho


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
        # 204 não leva corpo, nem o tamanho dele; um 303 vazio não tem tipo.
        if tipo is not None:
            self.send_header("Content-Type", tipo)
        if codigo != 204:
            self.send_header("Content-Length", str(len(corpo)))
        self.send_header("Cache-Control", "no-store")
        for nome, valor in extras:
            self.send_header(nome, valor)
        # Um corpo não lido contaminaria a próxima requisição da conexão.
        if fechar or self._corpo_pendente():
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command != "HEAD" and corpo:
            self.wfile.write(corpo)

    def _enviar_aos_poucos(self, resposta):
        # Sem Content-Length: o corpo vai aos poucos e termina ao fechar.
        self.send_response(resposta.codigo)
        self.send_header("Content-Type", resposta.tipo)
        self.send_header("Cache-Control", "no-store")
        for nome, valor in resposta.cabecalhos:
            self.send_header(nome, valor)
        self.send_header("Connection", "close")
        self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        for pedaco in resposta.corpo:
            self.wfile.write(pedaco)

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

        variante = self.server.variantes.get(caminho)
        if variante is None:
            return self._erro(404, f"caminho desconhecido: {caminho}")
        if metodo not in variante.metodos():
            return self._nao_permitido(variante.metodos())
        p = Pedido(self, variante.ler_parametros(partes.query))
        if variante.envio is not None and metodo == variante.envio.metodo:
            return self._entregar(caminho, variante.envio.fazer(self, variante, p))
        resposta = variante.servir(p)
        self._entregar(caminho, resposta, atraso=_ms_de(variante.atraso, p))

    def _entregar(self, caminho, resposta, atraso=0):
        # Gravado na chegada; o atraso vem depois, antes do primeiro byte.
        if resposta.gravar:
            self.estado.registrar("requisicoes", {"caminho": caminho, "metodo": self.command})
        if atraso:
            time.sleep(atraso / 1000)
        if resposta.cortar:
            return self._cortar(resposta.cortar)
        if isinstance(resposta.corpo, bytes):
            return self._enviar(resposta.codigo, resposta.corpo, resposta.tipo,
                                extras=resposta.cabecalhos)
        self._enviar_aos_poucos(resposta)

    def _cortar(self, como):
        self._respondeu = True
        self.close_connection = True
        if como == "rst":
            # SO_LINGER com tempo zero: o close manda RST em vez de FIN.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.connection.close()
        else:
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass  # o cliente já se foi

    def _nao_permitido(self, permitidos):
        lista = ", ".join(permitidos)
        self._erro(405, f"método {self.command} não permitido; use {lista}",
                   extras=[("Allow", lista)])

    # -- o que os envios usam

    def doar_chave(self, chave, contador=None):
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

    def ler_formulario(self):
        if self.headers.get("Content-Type", "").split(";")[0].strip() != \
                "application/x-www-form-urlencoded":
            raise RequisicaoInvalida(415, "envie o formulário como application/x-www-form-urlencoded")
        try:
            return parse_qs(self._ler_corpo().decode("utf-8"), keep_blank_values=True,
                            strict_parsing=False)
        except UnicodeDecodeError:
            raise RequisicaoInvalida(400, "o corpo não é UTF-8 válido")

    def chave_do_formulario(self):
        return self.ler_formulario().get("chaveAcesso", [""])[0]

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

    def _ms_da_consulta(self, padrao):
        return Ms(padrao).ler(urlsplit(self.path).query)

    def _receber_doacao(self):
        # ?ms= troca, só neste pedido, o atraso de --delay-ms.
        atraso = self._ms_da_consulta(self.server.atraso_ms)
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

    # -- tráfego de fundo das páginas, gravado em requisicoes

    def _pulso(self):
        self.estado.registrar("requisicoes", {"caminho": "/api/pulso", "metodo": self.command})
        self._responder(200, {"ok": True})

    def _novidades(self):
        """Pedido longo: registrado na chegada, respondido só depois de ms milissegundos."""
        ms = self._ms_da_consulta(NOVIDADES_PADRAO_MS)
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
        if caminho is not None and not self.server.e_pagina(caminho):
            raise RequisicaoInvalida(400, "\"caminho\" deve ser uma das páginas do portal")
        self.server.inicio_atual = caminho
        self._responder(200, {"ok": True})


class Servidor(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, endereco, atraso_ms, variantes, inicio=None,
                 credenciais=(USUARIO_DEMO, SENHA_DEMO)):
        self.estado = Estado()
        self.credenciais = credenciais
        self.atraso_ms = atraso_ms
        self.variantes = tabela(variantes)
        self.inicio = inicio
        self.inicio_atual = inicio
        # Uma porta presa sem escutar: o núcleo recusa cada conexão, e nenhum outro programa a
        # toma enquanto o portal vive. É para onde um formulário "sem conexão" é enviado.
        self.soquete_fechado = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        try:
            self.soquete_fechado.bind(("127.0.0.1", 0))
            self.porta_fechada = self.soquete_fechado.getsockname()[1]
            super().__init__(endereco, Manipulador)
        except BaseException:
            self.soquete_fechado.close()
            raise

    def e_pagina(self, caminho):
        """Uma página que a raiz pode servir: uma linha da tabela que responde a GET."""
        return isinstance(caminho, str) and caminho in self.variantes and \
            self.variantes[caminho].pagina is not None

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


def _argumentos(argv, paginas):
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
    analisador.add_argument("--usuario", default=USUARIO_DEMO,
                            help="usuário da autenticação básica das páginas que a pedem "
                                 f"(padrão {USUARIO_DEMO})")
    analisador.add_argument("--senha", default=SENHA_DEMO,
                            help="senha da autenticação básica (padrão a de demonstração)")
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
    if args.inicio is not None and args.inicio not in paginas:
        analisador.error(f"--inicio deve ser uma das páginas do portal, não {args.inicio!r}")
    return args


# BaseException: serve_forever engole Exception vinda de process_request, e
# um sinal nesse instante seria perdido.
class _Parar(BaseException):
    pass


def _parar(signum, frame):
    raise _Parar()


def main(variantes, argv=None):
    paginas = {v.caminho for v in variantes if v.pagina is not None}
    args = _argumentos(argv, paginas)
    classe = Servidor6 if ":" in args.host else Servidor
    try:
        servidor = classe((args.host, args.port), args.delay_ms, variantes, args.inicio,
                          (args.usuario, args.senha))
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
