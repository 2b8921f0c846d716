export const ESPERA_LLAVERO_MS = 5_000;

export interface VistasArranque {
  app(): void;
  /** esperando: a load is running; otherwise the user may press "Reintentar". */
  llavero(esperando: boolean, reintentar: () => void): void;
}

/**
 * Loads the session and renders the app once. A keyring that stays locked makes the load hang:
 * after 5 s the keyring screen offers a retry, and whichever load ends first renders the app.
 */
export function arrancar(cargar: () => Promise<unknown>, vistas: VistasArranque, esperaMs = ESPERA_LLAVERO_MS): void {
  let renderizada = false;
  const renderizar = () => {
    if (renderizada) return;
    renderizada = true;
    vistas.app();
  };
  const intentar = () => {
    const t = setTimeout(() => {
      if (!renderizada) vistas.llavero(false, reintentar);
    }, esperaMs);
    cargar()
      .catch(() => {})
      .finally(() => {
        clearTimeout(t);
        renderizar();
      });
  };
  const reintentar = () => {
    if (renderizada) return;
    vistas.llavero(true, reintentar);
    intentar();
  };
  intentar();
}
