// What the page makes the browser redraw while the evening plays, in a real Chromium over the real
// runner: the on-air row's pulse and its "▶" heartbeat step a few times a second (not every frame)
// and stand still when the system asks for reduced motion; the polls write nothing into the
// document while nothing changes, and while MASTER plays they write only what changed.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import path from 'node:path';
import { promisify } from 'node:util';
import { beforeEach, describe, test } from 'node:test';
import { prepararEntorno } from './entorno.js';
import { instalarContadorEscrituras } from './escrituras.js';
import { muestrearPulsoEnPagina } from './pulso.js';

const ejecutar = promisify(execFile);

const entorno = prepararEntorno({
  fixture: async (dir) => {
    const sox = (archivo, ...efectos) => ejecutar('sox', ['-n', '-r', '44100', '-c', '2', '-b', '16', path.join(dir, archivo),
      'synth', '60', 'sine', '1000', ...efectos], { timeout: 60000 });
    // Quiet, so that the VU meter's held peak reaches the floor soon after a pause.
    await sox('quieto.wav', 'vol', '0.05');
    // A deep tremolo: the VU meter moves at every reading.
    await sox('tremolo.wav', 'tremolo', '3', '90', 'vol', '0.5');
  },
});

function sesionCon(archivo, extra = {}) {
  return {
    modoMaster: 'lista',
    listaLive: [{
      nombre: archivo, archivo, ruta: path.join(entorno.fixture, archivo), extension: 'wav', duracion: 60,
      valido: true, idTanda: `1-${archivo}`,
    }],
    indiceLiveActual: 0,
    posicionMaster: 0,
    ...extra,
  };
}

function muestrearPulso(pagina, ms, distintos = 1) {
  return pagina.evaluate(muestrearPulsoEnPagina, [ms, distintos]);
}

describe('la fila al aire', () => {
  test('el pulso y el latido cambian unas pocas veces por segundo, no en cada cuadro', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina({ sesion: sesionCon('quieto.wav') });
    await pagina.waitForSelector('#tandaTracks .tanda-row.on-air .live-playing-indicator');
    const m = await muestrearPulso(pagina, 3000, 3);
    for (const [nombre, serie] of [['pulso', m.pulso], ['latido', m.latido]]) {
      // A step every 0.4 s; an animation eased at every frame changes as often as frames come.
      assert.ok(serie.distintos >= 3, `${nombre}: ${JSON.stringify(m)}`);
      assert.ok(serie.cambiosPorSegundo <= 8, `${nombre}: ${JSON.stringify(m)}`);
    }
    await cerrar();
  });

  test('con menos movimiento pedido por el sistema, ni el pulso ni el latido cambian', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina({ sesion: sesionCon('quieto.wav') });
    await pagina.emulateMedia({ reducedMotion: 'reduce' });
    await pagina.waitForSelector('#tandaTracks .tanda-row.on-air .live-playing-indicator');
    const m = await muestrearPulso(pagina, 1500);
    assert.deepEqual([m.pulso.distintos, m.latido.distintos], [1, 1], JSON.stringify(m));
    await cerrar();
  });
});

describe('escrituras de los sondeos', () => {
  beforeEach(async () => {
    await entorno.servidor.ejecutor.enviar('audio_detener', { reproductor: 'master' });
  });

  const cuenta = (pagina, comando) => pagina.evaluate((c) => window.__prueba.llamadas.filter((l) => l.comando === c).length, comando);

  // Waits until each poll has run at least `n` more times from now.
  async function esperarSondeos(pagina, veces) {
    const desde = {};
    for (const c of Object.keys(veces)) desde[c] = await cuenta(pagina, c);
    await pagina.waitForFunction(([d, v]) => Object.keys(v).every((c) =>
      window.__prueba.llamadas.filter((l) => l.comando === c).length >= d[c] + v[c]), [desde, veces], { timeout: 20000 });
  }

  // The entry on air played through the page (and paused with its button when asked), then the
  // processor dialog opened (its meters poll).
  async function sonando(archivo, { pausar = false } = {}) {
    const p = await entorno.abrirPagina({ sesion: sesionCon(archivo) });
    const { pagina } = p;
    await pagina.waitForFunction(() => document.getElementById('masterDevice').value !== '');
    await pagina.dblclick('#tandaTracks .tanda-row[data-tanda-index="0"]');
    await pagina.waitForFunction(() => document.getElementById('btnPlay').textContent === '⏸'
      && document.getElementById('currentTime').textContent !== '00:00', null, { timeout: 15000 });
    if (pausar) {
      await pagina.click('#btnPlay');
      await pagina.waitForFunction(() => document.getElementById('btnPlay').textContent === '▶');
    }
    await pagina.click('#btnAudioProcessor');
    return p;
  }

  test('en pausa, con el vúmetro en el fondo, ningún sondeo escribe en el documento', async () => {
    const { pagina, cerrar } = await sonando('quieto.wav', { pausar: true });
    await pagina.waitForFunction(() => document.getElementById('vuLeft').style.height === '0%' && document.getElementById('vuPeakLeft').style.bottom === '0%'
      && document.querySelectorAll('.vu-led.encendido, .vu-led.peak-hold').length === 0, null, { timeout: 25000 });
    // One more status poll, so that the pause has been seen before counting.
    await esperarSondeos(pagina, { audio_estado: 2 });
    await pagina.evaluate(instalarContadorEscrituras);
    await esperarSondeos(pagina, { audio_estado: 12, audio_nivel_master: 20, audio_medidas_dsp: 6 });
    const e = await pagina.evaluate(() => window.__escrituras.leer());
    assert.deepEqual({ cambios: e.cambios, vanas: e.vanas }, { cambios: [], vanas: [] });
    // The row on air went on pulsing meanwhile, a step every 0.4 s (more than 2 s of polls).
    assert.ok(e.pulso >= 4, JSON.stringify(e));
    await cerrar();
  });

  test('sonando, con el vúmetro en movimiento, cada escritura cambia algo', async () => {
    const { pagina, cerrar } = await sonando('tremolo.wav');
    await pagina.evaluate(instalarContadorEscrituras);
    await esperarSondeos(pagina, { audio_estado: 6, audio_nivel_master: 20, audio_medidas_dsp: 6 });
    // The clock's text changes once a second, so a second of polls can fall between two of its
    // changes: the count goes on until it has changed too (and a LED has), within a bound.
    await pagina.waitForFunction(() => {
      const { cambios } = window.__escrituras.leer();
      return cambios.some((c) => c.donde.includes('#currentTime'))
        && cambios.some((c) => c.donde.startsWith('div.vu-led') && c.atributo === 'class');
    }, null, { timeout: 10000 }).catch(() => {});
    const e = await pagina.evaluate(() => window.__escrituras.leer());
    assert.deepEqual(e.vanas, []);
    // The meter did move: LEDs went on and off, and the clock went on.
    assert.ok(e.cambios.some((c) => c.donde.startsWith('div.vu-led') && c.atributo === 'class'), JSON.stringify(e.cambios.slice(0, 20)));
    assert.ok(e.cambios.some((c) => c.donde.includes('#currentTime')),
      JSON.stringify(e.cambios.slice(0, 20)));
    await cerrar();
  });
});
