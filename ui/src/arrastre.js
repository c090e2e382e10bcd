// The page's own pointer drag and drop into and within the LIVE panel: tracks, curtains and folders
// from the panes, LIVE rows and tanda blocks. The web view's built-in drag and drop is not used.
//
// A press stores the drag; past 6 px a label follows the pointer and the panel shows where the
// drop would land; the release drops. One drag at a time: a new press replaces the old one.
import { estado } from './estado.js';
import { buscarBloque, esCortina, modoTandas } from './lista_live_modelo.js';
import {
  filaDeInsercion, huecoPorMitad, posicionEnLista, posicionTrasQuitar, superaUmbral,
} from './arrastre_destino.js';

export const BLOQUEO_CLIC_MS = 250;
const DESPLAZAMIENTO_ETIQUETA_PX = 14;
const CLASES_BLOQUE = ['bloque-drop-before', 'bloque-drop-after', 'bloque-drop-target'];

// What a drop does to the LIVE list: insert a pane's track, curtain or folder, move a row or a block.
// The start-up hands these in from the LIVE panel; until then a drop changes nothing.
const enLive = {
  insertarTemaBiblioteca: () => {},
  insertarCortina: () => {},
  insertarCarpetaEnLive: () => {},
  moverEntrada: () => {},
  moverBloque: () => {},
};

export function conectarSoltarEnLive(acciones) {
  Object.assign(enLive, acciones);
}

let arrastreActual = null;
let arrastreIniciado = false;
let etiqueta = null;
// What the indicators marked on the last move, so the next move only touches those elements.
let marcados = [];

// The click that ends a drag is not a click on what lies under the pointer.
export function clicBloqueado() {
  return Date.now() <= estado.bloqueoClicHasta;
}

function panelLive() {
  return document.getElementById('tandaTracks');
}

function dentroDe(rect, x, y) {
  return x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom;
}

function huecoEntre(elementos, y) {
  return huecoPorMitad(elementos.length, (i) => elementos[i].getBoundingClientRect(), y);
}

// Only the rows and blocks near the view are drawn (the pointer is always among them): the `k`-th of
// the drawn ones, or the one after the last drawn, as an index of the whole list.
function indiceDeDibujado(dibujados, k, indiceDe) {
  if (k < dibujados.length) return indiceDe(dibujados[k]);
  return dibujados.length === 0 ? 0 : indiceDe(dibujados[dibujados.length - 1]) + 1;
}

const indiceDeFila = (fila) => Number(fila.dataset.tandaIndex);

// List mode: the gap under the pointer (among the drawn rows, `marca`, and in the list, `hueco`)
// and where the drop goes; null outside the panel.
function destinoEnLista(x, y) {
  const panel = panelLive();
  if (!panel || !dentroDe(panel.getBoundingClientRect(), x, y)) return null;
  const filas = panel.querySelectorAll('.tanda-row');
  const marca = huecoEntre(filas, y);
  const hueco = indiceDeDibujado(filas, marca, indiceDeFila);
  return { filas, marca, pos: posicionEnLista(hueco, arrastreActual.origen, arrastreActual.indice) };
}

function arrastraCortina() {
  const { origen, indice } = arrastreActual;
  if (origen === 'cortinas' || origen === 'cortinas-carpeta') return true;
  return origen === 'tanda' && esCortina(estado.listaLive[indice]);
}

// The block the pointer is before; `box` is that block, or the last one after all of them, when it
// is drawn.
function destinoDeBloque(panel, y) {
  const bloques = panel.querySelectorAll('.master-bloque');
  if (bloques.length === 0) return null;
  const k = huecoEntre(bloques, y);
  const pos = indiceDeDibujado(bloques, k, (bloque) => buscarBloque(bloque.dataset.bloque));
  const after = pos >= estado.bloquesMaster.length;
  const box = k < bloques.length ? bloques[k] : (after ? bloques[bloques.length - 1] : null);
  return { box, pos, row: null, after };
}

// Tandas mode: the block under the pointer and the row the drop goes before (a track never after the
// block's curtains); null outside the panel or off any block.
function destinoEnTandas(x, y) {
  const panel = panelLive();
  if (!panel || !dentroDe(panel.getBoundingClientRect(), x, y)) return null;
  if (arrastreActual.origen === 'bloque') return destinoDeBloque(panel, y);

  const box = document.elementFromPoint(x, y)?.closest('.master-bloque');
  if (!box || !panel.contains(box)) return null;
  const filas = [...box.querySelectorAll('.tanda-row')];
  const medidas = filas.map((f) => {
    const { top, height } = f.getBoundingClientRect();
    return { cortina: f.classList.contains('master-cortina'), top, height };
  });
  const i = filaDeInsercion(medidas, y, arrastraCortina());
  if (i >= 0) return { box, pos: Number(filas[i].dataset.tandaIndex), row: filas[i], after: false };
  const ultima = filas[filas.length - 1] ?? null;
  const pos = ultima ? Number(ultima.dataset.tandaIndex) + 1 : estado.listaLive.length;
  return { box, pos, row: ultima, after: true };
}

function destinoActual(x, y) {
  return modoTandas() ? destinoEnTandas(x, y) : destinoEnLista(x, y);
}

function marcar(elemento, clase) {
  elemento.classList.add(clase);
  marcados.push([elemento, clase]);
}

function limpiarIndicadoresBloque() {
  for (const [elemento, clase] of marcados) elemento.classList.remove(clase);
  marcados = [];
}

function mostrarIndicadores(x, y) {
  const panel = panelLive();
  if (!panel) return;
  // Reading the target first and writing the classes after keeps each move to one layout.
  const destino = destinoActual(x, y);
  limpiarIndicadoresBloque();
  panel.classList.toggle('drag-over', destino !== null);
  if (!destino) return;
  if (modoTandas()) {
    if (arrastreActual.origen === 'bloque') {
      if (destino.box) marcar(destino.box, destino.after ? 'bloque-drop-after' : 'bloque-drop-before');
      return;
    }
    marcar(destino.box, 'bloque-drop-target');
    if (destino.row) marcar(destino.row, destino.after ? 'drop-after' : 'drop-before');
    return;
  }
  const { filas, marca } = destino;
  if (filas.length === 0) return;
  if (marca < filas.length) marcar(filas[marca], 'drop-before');
  else marcar(filas[filas.length - 1], 'drop-after');
}

function quitarEtiquetaArrastre() {
  etiqueta?.remove();
  etiqueta = null;
}

function crearEtiquetaArrastre(texto) {
  quitarEtiquetaArrastre();
  etiqueta = document.createElement('div');
  etiqueta.className = 'drag-ghost';
  etiqueta.textContent = texto;
  document.body.append(etiqueta);
}

function moverEtiquetaArrastre(x, y) {
  if (!etiqueta) return;
  etiqueta.style.transform = `translate(${x + DESPLAZAMIENTO_ETIQUETA_PX}px, ${y + DESPLAZAMIENTO_ETIQUETA_PX}px)`;
}

function limpiarArrastre() {
  limpiarIndicadoresBloque();
  document.removeEventListener('pointermove', moverArrastre);
  document.removeEventListener('pointerup', soltarArrastre);
  document.removeEventListener('pointercancel', cancelarArrastre);
  window.removeEventListener('blur', cancelarArrastre);
  arrastreActual?.elemento?.classList.remove('dragging');
  const panel = panelLive();
  if (panel) {
    for (const fila of panel.querySelectorAll('.drop-before, .drop-after')) fila.classList.remove('drop-before', 'drop-after');
    for (const bloque of panel.querySelectorAll(CLASES_BLOQUE.map((c) => `.${c}`).join(','))) bloque.classList.remove(...CLASES_BLOQUE);
    panel.classList.remove('drag-over');
  }
  document.body.classList.remove('pointer-dragging');
  quitarEtiquetaArrastre();
  arrastreActual = null;
  arrastreIniciado = false;
}

export function cancelarArrastre() {
  limpiarArrastre();
}

function empezar() {
  arrastreIniciado = true;
  crearEtiquetaArrastre(arrastreActual.nombre);
  arrastreActual.elemento?.classList.add('dragging');
  document.body.classList.add('pointer-dragging');
}

function moverArrastre(evento) {
  if (!arrastreActual || evento.pointerId !== arrastreActual.pointerId) return;
  // The release happened where the page could not see it (outside the window): with no button held
  // any more, the drag ends here without a drop instead of staying stuck to the pointer.
  if (evento.pointerType === 'mouse' && (evento.buttons & 1) === 0) {
    limpiarArrastre();
    return;
  }
  const { clientX: x, clientY: y } = evento;
  if (!arrastreIniciado) {
    if (!superaUmbral(arrastreActual.inicioX, arrastreActual.inicioY, x, y)) return;
    empezar();
  }
  evento.preventDefault();
  moverEtiquetaArrastre(x, y);
  mostrarIndicadores(x, y);
}

function soltarEnTandas(destino) {
  const { origen, indice } = arrastreActual;
  if (origen === 'bloque') {
    const desde = buscarBloque(indice);
    if (destino && desde >= 0) enLive.moverBloque(indice, posicionTrasQuitar(desde, destino.pos));
    return;
  }
  if (!destino) return;
  estado.bloqueElegido = destino.box.dataset.bloque;
  soltarMaterial(destino.pos, origen === 'tanda' ? posicionTrasQuitar(indice, destino.pos) : null);
}

function soltarEnLista(destino) {
  if (!destino || arrastreActual.origen === 'bloque') return;
  soltarMaterial(estado.listaLive.length, destino.pos);
}

// Material from the panes goes in at `p`; a LIVE row moves to `q`.
function soltarMaterial(p, q) {
  const { origen, indice } = arrastreActual;
  if (origen === 'biblioteca') enLive.insertarTemaBiblioteca(indice, p);
  else if (origen === 'cortinas') enLive.insertarCortina(indice, p);
  else if (origen === 'biblioteca-carpeta') enLive.insertarCarpetaEnLive(indice, 'biblioteca', p);
  else if (origen === 'cortinas-carpeta') enLive.insertarCarpetaEnLive(indice, 'cortinas', p);
  else if (origen === 'tanda') enLive.moverEntrada(indice, q);
}

function soltarArrastre(evento) {
  if (!arrastreActual) {
    limpiarArrastre();
    return;
  }
  if (evento.pointerId !== arrastreActual.pointerId) return;
  if (!arrastreIniciado) {
    limpiarArrastre();
    return;
  }
  evento.preventDefault();
  estado.bloqueoClicHasta = Date.now() + BLOQUEO_CLIC_MS;
  const destino = destinoActual(evento.clientX, evento.clientY);
  try {
    if (modoTandas()) soltarEnTandas(destino);
    else soltarEnLista(destino);
  } finally {
    limpiarArrastre();
  }
}

// Called by the press handlers of the panes and of the LIVE panel, for the primary button only.
// The press itself is left alone, so a press that does not move still clicks and double-clicks.
export function iniciarArrastre(evento, origen, indice, elemento, nombre) {
  if (evento.button !== 0) return;
  if (arrastreActual) limpiarArrastre();
  arrastreActual = {
    origen,
    indice,
    elemento,
    nombre: String(nombre ?? ''),
    pointerId: evento.pointerId,
    inicioX: evento.clientX,
    inicioY: evento.clientY,
  };
  arrastreIniciado = false;
  document.addEventListener('pointermove', moverArrastre);
  document.addEventListener('pointerup', soltarArrastre);
  document.addEventListener('pointercancel', cancelarArrastre);
  // Losing the window (another program took the pointer and the focus) ends the drag without a drop.
  window.addEventListener('blur', cancelarArrastre);
}
