// The processor dialog in a real Chromium over the real runner: each processor's controls, the rack
// marks, what a control sends and saves, the resets, the multiband bands and the restore.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { CLAVE_SESION, prepararEntorno } from './entorno.js';

const entorno = prepararEntorno();

const CADENA = 'EQ → HPF / AGC / EXCITER / STEREO / BASS → MULTIBANDA → COMP → LIMIT → VU → MASTER';

// What each opener shows with the start values: title, subtitle and per control
// [label, value text, scale minimum, scale maximum].
const PROCESADORES = [
  {
    abre: '.rack-button[data-procesador="mb"]', titulo: 'MULTIBANDA MASTER', subtitulo: 'Cinco bandas · reducción de ganancia estéreo vinculada',
    controles: [['BANDA ACTIVA (0/1)', '1', '0', '1'], ['THRESHOLD', '-18 dB', '-48 dB', '0 dB'], ['RATIO', '2:1', '1:1', '10:1'],
      ['ATTACK', '20 ms', '1 ms', '100 ms'], ['RELEASE', '200 ms', '40 ms', '1000 ms'], ['GAIN', '0 dB', '-6 dB', '6 dB']],
  },
  {
    abre: '#btnAudioProcessor', titulo: 'AGC MASTER', subtitulo: 'Nivel automático RMS · solamente MASTER',
    controles: [['OBJETIVO', '-20 dBFS', '-30 dBFS', '-12 dBFS'], ['GANANCIA MÁXIMA', '6 dB', '0 dB', '12 dB'],
      ['GANANCIA MÍNIMA', '-12 dB', '-18 dB', '0 dB'], ['RECUPERACIÓN', '3000 ms', '500 ms', '10000 ms'],
      ['UMBRAL DE SILENCIO', '-45 dBFS', '-65 dBFS', '-30 dBFS']],
  },
  {
    abre: '.rack-button[data-procesador="comp"]', titulo: 'COMPRESOR MASTER', subtitulo: 'Control de dinámica · solamente SONANDO EN PISTA',
    controles: [['THRESHOLD', '-18 dB', '-48 dB', '0 dB'], ['RATIO', '2.5:1', '1', '10'], ['ATTACK', '15 ms', '1 ms', '100 ms'],
      ['RELEASE', '180 ms', '40 ms', '1000 ms'], ['MAKEUP', '0 dB', '-6 dB', '12 dB']],
  },
  {
    abre: '.rack-button[data-procesador="exciter"]', titulo: 'EXCITER MASTER', subtitulo: 'Presencia y armónicos de alta frecuencia · solamente MASTER',
    controles: [['AMOUNT', '12 %', '0 %', '35 %'], ['FRECUENCIA', '6.0 kHz', '2500', '12000']],
  },
  {
    abre: '.rack-button[data-procesador="stereo"]', titulo: 'STEREO WIDTH MASTER', subtitulo: 'Control de amplitud estéreo · 100% = original',
    controles: [['WIDTH', '100 %', '0 %', '150 %']],
  },
  {
    abre: '.rack-button[data-procesador="hpf"]', titulo: 'FILTRO SUBSÓNICO MASTER', subtitulo: 'Elimina energía muy grave innecesaria',
    controles: [['CORTE', '30 Hz', '15 Hz', '60 Hz']],
  },
  {
    abre: '.rack-button[data-procesador="bass"]', titulo: 'MONO BASS MASTER', subtitulo: 'Centra las frecuencias graves por debajo del corte',
    controles: [['POR DEBAJO DE', '120 Hz', '60 Hz', '250 Hz']],
  },
  {
    abre: '.rack-button[data-procesador="limiter"]', titulo: 'LIMITADOR MASTER', subtitulo: 'Protección final de picos · último proceso antes del VU',
    controles: [['CEILING', '-0.5 dB', '-12', '0'], ['RELEASE', '80 ms', '20 ms', '500 ms']],
  },
];

function vista(pagina) {
  return pagina.evaluate(() => ({
    titulo: document.getElementById('processorTitle').textContent,
    subtitulo: document.getElementById('processorSubtitle').textContent,
    activo: document.getElementById('processorActivo').checked,
    controles: [...document.querySelectorAll('#processorControles .processor-control')].map((c) => [
      c.querySelector('.processor-control-header').firstElementChild.textContent,
      c.querySelector('.processor-control-value').textContent,
      ...[...c.querySelectorAll('.processor-scale span')].map((s) => s.textContent),
    ]),
    cadena: document.getElementById('processorChainText').textContent,
    bandas: getComputedStyle(document.getElementById('mbPanel')).display !== 'none',
    medidas: getComputedStyle(document.getElementById('dspMedidas')).display !== 'none',
    espectro: getComputedStyle(document.getElementById('spectrumPanel')).display !== 'none',
    bandaActiva: [...document.querySelectorAll('#mbPanel [data-banda]')].findIndex((b) => b.classList.contains('active')),
    rack: [...document.querySelectorAll('.rack-button[data-procesador]')].filter((b) => b.classList.contains('active')).map((b) => b.textContent),
  }));
}

function enviosDsp(pagina) {
  return pagina.evaluate(() => window.__prueba.llamadas.filter((l) => l.comando === 'audio_configurar_dsp').map((l) => l.args));
}

async function esperarEnvio(pagina, n) {
  await pagina.waitForFunction((k) => window.__prueba.llamadas.filter((l) => l.comando === 'audio_configurar_dsp').length >= k, n);
  return (await enviosDsp(pagina)).at(-1);
}

function dspGuardado(pagina) {
  return pagina.evaluate((clave) => JSON.parse(localStorage.getItem(clave) ?? 'null')?.dsp, CLAVE_SESION);
}

function esperarArranque(pagina) {
  return pagina.waitForFunction(() => window.__prueba.llamadas.some((l) => l.comando === 'obtener_dispositivos_audio'));
}

// Moves one control's slider with keys (the way the DJ's keyboard does; each step is an input).
async function tecla(pagina, etiqueta, teclaNombre, veces = 1) {
  const deslizador = pagina.locator('#processorControles .processor-control', { hasText: etiqueta }).locator('input[type="range"]');
  await deslizador.focus();
  for (let i = 0; i < veces; i += 1) await pagina.keyboard.press(teclaNombre);
}

describe('diálogo del procesador', () => {
  test('cada botón abre su procesador con sus controles, textos y escalas', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await esperarArranque(pagina);
    for (const p of PROCESADORES) {
      await pagina.click(p.abre);
      const v = await vista(pagina);
      assert.deepEqual([v.titulo, v.subtitulo, v.controles, v.cadena], [p.titulo, p.subtitulo, p.controles, CADENA], p.abre);
      const esMb = p.titulo.startsWith('MULTI');
      assert.deepEqual([v.bandas, v.medidas, v.espectro], [esMb, !esMb, !esMb], `${p.abre}: paneles`);
      assert.equal(v.activo, p.titulo.startsWith('LIMIT'), `${p.abre}: solo el limitador empieza activo`);
      await pagina.keyboard.press('Escape');
    }
    const bandas = await pagina.evaluate(() => [...document.querySelectorAll('#mbPanel [data-banda]')]
      .map((b) => [b.querySelector('.mb-band-name').textContent, b.querySelector('small').textContent]));
    assert.deepEqual(bandas, [['SUB', '20–80 Hz'], ['BASS', '80–250 Hz'], ['MID', '250–2k Hz'], ['HIGH MID', '2–6 kHz'], ['HIGH', '6k+ Hz']]);
    await cerrar();
  });

  test('controles de dos columnas, una sola por debajo de 700 px', async () => {
    for (const [ancho, columnas] of [[1280, 2], [950, 2], [690, 1]]) {
      const { pagina, cerrar } = await entorno.abrirPagina({ ancho, alto: 700 });
      await pagina.click('#btnAudioProcessor');
      const n = await pagina.evaluate(() => getComputedStyle(document.getElementById('processorControles')).gridTemplateColumns.split(' ').length);
      assert.equal(n, columnas, `${ancho} px`);
      await cerrar();
    }
  });

  test('al arrancar se envían los valores iniciales; el rack marca solo LIMIT', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await esperarArranque(pagina);
    const [envio, ...otros] = await enviosDsp(pagina);
    assert.deepEqual(otros, []);
    assert.deepEqual(envio, {
      mbActivo: false, mbBandas: new Array(5).fill([1, -18, 2, 20, 200, 0]),
      agcActivo: false, agcObjetivo: -20, agcMax: 6, agcMin: -12, agcRecuperacion: 3000, agcGate: -45,
      compActivo: false, compThresholdDb: -18, compRatio: 2.5, compAttackMs: 15, compReleaseMs: 180, compMakeupDb: 0,
      limiterActivo: true, limiterCeilingDb: -0.5, limiterReleaseMs: 80, hpfActivo: false, hpfHz: 30,
      exciterActivo: false, exciterAmount: 0.12, exciterFreqHz: 6000, stereoActivo: false, stereoWidth: 1,
      monoBassActivo: false, monoBassHz: 120,
    });
    assert.deepEqual((await vista(pagina)).rack, ['LIMIT']);
    await cerrar();
  });

  test('interruptor y deslizadores envían el registro entero, lo guardan y marcan el rack', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await esperarArranque(pagina);
    let n = (await enviosDsp(pagina)).length;
    await pagina.click('.rack-button[data-procesador="comp"]');
    await pagina.click('#dspBody .dialog-toolbar .interruptor');
    assert.equal((await esperarEnvio(pagina, ++n)).compActivo, true);
    await pagina.waitForFunction(() => document.querySelector('.rack-button[data-procesador="comp"]').classList.contains('active'));
    await tecla(pagina, 'RATIO', 'End');
    assert.equal((await esperarEnvio(pagina, ++n)).compRatio, 10);
    assert.equal((await vista(pagina)).controles[1][1], '10.0:1');

    await pagina.keyboard.press('Escape');
    await pagina.click('.rack-button[data-procesador="exciter"]');
    await tecla(pagina, 'AMOUNT', 'End');
    assert.equal((await esperarEnvio(pagina, ++n)).exciterAmount, 0.35);
    await pagina.keyboard.press('Escape');
    await pagina.click('.rack-button[data-procesador="stereo"]');
    await tecla(pagina, 'WIDTH', 'End');
    assert.equal((await esperarEnvio(pagina, ++n)).stereoWidth, 1.5);
    await tecla(pagina, 'WIDTH', 'Home');
    assert.equal((await esperarEnvio(pagina, ++n)).stereoWidth, 0);
    assert.equal((await vista(pagina)).controles[0][1], '0 %');
    await pagina.keyboard.press('Escape');
    await pagina.click('.rack-button[data-procesador="limiter"]');
    await tecla(pagina, 'CEILING', 'ArrowLeft', 3);
    assert.equal((await esperarEnvio(pagina, n + 3)).limiterCeilingDb, -0.8);
    assert.equal((await vista(pagina)).controles[0][1], '-0.8 dB');

    const guardado = await dspGuardado(pagina);
    assert.deepEqual(
      [guardado.compActivo, guardado.compRatio, guardado.exciterAmount, guardado.stereoWidth, guardado.limiterCeiling],
      [true, 10, 35, 0, -0.8],
    );
    assert.deepEqual((await vista(pagina)).rack, ['COMP', 'LIMIT']);
    await cerrar();
  });

  test('Valores iniciales: el limitador vuelve a −0.5 dB, 80 ms y encendido; el compresor se apaga', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina({
      sesion: { dsp: { limiterActivo: false, limiterCeiling: -6, limiterRelease: 300, compActivo: true, compThreshold: -30, agcMax: 9 } },
    });
    await esperarArranque(pagina);
    let n = (await enviosDsp(pagina)).length;
    await pagina.click('.rack-button[data-procesador="limiter"]');
    assert.deepEqual((await vista(pagina)).controles.map((c) => c[1]), ['-6.0 dB', '300 ms']);
    await pagina.click('#btnDspReset');
    const limitador = await esperarEnvio(pagina, ++n);
    assert.deepEqual([limitador.limiterActivo, limitador.limiterCeilingDb, limitador.limiterReleaseMs], [true, -0.5, 80]);
    const v = await vista(pagina);
    assert.deepEqual([v.activo, v.controles.map((c) => c[1])], [true, ['-0.5 dB', '80 ms']]);
    await pagina.keyboard.press('Escape');

    await pagina.click('.rack-button[data-procesador="comp"]');
    await pagina.click('#btnDspReset');
    const comp = await esperarEnvio(pagina, ++n);
    assert.deepEqual([comp.compActivo, comp.compThresholdDb, comp.agcMax], [false, -18, 9], 'solo el procesador mostrado');
    assert.deepEqual((await vista(pagina)).rack, ['LIMIT']);
    await cerrar();
  });

  test('multibanda: banda elegida que sobrevive al cierre y Valores iniciales solo en esa banda', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina({
      sesion: { dsp: { mbActivo: true, mb2Threshold: -30, mb2Gain: 4, mb2On: 0, mb3Threshold: -40, mb0Ratio: 6 } },
    });
    await esperarArranque(pagina);
    let n = (await enviosDsp(pagina)).length;
    await pagina.click('.rack-button[data-procesador="mb"]');
    let v = await vista(pagina);
    assert.deepEqual([v.bandaActiva, v.controles[2][1]], [0, '6:1'], 'la primera vez muestra SUB');
    await pagina.click('#mbPanel [data-banda="4"]');
    await pagina.keyboard.press('Escape');
    await pagina.click('.rack-button[data-procesador="mb"]');
    assert.equal((await vista(pagina)).bandaActiva, 4, 'al reabrir sigue en HIGH');

    await pagina.click('#mbPanel [data-banda="2"]');
    v = await vista(pagina);
    assert.deepEqual(v.controles.map((c) => c[1]), ['0', '-30 dB', '2:1', '20 ms', '200 ms', '4 dB']);
    await pagina.click('#btnDspReset');
    const envio = await esperarEnvio(pagina, ++n);
    assert.equal(envio.mbActivo, false);
    assert.deepEqual(envio.mbBandas, [
      [1, -18, 6, 20, 200, 0], [1, -18, 2, 20, 200, 0], [1, -18, 2, 20, 200, 0], [1, -40, 2, 20, 200, 0], [1, -18, 2, 20, 200, 0],
    ]);
    assert.deepEqual((await vista(pagina)).controles.map((c) => c[1]), ['1', '-18 dB', '2:1', '20 ms', '200 ms', '0 dB']);

    await tecla(pagina, 'GAIN', 'ArrowRight', 2);
    assert.equal((await esperarEnvio(pagina, n + 2)).mbBandas[2][5], 1);
    assert.equal((await dspGuardado(pagina)).mb2Gain, 1);
    await cerrar();
  });

  test('registro guardado sin reparar: RATIO 15 se ve 10.0:1 y se envía 15; claves viejas y ajenas', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina({ sesion: { dsp: { compRatio: 15, deOtraVersion: 'x' } } });
    await esperarArranque(pagina);
    let n = (await enviosDsp(pagina)).length;
    const inicial = (await enviosDsp(pagina))[0];
    assert.equal(inicial.compRatio, 15);
    assert.deepEqual(inicial.mbBandas, new Array(5).fill([1, -18, 2, 20, 200, 0]), 'las bandas que faltan toman sus valores iniciales');
    await pagina.click('.rack-button[data-procesador="comp"]');
    assert.equal((await vista(pagina)).controles[1][1], '10.0:1');
    await tecla(pagina, 'THRESHOLD', 'ArrowRight');
    const envio = await esperarEnvio(pagina, ++n);
    assert.deepEqual([envio.compThresholdDb, envio.compRatio], [-17, 15], 'RATIO sigue en 15 hasta moverlo');
    assert.equal((await dspGuardado(pagina)).deOtraVersion, 'x');
    await tecla(pagina, 'RATIO', 'ArrowLeft');
    assert.equal((await esperarEnvio(pagina, ++n)).compRatio, 9.5);
    await cerrar();
  });
});
