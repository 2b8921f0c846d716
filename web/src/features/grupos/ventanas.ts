// The groups feature's screens for the friends layer: the groups tab and a group's chat window.
// Only lazily loaded windows import this module (the stores use ./index).
export { PestanaGrupos } from './PestanaGrupos';
export { VentanaGrupo } from './VentanaGrupo';
