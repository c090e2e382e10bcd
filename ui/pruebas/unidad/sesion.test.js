import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { CLAVE_SESION, cargarConfigLive, guardadoPeriodico, guardarSesion, sanearConfigLive } from '../../src/sesion.js';
import { estado } from '../../src/estado.js';

let datos;
let elementos;

beforeEach(() => {
  datos = new Map();
  globalThis.localStorage = {
    getItem: (k) => (datos.has(k) ? datos.get(k) : null),
    setItem: (k, v) => datos.set(k, String(v)),
  };
  elementos = {};
  globalThis.document = {
    documentElement: { setAttribute() {} },
    getElementById: (id) => elementos[id] ?? null,
  };
  estado.restauracionTerminada = false;
});

afterEach(() => {
  delete globalThis.localStorage;
  delete globalThis.document;
  vi.restoreAllMocks();
});

const guardado = () => JSON.parse(datos.get(CLAVE_SESION) ?? 'null');

describe('guardarSesion', () => {
  test('antes de terminar la restauración no pisa un registro guardado, pero un primer arranque sí guarda', () => {
    datos.set(CLAVE_SESION, '{"carpetaBiblioteca":"/m"}');
    guardarSesion({ volumenMaster: 1 });
    expect(datos.get(CLAVE_SESION)).toBe('{"carpetaBiblioteca":"/m"}');

    datos.clear();
    guardarSesion({ volumenMaster: 1 });
    expect(guardado()).toMatchObject({ volumenMaster: 1, indiceLiveActual: estado.indiceLiveActual });
  });

  test('mezcla: lo guardado, el estado de la página y por último lo parcial', () => {
    estado.restauracionTerminada = true;
    datos.set(CLAVE_SESION, JSON.stringify({ futura: { a: 1 }, volumenCue: 20, carpetaBiblioteca: '/vieja' }));
    estado.carpetaBiblioteca = '/nueva';
    guardarSesion({ carpetaCortinas: '/parcial' });
    expect(guardado()).toMatchObject({ futura: { a: 1 }, volumenCue: 20, carpetaBiblioteca: '/nueva', carpetaCortinas: '/parcial' });
    estado.carpetaBiblioteca = null;
  });

  test('un valor que no se puede escribir como JSON avisa y deja lo guardado', () => {
    estado.restauracionTerminada = true;
    const aviso = vi.spyOn(console, 'warn').mockImplementation(() => {});
    datos.set(CLAVE_SESION, '{"x":1}');
    guardarSesion({ grande: 10n });
    expect(datos.get(CLAVE_SESION)).toBe('{"x":1}');
    expect(aviso.mock.calls[0][0]).toBe('No se pudo guardar la sesión:');
  });
});

test('guardadoPeriodico: volúmenes como números, y un selector sin valor deja la clave guardada', () => {
  estado.restauracionTerminada = true;
  datos.set(CLAVE_SESION, JSON.stringify({ dispositivoMaster: 'pulse:viejo', dispositivoCue: 'pulse:cue' }));
  Object.assign(elementos, {
    volume: { value: '37' }, cueVolume: { value: '65' }, masterDevice: { value: '' }, cueDevice: { value: 'pulse:otro' },
  });
  guardadoPeriodico();
  expect(guardado()).toMatchObject({ volumenMaster: 37, volumenCue: 65, dispositivoMaster: 'pulse:viejo', dispositivoCue: 'pulse:otro' });
});

test.each([
  [undefined, 5, 0], [{ fadeSegundos: 0, pausaSegundos: 25 }, 5, 10], [{ fadeSegundos: 1, pausaSegundos: -3 }, 2, 0],
  [{ fadeSegundos: '7', pausaSegundos: 'x' }, 7, 0], [{ fadeSegundos: 12.5 }, 10, 0], ['roto', 5, 0], [{ fadeSegundos: 3.5, pausaSegundos: 2.5 }, 3.5, 2.5],
])('configLive %j → fade %j, pausa %j', (valor, fade, pausa) => {
  expect(sanearConfigLive(valor)).toEqual({ fadeSegundos: fade, pausaSegundos: pausa });
});

test('cargarConfigLive repara modo, bloques, bloque elegido y vista', () => {
  const casos = [
    [{ modoMaster: 'lista', vistaListados: 'arbol', bloquesMaster: [{ id: 'b' }], bloqueElegido: 'b' }, ['lista', 'arbol', 1, 'b']],
    [{ modoMaster: 'Lista', vistaListados: 'Arbol', bloquesMaster: 'no', bloqueElegido: '' }, ['tandas', 'lista', 0, null]],
    [{}, ['tandas', 'lista', 0, null]],
  ];
  for (const [sesion, [modo, vista, bloques, elegido]] of casos) {
    datos.set(CLAVE_SESION, JSON.stringify(sesion));
    cargarConfigLive();
    expect([estado.modoMaster, estado.vistaListados, estado.bloquesMaster.length, estado.bloqueElegido]).toEqual([modo, vista, bloques, elegido]);
  }
});
