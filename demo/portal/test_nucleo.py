#!/usr/bin/env python3
"""Testes do núcleo do portal: a API, a validação, o despacho pela tabela, a linha de comando."""

import http.client
import json
import signal
import socket
import threading
import time
import unittest

from apoio_testes import LIMITE_S, ComServidor, Pagina, em_segundo_plano, encerrar, iniciar, rodar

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


class TestRespostasDemoradas(ComServidor):
    """?ms= em POST /api/doacoes: o atraso das páginas que doam por fetch ou XMLHttpRequest."""

    def test_atraso_por_pedido_substitui_o_do_servidor(self):
        for consulta, minimo in (("?ms=300", 0.3), ("?ms=0", 0.0), ("", 0.0)):
            with self.subTest(consulta=consulta):
                self.pedir("POST", "/api/reset")
                inicio = time.monotonic()
                status, _, corpo = self.pedir("POST", "/api/doacoes" + consulta,
                                              {"chave": "35", "clique": 0})
                decorrido = time.monotonic() - inicio
                self.assertEqual((status, json.loads(corpo)), (200, {"ok": True, "n": 1}))
                self.assertGreaterEqual(decorrido, minimo)
                self.assertEqual([d["chave"] for d in self.listas()[0]], ["35"])

    def test_doacao_gravada_antes_da_resposta_demorada(self):
        pedido, resposta = em_segundo_plano(
            lambda: self.pedir("POST", "/api/doacoes?ms=1500", {"chave": "41", "clique": 0}))
        try:
            for _ in range(200):
                if self.json_de("/api/doacoes")["doacoes"]:
                    break
                time.sleep(0.01)
            self.assertEqual([d["chave"] for d in self.json_de("/api/doacoes")["doacoes"]], ["41"])
            self.assertNotIn("r", resposta)
        finally:
            pedido.join(LIMITE_S)
        self.assertEqual(resposta["r"][0], 200)

    def test_atraso_invalido_recusado_sem_gravar(self):
        for consulta in ("?ms=abc", "?ms=-1", "?ms=", "?ms=60001", "?ms=1.5"):
            with self.subTest(consulta=consulta):
                self.assertErroJson(*self.pedir("POST", "/api/doacoes" + consulta,
                                                {"chave": "1", "clique": 0}), 400)
        self.assertNadaGravado()


class TestPaginaInicial(ComServidor):
    """A raiz serve a página escolhida, como a página inicial de um programa feito para ela."""

    def titulo_da_raiz(self):
        status, _, corpo = self.pedir("GET", "/")
        self.assertEqual(status, 200)
        return Pagina(corpo.decode("utf-8")).titulos

    def test_a_raiz_serve_a_pagina_escolhida_ate_o_reset(self):
        self.assertEqual(self.titulo_da_raiz(), ["Portal de demonstração"])
        self.assertEqual(self.pedir("POST", "/api/inicio", {"caminho": "/doacao"})[0], 200)
        self.assertEqual(self.titulo_da_raiz(), ["Doação de documentos"])
        self.assertEqual(self.pedir("POST", "/api/reset")[0], 200)
        self.assertEqual(self.titulo_da_raiz(), ["Portal de demonstração"])

    def test_so_uma_pagina_do_portal(self):
        for caminho in ("/api/reset", "/nao-existe", 3):
            with self.subTest(caminho=caminho):
                self.assertEqual(self.pedir("POST", "/api/inicio", {"caminho": caminho})[0], 400)
        self.assertEqual(self.titulo_da_raiz(), ["Portal de demonstração"])


class TestTrafegoDeFundo(ComServidor):
    def test_pulso_e_beacon_gravados_em_requisicoes(self):
        status, _, corpo = self.pedir("GET", "/api/pulso")
        self.assertEqual((status, json.loads(corpo)), (200, {"ok": True}))
        status, _, corpo = self.pedir("POST", "/api/analitico", b'{"pagina": "/doacao-trafego"}',
                                      {"Content-Type": "text/plain;charset=UTF-8"})
        self.assertEqual((status, json.loads(corpo)), (200, {"ok": True}))
        self.assertErroJson(*self.pedir("POST", "/api/analitico", b"x" * 4097), 413)
        self.assertErroJson(*self.cru(b"POST /api/analitico HTTP/1.1\r\nHost: x\r\n\r\n"), 411)
        doacoes, eventos, requisicoes = self.listas()
        self.assertEqual((doacoes, eventos), ([], []))
        self.assertEqual([(r["caminho"], r["metodo"]) for r in requisicoes],
                         [("/api/pulso", "GET"), ("/api/analitico", "POST")])

    def test_pedidos_longos_nao_seguram_os_outros(self):
        longos = [em_segundo_plano(lambda: (self.pedir("GET", "/api/novidades?ms=2000"),
                                            time.monotonic()))
                  for _ in range(3)]
        inicio = time.monotonic()
        try:
            for _ in range(200):
                if len(self.json_de("/api/requisicoes")["requisicoes"]) == 3:
                    break
                time.sleep(0.01)
            # Gravados na chegada; enquanto esperam, o resto do servidor responde.
            self.assertEqual(self.pedir("GET", "/api/pulso")[0], 200)
            self.assertEqual(self.pedir("GET", "/doacao-trafego")[0], 200)
            self.assertEqual(self.pedir("POST", "/api/doacoes", {"chave": "5", "clique": 1})[0], 200)
            self.assertEqual([r for _, r in longos if "r" in r], [])
        finally:
            for thread, _ in longos:
                thread.join(LIMITE_S)
        for _, resultado in longos:
            (status, _, corpo), fim = resultado["r"]
            self.assertEqual((status, json.loads(corpo)), (200, {"novidades": []}))
            self.assertGreaterEqual(fim - inicio, 1.9)
        caminhos = [r["caminho"] for r in self.listas()[2]]
        self.assertEqual(caminhos[:3], ["/api/novidades"] * 3)
        self.assertEqual(caminhos[3:], ["/api/pulso", "/doacao-trafego"])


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
        ("POST", "/doacao-busca-navega", 405, "GET, HEAD"),
        ("POST", "/doacao-avisos", 405, "GET, HEAD"),
        ("POST", "/doacao-trafego", 405, "GET, HEAD"),
        ("POST", "/recibo?chave=1", 405, "GET, HEAD"),
        ("POST", "/recibo-anexo?chave=1", 405, "GET, HEAD"),
        ("GET", "/doacao-sessao/entrar", 405, "POST"),
        ("PUT", "/doacao-erro", 405, "GET, HEAD, POST"),
        ("POST", "/api/pulso", 405, "GET"),
        ("POST", "/api/novidades", 405, "GET"),
        ("GET", "/api/analitico", 405, "POST"),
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


# ---------------------------------------------------------------- o núcleo com uma tabela pequena

import nucleo  # noqa: E402
from nucleo import (Chave, Formulario, Inteiro, Ms, Redireciona, RequisicaoInvalida,  # noqa: E402
                    Resposta, Variante)


def _aos_pedacos(p):
    def pedacos():
        for n in range(p.n):
            yield f"<p>{n}</p>\n".encode()
    return Resposta(corpo=pedacos())


# Uma linha de cada forma que o núcleo sabe servir; nada de páginas de verdade.
TABELA = [
    Variante("/texto", "<title>Texto</title><p>Olá</p>", cabecalhos=(("X-Linha", "texto"),)),
    Variante("/funcao", lambda p, aviso="": f"<p>n={p.n} aviso={aviso}</p>",
             parametros=(Inteiro("n", 3, 9, minimo=1),), envio=Formulario()),
    Variante("/aos-pedacos", _aos_pedacos, parametros=(Inteiro("n", 3, 9),)),
    Variante("/imagem", Resposta(corpo=b"PNG", tipo="image/png"), gravar=False),
    Variante("/demora", "<p>demorei</p>", parametros=(Ms(0),), atraso="ms"),
    Variante("/so-envio", None, envio=Redireciona("/texto", chave_da="consulta", metodo="GET")),
    Variante("/vazia", "<p>vazia</p>", envio=nucleo.SemConteudo("vazias"),
             parametros=(Inteiro("vazias", 1, 9),)),
]


class NucleoComTabela(ComServidor):
    """O núcleo no próprio processo, servindo TABELA."""

    @classmethod
    def setUpClass(cls):
        cls.servidor = nucleo.Servidor(("127.0.0.1", 0), 0, TABELA)
        cls.addClassCleanup(cls.servidor.server_close)
        thread = threading.Thread(target=cls.servidor.serve_forever, kwargs={"poll_interval": 0.05})
        thread.start()
        cls.addClassCleanup(thread.join, LIMITE_S)
        cls.addClassCleanup(cls.servidor.shutdown)
        cls.host, cls.porta = cls.servidor.server_address[:2]

    def tearDown(self):
        pass


class TestDespacho(NucleoComTabela):
    def test_cada_forma_de_pagina(self):
        # caminho, status, tipo, corpo, cabeçalhos a mais, gravado
        casos = [
            ("/texto", 200, "text/html; charset=utf-8", b"<title>Texto</title><p>Ol\xc3\xa1</p>",
             {"X-Linha": "texto"}, True),
            ("/funcao", 200, "text/html; charset=utf-8", b"<p>n=3 aviso=</p>", {}, True),
            ("/funcao?n=7", 200, "text/html; charset=utf-8", b"<p>n=7 aviso=</p>", {}, True),
            ("/imagem", 200, "image/png", b"PNG", {}, False),
        ]
        for caminho, status, tipo, corpo, extras, gravado in casos:
            with self.subTest(caminho=caminho):
                self.pedir("POST", "/api/reset")
                resposta = self.pedir("GET", caminho)
                self.assertEqual(resposta[:1], (status,))
                self.assertEqual(resposta[1]["Content-Type"], tipo)
                self.assertEqual(resposta[1]["Cache-Control"], "no-store")
                self.assertEqual(resposta[1]["Content-Length"], str(len(corpo)))
                self.assertEqual(resposta[2], corpo)
                for nome, valor in extras.items():
                    self.assertEqual(resposta[1][nome], valor)
                # HEAD: os mesmos cabeçalhos, sem corpo.
                status_head, cabecalhos_head, corpo_head = self.pedir("HEAD", caminho)
                self.assertEqual((status_head, corpo_head), (status, b""))
                self.assertEqual(cabecalhos_head["Content-Length"], str(len(corpo)))
                base = caminho.split("?")[0]
                self.assertEqual([(r["caminho"], r["metodo"]) for r in self.listas()[2]],
                                 [(base, "GET"), (base, "HEAD")] if gravado else [])

    def test_resposta_aos_pedacos_sem_tamanho_e_fechada(self):
        status, cabecalhos, corpo = self.pedir("GET", "/aos-pedacos?n=4")
        self.assertEqual(status, 200)
        self.assertIsNone(cabecalhos["Content-Length"])
        self.assertEqual(cabecalhos["Connection"], "close")
        self.assertEqual(corpo, b"<p>0</p>\n<p>1</p>\n<p>2</p>\n<p>3</p>\n")

    def test_metodos_da_linha_e_o_que_ela_nao_aceita(self):
        # caminho, métodos aceitos (Allow), um que não é
        casos = [
            ("/texto", "GET, HEAD", "POST"),
            ("/funcao", "GET, HEAD, POST", "PUT"),
            ("/so-envio", "GET", "HEAD"),
            ("/so-envio", "GET", "POST"),
        ]
        for caminho, permitidos, metodo in casos:
            with self.subTest(caminho=caminho, metodo=metodo):
                status, cabecalhos, corpo = self.pedir(metodo, caminho)
                if metodo == "HEAD":
                    self.assertEqual((status, corpo), (405, b""))
                else:
                    self.assertErroJson(status, cabecalhos, corpo, 405)
                self.assertEqual(cabecalhos["Allow"], permitidos)
        self.assertErroJson(*self.pedir("GET", "/fora-da-tabela"), 404)
        self.assertNadaGravado()

    def test_parametro_invalido_recusado_antes_de_gravar(self):
        form = {"Content-Type": "application/x-www-form-urlencoded"}
        for metodo, caminho in (("GET", "/funcao?n=0"), ("GET", "/funcao?n=10"),
                                ("POST", "/funcao?n=x"), ("GET", "/demora?ms=60001")):
            with self.subTest(metodo=metodo, caminho=caminho):
                corpo = b"chaveAcesso=5" if metodo == "POST" else None
                self.assertErroJson(*self.pedir(metodo, caminho, corpo, form), 400)
        self.assertNadaGravado()

    def test_envio_grava_e_responde_com_a_pagina_da_linha(self):
        status, _, corpo = self.pedir("POST", "/funcao?n=2", b"chaveAcesso=44",
                                      {"Content-Type": "application/x-www-form-urlencoded"})
        self.assertEqual((status, corpo), (200, b"<p>n=2 aviso=Documento 44 doado.</p>"))
        doacoes, eventos, requisicoes = self.listas()
        self.assertEqual([(d["chave"], d["clique"]) for d in doacoes], [("44", 0)])
        self.assertEqual([(r["caminho"], r["metodo"]) for r in requisicoes], [("/funcao", "POST")])

    def test_envio_por_get_e_sem_conteudo(self):
        status, cabecalhos, corpo = self.pedir("GET", "/so-envio?chave=12")
        self.assertEqual((status, cabecalhos["Location"], corpo), (303, "/texto", b""))
        self.assertIsNone(cabecalhos["Content-Type"])
        form = {"Content-Type": "application/x-www-form-urlencoded"}
        status, cabecalhos, corpo = self.pedir("POST", "/vazia", b"chaveAcesso=13", form)
        # 204 não leva corpo nem Content-Length.
        self.assertEqual((status, corpo), (204, b""))
        self.assertIsNone(cabecalhos["Content-Length"])
        self.assertEqual(self.pedir("POST", "/vazia", b"chaveAcesso=14", form)[0], 200)
        self.assertEqual([d["chave"] for d in self.listas()[0]], ["12", "13", "14"])
        # O redirecionamento não é gravado; as respostas a envios, sim.
        self.assertEqual([(r["caminho"], r["metodo"]) for r in self.listas()[2]],
                         [("/vazia", "POST"), ("/vazia", "POST")])

    def test_atraso_da_pagina_depois_de_gravado_o_pedido(self):
        pedido, resposta = em_segundo_plano(lambda: (self.pedir("GET", "/demora?ms=1500"),
                                                     time.monotonic()))
        inicio = time.monotonic()
        try:
            for _ in range(200):
                if self.listas()[2]:
                    break
                time.sleep(0.01)
            self.assertEqual([r["caminho"] for r in self.listas()[2]], ["/demora"])
            self.assertNotIn("r", resposta)
        finally:
            pedido.join(LIMITE_S)
        (status, _, corpo), fim = resposta["r"]
        self.assertEqual((status, corpo), (200, b"<p>demorei</p>"))
        self.assertGreaterEqual(fim - inicio, 1.4)

    def test_a_raiz_so_serve_linhas_com_pagina(self):
        for caminho, esperado in (("/texto", 200), ("/imagem", 200), ("/so-envio", 400),
                                  ("/fora-da-tabela", 400)):
            with self.subTest(caminho=caminho):
                status = self.pedir("POST", "/api/inicio", {"caminho": caminho})[0]
                self.assertEqual(status, esperado)
        self.pedir("POST", "/api/inicio", {"caminho": "/funcao"})
        self.assertEqual(self.pedir("GET", "/?n=5")[2], b"<p>n=5 aviso=</p>")


class TestTabela(unittest.TestCase):
    def test_caminho_repetido_e_um_erro(self):
        with self.assertRaisesRegex(ValueError, "/texto"):
            nucleo.tabela([*TABELA, Variante("/texto", "<p>outra</p>")])


class TestParametros(unittest.TestCase):
    def test_inteiro(self):
        limite = Inteiro("limite", 2, 1000)
        obrigatorio = Inteiro("n", None, 8, minimo=1)
        # parâmetro, consulta, valor (None: 400)
        casos = [
            (limite, "", 2), (limite, "outro=5", 2), (limite, "limite=0", 0),
            (limite, "limite=1000", 1000), (limite, "limite=1001", None), (limite, "limite=", None),
            (limite, "limite=-1", None), (limite, "limite=1.5", None), (limite, "limite=x", None),
            (limite, "limite=%D9%A3", None), (limite, "limite=7&limite=8", 7),
            (obrigatorio, "", None), (obrigatorio, "n=1", 1), (obrigatorio, "n=0", None),
            (obrigatorio, "n=8", 8), (obrigatorio, "n=9", None),
        ]
        for parametro, consulta, valor in casos:
            with self.subTest(parametro=parametro.nome, consulta=consulta):
                if valor is None:
                    with self.assertRaises(RequisicaoInvalida) as erro:
                        parametro.ler(consulta)
                    self.assertEqual(erro.exception.codigo, 400)
                    self.assertIn(parametro.nome, erro.exception.mensagem)
                else:
                    self.assertEqual(parametro.ler(consulta), valor)

    def test_chave(self):
        for consulta, valor in (("chave=35", "35"), ("chave=" + "9" * 100, "9" * 100),
                                ("", None), ("chave=", None), ("chave=12a", None),
                                ("chave=%20123", None), ("chave=" + "1" * 101, None),
                                ("chave=%D9%A1", None)):
            with self.subTest(consulta=consulta[:20]):
                if valor is None:
                    self.assertRaises(RequisicaoInvalida, Chave().ler, consulta)
                else:
                    self.assertEqual(Chave().ler(consulta), valor)

    def test_exemplos_servem(self):
        # O exemplo de cada parâmetro é o que os testes da tabela pedem: tem de ser aceito.
        for parametro in (Ms(10000, exemplo=0), Inteiro("n", None, 8, minimo=1), Chave()):
            with self.subTest(parametro=parametro.nome):
                valor = parametro.valor_de_exemplo()
                self.assertEqual(parametro.ler(f"{parametro.nome}={valor}"), valor)


class TestEstado(unittest.TestCase):
    def test_contadores_por_nome_e_limpeza(self):
        estado = nucleo.Estado()
        self.assertEqual([estado.contar("a"), estado.contar("a"), estado.contar("b")], [1, 2, 1])
        self.assertEqual((estado.contagem("a"), estado.contagem("b"), estado.contagem("c")),
                         (2, 1, 0))
        estado.zerar("a")
        self.assertEqual((estado.contagem("a"), estado.contagem("b")), (0, 1))
        self.assertEqual(estado.registrar("doacoes", {"chave": "1"}), 1)
        estado.limpar()
        self.assertEqual((estado.contagem("b"), estado.copia("doacoes")), (0, []))

    def test_copia_nao_deixa_mudar_o_gravado(self):
        estado = nucleo.Estado()
        estado.registrar("eventos", {"tipo": "x"})
        estado.copia("eventos")[0]["tipo"] = "mudado"
        self.assertEqual(estado.copia("eventos")[0]["tipo"], "x")


if __name__ == "__main__":
    unittest.main()
