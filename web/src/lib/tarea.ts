import { useState } from 'react';
import { aTexto } from './puente';

/** One request of a form or card: clears the error, marks busy, keeps a failure's text, ends busy. */
export function useTarea() {
  const [ocupado, setOcupado] = useState(false);
  const [error, setError] = useState('');
  const correr = async (tarea: () => Promise<void>) => {
    setError('');
    setOcupado(true);
    try {
      await tarea();
    } catch (e) {
      setError(aTexto(e));
    } finally {
      setOcupado(false);
    }
  };
  return { ocupado, error, setError, correr };
}
