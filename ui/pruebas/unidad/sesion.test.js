import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { CLAVE_SESION, guardadoPeriodico, guardarSesion, sanearConfigLive } from '../../src/sesion.js';
import { cargarConfigLive } from '../../src/restauracion.js';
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

describe('más allá del cupo del almacenamiento', () => {
  const LIMITE = 20000;
  let alertas;
  let modulo;
  let estadoNuevo;

  beforeEach(async () => {
    // The store refuses a text over its quota as the web view does.
    globalThis.localStorage = {
      getItem: (k) => (datos.has(k) ? datos.get(k) : null),
      setItem: (k, v) => {
        if (String(v).length > LIMITE) {
          const error = new Error('The quota has been exceeded.');
          error.name = 'QuotaExceededError';
          error.code = 22;
          throw error;
        }
        datos.set(k, String(v));
      },
    };
    alertas = [];
    globalThis.window = { alert: (texto) => alertas.push(texto) };
    // A fresh page: the DJ is told once per run.
    vi.resetModules();
    modulo = await import('../../src/sesion.js');
    estadoNuevo = (await import('../../src/estado.js')).estado;
    estadoNuevo.restauracionTerminada = true;
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });

  afterEach(() => {
    delete globalThis.window;
  });

  test('el DJ se entera una sola vez de que la sesión ya no se guarda, y por qué', () => {
    datos.set(CLAVE_SESION, '{"volumenMaster":40}');
    estadoNuevo.listaLive = [{ ruta: `/m/${'x'.repeat(LIMITE)}.flac`, nombre: 'Largo' }];
    modulo.guardarSesion();
    modulo.guardarSesion({ volumenMaster: 50 });
    modulo.guardadoPeriodico();
    expect(datos.get(CLAVE_SESION)).toBe('{"volumenMaster":40}');
    expect(alertas).toHaveLength(1);
    expect(alertas[0]).toMatch(/^La sesión ya no se puede guardar: no entra en el espacio que la página tiene para guardarla \(ocupa 20 kB; la lista LIVE o alguna ruta es demasiado grande\)\. Lo que cambiés desde ahora se perderá al cerrar Corvalo 2\.$/);
    expect(console.warn.mock.calls.map((c) => c[0])).toEqual(Array(3).fill('No se pudo guardar la sesión:'));
  });

  test('una clave ajena que sola no deja entrar el registro no se lleva; las demás sí', () => {
    datos.set(CLAVE_SESION, JSON.stringify({ enorme: 'y'.repeat(LIMITE), futura: { a: 1 }, volumenCue: 20 }));
    estadoNuevo.listaLive = [{ ruta: '/m/a.flac', nombre: 'A' }];
    modulo.guardarSesion({ volumenMaster: 33 });
    expect(guardado()).toMatchObject({ futura: { a: 1 }, volumenCue: 20, volumenMaster: 33, listaLive: [{ ruta: '/m/a.flac' }] });
    expect(guardado()).not.toHaveProperty('enorme');
    expect(alertas).toEqual([]);
    // From then on every save writes as usual.
    modulo.guardarSesion({ volumenMaster: 34 });
    expect(guardado().volumenMaster).toBe(34);
  });

  test('una lista guardada con elementos que no son entradas ni bloques: quedan fuera, lo demás tal cual', () => {
    const a = { ruta: '/m/a.flac', nombre: 'A' };
    const b = { ruta: '/m/b.flac', nombre: 'B' };
    const s = modulo.sanearSesionGuardada({ listaLive: [null, a, 3, 'x', [b], b], indiceLiveActual: 5, otra: 1 });
    expect(s).toEqual({ listaLive: [a, b], indiceLiveActual: 1, otra: 1 });
    expect(modulo.sanearSesionGuardada({ listaLive: [a, null], indiceLiveActual: 1 }).indiceLiveActual).toBe(-1);
    expect(modulo.bloquesGuardados({ bloquesMaster: [null, { id: 'b1', nombre: 'T' }, 7, { nombre: 'sin id' }] }))
      .toEqual([{ id: 'b1', nombre: 'T' }]);
  });
});

test('una restauración que falla a mitad de camino termina igual, y se sigue guardando', async () => {
  vi.resetModules();
  vi.doMock('../../src/biblioteca.js', () => ({
    actualizarBotonesRecarga: vi.fn(),
    aplicarDivision: () => { throw new TypeError('a propósito'); },
    escanearBiblioteca: vi.fn(),
    escanearCortinas: vi.fn(),
    mostrarErrorRecuperacion: vi.fn(),
  }));
  vi.doMock('../../src/lista_live.js', () => ({ renderizarListaLive: vi.fn() }));
  vi.doMock('../../src/ecualizador.js', () => ({ construirEcualizador: vi.fn(), enviarEq: vi.fn(), sanearEq: vi.fn() }));
  vi.doMock('../../src/procesador.js', () => ({ construirProcesador: vi.fn(), enviarDsp: vi.fn(), restaurarDsp: vi.fn() }));
  try {
    const sesion = await import('../../src/sesion.js');
    const restauracion = await import('../../src/restauracion.js');
    const { estado: fresco } = await import('../../src/estado.js');
    datos.set(CLAVE_SESION, JSON.stringify({ volumenMaster: 40, listaLive: [] }));
    fresco.sesionInicial = sesion.leerSesion();
    await expect(restauracion.restaurarSesion()).rejects.toThrow('a propósito');
    expect([fresco.restaurando, fresco.restauracionTerminada]).toEqual([false, true]);
    sesion.guardarSesion({ volumenMaster: 55 });
    expect(guardado().volumenMaster).toBe(55);
  } finally {
    vi.doUnmock('../../src/biblioteca.js');
    vi.doUnmock('../../src/lista_live.js');
    vi.doUnmock('../../src/ecualizador.js');
    vi.doUnmock('../../src/procesador.js');
  }
});
