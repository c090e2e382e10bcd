// Text helpers shared by the whole page: times, names of files, text made safe for row markup, and the
// search text and name order of the library panes (list and tree alike).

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

// Windows-1252's characters for the bytes 0x80 to 0x9F (Latin-1 has only control codes there);
// the five bytes it leaves undefined read as U+FFFD.
const CP1252 = '\u20AC\uFFFD\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\uFFFD\u017D\uFFFD'
  + '\uFFFD\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\uFFFD\u017E\u0178';
const MARCAS = /[\uEF80-\uEFFF]/g;

// A file or folder name as the DJ reads it. The shell gives names that are not valid UTF-8 with
// each unreadable byte marked as one character from U+EF80 to U+EFFF (U+EF00 plus the byte); such
// a name comes from an older system, so each byte is shown as the Latin-1 (Windows-1252) character
// it stands for there: "Canci\uEFF3n" reads "Canción". Only for showing and searching: the path
// keeps its marks, which the shell turns back into the file's own bytes.
export function nombreLegible(nombre) {
  return String(nombre ?? '').replace(MARCAS, (c) => {
    const byte = c.charCodeAt(0) - 0xEF00;
    return byte < 0xA0 ? CP1252[byte - 0x80] : String.fromCharCode(byte);
  });
}

// Spanish collation, digit runs as numbers (2 before 10), case and accents not counted.
const colacion = new Intl.Collator('es', { numeric: true, sensitivity: 'base' });

// Sorts in place by name; the sort is stable, so equal names keep the walk order.
export function ordenarTemas(lista) {
  return lista.sort((a, b) => colacion.compare(a.nombre, b.nombre));
}

// A search text as it is compared with the lower-cased names and paths.
export function normalizarBusqueda(texto) {
  return String(texto ?? '').trim().toLocaleLowerCase('es');
}
