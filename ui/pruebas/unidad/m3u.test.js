import { describe, expect, test } from 'vitest';
import { escribirListaM3u, leerListaM3u, segundosParaLista, tituloParaLista } from '../../src/m3u.js';

const fijo = { reloj: () => 1700000000000, azar: () => 0.25 };

function entrada(campos) {
  return { nombre: 'Tema', archivo: 'a.mp3', ruta: '/m/a.mp3', extension: 'mp3', duracion: 100, valido: true, ...campos };
}

describe('escribirListaM3u', () => {
  test('cabecera, una línea de información y la ruta por entrada, todas terminadas en salto de línea', () => {
    const { texto, escritas, omitidas } = escribirListaM3u([
      entrada({ nombre: 'Poema', ruta: '/m/Canaro/Poema.mp3', duracion: 185.4 }),
      entrada({ nombre: 'Cortina 1', ruta: 'C:\\Cortinas\\c1.flac', duracion: 30, origen: 'cortinas', bloqueMaster: 'b1', reproducido: true }),
    ]);
    expect(texto).toBe(
      '#EXTM3U\n#EXTINF:185,Poema\n/m/Canaro/Poema.mp3\n#EXTINF:30,Cortina 1\nC:\\Cortinas\\c1.flac\n',
    );
    expect({ escritas, omitidas }).toEqual({ escritas: 2, omitidas: 0 });
  });

  test('una lista vacía es solo la cabecera', () => {
    expect(escribirListaM3u([])).toEqual({ texto: '#EXTM3U\n', escritas: 0, omitidas: 0 });
  });

  test.each([
    [215.6, 216],
    [215.5, 216],
    [215.49, 215],
    [0.5, 1],
    [0, 0],
    [null, 0],
    [undefined, 0],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
    [-1, 0],
  ])('duración %s se escribe %s', (duracion, segundos) => {
    expect(segundosParaLista(duracion)).toBe(segundos);
  });

  test.each([
    [{ titulo: 'Desde la lista', nombre: 'Nombre', ruta: '/m/x.mp3' }, 'Desde la lista'],
    [{ titulo: '', nombre: 'Nombre', ruta: '/m/x.mp3' }, 'Nombre'],
    [{ nombre: '', ruta: '/m/sub/x.mp3' }, 'x.mp3'],
    [{ nombre: '', ruta: 'C:\\Musica\\y.wav' }, 'y.wav'],
    [{ nombre: '', ruta: '/m/carpeta/' }, 'Tema'],
    [{ nombre: 'Línea uno\nLínea dos\r\nfin', ruta: '/m/x.mp3' }, 'Línea uno Línea dos  fin'],
    [{ nombre: '\r', ruta: '/m/x.mp3' }, ' '],
  ])('título de %j: %j', (campos, titulo) => {
    expect(tituloParaLista(campos)).toBe(titulo);
  });

  test('un título con saltos de línea queda en una sola línea', () => {
    const { texto } = escribirListaM3u([entrada({ nombre: 'A\nB', ruta: '/m/a.mp3' })]);
    expect(texto.split('\n')).toEqual(['#EXTM3U', '#EXTINF:100,A B', '/m/a.mp3', '']);
  });

  test('entradas sin ruta no se escriben; rutas con salto de línea se dejan fuera y se cuentan', () => {
    const { texto, escritas, omitidas } = escribirListaM3u([
      entrada({ ruta: '/m/bien.mp3', nombre: 'Bien' }),
      entrada({ ruta: '/m/mal\n/etc/otra.mp3', nombre: 'Mal LF' }),
      entrada({ ruta: '/m/mal\r.mp3', nombre: 'Mal CR' }),
      entrada({ ruta: '' }),
      { nombre: 'Sin ruta' },
    ]);
    expect(texto).toBe('#EXTM3U\n#EXTINF:100,Bien\n/m/bien.mp3\n');
    expect({ escritas, omitidas }).toEqual({ escritas: 1, omitidas: 2 });
  });
});

describe('leerListaM3u', () => {
  test('entrada completa desde una línea de información', () => {
    expect(leerListaM3u('#EXTM3U\n#EXTINF:215.6,Poema\n/m/Canaro/Poema.FLAC\n', fijo)).toEqual([
      {
        nombre: 'Poema',
        archivo: 'Poema.FLAC',
        ruta: '/m/Canaro/Poema.FLAC',
        extension: 'flac',
        duracion: 215.6,
        valido: true,
        idTanda: '1700000000000-0-0.25',
        reproducido: false,
        titulo: 'Poema',
      },
    ]);
  });

  test.each([
    ['#EXTINF:-1,Radio', 0, 'Radio'],
    ['#EXTINF:abc,Sin número', 0, 'Sin número'],
    ['#EXTINF:,Vacío', 0, 'Vacío'],
    ['#EXTINF:  42  ,  Con blancos  ', 42, 'Con blancos'],
    ['#EXTINF:180 tvg-id="x",Con atributos', 180, 'Con atributos'],
    ['#EXTINF:12,Uno, dos', 12, 'Uno, dos'],
    ['#EXTINF:99', 0, 'a'],
    ['#EXTINF:99,', 99, 'a'],
    ['#EXTINF:Infinity,Inf', 0, 'Inf'],
  ])('%j da duración %s y título %j', (linea, duracion, titulo) => {
    const [leida] = leerListaM3u(`#EXTM3U\n${linea}\n/m/a.mp3\n`, fijo);
    expect({ duracion: leida.duracion, titulo: leida.titulo, nombre: leida.nombre }).toEqual({
      duracion, titulo, nombre: titulo,
    });
  });

  test.each([
    ['/m/sub/Tema Uno.mp3', 'Tema Uno.mp3', 'Tema Uno', 'mp3'],
    ['C:\\Musica\\Vals.OGG', 'Vals.OGG', 'Vals', 'ogg'],
    ['sin_extension', 'sin_extension', 'sin_extension', 'mp3'],
    ['/m/dos.puntos.m4a', 'dos.puntos.m4a', 'dos.puntos', 'm4a'],
    ['/m/carpeta/', '/m/carpeta/', '/m/carpeta/', 'mp3'],
  ])('ruta sin línea de información %j', (ruta, archivo, titulo, extension) => {
    const [leida] = leerListaM3u(`#EXTM3U\n${ruta}\n`, fijo);
    expect(leida).toMatchObject({ ruta, archivo, nombre: titulo, titulo, extension, duracion: 0 });
  });

  test('una línea de información vale solo para la ruta siguiente; otras directivas y líneas en blanco se saltan', () => {
    const leidas = leerListaM3u(
      '#EXTM3U\n\n#PLAYLIST:Milonga\n#EXTINF:100,Primero\n#EXTGRP:x\n/m/1.mp3\n   \n/m/2.mp3\n#extinf:5,minúsculas\n/m/3.mp3\n',
      fijo,
    );
    expect(leidas.map((e) => [e.ruta, e.titulo, e.duracion, e.idTanda])).toEqual([
      ['/m/1.mp3', 'Primero', 100, '1700000000000-0-0.25'],
      ['/m/2.mp3', '2', 0, '1700000000000-1-0.25'],
      ['/m/3.mp3', '3', 0, '1700000000000-2-0.25'],
    ]);
  });

  test('CRLF, marca de orden de bytes y blancos alrededor de las líneas', () => {
    const leidas = leerListaM3u('\uFEFF#EXTM3U\r\n#EXTINF:61,Uno\r\n  /m/uno.mp3  \r\n\r\n/m/dos.wav\r\n', fijo);
    expect(leidas.map((e) => [e.ruta, e.titulo, e.duracion])).toEqual([
      ['/m/uno.mp3', 'Uno', 61],
      ['/m/dos.wav', 'dos', 0],
    ]);
  });

  test('un retorno de carro suelto no corta la línea', () => {
    const [leida, ...resto] = leerListaM3u('#EXTM3U\n/m/a\rb.mp3\n', fijo);
    expect(resto).toEqual([]);
    expect(leida.ruta).toBe('/m/a\rb.mp3');
  });

  test('bytes inválidos ya decodificados como carácter de reemplazo se conservan en la ruta', () => {
    const [leida] = leerListaM3u('#EXTM3U\n#EXTINF:10,Mal \uFFFD título\n/m/mal\uFFFD.mp3\n', fijo);
    expect(leida).toMatchObject({ ruta: '/m/mal\uFFFD.mp3', archivo: 'mal\uFFFD.mp3', titulo: 'Mal \uFFFD título' });
  });

  test.each([
    ['#EXTM3U\n'],
    ['#EXTM3U\n#EXTINF:10,Solo información\n\n# comentario\n'],
    [''],
    ['\uFEFF'],
    ['\r\n\r\n   \n'],
  ])('sin pistas: %j', (texto) => {
    expect(leerListaM3u(texto, fijo)).toEqual([]);
  });

  test('lo escrito se lee igual, con la duración redondeada y el título en una línea', () => {
    const originales = [
      entrada({ nombre: 'Poema', ruta: '/m/Canaro/Poema.mp3', duracion: 215.6 }),
      entrada({ nombre: 'Dos\nlíneas', ruta: '/m/a, b.mp3', duracion: null }),
      entrada({ nombre: '', titulo: '', ruta: '/m/Sin nombre.wav', duracion: 3 }),
    ];
    const leidas = leerListaM3u(escribirListaM3u(originales).texto, fijo);
    expect(leidas.map((e) => [e.ruta, e.titulo, e.duracion, e.extension])).toEqual([
      ['/m/Canaro/Poema.mp3', 'Poema', 216, 'mp3'],
      ['/m/a, b.mp3', 'Dos líneas', 0, 'mp3'],
      ['/m/Sin nombre.wav', 'Sin nombre.wav', 3, 'wav'],
    ]);
  });
});
