// Installed in the page (a browser test's `evaluate`, or a window test's `evaluar`, with one
// argument `[ms, distintos]`): samples the on-air row's colour and its "▶"'s colour at every
// animation frame for `ms`, and on (up to 10 s) until each has shown `distintos` different values,
// for a machine too busy to draw every step. Self-contained: its source is sent to the page as it
// stands. Answers null when no row is on air.
export async function muestrearPulsoEnPagina([duracion, minimo]) {
  const fila = document.querySelector('#tandaTracks .tanda-row.on-air');
  const latido = fila?.querySelector('.live-playing-indicator');
  if (!fila || !latido) return null;
  const series = { pulso: [], latido: [] };
  const anotar = (serie, valor) => {
    if (serie.at(-1) !== valor) serie.push(valor);
  };
  let cuadros = 0;
  const inicio = performance.now();
  await new Promise((listo) => {
    const paso = () => {
      cuadros += 1;
      anotar(series.pulso, getComputedStyle(fila).backgroundColor);
      anotar(series.latido, getComputedStyle(latido).color);
      const t = performance.now() - inicio;
      const faltan = new Set(series.pulso).size < minimo || new Set(series.latido).size < minimo;
      if (t < duracion || (faltan && t < 10000)) requestAnimationFrame(paso);
      else listo();
    };
    requestAnimationFrame(paso);
  });
  const segundos = (performance.now() - inicio) / 1000;
  const resumen = (serie) => ({ distintos: new Set(serie).size, cambiosPorSegundo: (serie.length - 1) / segundos });
  return { pulso: resumen(series.pulso), latido: resumen(series.latido), cuadrosPorSegundo: cuadros / segundos };
}
