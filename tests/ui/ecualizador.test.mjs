// The equaliser in the real window: set in its dialog (30 bands, the 1 kHz band raised), the
// program killed, and at the next start the native side already holds it before anything plays:
// the first sound of a tone on MASTER, recorded on a sink of the test's own, comes out raised.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import path from 'node:path';
import { abrirVentana, esperarQue, prepararEscritorio } from './ventana.mjs';
import { crearSumidero, nivelFrecuenciaDb, tramosDeSonido, generarTono } from './sonido.mjs';
import { capturaEstable } from './capturas.mjs';

const entorno = prepararEscritorio('corvalo-ecualizador-');

const eqGuardado = async (v) => (await v.sesion())?.eq ?? null;


test('el ecualizador guardado vale en MASTER desde el primer sonido después de reiniciar', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  const tono = path.join(entorno.tmp, 'tono_1k.wav');
  await generarTono(tono, 6, 1000, { volumen: 0.25, tasa: 48000, bits: 16 });
  const usuario = path.join(entorno.tmp, 'dj');
  const sumidero = await crearSumidero('corvalo_eq_ventana');

  let v = await abrirVentana({ usuario });
  try {
    await v.esperarSalidas(sumidero.id);
    await v.evaluar(() => {
      document.getElementById('btnEqMaster').click();
      const modo = document.getElementById('eqModo');
      modo.value = '30';
      modo.dispatchEvent(new Event('change'));
      document.getElementById('eqActivo').click();
      // 1 kHz is band 16 of 30; a drag reports every value on its way.
      const mil = document.querySelectorAll('#eqBandas .eq-slider-vertical')[16];
      for (const valor of ['2', '4', '6']) {
        mil.value = valor;
        mil.dispatchEvent(new Event('input', { bubbles: true }));
      }
    });
    const guardado = await esperarQue(async () => {
      const eq = await eqGuardado(v);
      return eq?.activo === true && eq.bandas30[16] === 6 && eq;
    }, { descripcion: 'el ecualizador guardado' });
    assert.equal(guardado.modo, 30);
    await capturaEstable(v, 'ventana-ecualizador-30-bandas.png');
    assert.deepEqual(await v.evaluar(() => [
      document.querySelectorAll('#eqBandas .eq-slider-value')[16].textContent,
      document.querySelectorAll('#eqBandas .eq-band-label')[16].textContent,
      document.getElementById('btnEqMaster').classList.contains('active'),
    ]), ['6.0', '1k', true]);
    await v.matar();

    v = await abrirVentana({ usuario });
    await v.esperarSalidas(sumidero.id);
    // Nothing of the page is touched: the restore alone sent the stored equaliser.
    const desde = sumidero.marca();
    await v.evaluar((ruta, id) => window.__CORVALO__.invocar('audio_cargar_reproducir', {
      reproductor: 'master', ruta, dispositivoId: id, volumen: 1,
    }), tono, sumidero.id);
    const [tramo] = await sumidero.esperar((m) => {
      const tramos = tramosDeSonido(m, sumidero.frecuencia);
      return tramos.length > 0 && tramos[0].fin - tramos[0].inicio > 0.5 && tramos;
    }, { desde, plazo: 20000 });
    // The first 100 ms of sound after the filters' first 20 ms: already 6 dB over the file's −12 dBFS.
    const inicio = Math.round((tramo.inicio + 0.02) * sumidero.frecuencia);
    const m = sumidero.desde(desde).subarray(inicio * 2, (inicio + 4800) * 2);
    const nivel = nivelFrecuenciaDb(m, 1000, sumidero.frecuencia);
    assert.ok(Math.abs(nivel - (-12.04 + 6)) < 0.3, `1 kHz al empezar: ${nivel.toFixed(2)} dBFS`);
    assert.equal(await v.evaluar(() => document.getElementById('btnEqMaster').classList.contains('active')), true);
  } finally {
    await v.cerrar();
    await sumidero.quitar();
  }
});
