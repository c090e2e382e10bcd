// The pieces of a track row of the library and cortinas panes, shared by the list view and the folder
// tree view so that both mark, label and handle their rows alike: the pane of each origin, the
// duration cell, the state classes and the click, double-click and press behaviours.
import { estado } from './estado.js';
import { escaparHtml, formatearTiempo } from './texto.js';
import { marcarFilaElegida, previsualizarEnCue } from './transporte.js';
import { iniciarArrastre } from './arrastre.js';

// One entry per pane, by the origin name that the rows, the CUE preview and the drag use.
export const PANELES = Object.freeze({
  biblioteca: Object.freeze({
    origen: 'biblioteca',
    contenedor: 'tracks',
    prefijoDuracion: 'duracion-',
    claseFila: 'track-row',
    lista: () => estado.temasBiblioteca,
    elegido: () => estado.indiceElegidoBiblioteca,
  }),
  cortinas: Object.freeze({
    origen: 'cortinas',
    contenedor: 'curtainTracks',
    prefijoDuracion: 'cortina-duracion-',
    claseFila: 'track-row curtain-row',
    lista: () => estado.temasCortinas,
    elegido: () => estado.indiceElegidoCortinas,
  }),
});

export const TEXTO_DURACION_ERROR = '⚠ Error';
export const TEXTO_DURACION_PENDIENTE = '...';

export function idCeldaDuracion(origen, indice) {
  return `${PANELES[origen].prefijoDuracion}${indice}`;
}

// "⚠ Error" when the file could not be measured, its length once known, "..." until then.
export function textoDuracion(tema) {
  if (tema.valido === false) return TEXTO_DURACION_ERROR;
  if (tema.duracion !== null && tema.duracion !== undefined) return formatearTiempo(tema.duracion);
  return TEXTO_DURACION_PENDIENTE;
}

// The state classes of a row: playing (library only), selected, invalid.
export function clasesEstadoFila(tema, indice, origen) {
  const clases = [];
  if (origen === 'biblioteca' && indice === estado.indiceSonando) clases.push('playing');
  if (indice === PANELES[origen].elegido()) clases.push('selected');
  if (tema.valido === false) clases.push('invalid');
  return clases;
}

// A click that ends a drag (just after a drop) is not a click on the row.
// The drag sets the end of that moment on the page clock (Date.now()).
export function clicIgnorado() {
  return Date.now() < estado.bloqueoClicHasta;
}

// One list row as markup; names and paths are escaped, so any file name shows as it is written.
// `arriba`, when given, places the row at that height of the list's body (in pixels).
export function htmlFilaLista(tema, indice, origen, arriba = null) {
  const panel = PANELES[origen];
  const clases = [panel.claseFila, ...clasesEstadoFila(tema, indice, origen)].join(' ');
  const nombre = escaparHtml(tema.nombre);
  const posicion = arriba === null ? '' : ` style="top:${arriba}px"`;
  return `<div class="${clases}" data-index="${indice}" data-path="${escaparHtml(tema.ruta)}" draggable="false"${posicion}>`
    + `<span class="track-number">${indice + 1}</span>`
    + `<span class="track-title" title="${nombre}">${nombre}</span>`
    + '<span class="track-orchestra">—</span><span class="track-year">—</span>'
    + `<span class="track-duration" id="${idCeldaDuracion(origen, indice)}">${textoDuracion(tema)}</span>`
    + '</div>';
}

// Selecting a list row. The library's mark is moved by the transport's own marking; the curtains pane
// moves it here, among its own rows.
export function elegirFila(origen, indice, fila) {
  if (origen === 'biblioteca') {
    estado.indiceElegidoBiblioteca = indice;
    marcarFilaElegida();
    return;
  }
  estado.indiceElegidoCortinas = indice;
  const contenedor = document.getElementById(PANELES.cortinas.contenedor);
  for (const otra of contenedor?.querySelectorAll('.selected') ?? []) otra.classList.remove('selected');
  fila?.classList.add('selected');
}

// A double click previews the track on CUE, unless it could not be measured.
export function previsualizarFila(origen, indice) {
  const tema = PANELES[origen].lista()[indice];
  if (!tema || tema.valido === false) return;
  previsualizarEnCue(indice, origen);
}

// A primary-button press starts a pointer drag of the track into LIVE, unless it could not be measured.
export function pulsarFila(evento, origen, indice, fila) {
  if (evento.button !== 0) return;
  const tema = PANELES[origen].lista()[indice];
  if (!tema || tema.valido === false) return;
  iniciarArrastre(evento, origen, indice, fila, tema.nombre);
}

function filaDelEvento(evento, contenedor) {
  const fila = evento.target instanceof Element ? evento.target.closest('.track-row') : null;
  if (!fila || !contenedor.contains(fila)) return null;
  const indice = Number(fila.dataset.index);
  return Number.isInteger(indice) ? { fila, indice } : null;
}

// The list rows' behaviours, listened to once on the pane's container, so that a redraw of thousands
// of rows adds no listeners.
export function conectarFilasLista(origen) {
  const contenedor = document.getElementById(PANELES[origen].contenedor);
  contenedor.addEventListener('click', (evento) => {
    const objetivo = filaDelEvento(evento, contenedor);
    if (!objetivo || clicIgnorado()) return;
    elegirFila(origen, objetivo.indice, objetivo.fila);
  });
  contenedor.addEventListener('dblclick', (evento) => {
    const objetivo = filaDelEvento(evento, contenedor);
    if (!objetivo || clicIgnorado()) return;
    previsualizarFila(origen, objetivo.indice);
  });
  contenedor.addEventListener('pointerdown', (evento) => {
    const objetivo = filaDelEvento(evento, contenedor);
    if (objetivo) pulsarFila(evento, origen, objetivo.indice, objetivo.fila);
  });
}
