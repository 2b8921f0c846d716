/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_API_BASE?: string;
  readonly VITE_PORTAL_HOST?: string;
  readonly VITE_VERSION?: string;
  readonly VITE_PUENTE_FALSO?: string;
}
