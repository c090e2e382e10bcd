import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { crearTema, filtrarTemas, ordenarTemas, recorrerCarpeta } from '../../src/biblioteca.js';
import { sanearDivision } from '../../src/division.js';

const temas = (...nombres) => nombres.map((n, i) => ({ nombre: n, orden: i }));

describe('orden', () => {
  test('números por su valor; mayúsculas y acentos no cuentan y los iguales conservan el orden del recorrido', () => {
    const lista = ordenarTemas(temas('Canción 10', 'b', 'A', 'Canción 2', 'árbol', 'a', 'Arbol', 'Ñandú', 'nube', 'Zeta'));
    expect(lista.map((t) => t.nombre)).toEqual(['A', 'a', 'árbol', 'Arbol', 'b', 'Canción 2', 'Canción 10', 'nube', 'Ñandú', 'Zeta']);
  });
});

describe('búsqueda', () => {
  const lista = temas('Canción 2', 'CANCIÓN 10', 'Cancion sin tilde', 'Otra');
  test.each([
    ['', [0, 1, 2, 3]],
    ['  canción ', [0, 1]],
    ['CANCIÓN 1', [1]],
    ['cancion', [2]],
    ['nada', []],
  ])('%j → %j', (texto, indices) => {
    expect(filtrarTemas(lista, texto)).toEqual(indices);
  });
});

test.each([
  [10, 25], [90, 75], [0, 62], ['nada', 62], [null, 62], [undefined, 62], [47.3, 47.3], ['55', 55], [25, 25], [75, 75],
  [true, 62], [false, 62], [[50], 62], [{ valor: 50 }, 62],
])('división %j → %j', (valor, esperado) => {
  expect(sanearDivision(valor)).toBe(esperado);
});

describe('recorrido', () => {
  let listados;
  beforeEach(() => {
    listados = [];
    const arbol = {
      'C:\\': [
        { name: 'b.mp3', isFile: true }, { name: 'Sub', isDirectory: true }, { name: 'enlace.mp3', isSymlink: true },
        { name: 'notas.txt', isFile: true }, { name: 'A.WAV', isFile: true },
      ],
      'C:\\\\Sub': [{ name: 'Hondo', isDirectory: true }, { name: 'c.flac', isFile: true }],
      'C:\\\\Sub\\Hondo': [{ name: 'd.ogg', isFile: true }],
    };
    globalThis.window = {
      __CORVALO__: {
        separador: '\\',
        invocar: async (comando, args) => {
          listados.push(args.path);
          if (!(args.path in arbol)) throw `No se pudo leer la carpeta ${args.path}`;
          return arbol[args.path];
        },
      },
    };
  });
  afterEach(() => {
    delete globalThis.window;
  });

  test('en profundidad, en el orden del listado, con el separador de la plataforma', async () => {
    const lista = [];
    await recorrerCarpeta('C:\\', lista);
    expect(listados).toEqual(['C:\\', 'C:\\\\Sub', 'C:\\\\Sub\\Hondo']);
    expect(lista.map((t) => t.ruta)).toEqual(['C:\\\\b.mp3', 'C:\\\\Sub\\Hondo\\d.ogg', 'C:\\\\Sub\\c.flac', 'C:\\\\A.WAV']);
    expect(lista[3]).toEqual({ nombre: 'A', archivo: 'A.WAV', ruta: 'C:\\\\A.WAV', extension: 'wav', duracion: null, valido: null });
  });

  test('un listado que falla termina el recorrido con su error y deja lo encontrado', async () => {
    const lista = [];
    await expect(recorrerCarpeta('D:\\', lista)).rejects.toBe('No se pudo leer la carpeta D:\\');
    globalThis.window.__CORVALO__.separador = '/';
    await expect(recorrerCarpeta('C:\\', lista)).rejects.toMatch(/^No se pudo leer la carpeta C:\\\/Sub$/);
    expect(lista.map((t) => t.archivo)).toEqual(['b.mp3']);
  });

  test('pedidos de antemano, los listados fallan en el orden del recorrido', async () => {
    const arbol = {
      '/r': [{ name: 'A', isDirectory: true }, { name: 'B', isDirectory: true }],
      '/r/A': [{ name: 'x.mp3', isFile: true }, { name: 'Hondo', isDirectory: true }],
    };
    const lentos = new Set(['/r/A', '/r/A/Hondo']);
    globalThis.window.__CORVALO__.separador = '/';
    globalThis.window.__CORVALO__.invocar = async (comando, args) => {
      // B fails at once; A and its sub-folder answer later.
      if (lentos.has(args.path)) await new Promise((r) => { setTimeout(r, 20); });
      if (!(args.path in arbol)) throw `falla ${args.path}`;
      return arbol[args.path];
    };
    const lista = [];
    await expect(recorrerCarpeta('/r', lista)).rejects.toBe('falla /r/A/Hondo');
    expect(lista.map((t) => t.archivo)).toEqual(['x.mp3']);
  });

  test('un recorrido superado por otro se detiene sin agregar nada', async () => {
    const lista = [];
    let vigente = true;
    const original = globalThis.window.__CORVALO__.invocar;
    globalThis.window.__CORVALO__.invocar = async (c, a) => { const r = await original(c, a); vigente = false; return r; };
    expect(await recorrerCarpeta('C:\\', lista, () => vigente)).toBe(false);
    expect(lista).toEqual([]);
  });

  test('crearTema', () => {
    globalThis.window.__CORVALO__.separador = '/';
    expect(crearTema('/música', 'Poema.Flac').ruta).toBe('/música/Poema.Flac');
  });
});
