// node tests/e2e/llamadas_clientes.e2e.mjs <tarvelan-launcher>
// One client calls another: two real client processes on the same display, each with its own home,
// keyring, session bus and driver, against one stand-in and one PulseAudio daemon of the run (a
// null sink as the loudspeaker, a tone as the microphone). Before that, the callee's user left a
// call elsewhere without hanging up: once out of it, he is seen online and can be called again.
// The client must be built with its API base on loopback (scripts/test.sh does so); otherwise the
// test is skipped.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, realpathSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, test } from 'node:test';
import { abrirCliente, controlDe, entornoAislado, usarCliente, clienteConApiLocal } from './webdriver.mjs';
import { abrirChat, colgar, crece, enLlamada, espiarEnlaces, estadisticas, hasta, iniciarSonido, rtc } from './medios.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';
import { conectado } from '../../tools/standin/util.mjs';

const { binario, puerto } = clienteConApiLocal('se omiten las llamadas entre clientes');
const { WebSocket } = createRequire(path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../tools/package.json'))('ws');

const aislado = entornoAislado();
const aisladoMartin = entornoAislado();
const standin = crearServidor();
const control = controlDe(standin);
let sonido;
let d;
let martin;

usarCliente(
  {
    standin,
    aislado,
    puerto,
    binario,
    ingresar: true,
    antes: async () => {
      sonido = await iniciarSonido();
      Object.assign(aislado.entorno, sonido.entorno);
      Object.assign(aisladoMartin.entorno, sonido.entorno);
    },
  },
  (driver) => {
    d = driver;
  },
);
after(async () => {
  try {
    await martin?.cerrar();
  } finally {
    aisladoMartin.cerrar();
    sonido?.cerrar();
  }
});

/** The client process under a driver (WebKitWebDriver starts it as its descendant). */
function procesoCliente(driver) {
  const exe = realpathSync(binario);
  const pendientes = [driver.proc.pid];
  while (pendientes.length) {
    const pid = pendientes.shift();
    for (const tarea of readdirSync(`/proc/${pid}/task`)) {
      for (const hijo of readFileSync(`/proc/${pid}/task/${tarea}/children`, 'utf8').split(' ').filter(Boolean).map(Number)) {
        try {
          if (realpathSync(`/proc/${hijo}/exe`) === exe) return hijo;
        } catch {}
        pendientes.push(hijo);
      }
    }
  }
  return null;
}

/** The class of a person's badge in a client's call bar. */
const insignia = (dr, usuario) => dr.ejecutar(`return document.querySelector('.ll-barra .ll-persona[data-usuario="${usuario}"]')?.className ?? null`);

/** The presence class of a friend's row in the caller's open friends panel ("off" when offline). */
const presenciaEnPanel = (dr, amigo) => dr.ejecutar(`return document.querySelector('.ci-fila[data-amigo="${amigo}"] .ci-estado')?.className ?? null`);

/** A sign-in elsewhere: a bare community socket that keeps what it hears. */
async function sesionAjena(email) {
  const r = await fetch(`${standin.ctx.base}/auth/login`, { method: 'POST', body: JSON.stringify({ email, password: 'demo1234' }) });
  const { token } = await r.json();
  const ws = new WebSocket(`${standin.ctx.base.replace('http', 'ws')}/comunidad/ws`);
  const oidos = [];
  ws.on('message', (b) => oidos.push(JSON.parse(String(b))));
  await new Promise((ok, mal) => (ws.once('open', ok), ws.once('error', mal)));
  ws.send(JSON.stringify({ tipo: 'auth', token, estado: 'conectado' }));
  const oyo = (f, que) => hasta(() => oidos.find(f), 30000, que);
  await oyo((m) => m.tipo === 'listo', 'el socket de ' + email);
  const post = async (ruta, cuerpo = {}) =>
    (await fetch(`${standin.ctx.base}${ruta}`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: JSON.stringify(cuerpo) })).json();
  return { post, oyo, cerrar: () => new Promise((ok) => (ws.once('close', ok), ws.close())) };
}

let hilosEnReposo;

test('martin.p left a call elsewhere without hanging up; signed in on a second client, the first sees him online', async () => {
  const capacidades = await rtc(d, 'capacidades');
  assert.equal(capacidades?.audio, true, `el shell no trae el motor de llamadas: ${JSON.stringify(capacidades)}`);
  hilosEnReposo = (await rtc(d, 'recuento')).hilos;
  await espiarEnlaces(d);
  await d.clickEn('.btn-amigos');
  await d.hasta(`return !!document.querySelector('.ci-fila[data-amigo="u-martin"]')`, 30000);

  // Elsewhere martin.p calls lucia_rg, she answers, and his page goes away in the call.
  const [fuera, lucia] = [await sesionAjena('martinp@tarvelan.test'), await sesionAjena('luciarg@tarvelan.test')];
  const { llamada } = await fuera.post('/comunidad/llamadas', { para: 'u-lucia' });
  await lucia.post(`/comunidad/llamadas/${llamada.id}/unirse`);
  await fuera.cerrar();
  await hasta(async () => /\boff\b/.test((await presenciaEnPanel(d, 'u-martin')) ?? ''), 30000, 'a martin.p desconectado');
  // The server's grace for a comeback runs out: he is out of that call.
  assert.deepEqual(await control('llamadas/vencer'), { vencidas: 1 });
  await lucia.oyo((m) => m.tipo === 'llamada_terminada' && m.llamada === llamada.id, 'el fin de la llamada de lucia_rg');
  await lucia.cerrar();

  martin = await abrirCliente(aisladoMartin, binario, 'martinp@tarvelan.test');
  await hasta(() => conectado(standin.ctx, 'u-martin'), 60000, 'el socket del segundo cliente');
  await hasta(async () => /\bconectado\b/.test((await presenciaEnPanel(d, 'u-martin')) ?? ''), 30000, 'a martin.p conectado en el primer cliente');
});

test('client calls client: both accept, audio flows both ways on each engine, hang-up leaves no link on either side', async () => {
  assert.ok(martin, 'el segundo cliente no arrancó');
  const m = martin.d;
  const hilosMartin = (await rtc(m, 'recuento')).hilos;
  await espiarEnlaces(m);

  const chat = await abrirChat(d, 'u-martin');
  await d.clickEn(`${chat} [data-llamar]`);
  await d.hasta(`return document.querySelector('.ll-barra .ll-estado')?.textContent === 'Llamando…'`, 60000);
  await m.hasta(`return document.querySelector('.ll-entrante-titulo')?.textContent === 'demo te está llamando'`, 60000);
  await m.clickEn('.ll-entrante [data-accion="atender"]');
  await enLlamada(d);
  await enLlamada(m);

  for (const [dr, quien] of [
    [d, 'demo'],
    [m, 'martin.p'],
  ]) {
    await hasta(async () => (await estadisticas(dr)).abiertos === 1, 60000, `un enlace abierto en el cliente de ${quien}`);
    await crece(async () => (await estadisticas(dr)).recibidos, `audio entrante en el cliente de ${quien}`);
    await crece(async () => (await estadisticas(dr)).enviados, `audio saliente en el cliente de ${quien}`);
  }

  await colgar(d);
  await m.hasta(`return !document.querySelector('.ll-barra')`, 60000);
  for (const [dr, hilos, quien] of [
    [d, hilosEnReposo, 'demo'],
    [m, hilosMartin, 'martin.p'],
  ]) {
    const r = await hasta(
      async () => {
        const x = await rtc(dr, 'recuento');
        return x.enlaces === 0 && x.tuberias === 0 && x.hilos === hilos && x;
      },
      60000,
      `el motor en reposo en el cliente de ${quien}`,
    );
    assert.deepEqual([r.enlaces, r.tuberias, r.hilos], [0, 0, hilos]);
  }
});

test('the speaking mark follows the sound: it goes when the peer mutes, and a peer killed outright shows as connecting', async () => {
  assert.ok(martin, 'el segundo cliente no arrancó');
  const m = martin.d;
  const chat = await abrirChat(d, 'u-martin');
  await d.clickEn(`${chat} [data-llamar]`);
  await m.hasta(`return document.querySelector('.ll-entrante-titulo')?.textContent === 'demo te está llamando'`, 60000);
  await m.clickEn('.ll-entrante [data-accion="atender"]');
  await enLlamada(d);
  await enLlamada(m);
  // Both microphones play the run's tone: each hears the other speak.
  const habla = async () => /\bhabla\b/.test((await insignia(d, 'u-martin')) ?? '');
  await hasta(habla, 60000, 'la marca de habla de martin.p');
  await m.clickEn('.ll-barra [data-accion="silenciar"]');
  await hasta(async () => !(await habla()), 60000, 'que se apague la marca de martin.p callado');
  await m.clickEn('.ll-barra [data-accion="silenciar"]');
  await hasta(habla, 60000, 'la marca de martin.p de nuevo');

  // His client dies without a word: nothing arrives on the link any more.
  const pid = procesoCliente(m);
  assert.ok(pid, 'el proceso del segundo cliente');
  execFileSync('kill', ['-9', String(pid)]);
  const r = await hasta(
    async () => {
      const c = (await insignia(d, 'u-martin')) ?? '';
      return /\bconectando\b/.test(c) && !/\bhabla\b/.test(c) && c;
    },
    60000,
    'a martin.p conectando y sin marca de habla',
  );
  assert.match(r, /conectando/);
  await colgar(d);
  await hasta(async () => (await rtc(d, 'recuento')).enlaces === 0, 60000, 'el motor sin enlaces');
});
