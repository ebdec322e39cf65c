"""A tabela do portal de demonstração: cada caminho, a página que serve, o que um envio faz, quanto
demora e os cabeçalhos a mais. Um portal hostil novo é uma linha a mais aqui; o HTML das páginas
está em paginas.py, e o que cada tipo de envio faz, em nucleo.py.

As linhas com `indice` aparecem, nesta ordem, na página inicial.
"""

from nucleo import (ATRASO_MAX_MS, LIMITE_MAX, NOVIDADES_PADRAO_MS, AteOLimite, ArquivoDeRecibo,
                    Chave, ComSenha, Entrar, Formulario, Inteiro, Ms, Redireciona, SemConteudo,
                    Variante)
from paginas import *  # noqa: F401,F403 - a tabela usa as páginas pelo nome
from espaco import ESPACO, formulario_do_indice

VOLTA_PADRAO_MS = 1000


def _recibo(p):
    p.estado.registrar("eventos", {"tipo": "recibo", "chave": p.chave})
    return pagina_recibo(p.chave)


def _recibo_anexo(p):
    p.estado.registrar("eventos", {"tipo": "recibo-anexo", "chave": p.chave})
    return recibo_anexo(p.chave)


def _sessao(p, aviso=""):
    # Sessão expirada: a página pedida de novo também pede para entrar.
    if not aviso and p.estado.contagem("sessao") >= p.limite:
        return pagina_entrar(f"/doacao-sessao/entrar?limite={p.limite}")
    return pagina_formulario("Doação com sessão", f"/doacao-sessao?limite={p.limite}", aviso)


_LIMITE_SESSAO = Inteiro("limite", SESSAO_LIMITE_PADRAO, LIMITE_MAX)

V = Variante
VARIANTES = [
    V("/doacao", DOACAO, indice="Doação de documentos"),
    V("/doacao-sem-campo", DOACAO_SEM_CAMPO, indice="Doação sem campo"),
    *(V(f"/pagina/{n}", pagina_numerada(n), indice=f"Página {n}") for n in (1, 2, 3)),
    V("/sem-titulo", SEM_TITULO, indice="Página sem título"),
    V("/quadros", QUADROS, indice="Quadros"),
    V("/quadro-interno", QUADRO_INTERNO),
    V("/doacao-com-quadro", DOACAO_COM_QUADRO, indice="Doação com quadro"),
    V("/quadro-campo", QUADRO_CAMPO),
    V("/lenta", lambda p: pagina_lenta(p.ms), parametros=(Ms(LENTA_PADRAO_MS),),
      indice="Página lenta"),
    V("/lenta/img", lambda p: imagem(p.n), gravar=False,
      parametros=(Inteiro("n", None, LENTA_IMAGENS, minimo=1), Ms(0)),
      atraso=lambda p: p.ms / LENTA_IMAGENS),
    V("/recurso-lento", imagem(1), gravar=False, parametros=(Ms(0),), atraso="ms"),
    V("/bench", BENCH, cabecalhos=ISOLADA),
    V("/bench-teclas", BENCH_TECLAS, cabecalhos=ISOLADA),

    # Portais que se comportam mal depois do clique.
    V("/doacao-postback", lambda p, aviso="": pagina_postback(aviso), envio=Formulario(),
      indice="Doação com envio de formulário"),
    V("/doacao-postback-lenta", lambda p, aviso="": pagina_postback(aviso, lenta=True),
      envio=Formulario(), indice="Doação com resposta lenta"),
    V("/doacao-vigiada", DOACAO_VIGIADA, cabecalhos=CABECALHOS_DOACAO_VIGIADA,
      indice="Doação vigiada"),
    V("/doacao-estado", DOACAO_ESTADO, indice="Doação com estado"),
    V("/doacao-navega", DOACAO_NAVEGA, indice="Doação que navega"),
    V("/doacao-navega/doar", None,
      envio=Redireciona("/doacao-navega", chave_da="consulta", metodo="GET")),
    V("/doacao-recarrega", DOACAO_RECARREGA, indice="Doação que recarrega"),
    V("/doacao-alerta", DOACAO_ALERTA, indice="Doação com aviso"),
    V("/doacao-parcial", DOACAO_PARCIAL, indice="Doação com atualização parcial"),
    V("/doacao-reescreve", DOACAO_REESCREVE, indice="Doação que se reescreve"),
    V("/doacao-quadro-externo", lambda p: pagina_quadro_externo(p.porta),
      indice="Doação com quadro externo"),
    V("/doacao-trava", DOACAO_TRAVA, indice="Doação que espera o servidor"),
    # Nada, nem os cabeçalhos, sai antes de ms; o pedido é gravado na chegada.
    V("/espera", lambda p: pagina_espera(p.ms), parametros=(Ms(ESPERA_PADRAO_MS, exemplo=0),),
      atraso="ms", indice="Resposta demorada"),
    V("/doacao-com-lista", DOACAO_COM_LISTA, indice="Doação com lista"),
    V("/doacao-com-janela", DOACAO_COM_JANELA, indice="Doação com janela"),
    V("/doacao-espera-com-lista", DOACAO_ESPERA_COM_LISTA),
    V("/doacao-travada", DOACAO_TRAVADA, indice="Doação travada"),
    V("/anexo-oculto", ANEXO_OCULTO, indice="Anexo oculto"),
    *(V(f"/anexo/{nome}", anexo(nome)) for nome in ANEXOS),

    # Portais que respondem de outros jeitos.
    V("/doacao-busca-navega", DOACAO_BUSCA_NAVEGA, indice="Doação que envia e navega"),
    V("/doacao-busca-refaz", DOACAO_BUSCA_REFAZ, indice="Doação que envia e refaz o formulário"),
    V("/doacao-xhr-limpa", DOACAO_XHR_LIMPA, indice="Doação que limpa o campo na resposta"),
    V("/doacao-temporizador", DOACAO_TEMPORIZADOR, indice="Doação com temporizador"),
    V("/doacao-redireciona",
      lambda p, aviso="": pagina_formulario("Doação com redirecionamento por script",
                                            "/doacao-redireciona", aviso),
      parametros=(Ms(0),), atraso="ms",
      envio=Formulario(resposta=lambda p, aviso: pagina_resposta(
          aviso, f"/doacao-redireciona?ms={REDIRECIONAMENTO_MS}", meta=False)),
      indice="Doação com redirecionamento por script"),
    V("/doacao-atualiza",
      lambda p, aviso="": pagina_formulario("Doação com atualização automática",
                                            "/doacao-atualiza", aviso),
      envio=Formulario(resposta=lambda p, aviso: pagina_resposta(aviso, "/doacao-atualiza",
                                                                 meta=True)),
      indice="Doação com atualização automática"),
    V("/doacao-sessao", _sessao, parametros=(_LIMITE_SESSAO,),
      envio=AteOLimite("sessao", "sessao-expirada", resposta=_sessao,
                       recusa=lambda p: pagina_entrar(f"/doacao-sessao/entrar?limite={p.limite}")),
      indice="Doação com sessão"),
    V("/doacao-sessao/entrar", None, parametros=(_LIMITE_SESSAO,),
      envio=Entrar("sessao", destino=lambda p: f"/doacao-sessao?limite={p.limite}")),
    # Fora do índice: a página pede usuário e senha (HTTP básica) antes de existir.
    V("/doacao-com-senha", None, envio=ComSenha("operador", "s3nha", DOACAO)),
    V("/doacao-erro",
      lambda p, aviso="": pagina_formulario("Doação com erro do servidor",
                                            f"/doacao-erro?limite={p.limite}", aviso),
      parametros=(Inteiro("limite", ERRO_LIMITE_PADRAO, LIMITE_MAX),),
      envio=AteOLimite("erro", "erro-500", recusa=lambda p: pagina_erro_interno(), codigo=500),
      indice="Doação com erro do servidor"),
    V("/doacao-recibo-anexo", DOACAO_RECIBO_ANEXO, indice="Doação com recibo para baixar"),
    V("/doacao-recibo-janela", DOACAO_RECIBO_JANELA, indice="Doação com janela de recibo"),
    V("/doacao-recibo-impresso", DOACAO_RECIBO_IMPRESSO, indice="Doação com recibo impresso"),
    V("/doacao-com-busca", lambda p, aviso="": pagina_com_busca(aviso), envio=Formulario(),
      indice="Doação com busca"),
    V("/doacao-observacao", DOACAO_OBSERVACAO, indice="Doação com observação"),
    V("/doacao-campo-oculto", DOACAO_CAMPO_OCULTO, indice="Doação com campo oculto"),
    V("/doacao-avisos", lambda p: pagina_avisos(p.avisos),
      parametros=(Inteiro("avisos", AVISOS_PADRAO, AVISOS_MAX, minimo=1),),
      indice="Doação com avisos em série"),
    V("/doacao-trafego", lambda p: pagina_trafego(p.espera),
      parametros=(Inteiro("espera", NOVIDADES_PADRAO_MS, ATRASO_MAX_MS),),
      indice="Doação com tráfego de fundo"),
    V("/recibo", _recibo, parametros=(Chave(),)),
    V("/recibo-anexo", _recibo_anexo, parametros=(Chave(),)),

    # Portais em que uma chave sai duas vezes, se junta à seguinte ou se perde.
    V("/doacao-envio-por-script", lambda p, aviso="": pagina_envio_por_script(aviso),
      envio=Formulario(), indice="Doação com envio por script"),
    V("/doacao-enter-da-pagina", DOACAO_ENTER_DA_PAGINA, indice="Doação com Enter da página"),
    V("/doacao-confirma", lambda p, aviso="": pagina_confirma(aviso), envio=Formulario(),
      indice="Doação com confirmação"),
    V("/doacao-validada", lambda p, aviso="": pagina_validada(aviso), envio=Formulario(),
      indice="Doação com campo validado"),
    V("/doacao-recibo-arquivo",
      lambda p, aviso="": pagina_formulario("Doação com recibo em arquivo",
                                            "/doacao-recibo-arquivo", aviso),
      envio=ArquivoDeRecibo(), indice="Doação com recibo em arquivo"),
    V("/doacao-sem-conteudo",
      lambda p, aviso="": pagina_formulario("Doação com resposta vazia",
                                            f"/doacao-sem-conteudo?vazias={p.vazias}", aviso),
      parametros=(Inteiro("vazias", VAZIAS_PADRAO, LIMITE_MAX),),
      envio=SemConteudo("sem-conteudo"), indice="Doação com resposta vazia"),
    V("/doacao-demorada", lambda p, aviso="": pagina_demorada(p.ms, aviso),
      parametros=(Ms(DEMORADA_PADRAO_MS, exemplo=0),), envio=Formulario(atraso="ms"),
      indice="Doação que demora a responder"),
    V("/doacao-campo-leitura", DOACAO_CAMPO_LEITURA, indice="Doação com campo somente leitura"),
    V("/doacao-aguarde", lambda p, aviso="": pagina_aguarde(p.ms, aviso),
      parametros=(Ms(AGUARDE_PADRAO_MS, exemplo=0),),
      envio=Formulario(resposta=lambda p, aviso: pagina_aguarde(p.ms, aviso, aguardar=True)),
      indice="Doação com campo que aguarda"),
    V("/doacao-sem-conexao", lambda p: pagina_sem_conexao(p.porta_fechada),
      indice="Doação sem conexão"),
    # O envio grava a chave na chegada e só responde ms depois, com 303 para o formulário de
    # novo: as teclas digitadas durante a espera vão para um campo que a página nova apaga.
    V("/doacao-volta",
      lambda p, aviso="": pagina_formulario("Doação que volta ao formulário",
                                            f"/doacao-volta?ms={p.ms}", aviso),
      parametros=(Ms(VOLTA_PADRAO_MS, exemplo=0),),
      envio=Redireciona(lambda p: f"/doacao-volta?ms={p.ms}", atraso="ms", gravar=True),
      indice="Doação que volta ao formulário"),

    # Uma página de doação montada de uma combinação de eixos (espaco.py).
    *ESPACO,
]

VARIANTES.insert(0, V("/", pagina_inicial([(v.caminho, v.indice) for v in VARIANTES if v.indice],
                                          formulario_do_indice())))
