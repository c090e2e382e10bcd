// The DJ's saved session: one JSON record in the web view's local storage, read once at start-up,
// replayed by the restore (restauracion.js), and merged into on every save so that keys written by
// one area (and keys of other versions of the page) survive the saves of the others. Every area saves
// through here; this module itself knows none of them.
import { estado } from './estado.js';
import { alerta } from './puente.js';
import { cadaPeriodo } from './reloj.js';

export const CLAVE_SESION = 'corvalo2.sesion.v1';
export const PERIODO_GUARDADO_MS = 1000;

const CONFIG_LIVE_INICIAL = Object.freeze({ fadeSegundos: 5, pausaSegundos: 0 });

// The keys this page writes; any other key of a stored record belongs to another version of the page.
const CLAVES_PROPIAS = new Set([
  'carpetaBiblioteca', 'carpetaCortinas', 'divisionBiblioteca', 'vistaListados', 'listaLive', 'modoMaster',
  'bloquesMaster', 'bloqueElegido', 'indiceLiveActual', 'posicionMaster', 'guardadaEn', 'volumenMaster',
  'volumenCue', 'dispositivoMaster', 'dispositivoCue', 'temaVisual', 'configLive', 'eq', 'dsp',
]);

export const AVISO_SIN_GUARDAR = 'La sesión ya no se puede guardar: {}. Lo que cambiés desde ahora se perderá al cerrar Corvalo 2.';

function almacen() {
  return globalThis.localStorage;
}

// The stored record, or null when there is none. Text that is not a JSON object counts as none.
export function leerSesion() {
  let texto;
  try {
    texto = almacen().getItem(CLAVE_SESION);
  } catch (error) {
    console.warn('No se pudo leer la sesión guardada:', error);
    return null;
  }
  if (texto === null || texto === undefined) return null;
  try {
    const registro = JSON.parse(texto);
    if (registro === null || typeof registro !== 'object' || Array.isArray(registro)) {
      throw new Error('el registro guardado no es un objeto');
    }
    return registro;
  } catch (error) {
    console.warn('No se pudo leer la sesión guardada:', error);
    return null;
  }
}

// The keys that every save writes from the page state.
function estadoGuardable() {
  return {
    carpetaBiblioteca: estado.carpetaBiblioteca,
    carpetaCortinas: estado.carpetaCortinas,
    divisionBiblioteca: estado.divisionBiblioteca,
    vistaListados: estado.vistaListados,
    listaLive: estado.listaLive,
    modoMaster: estado.modoMaster,
    bloquesMaster: estado.bloquesMaster,
    bloqueElegido: estado.bloqueElegido,
    indiceLiveActual: estado.indiceLiveActual,
    posicionMaster: estado.posicionMaster,
    guardadaEn: new Date().toISOString(),
  };
}

function esCupoExcedido(error) {
  return error?.name === 'QuotaExceededError' || error?.code === 22;
}

function escribir(registro) {
  almacen().setItem(CLAVE_SESION, JSON.stringify(registro));
}

// Past the storage quota, the stored record's keys of another page version are left out one at a
// time, the largest first: a foreign key that alone makes the record too large is not carried on.
function escribirSinClaveAjena(registro, guardada, parcial) {
  const ajenas = Object.keys(guardada ?? {})
    .filter((clave) => !CLAVES_PROPIAS.has(clave) && !Object.hasOwn(parcial, clave))
    .map((clave) => {
      let largo = 0;
      try {
        largo = JSON.stringify(guardada[clave])?.length ?? 0;
      } catch {
        largo = 0;
      }
      return [clave, largo];
    })
    .sort((a, b) => b[1] - a[1]);
  for (const [clave] of ajenas) {
    const { [clave]: _fuera, ...resto } = registro;
    try {
      escribir(resto);
      return true;
    } catch (error) {
      if (!esCupoExcedido(error)) return false;
    }
  }
  return false;
}

// The DJ is told once per run that saving stopped working; the console gets every failure.
let djAvisado = false;

function tamano(caracteres) {
  const kb = caracteres / 1024;
  return kb < 1024 ? `${Math.ceil(kb)} kB` : `${(kb / 1024).toFixed(1).replace('.', ',')} MB`;
}

function avisarSinGuardar(error, registro) {
  if (djAvisado) return;
  djAvisado = true;
  let porque = `no se pudo escribir (${error?.message ?? String(error)})`;
  if (esCupoExcedido(error)) {
    let largo = 0;
    try {
      largo = JSON.stringify(registro).length;
    } catch {
      largo = 0;
    }
    porque = `no entra en el espacio que la página tiene para guardarla (ocupa ${tamano(largo)}; `
      + 'la lista LIVE o alguna ruta es demasiado grande)';
  }
  try {
    alerta(AVISO_SIN_GUARDAR.replace('{}', porque));
  } catch (fallo) {
    console.error('No se pudo avisar que la sesión no se guarda:', fallo);
  }
}

// Merge-save: the stored record (or an empty one), the page state, and the caller's keys on top.
// Until the start-up restore has finished, a stored record is the DJ's real session and the page
// state is not yet: nothing is written then. A failed write leaves the stored record as it was.
export function guardarSesion(parcial = {}) {
  const guardada = leerSesion();
  if (!estado.restauracionTerminada && guardada !== null) return;
  let registro;
  try {
    registro = { ...(guardada ?? {}), ...estadoGuardable(), ...parcial };
    escribir(registro);
  } catch (error) {
    if (esCupoExcedido(error) && escribirSinClaveAjena(registro, guardada, parcial)) return;
    console.warn('No se pudo guardar la sesión:', error);
    avisarSinGuardar(error, registro);
  }
}

// A number read from a stored value: numbers as they are, numeric texts converted; anything else
// (absent, empty text, booleans, objects) gives NaN.
export function comoNumero(valor) {
  if (typeof valor === 'number') return valor;
  if (typeof valor === 'string' && valor.trim() !== '') return Number(valor);
  return Number.NaN;
}

function acotar(valor, minimo, maximo) {
  return Math.min(maximo, Math.max(minimo, valor));
}

// The LIVE settings from a stored value: 0 or not a number gives the default, then each is limited
// to its range (fade 2..10 s, pause 0..10 s).
export function sanearConfigLive(guardada) {
  const fuente = { ...CONFIG_LIVE_INICIAL, ...(guardada && typeof guardada === 'object' ? guardada : {}) };
  let fade = comoNumero(fuente.fadeSegundos);
  if (!fade || Number.isNaN(fade)) fade = CONFIG_LIVE_INICIAL.fadeSegundos;
  let pausa = comoNumero(fuente.pausaSegundos);
  if (Number.isNaN(pausa)) pausa = CONFIG_LIVE_INICIAL.pausaSegundos;
  return { fadeSegundos: acotar(fade, 2, 10), pausaSegundos: acotar(pausa, 0, 10) };
}

const esRegistro = (valor) => valor !== null && typeof valor === 'object' && !Array.isArray(valor);
// A LIVE entry is a record; a tanda block is a record with a text id. Anything else in a stored list
// (a null, a number, a text) is left out at the restore; the rest is taken as stored.
const esEntrada = esRegistro;
const esBloque = (valor) => esRegistro(valor) && typeof valor.id === 'string' && valor.id !== '';

export function bloquesGuardados(sesion) {
  return Array.isArray(sesion?.bloquesMaster) ? sesion.bloquesMaster.filter(esBloque) : [];
}

// The stored record with the elements that are not entries left out of its LIVE list; the current
// index follows its entry (none when it pointed at an element left out).
export function sanearSesionGuardada(sesion) {
  if (!esRegistro(sesion) || !Array.isArray(sesion.listaLive) || sesion.listaLive.every(esEntrada)) return sesion;
  const indice = sesion.indiceLiveActual;
  const actual = Number.isInteger(indice) && indice >= 0 && indice < sesion.listaLive.length ? sesion.listaLive[indice] : null;
  const listaLive = sesion.listaLive.filter(esEntrada);
  const indiceLiveActual = esEntrada(actual) ? listaLive.indexOf(actual) : -1;
  return { ...sesion, listaLive, indiceLiveActual };
}


export function guardarConfigLive() {
  guardarSesion({ configLive: { ...estado.configLive } });
}

function valorDe(id) {
  return document.getElementById(id)?.value;
}

// The volumes and the chosen output devices. A select that shows no device leaves its key out, so
// the stored id survives until the device listing has found it again.
export function guardadoPeriodico() {
  const parcial = {};
  const master = valorDe('volume');
  const cue = valorDe('cueVolume');
  if (master !== undefined) parcial.volumenMaster = Number(master);
  if (cue !== undefined) parcial.volumenCue = Number(cue);
  const dispositivoMaster = valorDe('masterDevice');
  const dispositivoCue = valorDe('cueDevice');
  if (dispositivoMaster) parcial.dispositivoMaster = dispositivoMaster;
  if (dispositivoCue) parcial.dispositivoCue = dispositivoCue;
  guardarSesion(parcial);
}

// The save every second and the one when the page goes away.
export function iniciarGuardadoPeriodico() {
  cadaPeriodo(guardadoPeriodico, PERIODO_GUARDADO_MS);
  window.addEventListener('pagehide', guardadoPeriodico);
}
