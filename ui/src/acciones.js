// The LIVE actions menu of the meter column: save the LIVE list as an M3U8 playlist, open one in
// its place, or clear the list. None of them touches what MASTER is playing.
import { estado } from './estado.js';
import {
  alerta, confirmar, elegirArchivo, elegirDestino, escribirTexto, leerTexto, textoDeError,
} from './puente.js';
import { renderizarListaLive } from './lista_live.js';
import { escribirListaM3u, leerListaM3u } from './m3u.js';

const DIALOGO_GUARDAR = Object.freeze({
  titulo: 'Guardar lista LIVE',
  nombre: 'Corvalo-Lista.m3u8',
  filtros: [{ nombre: 'Lista M3U8', extensiones: ['m3u8'] }],
});

const DIALOGO_ABRIR = Object.freeze({
  titulo: 'Abrir lista LIVE',
  filtros: [{ nombre: 'Listas de reproducción', extensiones: ['m3u8', 'm3u'] }],
});

const elemento = (id) => document.getElementById(id);

function menuAbierto() {
  return elemento('menuListaAcciones')?.hidden === false;
}

function mostrarMenu(abierto) {
  const menu = elemento('menuListaAcciones');
  if (menu) menu.hidden = !abierto;
  elemento('btnListaAcciones')?.setAttribute('aria-expanded', String(abierto));
}

export function cerrarMenuAcciones() {
  mostrarMenu(false);
}

// Leaves the list without a current entry and without a pending start of the next one, then puts
// the given entries in its place (no blocks: in tandas mode the redraw groups them anew).
function reemplazarListaLive(entradas) {
  if (estado.avancePendiente !== null) clearTimeout(estado.avancePendiente);
  estado.avancePendiente = null;
  estado.esperandoSiguiente = false;
  estado.indiceLiveActual = -1;
  estado.bloquesMaster = [];
  estado.bloqueElegido = null;
  estado.listaLive = entradas;
  renderizarListaLive();
}

function avisoGuardado(escritas, omitidas) {
  let aviso = `Lista guardada correctamente.\n\n${escritas} temas.`;
  if (omitidas > 0) {
    aviso += `\n\n${omitidas} temas no se guardaron: su ruta tiene un salto de línea y no entra en una línea de la lista.`;
  }
  return aviso;
}

export async function guardarListaM3u() {
  cerrarMenuAcciones();
  if (estado.listaLive.length === 0) {
    alerta('La lista LIVE está vacía.');
    return;
  }
  try {
    const ruta = await elegirDestino(DIALOGO_GUARDAR);
    if (ruta === null) return;
    const { texto, escritas, omitidas } = escribirListaM3u(estado.listaLive);
    await escribirTexto(ruta, texto);
    alerta(avisoGuardado(escritas, omitidas));
  } catch (error) {
    console.error('Error guardando lista M3U8:', error);
    alerta(`No se pudo guardar la lista.\n\n${textoDeError(error)}`);
  }
}

// The entries of the playlist the DJ picks, or null when the dialog was cancelled.
async function leerListaElegida() {
  const ruta = await elegirArchivo(DIALOGO_ABRIR);
  if (ruta === null) return null;
  return leerListaM3u(await leerTexto(ruta));
}

export async function abrirListaM3u() {
  cerrarMenuAcciones();
  let nuevas;
  try {
    nuevas = await leerListaElegida();
    if (nuevas === null) return;
    if (nuevas.length === 0) {
      alerta('El archivo no contiene pistas.');
      return;
    }
    const actuales = estado.listaLive.length;
    if (actuales > 0) {
      const pregunta = `¿Reemplazar los ${actuales} temas actuales de LIVE por ${nuevas.length} temas del archivo?`
        + '\n\nEl audio MASTER que esté sonando no se interrumpirá.';
      if (!(await confirmar(pregunta))) return;
    }
  } catch (error) {
    console.error('Error abriendo lista M3U8:', error);
    alerta(`No se pudo abrir la lista.\n\n${textoDeError(error)}`);
    return;
  }
  reemplazarListaLive(nuevas);
  alerta(`Lista cargada: ${nuevas.length} temas.\n\nLas rutas originales se conservaron sin depender de Biblioteca.`);
}

export async function limpiarListaLive() {
  cerrarMenuAcciones();
  const cantidad = estado.listaLive.length;
  if (cantidad === 0) return;
  let limpiar;
  try {
    limpiar = await confirmar(`¿Limpiar los ${cantidad} temas de LIVE?\n\nNo se detendrá el audio MASTER que esté sonando.`);
  } catch (error) {
    console.error('No se pudo preguntar antes de limpiar la lista LIVE:', error);
    return;
  }
  if (limpiar) reemplazarListaLive([]);
}

function alElegir(id, accion) {
  elemento(id)?.addEventListener('click', () => {
    accion().catch((error) => console.error(error));
  });
}

export function conectarAcciones() {
  const contenedor = elemento('meterActions');
  const boton = elemento('btnListaAcciones');
  cerrarMenuAcciones();
  boton.addEventListener('click', (evento) => {
    evento.stopPropagation();
    mostrarMenu(!menuAbierto());
  });
  // Seen on the way down, so that a click that an element keeps to itself closes the menu too.
  document.addEventListener('click', (evento) => {
    if (menuAbierto() && !contenedor.contains(evento.target)) cerrarMenuAcciones();
  }, true);
  document.addEventListener('keydown', (evento) => {
    if (evento.key === 'Escape' && menuAbierto()) cerrarMenuAcciones();
  });
  alElegir('btnGuardarLista', guardarListaM3u);
  alElegir('btnAbrirLista', abrirListaM3u);
  alElegir('btnLimpiarLista', limpiarListaLive);
}
