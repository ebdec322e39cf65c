"""O que os testes do portal compartilham: subir o portal como subprocesso, pedir, ler as listas
gravadas e analisar as páginas."""

import http.client
import json
import re
import selectors
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import zlib
from html.parser import HTMLParser
from pathlib import Path

AQUI = Path(__file__).resolve().parent
# nucleo e variantes, também quando os testes rodam de outro diretório.
if str(AQUI) not in sys.path:
    sys.path.insert(0, str(AQUI))

PORTAL = AQUI / "portal.py"
# Só protege contra travamentos; nenhum teste mede tempo.
LIMITE_S = 20
LINHA_RE = re.compile(r"listening on http://(?P<host>[0-9.]+):(?P<porta>[0-9]+)/\n")


def iniciar(*argumentos, stderr=subprocess.PIPE):
    """Sobe o portal e devolve (processo, host, porta) lidos da linha impressa."""
    proc = subprocess.Popen([sys.executable, str(PORTAL), *argumentos],
                            stdout=subprocess.PIPE, stderr=stderr, text=True)
    try:
        with selectors.DefaultSelector() as sel:
            sel.register(proc.stdout, selectors.EVENT_READ)
            if not sel.select(LIMITE_S):
                raise AssertionError("o portal não imprimiu a linha de escuta")
        linha = proc.stdout.readline()
        casamento = LINHA_RE.fullmatch(linha)
        if not casamento:
            raise AssertionError(f"linha inesperada {linha!r}")
    except BaseException:
        encerrar(proc)
        raise
    return proc, casamento["host"], int(casamento["porta"])


def encerrar(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(LIMITE_S)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    for fluxo in (proc.stdout, proc.stderr):
        if fluxo:
            fluxo.close()


def rodar(*argumentos):
    return subprocess.run([sys.executable, str(PORTAL), *argumentos],
                          capture_output=True, text=True, timeout=LIMITE_S)


class Pagina(HTMLParser):
    """Extrai título, elementos com atributos, links e texto visível."""

    def __init__(self, texto):
        super().__init__()
        self.titulos = []
        self.elementos = []  # (tag, atributos, dentro_de_form)
        self.links = set()
        self.textos = []
        self._pilha = []
        self._forms = 0
        self.feed(texto)
        self.close()

    def handle_starttag(self, tag, attrs):
        atributos = dict(attrs)
        self.elementos.append((tag, atributos, self._forms > 0))
        if tag == "a" and "href" in atributos:
            self.links.add(atributos["href"])
        if tag == "form":
            self._forms += 1
        if tag == "title":
            self.titulos.append("")
        if tag not in ("input", "meta", "link", "img", "br"):
            self._pilha.append(tag)

    def handle_endtag(self, tag):
        if tag == "form":
            self._forms -= 1
        if self._pilha and self._pilha[-1] == tag:
            self._pilha.pop()

    def handle_data(self, data):
        if self._pilha and self._pilha[-1] == "title":
            self.titulos[-1] += data
        elif not self._pilha or self._pilha[-1] not in ("script", "style"):
            self.textos.append(data)

    def com_id_ou_nome(self, valor):
        return [(tag, a, f) for tag, a, f in self.elementos
                if a.get("id") == valor or a.get("name") == valor]

    def texto(self):
        return " ".join(" ".join(self.textos).split())


def ler_png(dados):
    """Confere assinatura, CRCs e tamanho dos pixels; devolve (largura, altura)."""
    assert dados[:8] == b"\x89PNG\r\n\x1a\n", "assinatura PNG ausente"
    pos, blocos = 8, {}
    while pos < len(dados):
        (tamanho,) = struct.unpack(">I", dados[pos:pos + 4])
        tipo = dados[pos + 4:pos + 8]
        conteudo = dados[pos + 8:pos + 8 + tamanho]
        (crc,) = struct.unpack(">I", dados[pos + 8 + tamanho:pos + 12 + tamanho])
        assert zlib.crc32(tipo + conteudo) & 0xFFFFFFFF == crc, f"CRC errado em {tipo!r}"
        blocos[tipo] = blocos.get(tipo, b"") + conteudo
        pos += 12 + tamanho
    largura, altura, bits, cor = struct.unpack(">IIBB", blocos[b"IHDR"][:10])
    assert (bits, cor) == (8, 2), "esperado RGB de 8 bits"
    assert len(zlib.decompress(blocos[b"IDAT"])) == altura * (1 + 3 * largura)
    assert b"IEND" in blocos
    return largura, altura


class ComServidor(unittest.TestCase):
    """Um portal para a classe toda; cada teste parte de listas vazias."""

    @classmethod
    def setUpClass(cls):
        # Arquivo, não pipe: um pipe cheio e nunca lido travaria o servidor.
        cls.stderr = tempfile.TemporaryFile(mode="w+")
        cls.addClassCleanup(cls.stderr.close)
        cls.proc, cls.host, cls.porta = iniciar("--port", "0", "--delay-ms", "0",
                                                stderr=cls.stderr)
        cls.addClassCleanup(encerrar, cls.proc)

    def setUp(self):
        self.assertEqual(self.pedir("POST", "/api/reset")[0], 200)

    def tearDown(self):
        # Qualquer saída no stderr é um rastro de exceção num manipulador.
        self.stderr.seek(0)
        conteudo = self.stderr.read()
        self.stderr.seek(0)
        self.stderr.truncate()
        self.assertEqual(conteudo, "")

    def pedir(self, metodo, caminho, corpo=None, cabecalhos=None):
        conexao = http.client.HTTPConnection(self.host, self.porta, timeout=LIMITE_S)
        try:
            if isinstance(corpo, (dict, list)):
                corpo = json.dumps(corpo).encode()
            conexao.request(metodo, caminho, body=corpo, headers=cabecalhos or {})
            resposta = conexao.getresponse()
            return resposta.status, resposta.headers, resposta.read()
        finally:
            conexao.close()

    def cru(self, dados):
        """Envia bytes brutos e devolve (status, cabeçalhos, corpo) da resposta."""
        with socket.create_connection((self.host, self.porta), timeout=LIMITE_S) as s:
            s.sendall(dados)
            resposta = http.client.HTTPResponse(s)
            resposta.begin()
            return resposta.status, resposta.headers, resposta.read()

    def json_de(self, caminho):
        status, cabecalhos, corpo = self.pedir("GET", caminho)
        self.assertEqual(status, 200)
        self.assertEqual(cabecalhos["Cache-Control"], "no-store")
        self.assertTrue(cabecalhos["Content-Type"].startswith("application/json"))
        return json.loads(corpo)

    def listas(self):
        return (self.json_de("/api/doacoes")["doacoes"],
                self.json_de("/api/eventos")["eventos"],
                self.json_de("/api/requisicoes")["requisicoes"])

    def assertNadaGravado(self):
        self.assertEqual(self.listas(), ([], [], []))

    def assertErroJson(self, status, cabecalhos, corpo, esperado):
        self.assertEqual(status, esperado, corpo)
        self.assertEqual(cabecalhos["Cache-Control"], "no-store")
        erro = json.loads(corpo)["erro"]
        self.assertIsInstance(erro, str)
        self.assertTrue(erro.strip())

    def pagina(self, caminho):
        status, cabecalhos, corpo = self.pedir("GET", caminho)
        self.assertEqual(status, 200, caminho)
        self.assertEqual(cabecalhos["Content-Type"], "text/html; charset=utf-8")
        self.assertEqual(cabecalhos["Cache-Control"], "no-store")
        return Pagina(corpo.decode("utf-8"))


def autofocos(pagina):
    return [a.get("id") or a.get("name") for _, a, _ in pagina.elementos if "autofocus" in a]


def scripts_de(texto):
    return re.findall(r"<script>(.*?)</script>", texto, re.S)


def em_segundo_plano(funcao):
    """Roda funcao numa thread; devolve (thread, dicionário que recebe o resultado em "r")."""
    resultado = {}
    thread = threading.Thread(target=lambda: resultado.update(r=funcao()))
    thread.start()
    return thread, resultado


class Arvore(HTMLParser):
    """Elementos com id ou nome e, de cada um, o índice do mais próximo acima com id ou nome."""

    VAZIOS = {"input", "meta", "link", "img", "br"}

    def __init__(self, texto):
        super().__init__()
        self.elementos = []
        self._pilha = []
        self.feed(texto)
        self.close()

    def handle_starttag(self, tag, attrs):
        atributos = {nome: "" if valor is None else valor for nome, valor in attrs}
        indice = None
        if "id" in atributos or "name" in atributos:
            pai = next((i for _, i in reversed(self._pilha) if i is not None), None)
            self.elementos.append({"tag": tag, "atributos": atributos, "pai": pai})
            indice = len(self.elementos) - 1
        if tag not in self.VAZIOS:
            self._pilha.append((tag, indice))

    def handle_endtag(self, tag):
        if self._pilha and self._pilha[-1][0] == tag:
            self._pilha.pop()
