// The DJ's saved session: one JSON record in the web view's local storage, read once at start-up
// and merged into on every save, so that keys written by one area survive the saves of the others.
import { aplicarTema, normalizarTema } from './temas.js';

export const CLAVE_SESION = 'corvalo2.sesion.v1';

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

// Merge-save: the stored record (or an empty one), the time of the save, and the caller's keys on
// top. A failed write leaves the stored record as it was.
export function guardarSesion(parcial = {}) {
  try {
    const registro = { ...(leerSesion() ?? {}), guardadaEn: new Date().toISOString(), ...parcial };
    almacen().setItem(CLAVE_SESION, JSON.stringify(registro));
  } catch (error) {
    console.warn('No se pudo guardar la sesión:', error);
  }
}

// Applies the stored settings at start-up, without saving. For now that is the theme.
export function cargarConfigLive() {
  const sesion = leerSesion();
  aplicarTema(normalizarTema(sesion?.temaVisual), false);
}

// PENDIENTE: the rest of the session's interface lands with its issue.
export function guardarConfigLive() {}
export function guardadoPeriodico() {}
export async function restaurarSesion() {}
export function restaurarEntradaActual() {}
export function iniciarGuardadoPeriodico() {}
