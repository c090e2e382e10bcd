// The folder tree view of the library and cortinas panes: folders first, each with the number of
// tracks below it, only the root open at each rendering. File rows share the list rows' pieces
// (state classes, duration cell, double click and press); a folder header drags its whole folder.
//
// The tree is rebuilt from the pane's sorted list at every rendering and keeps nothing between
// renderings. A folder's rows are built the first time it is opened, so a library of thousands of
// tracks draws only the levels the DJ looks at.
import { estado } from './estado.js';
import { separador } from './puente.js';
import { escaparHtml, nombreLegible, normalizarBusqueda, ordenarTemas } from './texto.js';
import { iniciarArrastre } from './arrastre.js';
import { mostrarFilas } from './ventana_filas.js';
import {
  PANELES, clasesEstadoFila, clicIgnorado, idCeldaDuracion, previsualizarFila, pulsarFila, textoDuracion,
} from './filas.js';

const SEPARADORES = /[\\/]/;
const SEPARADORES_FINALES = /[\\/]+$/;
const SEPARADORES_INICIALES = /^[\\/]+/;
const FLECHA_ABIERTA = '▾';
const FLECHA_CERRADA = '▸';
// Must match the tree rows' height of the style sheet.
export const ALTO_FILA_ARBOL = 30;

// ---- paths and names ----

// The path below the folder, without leading separators; the path unchanged when it is not below
// it. Letter case does not count, as on the systems whose folders the DJ picks from.
export function rutaRelativa(ruta, carpeta) {
  const texto = String(ruta ?? '');
  const base = String(carpeta ?? '').replace(SEPARADORES_FINALES, '');
  if (!texto.toLocaleLowerCase('es').startsWith(base.toLocaleLowerCase('es'))) return texto;
  return texto.slice(base.length).replace(SEPARADORES_INICIALES, '');
}

// A folder's own name: its last component ("C:" for a drive root), "Carpeta" for "/" or nothing.
export function nombreCarpeta(ruta) {
  const partes = String(ruta ?? '').replace(SEPARADORES_FINALES, '').split(SEPARADORES);
  return partes[partes.length - 1] || 'Carpeta';
}

// ---- the tree ----

function nodoCarpeta(nombre, ruta) {
  return { tipo: 'carpeta', nombre: nombreLegible(nombre), ruta, hijos: [], indices: [] };
}

// Folders before files, each kind by name with the library's collation; the sort is stable.
function ordenarHijos(nodo) {
  const carpetas = nodo.hijos.filter((h) => h.tipo === 'carpeta');
  const archivos = nodo.hijos.filter((h) => h.tipo === 'archivo');
  nodo.hijos = [...ordenarTemas(carpetas), ...ordenarTemas(archivos)];
  for (const carpeta of carpetas) ordenarHijos(carpeta);
}

// The root folder node of a pane's list: every track under the folders of its path relative to
// the pane's folder; each folder lists the indexes of all tracks below it, in list order.
export function construirArbol(lista, carpeta) {
  const sep = separador();
  const raiz = nodoCarpeta(nombreCarpeta(carpeta), carpeta);
  const base = String(carpeta ?? '').replace(SEPARADORES_FINALES, '');
  const carpetas = new Map();
  lista.forEach((tema, indice) => {
    const partes = rutaRelativa(tema.ruta, carpeta).split(SEPARADORES).filter((p) => p !== '');
    if (partes.length === 0) return;
    raiz.indices.push(indice);
    let padre = raiz;
    let relativa = '';
    for (const parte of partes.slice(0, -1)) {
      relativa = relativa === '' ? parte : `${relativa}${sep}${parte}`;
      let nodo = carpetas.get(relativa);
      if (!nodo) {
        nodo = nodoCarpeta(parte, `${base}${sep}${relativa}`);
        carpetas.set(relativa, nodo);
        padre.hijos.push(nodo);
      }
      nodo.indices.push(indice);
      padre = nodo;
    }
    padre.hijos.push({ tipo: 'archivo', nombre: tema.nombre, indice, ruta: tema.ruta });
  });
  ordenarHijos(raiz);
  return raiz;
}

// ---- rows ----

// `arriba`, when given, places the row at that height of a long list's body (in pixels).
function htmlFilaArchivo(tema, indice, origen, profundidad, arriba = null) {
  const clases = ['explorer-row', 'explorer-file-row', ...clasesEstadoFila(tema, indice, origen)].join(' ');
  const nombre = escaparHtml(tema.nombre);
  const posicion = arriba === null ? '' : `; top: ${arriba}px`;
  return `<div class="${clases}" data-index="${indice}" data-path="${escaparHtml(tema.ruta)}" `
    + `style="--tree-depth: ${profundidad}${posicion}" draggable="false">`
    + '<span class="explorer-indent"></span>'
    + '<span class="explorer-icon" aria-hidden="true">♫</span>'
    + `<span class="explorer-name" title="${nombre}">${nombre}</span>`
    + `<span class="explorer-duration" id="${idCeldaDuracion(origen, indice)}">${textoDuracion(tema)}</span>`
    + '</div>';
}

function elementoDeHtml(html) {
  const plantilla = document.createElement('template');
  plantilla.innerHTML = html;
  return plantilla.content.firstElementChild;
}

export function crearFilaArchivo(tema, indice, origen, profundidad) {
  return elementoDeHtml(htmlFilaArchivo(tema, indice, origen, profundidad));
}

// Builds a folder's children once: sub-folders closed, then its files, one level deeper.
function llenarHijos(nodo, hijos, origen, profundidad) {
  const lista = PANELES[origen].lista();
  let filas = '';
  for (const hijo of nodo.hijos) {
    if (hijo.tipo === 'carpeta') {
      hijos.append(crearNodoCarpeta(hijo, origen, profundidad + 1, false));
    } else {
      const tema = lista[hijo.indice];
      if (tema) filas += htmlFilaArchivo(tema, hijo.indice, origen, profundidad + 1);
    }
  }
  if (filas !== '') hijos.insertAdjacentHTML('beforeend', filas);
}

function mostrarAbierto(cabecera, hijos, abierto) {
  cabecera.querySelector('.explorer-arrow').textContent = abierto ? FLECHA_ABIERTA : FLECHA_CERRADA;
  cabecera.setAttribute('aria-expanded', String(abierto));
  cabecera.parentElement.classList.toggle('open', abierto);
  hijos.hidden = !abierto;
}

export function crearNodoCarpeta(nodo, origen, profundidad, abierto) {
  const bloque = document.createElement('div');
  bloque.className = 'explorer-folder-block';
  const cuenta = nodo.indices.length;
  bloque.innerHTML = `<div class="explorer-row explorer-folder-row" style="--tree-depth: ${profundidad}" draggable="false">`
    + '<span class="explorer-indent"></span>'
    + '<span class="explorer-arrow" aria-hidden="true"></span>'
    + '<span class="explorer-icon" aria-hidden="true">📁</span>'
    + `<span class="explorer-name" title="${escaparHtml(nodo.ruta)}">${escaparHtml(nodo.nombre)}</span>`
    + `<span class="explorer-count">${cuenta}</span>`
    + '</div><div class="explorer-children"></div>';
  const [cabecera, hijos] = bloque.children;
  let construido = false;
  const abrir = (valor) => {
    if (valor && !construido) {
      llenarHijos(nodo, hijos, origen, profundidad);
      construido = true;
    }
    mostrarAbierto(cabecera, hijos, valor);
  };
  abrir(abierto);

  cabecera.addEventListener('click', (evento) => {
    evento.stopPropagation();
    if (clicIgnorado()) return;
    abrir(hijos.hidden);
  });
  cabecera.addEventListener('pointerdown', (evento) => {
    if (evento.button !== 0 || cuenta === 0) return;
    iniciarArrastre(evento, `${origen}-carpeta`, [...nodo.indices], cabecera, `📁 ${nodo.nombre} (${cuenta} temas)`);
  });
  return bloque;
}

// ---- file rows' behaviours, listened to once on each pane's container ----

const contenedoresConectados = new WeakSet();

function filaArchivoDelEvento(evento, contenedor) {
  const fila = evento.target instanceof Element ? evento.target.closest('.explorer-file-row') : null;
  if (!fila || !contenedor.contains(fila)) return null;
  const indice = Number(fila.dataset.index);
  return Number.isInteger(indice) ? { fila, indice } : null;
}

// A tree click selects the row: the mark leaves every marked element of the pane.
function elegirFilaArbol(origen, indice, fila, contenedor) {
  for (const otra of contenedor.querySelectorAll('.selected')) otra.classList.remove('selected');
  if (origen === 'cortinas') estado.indiceElegidoCortinas = indice;
  else estado.indiceElegidoBiblioteca = indice;
  fila.classList.add('selected');
}

function conectarFilasArbol(contenedor, origen) {
  if (contenedoresConectados.has(contenedor)) return;
  contenedoresConectados.add(contenedor);
  contenedor.addEventListener('click', (evento) => {
    const objetivo = filaArchivoDelEvento(evento, contenedor);
    if (!objetivo || clicIgnorado()) return;
    elegirFilaArbol(origen, objetivo.indice, objetivo.fila, contenedor);
  });
  contenedor.addEventListener('dblclick', (evento) => {
    const objetivo = filaArchivoDelEvento(evento, contenedor);
    if (!objetivo || clicIgnorado()) return;
    previsualizarFila(origen, objetivo.indice);
  });
  contenedor.addEventListener('pointerdown', (evento) => {
    const objetivo = filaArchivoDelEvento(evento, contenedor);
    if (objetivo) pulsarFila(evento, origen, objetivo.indice, objetivo.fila);
  });
}

// ---- rendering ----

// Lower-cased relative paths for the search, kept per track and folder so that a keystroke does not
// lower-case them all again.
const rutasBuscables = new WeakMap();
function rutaBuscable(tema, carpeta) {
  const guardada = rutasBuscables.get(tema);
  if (guardada && guardada.carpeta === carpeta && guardada.ruta === tema.ruta) return guardada.texto;
  const texto = nombreLegible(rutaRelativa(tema.ruta, carpeta)).toLocaleLowerCase('es');
  rutasBuscables.set(tema, { carpeta, ruta: tema.ruta, texto });
  return texto;
}

// The search results: file rows at depth 0, drawn only around what the pane shows, as the list view's.
const FILAS_BUSQUEDA = Object.freeze({
  alto: ALTO_FILA_ARBOL,
  html: (tema, indice, origen, arriba) => htmlFilaArchivo(tema, indice, origen, 0, arriba),
});

// Fills a pane's rows container: with a search text, one row per track whose path below the folder
// contains it (so folder names match too); otherwise the tree with only its root open.
export function renderizarArbol(lista, carpeta, contenedor, origen, busqueda = '') {
  conectarFilasArbol(contenedor, origen);
  const texto = normalizarBusqueda(busqueda);
  if (texto === '') {
    contenedor.replaceChildren(crearNodoCarpeta(construirArbol(lista, carpeta), origen, 0, true));
    return;
  }
  const indices = [];
  for (let indice = 0; indice < lista.length; indice += 1) {
    if (rutaBuscable(lista[indice], carpeta).includes(texto)) indices.push(indice);
  }
  if (indices.length === 0) {
    contenedor.innerHTML = '<div class="empty-state"><p>No hay coincidencias.</p></div>';
    return;
  }
  mostrarFilas(contenedor, origen, lista, indices, FILAS_BUSQUEDA);
}
