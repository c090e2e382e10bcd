import { describe, expect, test } from 'vitest';
import {
  filaDeInsercion, huecoPorMitad, posicionEnLista, posicionTrasQuitar, superaUmbral,
} from '../../src/arrastre_destino.js';

test.each([
  [5, 0, false], [0, 5, false], [3, 4, false], [4.2, 4.2, false], [4.3, 4.3, true], [6, 0, true], [0, -6, true], [5.99, 0, false],
])('un movimiento de (%d, %d) px desde la pulsación arrastra: %s', (dx, dy, arrastra) => {
  expect(superaUmbral(100, 200, 100 + dx, 200 + dy)).toBe(arrastra);
});

// Three rows of 40 px starting at y = 100: their middles are at 120, 160 and 200.
const filas = [0, 1, 2].map((i) => ({ top: 100 + i * 40, height: 40 }));

describe('hueco bajo el puntero', () => {
  test.each([
    [50, 0], [119, 0], [120, 1], [159.9, 1], [160, 2], [199, 2], [200, 3], [500, 3],
  ])('y = %d → hueco %i', (y, hueco) => {
    const leidas = [];
    expect(huecoPorMitad(filas.length, (i) => { leidas.push(i); return filas[i]; }, y)).toBe(hueco);
    expect(leidas.length).toBeLessThanOrEqual(2);
  });

  test('sin filas el hueco es 0', () => {
    expect(huecoPorMitad(0, () => { throw new Error('no hay cajas'); }, 300)).toBe(0);
  });

  test('en una lista larga da el mismo hueco que recorrerla entera', () => {
    const largas = Array.from({ length: 400 }, (_, i) => ({ top: 10 + i * 44, height: 44 }));
    for (const y of [0, 31, 32, 33, 5000, 9000, 17609, 17610, 20000]) {
      const lineal = largas.findIndex((c) => y < c.top + c.height / 2);
      expect(huecoPorMitad(largas.length, (i) => largas[i], y)).toBe(lineal === -1 ? largas.length : lineal);
    }
  });
});

describe('posición de la suelta en modo lista', () => {
  test.each([
    // [hueco, origen, índice arrastrado, posición]
    [5, 'tanda', 2, 4],
    [2, 'tanda', 2, 2],
    [3, 'tanda', 2, 2],
    [0, 'tanda', 4, 0],
    [1, 'tanda', 0, 0],
    [0, 'tanda', 0, 0],
    [3, 'biblioteca', 7, 3],
    [3, 'cortinas-carpeta', [0, 1], 3],
  ])('hueco %i, %s desde %j → %i', (hueco, origen, indice, pos) => {
    expect(posicionEnLista(hueco, origen, indice)).toBe(pos);
  });
});

test.each([
  [0, 3, 2], [2, 3, 2], [3, 3, 3], [4, 1, 1], [0, 0, 0],
])('mover desde %i hasta el hueco %i deja la entrada en %i', (desde, pos, esperado) => {
  expect(posicionTrasQuitar(desde, pos)).toBe(esperado);
});

describe('fila de inserción en una tanda', () => {
  // Two tracks and the curtain at the end; middles at 120, 160, 200.
  const tanda = [
    { cortina: false, top: 100, height: 40 },
    { cortina: false, top: 140, height: 40 },
    { cortina: true, top: 180, height: 40 },
  ];

  test.each([
    // [y, arrastra una cortina, fila (-1: después de la última)]
    [110, false, 0],
    [130, false, 1],
    [170, false, 2],
    [215, false, 2],
    [400, false, 2],
    [170, true, 2],
    [215, true, -1],
    [90, true, 0],
  ])('y = %d, cortina %s → fila %i', (y, cortina, fila) => {
    expect(filaDeInsercion(tanda, y, cortina)).toBe(fila);
  });

  test('en una tanda sin cortina un tema puede ir al final', () => {
    expect(filaDeInsercion(tanda.slice(0, 2), 400, false)).toBe(-1);
    expect(filaDeInsercion([], 0, false)).toBe(-1);
  });
});
