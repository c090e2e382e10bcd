import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// A LED as far as the ease looks at it: its classes and its data attributes.
function led(...clases) {
  const c = new Set(clases);
  return {
    dataset: {},
    classList: {
      contains: (x) => c.has(x),
      toggle: (x, si) => { if (si) c.add(x); else c.delete(x); },
    },
  };
}

async function modulo() {
  vi.resetModules();
  return import('../../src/leds_suavizados.js');
}

// Lets the current turn end (its microtasks run), as between two meter ticks.
const finDeTurno = () => Promise.resolve();

describe('suavizado de los LED del vúmetro', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] }));
  afterEach(() => vi.useRealTimers());

  test('un cambio marca el aspecto anterior y la marca se va a los 45 ms, no antes', async () => {
    const { cambiarLed } = await modulo();
    const l = led();
    cambiarLed(l, 'encendido', true);
    expect(l.dataset.desde).toBe('apagado');
    vi.advanceTimersByTime(43);
    expect(l.dataset.desde).toBe('apagado');
    vi.advanceTimersByTime(2);
    expect(l.dataset.desde).toBeUndefined();
  });

  test('encendido y marcado como pico en el mismo turno va de apagado a pico; de vuelta a su aspecto, sin marca', async () => {
    const { cambiarLed } = await modulo();
    const l = led();
    cambiarLed(l, 'encendido', true);
    cambiarLed(l, 'peak-hold', true);
    expect(l.dataset.desde).toBe('apagado');
    const otro = led('encendido');
    cambiarLed(otro, 'encendido', false);
    cambiarLed(otro, 'encendido', true);
    expect(otro.dataset.desde).toBeUndefined();
  });

  test('un cambio en un turno siguiente suaviza desde el aspecto de entonces y con su propio plazo', async () => {
    const { cambiarLed } = await modulo();
    const l = led();
    cambiarLed(l, 'encendido', true);
    await finDeTurno();
    vi.advanceTimersByTime(30);
    cambiarLed(l, 'peak-hold', true);
    expect(l.dataset.desde).toBe('encendido');
    vi.advanceTimersByTime(20);
    expect(l.dataset.desde).toBe('encendido');
    vi.advanceTimersByTime(25);
    expect(l.dataset.desde).toBeUndefined();
  });

  test('una clase que no cambia el aspecto no corta el suavizado en curso', async () => {
    const { cambiarLed } = await modulo();
    const l = led();
    cambiarLed(l, 'peak-hold', true);
    await finDeTurno();
    cambiarLed(l, 'encendido', true);
    expect(l.dataset.desde).toBe('apagado');
  });
});
