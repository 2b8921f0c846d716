import * as ajustes from '../ajustes';

type CrearContexto = () => AudioContext;

let crear: CrearContexto = () => new AudioContext();

/** Tests hand in a recording context. */
export function fijarContextoAudio(f: CrearContexto): void {
  crear = f;
}

function cerrar(ctx: AudioContext): void {
  ctx.close().catch(() => {});
}

/** One oscillator through its own gain envelope; the context closes when it ends. */
function tono(tipo: OscillatorType, desde: number, hasta: number, rampa: number, pico: number, fin: number, stop: number) {
  const vol = ajustes.volumen();
  if (vol <= 0) return;
  let ctx: AudioContext | null = null;
  try {
    ctx = crear();
    const c = ctx;
    const t = c.currentTime;
    const osc = c.createOscillator();
    const g = c.createGain();
    osc.type = tipo;
    osc.frequency.setValueAtTime(desde, t);
    osc.frequency.exponentialRampToValueAtTime(hasta, t + rampa);
    g.gain.setValueAtTime(0.0001, t);
    g.gain.exponentialRampToValueAtTime(pico * vol, t + 0.02);
    g.gain.exponentialRampToValueAtTime(0.0001, t + fin);
    osc.connect(g);
    g.connect(c.destination);
    osc.onended = () => cerrar(c);
    osc.start(t);
    osc.stop(t + stop);
  } catch {
    if (ctx) cerrar(ctx);
  }
}

export function tonoMensaje(): void {
  tono('sine', 880, 1320, 0.08, 0.12, 0.35, 0.4);
}

export function tonoTarjeta(): void {
  tono('triangle', 660, 990, 0.12, 0.08, 0.3, 0.32);
}

/** A major triad, one note after the other over one shared envelope. */
export function tonoLogro(): void {
  const vol = ajustes.volumen();
  if (vol <= 0) return;
  let ctx: AudioContext | null = null;
  try {
    ctx = crear();
    const c = ctx;
    const t = c.currentTime;
    const g = c.createGain();
    g.gain.setValueAtTime(0.0001, t);
    g.gain.exponentialRampToValueAtTime(0.09 * vol, t + 0.03);
    g.gain.exponentialRampToValueAtTime(0.0001, t + 0.7);
    g.connect(c.destination);
    [523.25, 659.25, 783.99].forEach((f, k) => {
      const osc = c.createOscillator();
      osc.type = 'triangle';
      osc.frequency.setValueAtTime(f, t);
      osc.connect(g);
      osc.start(t + 0.09 * k);
      osc.stop(t + 0.7);
    });
    setTimeout(() => cerrar(c), 900);
  } catch {
    if (ctx) cerrar(ctx);
  }
}

/** Message and card sounds follow the sound setting (and its older name). */
export function sonarMensaje(): void {
  if (ajustes.leer('notifSonido')) tonoMensaje();
}

export function sonarTarjeta(): void {
  if (ajustes.leer('notifSonido')) tonoTarjeta();
}

/** The chime stays on unless the sound setting itself says no; the older key does not count. */
export function sonarLogro(): void {
  if (ajustes.get().notifSonido !== false) tonoLogro();
}
