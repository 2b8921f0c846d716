// What phone-requested installs give the settings: the linked phones.
export { celulares, quitar, subscribe, type Celular } from './pedidos';
