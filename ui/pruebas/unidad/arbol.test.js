import { describe, expect, test } from 'vitest';
import { construirArbol, nombreCarpeta, rutaRelativa } from '../../src/arbol.js';

describe('rutaRelativa', () => {
  test.each([
    ['/m/Musica/Di Sarli/Bahía Blanca.mp3', '/m/Musica', 'Di Sarli/Bahía Blanca.mp3'],
    ['/m/Musica/Di Sarli/Bahía Blanca.mp3', '/m/Musica/', 'Di Sarli/Bahía Blanca.mp3'],
    ['/m/Musica/Di Sarli/Bahía Blanca.mp3', '/m/Musica//', 'Di Sarli/Bahía Blanca.mp3'],
    ['/m/MÚSICA/Tema.mp3', '/m/música', 'Tema.mp3'],
    ['C:\\Tango\\Canaro\\Poema.mp3', 'C:\\Tango', 'Canaro\\Poema.mp3'],
    ['C:\\\\Poema.mp3', 'C:\\', 'Poema.mp3'],
    ['/Poema.mp3', '/', 'Poema.mp3'],
    ['/otra/Poema.mp3', '/m/Musica', '/otra/Poema.mp3'],
    ['/m/Musica', '/m/Musica', ''],
  ])('%j bajo %j', (ruta, carpeta, relativa) => {
    expect(rutaRelativa(ruta, carpeta)).toBe(relativa);
  });
});

describe('nombreCarpeta', () => {
  test.each([
    ['/m/Musica', 'Musica'],
    ['/m/Musica/', 'Musica'],
    ['C:\\Tango\\Canaro\\', 'Canaro'],
    ['C:\\', 'C:'],
    ['D:', 'D:'],
    ['/', 'Carpeta'],
    ['', 'Carpeta'],
    [null, 'Carpeta'],
  ])('%j → %j', (ruta, nombre) => {
    expect(nombreCarpeta(ruta)).toBe(nombre);
  });
});

// Tracks as a scan leaves them: sorted by name across sub-folders.
function temas(rutas) {
  return rutas.map((ruta) => {
    const archivo = ruta.split(/[\\/]/).pop();
    return { nombre: archivo.replace(/\.[^.]*$/, ''), archivo, ruta, extension: 'mp3', duracion: null, valido: null };
  });
}

// The tree as nested [name, indexes, children] for folders and [name, index] for files.
function forma(nodo) {
  if (nodo.tipo === 'archivo') return [nodo.nombre, nodo.indice];
  return [nodo.nombre, nodo.indices, nodo.hijos.map(forma)];
}

describe('construirArbol', () => {
  test('carpetas anidadas: primero carpetas, por nombre con la colación de la biblioteca; índices en orden de lista', () => {
    const lista = temas([
      '/m/Musica/Canaro/1935/Poema.mp3',
      '/m/Musica/Suelto 10.mp3',
      '/m/Musica/Suelto 2.mp3',
      '/m/Musica/di sarli/Bahía.mp3',
      '/m/Musica/Canaro/Milonga.mp3',
      '/m/Musica/Álvarez/Vals.mp3',
      '/m/Musica/Canaro/1935/Ahora.mp3',
    ]);
    const raiz = construirArbol(lista, '/m/Musica');
    expect(forma(raiz)).toEqual(['Musica', [0, 1, 2, 3, 4, 5, 6], [
      ['Álvarez', [5], [['Vals', 5]]],
      ['Canaro', [0, 4, 6], [
        ['1935', [0, 6], [['Ahora', 6], ['Poema', 0]]],
        ['Milonga', 4],
      ]],
      ['di sarli', [3], [['Bahía', 3]]],
      ['Suelto 2', 2],
      ['Suelto 10', 1],
    ]]);
    expect(raiz.tipo).toBe('carpeta');
    expect(raiz.ruta).toBe('/m/Musica');
    const canaro = raiz.hijos[1];
    expect(canaro.ruta).toBe('/m/Musica/Canaro');
    expect(canaro.hijos[0].ruta).toBe('/m/Musica/Canaro/1935');
    expect(canaro.hijos[1]).toEqual({ tipo: 'archivo', nombre: 'Milonga', indice: 4, ruta: '/m/Musica/Canaro/Milonga.mp3' });
  });

  test('la raíz guarda la carpeta tal como está; las demás, sin separadores finales', () => {
    const raiz = construirArbol(temas(['/m/Musica/A/x.mp3']), '/m/Musica/');
    expect(raiz.ruta).toBe('/m/Musica/');
    expect(raiz.hijos[0].ruta).toBe('/m/Musica/A');
  });

  test('rutas de Windows y una unidad como carpeta', () => {
    const raiz = construirArbol(temas(['C:\\\\Tango\\Canaro\\Poema.mp3', 'C:\\\\Suelto.mp3']), 'C:\\');
    expect(forma(raiz)).toEqual(['C:', [0, 1], [['Tango', [0], [['Canaro', [0], [['Poema', 0]]]]], ['Suelto', 1]]]);
  });

  test('las mismas carpetas con distinta caja son carpetas distintas; un tema sin partes se salta', () => {
    const lista = temas(['/m/A/uno.mp3', '/m/a/dos.mp3']);
    lista.push({ ...lista[0], nombre: 'raro', ruta: '/m/' });
    const raiz = construirArbol(lista, '/m');
    expect(forma(raiz)).toEqual(['m', [0, 1], [['A', [0], [['uno', 0]]], ['a', [1], [['dos', 1]]]]]);
  });

  test('nombres iguales conservan el orden de la lista', () => {
    const lista = temas(['/m/Tema.mp3', '/m/tema.wav', '/m/TEMA.flac']);
    expect(construirArbol(lista, '/m').hijos.map((h) => h.indice)).toEqual([0, 1, 2]);
  });

  test('una lista vacía da una raíz sin hijos', () => {
    expect(forma(construirArbol([], '/m/Musica'))).toEqual(['Musica', [], []]);
  });
});
