import { json, pedir } from '../../lib/rest';

export interface EstadoSeguridad {
  disponible: boolean;
  dosPasos: { activa: boolean; activadaEn?: string | null; codigosRestantes?: number };
  dispositivosConfianza: { id: string; nombre: string; pais: string; venceEn: string }[];
  inicios: { dispositivo: string; pais: string; fecha: string; metodo: string }[];
}

export interface DatosAlta {
  uri: string;
  secreto: string;
}

const post = <T>(ruta: string, cuerpo: unknown) => pedir<T>(ruta, { method: 'POST', body: json(cuerpo) });

export const seguridad = {
  estado: () => pedir<EstadoSeguridad>('/cuenta/seguridad'),
  iniciar: (password: string) => post<DatosAlta>('/cuenta/2fa/iniciar', { password }),
  confirmar: (codigo: string) => post<{ codigosRecuperacion: string[] }>('/cuenta/2fa/confirmar', { codigo }),
  nuevosCodigos: (password: string, codigo: string) =>
    post<{ codigosRecuperacion: string[] }>('/cuenta/2fa/codigos', { password, codigo }),
  desactivar: (password: string, metodo: { codigo: string } | { recuperacion: string }) =>
    post<unknown>('/cuenta/2fa/desactivar', { password, ...metodo }),
  olvidarDispositivo: (id: string) =>
    pedir(`/cuenta/dispositivos-confianza/${encodeURIComponent(id)}`, { method: 'DELETE' }),
  olvidarTodos: () => pedir('/cuenta/dispositivos-confianza', { method: 'DELETE' }),
};
