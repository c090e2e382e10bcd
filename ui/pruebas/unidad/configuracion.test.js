import { describe, expect, test } from 'vitest';
import { elegirDispositivos, textoDetectadas, textoDispositivo } from '../../src/configuracion.js';

const d = (id, esDefault = false) => ({ id, nombre: `Salida ${id}`, default: esDefault });

describe('elegirDispositivos', () => {
  test.each([
    { caso: 'ninguno listado', lista: [], esperado: { master: null, cue: null } },
    { caso: 'uno, el predeterminado: ambos lo muestran', lista: [d('a', true)], esperado: { master: 'a', cue: 'a' } },
    { caso: 'tres, el segundo predeterminado', lista: [d('a'), d('b', true), d('c')], esperado: { master: 'b', cue: 'a' } },
    { caso: 'tres, ninguno predeterminado', lista: [d('a'), d('b'), d('c')], esperado: { master: 'a', cue: 'b' } },
    {
      caso: 'guardados listados ganan a la preselección',
      lista: [d('a', true), d('b'), d('c')],
      previo: { guardadoMaster: 'c', guardadoCue: 'c' },
      esperado: { master: 'c', cue: 'c' },
    },
    {
      caso: 'un guardado que ya no está deja la preselección',
      lista: [d('a'), d('b', true)],
      previo: { guardadoMaster: 'x', guardadoCue: 'b' },
      esperado: { master: 'b', cue: 'b' },
    },
    {
      caso: 'lo que mostraba antes gana al guardado',
      lista: [d('a', true), d('b'), d('c')],
      previo: { anteriorMaster: 'b', anteriorCue: 'c', guardadoMaster: 'a', guardadoCue: 'a' },
      esperado: { master: 'b', cue: 'c' },
    },
    {
      caso: 'un anterior desaparecido cae al guardado, luego a la preselección',
      lista: [d('a', true), d('b'), d('c')],
      previo: { anteriorMaster: 'z', anteriorCue: 'y', guardadoMaster: 'c', guardadoCue: 'w' },
      esperado: { master: 'c', cue: 'b' },
    },
    {
      caso: 'un select vacío (primer listado) no cuenta como elección',
      lista: [d('a'), d('b', true)],
      previo: { anteriorMaster: '', anteriorCue: '' },
      esperado: { master: 'b', cue: 'a' },
    },
  ])('$caso', ({ lista, previo, esperado }) => {
    expect(elegirDispositivos(lista, previo)).toEqual(esperado);
  });
});

describe('textos de las salidas', () => {
  test('la opción marca el predeterminado', () => {
    expect(textoDispositivo(d('a', true))).toBe('Salida a (Predeterminado)');
    expect(textoDispositivo(d('b'))).toBe('Salida b');
  });

  test.each([
    [1, 'El sistema detectó 1 salida. Seleccioná CUE y MASTER.'],
    [3, 'El sistema detectó 3 salidas. Seleccioná CUE y MASTER.'],
  ])('%i salidas', (n, texto) => {
    expect(textoDetectadas(n)).toBe(texto);
  });
});
