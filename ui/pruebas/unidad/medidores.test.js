import { describe, expect, test } from 'vitest';
import {
  avanzarBarras, colorSegmento, etiquetaEspectro, frecuenciasEspectro, lecturaMedidas, nivelesFrescos,
  nuevoEstadoEspectro, segmentosEncendidos,
} from '../../src/medidores.js';

const niveles = (v) => new Array(31).fill(v);

describe('nivelesFrescos', () => {
  test('la primera respuesta solo anota el contador; un contador nuevo da niveles por 650 ms', () => {
    const e = nuevoEstadoEspectro();
    expect(nivelesFrescos(e, [7, niveles(0)], 1000)).toBeNull();
    expect(nivelesFrescos(e, [7, niveles(0)], 1150)).toBeNull();
    expect(nivelesFrescos(e, [8, niveles(-10)], 1300)).toEqual(niveles(-10));
    expect(nivelesFrescos(e, [8, niveles(-11)], 1949)).toEqual(niveles(-11));
    expect(nivelesFrescos(e, [8, niveles(-11)], 1950)).toBeNull();
    expect(nivelesFrescos(e, [9, niveles(-12)], 2100)).toEqual(niveles(-12));
  });
});

describe('avanzarBarras', () => {
  test('subida inmediata, caída por tic, pico retenido 900 ms y luego cae sin bajar de la barra', () => {
    const e = nuevoEstadoEspectro();
    avanzarBarras(e, niveles(-10), 3.6, 0);
    expect(e.nivelBarra[0]).toBe(-10);
    expect(e.nivelPico[0]).toBe(-10);
    const tics = [];
    for (let t = 150; t <= 1500; t += 150) {
      avanzarBarras(e, null, 3.6, t);
      tics.push([t, e.nivelBarra[0], e.nivelPico[0]]);
    }
    expect(tics[0][1]).toBeCloseTo(-13.6);
    // held while now has not passed 900 ms
    for (const [t, , pico] of tics.filter(([t]) => t <= 900)) expect(pico, `t=${t}`).toBe(-10);
    expect(tics.find(([t]) => t === 1050)[2]).toBeCloseTo(-13.6);
    for (const [, barra, pico] of tics) expect(pico).toBeGreaterThanOrEqual(barra);
  });

  test('los niveles se limitan a −90..0 y lo ilegible es el piso', () => {
    const e = nuevoEstadoEspectro();
    avanzarBarras(e, [12, -200, 'x', null, ...niveles(-90).slice(4)], 1.8, 0);
    expect(e.nivelBarra.slice(0, 4)).toEqual([0, -90, -90, 0]);
  });
});

describe('segmentos', () => {
  test.each([
    [-90, 0], [-86.26, 0], [-86.25, 1], [-45, 12], [-3.76, 22], [-3.75, 23], [-0.01, 23], [0, 24],
  ])('%j dB enciende %i', (db, n) => expect(segmentosEncendidos(db)).toBe(n));

  test('colores por altura', () => {
    expect([0, 17, 18, 21, 22, 23].map(colorSegmento)).toEqual(
      ['#35c77b', '#35c77b', '#e3bc35', '#e3bc35', '#ef5350', '#ef5350']);
  });

  test('etiquetas de una banda de cada tres', () => {
    expect(frecuenciasEspectro.filter((_, b) => b % 3 === 0).map(etiquetaEspectro)).toEqual(
      ['20', '40', '80', '160', '315', '630', '1.25k', '2.5k', '5k', '10k', '20k']);
  });
});

describe('lecturaMedidas', () => {
  test('en silencio: −∞ en INPUT y OUTPUT, 0.0 dB en las ganancias y las bandas', () => {
    const { medidas, bandas } = lecturaMedidas([-120, -3, -5, -2, -120, -1, -2, -3, -4, -5]);
    expect(medidas.map((m) => m.texto)).toEqual(['−∞', '0.0 dB', '0.0 dB', '0.0 dB', '−∞']);
    expect(medidas.map((m) => m.alto)).toEqual([0, 0, 0, 0, 0]);
    expect(bandas.map((b) => b.texto)).toEqual(new Array(5).fill('0.0 dB'));
  });

  test('con señal: signo, un decimal y alturas', () => {
    const { medidas, bandas } = lecturaMedidas([-6, 6, -4.5, -0.25, -0.5, 0, -9, -18, -36, -1]);
    expect(medidas.map((m) => m.texto)).toEqual(['-6.0 dB', '+6.0 dB', '-4.5 dB', '-0.3 dB', '-0.5 dB']);
    expect(medidas[0].alto).toBeCloseTo(90);
    expect(medidas[1].alto).toBeCloseTo(100 / 3);
    expect(medidas[4].alto).toBeCloseTo(99.1667, 3);
    expect(bandas.map((b) => b.alto)).toEqual([0, 50, 100, 100, 100 / 18]);
  });

  test('una entrada viva con salida en silencio no es silencio; las alturas quedan en 0..100', () => {
    const { medidas } = lecturaMedidas([3, 20, 0, 0, -120, 0, 0, 0, 0, 0]);
    expect(medidas[0]).toEqual({ texto: '+3.0 dB', alto: 100 });
    expect(medidas[1].alto).toBe(100);
    expect(medidas[4]).toEqual({ texto: '−∞', alto: 0 });
  });
});
