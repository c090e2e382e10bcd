import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { aplicarTema, normalizarTema } from '../../src/temas.js';
import * as temas from '../../src/temas.js';
import { CLAVE_SESION, guardarSesion, leerSesion } from '../../src/sesion.js';
import { cargarConfigLive } from '../../src/restauracion.js';
import { estado } from '../../src/estado.js';

let almacen;
let selector;

function almacenFalso() {
  const datos = new Map();
  return {
    datos,
    fallar: false,
    getItem: (k) => (datos.has(k) ? datos.get(k) : null),
    setItem(k, v) {
      if (this.fallar) throw new Error('QuotaExceededError');
      datos.set(k, String(v));
    },
  };
}

beforeEach(() => {
  // The page as it runs after the start-up restore: saves write.
  estado.restauracionTerminada = true;
  almacen = almacenFalso();
  selector = { value: '' };
  const atributos = new Map();
  globalThis.localStorage = almacen;
  globalThis.document = {
    documentElement: { setAttribute: (n, v) => atributos.set(n, v), getAttribute: (n) => atributos.get(n) ?? null },
    getElementById: (id) => (id === 'configTemaVisual' ? selector : null),
  };
});

afterEach(() => {
  delete globalThis.localStorage;
  delete globalThis.document;
  vi.restoreAllMocks();
});

const tema = () => document.documentElement.getAttribute('data-theme');

test.each([
  ['oscuro', 'oscuro'], ['claro', 'claro'], ['azul', 'azul'],
  ['Claro', 'azul'], [' claro', 'azul'], ['', 'azul'], [undefined, 'azul'], [null, 'azul'], [3, 'azul'],
])('normalizarTema(%j) = %s', (valor, esperado) => {
  expect(normalizarTema(valor)).toBe(esperado);
});

describe('aplicarTema', () => {
  test('pone el atributo, elige en el selector y guarda mezclando con lo guardado', () => {
    almacen.setItem(CLAVE_SESION, JSON.stringify({ volumenMaster: 40, otraClave: { x: 1 } }));
    aplicarTema('claro');
    expect(tema()).toBe('claro');
    expect(selector.value).toBe('claro');
    expect(temas.temaVisual).toBe('claro');
    const guardado = JSON.parse(almacen.getItem(CLAVE_SESION));
    expect(guardado).toMatchObject({ volumenMaster: 40, otraClave: { x: 1 }, temaVisual: 'claro' });
    expect(guardado.guardadaEn).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  test('sin guardar no toca lo guardado; un valor desconocido da azul', () => {
    aplicarTema('neon', false);
    expect(tema()).toBe('azul');
    expect(selector.value).toBe('azul');
    expect(almacen.getItem(CLAVE_SESION)).toBeNull();
  });
});

describe('sesión', () => {
  test('ausente, ilegible o que no es un objeto: ninguna', () => {
    const aviso = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(leerSesion()).toBeNull();
    expect(aviso).not.toHaveBeenCalled();
    for (const texto of ['{roto', '[1,2]', '7', 'null']) {
      almacen.setItem(CLAVE_SESION, texto);
      expect(leerSesion()).toBeNull();
    }
    expect(aviso).toHaveBeenCalledTimes(4);
    expect(aviso.mock.calls[0][0]).toBe('No se pudo leer la sesión guardada:');
  });

  test('un guardado que falla deja lo guardado como estaba', () => {
    const aviso = vi.spyOn(console, 'warn').mockImplementation(() => {});
    almacen.setItem(CLAVE_SESION, '{"temaVisual":"oscuro"}');
    almacen.fallar = true;
    guardarSesion({ temaVisual: 'claro' });
    expect(almacen.getItem(CLAVE_SESION)).toBe('{"temaVisual":"oscuro"}');
    expect(aviso.mock.calls[0][0]).toBe('No se pudo guardar la sesión:');
  });

  test('al arrancar aplica el tema guardado sin guardar', () => {
    almacen.setItem(CLAVE_SESION, '{"temaVisual":"oscuro"}');
    cargarConfigLive();
    expect(tema()).toBe('oscuro');
    expect(almacen.getItem(CLAVE_SESION)).toBe('{"temaVisual":"oscuro"}');
    almacen.setItem(CLAVE_SESION, '{"temaVisual":"rosa"}');
    cargarConfigLive();
    expect(tema()).toBe('azul');
  });
});
