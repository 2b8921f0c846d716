// Runs before every page test file: its own servers (see navegador.ts).
import { servidoresPorArchivo } from './navegador';

servidoresPorArchivo();
