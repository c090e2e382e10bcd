// The page's periodic polls. Each poll has a guard of its own: a tick is skipped while the poll's
// previous run has not finished, so a slow answer never piles requests up. Polls are never stopped.
export function registrarSondeo(sondeo, periodoMs) {
  let enCurso = false;
  return setInterval(async () => {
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
