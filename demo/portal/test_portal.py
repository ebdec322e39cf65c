#!/usr/bin/env python3
"""Testes do portal de demonstração: sobem o servidor como subprocesso."""

import http.client
import json
import re
import selectors
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib
from html.parser import HTMLParser
from pathlib import Path

PORTAL = Path(__file__).resolve().parent / "portal.py"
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


class TestPaginas(ComServidor):
    TITULOS = [
        ("/", "Portal de demonstração"),
        ("/doacao", "Doação de documentos"),
        ("/doacao-sem-campo", "Doação sem campo"),
        ("/pagina/1", "Página 1"),
        ("/pagina/2", "Página 2"),
        ("/pagina/3", "Página 3"),
        ("/sem-titulo", None),
        ("/quadros", "Quadros"),
        ("/quadro-interno", "Quadro interno"),
        ("/doacao-com-quadro", "Doação com quadro"),
        ("/quadro-campo", "Observação"),
        ("/lenta?ms=0", "Página lenta"),
        ("/doacao-postback", "Doação com envio de formulário"),
        ("/doacao-navega", "Doação que navega"),
        ("/doacao-recarrega", "Doação que recarrega"),
        ("/doacao-alerta", "Doação com aviso"),
        ("/doacao-parcial", "Doação com atualização parcial"),
        ("/doacao-reescreve", "Doação que se reescreve"),
        ("/doacao-quadro-externo", "Doação com quadro externo"),
        ("/doacao-trava", "Doação que espera o servidor"),
        ("/espera?ms=0", "Resposta demorada"),
        ("/doacao-com-lista", "Doação com lista"),
        ("/doacao-com-janela", "Doação com janela"),
        ("/doacao-travada", "Doação travada"),
        ("/anexo-oculto", "Anexo oculto"),
    ]

    LINKS = [
        ("/", {"/doacao", "/doacao-sem-campo", "/pagina/1", "/pagina/2", "/pagina/3",
               "/sem-titulo", "/quadros", "/doacao-com-quadro", "/lenta", "/espera",
               "/doacao-com-lista", "/doacao-com-janela", "/doacao-travada", "/anexo-oculto"}),
        ("/pagina/1", {"/", "/pagina/2", "/pagina/3"}),
        ("/pagina/2", {"/", "/pagina/1", "/pagina/3"}),
        ("/pagina/3", {"/", "/pagina/1", "/pagina/2"}),
    ]

    # caminho, ids que devem existir, ids que não podem existir (como id ou name)
    ELEMENTOS = [
        ("/", set(), {"btnDoarDocumento", "chaveAcesso"}),
        ("/doacao", {"btnDoarDocumento", "chaveAcesso"}, set()),
        ("/doacao-sem-campo", {"btnDoarDocumento"}, {"chaveAcesso"}),
        ("/pagina/1", set(), {"btnDoarDocumento", "chaveAcesso"}),
        ("/quadros", set(), {"btnDoarDocumento", "chaveAcesso"}),
        ("/doacao-com-quadro", {"btnDoarDocumento", "chaveAcesso"}, set()),
        ("/quadro-campo", {"observacao"}, {"btnDoarDocumento", "chaveAcesso"}),
        ("/doacao-com-lista", {"btnDoarDocumento", "chaveAcesso", "tipoDocumento"}, set()),
        ("/doacao-com-janela", {"btnDoarDocumento", "chaveAcesso"}, set()),
        ("/doacao-travada", {"btnDoarDocumento", "chaveAcesso"}, set()),
        ("/anexo-oculto", {"baixar"}, {"btnDoarDocumento", "chaveAcesso"}),
    ]

    def test_titulos(self):
        for caminho, titulo in self.TITULOS:
            with self.subTest(caminho=caminho):
                pagina = self.pagina(caminho)
                self.assertEqual(pagina.titulos, [] if titulo is None else [titulo])

    def test_links(self):
        for caminho, destinos in self.LINKS:
            with self.subTest(caminho=caminho):
                self.assertLessEqual(destinos, self.pagina(caminho).links)

    def test_elementos_de_doacao_so_onde_devem(self):
        for caminho, presentes, ausentes in self.ELEMENTOS:
            with self.subTest(caminho=caminho):
                pagina = self.pagina(caminho)
                for valor in presentes:
                    self.assertEqual(len(pagina.com_id_ou_nome(valor)), 1, valor)
                for valor in ausentes:
                    self.assertEqual(pagina.com_id_ou_nome(valor), [], valor)

    def test_botao_e_campo_de_doacao(self):
        for caminho in ("/doacao", "/doacao-sem-campo"):
            with self.subTest(caminho=caminho):
                pagina = self.pagina(caminho)
                [(tag, atributos, em_form)] = pagina.com_id_ou_nome("btnDoarDocumento")
                self.assertEqual(tag, "button")
                self.assertEqual(atributos.get("type"), "button")
                self.assertEqual(atributos.get("id"), atributos.get("name"))
                self.assertFalse(em_form, "Enter num formulário causaria envio")
                self.assertIn("Doar documento", pagina.texto())
                self.assertIn("Documentos doados", pagina.texto())
                self.assertFalse([e for e in pagina.elementos if e[0] == "form"])

        [(tag, atributos, em_form)] = self.pagina("/doacao").com_id_ou_nome("chaveAcesso")
        self.assertEqual(tag, "input")
        self.assertEqual((atributos.get("id"), atributos.get("name")), ("chaveAcesso", "chaveAcesso"))
        self.assertEqual(atributos.get("autocomplete"), "off")
        self.assertIn("autofocus", atributos)
        self.assertFalse(em_form)

    def test_quadros_incluem_quadro_interno(self):
        iframes = [a for tag, a, _ in self.pagina("/quadros").elementos if tag == "iframe"]
        self.assertEqual([a.get("src") for a in iframes], ["/quadro-interno"])

    def test_pagina_lenta_referencia_imagens_png_validas(self):
        for ms in ("0", "40"):
            with self.subTest(ms=ms):
                pagina = self.pagina(f"/lenta?ms={ms}")
                fontes = [a["src"] for tag, a, _ in pagina.elementos if tag == "img"]
                self.assertGreaterEqual(len(fontes), 3)
                self.assertEqual(len(set(fontes)), len(fontes))
                self.assertIn("Fim da página lenta", pagina.texto())
                for fonte in fontes:
                    self.assertRegex(fonte, rf"^/lenta/img\?n=\d+&ms={ms}$")
                    status, cabecalhos, corpo = self.pedir("GET", fonte)
                    self.assertEqual(status, 200, fonte)
                    self.assertEqual(cabecalhos["Content-Type"], "image/png")
                    self.assertEqual(cabecalhos["Cache-Control"], "no-store")
                    self.assertEqual(ler_png(corpo), (24, 24))

    def test_parametros_invalidos_da_pagina_lenta(self):
        for caminho in ("/lenta?ms=abc", "/lenta?ms=-5", "/lenta?ms=", "/lenta?ms=99999999",
                        "/lenta/img?n=0&ms=0", "/lenta/img?n=999&ms=0", "/lenta/img?ms=0",
                        "/lenta/img?n=1&ms=x"):
            with self.subTest(caminho=caminho):
                self.assertErroJson(*self.pedir("GET", caminho), 400)
        self.assertNadaGravado()

    def test_paginas_de_doacao_com_comportamento_extra(self):
        for caminho, trecho in (("/doacao-com-janela", "window.open(alvo)"),
                                ("/doacao-travada", "for (;;) {}"),
                                ("/doacao-com-lista", "tipo: \"escolha\"")):
            with self.subTest(caminho=caminho):
                texto = self.pedir("GET", caminho)[2].decode("utf-8")
                scripts = re.findall(r"<script>(.*?)</script>", texto, re.S)
                # O script de doação de sempre, depois o comportamento extra.
                self.assertEqual(scripts[0], re.findall(r"<script>(.*?)</script>",
                                 self.pedir("GET", "/doacao")[2].decode("utf-8"), re.S)[0])
                self.assertIn(trecho, scripts[1])
        opcoes = [a["value"] for tag, a, _ in self.pagina("/doacao-com-lista").elementos
                  if tag == "option"]
        self.assertEqual(opcoes, ["cupom", "nota", "recibo"])

    def test_anexos_da_pagina_oculta(self):
        pagina = self.pagina("/anexo-oculto")
        quadros = [a for tag, a, _ in pagina.elementos if tag == "iframe"]
        self.assertEqual([q["src"] for q in quadros], ["/anexo/relatorio.txt", "/anexo/dados.bin"])
        self.assertTrue(all("display:none" in q["style"] for q in quadros))
        [(_, link, _)] = pagina.com_id_ou_nome("baixar")
        self.assertEqual((link["href"], link["download"]), ("/anexo/nota.txt", "nota.txt"))
        esperados = {
            "relatorio.txt": ("text/plain; charset=utf-8", 'attachment; filename="relatorio.txt"'),
            "dados.bin": ("application/octet-stream", None),
            "nota.txt": ("text/plain; charset=utf-8", None),
        }
        self.pedir("POST", "/api/reset")
        for nome, (tipo, disposicao) in esperados.items():
            with self.subTest(nome=nome):
                status, cabecalhos, corpo = self.pedir("GET", f"/anexo/{nome}")
                self.assertEqual(status, 200)
                self.assertEqual(cabecalhos["Content-Type"], tipo)
                self.assertEqual(cabecalhos["Content-Disposition"], disposicao)
                self.assertIn(nome.encode(), corpo)
        self.assertErroJson(*self.pedir("GET", "/anexo/outro.txt"), 404)
        self.assertErroJson(*self.pedir("POST", "/anexo/nota.txt", {}), 405)
        requisicoes = self.json_de("/api/requisicoes")["requisicoes"]
        self.assertEqual([r["caminho"] for r in requisicoes],
                         ["/anexo/relatorio.txt", "/anexo/dados.bin", "/anexo/nota.txt"])

    def test_resposta_demorada_so_sai_depois_de_registrada(self):
        resposta = {}
        pedido = threading.Thread(
            target=lambda: resposta.update(r=self.pedir("GET", "/espera?ms=3000")))
        pedido.start()
        try:
            # O pedido é registrado na chegada e a resposta ainda não saiu.
            for _ in range(200):
                if self.json_de("/api/requisicoes")["requisicoes"]:
                    break
                threading.Event().wait(0.01)
            self.assertEqual([r["caminho"] for r in self.json_de("/api/requisicoes")["requisicoes"]],
                             ["/espera"])
            self.assertNotIn("r", resposta)
        finally:
            pedido.join(LIMITE_S)
        status, _, corpo = resposta["r"]
        self.assertEqual(status, 200)
        self.assertIn("3000 ms", corpo.decode("utf-8"))
        self.assertErroJson(*self.pedir("GET", "/espera?ms=x"), 400)

    def test_registro_de_requisicoes_so_de_paginas(self):
        pedidos = [("GET", "/"), ("GET", "/api/doacoes"), ("GET", "/pagina/2"),
                   ("GET", "/lenta/img?n=1&ms=0"), ("GET", "/nao-existe"),
                   ("GET", "/quadro-interno"), ("GET", "/lenta?ms=0"), ("HEAD", "/pagina/3"),
                   ("GET", "/sem-titulo?x=1")]
        for metodo, caminho in pedidos:
            self.pedir(metodo, caminho)
        requisicoes = self.json_de("/api/requisicoes")["requisicoes"]
        self.assertEqual([(r["caminho"], r["metodo"]) for r in requisicoes],
                         [("/", "GET"), ("/pagina/2", "GET"), ("/quadro-interno", "GET"),
                          ("/lenta", "GET"), ("/pagina/3", "HEAD"), ("/sem-titulo", "GET")])
        instantes = [r["t"] for r in requisicoes]
        self.assertTrue(all(isinstance(t, float) for t in instantes))
        self.assertEqual(instantes, sorted(instantes))


# Executa o script da página sob Node com um DOM mínimo e um fetch falso
# cujas respostas só chegam quando o laço abaixo as libera, uma por vez.
HARNESS_JS = r"""
const entrada = JSON.parse(require("fs").readFileSync(0, "utf8"));
function elemento(id) {
  return {id: id, value: "", textContent: "", className: "", filhos: [], ouvintes: {},
          addEventListener(tipo, f) { (this.ouvintes[tipo] = this.ouvintes[tipo] || []).push(f); },
          appendChild(filho) { this.filhos.push(filho); }};
}
const elementos = {};
for (const id of entrada.ids) { elementos[id] = elemento(id); }
const ouvintesDoc = [];
global.document = {
  getElementById: (id) => elementos[id] || null,
  createElement: () => elemento(""),
  addEventListener: (tipo, f, captura) => ouvintesDoc.push({tipo, f, captura: !!captura}),
};
const chamadas = [], pendentes = [], respostas = entrada.status.slice();
let emVoo = 0, maxEmVoo = 0;
global.fetch = (url, opcoes) => {
  chamadas.push({url: url, metodo: opcoes.method, corpo: JSON.parse(opcoes.body)});
  emVoo += 1; maxEmVoo = Math.max(maxEmVoo, emVoo);
  const status = respostas.shift();
  return new Promise((resolver) => pendentes.push(() => {
    emVoo -= 1; resolver({ok: status < 300, status: status});
  }));
};
eval(entrada.script);
const campo = elementos.chaveAcesso;
for (const [acao, valor] of entrada.acoes) {
  if (acao === "digitar") { campo.value = valor; }
  if (acao === "clicar") { elementos.btnDoarDocumento.ouvintes.click.forEach((f) => f({})); }
  if (acao === "tecla") {
    const alvo = elementos[valor[1]] || {};
    ouvintesDoc.filter((o) => o.tipo === "keydown").forEach((o) => o.f({key: valor[0], target: alvo}));
  }
}
(async () => {
  for (let i = 0; i < 100; i++) {
    await new Promise((r) => setImmediate(r));
    if (pendentes.length) { pendentes.shift()(); }
  }
  const lista = elementos.documentosDoados.filhos.map((li) => li.filhos.map((s) => s.textContent));
  console.log(JSON.stringify({
    chamadas, maxEmVoo, lista,
    campo: campo ? campo.value : null,
    contador: elementos.contadorCliques.textContent,
    capturas: ouvintesDoc.map((o) => o.captura),
  }));
})();
"""


@unittest.skipUnless(shutil.which("node"), "Node ausente: script da página não exercitado")
class TestScriptDaPagina(ComServidor):
    def executar(self, caminho, acoes, status):
        texto = self.pedir("GET", caminho)[2].decode("utf-8")
        [script] = re.findall(r"<script>(.*?)</script>", texto, re.S)
        pagina = Pagina(texto)
        ids = [a["id"] for _, a, _ in pagina.elementos if a.get("id")]
        entrada = json.dumps({"script": script, "ids": ids, "acoes": acoes, "status": status})
        resultado = subprocess.run(["node", "-e", HARNESS_JS], input=entrada, capture_output=True,
                                   text=True, timeout=LIMITE_S)
        self.assertEqual(resultado.returncode, 0, resultado.stderr)
        return json.loads(resultado.stdout)

    def test_clique_e_enter_na_pagina_de_doacao(self):
        saida = self.executar("/doacao", [
            ["digitar", "123"], ["tecla", ["Enter", "chaveAcesso"]], ["clicar", None],
            ["tecla", ["a", "chaveAcesso"]], ["clicar", None], ["tecla", ["Enter", ""]],
        ], status=[200, 200, 400, 200])
        self.assertEqual([(c["metodo"], c["url"], c["corpo"]) for c in saida["chamadas"]], [
            ("POST", "/api/eventos", {"tipo": "keydown", "cliques": 0, "alvo": "chaveAcesso"}),
            ("POST", "/api/doacoes", {"chave": "123", "clique": 1}),
            ("POST", "/api/doacoes", {"chave": "", "clique": 2}),
            ("POST", "/api/eventos", {"tipo": "keydown", "cliques": 2, "alvo": ""}),
        ])
        self.assertEqual(saida["maxEmVoo"], 1, "os POSTs devem sair um de cada vez")
        self.assertEqual(saida["lista"], [["123", "recebido"], ["(vazia)", "recusado (400)"]])
        self.assertEqual((saida["campo"], saida["contador"]), ("", "2"))
        self.assertEqual(saida["capturas"], [False])

    def test_clique_sem_campo(self):
        saida = self.executar("/doacao-sem-campo", [["clicar", None], ["clicar", None]],
                              status=[200, 200])
        self.assertEqual([c["corpo"] for c in saida["chamadas"]],
                         [{"chave": "(sem campo)", "clique": 1}, {"chave": "(sem campo)", "clique": 2}])
        self.assertEqual(saida["lista"], [["(sem campo)", "recebido"]] * 2)
        self.assertIsNone(saida["campo"])

    def test_script_envia_ao_servidor_real_na_ordem(self):
        # As chamadas capturadas, reenviadas ao portal, são aceitas e gravadas.
        saida = self.executar("/doacao", [["digitar", "77"], ["clicar", None],
                                          ["digitar", "78"], ["clicar", None]], status=[200, 200])
        for chamada in saida["chamadas"]:
            self.assertEqual(self.pedir("POST", chamada["url"], chamada["corpo"])[0], 200)
        doacoes = self.json_de("/api/doacoes")["doacoes"]
        self.assertEqual([(d["chave"], d["clique"]) for d in doacoes], [("77", 1), ("78", 2)])


class TestDoacoes(ComServidor):
    def doar(self, chave, clique):
        status, _, corpo = self.pedir("POST", "/api/doacoes", {"chave": chave, "clique": clique})
        self.assertEqual(status, 200, corpo)
        return json.loads(corpo)

    def test_gravadas_em_ordem_de_chegada(self):
        enviadas = [("35190000000000000000000000000000000000000001", 1),
                    ("(sem campo)", 2), ("0", 3), ("9" * 100, 4), ("42", 0)]
        respostas = [self.doar(chave, clique) for chave, clique in enviadas]
        self.assertEqual(respostas, [{"ok": True, "n": n} for n in range(1, len(enviadas) + 1)])
        doacoes = self.json_de("/api/doacoes")["doacoes"]
        self.assertEqual([(d["chave"], d["clique"]) for d in doacoes], enviadas)
        self.assertTrue(all(set(d) == {"chave", "clique", "t"} for d in doacoes))
        instantes = [d["t"] for d in doacoes]
        self.assertEqual(instantes, sorted(instantes))

    def test_pedidos_simultaneos_nao_se_perdem(self):
        quantidade = 24
        numeros, falhas = [], []

        def enviar(i):
            try:
                numeros.append(self.doar(str(i), i)["n"])
            except BaseException as erro:  # a asserção falha fora da thread principal
                falhas.append(erro)

        threads = [threading.Thread(target=enviar, args=(i,)) for i in range(quantidade)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(falhas, [])
        self.assertEqual(sorted(numeros), list(range(1, quantidade + 1)))
        doacoes = self.json_de("/api/doacoes")["doacoes"]
        self.assertEqual(sorted(int(d["chave"]) for d in doacoes), list(range(quantidade)))

    RECUSAS_JSON = [
        ("JSON truncado", b'{"chave": "1", "clique": 1'),
        ("não é objeto", b'["1", 1]'),
        ("texto solto", b'"123"'),
        ("aninhamento profundo", b"[" * 2000 + b"]" * 2000),
        ("corpo vazio", b""),
        ("bytes não UTF-8", b'{"chave": "1\xff", "clique": 1}'),
        ("chave número", {"chave": 123, "clique": 1}),
        ("chave nula", {"chave": None, "clique": 1}),
        ("chave vazia", {"chave": "", "clique": 1}),
        ("chave com letra", {"chave": "12a", "clique": 1}),
        ("chave com espaço", {"chave": " 123", "clique": 1}),
        ("chave com quebra de linha", {"chave": "123\n", "clique": 1}),
        ("dígitos de outra escrita", {"chave": "\u0661\u0662\u0663", "clique": 1}),
        ("dígito sobrescrito", {"chave": "12\u00b2", "clique": 1}),
        ("marcador com outra grafia", {"chave": "(SEM CAMPO)", "clique": 1}),
        ("chave longa demais", {"chave": "1" * 101, "clique": 1}),
        ("clique texto", {"chave": "1", "clique": "1"}),
        ("clique negativo", {"chave": "1", "clique": -1}),
        ("clique fracionário", {"chave": "1", "clique": 1.5}),
        ("clique real", {"chave": "1", "clique": 1.0}),
        ("clique booleano", {"chave": "1", "clique": True}),
        ("clique nulo", {"chave": "1", "clique": None}),
        ("sem chave", {"clique": 1}),
        ("sem clique", {"chave": "1"}),
        ("campo a mais", {"chave": "1", "clique": 1, "extra": 0}),
    ]

    def test_recusas_de_conteudo(self):
        for nome, corpo in self.RECUSAS_JSON:
            with self.subTest(nome):
                cabecalhos = {"Content-Type": "application/json"}
                self.assertErroJson(*self.pedir("POST", "/api/doacoes", corpo, cabecalhos), 400)
        self.assertNadaGravado()

    def test_recusas_de_enquadramento(self):
        valido = b'{"chave": "1", "clique": 1}'
        casos = [
            ("sem Content-Length", b"", 411),
            ("Transfer-Encoding", b"Transfer-Encoding: chunked\r\n", 411),
            ("Content-Length não numérico", b"Content-Length: abc\r\n", 400),
            ("Content-Length negativo", b"Content-Length: -1\r\n", 400),
            ("Content-Length divergente", b"Content-Length: 27\r\nContent-Length: 28\r\n", 400),
            ("corpo maior que o limite", b"Content-Length: 4097\r\n", 413),
        ]
        for nome, cabecalho, esperado in casos:
            with self.subTest(nome):
                corpo = valido if esperado != 413 else b" " * 4097
                pedido = (b"POST /api/doacoes HTTP/1.1\r\nHost: x\r\n" + cabecalho
                          + b"Content-Type: application/json\r\n\r\n" + corpo)
                self.assertErroJson(*self.cru(pedido), esperado)
        self.assertNadaGravado()

    def test_limite_de_tamanho_do_corpo(self):
        base = json.dumps({"chave": "7", "clique": 1}).encode()
        for tamanho, esperado in ((4096, 200), (4097, 413)):
            with self.subTest(tamanho=tamanho):
                corpo = base + b" " * (tamanho - len(base))
                status, _, resposta = self.pedir("POST", "/api/doacoes", corpo)
                self.assertEqual(status, esperado, resposta)
        self.assertEqual([d["chave"] for d in self.json_de("/api/doacoes")["doacoes"]], ["7"])


class TestVariantesDeDoacao(ComServidor):
    """As páginas que respondem à doação com outra página gravam a chave como a API."""

    FORM = {"Content-Type": "application/x-www-form-urlencoded"}

    def test_variantes_tem_campo_e_botao(self):
        for caminho in ("/doacao-postback", "/doacao-navega", "/doacao-recarrega",
                        "/doacao-alerta", "/doacao-parcial", "/doacao-reescreve",
                        "/doacao-quadro-externo", "/doacao-trava"):
            with self.subTest(caminho=caminho):
                pagina = self.pagina(caminho)
                for valor in ("btnDoarDocumento", "chaveAcesso"):
                    self.assertEqual(len(pagina.com_id_ou_nome(valor)), 1, valor)

    def test_formulario_enviado_grava_e_responde_com_outra_pagina(self):
        casos = [
            ("chaveAcesso=1234&btnDoarDocumento=doar", ["1234"], "Documento 1234 doado."),
            ("chaveAcesso=&btnDoarDocumento=doar", [], "Digite a chave de acesso."),
            ("chaveAcesso=12a4", [], "Chave recusada"),
            ("outro=1", [], "Digite a chave de acesso."),
        ]
        for corpo, gravadas, aviso in casos:
            with self.subTest(corpo=corpo):
                self.pedir("POST", "/api/reset")
                status, _, resposta = self.pedir("POST", "/doacao-postback", corpo.encode(),
                                                 self.FORM)
                self.assertEqual(status, 200)
                pagina = Pagina(resposta.decode("utf-8"))
                self.assertIn(aviso, " ".join(pagina.textos))
                self.assertEqual(len(pagina.com_id_ou_nome("chaveAcesso")), 1)
                self.assertEqual([d["chave"] for d in self.listas()[0]], gravadas)

    def test_formulario_de_outro_tipo_recusado(self):
        status, cabecalhos, corpo = self.pedir("POST", "/doacao-postback", b'{"chaveAcesso": 1}',
                                               {"Content-Type": "application/json"})
        self.assertErroJson(status, cabecalhos, corpo, 415)
        self.assertEqual(self.listas()[0], [])

    def test_navegacao_grava_e_volta_para_a_pagina(self):
        status, cabecalhos, _ = self.pedir("GET", "/doacao-navega/doar?chave=987")
        self.assertEqual(status, 303)
        self.assertEqual(cabecalhos["Location"], "/doacao-navega")
        self.assertEqual([d["chave"] for d in self.listas()[0]], ["987"])

    def test_quadro_externo_vem_de_outra_origem_na_mesma_porta(self):
        pagina = self.pagina("/doacao-quadro-externo")
        [quadro] = [a for tag, a, _ in pagina.elementos if tag == "iframe"]
        self.assertEqual(quadro["src"], f"http://localhost:{self.porta}/quadro-campo")


class TestEventos(ComServidor):
    def test_aceitos_em_ordem(self):
        enviados = [
            {"tipo": "keydown", "cliques": 0, "alvo": "chaveAcesso"},
            {"tipo": "keydown", "cliques": 3, "alvo": ""},
            {"tipo": "x" * 40},
            {"tipo": "muitos", **{f"c{i}": i for i in range(10)}},
        ]
        for n, evento in enumerate(enviados, 1):
            status, _, corpo = self.pedir("POST", "/api/eventos", evento)
            self.assertEqual((status, json.loads(corpo)), (200, {"ok": True, "n": n}))
        eventos = self.json_de("/api/eventos")["eventos"]
        self.assertEqual([{k: v for k, v in e.items() if k != "t"} for e in eventos], enviados)
        self.assertTrue(all(isinstance(e["t"], float) for e in eventos))

    def test_recusas(self):
        casos = [
            ("não é objeto", [1]),
            ("sem tipo", {"cliques": 1}),
            ("tipo vazio", {"tipo": ""}),
            ("tipo número", {"tipo": 1}),
            ("tipo longo", {"tipo": "x" * 41}),
            ("extra lista", {"tipo": "k", "a": [1]}),
            ("extra objeto", {"tipo": "k", "a": {}}),
            ("extra real", {"tipo": "k", "a": 1.5}),
            ("extra booleano", {"tipo": "k", "a": False}),
            ("extra nulo", {"tipo": "k", "a": None}),
            ("extra texto longo", {"tipo": "k", "a": "y" * 201}),
            ("substituto isolado no valor", {"tipo": "k", "a": "\ud800"}),
            ("substituto isolado no nome", {"tipo": "k", "\udfff": 1}),
            ("substituto isolado no tipo", {"tipo": "\ud800"}),
            ("t reservado", {"tipo": "k", "t": 1}),
            ("extras demais", {"tipo": "k", **{f"c{i}": i for i in range(11)}}),
            ("JSON inválido", b"{tipo"),
        ]
        for nome, corpo in casos:
            with self.subTest(nome):
                self.assertErroJson(*self.pedir("POST", "/api/eventos", corpo), 400)
        self.assertErroJson(*self.pedir("POST", "/api/eventos", b"{" + b" " * 5000 + b"}"), 413)
        self.assertNadaGravado()


class TestReinicioERotas(ComServidor):
    def povoar(self):
        self.pedir("GET", "/pagina/1")
        self.pedir("POST", "/api/doacoes", {"chave": "1", "clique": 1})
        self.pedir("POST", "/api/eventos", {"tipo": "keydown"})
        self.assertEqual([len(lista) for lista in self.listas()], [1, 1, 1])

    def test_reset_limpa_tudo(self):
        formas = [
            ("sem corpo", b""),
            ("corpo vazio", b"Content-Length: 0\r\n"),
            ("corpo ignorado", b"Content-Length: 2\r\n"),
        ]
        for nome, cabecalho in formas:
            with self.subTest(nome):
                self.povoar()
                corpo = b"{}" if b"2" in cabecalho else b""
                status, _, resposta = self.cru(b"POST /api/reset HTTP/1.1\r\nHost: x\r\n"
                                               + cabecalho + b"\r\n" + corpo)
                self.assertEqual((status, json.loads(resposta)), (200, {"ok": True}))
                self.assertNadaGravado()

    ROTAS_ERRADAS = [
        ("GET", "/nao-existe", 404, None),
        ("GET", "/api/nao-existe", 404, None),
        ("POST", "/nao-existe", 404, None),
        ("GET", "/doacao/", 404, None),
        ("GET", "/pagina/4", 404, None),
        ("GET", "/favicon.ico", 404, None),
        ("GET", "/api/reset", 405, "POST"),
        ("POST", "/api/requisicoes", 405, "GET"),
        ("DELETE", "/api/doacoes", 405, "GET, POST"),
        ("PUT", "/api/eventos", 405, "GET, POST"),
        ("BREW", "/api/doacoes", 405, "GET, POST"),
        ("POST", "/doacao", 405, "GET, HEAD"),
        ("OPTIONS", "/", 405, "GET, HEAD"),
    ]

    def test_rotas_e_metodos_errados(self):
        for metodo, caminho, esperado, permitido in self.ROTAS_ERRADAS:
            with self.subTest(metodo=metodo, caminho=caminho):
                corpo = b'{"chave": "1", "clique": 1}' if metodo in ("POST", "PUT") else None
                status, cabecalhos, resposta = self.pedir(metodo, caminho, corpo)
                self.assertErroJson(status, cabecalhos, resposta, esperado)
                self.assertEqual(cabecalhos["Allow"], permitido)
        self.assertNadaGravado()

    PEDIDOS_MALFORMADOS = [
        ("linha sem sentido", b"LIXO\r\n\r\n", 400),
        ("versão inválida", b"GET / HTTX/1.1\r\n\r\n", 400),
        ("HTTP/0.9", b"GET /\r\n\r\n", 400),
        ("palavras demais", b"GET / / HTTP/1.1\r\n\r\n", 400),
        ("linha de pedido enorme", b"GET /" + b"a" * 70000 + b" HTTP/1.1\r\n\r\n", 414),
        ("cabeçalho enorme", b"GET / HTTP/1.1\r\nX-Grande: " + b"a" * 70000 + b"\r\n\r\n", 431),
        ("cabeçalhos demais",
         b"GET / HTTP/1.1\r\n" + b"".join(b"X-%d: 1\r\n" % i for i in range(150)) + b"\r\n", 431),
    ]

    def test_pedidos_malformados(self):
        for nome, pedido, esperado in self.PEDIDOS_MALFORMADOS:
            with self.subTest(nome):
                self.assertErroJson(*self.cru(pedido), esperado)
        self.assertEqual(self.pedir("GET", "/pagina/1")[0], 200, "servidor deveria seguir vivo")
        self.assertEqual(self.listas()[2][0]["caminho"], "/pagina/1")
        self.assertEqual(len(self.listas()[2]), 1)

    def test_conexao_persistente_apos_recusa(self):
        # Uma recusa com corpo lido não pode contaminar o próximo pedido.
        with socket.create_connection((self.host, self.porta), timeout=LIMITE_S) as s:
            ruim = b'{"chave": "x", "clique": 1}'
            bom = b'{"chave": "5", "clique": 2}'
            for corpo, esperado in ((ruim, 400), (bom, 200)):
                s.sendall(b"POST /api/doacoes HTTP/1.1\r\nHost: x\r\nContent-Length: %d\r\n\r\n"
                          % len(corpo) + corpo)
                resposta = http.client.HTTPResponse(s)
                resposta.begin()
                resposta.read()
                self.assertEqual(resposta.status, esperado)
        self.assertEqual([d["chave"] for d in self.json_de("/api/doacoes")["doacoes"]], ["5"])


# Script da página de medição sob Node: DOM mínimo, fetch que responde na hora.
HARNESS_BANCADA_JS = r"""
const entrada = JSON.parse(require("fs").readFileSync(0, "utf8"));
const elementos = {};
for (const id of ["chaveAcesso", "btnDoarDocumento"]) {
  elementos[id] = {id: id, value: "", ouvintes: {},
                   addEventListener(tipo, f) { (this.ouvintes[tipo] = this.ouvintes[tipo] || []).push(f); }};
}
global.document = {getElementById: (id) => elementos[id] || null};
const chamadas = [];
global.fetch = (url, opcoes) => {
  chamadas.push({url: url, metodo: opcoes.method, corpo: JSON.parse(opcoes.body)});
  return Promise.resolve({ok: true, status: 200});
};
eval(entrada.script);
const antes = performance.timeOrigin + performance.now();
for (const chave of entrada.chaves) {
  elementos.chaveAcesso.value = chave;
  elementos.btnDoarDocumento.ouvintes.click.forEach((f) => f({}));
}
const depois = performance.timeOrigin + performance.now();
(async () => {
  for (let i = 0; i < 50; i++) { await new Promise((r) => setImmediate(r)); }
  console.log(JSON.stringify({chamadas, antes, depois, campo: elementos.chaveAcesso.value}));
})();
"""


class TestPaginaDeMedicao(ComServidor):
    def test_campo_botao_titulo_e_isolamento(self):
        status, cabecalhos, corpo = self.pedir("GET", "/bench")
        self.assertEqual(status, 200)
        pagina = Pagina(corpo.decode("utf-8"))
        self.assertEqual(pagina.titulos, ["Bancada de medição"])
        [(tag, atributos, em_form)] = pagina.com_id_ou_nome("chaveAcesso")
        self.assertEqual((tag, atributos.get("id")), ("input", "chaveAcesso"))
        self.assertIn("autofocus", atributos)
        self.assertFalse(em_form)
        [(tag, atributos, em_form)] = pagina.com_id_ou_nome("btnDoarDocumento")
        self.assertEqual((tag, atributos.get("type")), ("button", "button"))
        self.assertFalse(em_form)
        # Isolada entre origens, para que o navegador dê um relógio fino à página.
        self.assertEqual(cabecalhos["Cross-Origin-Opener-Policy"], "same-origin")
        self.assertEqual(cabecalhos["Cross-Origin-Embedder-Policy"], "require-corp")
        self.assertIsNone(self.pedir("GET", "/doacao")[1]["Cross-Origin-Opener-Policy"])
        self.assertEqual([r["caminho"] for r in self.json_de("/api/requisicoes")["requisicoes"]],
                         ["/bench", "/doacao"])

    @unittest.skipUnless(shutil.which("node"), "Node ausente: script da página não exercitado")
    def test_clique_envia_instante_e_chave_aceitos_pelo_servidor(self):
        texto = self.pedir("GET", "/bench")[2].decode("utf-8")
        [script] = re.findall(r"<script>(.*?)</script>", texto, re.S)
        entrada = json.dumps({"script": script, "chaves": ["1001", "1002"]})
        resultado = subprocess.run(["node", "-e", HARNESS_BANCADA_JS], input=entrada,
                                   capture_output=True, text=True, timeout=LIMITE_S)
        self.assertEqual(resultado.returncode, 0, resultado.stderr)
        saida = json.loads(resultado.stdout)
        self.assertEqual(saida["campo"], "")
        chamadas = saida["chamadas"]
        self.assertEqual({(c["metodo"], c["url"]) for c in chamadas}, {("POST", "/api/eventos")})
        [relogio, *cliques] = [c["corpo"] for c in chamadas]
        self.assertEqual(relogio["tipo"], "relogio")
        # Finito: Infinity viraria null no JSON.
        self.assertIsInstance(relogio["passo_ns"], int)
        self.assertGreaterEqual(relogio["passo_ns"], 0)
        self.assertEqual([(c["tipo"], c["chave"]) for c in cliques],
                         [("clique", "1001"), ("clique", "1002")])
        instantes = [float(c["t_page"]) for c in cliques]
        for c in cliques:
            self.assertRegex(c["t_page"], r"^\d+\.\d{3}$")
        self.assertLessEqual(saida["antes"] - 0.001, instantes[0])
        self.assertLessEqual(instantes[0], instantes[1])
        self.assertLessEqual(instantes[1], saida["depois"] + 0.001)
        for chamada in chamadas:
            self.assertEqual(self.pedir("POST", chamada["url"], chamada["corpo"])[0], 200)
        eventos = self.json_de("/api/eventos")["eventos"]
        self.assertEqual([e["tipo"] for e in eventos], ["relogio", "clique", "clique"])
        self.assertEqual(eventos[1]["t_page"], cliques[0]["t_page"])


class TestProcesso(unittest.TestCase):
    def test_host_fora_do_loopback_recusado(self):
        for host in ("0.0.0.0", "192.168.0.10", "::", "10.0.0.1", "exemplo.invalid", ""):
            with self.subTest(host=host):
                resultado = rodar("--port", "0", "--host", host)
                self.assertNotEqual(resultado.returncode, 0)
                self.assertEqual(resultado.stdout, "")
                self.assertIn("loopback", resultado.stderr)

    def parar(self, proc, sinal):
        proc.send_signal(sinal)
        self.assertEqual(proc.wait(LIMITE_S), 0)
        self.assertEqual(proc.stdout.read(), "", "só uma linha deve ir ao stdout")
        self.assertEqual(proc.stderr.read(), "")

    def test_hosts_de_loopback_aceitos(self):
        for host, impresso in (("localhost", "127.0.0.1"), ("127.0.0.2", "127.0.0.2")):
            with self.subTest(host=host):
                proc, host_impresso, porta = iniciar("--port", "0", "--host", host)
                try:
                    self.assertEqual(host_impresso, impresso)
                    with socket.create_connection((impresso, porta), timeout=LIMITE_S):
                        pass
                    self.parar(proc, signal.SIGTERM)
                finally:
                    encerrar(proc)

    def test_porta_em_uso(self):
        with socket.socket() as ocupante:
            ocupante.bind(("127.0.0.1", 0))
            ocupante.listen()
            porta = ocupante.getsockname()[1]
            resultado = rodar("--port", str(porta), "--delay-ms", "0")
        self.assertEqual(resultado.returncode, 1)
        self.assertEqual(resultado.stdout, "")
        linhas = resultado.stderr.splitlines()
        self.assertEqual(len(linhas), 1, resultado.stderr)
        self.assertIn(str(porta), linhas[0])
        self.assertIn("em uso", linhas[0])

    def test_sinais_encerram_limpo(self):
        for sinal in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(sinal=sinal.name):
                proc, host, porta = iniciar("--port", "0")
                try:
                    # Conexão aberta e ociosa: o sinal não pode esperar por ela.
                    with socket.create_connection((host, porta), timeout=LIMITE_S):
                        self.parar(proc, sinal)
                finally:
                    encerrar(proc)


if __name__ == "__main__":
    unittest.main()
