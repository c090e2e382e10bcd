import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

async function modulo() {
  vi.resetModules();
  return import('../../src/sondeos.js');
}

// The turn of the page's script a run belongs to: runs started by one timer callback share it.
let turno = 0;
let cambioPedido = false;
function turnoActual() {
  if (!cambioPedido) {
    cambioPedido = true;
    queueMicrotask(() => { turno += 1; cambioPedido = false; });
  }
  return turno;
}

// A poll that records the moment and the turn of each run and answers when the test says so.
function sondeo(nombre, registro) {
  const pendientes = [];
  const f = () => new Promise((resolver) => {
    registro.push([nombre, Date.now(), turnoActual()]);
    pendientes.push(resolver);
  });
  f.responder = () => pendientes.splice(0).forEach((r) => r());
  return f;
}

const momentos = (registro, nombre) => registro.filter(([n]) => n === nombre).map(([, t]) => t);

describe('sondeos periódicos', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'Date'], now: 0 }));
  afterEach(() => vi.useRealTimers());

  test('cada sondeo corre a su periodo; los que tocan juntos salen en el mismo turno, en el orden de registro', async () => {
    const { registrarSondeo } = await modulo();
    const registro = [];
    const polls = [['espectro', 150], ['medidas', 150], ['vu', 50], ['estado', 200]]
      .map(([n, p]) => { const s = sondeo(n, registro); registrarSondeo(s, p); return s; });
    for (let t = 0; t < 600; t += 50) {
      await vi.advanceTimersByTimeAsync(50);
      polls.forEach((s) => s.responder());
      await vi.advanceTimersByTimeAsync(0);
    }
    expect(momentos(registro, 'vu')).toEqual([50, 100, 150, 200, 250, 300, 350, 400, 450, 500, 550, 600]);
    expect(momentos(registro, 'espectro')).toEqual([150, 300, 450, 600]);
    expect(momentos(registro, 'medidas')).toEqual([150, 300, 450, 600]);
    expect(momentos(registro, 'estado')).toEqual([200, 400, 600]);
    const juntos = registro.filter(([, t]) => t === 600);
    expect(juntos.map(([n]) => n)).toEqual(['espectro', 'medidas', 'vu', 'estado']);
    expect(new Set(juntos.map(([, , turnoDeLaVuelta]) => turnoDeLaVuelta)).size).toBe(1);
  });

  test('un sondeo sin respuesta salta sus pasos sin retener a los demás, y sigue tras responder o fallar', async () => {
    const { registrarSondeo } = await modulo();
    const registro = [];
    const lento = sondeo('estado', registro);
    const vu = sondeo('vu', registro);
    registrarSondeo(lento, 200);
    registrarSondeo(vu, 50);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    for (let t = 0; t < 1000; t += 50) {
      await vi.advanceTimersByTimeAsync(50);
      vu.responder();
    }
    expect(momentos(registro, 'estado')).toEqual([200]);
    expect(momentos(registro, 'vu')).toHaveLength(20);
    lento.responder();
    await vi.advanceTimersByTimeAsync(200);
    expect(momentos(registro, 'estado')).toEqual([200, 1200]);

    let veces = 0;
    registrarSondeo(() => { veces += 1; throw new Error('caído'); }, 100);
    await vi.advanceTimersByTimeAsync(400);
    expect(veces).toBe(4);
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });

  test('una tarea del reloj que falla no detiene a las demás de su paso', async () => {
    vi.resetModules();
    const { cadaPeriodo } = await import('../../src/reloj.js');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const hechas = [];
    cadaPeriodo(() => { hechas.push('primera'); throw new Error('caída'); }, 100);
    cadaPeriodo(() => hechas.push('segunda'), 100);
    await vi.advanceTimersByTimeAsync(200);
    expect(hechas).toEqual(['primera', 'segunda', 'primera', 'segunda']);
    expect(error).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });
});
