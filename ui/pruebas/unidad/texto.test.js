import { describe, expect, test } from 'vitest';
import { escaparHtml, extensionDe, formatearTiempo, nombreLegible, nombreSinExtension } from '../../src/texto.js';

describe('formatearTiempo', () => {
  test.each([
    [0, '00:00'], [59.99, '00:59'], [75, '01:15'], [4500, '75:00'], [6005, '100:05'], ['125', '02:05'],
    [-1, '00:00'], [Number.NaN, '00:00'], [Infinity, '00:00'], [undefined, '00:00'], [null, '00:00'], ['x', '00:00'],
  ])('%j → %s', (segundos, texto) => {
    expect(formatearTiempo(segundos)).toBe(texto);
  });
});

test('escaparHtml deja el texto seguro como contenido y dentro de un atributo entre comillas', () => {
  expect(escaparHtml(`Rock & <b>Roll</b> "x" 'y'`)).toBe('Rock &amp; &lt;b&gt;Roll&lt;/b&gt; &quot;x&quot; &#39;y&#39;');
  expect(escaparHtml('&amp;')).toBe('&amp;amp;');
  expect(escaparHtml(undefined)).toBe('');
  expect(escaparHtml(7)).toBe('7');
});

describe('nombres de archivo', () => {
  test.each([
    ['Tema.MP3', 'mp3', 'Tema'],
    ['disco.final.flac', 'flac', 'disco.final'],
    ['.mp3', 'mp3', ''],
    ['sin punto', '', 'sin punto'],
    ['termina.', '', 'termina'],
    ['Canción 2.Ogg', 'ogg', 'Canción 2'],
  ])('%j → extensión %j, nombre %j', (archivo, extension, nombre) => {
    expect(extensionDe(archivo)).toBe(extension);
    expect(nombreSinExtension(archivo)).toBe(nombre);
  });
});

// The shell marks each byte of a name that is not UTF-8 as U+EF00 plus the byte.
describe('nombreLegible', () => {
  test.each([
    ['Canci\uEFF3n vieja', 'Canción vieja'],
    ['\uEFC1rbol \uEFE9l\uEFE8ve', 'Árbol élève'],
    ['\uEF80 \uEF93\uEF94 \uEF9F', '€ “” Ÿ'],
    ['\uEF81\uEF8D', '\uFFFD\uFFFD'],
    ['\uEFA0\uEFFF', '\u00A0ÿ'],
    ['Canción ya UTF-8 \uEF7F \uF000 ', 'Canción ya UTF-8 \uEF7F \uF000 '],
    [undefined, ''],
  ])('%j → %j', (nombre, legible) => {
    expect(nombreLegible(nombre)).toBe(legible);
  });
});
