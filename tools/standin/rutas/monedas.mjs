// The coin balance; amounts travel as texts.
const formato = new Intl.NumberFormat('es-AR', { maximumFractionDigits: 0 });

export function rutasMonedas(ctx) {
  return [
    {
      metodo: 'GET',
      ruta: '/coins',
      auth: true,
      hacer: ({ usuario }) => {
        const { compradas = 0, regalo = 0 } = ctx.estado.monedas[usuario.id] ?? {};
        const total = compradas + regalo;
        return {
          cuerpo: { saldo: { total: String(total), compradas: String(compradas), regalo: String(regalo), texto: `${formato.format(total)} TVC` } },
        };
      },
    },
  ];
}
