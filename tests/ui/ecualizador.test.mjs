// The equaliser in the real window: set in its dialog (30 bands, the 1 kHz band raised), the
// program killed, and at the next start the native side already holds it before anything plays:
// the first sound of a tone on MASTER, recorded on a sink of the test's own, comes out raised.
// And a change made in the dialog while MASTER is paused is what sounds from the first samples
// after Play.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { abrirVentana, esperarQue, finDeErrores, prepararEscritorio } from './ventana.mjs';
import { crearReferencia, crearSumidero, nivelFrecuenciaDb, picoDb, tramosDeSonido, generarTono } from './sonido.mjs';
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
  // The first stretch and its level are read on the recording without the server's own breaks.
  const referencia = await crearReferencia('corvalo_eq_ventana_ref');
  const sumidero = await crearSumidero('corvalo_eq_ventana', { referencia });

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
    }, { desde, plazo: 20000, detalle: () => finDeErrores(v.errores) });
    // The first 100 ms of sound after the filters' first 20 ms: already 6 dB over the file's −12 dBFS.
    const inicio = Math.round((tramo.inicio + 0.02) * sumidero.frecuencia);
    const m = sumidero.desde(desde).subarray(inicio * 2, (inicio + 4800) * 2);
    const nivel = nivelFrecuenciaDb(m, 1000, sumidero.frecuencia);
    assert.ok(Math.abs(nivel - (-12.04 + 6)) < 0.3, `1 kHz al empezar: ${nivel.toFixed(2)} dBFS`);
    assert.equal(await v.evaluar(() => document.getElementById('btnEqMaster').classList.contains('active')), true);
  } finally {
    await v.cerrar();
    await sumidero.quitar();
    await referencia.quitar();
  }
});

// Each case: the equaliser as it plays before the pause, the change made in the dialog while
// paused, and the levels of a −8 dBFS square wave before and after it.
const CAMBIOS_EN_PAUSA = [
  { nombre: 'apagado', antes: { activo: true, preamp: 6 }, despues: { activo: false, preamp: 6 }, viejoDb: -2, nuevoDb: -8 },
  { nombre: 'preamp −12 dB', antes: { activo: true, preamp: 0 }, despues: { activo: true, preamp: -12 }, viejoDb: -8, nuevoDb: -20 },
];

// The dialog's switch and preamp brought to `ajuste`, as the DJ moves them.
function ponerEq(v, ajuste) {
  return v.evaluar(({ activo, preamp }) => {
    const interruptor = document.getElementById('eqActivo');
    if (interruptor.checked !== activo) interruptor.click();
    const p = document.getElementById('eqPreamp');
    if (Number(p.value) !== preamp) {
      p.value = String(preamp);
      p.dispatchEvent(new Event('input'));
    }
  }, ajuste);
}

const segundos = (s, m) => m.length / s.canales / s.frecuencia;

test('un cambio del ecualizador hecho con MASTER en pausa suena desde las primeras muestras tras Play', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  // A square wave: every sample at the level, so a few samples of the old setting show in the peak.
  // 44.1 kHz, as most music: the player converts it to the sink's 48 kHz.
  const tono = path.join(entorno.tmp, 'Cuadrada.wav');
  await generarTono(tono, 120, 100, { db: -8, forma: 'square' });
  const lista = path.join(entorno.tmp, 'pausa.m3u8');
  await fs.writeFile(lista, ['#EXTM3U', '#EXTINF:120,Cuadrada', tono].join('\n'), 'utf8');
  // The levels and the stretch after Play are read on the recording without the server's own
  // breaks; the pause is silence of the program's that none of them has, and stays.
  const referencia = await crearReferencia('corvalo_eq_pausa_ref');
  const sumidero = await crearSumidero('corvalo_eq_pausa', { referencia });
  const v = await abrirVentana({ usuario: path.join(entorno.tmp, 'dj-pausa') });
  const detalle = () => finDeErrores(v.errores);
  try {
    await v.esperarSalidas(sumidero.id);
    await v.evaluar((id) => {
      const salida = document.getElementById('masterDevice');
      salida.value = id;
      salida.dispatchEvent(new Event('change'));
      const volumen = document.getElementById('volume');
      volumen.value = '100';
      volumen.dispatchEvent(new Event('input'));
    }, sumidero.id);
    await v.evaluar(() => {
      document.getElementById('btnListaAcciones').click();
      document.getElementById('btnAbrirLista').click();
    });
    await v.elegirRuta('^Abrir lista LIVE$', lista);
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 1);
    await v.evaluar(() => document.getElementById('btnEqMaster').click());
    await v.evaluar(() => document.getElementById('btnPlay').click());
    await v.esperar(() => document.getElementById('btnPlay').textContent === '⏸');

    for (const caso of CAMBIOS_EN_PAUSA) {
      // Playing with the setting before the change, heard at its level.
      await ponerEq(v, caso.antes);
      const sonando = sumidero.marca();
      await sumidero.esperar((m) => {
        if (segundos(sumidero, m) < 0.25) return false;
        const ultimo = m.subarray(m.length - Math.round(0.1 * sumidero.frecuencia) * sumidero.canales);
        return Math.abs(picoDb(ultimo) - caso.viejoDb) < 2;
      }, { desde: sonando, plazo: 10000, detalle });

      // Paused: silence recorded; the change made in the dialog and stored; some more silence.
      await v.evaluar(() => document.getElementById('btnPlay').click());
      await v.esperar(() => document.getElementById('btnPlay').textContent === '▶');
      const pausa = sumidero.marca();
      await sumidero.esperar((m) => segundos(sumidero, m) > 0.3
        && tramosDeSonido(m.subarray(Math.round(0.2 * sumidero.frecuencia) * sumidero.canales)).length === 0,
      { desde: pausa, plazo: 10000, detalle });
      await ponerEq(v, caso.despues);
      await esperarQue(async () => {
        const eq = (await v.sesion())?.eq;
        return eq?.activo === caso.despues.activo && eq.preamp === caso.despues.preamp;
      }, { descripcion: `el ecualizador guardado (${caso.nombre})` });
      const quieto = sumidero.marca();
      await sumidero.esperar((m) => segundos(sumidero, m) > 0.5, { desde: quieto, plazo: 10000, detalle });

      const desde = sumidero.marca();
      await v.evaluar(() => document.getElementById('btnPlay').click());
      const [tramo] = await sumidero.esperar((m) => {
        const tramos = tramosDeSonido(m);
        return tramos.length > 0 && tramos[0].fin - tramos[0].inicio > 0.4 && tramos;
      }, { desde, plazo: 10000, detalle });
      const m = sumidero.desde(desde);
      const trozo = (de, a) => m.subarray(Math.round((tramo.inicio + de) * sumidero.frecuencia) * sumidero.canales,
        Math.round((tramo.inicio + a) * sumidero.frecuencia) * sumidero.canales);
      // The first 30 ms from the window where the sound comes back: already the new level (the
      // square's edges ring by about 1.5 dB through the rate conversion), nothing of the old.
      const primeros = picoDb(trozo(0, 0.03));
      assert.ok(primeros < caso.nuevoDb + 3 && primeros > caso.nuevoDb - 3,
        `${caso.nombre}: pico de los primeros 30 ms tras Play ${primeros.toFixed(2)} dBFS; antes ${caso.viejoDb}, ahora ${caso.nuevoDb}`);
      const despues = picoDb(trozo(0.1, 0.4));
      assert.ok(Math.abs(despues - caso.nuevoDb) < 2, `${caso.nombre}: ${despues.toFixed(2)} dBFS más tarde`);
    }
  } finally {
    await v.cerrar();
    await sumidero.quitar();
    await referencia.quitar();
  }
});
