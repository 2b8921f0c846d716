// What the call tests against browsers share: the stand-in, the client signed in as demo under a
// driver, the run's PulseAudio daemon (its microphone tone and loudspeaker given to the client), the
// client's page served to the browsers, and the browser the other users use.
import { after } from 'node:test';
import { clienteConApiLocal, controlDe, entornoAislado, usarCliente } from './webdriver.mjs';
import { iniciarSonido, servirPagina } from './medios.mjs';
import { crearServidor } from '../../tools/standin/app.mjs';

/**
 * `aviso`: why the run is skipped without a local API; `frecuencia`: the client's microphone tone;
 * `navegador(sonido)`: starts the browser. `listo` gets {d, sonido, pagina, navegador} once the client
 * is open. Answers {binario, standin, puerto} at once.
 */
export function usarLlamadaConNavegador({ aviso, frecuencia, navegador }, listo) {
  const { binario, puerto } = clienteConApiLocal(aviso);
  const aislado = entornoAislado();
  const standin = crearServidor();
  const medios = {};
  usarCliente(
    {
      standin,
      aislado,
      puerto,
      binario,
      ingresar: true,
      antes: async () => {
        // A call rings for the server's 30 s and then ends unanswered: on two busy cores a browser
        // user's card and its button took longer than that to answer. No case here is about the ring
        // running out, so it outlasts every wait.
        await controlDe(standin)('llamadas/ajustes', { timbreMs: 3_600_000 });
        medios.sonido = await iniciarSonido({ frecuencia });
        Object.assign(aislado.entorno, medios.sonido.entorno);
        medios.pagina = await servirPagina(binario);
        medios.navegador = await navegador(medios.sonido);
      },
    },
    (d) => listo({ ...medios, d }),
  );
  after(async () => {
    await medios.navegador?.close();
    await medios.pagina?.cerrar();
    medios.sonido?.cerrar();
  });
  return { binario, standin, puerto };
}
