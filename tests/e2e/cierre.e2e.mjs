// node tests/e2e/cierre.e2e.mjs <tarvelan-launcher>
// Quitting the real client: with closing to the tray off, the window's own close button ends the
// program without touching the destroyed window (work queued before the close still runs after it).
// Under the sanitizer build the program's own output is read: no GLib critical, no sanitizer report.
import { after, test } from 'node:test';
import { clienteEnPantalla, entornoAislado } from './webdriver.mjs';
import { clienteConSalida, hastaQue, sinQuejas, terminado } from './procesos.mjs';

const binario = clienteEnPantalla();
// WebKit's own allocator hands its memory to the sanitizer, which then sees a freed view touched.
const conMalloc = (entorno) => ({ ...entorno, Malloc: '1' });

const limpiar = [];
after(async () => {
  for (const f of limpiar.reverse()) await f();
});

test('with closing to the tray off, the close button ends the program cleanly', async () => {
  const aislado = entornoAislado();
  limpiar.push(() => aislado.cerrar());
  const { d, programa, salida } = await clienteConSalida(conMalloc(aislado.entorno), binario);
  limpiar.push(() => d.proc.kill('SIGTERM'));

  await d.ejecutarAsync(
    `const listo = arguments[0];
     window.__TARVELAN__.invoke('preferencias_bandeja', { cerrarABandeja: false }).then(() => listo(true));`,
  );
  // The page's close button, and in the same turn an answer and a show request that the shell
  // carries out after the window is gone. The driver may lose the page before it answers.
  await d.ejecutar(
    `const t = window.__TARVELAN__;
     t.invoke('marco:ventana|cerrar');
     t.invoke('mostrar_ventana');
     t.invoke('marco:ventana|visible');
     return true;`,
  ).catch(() => {});
  await hastaQue(() => terminado(programa), 'el fin del programa');
  sinQuejas(salida());
});
