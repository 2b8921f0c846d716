#!/usr/bin/env node
// How a call sounds, the engine beside Chromium as the near end of the same room (tests/rtc/sala.mjs):
// the loudspeaker reaches the microphone through a delayed loopback at about −9 dB, the far end (a
// Chromium page, or Firefox for the engine's concealment) sends recorded speech. Per room delay and
// near end: the share of the near voice the far end concealed (its own getStats), the echo it heard
// under the near voice after 5 s, the near voice in double talk (level against alone, share of its
// 20 ms frames 10 dB low; beside it the seconds the far end's jitter buffer cut out or stretched
// meanwhile: a far browser on starved cores plays faster to shrink its grown buffer, which alone makes
// a fifth of the frames read low), the longest silence at the near loudspeaker while the far end spoke (and
// counting only while it sent its packets: a starved browser stops sending), and the CPU of each end
// (% of one core, its whole process tree). `filas` picks rows, e.g. "motor-firefox" (and
// "chromium-firefox", Chromium beside it, only when asked); beyond two minutes
// of far speech (a long call's playback silences) the far end records nothing and the echo columns stay
// empty. The engine's debug log of each row apart: GST_DEBUG_FILE=/tmp/motor-%p.log (one per process).
// A fifth argument gives the room's gain in dB instead of its −9 (e.g. −6 with a Firefox far end).
// node tools/bench/calidad.mjs <motor_rtc_cli> [seconds of far speech alone, 12] [delays, "0,50,110,200"] [filas] [dB]
import { medirLlamada } from '../../tests/rtc/llamada_sala.mjs';

const [cli, segundos = '12', retardos = '0,50,110,200', filasPedidas, dB] = process.argv.slice(2);
const ganancia = dB === undefined ? undefined : Number(dB);
if (!cli) {
  console.error('uso: node tools/bench/calidad.mjs <motor_rtc_cli> [segundos] [retardos] [filas, p. ej. motor-chromium,motor-firefox] [ganancia de la sala, dB]');
  process.exit(2);
}
const pedida = (cercano, lejano) => !filasPedidas || filasPedidas.split(',').includes(`${cercano}-${lejano}`);
const f = (n, d = 1) => (Number.isFinite(n) ? n.toFixed(d) : '—');
const filas = [];
for (const retardo of retardos.split(',').map(Number)) {
  for (const [cercano, lejano] of [['motor', 'chromium'], ['chromium', 'chromium'], ['motor', 'firefox'], ['chromium', 'firefox']]) {
    if (filasPedidas ? !pedida(cercano, lejano) : lejano === 'firefox' && (retardo !== 110 || cercano !== 'motor')) continue;
    let r;
    try {
      r = await medirLlamada({ cli, cercano, lejano, retardo, ganancia, solo: Number(segundos), cpu: true, grabar: Number(segundos) <= 120 });
    } catch (e) {
      r = { fallo: e.message.split('\n')[0] };
    }
    filas.push({ retardo, cercano, lejano, r });
    console.error(`hecho: ${retardo} ms, ${cercano} → ${lejano}`);
  }
}
console.log(`\nCalidad de la llamada en una sala con eco${ganancia === undefined ? '' : ` a ${ganancia} dB`} (lejos habla ${segundos} s solo, luego ambos, luego cerca sola); carga ${(await import('node:fs')).readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
console.log('retardo  cerca     lejos     ocultado  eco bajo la voz  doble charla (dB, tramas bajas; s que lejos estiró)  silencio más largo (enviando)  CPU cerca / lejos (% núcleo)');
for (const { retardo, cercano, lejano, r } of filas) {
  const cabeza = `${String(retardo).padStart(4)} ms  ${cercano.padEnd(8)}  ${lejano.padEnd(8)}`;
  if (r.fallo) {
    console.log(`${cabeza}  no se pudo medir: ${r.fallo}`);
    continue;
  }
  const cpu = r.cpu ? `${f(r.cpu[0])} / ${f(r.cpu[1])}` : '—';
  console.log(`${cabeza}  ${`${f(r.ocultacion.pct, 2)} %`.padStart(8)}  ${`${f(r.ecoBajoVoz)} dB`.padStart(15)}  ${`${f(r.dobleDb)} dB, ${f(r.tramasBajas)} %; ${f(r.estiradoLejos)} s`.padStart(51)}  ${`${f(r.silencio, 2)} s (${f(r.silencioEmitiendo, 2)} s)`.padStart(29)}  ${cpu.padStart(12)}`);
}
console.log('Objetivos del motor: ocultado ≤ 1 % (≤ 3 % con dos núcleos ocupados), eco ≥ 25 dB bajo la voz, doble charla a ≤ 6 dB y < 5 % de tramas bajas, silencio < 0,5 s mientras el otro envía');
console.log(`(la pausa más larga de la voz lejana es de ${f(filas.find((x) => !x.r.fallo)?.r.pausaFuente, 2)} s)`);
