// The VU meter in the real window: a look chosen in its menu survives a kill and a restart, and in
// WebKit the LEDs light for a tone played on MASTER; a picture of each look with the tone playing.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import path from 'node:path';
import { abrirVentana, prepararEscritorio } from './ventana.mjs';
import { crearSumidero, generarTono } from './sonido.mjs';
import { capturaEstable } from './capturas.mjs';

const entorno = prepararEscritorio('corvalo-vumetro-');

function elegir(v, id, valor) {
  return v.evaluar((i, x) => {
    const select = document.getElementById(i);
    select.value = x;
    select.dispatchEvent(new Event('change'));
  }, id, valor);
}

const columnas = (v) => v.evaluar(() => [...document.querySelectorAll('.master-meter .meter-track')].map((pista) => {
  const leds = [...pista.querySelectorAll('.vu-led')];
  return {
    leds: leds.length,
    encendidos: leds.filter((l) => l.classList.contains('encendido')).length,
    pico: leds.findIndex((l) => l.classList.contains('peak-hold')),
    ancho: leds[0] ? Math.round(leds[0].getBoundingClientRect().width) : null,
  };
}));

test('el aspecto elegido vuelve tras reiniciar y los LED siguen a un tono en MASTER', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  // −6 dBFS: 90 % of the meter; with 16 LEDs 14 lit and LED 14 marked.
  const tono = path.join(entorno.tmp, 'tono.wav');
  await generarTono(tono, 60, 1000, { volumen: 0.5, tasa: 48000, bits: 16 });
  const usuario = path.join(entorno.tmp, 'dj');
  const sumidero = await crearSumidero('corvalo_vu_ventana');

  let v = await abrirVentana({ usuario });
  try {
    await v.evaluar(() => document.getElementById('btnVuOpciones').click());
    await elegir(v, 'vuEstilo', 'redondos');
    await elegir(v, 'vuSegmentos', '16');
    assert.deepEqual((await columnas(v)).map((c) => c.leds), [16, 16]);
    await v.matar();

    v = await abrirVentana({ usuario });
    assert.deepEqual(await v.evaluar(() => [
      document.querySelector('.master-meter').dataset.vuEstilo,
      document.getElementById('vuEstilo').value,
      document.getElementById('vuSegmentos').value,
    ]), ['redondos', 'redondos', '16']);
    const [izquierda] = await columnas(v);
    assert.equal(izquierda.leds, 16);
    assert.ok(izquierda.ancho <= 12, `LED redondo de ${izquierda.ancho} px`);

    await v.evaluar((ruta, id) => window.__CORVALO__.invocar('audio_cargar_reproducir', {
      reproductor: 'master', ruta, dispositivoId: id, volumen: 1,
    }), tono, sumidero.id);
    await v.esperar(() => [...document.querySelectorAll('.master-meter .meter-track')].every((pista) => {
      const leds = [...pista.querySelectorAll('.vu-led')];
      return leds.filter((l) => l.classList.contains('encendido')).length === 14
        && leds.findIndex((l) => l.classList.contains('peak-hold')) === 14;
    }), { plazo: 15000, descripcion: '14 LED encendidos y el 14 marcado' });

    for (const [estilo, segmentos] of [['redondos', '16'], ['cuadrados', '24'], ['barras', '24']]) {
      await elegir(v, 'vuEstilo', estilo);
      await elegir(v, 'vuSegmentos', segmentos);
      if (estilo === 'barras') {
        await v.esperar(() => Math.abs(parseFloat(document.getElementById('vuLeft').style.height) - 90) < 0.5,
          { descripcion: 'la barra al 90 %' });
      } else {
        await v.esperar((n) => [...document.querySelectorAll('.master-meter .meter-track')].every((pista) =>
          pista.querySelectorAll('.vu-led.encendido').length === Math.round(0.9 * n)), { args: [Number(segmentos)] });
      }
      await capturaEstable(v, `ventana-vumetro-${estilo}.png`);
    }
  } finally {
    await v.evaluar(() => window.__CORVALO__.invocar('audio_detener', { reproductor: 'master' })).catch(() => {});
    await v.cerrar();
    await sumidero.quitar();
  }
});
