// The LIVE list as data: entries, tanda blocks and the operations that change them. Nothing here
// touches the document; the panel (lista_live.js) runs these and then redraws.
//
// The current entry (`indiceLiveActual`) is followed by identity through every change, so that a
// track that is on air keeps its on-air mark wherever it moves.
import { estado } from './estado.js';

export const coloresBloque = Object.freeze(['#285a85', '#69478c', '#286b58', '#86602e', '#8a435a', '#3d6570']);

export function modoTandas() {
  return estado.modoMaster !== 'lista';
}

export function esCortina(entrada) {
  return entrada?.origen === 'cortinas';
}

// Only a finite duration above 0 counts as known.
export function duracionConocida(segundos) {
  return typeof segundos === 'number' && Number.isFinite(segundos) && segundos > 0;
}

export function sumarDuraciones(entradas) {
  let total = 0;
  for (const entrada of entradas) if (duracionConocida(entrada?.duracion)) total += entrada.duracion;
  return total;
}

function idNuevo() {
  return `${Date.now()}-${Math.random()}`;
}

export function crearBloque() {
  const bloque = {
    id: idNuevo(),
    color: coloresBloque[Math.floor(Math.random() * coloresBloque.length)],
    nombre: 'Tanda',
  };
  estado.bloquesMaster.push(bloque);
  estado.bloqueElegido = bloque.id;
  return bloque;
}

export function buscarBloque(id) {
  return estado.bloquesMaster.findIndex((bloque) => bloque.id === id);
}

function entradaActual() {
  const i = estado.indiceLiveActual;
  return Number.isInteger(i) && i >= 0 && i < estado.listaLive.length ? estado.listaLive[i] : null;
}

// Runs a change of the list, then points `indiceLiveActual` at the entry that was current before,
// wherever it is now (-1 when it is gone or there was none).
export function conservarEntradaActual(cambio) {
  const actual = entradaActual();
  try {
    cambio();
  } finally {
    estado.indiceLiveActual = actual ? estado.listaLive.indexOf(actual) : -1;
  }
}

function reemplazarContenido(lista, nueva) {
  lista.length = 0;
  for (const entrada of nueva) lista.push(entrada);
}

// Tandas grouping. Entries keep a block that exists; an entry without one joins the running block
// (a new one when there is none), and a curtain without a block closes the running block so the
// next loose entry starts a new tanda. Then the list is laid out block after block, tracks first
// and curtains last, each group in its previous order.
export function normalizarBloques() {
  const existentes = new Set(estado.bloquesMaster.map((bloque) => bloque.id));
  let corriente = null;
  for (const entrada of estado.listaLive) {
    if (existentes.has(entrada.bloqueMaster)) {
      corriente = entrada.bloqueMaster;
      continue;
    }
    if (corriente === null) {
      corriente = crearBloque().id;
      existentes.add(corriente);
    }
    entrada.bloqueMaster = corriente;
    if (esCortina(entrada)) corriente = null;
  }

  conservarEntradaActual(() => {
    const grupos = new Map(estado.bloquesMaster.map((bloque) => [bloque.id, { temas: [], cortinas: [] }]));
    for (const entrada of estado.listaLive) {
      const grupo = grupos.get(entrada.bloqueMaster);
      (esCortina(entrada) ? grupo.cortinas : grupo.temas).push(entrada);
    }
    const nueva = [];
    for (const { temas, cortinas } of grupos.values()) nueva.push(...temas, ...cortinas);
    reemplazarContenido(estado.listaLive, nueva);
  });
}

// An index to insert at: a whole number clamped to 0..length; anything unreadable means the end.
export function posicionDeInsercion(posicion, largo) {
  const numero = Number(posicion);
  if (posicion === undefined || posicion === null || Number.isNaN(numero)) return largo;
  return Math.min(largo, Math.max(0, Math.trunc(numero)));
}

// Splices new entries in at a position. In tandas mode they go into the chosen block (a new one when
// it does not exist); the next normalisation puts them in that block, the position only orders them
// among its entries. Returns false when there was nothing to insert.
export function insertarEnLista(entradas, posicion) {
  if (!Array.isArray(entradas) || entradas.length === 0) return false;
  conservarEntradaActual(() => {
    if (modoTandas()) {
      const id = buscarBloque(estado.bloqueElegido) >= 0 ? estado.bloqueElegido : crearBloque().id;
      for (const entrada of entradas) entrada.bloqueMaster = id;
    }
    const en = posicionDeInsercion(posicion, estado.listaLive.length);
    estado.listaLive.splice(en, 0, ...entradas);
  });
  return true;
}

// A LIVE entry copied from a track of the panes; later changes of the track do not reach it.
export function entradaDeTema(tema, { cortina = false, idTanda = idNuevo() } = {}) {
  const entrada = {
    nombre: tema.nombre,
    archivo: tema.archivo,
    ruta: tema.ruta,
    extension: tema.extension,
    duracion: tema.duracion ?? null,
    valido: tema.valido ?? null,
    idTanda,
  };
  if (cortina) entrada.origen = 'cortinas';
  return entrada;
}

function temaInsertable(tema) {
  return tema !== null && typeof tema === 'object' && tema.valido !== false;
}

// The entry for one track of a pane (null when the index names no track or the track cannot play).
export function entradaDesdePanel(lista, indice, cortina) {
  const tema = Number.isInteger(indice) ? lista[indice] : undefined;
  return temaInsertable(tema) ? entradaDeTema(tema, { cortina }) : null;
}

// The entries for a dragged folder: the tracks at the given indexes, in that order, without missing
// tracks or those that cannot play.
export function entradasDeCarpeta(indices, origen) {
  const cortina = origen === 'cortinas';
  const lista = cortina ? estado.temasCortinas : estado.temasBiblioteca;
  const entradas = [];
  for (const indice of Array.isArray(indices) ? indices : []) {
    const tema = Number.isInteger(indice) ? lista[indice] : undefined;
    if (!temaInsertable(tema)) continue;
    const idTanda = `${Date.now()}-${Math.random()}-${Math.random()}`;
    entradas.push(entradaDeTema(tema, { cortina, idTanda }));
  }
  return entradas;
}

function indiceValido(indice, largo) {
  return Number.isInteger(indice) && indice >= 0 && indice < largo;
}

// Takes an entry out and puts it back at `hasta` of the shortened list. In tandas mode it joins the
// chosen block (the drop has just made the target block the chosen one).
export function moverEntradaEnLista(desde, hasta) {
  if (!indiceValido(desde, estado.listaLive.length)) return false;
  conservarEntradaActual(() => {
    const [entrada] = estado.listaLive.splice(desde, 1);
    const en = posicionDeInsercion(hasta, estado.listaLive.length);
    estado.listaLive.splice(en, 0, entrada);
    if (modoTandas() && buscarBloque(estado.bloqueElegido) >= 0) entrada.bloqueMaster = estado.bloqueElegido;
  });
  return true;
}

export function moverBloqueEnLista(idBloque, hasta) {
  const desde = buscarBloque(idBloque);
  if (desde < 0 || !indiceValido(hasta, estado.bloquesMaster.length) || hasta === desde) return false;
  const [bloque] = estado.bloquesMaster.splice(desde, 1);
  estado.bloquesMaster.splice(hasta, 0, bloque);
  return true;
}

// Removes an entry without asking. MASTER is not touched: when the entry on air is removed the list
// just has no current entry any more.
export function quitarDeLista(indice) {
  if (!indiceValido(indice, estado.listaLive.length)) return false;
  estado.listaLive.splice(indice, 1);
  if (indice < estado.indiceLiveActual) estado.indiceLiveActual -= 1;
  else if (indice === estado.indiceLiveActual) estado.indiceLiveActual = -1;
  return true;
}

export function bloqueTieneActual(idBloque) {
  return entradaActual()?.bloqueMaster === idBloque;
}

// Removes a block with all its entries, curtains included. The caller has checked that the block
// does not hold the current entry.
export function eliminarBloqueDeLista(idBloque) {
  const indice = buscarBloque(idBloque);
  if (indice < 0) return false;
  conservarEntradaActual(() => {
    reemplazarContenido(estado.listaLive, estado.listaLive.filter((entrada) => entrada.bloqueMaster !== idBloque));
  });
  estado.bloquesMaster.splice(indice, 1);
  if (estado.bloqueElegido === idBloque) estado.bloqueElegido = null;
  return true;
}

// The text of a row's type line: the extension upper-cased, else the one of the file name or of the
// path's last component, else "AUDIO".
export function tipoDeEntrada(entrada) {
  if (typeof entrada.extension === 'string' && entrada.extension !== '') return entrada.extension.toUpperCase();
  const despuesDelPunto = (texto) => {
    if (typeof texto !== 'string') return '';
    const punto = texto.lastIndexOf('.');
    return punto >= 0 ? texto.slice(punto + 1) : '';
  };
  const ultimo = typeof entrada.ruta === 'string' ? entrada.ruta.split(/[\\/]/).pop() : '';
  return (despuesDelPunto(entrada.archivo) || despuesDelPunto(ultimo) || 'audio').toUpperCase();
}
