// What the page makes WebKit redraw in the real window while the evening plays: the on-air row's
// pulse and its "▶" heartbeat step a few times a second, not at every frame, and stand still when
// the desktop turns animations off; with MASTER paused and the VU meter at its floor, the polls
// (status, VU, processor meters) write nothing into the document.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { abrirVentana, prepararEscritorio } from './ventana.mjs';
import { crearSumidero, generarTono } from './sonido.mjs';
import { instalarContadorEscrituras } from '../../ui/pruebas/navegador/escrituras.js';
import { muestrearPulsoEnPagina } from '../../ui/pruebas/navegador/pulso.js';

const entorno = prepararEscritorio('corvalo-repintado-');

function muestrearPulso(v, ms, distintos = 1) {
  return v.evaluar(muestrearPulsoEnPagina, [ms, distintos]);
}

// Counts the bridge's messages by command, at the web view's message channel itself.
function contarMensajes() {
  const cuentas = {};
  window.__mensajes = cuentas;
  const proto = Object.getPrototypeOf(window.webkit.messageHandlers.corvalo);
  const original = proto.postMessage;
  proto.postMessage = function (mensaje, ...resto) {
    let comando = '?';
    try {
      comando = (typeof mensaje === 'string' ? JSON.parse(mensaje) : mensaje)?.comando ?? '?';
    } catch {
      // not one of the bridge's messages
    }
    cuentas[comando] = (cuentas[comando] ?? 0) + 1;
    return original.call(this, mensaje, ...resto);
  };
  return true;
}

// Waits until each poll has sent at least `n` more requests from now.
async function esperarSondeos(v, veces) {
  const desde = await v.evaluar(() => ({ ...window.__mensajes }));
  await v.esperar((d, n) => Object.keys(n).every((c) => (window.__mensajes[c] ?? 0) >= (d[c] ?? 0) + n[c]),
    { args: [desde, veces], plazo: 30000, descripcion: `los sondeos ${JSON.stringify(veces)}` });
}

test('el pulso de la fila al aire va a saltos, se queda quieto sin animaciones y en pausa nada escribe', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  // Quiet, so that the VU meter's held peak reaches the floor soon after the pause.
  const tono = path.join(entorno.tmp, 'quieto.wav');
  await generarTono(tono, 120, 1000, { volumen: 0.05 });
  const lista = path.join(entorno.tmp, 'velada.m3u8');
  await fs.writeFile(lista, ['#EXTM3U', '#EXTINF:120,quieto', tono].join('\n'), 'utf8');
  const usuario = path.join(entorno.tmp, 'dj');
  const sumidero = await crearSumidero('corvalo_repintado');

  let v = await abrirVentana({ usuario });
  try {
    await v.esperarSalidas(sumidero.id);
    await v.evaluar((id) => {
      const select = document.getElementById('masterDevice');
      select.value = id;
      select.dispatchEvent(new Event('change'));
      document.getElementById('btnListaAcciones').click();
      document.getElementById('btnAbrirLista').click();
    }, sumidero.id);
    await v.elegirRuta('^Abrir lista LIVE$', lista);
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 1);
    await v.evaluar(() => document.getElementById('btnPlay').click());
    await v.esperar(() => document.getElementById('btnPlay').textContent === '⏸'
      && document.getElementById('currentTime').textContent !== '00:00'
      && document.querySelector('#tandaTracks .tanda-row.on-air .live-playing-indicator'), { plazo: 20000 });

    // A step every 0.4 s; an animation eased at every frame changes as often as frames come.
    const m = await muestrearPulso(v, 3000, 3);
    for (const [nombre, serie] of [['pulso', m.pulso], ['latido', m.latido]]) {
      assert.ok(serie.distintos >= 3, `${nombre}: ${JSON.stringify(m)}`);
      assert.ok(serie.cambiosPorSegundo <= 8, `${nombre}: ${JSON.stringify(m)}`);
    }

    // Paused, the processor dialog open, the VU meter at its floor: the polls go on, and none of
    // them writes anything.
    await v.evaluar(() => {
      document.getElementById('btnPlay').click();
      document.getElementById('btnAudioProcessor').click();
    });
    await v.esperar(() => document.getElementById('btnPlay').textContent === '▶'
      && document.getElementById('vuLeft').style.height === '0%' && document.getElementById('vuPeakLeft').style.bottom === '0%'
      && document.querySelectorAll('.vu-led.encendido, .vu-led.peak-hold').length === 0, { plazo: 30000, descripcion: 'el vúmetro en el fondo' });
    await v.evaluar(contarMensajes);
    await esperarSondeos(v, { audio_estado: 2 });
    await v.evaluar(instalarContadorEscrituras);
    await esperarSondeos(v, { audio_estado: 12, audio_nivel_master: 20, audio_medidas_dsp: 6 });
    const e = await v.evaluar(() => window.__escrituras.leer());
    assert.deepEqual({ cambios: e.cambios, vanas: e.vanas }, { cambios: [], vanas: [] });
    // The row on air went on pulsing meanwhile, a step every 0.4 s (more than 2 s of polls).
    assert.ok(e.pulso >= 4, JSON.stringify(e));
    await v.cerrar();

    // The desktop with animations off (GTK's own setting): the restored row is on air and still.
    await fs.mkdir(path.join(usuario, '.config', 'gtk-3.0'), { recursive: true });
    await fs.writeFile(path.join(usuario, '.config', 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-enable-animations=false\n', 'utf8');
    v = await abrirVentana({ usuario });
    await v.esperar(() => document.querySelector('#tandaTracks .tanda-row.on-air .live-playing-indicator'));
    assert.equal(await v.evaluar(() => matchMedia('(prefers-reduced-motion: reduce)').matches), true);
    const quieto = await muestrearPulso(v, 1500);
    assert.deepEqual([quieto.pulso.distintos, quieto.latido.distintos], [1, 1], JSON.stringify(quieto));
  } finally {
    await v.evaluar(() => window.__CORVALO__.invocar('audio_detener', { reproductor: 'master' })).catch(() => {});
    await v.cerrar();
    await sumidero.quitar();
  }
});
