// The library's own two-language texts that the main table does not hold.
import { elegir, rellenar } from '../../i18n/idioma';

export function etiquetaFuera(u: 'oculto' | 'eliminado', desarrollador: boolean): string {
  if (u === 'eliminado') return elegir('Eliminado de Tarvelan', 'Removed from Tarvelan');
  return desarrollador ? elegir('No publicado', 'Not published') : elegir('Ya no está en la tienda', 'No longer in the store');
}

export function textoFuera(u: 'oculto' | 'eliminado', desarrollador: boolean, instalado: boolean): string {
  if (u === 'oculto') {
    return desarrollador
      ? elegir(
          'Es tu título: ahora no está en la tienda. Lo tenés por ser su desarrollador.',
          'It is your title: it is not in the store right now. You have it because you are its developer.',
        )
      : elegir(
          'Sigue en tu biblioteca y lo podés seguir jugando, pero nadie más lo puede agregar.',
          'It stays in your library and you can keep playing, but nobody else can add it.',
        );
  }
  return instalado
    ? elegir(
        'Tu copia instalada se sigue abriendo, sin conexión (sin logros ni partidas en la nube). Tus logros y horas quedan en tu perfil.',
        'Your installed copy still opens, offline (no achievements or cloud saves). Your achievements and hours stay on your profile.',
      )
    : elegir(
        'Ya no se puede descargar. Tus logros y horas quedan en tu perfil.',
        'It can no longer be downloaded. Your achievements and hours stay on your profile.',
      );
}

export function textoActualizacionObligatoria(nueva: string, instalada: string): string {
  return rellenar(
    elegir(
      'La versión {new} es obligatoria: la instalada ({installed}) ya no puede jugar online. Actualizá para seguir jugando.',
      'Version {new} is required: the installed one ({installed}) can no longer play online. Update to keep playing.',
    ),
    { new: nueva, installed: instalada },
  );
}
