// @vitest-environment node
import { describe, expect, it, vi } from 'vitest';

// A recording stand-in for the Web Audio API.
type Evento = [string, ...unknown[]];
const INICIO = 10;
// Times are recorded relative to the context's clock at the start.
const rel = (t: number) => +(t - INICIO).toFixed(3);
function contextoFalso(registro: Evento[], opciones: { fallaAl?: string } = {}) {
  const param = (nombre: string) => ({
    setValueAtTime: (v: number, t: number) => registro.push([`${nombre}.set`, v, rel(t)]),
    exponentialRampToValueAtTime: (v: number, t: number) => registro.push([`${nombre}.ramp`, v, rel(t)]),
  });
  let n = 0;
  return {
    currentTime: INICIO,
    destination: { destino: true },
    createOscillator() {
      if (opciones.fallaAl === 'oscilador') throw new Error('sin audio');
      const i = n++;
      const osc = {
        type: '',
        frequency: param(`osc${i}.freq`),
        onended: null as null | (() => void),
        connect: () => registro.push([`osc${i}.connect`]),
        start: (t: number) => registro.push([`osc${i}.start`, rel(t), osc.type]),
        stop: (t: number) => registro.push([`osc${i}.stop`, rel(t)]),
      };
      return osc;
    },
    createGain: () => ({ gain: param('gain'), connect: () => registro.push(['gain.connect']) }),
    close: () => {
      registro.push(['close']);
      return Promise.resolve();
    },
  };
}

async function sonidos() {
  vi.resetModules();
  const s = await import('./sonidos');
  const ajustes = await import('../ajustes');
  const registro: Evento[] = [];
  const contextos: ReturnType<typeof contextoFalso>[] = [];
  s.fijarContextoAudio(() => {
    const c = contextoFalso(registro);
    contextos.push(c);
    return c as unknown as AudioContext;
  });
  return { s, ajustes, registro, contextos };
}


describe('sounds', () => {
  it('message sound: sine 880 to 1320 Hz, envelope to 0.12, stop at 0.4 s, closed when it ends', async () => {
    const { s, registro, contextos } = await sonidos();
    s.tonoMensaje();
    const r = registro;
    expect(r).toEqual(
      expect.arrayContaining([
        ['osc0.freq.set', 880, 0],
        ['osc0.freq.ramp', 1320, 0.08],
        ['gain.set', 0.0001, 0],
        ['gain.ramp', 0.12, 0.02],
        ['gain.ramp', 0.0001, 0.35],
        ['osc0.start', 0, 'sine'],
        ['osc0.stop', 0.4],
      ]),
    );
    expect(registro.some(([k]) => k === 'close')).toBe(false);
    expect(contextos).toHaveLength(1);
  });

  it('card sound: triangle 660 to 990 Hz, envelope to 0.08, stop at 0.32 s', async () => {
    const { s, registro } = await sonidos();
    s.tonoTarjeta();
    expect(registro).toEqual(
      expect.arrayContaining([
        ['osc0.freq.set', 660, 0],
        ['osc0.freq.ramp', 990, 0.12],
        ['gain.ramp', 0.08, 0.02],
        ['gain.ramp', 0.0001, 0.3],
        ['osc0.start', 0, 'triangle'],
        ['osc0.stop', 0.32],
      ]),
    );
  });

  it('the context closes when the oscillator ends', async () => {
    vi.resetModules();
    const s = await import('./sonidos');
    const registro: Evento[] = [];
    let oscilador: { onended: null | (() => void) } | null = null;
    s.fijarContextoAudio(() => {
      const c = contextoFalso(registro);
      const crear = c.createOscillator.bind(c);
      c.createOscillator = () => (oscilador = crear());
      return c as unknown as AudioContext;
    });
    s.tonoMensaje();
    oscilador!.onended!();
    expect(registro.at(-1)).toEqual(['close']);
  });

  it('achievement chime: three triangles 0.09 s apart over one envelope, closed after 900 ms', async () => {
    vi.useFakeTimers();
    try {
      const { s, registro } = await sonidos();
      s.tonoLogro();
      const r = registro;
      expect(r).toEqual(
        expect.arrayContaining([
          ['gain.set', 0.0001, 0],
          ['gain.ramp', 0.09, 0.03],
          ['gain.ramp', 0.0001, 0.7],
          ['osc0.freq.set', 523.25, 0],
          ['osc1.freq.set', 659.25, 0],
          ['osc2.freq.set', 783.99, 0],
          ['osc0.start', 0, 'triangle'],
          ['osc1.start', 0.09, 'triangle'],
          ['osc2.start', 0.18, 'triangle'],
          ['osc0.stop', 0.7],
          ['osc1.stop', 0.7],
          ['osc2.stop', 0.7],
        ]),
      );
      expect(r.filter(([k]) => k === 'gain.connect')).toHaveLength(1);
      vi.advanceTimersByTime(899);
      expect(registro.some(([k]) => k === 'close')).toBe(false);
      vi.advanceTimersByTime(1);
      expect(registro.at(-1)).toEqual(['close']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('a broken audio device is silent: no throw, the context is closed', async () => {
    vi.resetModules();
    const s = await import('./sonidos');
    const registro: Evento[] = [];
    s.fijarContextoAudio(() => contextoFalso(registro, { fallaAl: 'oscilador' }) as unknown as AudioContext);
    expect(() => s.tonoMensaje()).not.toThrow();
    expect(() => s.tonoLogro()).not.toThrow();
    expect(registro.filter(([k]) => k === 'close')).toHaveLength(2);
    s.fijarContextoAudio(() => {
      throw new Error('AudioContext no existe');
    });
    expect(() => s.tonoTarjeta()).not.toThrow();
  });

  it.each([
    // notifSonido, sonidoChat, message/card play, chime plays
    [undefined, undefined, true, true],
    [true, false, true, true],
    [false, true, false, false],
    [undefined, false, false, true],
  ])('notifSonido %s, sonidoChat %s: message/card %s, chime %s', async (notifSonido, sonidoChat, tonos, logro) => {
    const { s, ajustes, contextos } = await sonidos();
    ajustes.update({ notifSonido, sonidoChat });
    s.sonarMensaje();
    s.sonarTarjeta();
    expect(contextos).toHaveLength(tonos ? 2 : 0);
    s.sonarLogro();
    expect(contextos).toHaveLength((tonos ? 2 : 0) + (logro ? 1 : 0));
  });

  it.each([
    // volume setting, message peak, chime peak (none: no sound at all)
    [undefined, 0.12, 0.09],
    [0.5, 0.06, 0.045],
    [7, 0.12, 0.09],
    [0, null, null],
  ])('volume %s: message peak %s, chime peak %s', async (volumen, mensaje, logro) => {
    const { s, ajustes, registro, contextos } = await sonidos();
    ajustes.update({ volumen });
    s.tonoMensaje();
    s.tonoLogro();
    const picos = registro.filter(([k, , t]) => k === 'gain.ramp' && (t === 0.02 || t === 0.03)).map(([, v]) => +(v as number).toFixed(3));
    expect(picos).toEqual(mensaje === null ? [] : [mensaje, logro]);
    expect(contextos).toHaveLength(mensaje === null ? 0 : 2);
  });
});
