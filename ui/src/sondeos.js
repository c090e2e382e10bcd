// The page's periodic polls, on the page's one clock. Each poll has a guard of its own: a tick is
// skipped while the poll's previous run has not finished, so a slow answer never piles requests
// up. Polls are never stopped.
import { cadaPeriodo } from './reloj.js';

export function registrarSondeo(sondeo, periodoMs) {
  let enCurso = false;
  cadaPeriodo(async () => {
    if (enCurso) return;
    enCurso = true;
    try {
      await sondeo();
    } catch (error) {
      console.error('Error en un sondeo periódico:', error);
    } finally {
      enCurso = false;
    }
  }, periodoMs);
}
