import { beforeEach, describe, expect, test } from 'vitest';
import {
  argumentosDsp, controlesBanda, dsp, dspPorDefecto, restaurarDsp, tablaProcesadores, textoValor,
} from '../../src/procesador.js';

beforeEach(() => restaurarDsp({}));

describe('dspPorDefecto', () => {
  test('claves en el orden del registro, con sus valores iniciales', () => {
    const bandas = [0, 1, 2, 3, 4].flatMap((k) => [
      [`mb${k}On`, 1], [`mb${k}Threshold`, -18], [`mb${k}Ratio`, 2], [`mb${k}Attack`, 20], [`mb${k}Release`, 200], [`mb${k}Gain`, 0],
    ]);
    expect(Object.entries(dspPorDefecto)).toEqual([
      ['mbActivo', false], ...bandas,
      ['agcActivo', false], ['agcObjetivo', -20], ['agcMax', 6], ['agcMin', -12], ['agcRecuperacion', 3000], ['agcGate', -45],
      ['compActivo', false], ['compThreshold', -18], ['compRatio', 2.5], ['compAttack', 15], ['compRelease', 180], ['compMakeup', 0],
      ['limiterActivo', true], ['limiterCeiling', -0.5], ['limiterRelease', 80],
      ['exciterActivo', false], ['exciterAmount', 12], ['exciterFreq', 6000],
      ['stereoActivo', false], ['stereoWidth', 100],
      ['hpfActivo', false], ['hpfHz', 30],
      ['monoBassActivo', false], ['monoBassHz', 120],
    ]);
  });
});

describe('restaurarDsp', () => {
  test('un registro viejo sin bandas toma las bandas iniciales; las claves extra se quedan', () => {
    restaurarDsp({ compActivo: true, compRatio: 15, otraVersion: 'x' });
    expect(dsp.mb3Threshold).toBe(-18);
    expect(dsp.compActivo).toBe(true);
    expect(dsp.compRatio).toBe(15);
    expect(dsp.otraVersion).toBe('x');
    expect(Object.keys(dsp).slice(0, Object.keys(dspPorDefecto).length)).toEqual(Object.keys(dspPorDefecto));
  });

  test('los valores guardados pasan sin reparar', () => {
    restaurarDsp({ hpfHz: 'abc', agcMax: -50 });
    expect(dsp.hpfHz).toBe('abc');
    expect(dsp.agcMax).toBe(-50);
  });

  test('reemplaza el registro entero: una clave extra anterior no sobrevive a otro registro', () => {
    restaurarDsp({ extra: 1 });
    restaurarDsp({ compActivo: true });
    expect(Object.hasOwn(dsp, 'extra')).toBe(false);
  });

  test.each([[null], ['texto'], [3], [[1, 2]]])('%j se ignora', (guardado) => {
    restaurarDsp({ compActivo: true });
    restaurarDsp(guardado);
    expect(dsp.compActivo).toBe(true);
  });
});

describe('argumentosDsp', () => {
  test('los 26 argumentos en orden, con las claves renombradas', () => {
    const args = argumentosDsp({ ...dspPorDefecto });
    expect(Object.keys(args)).toEqual([
      'mbActivo', 'mbBandas', 'agcActivo', 'agcObjetivo', 'agcMax', 'agcMin', 'agcRecuperacion', 'agcGate',
      'compActivo', 'compThresholdDb', 'compRatio', 'compAttackMs', 'compReleaseMs', 'compMakeupDb',
      'limiterActivo', 'limiterCeilingDb', 'limiterReleaseMs', 'hpfActivo', 'hpfHz',
      'exciterActivo', 'exciterAmount', 'exciterFreqHz', 'stereoActivo', 'stereoWidth', 'monoBassActivo', 'monoBassHz',
    ]);
    expect(args).toMatchObject({
      compThresholdDb: -18, compRatio: 2.5, compAttackMs: 15, compReleaseMs: 180, compMakeupDb: 0,
      limiterActivo: true, limiterCeilingDb: -0.5, limiterReleaseMs: 80, exciterAmount: 0.12, exciterFreqHz: 6000,
      stereoWidth: 1, monoBassHz: 120, hpfHz: 30,
    });
    expect(args.mbBandas).toEqual(new Array(5).fill([1, -18, 2, 20, 200, 0]));
  });

  test.each([
    ['exciterAmount', 35, 'exciterAmount', 0.35],
    ['stereoWidth', 150, 'stereoWidth', 1.5],
    ['stereoWidth', 0, 'stereoWidth', 0],
    ['compRatio', 15, 'compRatio', 15],
    ['compRatio', '3', 'compRatio', 3],
    ['compActivo', 1, 'compActivo', true],
  ])('%s = %j se envía como %s = %j', (clave, valor, argumento, enviado) => {
    expect(argumentosDsp({ ...dspPorDefecto, [clave]: valor })[argumento]).toBe(enviado);
  });

  test('cada banda lleva sus seis valores y un valor que no es número llega como null', () => {
    const args = argumentosDsp({ ...dspPorDefecto, mb2On: 0, mb2Gain: 3, mb4Ratio: 'x' });
    expect(args.mbBandas[2]).toEqual([0, -18, 2, 20, 200, 3]);
    expect(JSON.parse(JSON.stringify(args)).mbBandas[4][2]).toBeNull();
  });
});

describe('controles', () => {
  const formatos = [
    ['comp', 'compRatio', 2.5, '2.5:1'],
    ['comp', 'compRatio', 10, '10.0:1'],
    ['comp', 'compThreshold', -18, '-18 dB'],
    ['exciter', 'exciterFreq', 6000, '6.0 kHz'],
    ['exciter', 'exciterFreq', 12000, '12.0 kHz'],
    ['exciter', 'exciterAmount', 12, '12 %'],
    ['limiter', 'limiterCeiling', -0.5, '-0.5 dB'],
    ['limiter', 'limiterCeiling', 0, '0.0 dB'],
    ['agc', 'agcRecuperacion', 10000, '10000 ms'],
    ['agc', 'agcObjetivo', -20, '-20 dBFS'],
    ['stereo', 'stereoWidth', 100, '100 %'],
  ];
  test.each(formatos)('%s %s %j se muestra como %s', (proc, clave, valor, texto) => {
    const d = tablaProcesadores[proc].controles.find((c) => c.clave === clave);
    expect(textoValor(d, valor)).toBe(texto);
  });

  test('la banda k lleva sus seis claves y sus textos', () => {
    const controles = controlesBanda(3);
    expect(controles.map((c) => c.clave)).toEqual(['mb3On', 'mb3Threshold', 'mb3Ratio', 'mb3Attack', 'mb3Release', 'mb3Gain']);
    expect(controles.map((c) => textoValor(c, dspPorDefecto[c.clave]))).toEqual(['1', '-18 dB', '2:1', '20 ms', '200 ms', '0 dB']);
  });

  test('cada control tiene su valor inicial dentro de su rango', () => {
    const todos = [...Object.values(tablaProcesadores).flatMap((p) => p.controles), ...controlesBanda(0)];
    for (const c of todos) {
      expect(dspPorDefecto[c.clave], c.clave).toBeGreaterThanOrEqual(c.min);
      expect(dspPorDefecto[c.clave], c.clave).toBeLessThanOrEqual(c.max);
    }
  });
});
