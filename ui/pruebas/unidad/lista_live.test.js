import { beforeEach, describe, expect, test } from 'vitest';
import { estado } from '../../src/estado.js';
import {
  coloresBloque, conservarEntradaActual, crearBloque, eliminarBloqueDeLista, entradasDeCarpeta, entradaDesdePanel,
  insertarEnLista, moverBloqueEnLista, moverEntradaEnLista, normalizarBloques, posicionDeInsercion, quitarDeLista,
  tipoDeEntrada, bloqueTieneActual,
} from '../../src/lista_live_modelo.js';

// Entries named by a short text: "A" is a track, "~C" a curtain; "A@b1" names its block.
function e(texto) {
  const [nombre, bloque] = texto.split('@');
  const entrada = { nombre: nombre.replace('~', ''), ruta: `/m/${nombre}.mp3`, idTanda: nombre };
  if (nombre.startsWith('~')) entrada.origen = 'cortinas';
  if (bloque) entrada.bloqueMaster = bloque;
  return entrada;
}

function bloque(id) {
  return { id, color: '#285a85', nombre: id };
}

function nombres() {
  return estado.listaLive.map((x) => (x.origen === 'cortinas' ? `~${x.nombre}` : x.nombre));
}

// The list as "block: entries" groups, with the blocks named by their position.
function agrupados() {
  return estado.bloquesMaster.map((b) =>
    estado.listaLive.filter((x) => x.bloqueMaster === b.id).map((x) => (x.origen === 'cortinas' ? `~${x.nombre}` : x.nombre)).join(' '));
}

function actual() {
  return estado.listaLive[estado.indiceLiveActual]?.nombre ?? null;
}

beforeEach(() => {
  Object.assign(estado, {
    listaLive: [], modoMaster: 'tandas', bloquesMaster: [], bloqueElegido: null, indiceLiveActual: -1,
    temasBiblioteca: [], temasCortinas: [],
  });
});

describe('normalización en tandas', () => {
  test.each([
    {
      caso: 'sin bloques: A B ~C forman la primera tanda, D abre otra y queda elegida',
      bloques: [], lista: ['A', 'B', '~C', 'D'], grupos: ['A B ~C', 'D'], elegido: 1,
    },
    {
      caso: 'dos cortinas en un bloque quedan al final en su orden',
      bloques: ['b1'], lista: ['~X@b1', 'A@b1', '~Y@b1', 'B@b1'], grupos: ['A B ~X ~Y'],
    },
    {
      caso: 'una entrada sin bloque tras una cortina que ya tiene bloque se une a ese bloque',
      bloques: ['b1'], lista: ['A@b1', '~C@b1', 'D', 'E'], grupos: ['A D E ~C'],
    },
    {
      caso: 'una cortina sin bloque cierra el bloque en curso solo para las que siguen sin bloque',
      bloques: ['b1'], lista: ['A@b1', '~C', 'D', 'E@b1'], grupos: ['A E ~C', 'D'],
    },
    {
      caso: 'las entradas siguen el orden de los bloques; un bloque vacío se conserva',
      bloques: ['b1', 'b2', 'b3'], lista: ['A@b2', 'B@b1', 'C@b2'], grupos: ['B', 'A C', ''],
    },
    {
      caso: 'un bloque que ya no existe cuenta como ninguno',
      bloques: ['b1'], lista: ['A@zz', 'B@b1'], grupos: ['B', 'A'], elegido: 1,
    },
  ])('$caso', ({ bloques, lista, grupos, elegido }) => {
    estado.bloquesMaster = bloques.map(bloque);
    estado.listaLive = lista.map(e);
    normalizarBloques();
    expect(agrupados()).toEqual(grupos);
    // The list holds the entries block after block.
    expect(nombres()).toEqual(grupos.join(' ').split(' ').filter(Boolean));
    if (elegido !== undefined) expect(estado.bloqueElegido).toBe(estado.bloquesMaster[elegido].id);
  });

  test('la entrada actual sigue siendo la actual después de reagruparse', () => {
    estado.bloquesMaster = [bloque('b1'), bloque('b2')];
    estado.listaLive = ['A@b2', '~C@b1', 'B@b1'].map(e);
    estado.indiceLiveActual = 1;
    normalizarBloques();
    expect(nombres()).toEqual(['B', '~C', 'A']);
    expect(actual()).toBe('C');
  });

  test('crearBloque agrega un bloque "Tanda" de un color de la paleta y lo elige', () => {
    for (let i = 0; i < 40; i += 1) crearBloque();
    const b = estado.bloquesMaster.at(-1);
    expect(Object.keys(b)).toEqual(['id', 'color', 'nombre']);
    expect(b.nombre).toBe('Tanda');
    expect(b.id).toMatch(/^\d+-0\.\d+/);
    expect(estado.bloqueElegido).toBe(b.id);
    expect(new Set(estado.bloquesMaster.map((x) => x.id)).size).toBe(40);
    for (const x of estado.bloquesMaster) expect(coloresBloque).toContain(x.color);
  });
});

describe('inserción', () => {
  test.each([
    [undefined, 3, 3], [null, 3, 3], [0, 3, 0], [2, 3, 2], [-4, 3, 0], [9, 3, 3], [1.7, 3, 1], ['x', 3, 3], ['2', 3, 2],
  ])('posición %j en una lista de %i → %i', (posicion, largo, esperado) => {
    expect(posicionDeInsercion(posicion, largo)).toBe(esperado);
  });

  test('modo lista: se insertan en la posición y sin bloque', () => {
    estado.modoMaster = 'lista';
    estado.listaLive = ['A', 'B', 'C'].map(e);
    insertarEnLista([e('X'), e('Y')], 1);
    expect(nombres()).toEqual(['A', 'X', 'Y', 'B', 'C']);
    expect(estado.listaLive[1].bloqueMaster).toBeUndefined();
    expect(estado.bloquesMaster).toEqual([]);
  });

  test('modo tandas: van al bloque elegido, o a uno nuevo cuando no existe', () => {
    estado.bloquesMaster = [bloque('b1'), bloque('b2')];
    estado.bloqueElegido = 'b1';
    estado.listaLive = ['A@b1', '~C@b1', 'B@b2'].map(e);
    insertarEnLista([e('X')], 3);
    normalizarBloques();
    expect(agrupados()).toEqual(['A X ~C', 'B']);

    estado.bloqueElegido = 'borrado';
    insertarEnLista([e('Y')]);
    expect(estado.bloquesMaster).toHaveLength(3);
    expect(estado.listaLive.at(-1).bloqueMaster).toBe(estado.bloquesMaster[2].id);
    expect(estado.bloqueElegido).toBe(estado.bloquesMaster[2].id);
  });

  test('una lista vacía no inserta nada ni crea bloques', () => {
    expect(insertarEnLista([], 0)).toBe(false);
    expect(estado.bloquesMaster).toEqual([]);
  });

  test('el actual sigue a su entrada al insertar antes de ella', () => {
    estado.modoMaster = 'lista';
    estado.listaLive = ['A', 'B', 'C'].map(e);
    estado.indiceLiveActual = 1;
    insertarEnLista([e('X'), e('Y')], 0);
    expect(estado.indiceLiveActual).toBe(3);
    expect(actual()).toBe('B');
  });

  test('una entrada es una copia del tema con su propio idTanda; las cortinas llevan origen', () => {
    const tema = { nombre: 'Poema', archivo: 'Poema.mp3', ruta: '/m/Poema.mp3', extension: 'mp3', duracion: 180.5, valido: true, extra: 1 };
    estado.temasCortinas = [tema];
    const entrada = entradaDesdePanel(estado.temasCortinas, 0, true);
    expect(entrada).toMatchObject({ nombre: 'Poema', archivo: 'Poema.mp3', ruta: '/m/Poema.mp3', extension: 'mp3', duracion: 180.5, valido: true, origen: 'cortinas' });
    expect(entrada.idTanda).toMatch(/^\d+-0\.\d+$/);
    expect(entrada).not.toHaveProperty('extra');
    tema.nombre = 'Otro';
    expect(entrada.nombre).toBe('Poema');
    expect(entradaDesdePanel([tema], 0, false)).not.toHaveProperty('origen');
  });

  test.each([
    ['índice fuera de la lista', 5],
    ['índice negativo', -1],
    ['índice que no es entero', 0.5],
    ['tema que falló al medirse', 1],
  ])('nada para un %s', (_, indice) => {
    const temas = [{ nombre: 'A', valido: null }, { nombre: 'B', valido: false }];
    expect(entradaDesdePanel(temas, indice, false)).toBeNull();
  });

  test('carpeta: en el orden dado, sin los que faltan ni los inválidos; ids propios', () => {
    estado.temasBiblioteca = [{ nombre: 'A', valido: true }, { nombre: 'B', valido: false }, { nombre: 'C', valido: null }];
    const entradas = entradasDeCarpeta([2, 1, 7, 0], 'biblioteca');
    expect(entradas.map((x) => x.nombre)).toEqual(['C', 'A']);
    expect(entradas[0].idTanda).toMatch(/^\d+-0\.\d+-0\.\d+$/);
    expect(entradas[0].idTanda).not.toBe(entradas[1].idTanda);
    expect(entradasDeCarpeta([1], 'biblioteca')).toEqual([]);
    estado.temasCortinas = [{ nombre: 'K', valido: true }];
    expect(entradasDeCarpeta([0], 'cortinas')[0].origen).toBe('cortinas');
  });
});

describe('mover una entrada', () => {
  test.each([
    // [desde, hasta, resultado, actual antes, actual después]
    [2, 5, 'A B D E F C', 0, 'A'],
    [2, 0, 'C A B D E F', 0, 'A'],
    [0, 99, 'B C D E F A', 3, 'D'],
    [4, -3, 'E A B C D F', 4, 'E'],
    [1, 1, 'A B C D E F', 1, 'B'],
  ])('de %i a %i', (desde, hasta, resultado, antes, despues) => {
    estado.modoMaster = 'lista';
    estado.listaLive = 'A B C D E F'.split(' ').map(e);
    estado.indiceLiveActual = antes;
    expect(moverEntradaEnLista(desde, hasta)).toBe(true);
    expect(nombres().join(' ')).toBe(resultado);
    expect(actual()).toBe(despues);
  });

  test.each([[-1], [6], [1.5], [undefined]])('nada desde un índice inválido (%j)', (desde) => {
    estado.listaLive = 'A B C D E F'.split(' ').map(e);
    expect(moverEntradaEnLista(desde, 0)).toBe(false);
    expect(nombres().join(' ')).toBe('A B C D E F');
  });

  test('en tandas la entrada pasa al bloque elegido; una cortina termina al final de él', () => {
    estado.bloquesMaster = [bloque('b1'), bloque('b2')];
    estado.listaLive = ['A@b1', '~C@b1', 'B@b2', '~K@b2'].map(e);
    estado.bloqueElegido = 'b2';
    moverEntradaEnLista(1, 2);
    normalizarBloques();
    expect(agrupados()).toEqual(['A', 'B ~C ~K']);
  });
});

describe('bloques', () => {
  test.each([
    ['b1', 2, 'b2 b3 b1', true],
    ['b3', 0, 'b3 b1 b2', true],
    ['b2', 1, 'b1 b2 b3', false],
    ['b2', 3, 'b1 b2 b3', false],
    ['b2', -1, 'b1 b2 b3', false],
    ['zz', 0, 'b1 b2 b3', false],
  ])('mover %s a %i → %s', (id, hasta, orden, cambio) => {
    estado.bloquesMaster = ['b1', 'b2', 'b3'].map(bloque);
    expect(moverBloqueEnLista(id, hasta)).toBe(cambio);
    expect(estado.bloquesMaster.map((b) => b.id).join(' ')).toBe(orden);
  });

  test('eliminar otro bloque deja el actual en su nuevo índice; el elegido se borra si era ese', () => {
    estado.bloquesMaster = [bloque('b1'), bloque('b2')];
    estado.listaLive = ['A@b1', '~C@b1', 'B@b2', 'D@b2'].map(e);
    estado.indiceLiveActual = 3;
    estado.bloqueElegido = 'b1';
    expect(bloqueTieneActual('b1')).toBe(false);
    expect(bloqueTieneActual('b2')).toBe(true);
    expect(eliminarBloqueDeLista('b1')).toBe(true);
    expect(nombres()).toEqual(['B', 'D']);
    expect(actual()).toBe('D');
    expect(estado.bloqueElegido).toBeNull();
    expect(estado.bloquesMaster.map((b) => b.id)).toEqual(['b2']);
  });
});

describe('quitar una entrada', () => {
  test.each([
    [0, 2, 1],
    [1, 2, 1],
    [2, 2, -1],
    [3, 2, 2],
    [3, -1, -1],
  ])('quitar %i con el actual en %i → %i', (indice, antes, despues) => {
    estado.listaLive = 'A B C D'.split(' ').map(e);
    estado.indiceLiveActual = antes;
    expect(quitarDeLista(indice)).toBe(true);
    expect(estado.indiceLiveActual).toBe(despues);
    expect(estado.listaLive).toHaveLength(3);
  });

  test('un índice inválido no quita nada', () => {
    estado.listaLive = [e('A')];
    expect(quitarDeLista(1)).toBe(false);
    expect(quitarDeLista('0')).toBe(false);
    expect(estado.listaLive).toHaveLength(1);
  });
});

describe('conservarEntradaActual', () => {
  test('sigue a la entrada aunque la lista se reemplace, y da -1 cuando ya no está', () => {
    estado.listaLive = 'A B C'.split(' ').map(e);
    estado.indiceLiveActual = 2;
    conservarEntradaActual(() => {
      estado.listaLive = [estado.listaLive[2], e('X')];
    });
    expect(estado.indiceLiveActual).toBe(0);
    conservarEntradaActual(() => estado.listaLive.splice(0, 1));
    expect(estado.indiceLiveActual).toBe(-1);
  });

  test('sin entrada actual (o con un índice fuera de la lista) queda en -1', () => {
    estado.listaLive = [e('A')];
    estado.indiceLiveActual = 4;
    conservarEntradaActual(() => {});
    expect(estado.indiceLiveActual).toBe(-1);
  });
});

test.each([
  [{ extension: 'flac' }, 'FLAC'],
  [{ archivo: 'tema.Mp3' }, 'MP3'],
  [{ archivo: 'sin punto', ruta: '/x/y/otro.ogg' }, 'OGG'],
  [{ ruta: 'C:\\musica\\viejo.wav' }, 'WAV'],
  [{ ruta: '/x.d/sinextension' }, 'AUDIO'],
  [{}, 'AUDIO'],
])('texto de tipo de %j → %s', (entrada, texto) => {
  expect(tipoDeEntrada(entrada)).toBe(texto);
});
