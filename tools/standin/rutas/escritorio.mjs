// The desktop client's own needs: the self-updater's manifest and the one-use portal codes.
import { ErrorHttp, nuevoId } from '../util.mjs';

export const MODOS_LANZADOR = ['ninguna', 'opcional', 'obligatoria', 'obligatoriaEn', 'sinDestino', 'profundo'];

const lanzador = (ctx) =>
  (ctx.estado.lanzador ??= {
    modo: 'ninguna',
    version: '1.27.0',
    notas: 'Nuevo: el chat de voz llega a los grupos. Mejoras de estabilidad.',
  });

/** The updater manifest of a release; `sinDestino` offers no Linux build at all. */
function manifiesto(ctx, l) {
  const paquete = (nombre) => ({
    url: `${ctx.base}/launcher/descargas/${l.version}/${nombre}`,
    signature: 'dW50cnVzdGVkIGNvbW1lbnQ6IHN0YW5kLWluCg==',
  });
  const platforms =
    l.modo === 'sinDestino'
      ? { 'windows-x86_64': paquete('Tarvelan_x64-setup.exe') }
      : {
          'linux-x86_64': paquete('Tarvelan_amd64.AppImage'),
          'windows-x86_64': paquete('Tarvelan_x64-setup.exe'),
          'darwin-aarch64': paquete('Tarvelan_aarch64.app.tar.gz'),
        };
  return {
    version: l.version,
    notes: l.notas,
    pub_date: '2026-12-10T12:00:00.000Z',
    platforms,
    ...(l.modo === 'obligatoria' ? { obligatoria: true } : {}),
    ...(l.modo === 'obligatoriaEn' ? { obligatoriaEn: ['linux-x86_64', 'darwin-aarch64'] } : {}),
  };
}

/** A hostile manifest: `obligatoriaEn` nested `profundidad` arrays deep around one target name. */
function manifiestoProfundo(ctx, l) {
  const n = l.profundidad;
  const profundo = '['.repeat(n) + '"linux-x86_64"' + ']'.repeat(n);
  return JSON.stringify({ ...manifiesto(ctx, l), obligatoriaEn: 0 }).replace('"obligatoriaEn":0', `"obligatoriaEn":${profundo}`);
}

export function rutasEscritorio(ctx) {
  return [
    {
      metodo: 'POST',
      ruta: '/auth/panel/codigo',
      auth: true,
      hacer: ({ usuario }) => {
        if (usuario.role !== 'admin' && usuario.role !== 'dev') {
          throw new ErrorHttp(403, 'Tu cuenta no tiene acceso al panel.', { error: 'sin_panel' });
        }
        return { cuerpo: { codigo: nuevoId(16) } };
      },
    },
    {
      metodo: 'GET',
      ruta: '/launcher/latest.json',
      hacer: () => {
        const l = lanzador(ctx);
        if (l.modo === 'ninguna') return { status: 204 };
        if (l.modo === 'profundo') return { cuerpo: manifiestoProfundo(ctx, l) };
        return { cuerpo: manifiesto(ctx, l) };
      },
    },
    {
      // { modo: "ninguna" | "opcional" | "obligatoria" | "obligatoriaEn" | "sinDestino" | "profundo", version?, notas?,
      //   profundidad? (for "profundo", default 100000) }
      metodo: 'POST',
      ruta: '/__standin/lanzador',
      hacer: ({ cuerpo }) => {
        if (!MODOS_LANZADOR.includes(cuerpo.modo)) {
          throw new ErrorHttp(400, `Modo desconocido: ${cuerpo.modo}`, { error: 'modo' });
        }
        const l = lanzador(ctx);
        l.modo = cuerpo.modo;
        if (typeof cuerpo.version === 'string' && cuerpo.version) l.version = cuerpo.version;
        if (typeof cuerpo.notas === 'string') l.notas = cuerpo.notas;
        l.profundidad = Number.isSafeInteger(cuerpo.profundidad) && cuerpo.profundidad > 0 ? cuerpo.profundidad : 100000;
        return { cuerpo: { ...l } };
      },
    },
  ];
}
