// The processes of a client an end-to-end test started, found below the process that started it.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

export const hijos = (pid) => {
  try {
    return execFileSync('pgrep', ['-P', String(pid)]).toString().trim().split('\n').filter(Boolean).map(Number);
  } catch {
    return [];
  }
};

export const linea = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8');
  } catch {
    return '';
  }
};

/** Every process below `pid`, children before grandchildren. */
export function descendientes(pid) {
  const todos = [];
  const pendientes = [pid];
  while (pendientes.length) {
    for (const h of hijos(pendientes.shift())) {
      todos.push(h);
      pendientes.push(h);
    }
  }
  return todos;
}

/** Gone, or a zombie its parent has not collected yet. */
export const terminado = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].startsWith('Z');
  } catch {
    return true;
  }
};

/** The processes of the page below the client `pid`: WebKit starts them as its children. */
export const procesosDePagina = (pid) => descendientes(pid).filter((p) => linea(p).includes('WebKitWebProcess'));
