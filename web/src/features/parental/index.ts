// What parental control gives the settings: its card.
export { TarjetaParental } from './TarjetaParental';
