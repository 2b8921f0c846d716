// The phone-install dialog and notices.
import { crearTablaPorPantalla } from '../../i18n/idioma';

export const TEXTOS_REMOTO = {
  es: {
    confiarTitulo: '¿Confiar en este celular para instalar juegos?',
    quiereInstalar: ' quiere instalar ',
    enEstaPc: ' en esta PC.',
    confiarHint:
      'Si confiás, desde ahora ese celular instala juegos en esta PC sin preguntar (podés cambiarlo o quitarlo en Ajustes → Instalaciones desde el celular). Si no fuiste vos, tocá Rechazar y cambiá tu contraseña.',
    rechazar: 'Rechazar',
    confiar: 'Confiar',
    confirmarTitulo: 'Pedido desde tu celular',
    instalarPregunta: '¿Instalar ',
    versionJam: ' (versión de la jam)',
    enEstaPcPregunta: ' en esta PC?',
    confirmarHint: 'Lo pidió la app de Tarvelan Games con tu cuenta. Si no fuiste vos, tocá No y cambiá tu contraseña.',
    no: 'No',
    instalar: 'Instalar',
    instalando: 'Instalando ',
    pedidoDesde: 'pedido desde tu celular ',
    cancelar: 'Cancelar',
    cerrar: 'Cerrar',
  },
  en: {
    confiarTitulo: 'Trust this phone to install games?',
    quiereInstalar: ' wants to install ',
    enEstaPc: ' on this PC.',
    confiarHint:
      'If you trust it, from now on that phone installs games on this PC without asking (you can change or remove it in Settings → Installs from your phone). If it was not you, press Decline and change your password.',
    rechazar: 'Decline',
    confiar: 'Trust',
    confirmarTitulo: 'Request from your phone',
    instalarPregunta: 'Install ',
    versionJam: ' (jam version)',
    enEstaPcPregunta: ' on this PC?',
    confirmarHint: 'The Tarvelan Games app asked for it with your account. If it was not you, press No and change your password.',
    no: 'No',
    instalar: 'Install',
    instalando: 'Installing ',
    pedidoDesde: 'requested from your phone ',
    cancelar: 'Cancel',
    cerrar: 'Close',
  },
};

export const useTextosRemoto = crearTablaPorPantalla(TEXTOS_REMOTO);
