// The engine against Debian's Firefox ESR over loopback: Firefox offers (Opus as payload type 109,
// a data channel the engine refuses on its own), its screen comes and goes by renegotiation in
// both directions, and the engine offers to Firefox. Run by CTest:
//   node tests/rtc/firefox.mjs <motor_rtc_cli>
// RTC_GRABAR=<dir> also writes Firefox's descriptions there (motor_linea.mjs).
import assert from 'node:assert/strict';
import { arrancarMotor, grabador, hasta } from './motor_linea.mjs';
import { abrirPar } from './pagina_rtc.mjs';
import { iniciarSonido, lanzarFirefox } from '../e2e/medios.mjs';

const [cli] = process.argv.slice(2);
const motor = arrancarMotor(cli);
const { cmd, esperar } = motor;

const grabar = grabador('firefox');

const sonido = await iniciarSonido();
const navegador = await lanzarFirefox(sonido);
const { pagina, servidor, conectar, navegadorOfrece: firefoxOfrece, motorOfrece } = await abrirPar(navegador, motor, grabar);

/** The engine's 440 Hz tone is what Firefox hears, and Firefox's voice reaches the engine. */
async function audioEnAmbos(id) {
  await hasta(async () => {
    const f = await pagina.evaluate(() => window.frecuencia());
    if (process.env.RTC_TRAZA) console.error('firefox oye', JSON.stringify(f));
    return f && Math.abs(f.hz - 440) < 15 && f.db > -60;
  }, 'el tono de 440 Hz del motor en Firefox');
  const antes = (await cmd('estadisticas', { id })).bytesRecibidos;
  await hasta(async () => (await cmd('estadisticas', { id })).bytesRecibidos > antes + 10000, 'audio de Firefox en el motor');
  const s = await cmd('estadisticas', { id });
  assert.ok(s.paquetesRecibidos > 50 && s.paquetesEnviados > 50, `estadísticas del enlace: ${JSON.stringify(s)}`);
}

async function pantallaRecibida(id) {
  await esperar((e) => e.evento === 'rtc-pista' && e.carga.id === id && e.carga.tipo === 'video' && e.carga.activa, 'pista de video');
  await cmd('video', { id, contar: true });
  await esperar((e) => e.evento === 'cuadro' && e.carga.id === id && e.carga.clave && e.carga.n === 1, 'primer cuadro clave');
  await esperar((e) => e.evento === 'cuadro' && e.carga.id === id && e.carga.n >= 30, '30 cuadros');
}

async function finDePantalla(id) {
  await esperar((e) => e.evento === 'rtc-pista' && e.carga.id === id && e.carga.tipo === 'video' && e.carga.activa === false, 'fin de la pista');
  await esperar((e) => e.evento === 'cuadro' && e.carga.id === id && e.carga.fin, 'mensaje vacío');
}

try {
  // 1. Firefox offers first (its user's id sorts first): Opus 109 answered sending, the data
  //    channel's section refused alone.
  await pagina.evaluate(() => window.abrir({ datos: true }));
  // As the page does, the microphone is held before any link exists.
  await cmd('microfono', { id: null });
  await cmd('crear', { id: 'f1', iceServers: [] });
  const respuesta = await firefoxOfrece('f1', 'audio');
  assert.match(respuesta, /m=audio 9 UDP\/TLS\/RTP\/SAVPF 109\r\n/);
  assert.match(respuesta, /a=sendrecv\r\n/);
  assert.match(respuesta, /m=application 0 /);
  await conectar('f1');
  await audioEnAmbos('f1');
  console.log('ok Firefox ofrece: Opus 109 en ambos sentidos, el canal de datos rechazado solo');

  // 2. Firefox shares a screen: it offers again with video; frames reach the channel.
  await pagina.evaluate(() => window.compartir());
  await firefoxOfrece('f1', 'pantalla');
  await pantallaRecibida('f1');
  // 3. The engine offers in the middle of the share (as after a failed link): the picture goes on.
  await motorOfrece('f1', 'en-pantalla');
  const n = motor.eventos.findLast((e) => e.evento === 'cuadro').carga.n;
  await esperar((e) => e.evento === 'cuadro' && e.carga.n >= n + 30, 'cuadros tras la oferta del motor');
  // 4. The share stops: the track goes, the picture ends, the voice stays.
  await pagina.evaluate(() => window.dejarDeCompartir());
  await firefoxOfrece('f1', 'sin-pantalla');
  await finDePantalla('f1');
  await audioEnAmbos('f1');
  console.log('ok pantalla de Firefox: renegociada por los dos lados');
  await cmd('cerrar', { id: 'f1' });

  // 5. The engine offers first; Firefox answers, then shares and stops.
  motor.eventos.length = 0;
  await pagina.evaluate(() => window.abrir());
  await cmd('crear', { id: 'f2', iceServers: [] });
  await motorOfrece('f2', 'audio');
  await conectar('f2');
  await audioEnAmbos('f2');
  await pagina.evaluate(() => window.compartir());
  await firefoxOfrece('f2', 'pantalla-tras-responder');
  await pantallaRecibida('f2');
  await pagina.evaluate(() => window.dejarDeCompartir());
  await firefoxOfrece('f2', 'sin-pantalla-tras-responder');
  await finDePantalla('f2');
  console.log('ok el motor ofrece: audio en ambos sentidos y pantalla de Firefox');

  await motor.cerrarTodo();
  console.log('ok todo cerrado');
} finally {
  await navegador.close();
  servidor.close();
  await motor.cerrar();
  sonido.cerrar();
}
