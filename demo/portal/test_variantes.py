#!/usr/bin/env python3
"""Testes das variantes do portal: cada linha da tabela servida e o seu envio fazendo o que a
linha diz, e o conteúdo e os scripts das páginas."""

import base64
import json
import re
import shutil
import subprocess
import threading
import time
import unittest

from urllib.parse import urlencode

from apoio_testes import (LIMITE_S, Arvore, ComServidor, Pagina, autofocos, em_segundo_plano,
                          ler_png, scripts_de)
from nucleo import (AteOLimite, ArquivoDeRecibo, Chave, ComSenha, Entrar, Formulario, Inteiro,
                    Redireciona, SemConteudo)
from variantes import VARIANTES
from espaco import EntradaDoEspaco, EnvioDoEspaco, VerificacaoDoEspaco, CAPTCHA_CODIGO

FORM = {"Content-Type": "application/x-www-form-urlencoded"}


def endereco(variante, **trocas):
    """O caminho da linha com o exemplo de cada parâmetro, trocados os dados."""
    valores = {p.nome: p.valor_de_exemplo() for p in variante.parametros}
    valores.update(trocas)
    return variante.caminho + ("?" + urlencode(valores) if valores else "")


def campo_da_chave(pagina):
    return [a for tag, a, _ in pagina.com_id_ou_nome("chaveAcesso")
            if tag == "input" and a.get("type") != "hidden"]


class TestCadaLinhaDaTabela(ComServidor):
    """Cada linha de variantes.VARIANTES é servida, e o seu envio faz o que ela diz."""

    def test_cada_pagina_servida(self):
        for variante in VARIANTES:
            if variante.pagina is None:
                continue
            caminho = endereco(variante)
            with self.subTest(caminho=caminho):
                self.pedir("POST", "/api/reset")
                status, cabecalhos, corpo = self.pedir("GET", caminho)
                self.assertEqual(status, 200)
                self.assertEqual(cabecalhos["Cache-Control"], "no-store")
                for nome, valor in variante.cabecalhos:
                    self.assertEqual(cabecalhos[nome], valor)
                tipo = cabecalhos["Content-Type"]
                if tipo == "text/html; charset=utf-8":
                    texto = corpo.decode("utf-8")
                    self.assertTrue(texto.startswith("<!DOCTYPE html>\n"))
                    self.assertTrue(texto.endswith("</html>\n"))
                    # Um @NOME@ que sobrou é um valor que o script da página nunca recebeu.
                    self.assertNotRegex(texto, r"@[a-z_]+@")
                else:
                    self.assertIn(tipo, ("image/png", "text/plain; charset=utf-8",
                                         "application/octet-stream",
                                         "application/json; charset=utf-8"))
                status_head, cabecalhos_head, corpo_head = self.pedir("HEAD", caminho)
                self.assertEqual((status_head, corpo_head), (200, b""))
                self.assertEqual(cabecalhos_head["Content-Type"], tipo)
                self.assertEqual([(r["caminho"], r["metodo"]) for r in self.listas()[2]],
                                 [(variante.caminho, "GET"), (variante.caminho, "HEAD")]
                                 if variante.gravar else [])

    def test_indice_tem_as_linhas_com_texto_na_ordem_da_tabela(self):
        texto = self.pedir("GET", "/")[2].decode("utf-8")
        links = re.findall(r'<li><a href="([^"]+)">([^<]+)</a></li>', texto)
        esperados = [(v.caminho, v.indice) for v in VARIANTES if v.indice]
        self.assertEqual(links, esperados)
        self.assertIn(("/doacao-volta", "Doação que volta ao formulário"), links)

    def test_metodos_que_a_linha_nao_aceita(self):
        for variante in VARIANTES:
            for metodo in ("GET", "POST", "PUT", "DELETE"):
                if metodo in variante.metodos():
                    continue
                with self.subTest(caminho=variante.caminho, metodo=metodo):
                    status, cabecalhos, corpo = self.pedir(metodo, endereco(variante),
                                                           b"chaveAcesso=1", FORM)
                    self.assertErroJson(status, cabecalhos, corpo, 405)
                    self.assertEqual(cabecalhos["Allow"], ", ".join(variante.metodos()))
        self.assertNadaGravado()

    @staticmethod
    def fora_da_faixa(parametro):
        if isinstance(parametro, Chave):
            return ["", "12a", "1" * 101]
        abaixo = str(parametro.minimo - 1) if parametro.minimo > 0 else "-1"
        return [abaixo, str(parametro.maximo + 1), "x", ""]

    def test_parametros_fora_da_faixa_recusados_sem_gravar(self):
        for variante in VARIANTES:
            for parametro in variante.parametros:
                for valor in self.fora_da_faixa(parametro):
                    for metodo in variante.metodos():
                        caminho = endereco(variante, **{parametro.nome: valor})
                        with self.subTest(caminho=caminho, metodo=metodo):
                            status, cabecalhos, corpo = self.pedir(
                                metodo, caminho, b"chaveAcesso=1&usuario=a", FORM)
                            self.assertEqual(status, 400)
                            if metodo != "HEAD":
                                self.assertErroJson(status, cabecalhos, corpo, 400)
        self.assertNadaGravado()

    def test_todo_tipo_de_envio_da_tabela_e_verificado(self):
        tipos = {type(v.envio) for v in VARIANTES if v.envio is not None}
        self.assertLessEqual(tipos, set(self.VERIFICADORES))

    def test_cada_envio_faz_o_que_a_linha_diz(self):
        for variante in VARIANTES:
            if variante.envio is None:
                continue
            with self.subTest(caminho=variante.caminho, envio=type(variante.envio).__name__):
                self.pedir("POST", "/api/reset")
                self.VERIFICADORES[type(variante.envio)](self, variante)

    # -- um verificador por tipo de envio

    def postar(self, caminho, chave, **campos):
        corpo = urlencode({"chaveAcesso": chave, "btnDoarDocumento": "doar", **campos}).encode()
        status, cabecalhos, resposta = self.pedir("POST", caminho, corpo, FORM)
        return status, cabecalhos, resposta

    def doadas(self):
        return [(d["chave"], d["clique"]) for d in self.listas()[0]]

    def assertPaginaCom(self, resposta, aviso, com_campo=True):
        """Uma página com o aviso; com_campo None: com ou sem o campo da chave."""
        status, cabecalhos, corpo = resposta
        self.assertEqual((status, cabecalhos["Content-Type"]), (200, "text/html; charset=utf-8"))
        pagina = Pagina(corpo.decode("utf-8"))
        self.assertIn(aviso, pagina.texto())
        if com_campo is not None:
            self.assertEqual(len(campo_da_chave(pagina)), 1 if com_campo else 0)

    def assertGravadaAntesDaResposta(self, pedir, chave):
        """O envio de resposta demorada grava a chave na chegada; a resposta sai depois."""
        pedido, resposta = em_segundo_plano(pedir)
        try:
            for _ in range(200):
                if (chave, 0) in self.doadas():
                    break
                time.sleep(0.01)
            self.assertIn((chave, 0), self.doadas())
            self.assertNotIn("r", resposta)
        finally:
            pedido.join(LIMITE_S)
        self.assertIn(resposta["r"][0], (200, 303))

    def verificar_formulario(self, variante):
        caminho = endereco(variante)
        # Com a página da própria linha, a resposta traz o campo de novo; uma resposta própria
        # (a que volta sozinha à doação, por exemplo) pode não trazer.
        com_campo = True if variante.envio.resposta is None else None
        self.assertPaginaCom(self.postar(caminho, "3512"), "Documento 3512 doado.", com_campo)
        self.assertPaginaCom(self.postar(caminho, "12a"), "Chave recusada", com_campo)
        self.assertPaginaCom(self.postar(caminho, ""), "Digite a chave de acesso.", com_campo)
        self.assertErroJson(*self.pedir("POST", caminho, b'{"chaveAcesso": "1"}',
                                        {"Content-Type": "application/json"}), 415)
        self.assertEqual(self.doadas(), [("3512", 0)])
        self.assertEqual([(r["caminho"], r["metodo"]) for r in self.listas()[2]],
                         [(variante.caminho, "POST")] * 3)
        if isinstance(variante.envio.atraso, str):
            self.assertGravadaAntesDaResposta(
                lambda: self.postar(endereco(variante, **{variante.envio.atraso: 1500}), "3513"),
                "3513")

    def verificar_ate_o_limite(self, variante):
        caminho = endereco(variante, limite=1)
        self.assertPaginaCom(self.postar(caminho, "12a"), "Chave recusada")
        self.assertPaginaCom(self.postar(caminho, "3521"), "Documento 3521 doado.")
        status, _, corpo = self.postar(caminho, "3522")
        self.assertEqual(status, variante.envio.codigo)
        self.assertEqual(campo_da_chave(Pagina(corpo.decode("utf-8"))), [])
        self.assertEqual(self.doadas(), [("3521", 0)])
        self.assertEqual([(e["tipo"], e["chave"]) for e in self.listas()[1]],
                         [(variante.envio.evento, "3522")])

    def verificar_arquivo(self, variante):
        caminho = endereco(variante)
        status, cabecalhos, corpo = self.postar(caminho, "3531")
        self.assertEqual(status, 200)
        self.assertEqual(cabecalhos["Content-Disposition"], 'attachment; filename="recibo-3531.txt"')
        self.assertIn(b"3531", corpo)
        self.assertPaginaCom(self.postar(caminho, "12a"), "Chave recusada")
        self.assertEqual(self.doadas(), [("3531", 0)])

    def verificar_sem_conteudo(self, variante):
        caminho = endereco(variante, vazias=1)
        status, cabecalhos, corpo = self.postar(caminho, "3541")
        self.assertEqual((status, corpo), (204, b""))
        self.assertPaginaCom(self.postar(caminho, "3542"), "Documento 3542 doado.")
        self.assertPaginaCom(self.postar(caminho, "12a"), "Chave recusada")
        self.assertEqual(self.doadas(), [("3541", 0), ("3542", 0)])

    def verificar_redireciona(self, variante):
        envio = variante.envio
        if envio.chave_da == "consulta":
            def enviar(chave, **trocas):
                return self.pedir(envio.metodo, endereco(variante, chave=chave, **trocas))
        else:
            def enviar(chave, **trocas):
                return self.postar(endereco(variante, **trocas), chave)
        status, cabecalhos, corpo = enviar("3551")
        self.assertEqual((status, corpo), (303, b""))
        self.assertEqual(self.doadas(), [("3551", 0)])
        self.assertEqual([(r["caminho"], r["metodo"]) for r in self.listas()[2]],
                         [(variante.caminho, envio.metodo)] if envio.gravar else [])
        # De volta a uma página de doação, com o campo vazio.
        pagina = self.pagina(cabecalhos["Location"])
        [campo] = campo_da_chave(pagina)
        self.assertEqual(campo.get("value", ""), "")
        if isinstance(envio.atraso, str):
            self.assertGravadaAntesDaResposta(lambda: enviar("3552", **{envio.atraso: 1500}),
                                              "3552")

    def verificar_entrar(self, variante):
        status, cabecalhos, corpo = self.pedir("POST", endereco(variante),
                                               b"usuario=ana&senha=segredo", FORM)
        self.assertEqual((status, corpo), (303, b""))
        self.assertEqual([{k: v for k, v in e.items() if k != "t"} for e in self.listas()[1]],
                         [{"tipo": "entrar", "usuario": "ana", "senha": "segredo"}])
        self.assertEqual(self.pedir("GET", cabecalhos["Location"])[0], 200)
        self.assertEqual(self.doadas(), [])

    def verificar_com_senha(self, variante):
        envio = variante.envio

        def pedir(usuario=None, senha=None):
            cabecalhos = {}
            if usuario is not None:
                credencial = base64.b64encode(f"{usuario}:{senha}".encode()).decode()
                cabecalhos["Authorization"] = "Basic " + credencial
            return self.pedir("GET", variante.caminho, cabecalhos=cabecalhos)

        for usuario, senha in ((None, None), (envio.usuario, "errada"), ("outro", envio.senha)):
            with self.subTest(usuario=usuario, senha=senha):
                status, cabecalhos, _ = pedir(usuario, senha)
                self.assertEqual(status, 401)
                self.assertEqual(cabecalhos["WWW-Authenticate"],
                                 f'Basic realm="{envio.dominio}"')
        status, _, corpo = pedir(envio.usuario, envio.senha)
        self.assertEqual(status, 200)
        self.assertEqual(len(campo_da_chave(Pagina(corpo.decode("utf-8")))), 1)
        self.assertEqual([(e["usuario"], e["aceito"]) for e in self.listas()[1]],
                         [("", False), (envio.usuario, False), ("outro", False),
                          (envio.usuario, True)])
        self.assertNotIn(envio.senha, json.dumps(self.listas()[1]))

    def recebidas(self):
        return [(r["chave"], r["aceita"], r["motivo"])
                for r in self.json_de("/api/espaco/recebidas")["recebidas"]]

    def verificar_envio_do_espaco(self, variante):
        chave = "3" * 43 + str(3 * 43 % 10)
        self.assertPaginaCom(self.postar(variante.caminho, chave), f"Documento {chave} doado.")
        status, _, corpo = self.postar(variante.caminho, "12a")
        self.assertEqual(campo_da_chave(Pagina(corpo.decode("utf-8")))[0]["value"], "12a")
        self.assertErroJson(*self.pedir("POST", variante.caminho, b'{"chaveAcesso": "1"}',
                                        {"Content-Type": "application/json"}), 415)
        self.assertEqual(self.recebidas(), [(chave, True, "doada"), ("12a", False, "invalida"),
                                            ("", False, "malformada")])
        self.assertEqual(self.doadas(), [])

    def verificar_verificacao_do_espaco(self, variante):
        status, _, corpo = self.pedir("POST", variante.caminho, b"captcha=1", FORM)
        self.assertEqual(status, 200)
        self.assertEqual(Pagina(corpo.decode("utf-8")).titulos, ["Verificação"])
        status, cabecalhos, _ = self.pedir("POST", variante.caminho + "?captcha=1",
                                           f"captcha={CAPTCHA_CODIGO}".encode(), FORM)
        self.assertEqual((status, cabecalhos["Location"]), (303, "/espaco?captcha=1"))
        self.assertEqual(self.recebidas(), [])

    def verificar_entrada_do_espaco(self, variante):
        status, cabecalhos, _ = self.pedir("POST", variante.caminho + "?envio=xhr",
                                           b"usuario=ana&senha=segredo", FORM)
        self.assertEqual((status, cabecalhos["Location"]), (303, "/espaco?envio=xhr"))
        # O que foi digitado na entrada do espaço não vai a lista nenhuma.
        self.assertEqual(self.listas()[1], [])
        self.assertEqual(self.recebidas(), [])

    VERIFICADORES = {
        EnvioDoEspaco: verificar_envio_do_espaco,
        VerificacaoDoEspaco: verificar_verificacao_do_espaco,
        EntradaDoEspaco: verificar_entrada_do_espaco,
        Formulario: verificar_formulario,
        AteOLimite: verificar_ate_o_limite,
        ArquivoDeRecibo: verificar_arquivo,
        SemConteudo: verificar_sem_conteudo,
        Redireciona: verificar_redireciona,
        Entrar: verificar_entrar,
        ComSenha: verificar_com_senha,
    }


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
        ("/doacao-busca-navega", "Doação que envia e navega"),
        ("/doacao-busca-refaz", "Doação que envia e refaz o formulário"),
        ("/doacao-xhr-limpa", "Doação que limpa o campo na resposta"),
        ("/doacao-temporizador", "Doação com temporizador"),
        ("/doacao-redireciona", "Doação com redirecionamento por script"),
        ("/doacao-atualiza", "Doação com atualização automática"),
        ("/doacao-sessao", "Doação com sessão"),
        ("/doacao-erro", "Doação com erro do servidor"),
        ("/doacao-recibo-anexo", "Doação com recibo para baixar"),
        ("/doacao-recibo-janela", "Doação com janela de recibo"),
        ("/doacao-com-busca", "Doação com busca"),
        ("/doacao-observacao", "Doação com observação"),
        ("/doacao-campo-oculto", "Doação com campo oculto"),
        ("/doacao-avisos", "Doação com avisos em série"),
        ("/doacao-trafego", "Doação com tráfego de fundo"),
        ("/recibo?chave=35", "Recibo de doação"),
        ("/doacao-volta", "Doação que volta ao formulário"),
    ]

    LINKS = [
        ("/", {"/doacao", "/doacao-sem-campo", "/pagina/1", "/pagina/2", "/pagina/3",
               "/sem-titulo", "/quadros", "/doacao-com-quadro", "/lenta", "/espera",
               "/doacao-com-lista", "/doacao-com-janela", "/doacao-travada", "/anexo-oculto",
               "/doacao-busca-navega", "/doacao-busca-refaz", "/doacao-xhr-limpa",
               "/doacao-temporizador", "/doacao-redireciona", "/doacao-atualiza",
               "/doacao-sessao", "/doacao-erro", "/doacao-recibo-anexo", "/doacao-recibo-janela",
               "/doacao-com-busca", "/doacao-observacao", "/doacao-campo-oculto",
               "/doacao-avisos", "/doacao-trafego"}),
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
        ("/doacao-busca-navega", {"btnDoarDocumento", "chaveAcesso"}, set()),
        ("/doacao-busca-refaz", {"btnDoarDocumento", "chaveAcesso", "area"}, set()),
        ("/doacao-xhr-limpa", {"btnDoarDocumento", "chaveAcesso"}, set()),
        ("/doacao-temporizador", {"btnDoarDocumento", "chaveAcesso", "area"}, set()),
        ("/doacao-redireciona", {"btnDoarDocumento", "chaveAcesso"}, set()),
        ("/doacao-atualiza", {"btnDoarDocumento", "chaveAcesso"}, set()),
        ("/doacao-sessao", {"btnDoarDocumento", "chaveAcesso"}, {"usuario", "senha"}),
        ("/doacao-erro", {"btnDoarDocumento", "chaveAcesso"}, set()),
        ("/doacao-recibo-anexo", {"btnDoarDocumento", "chaveAcesso"}, set()),
        ("/doacao-recibo-janela", {"btnDoarDocumento", "chaveAcesso"}, set()),
        ("/doacao-com-busca", {"btnDoarDocumento", "chaveAcesso", "busca"}, set()),
        ("/doacao-observacao", {"btnDoarDocumento", "chaveAcesso", "observacao"}, set()),
        ("/doacao-avisos", {"btnDoarDocumento", "chaveAcesso", "btnAvisos"}, set()),
        ("/doacao-trafego", {"btnDoarDocumento", "chaveAcesso"}, set()),
        ("/recibo?chave=35", {"chaveRecibo", "btnFecharRecibo"},
         {"btnDoarDocumento", "chaveAcesso"}),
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
# cujas respostas só chegam quando o laço abaixo as libera, uma por vez; com semFetch, como no
# controle de navegador do Windows, sem fetch nem Promise, e um XMLHttpRequest falso igual.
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
class FalsoXhr {
  open(metodo, url) { this.metodo = metodo; this.url = url; }
  setRequestHeader() {}
  send(corpo) {
    chamadas.push({url: this.url, metodo: this.metodo, corpo: JSON.parse(corpo)});
    emVoo += 1; maxEmVoo = Math.max(maxEmVoo, emVoo);
    const status = respostas.shift();
    pendentes.push(() => {
      emVoo -= 1; this.readyState = 4; this.status = status; this.onreadystatechange();
    });
  }
}
global.XMLHttpRequest = FalsoXhr;
if (entrada.semFetch) {
  // O script só vê os nomes deste escopo.
  (function (fetch, Promise) { eval(entrada.script); })(undefined, undefined);
} else {
  eval(entrada.script);
}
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
    def executar(self, caminho, acoes, status, sem_fetch=False):
        texto = self.pedir("GET", caminho)[2].decode("utf-8")
        [script] = re.findall(r"<script>(.*?)</script>", texto, re.S)
        pagina = Pagina(texto)
        ids = [a["id"] for _, a, _ in pagina.elementos if a.get("id")]
        entrada = json.dumps({"script": script, "ids": ids, "acoes": acoes, "status": status,
                              "semFetch": sem_fetch})
        resultado = subprocess.run(["node", "-e", HARNESS_JS], input=entrada, capture_output=True,
                                   text=True, timeout=LIMITE_S)
        self.assertEqual(resultado.returncode, 0, resultado.stderr)
        return json.loads(resultado.stdout)

    def test_clique_e_enter_na_pagina_de_doacao(self):
        for sem_fetch in (False, True):
            with self.subTest(sem_fetch=sem_fetch):
                self.clique_e_enter_na_pagina_de_doacao(sem_fetch)

    def clique_e_enter_na_pagina_de_doacao(self, sem_fetch):
        saida = self.executar("/doacao", [
            ["digitar", "123"], ["tecla", ["Enter", "chaveAcesso"]], ["clicar", None],
            ["tecla", ["a", "chaveAcesso"]], ["clicar", None], ["tecla", ["Enter", ""]],
        ], status=[200, 200, 400, 200], sem_fetch=sem_fetch)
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


class TestVariantesQueRespondemDeOutrosJeitos(ComServidor):
    FORM = {"Content-Type": "application/x-www-form-urlencoded"}

    def postar(self, caminho, chave):
        return self.pedir("POST", caminho, f"chaveAcesso={chave}&btnDoarDocumento=doar".encode(),
                          self.FORM)

    # caminho, campo e botão num formulário com esta ação (None: sem formulário), autofocus
    ESTRUTURA = [
        ("/doacao-busca-navega", None, []),
        ("/doacao-busca-refaz", None, []),
        ("/doacao-xhr-limpa", None, []),
        ("/doacao-temporizador", None, []),
        ("/doacao-redireciona", "/doacao-redireciona", []),
        ("/doacao-atualiza", "/doacao-atualiza", []),
        ("/doacao-sessao", "/doacao-sessao?limite=2", []),
        ("/doacao-sessao?limite=5", "/doacao-sessao?limite=5", []),
        ("/doacao-erro", "/doacao-erro?limite=1", []),
        ("/doacao-com-busca", "/doacao-com-busca", ["busca"]),
        ("/doacao-recibo-anexo", None, ["chaveAcesso"]),
        ("/doacao-recibo-janela", None, ["chaveAcesso"]),
        ("/doacao-observacao", None, ["chaveAcesso"]),
        ("/doacao-campo-oculto", None, ["chaveAcesso"]),
        ("/doacao-avisos", None, ["chaveAcesso"]),
        ("/doacao-trafego", None, ["chaveAcesso"]),
        ("/doacao-volta", "/doacao-volta?ms=1000", []),
    ]

    def test_campo_botao_formulario_e_foco(self):
        for caminho, acao, foco in self.ESTRUTURA:
            with self.subTest(caminho=caminho):
                pagina = self.pagina(caminho)
                [(tag, campo, campo_em_form)] = [e for e in pagina.com_id_ou_nome("chaveAcesso")
                                                 if e[1].get("type") != "hidden"]
                self.assertEqual((tag, campo.get("id"), campo.get("name")),
                                 ("input", "chaveAcesso", "chaveAcesso"))
                [(tag, botao, botao_em_form)] = pagina.com_id_ou_nome("btnDoarDocumento")
                self.assertEqual(tag, "button")
                formularios = [a for t, a, _ in pagina.elementos if t == "form"]
                if acao is None:
                    self.assertEqual(formularios, [])
                    self.assertEqual(botao.get("type"), "button")
                    self.assertFalse(campo_em_form or botao_em_form)
                else:
                    self.assertEqual([(f["method"], f["action"]) for f in formularios],
                                     [("post", acao)])
                    self.assertEqual(botao.get("type"), "submit")
                    self.assertTrue(campo_em_form and botao_em_form)
                self.assertEqual(autofocos(pagina), foco)

    def test_paginas_como_doacao_usam_o_script_de_doacao(self):
        script_doacao = scripts_de(self.pedir("GET", "/doacao")[2].decode("utf-8"))[0]
        for caminho in ("/doacao-recibo-anexo", "/doacao-recibo-janela", "/doacao-observacao",
                        "/doacao-campo-oculto", "/doacao-avisos", "/doacao-trafego"):
            with self.subTest(caminho=caminho):
                self.assertIn(script_doacao, scripts_de(self.pedir("GET", caminho)[2].decode()))

    def test_campo_oculto_de_mesmo_nome_antes_do_verdadeiro(self):
        pagina = self.pagina("/doacao-campo-oculto")
        campos = pagina.com_id_ou_nome("chaveAcesso")
        self.assertEqual([(a.get("type"), a.get("id")) for _, a, _ in campos],
                         [("hidden", None), (None, "chaveAcesso")])

    def test_paginas_que_doam_por_script_pedem_a_resposta_demorada(self):
        for caminho, url in (("/doacao-busca-navega", "/api/doacoes?ms=300"),
                             ("/doacao-busca-refaz", "/api/doacoes?ms=300"),
                             ("/doacao-xhr-limpa", "/api/doacoes?ms=300"),
                             ("/doacao-temporizador", "/api/doacoes")):
            with self.subTest(caminho=caminho):
                texto = self.pedir("GET", caminho)[2].decode("utf-8")
                self.assertIn(json.dumps(url), "".join(scripts_de(texto)))

    def test_respostas_que_voltam_sozinhas_a_doacao(self):
        for caminho, volta in (("/doacao-redireciona", "script"), ("/doacao-atualiza", "meta")):
            with self.subTest(caminho=caminho):
                self.pedir("POST", "/api/reset")
                status, cabecalhos, corpo = self.postar(caminho, "3512")
                self.assertEqual(status, 200)
                self.assertEqual(cabecalhos["Content-Type"], "text/html; charset=utf-8")
                texto = corpo.decode("utf-8")
                pagina = Pagina(texto)
                self.assertEqual(pagina.titulos, ["Resposta da doação"])
                self.assertIn("Documento 3512 doado.", pagina.texto())
                for valor in ("chaveAcesso", "btnDoarDocumento"):
                    self.assertEqual(pagina.com_id_ou_nome(valor), [])
                metas = [a for t, a, _ in pagina.elementos
                         if t == "meta" and a.get("http-equiv") == "refresh"]
                if volta == "meta":
                    self.assertEqual([m["content"] for m in metas], ["0; url=/doacao-atualiza"])
                    self.assertEqual(scripts_de(texto), [])
                else:
                    self.assertEqual(metas, [])
                    [script] = scripts_de(texto)
                    self.assertIn("DOMContentLoaded", script)
                    self.assertIn('location.replace("/doacao-redireciona?ms=600")', script)
                doacoes, eventos, requisicoes = self.listas()
                self.assertEqual([(d["chave"], d["clique"]) for d in doacoes], [("3512", 0)])
                self.assertEqual(eventos, [])
                self.assertEqual([(r["caminho"], r["metodo"]) for r in requisicoes],
                                 [(caminho, "POST")])

    def test_pagina_para_onde_o_script_redireciona_demora(self):
        inicio = time.monotonic()
        pagina = self.pagina("/doacao-redireciona?ms=600")
        self.assertGreaterEqual(time.monotonic() - inicio, 0.6)
        self.assertEqual(pagina.titulos, ["Doação com redirecionamento por script"])
        self.assertEqual(len(pagina.com_id_ou_nome("chaveAcesso")), 1)
        self.assertEqual([(r["caminho"], r["metodo"]) for r in self.listas()[2]],
                         [("/doacao-redireciona", "GET")])
        for consulta in ("?ms=x", "?ms=60001"):
            self.assertErroJson(*self.pedir("GET", "/doacao-redireciona" + consulta), 400)

    def test_resposta_com_busca_tem_foco_na_busca_depois_do_campo(self):
        status, _, corpo = self.postar("/doacao-com-busca", "3519")
        self.assertEqual(status, 200)
        pagina = Pagina(corpo.decode("utf-8"))
        self.assertIn("Documento 3519 doado.", pagina.texto())
        ids = [a.get("id") for _, a, _ in pagina.elementos]
        self.assertLess(ids.index("chaveAcesso"), ids.index("btnDoarDocumento"))
        self.assertLess(ids.index("btnDoarDocumento"), ids.index("busca"))
        [(_, busca, em_form)] = pagina.com_id_ou_nome("busca")
        self.assertFalse(em_form, "Enter na busca não pode enviar a doação")
        self.assertEqual(autofocos(pagina), ["busca"])
        self.assertEqual([d["chave"] for d in self.listas()[0]], ["3519"])

    def test_formularios_novos_gravam_so_chaves_validas(self):
        for caminho in ("/doacao-redireciona", "/doacao-atualiza", "/doacao-com-busca",
                        "/doacao-sessao", "/doacao-erro"):
            with self.subTest(caminho=caminho):
                self.pedir("POST", "/api/reset")
                for chave, aviso in (("", "Digite a chave de acesso."), ("12a", "Chave recusada")):
                    status, _, corpo = self.postar(caminho, chave)
                    self.assertEqual(status, 200)
                    self.assertIn(aviso, Pagina(corpo.decode("utf-8")).texto())
                self.assertErroJson(*self.pedir("POST", caminho, b'{"chaveAcesso": "1"}',
                                                {"Content-Type": "application/json"}), 415)
                self.assertEqual(self.listas()[0], [])


class TestSessaoQueExpiraEErroDoServidor(ComServidor):
    """Depois de `limite` doações aceitas desde o último reset, a resposta muda."""

    FORM = {"Content-Type": "application/x-www-form-urlencoded"}

    def postar(self, caminho, corpo):
        status, cabecalhos, resposta = self.pedir("POST", caminho, corpo.encode(), self.FORM)
        return status, cabecalhos, Pagina(resposta.decode("utf-8"))

    def assertEntrar(self, pagina, acao):
        self.assertEqual(pagina.titulos, ["Entrar"])
        for valor in ("chaveAcesso", "btnDoarDocumento"):
            self.assertEqual(pagina.com_id_ou_nome(valor), [])
        self.assertEqual(autofocos(pagina), ["usuario"])
        [(_, senha, em_form)] = pagina.com_id_ou_nome("senha")
        self.assertEqual(senha.get("type"), "password")
        self.assertTrue(em_form)
        self.assertEqual([(a["method"], a["action"]) for t, a, _ in pagina.elementos if t == "form"],
                         [("post", acao)])

    def assertErroInterno(self, status, cabecalhos, pagina):
        self.assertEqual(status, 500)
        self.assertEqual(cabecalhos["Content-Type"], "text/html; charset=utf-8")
        self.assertEqual(pagina.titulos, ["Erro interno"])
        for valor in ("chaveAcesso", "btnDoarDocumento"):
            self.assertEqual(pagina.com_id_ou_nome(valor), [])

    # caminho da página, limite que vale, tipo do evento da chave recusada
    CASOS = [
        ("/doacao-sessao", 2, "sessao-expirada"),
        ("/doacao-sessao?limite=0", 0, "sessao-expirada"),
        ("/doacao-sessao?limite=3", 3, "sessao-expirada"),
        ("/doacao-erro", 1, "erro-500"),
        ("/doacao-erro?limite=0", 0, "erro-500"),
        ("/doacao-erro?limite=2", 2, "erro-500"),
    ]

    def test_resposta_muda_depois_do_limite(self):
        for caminho, limite, tipo in self.CASOS:
            with self.subTest(caminho=caminho):
                self.pedir("POST", "/api/reset")
                base = caminho.split("?")[0]
                aceitas = [str(3500 + n) for n in range(limite)]
                for chave in aceitas:
                    # Chaves recusadas não contam para o limite.
                    status, _, pagina = self.postar(caminho, "chaveAcesso=")
                    self.assertEqual(status, 200)
                    self.assertIn("Digite a chave de acesso.", pagina.texto())
                    status, _, pagina = self.postar(caminho, f"chaveAcesso={chave}")
                    self.assertEqual(status, 200)
                    self.assertIn(f"Documento {chave} doado.", pagina.texto())
                    self.assertEqual(len(pagina.com_id_ou_nome("chaveAcesso")), 1)
                for chave in ("3598", "3599"):
                    status, cabecalhos, pagina = self.postar(caminho, f"chaveAcesso={chave}")
                    if tipo == "sessao-expirada":
                        self.assertEqual(status, 200)
                        self.assertEntrar(pagina, f"/doacao-sessao/entrar?limite={limite}")
                    else:
                        self.assertErroInterno(status, cabecalhos, pagina)
                doacoes, eventos, requisicoes = self.listas()
                self.assertEqual([d["chave"] for d in doacoes], aceitas)
                self.assertEqual([(e["tipo"], e["chave"]) for e in eventos],
                                 [(tipo, "3598"), (tipo, "3599")])
                self.assertEqual([(r["caminho"], r["metodo"]) for r in requisicoes],
                                 [(base, "POST")] * (2 * limite + 2))
                # A sessão expirada vale também para a página pedida de novo; o erro não.
                pagina = self.pagina(caminho)
                if tipo == "sessao-expirada":
                    self.assertEntrar(pagina, f"/doacao-sessao/entrar?limite={limite}")
                else:
                    self.assertEqual(len(pagina.com_id_ou_nome("chaveAcesso")), 1)

    def test_contagem_recomeca_a_cada_reset_e_e_separada_por_pagina(self):
        self.postar("/doacao-sessao?limite=1", "chaveAcesso=1")
        self.assertEntrar(self.pagina("/doacao-sessao?limite=1"), "/doacao-sessao/entrar?limite=1")
        # Outra página, outra contagem.
        status, _, pagina = self.postar("/doacao-erro?limite=1", "chaveAcesso=2")
        self.assertEqual(status, 200)
        self.assertIn("Documento 2 doado.", pagina.texto())
        self.pedir("POST", "/api/reset")
        status, _, pagina = self.postar("/doacao-sessao?limite=1", "chaveAcesso=3")
        self.assertIn("Documento 3 doado.", pagina.texto())
        status, cabecalhos, pagina = self.postar("/doacao-erro?limite=1", "chaveAcesso=4")
        self.assertEqual(status, 200)
        self.assertEqual([d["chave"] for d in self.listas()[0]], ["3", "4"])

    def test_entrar_grava_o_que_foi_enviado_e_renova_a_sessao(self):
        self.postar("/doacao-sessao?limite=1", "chaveAcesso=7")
        casos = [
            ("usuario=ana&senha=segredo", "ana", "segredo"),
            ("usuario=35190000000000000000000000000000000000000001", 
             "35190000000000000000000000000000000000000001", ""),
            ("senha=" + "9" * 250, "", "9" * 200),
            ("", "", ""),
        ]
        for corpo, usuario, senha in casos:
            with self.subTest(corpo=corpo[:20]):
                status, cabecalhos, resposta = self.pedir(
                    "POST", "/doacao-sessao/entrar?limite=1", corpo.encode(), self.FORM)
                self.assertEqual(status, 303)
                self.assertEqual(cabecalhos["Location"], "/doacao-sessao?limite=1")
                self.assertEqual(resposta, b"")
                ultimo = self.listas()[1][-1]
                self.assertEqual({k: v for k, v in ultimo.items() if k != "t"},
                                 {"tipo": "entrar", "usuario": usuario, "senha": senha})
                # Sessão renovada: a próxima doação é aceita, a seguinte expira de novo.
                self.assertIn("Documento 8 doado.",
                              self.postar("/doacao-sessao?limite=1", "chaveAcesso=8")[2].texto())
                self.assertEntrar(self.postar("/doacao-sessao?limite=1", "chaveAcesso=9")[2],
                                  "/doacao-sessao/entrar?limite=1")
        self.assertEqual([e["tipo"] for e in self.listas()[1]].count("entrar"), len(casos))

    def test_limite_invalido_recusado_sem_gravar(self):
        for caminho in ("/doacao-sessao", "/doacao-erro", "/doacao-sessao/entrar"):
            for consulta in ("?limite=x", "?limite=-1", "?limite=1001", "?limite="):
                with self.subTest(caminho=caminho, consulta=consulta):
                    if caminho != "/doacao-sessao/entrar":
                        self.assertErroJson(*self.pedir("GET", caminho + consulta), 400)
                    self.assertErroJson(*self.pedir("POST", caminho + consulta,
                                                    b"chaveAcesso=1&usuario=a", self.FORM), 400)
        self.assertNadaGravado()


class TestRecibos(ComServidor):
    def test_recibo_em_janela_e_recibo_para_baixar(self):
        chave = "35190000000000000000000000000000000000000001"
        status, cabecalhos, corpo = self.pedir("GET", f"/recibo?chave={chave}")
        self.assertEqual(status, 200)
        self.assertEqual(cabecalhos["Content-Type"], "text/html; charset=utf-8")
        self.assertIsNone(cabecalhos["Content-Disposition"])
        self.assertIn(chave, Pagina(corpo.decode("utf-8")).texto())
        status, cabecalhos, corpo = self.pedir("GET", f"/recibo-anexo?chave={chave}")
        self.assertEqual(status, 200)
        self.assertEqual(cabecalhos["Content-Type"], "text/plain; charset=utf-8")
        self.assertEqual(cabecalhos["Content-Disposition"],
                         f'attachment; filename="recibo-{chave}.txt"')
        self.assertIn(chave.encode(), corpo)
        doacoes, eventos, requisicoes = self.listas()
        self.assertEqual(doacoes, [])
        self.assertEqual([(e["tipo"], e["chave"]) for e in eventos],
                         [("recibo", chave), ("recibo-anexo", chave)])
        self.assertEqual([(r["caminho"], r["metodo"]) for r in requisicoes],
                         [("/recibo", "GET"), ("/recibo-anexo", "GET")])

    def test_chave_invalida_recusada_sem_gravar(self):
        for caminho in ("/recibo", "/recibo-anexo"):
            for consulta in ("", "?chave=", "?chave=12a", "?chave=%20123", "?chave=" + "1" * 101,
                             "?chave=%D9%A1%D9%A2", "?outra=1"):
                with self.subTest(caminho=caminho, consulta=consulta):
                    self.assertErroJson(*self.pedir("GET", caminho + consulta), 400)
        self.assertNadaGravado()


class TestParametrosDasPaginas(ComServidor):
    def test_parametros_das_paginas_de_fundo_e_de_avisos(self):
        for caminho, esperado in (("/doacao-trafego", '"/api/novidades?ms=" + 25000'),
                                  ("/doacao-trafego?espera=1234", '"/api/novidades?ms=" + 1234'),
                                  ("/doacao-avisos", "k <= 20;"),
                                  ("/doacao-avisos?avisos=3", "k <= 3;")):
            with self.subTest(caminho=caminho):
                status, _, corpo = self.pedir("GET", caminho)
                self.assertEqual(status, 200)
                self.assertIn(esperado, corpo.decode("utf-8"))
        for caminho in ("/doacao-trafego?espera=x", "/doacao-trafego?espera=60001",
                        "/doacao-avisos?avisos=0", "/doacao-avisos?avisos=1001",
                        "/doacao-avisos?avisos=", "/api/novidades?ms=-1"):
            with self.subTest(caminho=caminho):
                self.assertErroJson(*self.pedir("GET", caminho), 400)
        self.assertEqual([r["caminho"] for r in self.listas()[2]],
                         ["/doacao-trafego"] * 2 + ["/doacao-avisos"] * 2)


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


# Um navegador mínimo sob Node: os scripts da página rodam sobre um DOM de brinquedo (captura no
# documento, alvo, ancestrais, borbulha; innerHTML refaz os filhos), e fetch, XMLHttpRequest,
# sendBeacon, window.open e links de download vão ao portal de verdade. Navegações e avisos só
# são anotados.
HARNESS_NAVEGADOR_JS = r"""
const entrada = JSON.parse(require("fs").readFileSync(0, "utf8"));
const fetchReal = globalThis.fetch;
const saida = {navegacoes: [], janelas: [], downloads: [], avisos: [], focos: [], pedidos: [],
               erros: [], fotos: {}};
const rede = [];
function naRede(promessa) { rede.push(promessa.catch(() => {})); return promessa; }
function pedir(url, opcoes) {
  saida.pedidos.push({url: url, metodo: (opcoes && opcoes.method) || "GET"});
  return naRede(fetchReal(entrada.base + url, opcoes));
}

let serie = 0;
const vivos = [];
const ouvintesDoc = [];
class Elemento {
  constructor(tag, atributos, pai) {
    this.serie = ++serie;
    this.tag = tag;
    this.atributos = atributos;
    this.id = atributos.id || "";
    this.name = atributos.name || "";
    this.type = atributos.type || "";
    this.value = atributos.value || "";
    this.textContent = "";
    this.pai = pai;
    this.ouvintes = {};
  }
  addEventListener(tipo, f) { (this.ouvintes[tipo] = this.ouvintes[tipo] || []).push(f); }
  focus() { documento.activeElement = this; saida.focos.push(this.id); }
  appendChild(filho) { filho.pai = this; vivos.push(filho); return filho; }
  remove() {
    for (let i = vivos.length - 1; i >= 0; i--) {
      if (vivos[i] === this || descende(vivos[i], this)) { vivos.splice(i, 1); }
    }
  }
  click() {
    despachar(this, {type: "click"});
    if (this.tag === "a" && this.href) {
      saida.downloads.push({href: this.href, download: this.download || null});
      pedir(this.href);
    }
  }
  set innerHTML(texto) {
    for (const filho of vivos.filter((e) => descende(e, this))) { filho.remove(); }
    for (const [, tag, resto] of texto.matchAll(/<(\w+)([^>]*)>/g)) {
      const atributos = {};
      for (const [, nome, valor] of resto.matchAll(/([\w-]+)(?:="([^"]*)")?/g)) {
        atributos[nome] = valor === undefined ? "" : valor;
      }
      vivos.push(new Elemento(tag, atributos, this));
    }
  }
}
function descende(e, ancestral) {
  for (let p = e.pai; p; p = p.pai) { if (p === ancestral) { return true; } }
  return false;
}
// Captura no documento, o alvo, os ancestrais, a borbulha no documento.
function despachar(alvo, dados) {
  const evento = Object.assign({target: alvo, preventDefault() {}}, dados);
  const chamar = (f) => { try { f(evento); } catch (erro) { saida.erros.push(String(erro)); } };
  ouvintesDoc.filter((o) => o.tipo === dados.type && o.captura).forEach((o) => chamar(o.f));
  for (let e = alvo; e; e = e.pai) {
    ((e.ouvintes && e.ouvintes[dados.type]) || []).slice().forEach(chamar);
  }
  ouvintesDoc.filter((o) => o.tipo === dados.type && !o.captura).forEach((o) => chamar(o.f));
}

const corpo = new Elemento("body", {}, null);
const documento = {
  body: corpo,
  activeElement: corpo,
  getElementById: (id) => vivos.find((e) => e.id === id) || null,
  getElementsByName: (nome) => vivos.filter((e) => e.name === nome),
  createElement: (tag) => new Elemento(tag, {}, null),
  addEventListener: (tipo, f, captura) => ouvintesDoc.push({tipo, f, captura: !!captura}),
};
const porIndice = [];
for (const e of entrada.elementos) {
  const elemento = new Elemento(e.tag, e.atributos, e.pai === null ? corpo : porIndice[e.pai]);
  porIndice.push(elemento);
  vivos.push(elemento);
}

const endereco = new URL(entrada.caminho, entrada.base);
const navegar = (como) => (url) => saida.navegacoes.push([como, String(url)]);
globalThis.document = documento;
globalThis.window = globalThis;
globalThis.location = {
  pathname: endereco.pathname, search: endereco.search,
  get href() { return endereco.href; }, set href(url) { navegar("href")(url); },
  assign: navegar("assign"), replace: navegar("replace"), reload: () => navegar("reload")(""),
};
globalThis.alert = (texto) => { saida.avisos.push(String(texto)); };
globalThis.confirm = (texto) => { saida.avisos.push(String(texto)); return true; };
globalThis.history = {pushState: (e, t, url) => saida.navegacoes.push(["pushState", String(url)])};
globalThis.open = (url) => { saida.janelas.push(url); pedir(url); return null; };
globalThis.fetch = (url, opcoes) => pedir(url, opcoes);
Object.defineProperty(globalThis, "navigator", {configurable: true, value: {
  sendBeacon: (url, dados) => { pedir(url, {method: "POST", body: dados}); return true; },
}});
globalThis.XMLHttpRequest = class {
  open(metodo, url) { this.metodo = metodo; this.url = url; this.cabecalhos = {}; }
  setRequestHeader(nome, valor) { this.cabecalhos[nome] = valor; }
  send(dados) {
    const fim = () => { if (this.onloadend) { this.onloadend(); } };
    pedir(this.url, {method: this.metodo, headers: this.cabecalhos, body: dados}).then(
      async (resposta) => {
        this.status = resposta.status;
        this.responseText = await resposta.text();
        if (this.onload) { this.onload(); }
        fim();
      }, fim);
  }
};

for (const script of entrada.scripts) {
  try { (0, eval)(script); } catch (erro) { saida.erros.push(String(erro)); }
}
despachar(documento, {type: "DOMContentLoaded"});

const dormir = (ms) => new Promise((r) => setTimeout(r, ms));
(async () => {
  for (const [acao, a, b] of entrada.acoes) {
    const elemento = documento.getElementById(a);
    if (acao === "digitar") {
      elemento.value = b;
      despachar(elemento, {type: "input"});
    } else if (acao === "oculto") {
      documento.getElementsByName(a).find((e) => e.type === "hidden").value = b;
    } else if (acao === "clicar") {
      elemento.click();
    } else if (acao === "tecla") {
      despachar(elemento, {type: "keydown", key: b});
    } else if (acao === "evento") {
      despachar(elemento, {type: b});
    } else if (acao === "esperar") {
      await dormir(a);
    } else if (acao === "foto") {
      const campo = documento.getElementById("chaveAcesso");
      saida.fotos[a] = {valor: campo && campo.value, serie: campo && campo.serie,
                        pedidos: saida.pedidos.length, ativo: documento.activeElement.id,
                        desativado: !!(campo && campo.disabled),
                        botaoDesativado: !!(documento.getElementById("btnDoarDocumento") || {}).disabled,
                        erro: (documento.getElementById("erroChave") || {}).textContent};
    }
    // Como no navegador, as microtarefas rodam ao fim de cada tratador.
    await new Promise((r) => setImmediate(r));
  }
  // Os pedidos ainda abertos terminam ou ficam para trás; o processo sai de qualquer jeito.
  await Promise.race([Promise.all(rede), dormir(3000)]);
  process.stdout.write(JSON.stringify(saida), () => process.exit(0));
})();
"""


K1 = "35190000000000000000000000000000000000000001"
K2 = "35190000000000000000000000000000000000000002"


@unittest.skipUnless(shutil.which("node"), "Node ausente: scripts das variantes não exercitados")
class TestScriptsDasVariantes(ComServidor):
    FORM = {"Content-Type": "application/x-www-form-urlencoded"}

    def navegar(self, caminho, acoes, texto=None):
        if texto is None:
            status, _, corpo = self.pedir("GET", caminho)
            self.assertEqual(status, 200)
            texto = corpo.decode("utf-8")
        entrada = json.dumps({"base": f"http://{self.host}:{self.porta}", "caminho": caminho,
                              "scripts": scripts_de(texto), "elementos": Arvore(texto).elementos,
                              "acoes": acoes})
        resultado = subprocess.run(["node", "-e", HARNESS_NAVEGADOR_JS], input=entrada,
                                   capture_output=True, text=True, timeout=LIMITE_S)
        self.assertEqual(resultado.returncode, 0, resultado.stderr)
        saida = json.loads(resultado.stdout)
        self.assertEqual(saida["erros"], [])
        return saida

    def doacoes(self):
        return self.json_de("/api/doacoes")["doacoes"]

    def eventos(self, *tipos):
        return [{k: v for k, v in e.items() if k != "t"} for e in self.json_de("/api/eventos")["eventos"]
                if e["tipo"] in tipos]

    def test_scripts_de_todas_as_paginas_compilam(self):
        textos = {caminho: self.pedir("GET", caminho)[2].decode("utf-8")
                  for caminho, _ in TestPaginas.TITULOS}
        textos["/doacao-sessao?limite=0 (entrar)"] = \
            self.pedir("GET", "/doacao-sessao?limite=0")[2].decode("utf-8")
        for caminho in ("/doacao-redireciona", "/doacao-atualiza", "/doacao-com-busca",
                        "/doacao-erro?limite=0"):
            textos[f"{caminho} (resposta)"] = self.pedir("POST", caminho, b"chaveAcesso=1",
                                                         self.FORM)[2].decode("utf-8")
        scripts = [(caminho, s) for caminho, texto in textos.items() for s in scripts_de(texto)]
        programa = ("const vm = require('vm');"
                    "const lista = JSON.parse(require('fs').readFileSync(0, 'utf8'));"
                    "const erros = [];"
                    "for (const [c, s] of lista) { try { new vm.Script(s); }"
                    " catch (e) { erros.push(c + ': ' + e); } }"
                    "console.log(JSON.stringify({n: lista.length, erros}));")
        resultado = subprocess.run(["node", "-e", programa], input=json.dumps(scripts),
                                   capture_output=True, text=True, timeout=LIMITE_S)
        self.assertEqual(resultado.returncode, 0, resultado.stderr)
        saida = json.loads(resultado.stdout)
        self.assertEqual(saida, {"n": len(scripts), "erros": []})
        self.assertGreater(len(scripts), len(textos))

    # caminho, pedidos logo depois do clique, o campo depois da resposta é outro, valor do campo
    # depois da resposta, navegações por clique, endereço da doação
    POR_SCRIPT = [
        ("/doacao-busca-navega", 1, False, K1, [["assign", "/doacao-busca-navega"]],
         "/api/doacoes?ms=300"),
        ("/doacao-busca-refaz", 1, True, "", [], "/api/doacoes?ms=300"),
        ("/doacao-xhr-limpa", 1, False, "", [], "/api/doacoes?ms=300"),
        ("/doacao-temporizador", 0, True, "", [], "/api/doacoes"),
    ]

    def test_doacao_por_script_e_o_que_a_resposta_faz(self):
        for caminho, pedidos, outro, valor, navegacoes, url in self.POR_SCRIPT:
            with self.subTest(caminho=caminho):
                self.pedir("POST", "/api/reset")
                saida = self.navegar(caminho, [
                    ["digitar", "chaveAcesso", K1], ["clicar", "btnDoarDocumento"], ["foto", "logo"],
                    ["esperar", 800], ["foto", "depois"],
                    ["digitar", "chaveAcesso", K2], ["clicar", "btnDoarDocumento"],
                    ["esperar", 800],
                ])
                logo, depois = saida["fotos"]["logo"], saida["fotos"]["depois"]
                # Até a resposta (ou o temporizador), o campo segue o mesmo e com a chave.
                self.assertEqual((logo["pedidos"], logo["valor"]), (pedidos, K1))
                self.assertEqual(depois["serie"] != logo["serie"], outro)
                self.assertEqual(depois["valor"], valor)
                self.assertEqual(saida["navegacoes"], navegacoes * 2)
                self.assertEqual([(p["metodo"], p["url"]) for p in saida["pedidos"]],
                                 [("POST", url)] * 2)
                self.assertEqual([(d["chave"], d["clique"]) for d in self.doacoes()],
                                 [(K1, 0), (K2, 0)])

    def test_cliques_seguidos_esperam_a_resposta_anterior(self):
        for caminho in ("/doacao-busca-navega", "/doacao-busca-refaz", "/doacao-xhr-limpa"):
            with self.subTest(caminho=caminho):
                self.pedir("POST", "/api/reset")
                self.navegar(caminho, [
                    ["digitar", "chaveAcesso", K1], ["clicar", "btnDoarDocumento"],
                    ["digitar", "chaveAcesso", K2], ["clicar", "btnDoarDocumento"],
                    ["esperar", 1000],
                ])
                doacoes = self.doacoes()
                self.assertEqual([d["chave"] for d in doacoes], [K1, K2])
                # A segunda só sai depois da resposta da primeira, que demora 300 ms.
                self.assertGreaterEqual(doacoes[1]["t"] - doacoes[0]["t"], 0.29)

    def test_recibo_com_a_chave_do_clique(self):
        for caminho, campo, esperado, tipo in (
                ("/doacao-recibo-anexo", "downloads",
                 [{"href": f"/recibo-anexo?chave={K1}", "download": f"recibo-{K1}.txt"}],
                 "recibo-anexo"),
                ("/doacao-recibo-janela", "janelas", [f"/recibo?chave={K1}"], "recibo")):
            with self.subTest(caminho=caminho):
                self.pedir("POST", "/api/reset")
                saida = self.navegar(caminho, [["digitar", "chaveAcesso", K1],
                                               ["clicar", "btnDoarDocumento"], ["foto", "fim"],
                                               ["esperar", 300]])
                self.assertEqual(saida[campo], esperado)
                self.assertEqual(saida["fotos"]["fim"]["valor"], "")
                self.assertEqual([(d["chave"], d["clique"]) for d in self.doacoes()], [(K1, 1)])
                self.assertEqual(self.eventos(tipo), [{"tipo": tipo, "chave": K1}])

    def test_foco_vai_a_observacao_e_volta_ao_campo(self):
        saida = self.navegar("/doacao-observacao", [
            ["digitar", "observacao", "nota"], ["digitar", "chaveAcesso", K1],
            ["clicar", "btnDoarDocumento"], ["esperar", 400]])
        self.assertEqual(saida["focos"], ["observacao", "chaveAcesso"])
        self.assertEqual([d["chave"] for d in self.doacoes()], [K1])
        self.assertEqual(self.eventos("digitado", "foco"), [
            {"tipo": "digitado", "campo": "observacao", "valor": "nota", "tamanho": 4},
            {"tipo": "foco", "campo": "observacao", "ativo": "observacao"},
            {"tipo": "foco", "campo": "chaveAcesso", "ativo": "chaveAcesso"},
        ])

    def test_valor_no_campo_oculto_aparece_a_cada_clique(self):
        for oculto, esperado in (("", []),
                                 ("999", [{"tipo": "campo-oculto", "valor": "999", "tamanho": 3}])):
            with self.subTest(oculto=oculto):
                self.pedir("POST", "/api/reset")
                self.navegar("/doacao-campo-oculto", [
                    ["oculto", "chaveAcesso", oculto], ["digitar", "chaveAcesso", K1],
                    ["clicar", "btnDoarDocumento"], ["esperar", 300]])
                self.assertEqual([d["chave"] for d in self.doacoes()], [K1])
                self.assertEqual(self.eventos("campo-oculto"), esperado)

    def test_avisos_em_serie_depois_da_doacao_e_pelo_botao(self):
        saida = self.navegar("/doacao-avisos?avisos=3", [
            ["digitar", "chaveAcesso", K1], ["clicar", "btnDoarDocumento"], ["esperar", 300],
            ["clicar", "btnAvisos"], ["esperar", 300]])
        self.assertEqual(saida["avisos"], ["Aviso 1 de 3.", "Aviso 2 de 3.", "Aviso 3 de 3."] * 2)
        self.assertEqual([d["chave"] for d in self.doacoes()], [K1])
        fins = self.eventos("avisos-fim")
        self.assertEqual([(e["origem"], e["avisos"]) for e in fins], [("doacao", 3), ("botao", 3)])
        self.assertTrue(all(isinstance(e["ms"], int) and e["ms"] >= 0 for e in fins))

    def test_trafego_de_fundo_continua_e_nao_toca_nas_listas(self):
        self.navegar("/doacao-trafego?espera=200", [
            ["digitar", "chaveAcesso", K1], ["clicar", "btnDoarDocumento"], ["esperar", 2300]])
        caminhos = [r["caminho"] for r in self.json_de("/api/requisicoes")["requisicoes"]]
        self.assertEqual(caminhos[0], "/doacao-trafego")
        # Pulso a cada 500 ms, pedido longo reaberto a cada 200 ms, beacon a cada 2 s.
        self.assertGreaterEqual(caminhos.count("/api/pulso"), 3)
        self.assertGreaterEqual(caminhos.count("/api/novidades"), 3)
        self.assertGreaterEqual(caminhos.count("/api/analitico"), 1)
        self.assertEqual([d["chave"] for d in self.doacoes()], [K1])
        self.assertEqual(self.json_de("/api/eventos")["eventos"], [])

    def test_digitacao_fora_do_campo_da_chave_relatada(self):
        entrar = self.pedir("GET", "/doacao-sessao?limite=0")[2].decode("utf-8")
        for caminho, texto, campo in (("/doacao-com-busca", None, "busca"),
                                      ("/doacao-sessao", entrar, "usuario"),
                                      ("/doacao-sessao", entrar, "senha")):
            with self.subTest(campo=campo):
                self.pedir("POST", "/api/reset")
                self.navegar(caminho, [["digitar", campo, "12a"], ["digitar", campo, "7" * 250],
                                       ["esperar", 300]], texto)
                self.assertEqual(self.eventos("digitado"), [
                    {"tipo": "digitado", "campo": campo, "valor": "12a", "tamanho": 3},
                    {"tipo": "digitado", "campo": campo, "valor": "7" * 200, "tamanho": 250},
                ])

    def test_resposta_redireciona_quando_o_documento_termina(self):
        texto = self.pedir("POST", "/doacao-redireciona", b"chaveAcesso=1", self.FORM)[2]
        saida = self.navegar("/doacao-redireciona", [], texto.decode("utf-8"))
        self.assertEqual(saida["navegacoes"], [["replace", "/doacao-redireciona?ms=600"]])


if __name__ == "__main__":
    unittest.main()
