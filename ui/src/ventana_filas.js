// The rows of a pane's long lists (the list view, and the folder tree view's search results), drawn
// only around what the pane shows. A pane of ten thousand tracks would otherwise hold ten thousand
// rows whose layout the web view redoes at every duration it writes; here the pane holds a body as
// tall as all rows and, inside it, the rows in view plus a margin above and below, placed at their
// own height. Scrolling or resizing the pane draws the rows that come into view. Each row is built
// from the track's state, so its marks and its duration are always current.
import { htmlFilaLista } from './filas.js';

// Must match the row height of the style sheet.
export const ALTO_FILA = 34;

// How the list view's rows look: their height and their markup, placed at a height of the body.
const FILAS_LISTA = Object.freeze({ alto: ALTO_FILA, html: htmlFilaLista });
// Rows drawn beyond the visible ones on each side; a short list is drawn whole.
const MARGEN_FILAS = 40;

const vistas = new WeakMap();

function rangoVisible(contenedor, total, altoFila) {
  const alto = contenedor.clientHeight || altoFila * 20;
  const primera = Math.max(0, Math.floor(contenedor.scrollTop / altoFila) - MARGEN_FILAS);
  const ultima = Math.min(total, Math.ceil((contenedor.scrollTop + alto) / altoFila) + MARGEN_FILAS);
  return [primera, ultima];
}

function dibujar(vista, forzar = false) {
  const { contenedor, cuerpo, lista, indices, origen, forma } = vista;
  const [primera, ultima] = rangoVisible(contenedor, indices.length, forma.alto);
  if (!forzar && primera === vista.primera && ultima === vista.ultima) return;
  vista.primera = primera;
  vista.ultima = ultima;
  let html = '';
  for (let k = primera; k < ultima; k += 1) {
    html += forma.html(lista[indices[k]], indices[k], origen, k * forma.alto);
  }
  cuerpo.innerHTML = html;
}

function vistaDe(contenedor) {
  let vista = vistas.get(contenedor);
  if (!vista) {
    vista = {
      contenedor, cuerpo: null, lista: [], indices: [], origen: '', forma: FILAS_LISTA, primera: -1, ultima: -1, pendiente: false,
    };
    const redibujar = () => {
      if (vista.pendiente || !vista.cuerpo?.isConnected) return;
      vista.pendiente = true;
      requestAnimationFrame(() => {
        vista.pendiente = false;
        if (vista.cuerpo?.isConnected) dibujar(vista);
      });
    };
    contenedor.addEventListener('scroll', redibujar, { passive: true });
    if (typeof ResizeObserver === 'function') new ResizeObserver(redibujar).observe(contenedor);
    vistas.set(contenedor, vista);
  }
  return vista;
}

// Shows the rows of `indices` (positions in `lista`, in display order) in the pane's container:
// list rows, or the rows that `forma` describes ({ alto, html(tema, indice, origen, arriba) }).
export function mostrarFilas(contenedor, origen, lista, indices, forma = FILAS_LISTA) {
  const vista = vistaDe(contenedor);
  const cuerpo = document.createElement('div');
  cuerpo.className = 'track-list-body';
  cuerpo.style.height = `${indices.length * forma.alto}px`;
  contenedor.replaceChildren(cuerpo);
  Object.assign(vista, { cuerpo, lista, indices, origen, forma });
  dibujar(vista, true);
}
