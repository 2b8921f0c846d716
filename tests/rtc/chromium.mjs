// The engine against the system's Chromium over loopback: both offer directions, audio both ways,
// a screen track Chromium adds and removes by renegotiating, and close. Run by CTest:
//   node tests/rtc/chromium.mjs <motor_rtc_cli>
import assert from 'node:assert/strict';
import { arrancarMotor, grabador, hasta } from './motor_linea.mjs';
import { abrirPar } from './pagina_rtc.mjs';
import { lanzarChromium } from '../e2e/medios.mjs';

const [cli] = process.argv.slice(2);

const motor = arrancarMotor(cli);
const { cmd, esperar, eventos } = motor;
const grabar = grabador('chromium');

// ---- Chromium
const navegador = await lanzarChromium({ extra: ['--disable-sync'] });
const { pagina, servidor, conectar, navegadorOfrece: chromiumOfrece } = await abrirPar(navegador, motor, grabar);

async function audioEnAmbos(id) {
  await hasta(async () => {
    const s = await pagina.evaluate(() => window.estadisticas());
    if (process.env.RTC_TRAZA) console.error('chromium stats', JSON.stringify(s), JSON.stringify(await cmd('estadisticas', { id })));
    return s.recibidos > 10000 && s.nivel > 0.05;
  }, 'audio del motor en Chromium');
  await hasta(async () => (await cmd('estadisticas', { id })).bytesRecibidos > 10000, 'audio de Chromium en el motor');
  // The link's own counts: packets as well as bytes, both ways.
  const s = await cmd('estadisticas', { id });
  assert.ok(s.paquetesRecibidos > 50 && s.paquetesEnviados > 50, `estadísticas del enlace: ${JSON.stringify(s)}`);
}

try {
  // As the page does, the microphone is held before any link exists.
  await cmd('microfono', { id: null });
  // 1. The engine offers (its id sorts first), Chromium answers.
  await pagina.evaluate(() => window.abrir());
  await cmd('crear', { id: 'c1', iceServers: [{ urls: 'stun:127.0.0.1:9' }] });
  const oferta = await cmd('oferta', { id: 'c1' });
  assert.equal(oferta.type, 'offer');
  const resp = await pagina.evaluate((o) => window.responder(o), oferta);
  grabar('respuesta-audio', resp);
  await cmd('remota', { id: 'c1', ...resp });
  await conectar('c1');
  await audioEnAmbos('c1');
  console.log('ok motor ofrece: audio en ambos sentidos');

  // 2. Chromium shares a screen: it offers again with video; frames reach the channel.
  await pagina.evaluate(() => window.compartir());
  await chromiumOfrece('c1', 'pantalla');
  await esperar((e) => e.evento === 'rtc-pista' && e.carga.tipo === 'video' && e.carga.activa, 'pista de video');
  await cmd('video', { id: 'c1', contar: true });
  await esperar((e) => e.evento === 'cuadro' && e.carga.clave && e.carga.n === 1, 'primer cuadro clave');
  await esperar((e) => e.evento === 'cuadro' && e.carga.n >= 30, '30 cuadros');
  // A page that lost the picture asks for a key frame, as often as it needs: each request reaches
  // Chromium as a new one and a key frame follows within a few frames (Chromium sends one on its own
  // only every few hundred frames here).
  for (let vez = 1; vez <= 3; vez++) {
    const antes = eventos.findLast((e) => e.evento === 'cuadro').carga.n;
    await cmd('fotograma_clave', { id: 'c1' });
    const clave = await esperar((e) => e.evento === 'cuadro' && e.carga.clave && e.carga.n > antes, `cuadro clave pedido (${vez})`);
    assert.ok(clave.carga.n <= antes + 30, `pedido ${vez}: el cuadro clave llegó ${clave.carga.n - antes} cuadros después`);
    await esperar((e) => e.evento === 'cuadro' && e.carga.n >= clave.carga.n + 10, `cuadros tras el pedido ${vez}`);
  }
  console.log('ok pantalla recibida');

  // 3. The share stops: the track goes, the picture ends.
  await pagina.evaluate(() => window.dejarDeCompartir());
  await chromiumOfrece('c1', 'sin-pantalla');
  await esperar((e) => e.evento === 'rtc-pista' && e.carga.tipo === 'video' && e.carga.activa === false, 'fin de la pista');
  await esperar((e) => e.evento === 'cuadro' && e.carga.fin, 'mensaje vacío');
  console.log('ok fin de la pantalla');
  await cmd('cerrar', { id: 'c1' });
  await pagina.evaluate(() => window.pc.close());

  // 4. Chromium offers first, the engine answers.
  eventos.length = 0;
  await pagina.evaluate(() => window.abrir());
  await cmd('crear', { id: 'c2', iceServers: [] });
  await chromiumOfrece('c2', 'audio');
  await conectar('c2');
  await audioEnAmbos('c2');
  console.log('ok Chromium ofrece: audio en ambos sentidos');

  // 5. Closing everything leaves nothing running.
  await motor.cerrarTodo();
  console.log('ok todo cerrado');
} finally {
  await navegador.close();
  servidor.close();
  await motor.cerrar();
}
