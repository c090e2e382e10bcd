// The processor meters and the spectrum in a real Chromium over the real runner, with tones played
// on MASTER into a recorded null sink: silence, the limiter's and the AGC's gains, the multiband
// bands, the analyser's modes and the canvas bars of a played sine.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { artefactos, prepararEntorno } from './entorno.js';
import { crearTono, nivelEstable, ordenMaster, reproducirEnMaster, sumideroMaster } from './sonido_master.js';

const entorno = prepararEntorno({
  fixture: async (dir) => {
    await crearTono(path.join(dir, 'tono_1k_fuerte.wav'), { hz: 1000, amplitud: 0.7 });
    // −30 dBFS RMS
    await crearTono(path.join(dir, 'tono_1k_bajo.wav'), { hz: 1000, amplitud: Math.SQRT2 * 10 ** (-30 / 20) });
    await crearTono(path.join(dir, 'tono_100.wav'), { hz: 100, amplitud: 0.5 });
  },
});
const tono = (nombre) => path.join(entorno.fixture, nombre);

function esperarArranque(pagina) {
  return pagina.waitForFunction(() => window.__prueba.llamadas.some((l) => l.comando === 'obtener_dispositivos_audio'));
}

function textos(pagina) {
  return pagina.evaluate(() => ({
    medidas: [...document.querySelectorAll('#dspMedidas .dsp-medida output')].map((o) => o.textContent),
    alturas: [...document.querySelectorAll('#dspMedidas .dsp-bar-fill')].map((f) => parseFloat(f.style.height) || 0),
    bandas: [...document.querySelectorAll('#mbPanel [data-banda] output')].map((o) => o.textContent),
  }));
}

const numero = (texto) => (texto === '−∞' ? -Infinity : parseFloat(texto));

// Waits until `condicion(textos)` holds, checked at every meter tick; rejects with the last texts.
async function esperarMedidas(pagina, condicion, { plazo = 15000, que = '' } = {}) {
  const fin = Date.now() + plazo;
  let ultimo;
  for (;;) {
    ultimo = await textos(pagina);
    if (condicion(ultimo)) return ultimo;
    if (Date.now() > fin) throw new Error(`medidas ${que}: ${JSON.stringify(ultimo)}`);
    await pagina.waitForTimeout(100);
  }
}

function cuantas(pagina, comando) {
  return pagina.evaluate((c) => window.__prueba.llamadas.filter((l) => l.comando === c).length, comando);
}

// Waits until the page has sent `comando` `n` more times: the polls' own clock.
async function esperarTicks(pagina, comando, n) {
  const desde = await cuantas(pagina, comando);
  await pagina.waitForFunction(([c, k]) => window.__prueba.llamadas.filter((l) => l.comando === c).length >= k,
    [comando, desde + n], { timeout: 10000 });
}

function modosEnviados(pagina) {
  return pagina.evaluate(() => window.__prueba.llamadas.filter((l) => l.comando === 'audio_espectro_modo').map((l) => l.args.modo));
}

async function esperarModos(pagina, esperados) {
  try {
    await pagina.waitForFunction((e) => JSON.stringify(window.__prueba.llamadas
      .filter((l) => l.comando === 'audio_espectro_modo').map((l) => l.args.modo)) === JSON.stringify(e), esperados, { timeout: 5000 });
  } catch {
    assert.deepEqual(await modosEnviados(pagina), esperados);
  }
}

// Lit segments of every band, read from the canvas pixels: a segment is lit when its centre is not
// the unlit colour.
function barrasDelLienzo(pagina) {
  return pagina.evaluate(() => {
    const lienzo = document.getElementById('spectrumCanvas');
    const datos = lienzo.getContext('2d').getImageData(0, 0, lienzo.width, lienzo.height).data;
    const pixel = (x, y) => {
      const i = (Math.round(y) * lienzo.width + Math.round(x)) * 4;
      return [datos[i], datos[i + 1], datos[i + 2]];
    };
    const apagado = [0x20, 0x2c, 0x35];
    // Until the page's first tick has drawn it, the canvas is opaque black: no bars to read yet.
    if (pixel(2, 2).every((c) => c === 0)) return null;
    return Array.from({ length: 31 }, (_, b) => {
      let encendidos = 0;
      for (let s = 0; s < 24; s += 1) {
        const [r, g, a] = pixel(36 + b * 18.6 + 7, 149 - 6 * s + 2);
        if (Math.abs(r - apagado[0]) + Math.abs(g - apagado[1]) + Math.abs(a - apagado[2]) > 12) encendidos += 1;
      }
      return encendidos;
    });
  });
}

async function esperarBarras(pagina, condicion, { plazo = 15000, que = '' } = {}) {
  const fin = Date.now() + plazo;
  let barras;
  for (;;) {
    barras = await barrasDelLienzo(pagina);
    if (barras && condicion(barras)) return barras;
    if (Date.now() > fin) throw new Error(`barras ${que}: ${barras ? barras.join(' ') : 'lienzo sin dibujar'}`);
    await pagina.waitForTimeout(100);
  }
}

async function abrirConSonido(t, opciones) {
  const p = await entorno.abrirPagina(opciones);
  await esperarArranque(p.pagina);
  const sumidero = await sumideroMaster(entorno, `prueba_medidores_${Math.random().toString(36).slice(2, 8)}`);
  t.after(async () => {
    await entorno.servidor.ejecutor.enviar('audio_detener', { reproductor: 'master' });
    await sumidero.quitar();
  });
  return { ...p, sumidero };
}

describe('medidores del procesador', () => {
  test('en silencio: −∞ en INPUT y OUTPUT, 0.0 dB en AGC, COMP, LIMIT y las cinco bandas', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await esperarArranque(pagina);
    assert.deepEqual((await textos(pagina)).medidas, ['—', '—', '—', '—', '—'], 'antes de la primera lectura');
    await pagina.click('#btnAudioProcessor');
    const t = await esperarMedidas(pagina, (m) => m.medidas[0] === '−∞');
    assert.deepEqual(t.medidas, ['−∞', '0.0 dB', '0.0 dB', '0.0 dB', '−∞']);
    assert.deepEqual(t.alturas, [0, 0, 0, 0, 0]);
    await pagina.keyboard.press('Escape');
    await pagina.click('.rack-button[data-procesador="mb"]');
    await esperarTicks(pagina, 'audio_medidas_dsp', 2);
    assert.deepEqual((await textos(pagina)).bandas, new Array(5).fill('0.0 dB'));
    await cerrar();
  });

  test('el techo del limitador se ve en LIMIT y OUTPUT, y es lo que suena en MASTER', async (t) => {
    const { pagina, sumidero, cerrar } = await abrirConSonido(t, { sesion: { dsp: { limiterCeiling: -6 } } });
    await reproducirEnMaster(pagina, tono('tono_1k_fuerte.wav'), sumidero.id);
    await pagina.click('.rack-button[data-procesador="limiter"]');
    const m = await esperarMedidas(pagina, ({ medidas }) => Math.abs(numero(medidas[4]) + 6) <= 0.1
      && Math.abs(numero(medidas[3]) + 2.9) <= 0.15, { que: 'techo −6 dB' });
    assert.ok(Math.abs(numero(m.medidas[0]) + 3.1) <= 0.1, `INPUT ${m.medidas[0]}`);
    assert.ok(Math.abs(m.alturas[3] - (2.9 / 18) * 100) < 1.5, `barra LIMIT ${m.alturas[3]}`);
    // What reaches the sink: 1 kHz at the ceiling (the player's volume is 1).
    await nivelEstable(sumidero, 1000, { cerca: -6, tolerancia: 0.2 });

    await pagina.locator('#processorControles input[type="range"]').first().focus();
    await pagina.keyboard.press('End');
    await esperarMedidas(pagina, ({ medidas }) => Math.abs(numero(medidas[3])) < 0.05 && Math.abs(numero(medidas[4]) + 3.1) <= 0.1,
      { que: 'techo 0 dB' });
    await nivelEstable(sumidero, 1000, { cerca: -3.1, tolerancia: 0.2 });
    await cerrar();
  });

  test('un AGC que sube 6 dB se ve +6.0 dB y llena un tercio de la barra; el objetivo fija la ganancia', async (t) => {
    const { pagina, sumidero, cerrar } = await abrirConSonido(t, { sesion: { dsp: { agcActivo: true, agcRecuperacion: 500 } } });
    // At −30 dBFS RMS the −20 dBFS target asks for 10 dB, more than the 6 dB allowed.
    await reproducirEnMaster(pagina, tono('tono_1k_bajo.wav'), sumidero.id);
    await pagina.click('#btnAudioProcessor');
    const m = await esperarMedidas(pagina, ({ medidas }) => medidas[1] === '+6.0 dB', { que: 'AGC +6' });
    assert.ok(Math.abs(m.alturas[1] - 100 / 3) < 0.5, `barra AGC ${m.alturas[1]}`);
    // GANANCIA MÁXIMA to 12 dB: the gain now reaches the target, −20 dBFS RMS (−17 dBFS peak).
    await pagina.locator('#processorControles .processor-control', { hasText: 'GANANCIA MÁXIMA' }).locator('input').focus();
    await pagina.keyboard.press('End');
    await esperarMedidas(pagina, ({ medidas }) => Math.abs(numero(medidas[1]) - 10) <= 0.2, { que: 'AGC +10' });
    await nivelEstable(sumidero, 1000, { cerca: -20 + 20 * Math.log10(Math.SQRT2), tolerancia: 0.3 });
    await cerrar();
  });

  test('multibanda: la banda que comprime muestra su ganancia y las demás quedan en 0', async (t) => {
    const { pagina, sumidero, cerrar } = await abrirConSonido(t, { sesion: { dsp: { mbActivo: true } } });
    await reproducirEnMaster(pagina, tono('tono_1k_fuerte.wav'), sumidero.id);
    await pagina.click('.rack-button[data-procesador="mb"]');
    const m = await esperarMedidas(pagina, ({ bandas }) => numero(bandas[2]) < -3, { que: 'MID comprime' });
    assert.ok(numero(m.bandas[0]) > -0.5 && numero(m.bandas[4]) > -0.5, m.bandas.join(', '));
    const altura = await pagina.evaluate(() => parseFloat(document.querySelectorAll('#mbPanel .mb-bar-fill')[2].style.height));
    assert.ok(altura > (3 / 18) * 100 - 1, `barra MID ${altura}`);
    await cerrar();
  });
});

describe('espectro', () => {
  test('modos del analizador: abrir, entrada o salida, multibanda y cerrar', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await esperarArranque(pagina);
    await esperarModos(pagina, [0]);
    await pagina.click('#btnAudioProcessor');
    await pagina.click('#spectrumPanel .interruptor');
    await esperarModos(pagina, [0, 2]);
    await pagina.selectOption('#spectrumMode', '1');
    await esperarModos(pagina, [0, 2, 1]);
    await pagina.keyboard.press('Escape');
    await esperarModos(pagina, [0, 2, 1, 0]);
    await pagina.click('.rack-button[data-procesador="mb"]');
    await esperarTicks(pagina, 'audio_medidas_dsp', 3);
    assert.deepEqual(await modosEnviados(pagina), [0, 2, 1, 0], 'la multibanda no enciende el analizador');
    await pagina.keyboard.press('Escape');
    await pagina.click('.rack-button[data-procesador="comp"]');
    await esperarModos(pagina, [0, 2, 1, 0, 1]);
    // Closed, the spectrum is no longer asked for.
    await pagina.keyboard.press('Escape');
    await esperarModos(pagina, [0, 2, 1, 0, 1, 0]);
    const antes = await cuantas(pagina, 'audio_espectro');
    await esperarTicks(pagina, 'audio_medidas_dsp', 4);
    assert.equal(await cuantas(pagina, 'audio_espectro'), antes);
    await cerrar();
  });

  test('sin nada sonando las barras quedan en el piso, también en la primera apertura', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await esperarArranque(pagina);
    await pagina.click('#btnAudioProcessor');
    await pagina.click('#spectrumPanel .interruptor');
    // Several ticks after the mode went out, each one answered with the analyser's start levels
    // (0 dB) and a counter that does not move.
    await pagina.waitForFunction(() => window.__prueba.llamadas.filter((l) => l.comando === 'audio_espectro').length >= 5);
    assert.deepEqual(await barrasDelLienzo(pagina), new Array(31).fill(0));
    await cerrar();
  });

  for (const caso of [{ archivo: 'tono_1k_fuerte.wav', banda: 17, hz: 1000 }, { archivo: 'tono_100.wav', banda: 7, hz: 100 }]) {
    test(`la barra más alta está en la banda de un seno de ${caso.hz} Hz y cae al pausar`, async (t) => {
      const { pagina, sumidero, cerrar } = await abrirConSonido(t);
      await pagina.click('#btnAudioProcessor');
      await pagina.click('#spectrumPanel .interruptor');
      await reproducirEnMaster(pagina, tono(caso.archivo), sumidero.id);
      const barras = await esperarBarras(pagina, (b) => Math.max(...b) >= 18, { que: 'con sonido' });
      const alta = barras.indexOf(Math.max(...barras));
      assert.equal(alta, caso.banda, barras.join(' '));
      assert.ok(barras.every((n, b) => b === alta || n < barras[alta]), barras.join(' '));
      if (caso.hz === 1000) {
        await fs.mkdir(artefactos, { recursive: true });
        await pagina.screenshot({ path: path.join(artefactos, 'procesador-espectro.png') });
      }
      await ordenMaster(pagina, 'audio_play_pause');
      await esperarBarras(pagina, (b) => b.every((n) => n === 0), { que: 'en pausa' });
      await cerrar();
    });
  }
});
