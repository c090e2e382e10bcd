// The LIVE panel: what MASTER plays, in order, as a plain list or as coloured tanda blocks that
// each end with their curtains. Every change of the list ends with a redraw, and the redraw saves
// the session, so the list survives a restart.
import { estado } from './estado.js';
import {
  bloqueTieneActual, buscarBloque, crearBloque, duracionConocida, eliminarBloqueDeLista, entradaDesdePanel,
  entradasDeCarpeta, esCortina, insertarEnLista, modoTandas, moverBloqueEnLista, moverEntradaEnLista,
  normalizarBloques, quitarDeLista, sumarDuraciones, tipoDeEntrada,
} from './lista_live_modelo.js';
import { formatearTiempo } from './texto.js';
import { guardarSesion } from './sesion.js';
import { clicBloqueado, iniciarArrastre } from './arrastre.js';
import { alerta, confirmar } from './puente.js';
import { iniciarPulsoAlAire } from './pulso_al_aire.js';
import {
  ALTO_FILA_LIVE, ARRIBA_FILAS_BLOQUE, SEPARACION_BLOQUES, altoBloque, filasEnRango, rangoADibujar, salioDelMargen,
} from './ventana_live.js';

export { conservarEntradaActual, crearBloque, normalizarBloques } from './lista_live_modelo.js';

// What the rows set off on MASTER: a double click puts an entry on air, FADEOUT fades the one on
// air. The start-up hands both in from the transport.
const master = {
  reproducir: async () => {},
  desvanecer: async () => {},
};

export function conectarMasterLive({ reproducir, desvanecer }) {
  master.reproducir = reproducir;
  master.desvanecer = desvanecer;
}

export const TEXTOS_LIVE = Object.freeze({
  tituloTandas: 'Tandas MASTER',
  tituloLista: 'Lista de reproducción',
  vacio: 'Arrastrá temas desde la biblioteca para preparar lo que sigue al aire.',
  bloqueVacio: 'Arrastrá temas o cortinas aquí',
  nombreTanda: 'Nombre de la tanda',
  eliminarTanda: '¿Eliminar esta tanda y sus temas?',
  tandaActual: 'No se puede eliminar la tanda actual.',
});

function panel() {
  return document.getElementById('tandaTracks');
}

function elemento(etiqueta, clase, texto) {
  const nodo = document.createElement(etiqueta);
  if (clase) nodo.className = clase;
  if (texto !== undefined) nodo.textContent = texto;
  return nodo;
}

function boton(clase, texto, titulo, datos = {}) {
  const nodo = elemento('button', clase, texto);
  nodo.type = 'button';
  nodo.title = titulo;
  Object.assign(nodo.dataset, datos);
  return nodo;
}

// Rows and blocks are kept from one redraw to the next and reused while what they show is the
// same, so that a redraw at a transport event (an entry starts, ends, gets its length) rebuilds
// only the rows whose state changed; the others stay where they are in the document. Only the rows
// and blocks near the view are drawn (ventana_live.js); those that leave it are let go.
const filasDibujadas = new WeakMap(); // EntradaLive → { firma, nodo, numero, indice }
const bloquesDibujados = new WeakMap(); // BloqueTanda → { firma, seccion, cabecera, cuerpo, vacio, huecos }
let vacioDelPanel = null;
// The entries and blocks drawn by the last redraw.
let entradasDibujadas = new Set();
let bloquesEnVista = new Set();
// The panel's stand-ins for the blocks, or rows, left out above and below the view.
const huecosDelPanel = { arriba: null, abajo: null };

// Puts exactly these nodes, in this order, into the container, touching only what differs: the
// nodes already in place stay (a list never emptied in between keeps its scroll position).
function sincronizarHijos(contenedor, nodos) {
  let actual = contenedor.firstChild;
  for (const nodo of nodos) {
    if (nodo === actual) actual = actual.nextSibling;
    else contenedor.insertBefore(nodo, actual);
  }
  while (actual) {
    const siguiente = actual.nextSibling;
    actual.remove();
    actual = siguiente;
  }
}

// An empty stand-in as tall as what it replaces; none when that is nothing.
function hueco(huecos, lado, alto) {
  if (alto <= 0) return [];
  huecos[lado] ??= elemento('div', 'tanda-hueco');
  const nodo = huecos[lado];
  const texto = `${alto}px`;
  if (nodo.style.height !== texto) nodo.style.height = texto;
  return [nodo];
}

function estadoVacio() {
  if (!vacioDelPanel) {
    vacioDelPanel = elemento('div', 'empty-state empty-tanda');
    vacioDelPanel.append(elemento('div', 'empty-icon', '♪'), elemento('p', '', TEXTOS_LIVE.vacio));
  }
  return vacioDelPanel;
}

function textoDuracion(entrada) {
  return duracionConocida(entrada.duracion) ? formatearTiempo(entrada.duracion) : '--:--';
}

// Everything a row shows but its position, as one text: a row is rebuilt when this changes, and
// only renumbered when just its position does.
function firmaFila(entrada, alAire, cortina) {
  const fade = alAire ? (estado.fadeEnCurso === true ? 'fade-off' : 'fade') : '';
  return [fade, entrada.reproducido === true, cortina, String(entrada.nombre ?? ''),
    cortina ? 'CORTINA' : tipoDeEntrada(entrada), textoDuracion(entrada)].join('\u0000');
}

function crearFila(entrada, alAire, cortina) {
  const nodo = elemento('div', 'tanda-row');
  if (entrada.reproducido === true) nodo.classList.add('played');
  if (alAire) nodo.classList.add('on-air');
  if (cortina) nodo.classList.add('master-cortina');
  nodo.draggable = false;

  const grip = elemento('span', 'tanda-grip', '⋮⋮');
  grip.title = 'Arrastrar para reordenar';
  const numero = elemento('span', 'tanda-number');
  if (alAire) numero.append(elemento('span', 'live-playing-indicator', '▶'));

  const nombre = String(entrada.nombre ?? '');
  const info = elemento('div', 'tanda-info');
  const titulo = elemento('div', 'tanda-title', nombre);
  titulo.title = nombre;
  info.append(titulo, elemento('div', 'tanda-type', cortina ? 'CORTINA' : tipoDeEntrada(entrada)));

  nodo.append(grip, numero, info);
  if (alAire) {
    const fade = boton('tanda-fade', '', 'Fade Out del tema que está sonando');
    fade.append(elemento('span', 'tanda-fade-simbolo', '◢'), ' FADEOUT / DESVANECER');
    fade.disabled = estado.fadeEnCurso === true;
    nodo.append(fade);
  }
  nodo.append(elemento('span', 'tanda-duration', textoDuracion(entrada)), boton('tanda-remove', '×', 'Quitar de la tanda'));
  return { nodo, numero };
}

// The row's position in the whole list: its index and, off air, its number.
function numerar(dibujada, i, alAire) {
  dibujada.nodo.dataset.tandaIndex = String(i);
  if (!alAire) dibujada.numero.textContent = String(i + 1);
  dibujada.indice = i;
}

// Rows handed out by the redraw in progress: one entry object standing twice in the list still
// gets two rows.
let filasDeEstePaso = new Set();
let entradasDeEstePaso = new Set();

function fila(entrada, i, agrupado) {
  const alAire = i === estado.indiceLiveActual && !estado.esperandoSiguiente;
  const cortina = agrupado && esCortina(entrada);
  const firma = firmaFila(entrada, alAire, cortina);
  let dibujada = filasDibujadas.get(entrada);
  if (dibujada?.firma !== firma || filasDeEstePaso.has(dibujada.nodo)) {
    dibujada = { firma, ...crearFila(entrada, alAire, cortina), indice: null };
    filasDibujadas.set(entrada, dibujada);
  }
  if (dibujada.indice !== i) numerar(dibujada, i, alAire);
  filasDeEstePaso.add(dibujada.nodo);
  entradasDeEstePaso.add(entrada);
  return dibujada.nodo;
}

// The rows [primera, ultima) of `indices` (LIVE indexes), with stand-ins for the rows left out.
function filasConHuecos(indices, [primera, ultima], huecos, agrupado) {
  return [
    ...hueco(huecos, 'arriba', primera * ALTO_FILA_LIVE),
    ...indices.slice(primera, ultima).map((i) => fila(estado.listaLive[i], i, agrupado)),
    ...hueco(huecos, 'abajo', (indices.length - ultima) * ALTO_FILA_LIVE),
  ];
}

function cabeceraBloque(bloque, p, cuenta, tiempo, total) {
  const cab = elemento('div', 'master-bloque-cab');
  const grip = elemento('span', 'master-bloque-grip', '⋮⋮');
  grip.title = 'Arrastrar tanda';
  const textos = elemento('div', 'master-bloque-textos');
  textos.append(
    elemento('strong', 'master-bloque-nombre', `${p + 1}. ${String(bloque.nombre ?? '')}`),
    elemento('small', 'master-bloque-cuenta', `${cuenta} temas · ${tiempo}`),
  );
  const subir = boton('master-bloque-boton', '↑', 'Subir', { accion: 'subir' });
  subir.disabled = p === 0;
  const bajar = boton('master-bloque-boton', '↓', 'Bajar', { accion: 'bajar' });
  bajar.disabled = p === total - 1;
  const botones = elemento('div', 'master-bloque-botones');
  botones.append(
    subir,
    bajar,
    boton('master-bloque-boton', '✎', 'Renombrar', { accion: 'renombrar' }),
    boton('master-bloque-boton master-bloque-eliminar', '×', 'Eliminar tanda', { accion: 'eliminar' }),
  );
  cab.append(grip, textos, botones);
  return cab;
}

// One tanda block with its rows near the view (`filas`, a range of `indices`). Its section stays the
// same element for as long as the block is drawn; its header is rebuilt when what it shows changes.
function seccionDeBloque(bloque, p, total, indices, filas) {
  let dibujado = bloquesDibujados.get(bloque);
  if (!dibujado) {
    const seccion = elemento('section', 'master-bloque');
    const cuerpo = elemento('div', 'master-bloque-body');
    dibujado = { firma: null, seccion, cabecera: null, cuerpo, vacio: null, huecos: { arriba: null, abajo: null } };
    bloquesDibujados.set(bloque, dibujado);
  }
  bloquesEnVista.add(bloque);
  const entradas = indices.map((i) => estado.listaLive[i]);
  const cuenta = entradas.filter((entrada) => !esCortina(entrada)).length;
  const tiempo = formatearTiempo(sumarDuraciones(entradas));
  const elegido = bloque.id === estado.bloqueElegido;
  const firma = [p, total, String(bloque.id), String(bloque.nombre ?? ''), String(bloque.color ?? ''), elegido,
    indices.length, cuenta, tiempo].join('\u0000');
  const { seccion, cuerpo } = dibujado;
  if (dibujado.firma !== firma) {
    seccion.classList.toggle('elegido', elegido);
    seccion.dataset.bloque = String(bloque.id);
    seccion.style.setProperty('--bloque-color', String(bloque.color ?? ''));
    // Its height before it is drawn: the list lays out only the blocks in view.
    seccion.style.setProperty('--filas', String(Math.max(1, indices.length)));
    const cabecera = cabeceraBloque(bloque, p, cuenta, tiempo, total);
    if (dibujado.cabecera) dibujado.cabecera.replaceWith(cabecera);
    else seccion.append(cabecera, cuerpo);
    dibujado.cabecera = cabecera;
    dibujado.firma = firma;
  }
  if (indices.length === 0) {
    dibujado.vacio ??= elemento('div', 'master-bloque-vacio', TEXTOS_LIVE.bloqueVacio);
    sincronizarHijos(cuerpo, [dibujado.vacio]);
  } else {
    sincronizarHijos(cuerpo, filasConHuecos(indices, filas, dibujado.huecos, true));
  }
  return seccion;
}

// The blocks that meet the stretch to draw, each with its rows there; stand-ins for the blocks
// above and below.
function nodosDeBloques(rango) {
  const porBloque = new Map(estado.bloquesMaster.map((bloque) => [bloque.id, []]));
  estado.listaLive.forEach((entrada, i) => porBloque.get(entrada.bloqueMaster)?.push(i));
  const total = estado.bloquesMaster.length;
  const secciones = [];
  let arriba = 0;
  let antes = 0;
  let despues = 0;
  estado.bloquesMaster.forEach((bloque, p) => {
    const indices = porBloque.get(bloque.id) ?? [];
    const alto = altoBloque(indices.length) + SEPARACION_BLOQUES;
    if (arriba + alto <= rango.desde) antes += alto;
    else if (arriba >= rango.hasta) despues += alto;
    else secciones.push(seccionDeBloque(bloque, p, total, indices, filasEnRango(arriba + ARRIBA_FILAS_BLOQUE, indices.length, rango)));
    arriba += alto;
  });
  return [...hueco(huecosDelPanel, 'arriba', antes), ...secciones, ...hueco(huecosDelPanel, 'abajo', despues)];
}

function escribirCabecera(agrupado) {
  const nueva = document.getElementById('btnNuevaTanda');
  if (nueva) nueva.hidden = !agrupado;
  const titulo = document.getElementById('masterListTitle');
  if (titulo) titulo.textContent = agrupado ? TEXTOS_LIVE.tituloTandas : TEXTOS_LIVE.tituloLista;
}

function escribirCuenta() {
  const cuenta = document.getElementById('tandaCount');
  if (!cuenta) return;
  const n = estado.listaLive.length;
  cuenta.textContent = `${n} ${n === 1 ? 'tema' : 'temas'} · ${formatearTiempo(sumarDuraciones(estado.listaLive))}`;
}

// Draws the panel's contents near the view from the list as it stands.
function dibujarPanel() {
  const contenedor = panel();
  if (!contenedor) return;
  vigilarDesplazamiento(contenedor);
  const agrupado = modoTandas();
  filasDeEstePaso = new Set();
  entradasDeEstePaso = new Set();
  const bloquesAntes = bloquesEnVista;
  bloquesEnVista = new Set();
  const rango = rangoADibujar(contenedor);
  dibujadoEn = { arriba: contenedor.scrollTop, alto: contenedor.clientHeight };
  if (estado.listaLive.length === 0 && (!agrupado || estado.bloquesMaster.length === 0)) {
    sincronizarHijos(contenedor, [estadoVacio()]);
  } else if (agrupado) {
    sincronizarHijos(contenedor, nodosDeBloques(rango));
  } else {
    const indices = estado.listaLive.map((_, i) => i);
    sincronizarHijos(contenedor, filasConHuecos(indices, filasEnRango(0, indices.length, rango), huecosDelPanel, false));
  }
  for (const entrada of entradasDibujadas) if (!entradasDeEstePaso.has(entrada)) filasDibujadas.delete(entrada);
  for (const bloque of bloquesAntes) if (!bloquesEnVista.has(bloque)) bloquesDibujados.delete(bloque);
  entradasDibujadas = entradasDeEstePaso;
}

// Scrolling or resizing the panel draws what comes into view, at the next frame: once the view has
// gone half way into the margin drawn around it, or has changed its height.
let vigilado = null;
let dibujoPendiente = false;
let dibujadoEn = { arriba: 0, alto: 0 };
function vigilarDesplazamiento(contenedor) {
  if (vigilado === contenedor) return;
  vigilado = contenedor;
  const redibujar = () => {
    if (dibujoPendiente || !salioDelMargen(contenedor, dibujadoEn)) return;
    dibujoPendiente = true;
    requestAnimationFrame(() => {
      dibujoPendiente = false;
      dibujarPanel();
    });
  };
  contenedor.addEventListener('scroll', redibujar, { passive: true });
  if (typeof ResizeObserver === 'function') new ResizeObserver(redibujar).observe(contenedor);
}

export function renderizarListaLive() {
  const agrupado = modoTandas();
  if (agrupado) normalizarBloques();
  escribirCabecera(agrupado);
  const contenedor = panel();
  contenedor?.classList.toggle('master-agrupado', agrupado);
  if (!estado.restaurando) guardarSesion();
  escribirCuenta();
  dibujarPanel();
}

export function insertarEntradas(entradas, posicion) {
  if (insertarEnLista(entradas, posicion)) renderizarListaLive();
}

export function insertarTemaBiblioteca(indice, posicion) {
  const entrada = entradaDesdePanel(estado.temasBiblioteca, indice, false);
  if (entrada) insertarEntradas([entrada], posicion);
}

export function insertarCortina(indice, posicion) {
  const entrada = entradaDesdePanel(estado.temasCortinas, indice, true);
  if (entrada) insertarEntradas([entrada], posicion);
}

export function insertarCarpetaEnLive(indices, origen, posicion) {
  insertarEntradas(entradasDeCarpeta(indices, origen), posicion);
}

export function moverEntrada(desde, hasta) {
  if (moverEntradaEnLista(desde, hasta)) renderizarListaLive();
}

export function moverBloque(idBloque, hasta) {
  if (moverBloqueEnLista(idBloque, hasta)) renderizarListaLive();
}

export function quitarEntrada(indice) {
  if (quitarDeLista(indice)) renderizarListaLive();
}

// The web view's own text prompt; a blank answer or Cancel leaves the name as it was.
async function renombrarTanda(id) {
  const bloque = estado.bloquesMaster[buscarBloque(id)];
  if (!bloque) return;
  const respuesta = await window.prompt(TEXTOS_LIVE.nombreTanda, String(bloque.nombre ?? ''));
  const nombre = typeof respuesta === 'string' ? respuesta.trim() : '';
  if (nombre === '') return;
  bloque.nombre = nombre;
  renderizarListaLive();
}

// The question is awaited while the polls go on, so the current entry is checked again on its
// answer: MASTER may have advanced into this tanda meanwhile.
async function eliminarTanda(id) {
  if (bloqueTieneActual(id)) {
    alerta(TEXTOS_LIVE.tandaActual);
    return;
  }
  let aceptada = false;
  try {
    aceptada = await confirmar(TEXTOS_LIVE.eliminarTanda);
  } catch (error) {
    console.error('No se pudo preguntar antes de eliminar la tanda:', error);
  }
  if (!aceptada) return;
  if (bloqueTieneActual(id)) {
    alerta(TEXTOS_LIVE.tandaActual);
    return;
  }
  if (eliminarBloqueDeLista(id)) renderizarListaLive();
}

function accionDeBloque(accion, id) {
  const p = buscarBloque(id);
  if (p < 0) return;
  if (accion === 'subir') moverBloque(id, p - 1);
  else if (accion === 'bajar') moverBloque(id, p + 1);
  else if (accion === 'renombrar') renombrarTanda(id).catch((error) => console.error('No se pudo renombrar la tanda:', error));
  else if (accion === 'eliminar') eliminarTanda(id).catch((error) => console.error('No se pudo eliminar la tanda:', error));
}

async function desvanecerDesdeFila() {
  try {
    await master.desvanecer();
  } catch (error) {
    console.error('No se pudo iniciar Fade Out:', error);
  }
  renderizarListaLive();
}

function indiceDeFila(nodo) {
  return Number(nodo.dataset.tandaIndex);
}

function alPresionar(evento) {
  if (evento.button !== 0) return;
  const cabecera = evento.target.closest('.master-bloque-cab');
  if (cabecera) {
    if (evento.target.closest('button')) return;
    const seccion = cabecera.closest('.master-bloque');
    const bloque = estado.bloquesMaster[buscarBloque(seccion.dataset.bloque)];
    if (bloque) iniciarArrastre(evento, 'bloque', bloque.id, seccion, String(bloque.nombre ?? ''));
    return;
  }
  const nodo = evento.target.closest('.tanda-row');
  if (!nodo || evento.target.closest('.tanda-remove, .tanda-fade')) return;
  const i = indiceDeFila(nodo);
  const entrada = estado.listaLive[i];
  if (entrada) iniciarArrastre(evento, 'tanda', i, nodo, String(entrada.nombre ?? ''));
}

// Whether the first click of the pointer's current click series removed a row. The row below then
// moves up under the pointer: the later clicks of the series, and its double click, are not meant
// for it.
let serieQuitoFila = false;

function alHacerClic(evento) {
  const objetivo = evento.target;
  if (evento.detail <= 1) serieQuitoFila = false;
  const botonPulsado = objetivo.closest('button');
  if (botonPulsado?.disabled) return;
  if (botonPulsado?.classList.contains('tanda-remove')) {
    // One press removes one entry: the second click of a double click removes nothing.
    if (evento.detail > 1) return;
    serieQuitoFila = evento.detail === 1;
    quitarEntrada(indiceDeFila(botonPulsado.closest('.tanda-row')));
    return;
  }
  if (botonPulsado?.classList.contains('tanda-fade')) {
    desvanecerDesdeFila();
    return;
  }
  const seccion = objetivo.closest('.master-bloque');
  if (botonPulsado?.dataset.accion && seccion) {
    accionDeBloque(botonPulsado.dataset.accion, seccion.dataset.bloque);
    return;
  }
  if (objetivo.closest('.master-bloque-cab') && seccion && !clicBloqueado()) {
    if (buscarBloque(seccion.dataset.bloque) < 0) return;
    estado.bloqueElegido = seccion.dataset.bloque;
    renderizarListaLive();
  }
}

// A double click on a row puts it on air. Not from its buttons: a double click on FADEOUT or on the
// remove button must never start a track.
function alHacerDobleClic(evento) {
  if (evento.target.closest('.tanda-fade, .tanda-remove') || serieQuitoFila) return;
  const nodo = evento.target.closest('.tanda-row');
  if (!nodo) return;
  Promise.resolve(master.reproducir(indiceDeFila(nodo)))
    .catch((error) => console.error('No se pudo reproducir la entrada LIVE:', error));
}

export function conectarListaLive() {
  const contenedor = panel();
  contenedor.addEventListener('pointerdown', alPresionar);
  contenedor.addEventListener('click', alHacerClic);
  contenedor.addEventListener('dblclick', alHacerDobleClic);
  document.getElementById('btnNuevaTanda')?.addEventListener('click', () => {
    crearBloque();
    renderizarListaLive();
  });
  iniciarPulsoAlAire();
}
