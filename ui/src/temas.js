// The three colour themes. The style sheet gives every colour through custom properties; the root
// element's data-theme attribute picks the palette ("oscuro" is the base one).
import { guardarSesion } from './sesion.js';

export const TEMAS = Object.freeze(['oscuro', 'claro', 'azul']);
export const TEMA_INICIAL = 'azul';

export let temaVisual = TEMA_INICIAL;

// Any value but the three known names becomes "azul".
export function normalizarTema(tema) {
  return TEMAS.includes(tema) ? tema : TEMA_INICIAL;
}

export function aplicarTema(tema, guardar = true) {
  temaVisual = normalizarTema(tema);
  document.documentElement.setAttribute('data-theme', temaVisual);
  const selector = document.getElementById('configTemaVisual');
  if (selector) selector.value = temaVisual;
  if (guardar) guardarSesion({ temaVisual });
}
