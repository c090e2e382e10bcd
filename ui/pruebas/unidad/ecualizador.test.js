import { beforeEach, describe, expect, test } from 'vitest';
import {
  argumentosEq, eq, etiquetaFrecuencia, frecuenciasEq10, frecuenciasEq30, sanearEq,
} from '../../src/ecualizador.js';

function reiniciarEq() {
  Object.assign(eq, {
    activo: false, modo: 10, preamp: 0, bandas10: new Array(10).fill(0), bandas30: new Array(30).fill(0),
  });
}

beforeEach(reiniciarEq);

describe('etiquetaFrecuencia', () => {
  test('las 10 bandas', () => {
    expect(frecuenciasEq10.map(etiquetaFrecuencia)).toEqual(
      ['31.5', '63', '125', '250', '500', '1k', '2k', '4k', '8k', '16k']);
  });

  test('las 30 bandas', () => {
    expect(frecuenciasEq30.map(etiquetaFrecuencia)).toEqual([
      '25', '31.5', '40', '50', '63', '80', '100', '125', '160', '200', '250', '315', '400', '500', '630',
      '800', '1k', '1.25k', '1.6k', '2k', '2.5k', '3.15k', '4k', '5k', '6.3k', '8k', '10k', '12.5k', '16k', '20k',
    ]);
  });
});

describe('sanearEq', () => {
  const diez = (v) => new Array(10).fill(v);
  const treinta = (v) => new Array(30).fill(v);

  test.each([
    ['modo "30" como texto', { modo: '30' }, { modo: 30 }],
    ['modo 20', { modo: 20 }, { modo: 10 }],
    ['activo 1 no es true', { activo: 1 }, { activo: false }],
    ['activo true', { activo: true }, { activo: true }],
    ['preamp 40 se limita a 12', { preamp: 40 }, { preamp: 12 }],
    ['preamp -13 se limita a -12', { preamp: -13 }, { preamp: -12 }],
    ['preamp que no es número', { preamp: 'x' }, { preamp: 0 }],
    ['preamp "3.5" como texto', { preamp: '3.5' }, { preamp: 3.5 }],
    ['bandas10 de 9 valores conserva las actuales', { bandas10: new Array(9).fill(5) }, { bandas10: diez(2) }],
    ['bandas30 de 10 valores conserva las actuales', { bandas30: diez(5) }, { bandas30: treinta(3) }],
    ['ganancias reparadas una por una', { bandas10: [40, -40, 'a', null, '6', 1.5, 0, 0, 0, 0] },
      { bandas10: [12, -12, 0, 0, 6, 1.5, 0, 0, 0, 0] }],
    ['bandas que no son lista', { bandas10: 'nada', bandas30: { 0: 1 } }, { bandas10: diez(2), bandas30: treinta(3) }],
  ])('%s', (_nombre, guardado, esperado) => {
    eq.bandas10 = diez(2);
    eq.bandas30 = treinta(3);
    sanearEq(guardado);
    expect(eq).toMatchObject(esperado);
  });

  test.each([[null], [undefined], ['texto'], [7], [[1, 2, 3]]])('%j no cambia nada', (guardado) => {
    Object.assign(eq, { activo: true, modo: 30, preamp: 4, bandas10: diez(1), bandas30: treinta(2) });
    const antes = structuredClone(eq);
    sanearEq(guardado);
    expect(eq).toEqual(antes);
  });

  test('un registro vacío apaga, vuelve a 10 bandas y el preamp a 0, sin tocar las ganancias', () => {
    Object.assign(eq, { activo: true, modo: 30, preamp: 4, bandas10: diez(1), bandas30: treinta(2) });
    sanearEq({});
    expect(eq).toEqual({ activo: false, modo: 10, preamp: 0, bandas10: diez(1), bandas30: treinta(2) });
  });
});

describe('argumentosEq', () => {
  test('envía solo las ganancias del modo actual, como copia', () => {
    eq.bandas10 = diez(1);
    eq.bandas30 = new Array(30).fill(-2);
    eq.preamp = -3;
    eq.activo = true;
    expect(argumentosEq()).toEqual({ activo: true, modo: 10, preampDb: -3, ganancias: diez(1) });
    eq.modo = 30;
    const args = argumentosEq();
    expect(args.ganancias).toHaveLength(30);
    args.ganancias[0] = 99;
    expect(eq.bandas30[0]).toBe(-2);
  });

  function diez(v) { return new Array(10).fill(v); }
});
