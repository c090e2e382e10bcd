// Track lengths measured by the web view's own media element, one file at a time, through the shell's
// local-file URLs; and the pass that measures a whole pane in the background.
import { invocar, textoDeError, urlArchivo } from './puente.js';
import { extensionDe, formatearTiempo } from './texto.js';
import { PANELES, TEXTO_DURACION_ERROR, TEXTO_DURACION_PENDIENTE, idCeldaDuracion } from './filas.js';

export const ESPERA_DURACION_MS = 10000;
export const ERROR_MOTOR = 'El motor de audio no pudo abrir el archivo';
export const ERROR_ESPERA = 'Tiempo de espera agotado';

// The file's length in seconds. Whatever settles first (a finite positive duration, an error, the
// time-out) wins; settling empties the element so that it holds no file.
export function medirDuracion(ruta) {
  return new Promise((resolver, rechazar) => {
    const medio = document.createElement('audio');
    medio.preload = 'metadata';
    let plazo = null;
    let resuelto = false;

    const terminar = (accion) => {
      if (resuelto) return;
      resuelto = true;
      clearTimeout(plazo);
      medio.removeEventListener('loadedmetadata', revisar);
      medio.removeEventListener('durationchange', revisar);
      medio.removeEventListener('error', alFallar);
      medio.removeAttribute('src');
      medio.load();
      accion();
    };
    function revisar() {
      const duracion = medio.duration;
      if (Number.isFinite(duracion) && duracion > 0) terminar(() => resolver(duracion));
    }
    function alFallar() {
      terminar(() => rechazar(ERROR_MOTOR));
    }

    medio.addEventListener('loadedmetadata', revisar);
    medio.addEventListener('durationchange', revisar);
    medio.addEventListener('error', alFallar);
    try {
      medio.src = urlArchivo(ruta);
    } catch (error) {
      terminar(() => rechazar(textoDeError(error)));
      return;
    }
    plazo = setTimeout(() => terminar(() => rechazar(ERROR_ESPERA)), ESPERA_DURACION_MS);
    medio.load();
  });
}

// The engine's own reading of a file's length, or null when it has none.
async function duracionDelMotor(ruta) {
  try {
    const duracion = await invocar('obtener_duracion_audio', { ruta });
    return typeof duracion === 'number' && Number.isFinite(duracion) && duracion > 0 ? duracion : null;
  } catch {
    return null;
  }
}

// The web view's media back end here gives Ogg Vorbis lengths estimated from the first pages it
// reads (a five-second file may read four), so for those the engine's reading comes first.
const LARGO_ESTIMADO_POR_EL_MEDIO = new Set(['ogg']);

// The length of a file for the pane: the media element's, and the engine's own reading where the
// media element cannot give one. The media back end here does not know the length of some files that
// the engine plays (raw ADTS AAC reports 0 until it times out); without this such a track would be
// marked unplayable and kept out of LIVE. A file that neither can read fails with the media
// element's reason.
export async function medirConRespaldo(ruta) {
  if (LARGO_ESTIMADO_POR_EL_MEDIO.has(extensionDe(ruta))) {
    const delMotor = await duracionDelMotor(ruta);
    if (delMotor !== null) return delMotor;
  }
  try {
    return await medirDuracion(ruta);
  } catch (errorMedio) {
    const delMotor = await duracionDelMotor(ruta);
    if (delMotor !== null) return delMotor;
    throw errorMedio;
  }
}

function celda(origen, indice) {
  return document.getElementById(idCeldaDuracion(origen, indice));
}

function marcarInvalida(origen, indice) {
  const contenedor = document.getElementById(PANELES[origen].contenedor);
  contenedor?.querySelector(`.track-row[data-index="${indice}"]`)?.classList.add('invalid');
}

// One pass per pane at a time: a scan that replaces the list starts a new pass, and the older one
// stops at its next file.
const pasadaActual = { biblioteca: 0, cortinas: 0 };

// Measures every track of a pane, by index from 0 over the pane's current list. A result is stored
// on the track that was measured and shown only while that very track is still at its index, so a
// rescan during a measurement never gives one file's length to another.
export async function pasarDuraciones(origen) {
  const panel = PANELES[origen];
  const biblioteca = origen === 'biblioteca';
  const pasada = ++pasadaActual[origen];
  const vigente = () => pasadaActual[origen] === pasada;
  if (biblioteca) console.log('Leyendo duraciones con el motor de audio...');
  for (let indice = 0; vigente() && indice < panel.lista().length; indice += 1) {
    const tema = panel.lista()[indice];
    if (biblioteca) {
      const antes = celda(origen, indice);
      if (antes) antes.textContent = TEXTO_DURACION_PENDIENTE;
    }
    const sigueAhi = () => panel.lista()[indice] === tema;
    try {
      const duracion = await medirConRespaldo(tema.ruta);
      tema.duracion = duracion;
      tema.valido = true;
      if (sigueAhi()) {
        const destino = celda(origen, indice);
        if (destino) destino.textContent = formatearTiempo(duracion);
      }
    } catch (error) {
      if (biblioteca) console.warn('Archivo no reproducible:', tema.ruta, error);
      tema.valido = false;
      if (sigueAhi()) {
        const destino = celda(origen, indice);
        if (destino) destino.textContent = TEXTO_DURACION_ERROR;
        marcarInvalida(origen, indice);
      }
    }
  }
  if (biblioteca && vigente()) console.log('Lectura de duraciones terminada');
}
