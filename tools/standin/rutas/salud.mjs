export const rutasSalud = () => [{ metodo: 'GET', ruta: '/health', hacer: () => ({ cuerpo: { ok: true } }) }];
