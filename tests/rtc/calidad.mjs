// A call that sounds right, the engine as the near end of a room with a delayed echo path, against a
// real browser peer sending speech (sala.mjs, llamada_sala.mjs). What the peer's own statistics and
// recording show must hold: little of the engine's voice concealed (its packets must cover the
// timeline they claim), and the engine's loudspeaker never silent for long while the peer speaks
// and sends (the longest run of silence in what it played while the peer sent its packets; the
// speech's own pauses are under 0.3 s; a browser on starved cores stops sending now and then, which
// is not the engine's silence), and the engine's own loudspeaker cancelled from what the peer hears
// (its echo, while the peer speaks alone, well under the engine's voice: uncancelled it is a few dB
// under). Run by CTest:
//   node tests/rtc/calidad.mjs <motor_rtc_cli> chromium|firefox [delay ms, 110 by default]
import assert from 'node:assert/strict';
import { medirLlamada } from './llamada_sala.mjs';

const [cli, lejano, retardo = '110'] = process.argv.slice(2);
const r = await medirLlamada({ cli, lejano, retardo: Number(retardo) });
console.log(JSON.stringify(r));
// The thresholds hold on a busy machine too: CI may have two busy cores.
assert.ok(r.ocultacion.paquetes > 500, `pocos paquetes: ${r.ocultacion.paquetes}`);
assert.ok(r.ocultacion.pct <= 3, `ocultado en ${lejano}: ${r.ocultacion.pct.toFixed(1)} %`);
// The aim is 25 dB (the call benchmark prints it); a loaded machine's room wanders more.
assert.ok(r.ecoBajoVoz >= 12, `el eco llega a ${lejano} solo ${r.ecoBajoVoz.toFixed(1)} dB bajo la voz cercana`);
assert.ok(r.silencioEmitiendo < 0.5, `silencio de ${r.silencioEmitiendo.toFixed(2)} s en el parlante mientras ${lejano} habla y envía`);
console.log(`ok ${lejano}, ${retardo} ms`);
