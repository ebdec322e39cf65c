#!/usr/bin/env python3
"""Testes do espaço de combinações: cada valor de cada eixo servido, o que cada resposta grava e
devolve, os valores e pares recusados, e os scripts das páginas no navegador de brinquedo."""

import base64
import http.client
import json
import shutil
import socket
import subprocess
import time
import unittest
from urllib.parse import urlencode

from apoio_testes import LIMITE_S, Arvore, ComServidor, Pagina, encerrar, iniciar, scripts_de
from espaco import (CAPTCHA_CODIGO, DESFECHOS, EIXOS, EXCLUIDOS, UMA_EM_DEZ_POSICAO, canonica,
                    chave_valida, ler_combinacao)
from nucleo import RequisicaoInvalida
from test_variantes import HARNESS_NAVEGADOR_JS

FORM = {"Content-Type": "application/x-www-form-urlencoded"}
AUTH = {"Authorization": "Basic " + base64.b64encode(b"demo:demo").decode()}


def chave(n):
    """Uma chave válida: 43 dígitos com n no fim, e o verificador."""
    corpo = f"3519{n:039d}"
    return corpo + str(sum(int(d) for d in corpo) % 10)


K1, K2, K3 = chave(1), chave(2), chave(3)
ERRADA = K1[:-1] + str((int(K1[-1]) + 1) % 10)
MASCARADA = " ".join(K1[i:i + 4] for i in range(0, 44, 4))


def combinacao_com(eixo, valor):
    """A combinação mais simples com eixo=valor: o padrão nos outros eixos, ou, se o par com o
    padrão é excluído, o primeiro parceiro que combina."""
    base = {eixo: valor}
    for _ in range(3):
        c = {e.nome: base.get(e.nome, e.padrao) for e in EIXOS}
        conflito = next(((a, b) for a, b, _ in EXCLUIDOS
                         if c[a[0]] == a[1] and c[b[0]] == b[1]), None)
        if conflito is None:
            return canonica(c)
        # Troca o outro lado do par pelo primeiro valor do seu eixo que não conflita.
        outro = conflito[1] if conflito[0] == (eixo, valor) else conflito[0]
        proibidos = {b[1] if a == (eixo, valor) else a[1] for a, b, _ in EXCLUIDOS
                     if (eixo, valor) in (a, b)}
        eixo_outro = next(e for e in EIXOS if e.nome == outro[0])
        base[outro[0]] = next(v for v in eixo_outro.nomes() if v not in proibidos)
    raise AssertionError(f"sem combinação para {eixo}={valor}")


class TestEixos(unittest.TestCase):
    def test_leitura_da_combinacao(self):
        casos = [
            ("", {}),
            ("envio=xhr", {"envio": "xhr"}),
            ("campo=isca&envio=fetch", {"envio": "fetch", "campo": "isca"}),
            ("envio=submit", {}),
        ]
        for consulta, trocas in casos:
            with self.subTest(consulta=consulta):
                c = ler_combinacao(consulta)
                self.assertEqual(c, {e.nome: trocas.get(e.nome, e.padrao) for e in EIXOS})
        # A forma canônica segue a ordem dos eixos e omite os padrões.
        self.assertEqual(canonica(ler_combinacao("campo=isca&envio=fetch&modelo=nenhum")),
                         "envio=fetch&campo=isca")

    def test_recusas(self):
        for consulta, trecho in [("foo=1", "eixo desconhecido"), ("envio=nenhum", "envio deve"),
                                 ("envio=xhr&envio=fetch", "mais de uma vez"),
                                 ("quando=7", "quando deve"),
                                 ("envio=link&botao=valido", "excluída"),
                                 ("resposta=innerhtml", "excluída"),
                                 ("chaveAcesso=1", "eixo desconhecido")]:
            with self.subTest(consulta=consulta):
                with self.assertRaises(RequisicaoInvalida) as erro:
                    ler_combinacao(consulta)
                self.assertEqual(erro.exception.codigo, 400)
                self.assertIn(trecho, erro.exception.mensagem)

    def test_chave_valida(self):
        for valor, esperado in [(K1, True), (K2, True), (ERRADA, False), (K1[:-1], False),
                                (K1 + "0", False), ("", False), ("٣" * 44, False),
                                (K1[:10] + " " + K1[11:], False)]:
            with self.subTest(valor=valor):
                self.assertEqual(chave_valida(valor), esperado)

    def test_cada_valor_tem_uma_combinacao(self):
        for eixo in EIXOS:
            for valor in eixo.nomes():
                with self.subTest(eixo=eixo.nome, valor=valor):
                    c = ler_combinacao(combinacao_com(eixo.nome, valor))
                    self.assertEqual(c[eixo.nome], valor)


class TestEspaco(ComServidor):
    def recebidas(self):
        return [{k: v for k, v in r.items() if k != "t"}
                for r in self.json_de("/api/espaco/recebidas")["recebidas"]]

    def enviar(self, consulta, valor, cabecalhos=None, **campos):
        corpo = urlencode({"chaveAcesso": valor, "btnDoarDocumento": "doar", **campos}).encode()
        return self.pedir("POST", f"/espaco/enviar?{consulta}", corpo, {**FORM, **(cabecalhos or {})})

    def test_api_lista_eixos_e_pares_excluidos(self):
        api = self.json_de("/api/espaco")
        self.assertEqual([(e["nome"], e["valores"]) for e in api["eixos"]],
                         [(e.nome, e.nomes()) for e in EIXOS])
        self.assertTrue(all(e["descricao"] and len(e["significados"]) == len(e["valores"])
                            for e in api["eixos"]))
        self.assertEqual(len(api["excluidos"]), len(EXCLUIDOS))
        # Cada par listado é de fato recusado, na página e no envio, sem gravar nada.
        for excluido in api["excluidos"]:
            consulta = urlencode([tuple(par) for par in excluido["par"]])
            for metodo, caminho in (("GET", "/espaco"), ("POST", "/espaco/enviar")):
                with self.subTest(consulta=consulta, metodo=metodo):
                    status, cabecalhos, corpo = self.pedir(metodo, f"{caminho}?{consulta}",
                                                           b"chaveAcesso=" + K1.encode(), FORM)
                    self.assertErroJson(status, cabecalhos, corpo, 400)
                    self.assertIn(excluido["motivo"], json.loads(corpo)["erro"])
        self.assertEqual(self.recebidas(), [])
        self.assertNadaGravado()

    def test_valores_recusados_sem_gravar(self):
        for consulta in ("envio=x", "foo=1", "quando=", "quando=100", "envio=xhr&envio=xhr",
                         "captcha=0", "acesso=BASICA"):
            for metodo, caminho in (("GET", "/espaco"), ("HEAD", "/espaco"),
                                    ("POST", "/espaco/enviar"), ("GET", "/espaco/enviar"),
                                    ("POST", "/espaco/captcha"), ("POST", "/espaco/entrar")):
                with self.subTest(consulta=consulta, metodo=metodo, caminho=caminho):
                    status = self.pedir(metodo, f"{caminho}?{consulta}", b"chaveAcesso=1",
                                        FORM)[0]
                    self.assertEqual(status, 400)
        self.assertEqual(self.recebidas(), [])
        self.assertNadaGravado()

    def test_cada_valor_servido_com_campo_e_botao(self):
        for eixo in EIXOS:
            for valor in eixo.nomes():
                consulta = combinacao_com(eixo.nome, valor)
                with self.subTest(consulta=consulta):
                    status, cabecalhos, corpo = self.pedir("GET", f"/espaco?{consulta}", None,
                                                           AUTH)
                    self.assertEqual((status, cabecalhos["Content-Type"]),
                                     (200, "text/html; charset=utf-8"))
                    texto = corpo.decode("utf-8")
                    self.assertNotRegex(texto, r"@[a-z_]+@")
                    pagina = Pagina(texto)
                    self.assertEqual(pagina.titulos, ["Doação de documentos"])
                    [(_, campo, _)] = pagina.com_id_ou_nome("chaveAcesso")
                    [(tag, botao, _)] = pagina.com_id_ou_nome("btnDoarDocumento")
                    esperado = {"imagem": "input", "link": "a"}.get(
                        ler_combinacao(consulta)["envio"], "button")
                    self.assertEqual(tag, esperado)
                    self.assertEqual("disabled" in botao, consulta.startswith("botao=valido"))
                    if valor == "limites":
                        self.assertEqual((campo["maxlength"], campo["pattern"]),
                                         ("44", "[0-9]{44}"))
                    # A página nomeia a combinação para quem a abre.
                    self.assertIn(f"{eixo.nome}={valor}", pagina.texto())
        self.assertEqual(self.recebidas(), [])

    # resposta: status, tipo, Content-Disposition, o campo na página de resposta
    RESPOSTAS = {
        "formulario": (200, "text/html; charset=utf-8", None, True),
        "mantida": (200, "text/html; charset=utf-8", None, True),
        "redireciona": (303, None, None, False),
        "substitui": (200, "text/html; charset=utf-8", None, False),
        "texto": (200, "text/plain; charset=utf-8", None, False),
        "texto-anexo": (200, "text/plain; charset=utf-8", "attachment", False),
        "pdf": (200, "application/pdf", None, False),
        "pdf-anexo": (200, "application/pdf", "attachment", False),
        "binario": (200, "application/octet-stream", None, False),
        "binario-anexo": (200, "application/octet-stream", "attachment", False),
        "vazia": (204, None, None, False),
        "erro-500": (500, "text/html; charset=utf-8", None, False),
        "erro-429": (429, "text/html; charset=utf-8", None, False),
        "erro-503": (503, "text/html; charset=utf-8", None, False),
        "entrar": (200, "text/html; charset=utf-8", None, False),
        "captcha": (200, "text/html; charset=utf-8", None, False),
        "pagina-erro": (200, "text/html; charset=utf-8", None, False),
    }

    def test_cada_resposta_com_o_que_grava(self):
        # innerhtml e pushstate respondem como o formulário; só o envio por script os distingue.
        respostas = [r for r in DESFECHOS if r not in ("reset", "nada")]
        self.assertEqual(set(respostas) - {"innerhtml", "pushstate"}, set(self.RESPOSTAS))
        for resposta in respostas:
            envio = "xhr" if resposta in ("innerhtml", "pushstate") else "submit"
            codigo, tipo, disposicao, com_campo = self.RESPOSTAS.get(resposta,
                                                                     self.RESPOSTAS["formulario"])
            consulta = canonica(ler_combinacao(f"envio={envio}&resposta={resposta}"))
            with self.subTest(resposta=resposta):
                self.pedir("POST", "/api/reset")
                status, cabecalhos, corpo = self.enviar(consulta, K1)
                self.assertEqual(status, codigo)
                self.assertEqual(cabecalhos["Content-Type"], tipo)
                self.assertEqual((cabecalhos["Content-Disposition"] or "").split(";")[0] or None,
                                 disposicao)
                desfecho = DESFECHOS[resposta]
                self.assertEqual(self.recebidas(), [
                    {"chave": K1, "aceita": desfecho.aceita, "status": codigo,
                     "motivo": desfecho.motivo, "combinacao": consulta}])
                if tipo == "text/html; charset=utf-8":
                    pagina = Pagina(corpo.decode("utf-8"))
                    campos = pagina.com_id_ou_nome("chaveAcesso")
                    self.assertEqual(len(campos), 1 if com_campo else 0)
                    if resposta == "mantida":
                        self.assertEqual(campos[0][1]["value"], K1)
                        self.assertIn("não aceito", pagina.texto())
                elif tipo is not None:
                    self.assertIn(K1.encode() if "pdf" not in tipo else b"%PDF-1.4", corpo)
                if resposta == "redireciona":
                    self.assertEqual(cabecalhos["Location"], f"/espaco?{consulta}")
                if resposta in ("erro-429", "erro-503"):
                    self.assertTrue(cabecalhos["Retry-After"].isdigit())

    def test_conexao_derrubada_e_resposta_que_nao_vem(self):
        for resposta, motivo in (("reset", "conexao-cortada"), ("nada", "sem-resposta")):
            with self.subTest(resposta=resposta):
                self.pedir("POST", "/api/reset")
                with self.postar_cru(f"resposta={resposta}", K1) as s:
                    if resposta == "reset":
                        with self.assertRaises(ConnectionResetError):
                            while s.recv(1024):
                                pass
                    else:
                        s.settimeout(1)
                        with self.assertRaises(socket.timeout):
                            s.recv(1024)
                self.assertEqual(self.recebidas(), [
                    {"chave": K1, "aceita": False, "status": 0, "motivo": motivo,
                     "combinacao": f"resposta={resposta}"}])

    def test_chaves_recusadas_e_o_formulario_com_a_chave_mantida(self):
        # valor enviado, combinação, motivo, valor no campo da resposta
        casos = [
            (K1, "", "doada", ""),
            (ERRADA, "", "invalida", ERRADA),
            (K1[:-1], "", "invalida", K1[:-1]),
            ("", "", "vazia", ""),
            ("12a", "resposta=reset", "invalida", "12a"),
            (MASCARADA, "campo=mascara", "doada", ""),
            (K1[:4] + " " + K1[4:], "", "invalida", K1[:4] + " " + K1[4:]),
        ]
        for valor, consulta, motivo, mantido in casos:
            with self.subTest(valor=valor, consulta=consulta):
                self.pedir("POST", "/api/reset")
                status, _, corpo = self.enviar(consulta, valor)
                self.assertEqual(status, 200)
                pagina = Pagina(corpo.decode("utf-8"))
                [(_, campo, _)] = pagina.com_id_ou_nome("chaveAcesso")
                self.assertEqual(campo["value"], mantido)
                erro = [a for _, a, _ in pagina.com_id_ou_nome("erroChave")]
                self.assertEqual(len(erro), 1)
                [gravada] = self.recebidas()
                self.assertEqual((gravada["chave"], gravada["motivo"], gravada["aceita"]),
                                 (valor.replace(" ", "") if consulta == "campo=mascara" else valor,
                                  motivo, motivo == "doada"))
        self.assertEqual(self.listas()[0], [])

    def test_link_envia_pela_consulta(self):
        status, _, corpo = self.pedir("GET", f"/espaco/enviar?envio=link&chaveAcesso={K1}")
        self.assertEqual(status, 200)
        self.assertIn(f"Documento {K1} doado.", corpo.decode("utf-8"))
        self.assertEqual(self.pedir("HEAD", "/espaco/enviar?envio=link")[0], 200)
        self.assertEqual([(r["chave"], r["combinacao"]) for r in self.recebidas()],
                         [(K1, "envio=link")])

    def postar_cru(self, consulta, valor):
        """Manda o envio por um soquete e devolve o soquete, sem ler a resposta."""
        corpo = f"chaveAcesso={valor}".encode()
        s = socket.create_connection((self.host, self.porta), timeout=LIMITE_S)
        s.sendall(f"POST /espaco/enviar?{consulta} HTTP/1.1\r\nHost: x\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\n"
                  f"Content-Length: {len(corpo)}\r\n\r\n".encode() + corpo)
        return s

    def assertGravadaSemResposta(self, consulta, valor, n):
        """O envio é gravado na chegada; a resposta ainda não saiu."""
        with self.postar_cru(consulta, valor) as s:
            for _ in range(200):
                if len(self.recebidas()) == n:
                    break
                time.sleep(0.01)
            self.assertEqual(self.recebidas()[-1]["chave"], valor)
            s.settimeout(0.3)
            with self.assertRaises(socket.timeout):
                s.recv(1)

    def test_resposta_gravada_antes_da_demora(self):
        self.assertGravadaSemResposta("quando=1500", K1, 1)
        # Uma em dez: só a UMA_EM_DEZ_POSICAO-ésima de cada dez demora.
        self.pedir("POST", "/api/reset")
        consulta = "quando=um-em-dez"
        for n in range(1, UMA_EM_DEZ_POSICAO):
            self.assertEqual(self.enviar(consulta, K1)[0], 200)
        self.assertGravadaSemResposta(consulta, K2, UMA_EM_DEZ_POSICAO)
        for n in range(UMA_EM_DEZ_POSICAO + 1, UMA_EM_DEZ_POSICAO + 10):
            self.assertEqual(self.enviar(consulta, K3)[0], 200)
        self.assertGravadaSemResposta(consulta, K2, UMA_EM_DEZ_POSICAO + 10)

    def test_caixa_de_verificacao_depois_de_n_doacoes(self):
        consulta = "captcha=1"
        self.assertEqual(self.enviar(consulta, ERRADA)[0], 200)
        self.assertIn("Documento", self.enviar(consulta, K1)[2].decode("utf-8"))
        # Daí em diante a página e os envios são a caixa de verificação, sem o campo.
        for status, _, corpo in (self.pedir("GET", f"/espaco?{consulta}"),
                                 self.enviar(consulta, K2)):
            pagina = Pagina(corpo.decode("utf-8"))
            self.assertEqual((status, pagina.titulos), (200, ["Verificação"]))
            self.assertEqual(pagina.com_id_ou_nome("chaveAcesso"), [])
        # Outra combinação tem a sua contagem.
        self.assertEqual(len(self.pagina("/espaco?captcha=2").com_id_ou_nome("chaveAcesso")), 1)
        status, cabecalhos, _ = self.pedir("POST", f"/espaco/captcha?{consulta}",
                                           f"captcha={CAPTCHA_CODIGO}".encode(), FORM)
        self.assertEqual((status, cabecalhos["Location"]), (303, f"/espaco?{consulta}"))
        self.assertEqual(len(self.pagina(f"/espaco?{consulta}").com_id_ou_nome("chaveAcesso")), 1)
        self.assertEqual([(r["chave"], r["motivo"]) for r in self.recebidas()],
                         [(ERRADA, "invalida"), (K1, "doada"), (K2, "captcha")])

    def test_autenticacao_basica(self):
        errada = {"Authorization": "Basic " + base64.b64encode(b"demo:outra").decode()}
        for cabecalhos, esperado in ((None, 401), (errada, 401),
                                     ({"Authorization": "Basic %%%"}, 401),
                                     ({"Authorization": "Bearer x"}, 401), (AUTH, 200)):
            with self.subTest(cabecalhos=cabecalhos):
                status, resposta, _ = self.pedir("GET", "/espaco?acesso=basica", None, cabecalhos)
                self.assertEqual(status, esperado)
                if esperado == 401:
                    self.assertTrue(resposta["WWW-Authenticate"].startswith("Basic realm="))
                self.assertEqual(self.enviar("acesso=basica", K1, cabecalhos)[0], esperado)
        self.assertEqual([(r["status"], r["motivo"]) for r in self.recebidas()],
                         [(401, "sem-autenticacao")] * 4 + [(200, "doada")])
        self.assertNotIn("outra", json.dumps(self.listas()))

    def test_usuario_e_senha_da_linha_de_comando(self):
        proc, host, porta = iniciar("--port", "0", "--delay-ms", "0", "--usuario", "ana",
                                    "--senha", "s3gredo")
        try:
            for credencial, esperado in ((b"ana:s3gredo", 200), (b"demo:demo", 401)):
                conexao = http.client.HTTPConnection(host, porta, timeout=LIMITE_S)
                conexao.request("GET", "/espaco?acesso=basica", headers={
                    "Authorization": "Basic " + base64.b64encode(credencial).decode()})
                self.assertEqual(conexao.getresponse().status, esperado)
                conexao.close()
        finally:
            encerrar(proc)

    def test_indice_monta_a_combinacao(self):
        pagina = self.pagina("/")
        listas = {a["name"]: a for tag, a, _ in pagina.elementos if tag == "select"}
        self.assertEqual(list(listas), [e.nome for e in EIXOS])
        opcoes = [a["value"] for tag, a, _ in pagina.elementos if tag == "option"]
        self.assertEqual(opcoes, [v for e in EIXOS for v in e.nomes()])
        self.assertIn(("form", {"method": "get", "action": "/espaco"}, False),
                      [(t, a, f) for t, a, f in pagina.elementos if t == "form"])


@unittest.skipUnless(shutil.which("node"), "Node ausente: scripts do espaço não exercitados")
class TestScriptsDoEspaco(ComServidor):
    def navegar(self, consulta, acoes, texto=None):
        caminho = f"/espaco?{consulta}"
        if texto is None:
            texto = self.pedir("GET", caminho)[2].decode("utf-8")
        entrada = json.dumps({"base": f"http://{self.host}:{self.porta}", "caminho": caminho,
                              "scripts": scripts_de(texto), "elementos": Arvore(texto).elementos,
                              "acoes": acoes})
        resultado = subprocess.run(["node", "-e", HARNESS_NAVEGADOR_JS], input=entrada,
                                   capture_output=True, text=True, timeout=LIMITE_S)
        self.assertEqual(resultado.returncode, 0, resultado.stderr)
        saida = json.loads(resultado.stdout)
        self.assertEqual(saida["erros"], [])
        return saida

    def recebidas(self):
        return [(r["chave"], r["motivo"]) for r in
                self.json_de("/api/espaco/recebidas")["recebidas"]]

    def test_scripts_de_cada_valor_compilam(self):
        scripts = []
        for eixo in EIXOS:
            for valor in eixo.nomes():
                consulta = combinacao_com(eixo.nome, valor)
                c = ler_combinacao(consulta)
                # As respostas que são páginas; as que demoram ou não vêm ficam de fora.
                responde = c["quando"] == "0" and c["resposta"] not in ("reset", "nada")
                for metodo, caminho in (("GET", "/espaco"),) + (
                        (("POST", "/espaco/enviar"),) if responde else ()):
                    texto = self.pedir(metodo, f"{caminho}?{consulta}", f"chaveAcesso={K1}".encode(),
                                       {**FORM, **AUTH})[2]
                    if texto.startswith(b"<!DOCTYPE html>"):
                        scripts += [(consulta, s) for s in scripts_de(texto.decode("utf-8"))]
        programa = ("const vm = require('vm');"
                    "const lista = JSON.parse(require('fs').readFileSync(0, 'utf8'));"
                    "const erros = [];"
                    "for (const [c, s] of lista) { try { new vm.Script(s); }"
                    " catch (e) { erros.push(c + ': ' + e); } }"
                    "console.log(JSON.stringify({n: lista.length, erros}));")
        resultado = subprocess.run(["node", "-e", programa], input=json.dumps(scripts),
                                   capture_output=True, text=True, timeout=LIMITE_S)
        self.assertEqual(resultado.returncode, 0, resultado.stderr)
        self.assertEqual(json.loads(resultado.stdout), {"n": len(scripts), "erros": []})
        self.assertGreater(len(scripts), sum(len(e.valores) for e in EIXOS))

    DOAR = [["digitar", "chaveAcesso", K1], ["clicar", "btnDoarDocumento"], ["foto", "logo"],
            ["esperar", 400], ["foto", "depois"]]

    # consulta, ações, chaves recebidas, o campo logo depois do clique e depois da resposta
    # (valor, é outro elemento), pedidos do script
    CASOS = [
        ("envio=xhr", DOAR, [K1], (K1, ""), (K1, False), ["POST /espaco/enviar?envio=xhr"]),
        ("envio=fetch&campo=limpo", DOAR, [K1], ("", ""), ("", False),
         ["POST /espaco/enviar?envio=fetch&campo=limpo"]),
        ("envio=submissao", [["digitar", "chaveAcesso", K1], ["evento", "formDoacao", "submit"],
                             ["foto", "logo"], ["esperar", 400], ["foto", "depois"]],
         [K1], (K1, ""), (K1, False), ["POST /espaco/enviar?envio=submissao"]),
        # O Enter do campo manda, e o clique manda de novo: duas vezes a mesma chave.
        ("envio=enter", [["digitar", "chaveAcesso", K1], ["tecla", "chaveAcesso", "Enter"],
                         ["clicar", "btnDoarDocumento"], ["foto", "logo"], ["esperar", 400],
                         ["foto", "depois"]],
         [K1, K1], (K1, ""), (K1, False), ["POST /espaco/enviar?envio=enter"] * 2),
        ("envio=xhr&resposta=innerhtml", DOAR, [K1], (K1, ""), ("", True),
         ["POST /espaco/enviar?envio=xhr&resposta=innerhtml"]),
        # O painel com eco: a resposta devolve a chave no campo novo, trocado 50 ms depois.
        ("envio=painel-eco-50&quando=50", DOAR + [["esperar", 400], ["foto", "fim"]], [K1],
         (K1, ""), (K1, True), ["POST /espaco/enviar?envio=painel-eco-50&quando=50"]),
        ("envio=painel", DOAR, [K1], (K1, ""), ("", True), ["POST /espaco/enviar?envio=painel"]),
        # O modelo que segue o change: sem o evento, o botão manda o modelo vazio.
        ("envio=fetch&modelo=change", DOAR, [""], (K1, ""), (K1, False),
         ["POST /espaco/enviar?envio=fetch&modelo=change"]),
        ("envio=fetch&modelo=change", [["digitar", "chaveAcesso", K1],
                                       ["evento", "chaveAcesso", "change"]] + DOAR[1:],
         [K1], (K1, ""), (K1, False), ["POST /espaco/enviar?envio=fetch&modelo=change"]),
        # A verificação da página: a chave errada não sai, e o erro aparece ao lado do campo.
        ("envio=xhr&validacao=digito", [["digitar", "chaveAcesso", ERRADA]] + DOAR[1:], [],
         (ERRADA, "Chave inválida: confira os 44 dígitos."), (ERRADA, False), []),
        ("envio=xhr&campo=refeito-resposta", DOAR, [K1], (K1, ""), (K1, True),
         ["POST /espaco/enviar?envio=xhr&campo=refeito-resposta"]),
        # A máscara põe os espaços; o portal grava os dígitos.
        ("envio=xhr&campo=mascara", DOAR, [K1], (MASCARADA, ""), (MASCARADA, False),
         ["POST /espaco/enviar?envio=xhr&campo=mascara"]),
        ("envio=xhr&resposta=mantida", DOAR, [K1], (K1, ""),
         (K1, False), ["POST /espaco/enviar?envio=xhr&resposta=mantida"]),
    ]

    def test_envios_por_script(self):
        for consulta, acoes, chaves, logo, depois, pedidos in self.CASOS:
            with self.subTest(consulta=consulta, acoes=len(acoes)):
                self.pedir("POST", "/api/reset")
                saida = self.navegar(consulta, acoes)
                fotos = saida["fotos"]
                self.assertEqual([f"{p['metodo']} {p['url']}" for p in saida["pedidos"]], pedidos)
                self.assertEqual([c for c, _ in self.recebidas()], chaves)
                self.assertEqual((fotos["logo"]["valor"], fotos["logo"]["erro"]), logo)
                self.assertEqual((fotos["depois"]["valor"],
                                  fotos["depois"]["serie"] != fotos["logo"]["serie"]), depois)

    def test_painel_trocado_depois_da_resposta(self):
        saida = self.navegar("envio=painel-eco-1000", self.DOAR[:3] + [
            ["esperar", 300], ["foto", "antes"], ["esperar", 1000], ["foto", "trocado"]])
        fotos = saida["fotos"]
        # A resposta já chegou, mas o campo velho fica até o temporizador.
        self.assertEqual(fotos["antes"]["serie"], fotos["logo"]["serie"])
        self.assertNotEqual(fotos["trocado"]["serie"], fotos["logo"]["serie"])
        self.assertEqual(fotos["trocado"]["valor"], K1)

    def test_botao_desativado_ate_o_campo_valer(self):
        for consulta, espera, curta, longa in (("envio=xhr&botao=valido", 0, True, False),
                                               ("envio=xhr&botao=valido-150", 300, True, False)):
            with self.subTest(consulta=consulta):
                saida = self.navegar(consulta, [
                    ["digitar", "chaveAcesso", K1[:20]], ["esperar", espera], ["foto", "curta"],
                    ["digitar", "chaveAcesso", K1], ["foto", "na-hora"], ["esperar", espera],
                    ["foto", "longa"]])
                fotos = saida["fotos"]
                self.assertEqual(fotos["curta"]["botaoDesativado"], curta)
                self.assertEqual(fotos["longa"]["botaoDesativado"], longa)
                # Com a espera, o botão segue desativado logo depois da última tecla.
                self.assertEqual(fotos["na-hora"]["botaoDesativado"], espera > 0)

    def test_campo_limpo_por_temporizador_e_desativado_durante_o_envio(self):
        # Limpo cerca de 1 s depois do clique: a resposta (300 ms) chega antes.
        saida = self.navegar("envio=xhr&campo=limpo-1000&quando=300", self.DOAR + [
            ["esperar", 900], ["foto", "limpo"]])
        self.assertEqual([saida["fotos"][f]["valor"] for f in ("logo", "depois", "limpo")],
                         [K1, K1, ""])
        saida = self.navegar("envio=fetch&campo=desativado&quando=300", self.DOAR)
        self.assertEqual((saida["fotos"]["logo"]["desativado"],
                          saida["fotos"]["depois"]["desativado"]), (True, False))

    def test_depois_da_resposta_extras_historia_e_substituicao(self):
        casos = [
            ("envio=xhr&extra=alerta", "avisos", ["Documento recebido."]),
            ("envio=xhr&extra=confirma", "avisos", ["Doar outro documento?"]),
            ("envio=xhr&resposta=pushstate", "navegacoes",
             [["pushState", "/espaco?envio=xhr&resposta=pushstate#vista-1"]]),
            ("envio=xhr&resposta=substitui", "navegacoes",
             [["replace", "/espaco?envio=xhr&resposta=substitui"]]),
            # A página que se recarrega vai ao seu endereço, nunca reenvia o POST.
            ("campo=recarrega", "navegacoes", [["replace", "/espaco?campo=recarrega"]]),
        ]
        for consulta, onde, esperado in casos:
            with self.subTest(consulta=consulta):
                self.assertEqual(self.navegar(consulta, self.DOAR + [["esperar", 400]])[onde],
                                 esperado)

    def test_foco_posto_de_volta_ou_levado_para_fora(self):
        for consulta, focos in (("envio=xhr&campo=refeito-tecla", ["chaveAcesso"]),
                                ("envio=xhr&campo=foco-fora", ["busca"])):
            with self.subTest(consulta=consulta):
                self.assertEqual(self.navegar(consulta, self.DOAR)["focos"], focos)


if __name__ == "__main__":
    unittest.main()
