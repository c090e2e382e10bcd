import { beforeEach, describe, expect, test } from 'vitest';
import {
  balisticaVumetro, dbAPorcentaje, estadoVumetro, indiceLedPico, leerAspecto, ledsEncendidos, nivelADb, zonaLed,
} from '../../src/vumetro.js';

describe('nivelADb y dbAPorcentaje', () => {
  test.each([
    [1, 0], [2, 0], [0.5, 20 * Math.log10(0.5)], [0.001, -60], [0.0001, -60], [0.00001, -60], [0, -60], [-1, -60],
    [NaN, -60], [Infinity, -60], [undefined, -60], ['0.5', -60],
  ])('nivelADb(%j) = %j', (v, db) => expect(nivelADb(v)).toBeCloseTo(db, 10));

  test.each([[-60, 0], [-70, 0], [0, 100], [6, 100], [-30, 50], [-6, 90]])('dbAPorcentaje(%j) = %j', (db, p) => {
    expect(dbAPorcentaje(db)).toBeCloseTo(p, 10);
  });
});

describe('LEDs', () => {
  const p = (db) => dbAPorcentaje(db);
  test.each([
    ['0 dB enciende todos y marca el de arriba', 24, p(0), 24, 23],
    ['−60 dB no enciende ni marca ninguno', 24, p(-60), 0, -1],
    ['−1 dB enciende los 24', 24, p(-1), 24, 23],
    ['−2 dB enciende 23 y marca el 23', 24, p(-2), 23, 23],
    ['apenas sobre el piso marca el primero', 24, 0.1, 0, 0],
    ['16 LED a −30 dB', 16, p(-30), 8, 7],
    ['32 LED a −30 dB', 32, p(-30), 16, 15],
    ['por encima de 100 se limita', 16, 130, 16, 15],
  ])('%s', (_n, n, pct, encendidos, pico) => {
    expect(ledsEncendidos(pct, n)).toBe(encendidos);
    expect(indiceLedPico(pct, n)).toBe(pico);
  });

  test.each([
    [16, 11, 3, 2],
    [24, 17, 4, 3],
    [32, 22, 6, 4],
  ])('zonas de %i LED: %i verdes, %i amarillos, %i rojos', (n, verdes, amarillos, rojos) => {
    const zonas = Array.from({ length: n }, (_, i) => zonaLed(i, n));
    expect(zonas).toEqual([
      ...new Array(verdes).fill('verde'), ...new Array(amarillos).fill('amarilla'), ...new Array(rojos).fill('roja'),
    ]);
  });
});

describe('leerAspecto', () => {
  test.each([
    [null, 'cuadrados', 24],
    ['no es json', 'cuadrados', 24],
    ['"cadena"', 'cuadrados', 24],
    [JSON.stringify({ estilo: 'neon', segmentos: 20 }), 'cuadrados', 24],
    [JSON.stringify({ estilo: 'redondos', segmentos: '32' }), 'redondos', 32],
    [JSON.stringify({ estilo: 'barras', segmentos: 16 }), 'barras', 16],
    [JSON.stringify({ estilo: 'BARRAS' }), 'cuadrados', 24],
  ])('%j → %s, %i', (texto, estilo, segmentos) => {
    expect(leerAspecto(texto)).toEqual({ estilo, segmentos });
  });
});

describe('balisticaVumetro', () => {
  beforeEach(() => Object.assign(estadoVumetro, { l: 0, r: 0, peakL: 0, peakR: 0, peakLHasta: 0, peakRHasta: 0 }));

  test('ataque inmediato, liberación 0.86, pico retenido 1300 ms y caída 0.965 sin bajar del nivel', () => {
    balisticaVumetro(0.9, 'l', 1000);
    expect(estadoVumetro).toMatchObject({ l: 0.9, peakL: 0.9, peakLHasta: 2300, r: 0 });
    const pasos = [];
    for (let t = 1050; t <= 2500; t += 50) {
      balisticaVumetro(0, 'l', t);
      pasos.push({ t, l: estadoVumetro.l, pico: estadoVumetro.peakL });
    }
    expect(pasos[0].l).toBeCloseTo(0.9 * 0.86, 12);
    expect(pasos[1].l).toBeCloseTo(0.9 * 0.86 ** 2, 12);
    for (const { t, pico } of pasos.filter(({ t }) => t <= 2300)) expect(pico, `t=${t}`).toBe(0.9);
    expect(pasos.find(({ t }) => t === 2350).pico).toBeCloseTo(0.9 * 0.965, 12);
    expect(pasos.find(({ t }) => t === 2400).pico).toBeCloseTo(0.9 * 0.965 ** 2, 12);
  });

  test('el pico sigue al valor crudo y nunca baja del nivel', () => {
    balisticaVumetro(0.5, 'r', 0);
    balisticaVumetro(0.4, 'r', 50);
    // the level released to 0.43 but the raw 0.4 is below the held peak: the peak holds
    expect(estadoVumetro.r).toBeCloseTo(0.43, 12);
    expect(estadoVumetro.peakR).toBe(0.5);
    balisticaVumetro(0.45, 'r', 2000);
    // after the hold: 0.5 × 0.965 = 0.4825, above the level 0.45
    expect(estadoVumetro.peakR).toBeCloseTo(0.4825, 12);
    // 0.4825 × 0.965 = 0.4656 would fall below the new level 0.48: the peak stops at the level
    balisticaVumetro(0.48, 'r', 2050);
    expect(estadoVumetro.peakR).toBe(0.48);
    expect(estadoVumetro.r).toBe(0.48);
  });

  test.each([[2, 1], [-1, 0], ['x', 0], [null, 0], ['0.25', 0.25]])('valor %j cuenta como %j', (v, x) => {
    balisticaVumetro(v, 'l', 0);
    expect(estadoVumetro.l).toBe(x);
  });
});
