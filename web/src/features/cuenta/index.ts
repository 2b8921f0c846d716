// What the account feature gives others: its service (session, profile, verification, removal).
export { deleteAccount, logout, refreshMe, resendVerification, sesionActual, subscribe } from './servicio';
