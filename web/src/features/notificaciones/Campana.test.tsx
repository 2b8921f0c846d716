import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

// A bell line as read: its names sit in their own isolating elements.
const lineaCampana = (texto: string) => (_: string, el: Element | null) => !!el?.classList.contains('campana-texto') && el.textContent === texto;
const hoy = () => new Date().toISOString();
const n = (id: string, tipo: string, datos: Record<string, unknown> = {}, extra = {}) => ({
  id,
  tipo,
  texto: 'x',
  datos,
  cantidad: 1,
  leida: false,
  fecha: hoy(),
  ...extra,
});

async function montar(notifs: ReturnType<typeof n>[] = []) {
  // Marking read and deleting reach the server; the store ignores the answer.
  vi.stubGlobal('fetch', vi.fn(async () => new Response('{}', { status: 200 })));
  vi.resetModules();
  const lib = await import('../../lib/notificaciones');
  const { Campana } = await import('./Campana');
  // Loaded ahead so the lazy panel appears at once.
  await import('./PanelCampana');
  for (const x of [...notifs].reverse()) lib.notificaciones.recibir(x);
  const navegar = vi.fn();
  lib.notificaciones.setNavegar(navegar);
  render(<Campana />);
  return { lib, navegar };
}

const abrir = async () => {
  fireEvent.click(screen.getByTitle('Notificaciones'));
  await screen.findByRole('dialog', { name: 'Notificaciones' }, { timeout: 5000 });
};

// Module loading is slow when the whole suite runs at once.
describe('bell', { timeout: 20_000 }, () => {
  it('badge shows the unread count, "99+" above 99, none at 0', async () => {
    const { lib } = await montar(Array.from({ length: 100 }, (_, i) => n(`s${i}`, 'mensaje')));
    expect(screen.getByText('99+')).toBeTruthy();
    act(() => lib.notificaciones.marcarLeidas(Array.from({ length: 99 }, (_, i) => `s${i}`)));
    expect(screen.getByTitle('Notificaciones').textContent).toBe('1');
    act(() => lib.notificaciones.marcarLeidas(['s99']));
    expect(screen.getByTitle('Notificaciones').querySelector('.campana-insignia')).toBeNull();
  });

  it('the panel closes on a press outside and on Escape, not on a press inside', async () => {
    await montar([n('s1', 'mensaje', { de: 'ana', extracto: 'hola' })]);
    await abrir();
    fireEvent.mouseDown(screen.getByText(lineaCampana('ana: hola')));
    expect(screen.queryByRole('dialog')).not.toBeNull();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('dialog')).toBeNull();
    await abrir();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('empty list text and a disabled mark-all button', async () => {
    await montar();
    await abrir();
    expect(screen.getByText('No hay notificaciones de los últimos 30 días.')).toBeTruthy();
    expect((screen.getByText('Marcar todas como leídas') as HTMLButtonElement).disabled).toBe(true);
  });

  it('Enter on an item marks it read, closes the panel and goes to its target', async () => {
    const { lib, navegar } = await montar([n('s1', 'noticia', { juego: 'Glaciar', titulo: 'Temporada', slug: 'glaciar' })]);
    await abrir();
    const item = screen.getByText(lineaCampana('Glaciar: Temporada')).closest('.campana-item')!;
    expect(item.classList.contains('nueva')).toBe(true);
    fireEvent.keyDown(item, { key: 'Enter' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(lib.notificaciones.sinLeer()).toBe(0);
    expect(navegar).toHaveBeenCalledWith({ a: 'tienda', juego: 'glaciar' });
  });

  it('request buttons only with the friends hook; answering marks the item read', async () => {
    const { lib } = await montar([n('s1', 'solicitud', { de: 'beto', solicitudId: 'r9' })]);
    await abrir();
    expect(screen.queryByText('Aceptar')).toBeNull();
    const responder = vi.fn().mockResolvedValue(undefined);
    act(() => void lib.fijarGanchos({ responderSolicitud: responder }));
    fireEvent.click(screen.getByText('Rechazar'));
    expect(responder).toHaveBeenCalledWith('r9', false);
    await waitFor(() => expect(lib.notificaciones.sinLeer()).toBe(0));
    expect(screen.queryByText('Aceptar')).toBeNull();
    expect(screen.queryByRole('dialog')).not.toBeNull();
  });

  it('a launcher notice: install button only with the updater hook; a click asks for a check', async () => {
    const { lib } = await montar([n('local:launcher:2', 'launcher', { version: '2.0' }, { local: true })]);
    await abrir();
    expect(screen.queryByText('Instalar y reiniciar')).toBeNull();
    const instalar = vi.fn();
    const buscar = vi.fn();
    act(() => void lib.fijarGanchos({ instalarActualizacion: instalar, buscarActualizacion: buscar }));
    fireEvent.click(screen.getByText('Instalar y reiniciar'));
    expect(instalar).toHaveBeenCalledTimes(1);
    expect(buscar).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText('Tarvelan 2.0 está disponible'));
    expect(buscar).toHaveBeenCalledTimes(1);
  });

  it('delete: an x for local notices, a trash can for server ones', async () => {
    const ahora = Date.now();
    const { lib } = await montar([
      n('s1', 'mensaje', { de: 'ana' }, { fecha: new Date(ahora).toISOString() }),
      n('local:a', 'avatar', { nombre: 'Zorro' }, { local: true, fecha: new Date(ahora - 1000).toISOString() }),
    ]);
    await abrir();
    const [servidor, local] = screen.getAllByTitle('Borrar');
    expect(servidor.querySelector('.lucide-trash-2')).not.toBeNull();
    expect(local.querySelector('.lucide-x')).not.toBeNull();
    fireEvent.click(local);
    expect(lib.notificaciones.lista().map((x) => x.id)).toEqual(['s1']);
    expect(screen.queryByRole('dialog')).not.toBeNull();
  });
});
