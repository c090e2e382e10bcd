// The processor in the real window: the limiter's ceiling set in its dialog, the program killed,
// and at the next start MASTER already plays at that ceiling before anything of the page is
// touched; then the dialog's meters and spectrum follow the tone in WebKit.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import path from 'node:path';
import { abrirVentana, esperarQue, finDeErrores, prepararEscritorio } from './ventana.mjs';
import { crearReferencia, crearSumidero, nivelFrecuenciaDb, tramosDeSonido, generarTono } from './sonido.mjs';
import { capturaEstable } from './capturas.mjs';

const entorno = prepararEscritorio('corvalo-procesador-');

const dspGuardado = async (v) => (await v.sesion())?.dsp ?? null;


test('el techo del limitador guardado vale desde el primer sonido después de reiniciar; medidores y espectro lo muestran', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  // 1 kHz at 0.7 of full scale (−3.1 dBFS), well above a −6 dB ceiling.
  const tono = path.join(entorno.tmp, 'tono_1k.wav');
  await generarTono(tono, 30, 1000, { volumen: 0.7, tasa: 48000, bits: 16 });
  const usuario = path.join(entorno.tmp, 'dj');
  // The first stretch and its level are read on the recording without the server's own breaks.
  const referencia = await crearReferencia('corvalo_dsp_ventana_ref');
  const sumidero = await crearSumidero('corvalo_dsp_ventana', { referencia });

  let v = await abrirVentana({ usuario });
  try {
    await v.esperarSalidas(sumidero.id);
    await v.evaluar(() => {
      document.querySelector('.rack-button[data-procesador="limiter"]').click();
      const techo = document.querySelector('#processorControles input[data-clave="limiterCeiling"]');
      for (const valor of ['-2', '-4', '-6']) {
        techo.value = valor;
        techo.dispatchEvent(new Event('input', { bubbles: true }));
      }
    });
    await esperarQue(async () => (await dspGuardado(v))?.limiterCeiling === -6, { descripcion: 'el techo guardado' });
    assert.equal(await v.evaluar(() => document.querySelector('#processorControles .processor-control-value').textContent), '-6.0 dB');
    await v.matar();

    v = await abrirVentana({ usuario });
    await v.esperarSalidas(sumidero.id);
    const desde = sumidero.marca();
    await v.evaluar((ruta, id) => window.__CORVALO__.invocar('audio_cargar_reproducir', {
      reproductor: 'master', ruta, dispositivoId: id, volumen: 1,
    }), tono, sumidero.id);
    const [tramo] = await sumidero.esperar((m) => {
      const tramos = tramosDeSonido(m, sumidero.frecuencia);
      return tramos.length > 0 && tramos[0].fin - tramos[0].inicio > 0.5 && tramos;
    }, { desde, plazo: 20000, detalle: () => finDeErrores(v.errores) });
    const inicio = Math.round((tramo.inicio + 0.02) * sumidero.frecuencia);
    const nivel = nivelFrecuenciaDb(sumidero.desde(desde).subarray(inicio * 2, (inicio + 4800) * 2), 1000, sumidero.frecuencia);
    assert.ok(Math.abs(nivel - -6) < 0.3, `1 kHz al empezar: ${nivel.toFixed(2)} dBFS`);

    // The dialog in WebKit: OUTPUT at the ceiling, LIMIT taking off the rest, the 1 kHz bar highest.
    await v.evaluar(() => {
      document.querySelector('.rack-button[data-procesador="comp"]').click();
      document.getElementById('spectrumOn').click();
    });
    await v.esperar(() => {
      const textos = [...document.querySelectorAll('#dspMedidas output')].map((o) => o.textContent);
      return textos[4] === '-6.0 dB' && textos[3] === '-2.9 dB';
    }, { plazo: 15000, descripcion: 'OUTPUT −6.0 dB y LIMIT −2.9 dB' });
    const barras = await v.esperar(() => {
      const lienzo = document.getElementById('spectrumCanvas');
      const d = lienzo.getContext('2d').getImageData(0, 0, lienzo.width, lienzo.height).data;
      const encendidos = Array.from({ length: 31 }, (_, b) => {
        let n = 0;
        for (let s = 0; s < 24; s += 1) {
          const i = ((149 - 6 * s + 2) * lienzo.width + Math.round(36 + b * 18.6 + 7)) * 4;
          if (Math.abs(d[i] - 0x20) + Math.abs(d[i + 1] - 0x2c) + Math.abs(d[i + 2] - 0x35) > 12) n += 1;
        }
        return n;
      });
      return Math.max(...encendidos) >= 18 && encendidos;
    }, { plazo: 15000, descripcion: 'las barras del espectro' });
    assert.equal(barras.indexOf(Math.max(...barras)), 17, barras.join(' '));
    await capturaEstable(v, 'ventana-procesador-espectro.png');
  } finally {
    await v.cerrar();
    await sumidero.quitar();
    await referencia.quitar();
  }
});
