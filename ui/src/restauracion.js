// The start-up restore: the saved session replayed into the areas it belongs to (LIVE settings,
// theme, equaliser, processor, volumes, the LIVE list and its current entry, MASTER, both folders and
// the splitter). It sits above every area it restores; the areas save through sesion.js and never
// come back here.
import { estado } from './estado.js';
import { bloquesGuardados, comoNumero, leerSesion, sanearConfigLive, sanearSesionGuardada } from './sesion.js';
import { aplicarTema, normalizarTema } from './temas.js';
import { formatearTiempo } from './texto.js';
import { construirEcualizador, enviarEq, sanearEq } from './ecualizador.js';
import { construirProcesador, enviarDsp, restaurarDsp } from './procesador.js';
import {
  actualizarBotonesRecarga, aplicarDivision, escanearBiblioteca, escanearCortinas, mostrarErrorRecuperacion,
} from './biblioteca.js';
import { renderizarListaLive } from './lista_live.js';
import { marcarFilaSonando, retomarMaster } from './transporte.js';

// Start-up: LIVE settings, list mode, tanda blocks, pane view and theme from the stored record.
// The theme is applied without saving.
export function cargarConfigLive() {
  const sesion = leerSesion();
  estado.configLive = sanearConfigLive(sesion?.configLive);
  estado.modoMaster = sesion?.modoMaster === 'lista' ? 'lista' : 'tandas';
  estado.bloquesMaster = bloquesGuardados(sesion);
  const bloque = sesion?.bloqueElegido;
  estado.bloqueElegido = bloque === undefined || bloque === null || bloque === '' ? null : bloque;
  estado.vistaListados = sesion?.vistaListados === 'arbol' ? 'arbol' : 'lista';
  aplicarTema(normalizarTema(sesion?.temaVisual), false);
}

// What the first restaurarEntradaActual of the start made current, so that a later one can tell
// whether the DJ has started something else in between.
let entradaRestaurada = null;

function indiceEnBiblioteca(ruta) {
  return estado.temasBiblioteca.findIndex((t) => t.ruta === ruta);
}

function mostrarEntradaEnMaster(entrada) {
  estado.indiceSonando = indiceEnBiblioteca(entrada.ruta);
  const tema = estado.temasBiblioteca[estado.indiceSonando];
  const duracion = Number(entrada.duracion) || Number(tema?.duracion) || 0;
  const poner = (id, texto) => {
    const elemento = document.getElementById(id);
    if (elemento) elemento.textContent = texto;
  };
  poner('currentTitle', entrada.nombre || 'Tema restaurado');
  poner('currentArtist', entrada.archivo || entrada.ruta || '');
  poner('currentTime', formatearTiempo(estado.posicionMaster));
  poner('totalTime', duracion > 0 ? formatearTiempo(duracion) : '00:00');
  poner('btnPlay', '▶');
  const progreso = document.getElementById('progress');
  if (progreso) progreso.value = String(duracion > 0 ? Math.min(100, (estado.posicionMaster / duracion) * 100) : 0);
  marcarFilaSonando();
}

// Since the first restore of this start the DJ has started an entry (a MASTER load clears the entry
// to resume, a start moves the current index) or changed the LIVE list.
function elDjCambioLaLista() {
  return entradaRestaurada !== null
    && (estado.entradaAReanudar !== entradaRestaurada.entrada
      || estado.indiceLiveActual !== entradaRestaurada.indice
      || estado.listaLive !== entradaRestaurada.lista);
}

// Restores the LIVE list, its current entry (shown loaded but stopped, to resume at the stored
// position) and the MASTER display. Run by the restore and again after the library scan, so that the
// entry's library row is found. When the DJ has meanwhile started an entry or changed the list, the
// later run leaves the DJ's list and entry alone: making the stored entry current again would point
// the page at an entry that is not playing, and would drop the DJ's changes.
export function restaurarEntradaActual() {
  const sesion = estado.sesionInicial;
  if (!sesion) return;
  if (elDjCambioLaLista()) {
    const pendiente = estado.entradaAReanudar;
    if (pendiente && pendiente === entradaRestaurada.entrada) {
      estado.indiceSonando = indiceEnBiblioteca(pendiente.ruta);
      marcarFilaSonando();
    }
    return;
  }
  if (Array.isArray(sesion.listaLive)) estado.listaLive = sesion.listaLive;
  const indice = sesion.indiceLiveActual;
  estado.indiceLiveActual = Number.isInteger(indice) && indice >= 0 && indice < estado.listaLive.length ? indice : -1;
  const posicion = comoNumero(sesion.posicionMaster);
  estado.posicionMaster = Number.isNaN(posicion) ? 0 : Math.max(0, posicion);
  const entrada = estado.indiceLiveActual >= 0 ? estado.listaLive[estado.indiceLiveActual] : null;
  estado.entradaAReanudar = entrada;
  if (entrada) mostrarEntradaEnMaster(entrada);
  renderizarListaLive();
  // Taken after the redraw, which may normalise the list.
  entradaRestaurada = { entrada, indice: estado.indiceLiveActual, lista: estado.listaLive };
}

function ponerVolumen(id, guardado) {
  const valor = comoNumero(guardado);
  const deslizador = document.getElementById(id);
  if (deslizador && Number.isFinite(valor)) deslizador.value = String(valor);
}

// A step of another area that may fail without stopping the restore; that area reports its own
// failures, this only keeps the restore going.
async function pasoAjeno(nombre, accion) {
  try {
    await accion();
  } catch (error) {
    console.error(`No se pudo restaurar ${nombre}:`, error);
  }
}

async function restaurarCarpeta(carpeta, escanear, contenedor, etiqueta) {
  try {
    await escanear(carpeta, false);
  } catch (error) {
    console.warn(`La última carpeta de ${etiqueta} no está disponible:`, error);
    mostrarErrorRecuperacion(contenedor, etiqueta, error);
  }
}

function carpetaGuardada(valor) {
  return typeof valor === 'string' && valor !== '' ? valor : null;
}

// The start-up restore: equaliser and processor always reach the native side (stored or defaults);
// then, with a stored record, volumes, the LIVE list and its current entry, and both folders. Saving
// stays off until it has finished.
export async function restaurarSesion() {
  if (estado.sesionInicial) estado.sesionInicial = sanearSesionGuardada(estado.sesionInicial);
  const sesion = estado.sesionInicial;
  if (sesion?.eq) await pasoAjeno('el ecualizador', () => sanearEq(sesion.eq));
  if (sesion?.dsp) await pasoAjeno('el procesador', () => restaurarDsp(sesion.dsp));
  await pasoAjeno('el ecualizador', async () => {
    construirEcualizador();
    await enviarEq();
  });
  await pasoAjeno('el procesador', async () => {
    construirProcesador();
    await enviarDsp();
  });
  if (!sesion) {
    estado.restauracionTerminada = true;
    return;
  }

  estado.restaurando = true;
  try {
    await restaurarRegistro(sesion);
  } finally {
    // Even a restore that failed part-way ends: the page state is the DJ's from now on, and saving
    // goes on.
    estado.restaurando = false;
    estado.restauracionTerminada = true;
    actualizarBotonesRecarga();
    renderizarListaLive();
  }
}

async function restaurarRegistro(sesion) {
  ponerVolumen('volume', sesion.volumenMaster);
  ponerVolumen('cueVolume', sesion.volumenCue);
  if (Array.isArray(sesion.listaLive)) estado.listaLive = sesion.listaLive;
  restaurarEntradaActual();
  // After a reload of the page under a running program MASTER may still play the current entry.
  if (estado.entradaAReanudar) await pasoAjeno('el MASTER', () => retomarMaster(estado.entradaAReanudar));

  const biblioteca = carpetaGuardada(sesion.carpetaBiblioteca);
  if (biblioteca) {
    estado.carpetaBiblioteca = biblioteca;
    await restaurarCarpeta(biblioteca, escanearBiblioteca, 'tracks', 'Biblioteca');
  }
  const cortinas = carpetaGuardada(sesion.carpetaCortinas);
  if (cortinas) {
    estado.carpetaCortinas = cortinas;
    await restaurarCarpeta(cortinas, escanearCortinas, 'curtainTracks', 'Cortinas');
  }
  aplicarDivision(sesion.divisionBiblioteca ?? 62, false);
}
