// The library and cortinas panes: folder choice, scan, sort, list view, search, refresh, and the
// start of the durations pass. The row pieces live in filas.js, the lengths in duraciones.js and the
// splitter in division.js.
import { estado } from './estado.js';
import { alerta, elegirCarpeta, listarCarpeta, separador, textoDeError } from './puente.js';
import {
  escaparHtml, extensionDe, nombreLegible, nombreSinExtension, normalizarBusqueda, ordenarTemas,
} from './texto.js';
import { guardarSesion } from './sesion.js';
import { renderizarArbol } from './arbol.js';
import { PANELES, conectarFilasLista } from './filas.js';
import { mostrarFilas } from './ventana_filas.js';
import { pasarDuraciones } from './duraciones.js';
import { arrastrarDivisor } from './division.js';

export { medirDuracion } from './duraciones.js';
export { aplicarDivision, arrastrarDivisor } from './division.js';
export { ordenarTemas } from './texto.js';

export const extensionesAudio = Object.freeze(['mp3', 'wav', 'flac', 'm4a', 'aac', 'ogg']);

// What differs between the two panes.
const PANES = {
  biblioteca: {
    ...PANELES.biblioteca,
    clave: 'temasBiblioteca',
    claveCarpeta: 'carpetaBiblioteca',
    conteo: 'libraryCount',
    unidad: 'temas',
    busqueda: 'searchMusic',
    recarga: 'btnRefreshLibrary',
    tituloDialogo: 'Seleccionar carpeta de música',
    analizando: { icono: '⌛', titulo: 'Analizando biblioteca...', texto: 'Buscando música en la carpeta seleccionada.' },
    vacio: { icono: '♫', titulo: 'No encontramos música', texto: 'No hay archivos de audio compatibles.' },
    errorEleccion: { aviso: 'No se pudo leer la carpeta.', consola: 'Error leyendo biblioteca:' },
    errorRecarga: { aviso: 'No se pudo recargar la Biblioteca.', consola: 'Error recargando Biblioteca:' },
    consolaDuraciones: 'Duraciones Biblioteca:',
  },
  cortinas: {
    ...PANELES.cortinas,
    clave: 'temasCortinas',
    claveCarpeta: 'carpetaCortinas',
    conteo: 'curtainsCount',
    unidad: 'cortinas',
    busqueda: 'searchCurtains',
    recarga: 'btnRefreshCurtains',
    tituloDialogo: 'Seleccionar carpeta de cortinas musicales',
    analizando: { icono: '⌛', titulo: 'Analizando cortinas...', texto: 'Buscando audio en la carpeta seleccionada.' },
    vacio: {
      icono: '♪',
      titulo: 'Sin cortinas musicales',
      texto: 'Agregá la carpeta donde guardás tus cortinas.',
      boton: { id: 'btnAddCurtainsFolderEmptyDynamic', texto: 'Seleccionar carpeta de cortinas' },
    },
    errorEleccion: { aviso: 'No se pudo leer la carpeta de cortinas.', consola: 'Error leyendo cortinas:' },
    errorRecarga: { aviso: 'No se pudo recargar la carpeta de Cortinas.', consola: 'Error recargando Cortinas:' },
    consolaDuraciones: 'Duraciones Cortinas:',
  },
};

// Set off once the library rows of a scan run by the restore are drawn; the start-up hands in the
// restore's search for the restored entry's row among them. Nothing until then.
let alDibujarBibliotecaRestaurada = () => {};

export function conectarRestauracionBiblioteca(accion) {
  alDibujarBibliotecaRestaurada = accion;
}

// The scan of each pane that is current; an older one that is overtaken stops without touching
// the list, the folder or the session.
const escaneoActual = { biblioteca: 0, cortinas: 0 };

function contenedorDe(pane) {
  return document.getElementById(pane.contenedor);
}

function htmlEstadoVacio({ icono, titulo, texto, boton }) {
  return '<div class="empty-state">'
    + (icono ? `<div class="empty-icon">${escaparHtml(icono)}</div>` : '')
    + (titulo ? `<h3>${escaparHtml(titulo)}</h3>` : '')
    + (texto ? `<p>${escaparHtml(texto)}</p>` : '')
    + (boton ? `<button type="button" class="primary-button" id="${boton.id}">${escaparHtml(boton.texto)}</button>` : '')
    + '</div>';
}

function mostrarEstado(pane, contenido) {
  const contenedor = contenedorDe(pane);
  if (!contenedor) return;
  contenedor.innerHTML = htmlEstadoVacio(contenido);
  if (contenido.boton) {
    document.getElementById(contenido.boton.id)?.addEventListener('click', () => elegirCarpetaDe(pane));
  }
}

export function mostrarAnalizandoBiblioteca() {
  mostrarEstado(PANES.biblioteca, PANES.biblioteca.analizando);
}

export function mostrarAnalizandoCortinas() {
  mostrarEstado(PANES.cortinas, PANES.cortinas.analizando);
}

// A stored folder that could not be scanned at start-up: its pane says so, with the reason.
export function mostrarErrorRecuperacion(idContenedor, etiqueta, error) {
  const contenedor = document.getElementById(idContenedor);
  if (!contenedor) return;
  contenedor.innerHTML = htmlEstadoVacio({ icono: '⚠', titulo: `No se pudo recuperar ${etiqueta}`, texto: textoDeError(error) });
}

export function crearTema(carpeta, archivo) {
  return {
    nombre: nombreLegible(nombreSinExtension(archivo)),
    archivo: nombreLegible(archivo),
    ruta: `${carpeta}${separador()}${archivo}`,
    extension: extensionDe(archivo),
    duracion: null,
    valido: null,
  };
}

function listarSinAviso(carpeta) {
  const listado = listarCarpeta(carpeta);
  // Its failure is taken when the walk reaches it; one the walk never reaches is of no interest.
  listado.catch(() => {});
  return listado;
}

// Walks a folder depth first in the order the shell lists it: a sub-folder is walked completely
// before the next entry; audio files are appended; links and other entries are skipped. The listings
// of a folder's sub-folders are asked for at once, so that the shell works on them while the walk
// goes on; they are still taken in walk order, and the first failure in that order ends the walk
// with its error. Returns false as soon as the scan it belongs to has been overtaken.
export async function recorrerCarpeta(carpeta, lista, vigente = () => true, listado = listarSinAviso(carpeta)) {
  const entradas = await listado;
  if (!vigente()) return false;
  const sep = separador();
  const subcarpetas = entradas.map((e) => (e.esCarpeta ? listarSinAviso(`${carpeta}${sep}${e.nombre}`) : null));
  for (const [i, entrada] of entradas.entries()) {
    if (entrada.esCarpeta) {
      if (!(await recorrerCarpeta(`${carpeta}${sep}${entrada.nombre}`, lista, vigente, subcarpetas[i]))) return false;
    } else if (entrada.esArchivo && extensionesAudio.includes(extensionDe(entrada.nombre))) {
      lista.push(crearTema(carpeta, entrada.nombre));
    }
  }
  return true;
}

// Lower-cased names for the search, kept per track so that a keystroke does not lower-case them all.
const nombresBuscables = new WeakMap();
function nombreBuscable(tema) {
  let nombre = nombresBuscables.get(tema);
  if (nombre === undefined) {
    nombre = String(tema.nombre).toLocaleLowerCase('es');
    nombresBuscables.set(tema, nombre);
  }
  return nombre;
}

// The list indexes of the tracks whose name contains the search text (all of them for an empty one).
export function filtrarTemas(lista, busqueda) {
  const texto = normalizarBusqueda(busqueda);
  const indices = [];
  for (let i = 0; i < lista.length; i += 1) {
    if (texto === '' || nombreBuscable(lista[i]).includes(texto)) indices.push(i);
  }
  return indices;
}

function renderizarLista(pane, lista, busqueda) {
  const contenedor = contenedorDe(pane);
  const indices = filtrarTemas(lista, busqueda);
  if (indices.length === 0) {
    contenedor.innerHTML = htmlEstadoVacio({ texto: 'No hay coincidencias.' });
    return;
  }
  mostrarFilas(contenedor, pane.origen, lista, indices);
}

function renderizarPane(pane, busqueda = '') {
  const lista = estado[pane.clave];
  const conteo = document.getElementById(pane.conteo);
  if (conteo) conteo.textContent = `${lista.length} ${pane.unidad}`;
  if (!contenedorDe(pane)) return;
  if (lista.length === 0) {
    mostrarEstado(pane, pane.vacio);
  } else if (estado.vistaListados === 'arbol') {
    renderizarArbol(lista, estado[pane.claveCarpeta], contenedorDe(pane), pane.origen, busqueda);
  } else {
    renderizarLista(pane, lista, busqueda);
  }
}

export function renderizarBiblioteca(busqueda = '') {
  renderizarPane(PANES.biblioteca, busqueda);
}

export function renderizarCortinas(busqueda = '') {
  renderizarPane(PANES.cortinas, busqueda);
}

export function actualizarBotonesRecarga() {
  for (const pane of Object.values(PANES)) {
    const boton = document.getElementById(pane.recarga);
    if (boton) boton.disabled = !estado[pane.claveCarpeta];
  }
}

// Scans a pane's folder: placeholder, walk, sort, folder set (and saved when asked), rows drawn, then
// the durations pass runs on by itself. Resolves once the rows are drawn; rejects with the listing's
// error, the pane's folder staying the previous one. When the DJ picks another folder while this one
// is still being listed, the later scan wins and this one ends quietly.
async function escanearPane(pane, carpeta, guardar) {
  if (carpeta === null || carpeta === undefined || carpeta === '') return;
  const escaneo = ++escaneoActual[pane.origen];
  const vigente = () => escaneoActual[pane.origen] === escaneo;
  mostrarEstado(pane, pane.analizando);
  const lista = [];
  estado[pane.clave] = lista;
  try {
    if (!(await recorrerCarpeta(carpeta, lista, vigente))) return;
  } catch (error) {
    if (!vigente()) return;
    throw error;
  }
  ordenarTemas(lista);
  estado[pane.claveCarpeta] = carpeta;
  actualizarBotonesRecarga();
  if (guardar) guardarSesion({ [pane.claveCarpeta]: carpeta });
  if (pane.origen === 'biblioteca') console.log(`${lista.length} archivos encontrados`);
  renderizarPane(pane, '');
  if (pane.origen === 'biblioteca' && estado.restaurando) alDibujarBibliotecaRestaurada();
  empezarDuraciones(pane);
}

// The pass starts once the rows are on screen: the web view's first media element of a page sets
// up its media back end on the page's own thread (most of a second here), which would otherwise
// hold back the painting of the list just drawn. A page that paints no frames (a hidden window)
// starts it after a short wait all the same.
const ESPERA_MAXIMA_CUADRO_MS = 250;

function empezarDuraciones(pane) {
  let empezada = false;
  const empezar = () => {
    if (empezada) return;
    empezada = true;
    pasarDuraciones(pane.origen).catch((error) => console.warn(pane.consolaDuraciones, error));
  };
  requestAnimationFrame(() => setTimeout(empezar, 0));
  setTimeout(empezar, ESPERA_MAXIMA_CUADRO_MS);
}

export function escanearBiblioteca(carpeta, guardar = true) {
  return escanearPane(PANES.biblioteca, carpeta, guardar);
}

export function escanearCortinas(carpeta, guardar = true) {
  return escanearPane(PANES.cortinas, carpeta, guardar);
}

async function elegirCarpetaDe(pane) {
  try {
    const carpeta = await elegirCarpeta(pane.tituloDialogo);
    if (!carpeta) return;
    if (pane.origen === 'biblioteca') console.log('Carpeta seleccionada:', carpeta);
    await escanearPane(pane, carpeta, true);
  } catch (error) {
    console.error(pane.errorEleccion.consola, error);
    alerta(`${pane.errorEleccion.aviso}\n\n${textoDeError(error)}`);
  }
}

export function elegirCarpetaBiblioteca() {
  return elegirCarpetaDe(PANES.biblioteca);
}

export function elegirCarpetaCortinas() {
  return elegirCarpetaDe(PANES.cortinas);
}

async function recargarPane(pane) {
  const carpeta = estado[pane.claveCarpeta];
  if (!carpeta) return;
  const boton = document.getElementById(pane.recarga);
  if (boton) {
    boton.disabled = true;
    boton.classList.add('refreshing');
  }
  try {
    await escanearPane(pane, carpeta, false);
  } catch (error) {
    console.error(pane.errorRecarga.consola, error);
    alerta(`${pane.errorRecarga.aviso}\n\n${textoDeError(error)}`);
  } finally {
    boton?.classList.remove('refreshing');
    actualizarBotonesRecarga();
  }
}

export function recargarBiblioteca() {
  return recargarPane(PANES.biblioteca);
}

export function recargarCortinas() {
  return recargarPane(PANES.cortinas);
}

export function conectarBusquedas() {
  for (const pane of Object.values(PANES)) {
    const caja = document.getElementById(pane.busqueda);
    caja?.addEventListener('input', () => renderizarPane(pane, caja.value));
  }
}

function alClic(id, accion) {
  document.getElementById(id)?.addEventListener('click', () => {
    accion();
  });
}

// Folder, refresh and splitter controls, and the rows' behaviours of both panes.
export function conectarCarpetas() {
  alClic('btnAddFolder', elegirCarpetaBiblioteca);
  alClic('btnAddFolderEmpty', elegirCarpetaBiblioteca);
  alClic('btnAddCurtainsFolder', elegirCarpetaCortinas);
  alClic('btnAddCurtainsFolderEmpty', elegirCarpetaCortinas);
  alClic('btnRefreshLibrary', recargarBiblioteca);
  alClic('btnRefreshCurtains', recargarCortinas);
  document.getElementById('librarySplitter')?.addEventListener('pointerdown', arrastrarDivisor);
  conectarFilasLista('biblioteca');
  conectarFilasLista('cortinas');
}
