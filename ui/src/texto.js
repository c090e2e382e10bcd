// Text helpers shared by the whole page: times, names of files and text made safe for row markup.

function dosCifras(n) {
  return String(n).padStart(2, '0');
}

// Seconds as minutes and seconds ("03:07"); minutes are not wrapped into hours (100 minutes and
// 5 seconds read "100:05"). Anything that is not a finite number of seconds, or is negative, reads
// "00:00".
export function formatearTiempo(segundos) {
  const valor = Number(segundos);
  if (!Number.isFinite(valor) || valor < 0) return '00:00';
  const enteros = Math.floor(valor);
  return `${dosCifras(Math.floor(enteros / 60))}:${dosCifras(enteros % 60)}`;
}

const REFERENCIAS = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const PELIGROSOS = /[&<>"']/g;

// A text that can stand both as element text and inside a quoted attribute value.
export function escaparHtml(texto) {
  return String(texto ?? '').replace(PELIGROSOS, (c) => REFERENCIAS[c]);
}

// The part after the last ".", lower-cased; empty when the name has no ".".
export function extensionDe(nombre) {
  const texto = String(nombre ?? '');
  const punto = texto.lastIndexOf('.');
  return punto < 0 ? '' : texto.slice(punto + 1).toLowerCase();
}

// The name up to its last "."; the whole name when it has none.
export function nombreSinExtension(nombre) {
  const texto = String(nombre ?? '');
  const punto = texto.lastIndexOf('.');
  return punto < 0 ? texto : texto.slice(0, punto);
}
