// Where the LIVE panel's rows and tanda blocks sit, so that only those near the view are drawn. A
// list opened from a playlist can hold thousands of entries: drawing them all would make every
// redraw, and every pointer move of a drag, wait on the layout of thousands of rows. The panel holds
// the blocks and rows in view plus a margin above and below, and empty stand-ins as tall as what is
// left out, so the scroll bar and the scroll position are those of the whole list.
//
// The heights here must match the style sheet (live.css), which fixes every one of them.
import { estado } from './estado.js';
import { modoTandas } from './lista_live_modelo.js';

export const ALTO_FILA_LIVE = 44;
// A block: its border (1 px each side), its header, and its body's padding (2 px above, 4 below).
const BORDES_BLOQUE = 2;
const ALTO_CABECERA = 40;
const RELLENO_CUERPO_ARRIBA = 2;
const RELLENO_CUERPO_ABAJO = 4;
// The space below each block.
export const SEPARACION_BLOQUES = 10;
// The panel's own padding above its contents.
const RELLENO_PANEL = 10;
// Rows drawn beyond the visible ones on each side; a short list is drawn whole.
const MARGEN_PX = 40 * ALTO_FILA_LIVE;

// From a block's top to its first row.
export const ARRIBA_FILAS_BLOQUE = BORDES_BLOQUE / 2 + ALTO_CABECERA + RELLENO_CUERPO_ARRIBA;

// A block's height (without the space below it); an empty body is one row tall.
export function altoBloque(filas) {
  return BORDES_BLOQUE + ALTO_CABECERA + RELLENO_CUERPO_ARRIBA + Math.max(1, filas) * ALTO_FILA_LIVE + RELLENO_CUERPO_ABAJO;
}

// The stretch of the panel's contents to draw, from the top of its contents, in pixels.
export function rangoADibujar(panel) {
  const alto = panel.clientHeight || ALTO_FILA_LIVE * 20;
  const arriba = panel.scrollTop - RELLENO_PANEL;
  return { desde: arriba - MARGEN_PX, hasta: arriba + alto + MARGEN_PX };
}

// Whether the view has moved far enough from where it was at the last drawing (`dibujadoEn`: its
// scroll position and height) to be drawn again: half way into the margin.
export function salioDelMargen(panel, dibujadoEn) {
  return panel.clientHeight !== dibujadoEn.alto || Math.abs(panel.scrollTop - dibujadoEn.arriba) > MARGEN_PX / 2;
}

// The rows [primera, ultima) of `total` rows stacked from `arriba` that meet the stretch.
export function filasEnRango(arriba, total, { desde, hasta }) {
  const primera = Math.min(total, Math.max(0, Math.floor((desde - arriba) / ALTO_FILA_LIVE)));
  const ultima = Math.min(total, Math.max(primera, Math.ceil((hasta - arriba) / ALTO_FILA_LIVE)));
  return [primera, ultima];
}

// The top of entry `indice`'s row from the top of the panel's scrolled contents (padding
// included), drawn or not; null for an index outside the list or an entry in no block.
export function posicionFilaLive(indice) {
  const lista = estado.listaLive;
  if (!Number.isInteger(indice) || indice < 0 || indice >= lista.length) return null;
  if (!modoTandas()) return RELLENO_PANEL + indice * ALTO_FILA_LIVE;
  const porBloque = new Map(estado.bloquesMaster.map((bloque) => [bloque.id, 0]));
  let antes = 0;
  const propio = lista[indice].bloqueMaster;
  for (let i = 0; i < lista.length; i += 1) {
    const id = lista[i].bloqueMaster;
    if (!porBloque.has(id)) continue;
    porBloque.set(id, porBloque.get(id) + 1);
    if (i < indice && id === propio) antes += 1;
  }
  if (!porBloque.has(propio)) return null;
  let arriba = RELLENO_PANEL;
  for (const bloque of estado.bloquesMaster) {
    if (bloque.id === propio) return arriba + ARRIBA_FILAS_BLOQUE + antes * ALTO_FILA_LIVE;
    arriba += altoBloque(porBloque.get(bloque.id)) + SEPARACION_BLOQUES;
  }
  return null;
}
