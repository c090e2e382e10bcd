// Extended M3U playlists (M3U8: UTF-8 text), written from and read into LIVE entries.
// Pure functions: no page state, no file access.
import { extensionDe, nombreSinExtension } from './texto.js';

const ENCABEZADO = '#EXTM3U';
const ETIQUETA_INFO = '#EXTINF:';
const MARCA_ORDEN_BYTES = '\uFEFF';
const SALTO = /[\r\n]/;

function textoNoVacio(valor) {
  return typeof valor === 'string' && valor !== '';
}

// Last component of a path, "/" and "\" both counting as separators ('' for "carpeta/").
export function ultimoComponente(ruta) {
  const partes = String(ruta).split(/[\\/]/);
  return partes[partes.length - 1];
}

// The title written on an "#EXTINF:" line: the first non-empty of the entry's own title, its name,
// its file name and "Tema", kept on one line.
export function tituloParaLista(entrada) {
  const candidatos = [entrada.titulo, entrada.nombre, textoNoVacio(entrada.ruta) ? ultimoComponente(entrada.ruta) : ''];
  const titulo = candidatos.find(textoNoVacio) ?? 'Tema';
  return titulo.replace(/[\r\n]/g, ' ');
}

// Whole seconds, halves rounded up; 0 for an entry with no known length.
export function segundosParaLista(duracion) {
  return typeof duracion === 'number' && Number.isFinite(duracion) && duracion > 0 ? Math.round(duracion) : 0;
}

// The playlist text of a LIVE list: "#EXTM3U", then an "#EXTINF:" line and the path for every entry
// with a path, each line ended by a line feed. A path holding a line break cannot stand on one
// line (it would be read back as two wrong entries), so such an entry is left out and counted.
// → { texto, escritas, omitidas }
export function escribirListaM3u(entradas) {
  const lineas = [ENCABEZADO];
  let escritas = 0;
  let omitidas = 0;
  for (const entrada of entradas) {
    if (!textoNoVacio(entrada?.ruta)) continue;
    if (SALTO.test(entrada.ruta)) {
      omitidas += 1;
      continue;
    }
    lineas.push(`${ETIQUETA_INFO}${segundosParaLista(entrada.duracion)},${tituloParaLista(entrada)}`, entrada.ruta);
    escritas += 1;
  }
  return { texto: `${lineas.join('\n')}\n`, escritas, omitidas };
}

// The duration and title of an "#EXTINF:" line (the text after the tag).
function leerInformacion(resto) {
  const coma = resto.indexOf(',');
  if (coma < 0) return { duracion: 0, titulo: '' };
  const numero = Number.parseFloat(resto.slice(0, coma));
  return {
    duracion: Number.isFinite(numero) && numero > 0 ? numero : 0,
    titulo: resto.slice(coma + 1).trim(),
  };
}

function entradaDeRuta(ruta, informacion, posicion, reloj, azar) {
  const archivo = ultimoComponente(ruta) || ruta;
  const titulo = informacion && informacion.titulo !== '' ? informacion.titulo : nombreSinExtension(archivo);
  return {
    nombre: titulo,
    archivo,
    ruta,
    extension: extensionDe(archivo) || 'mp3',
    duracion: informacion ? informacion.duracion : 0,
    valido: true,
    idTanda: `${reloj()}-${posicion}-${azar()}`,
    reproducido: false,
    titulo,
  };
}

// The LIVE entries of a playlist text. Lines end at a line feed, with or without a carriage return;
// each is trimmed and blank ones skipped. An "#EXTINF:" line describes the next path only; other
// "#" lines are skipped; every other line is a path, taken as written.
export function leerListaM3u(texto, { reloj = Date.now, azar = Math.random } = {}) {
  let contenido = String(texto);
  if (contenido.startsWith(MARCA_ORDEN_BYTES)) contenido = contenido.slice(1);
  const entradas = [];
  let pendiente = null;
  for (const cruda of contenido.split(/\r?\n/)) {
    const linea = cruda.trim();
    if (linea === '') continue;
    if (linea.startsWith(ETIQUETA_INFO)) {
      pendiente = leerInformacion(linea.slice(ETIQUETA_INFO.length));
    } else if (!linea.startsWith('#')) {
      entradas.push(entradaDeRuta(linea, pendiente, entradas.length, reloj, azar));
      pendiente = null;
    }
  }
  return entradas;
}
