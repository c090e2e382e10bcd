// The equaliser dialog in a real Chromium over the real runner: its build from the record, what it
// sends and saves, the restore of a stored record, and what a band does to the sound on MASTER.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import path from 'node:path';
import fs from 'node:fs/promises';
import { artefactos, CLAVE_SESION, prepararEntorno } from './entorno.js';
import { crearTono, detenerMaster, nivelEstable, reproducirEnMaster, sumideroMaster } from './sonido_master.js';

const entorno = prepararEntorno({
  fixture: async (dir) => {
    await crearTono(path.join(dir, 'tono_1k.wav'), { hz: 1000, amplitud: 0.25 });
  },
});

function enviosEq(pagina) {
  return pagina.evaluate(() => window.__prueba.llamadas.filter((l) => l.comando === 'audio_configurar_eq').map((l) => l.args));
}

async function ultimoEq(pagina) {
  return (await enviosEq(pagina)).at(-1);
}

function eqGuardado(pagina) {
  return pagina.evaluate((clave) => JSON.parse(localStorage.getItem(clave) ?? 'null')?.eq, CLAVE_SESION);
}

// The start-up has finished its restore once it asks for the output devices.
function esperarArranque(pagina) {
  return pagina.waitForFunction(() => window.__prueba.llamadas.some((l) => l.comando === 'obtener_dispositivos_audio'));
}

// Waits until the number of sends reaches n and answers the last one.
async function esperarEnvio(pagina, n) {
  await pagina.waitForFunction((k) => window.__prueba.llamadas.filter((l) => l.comando === 'audio_configurar_eq').length >= k, n);
  return ultimoEq(pagina);
}

function dialogo(pagina) {
  return pagina.evaluate(() => ({
    activo: document.getElementById('eqActivo').checked,
    modo: document.getElementById('eqModo').value,
    preamp: document.getElementById('eqPreamp').value,
    preampTexto: document.getElementById('eqPreampValor').textContent,
    clases: document.getElementById('eqBandas').className,
    valores: [...document.querySelectorAll('#eqBandas .eq-band .eq-slider-value')].map((e) => e.textContent),
    deslizadores: [...document.querySelectorAll('#eqBandas .eq-slider-vertical')].map((e) => Number(e.value)),
    etiquetas: [...document.querySelectorAll('#eqBandas .eq-band')].map((e) => e.lastElementChild.textContent),
    rack: document.getElementById('btnEqMaster').classList.contains('active'),
  }));
}

const PLANO10 = new Array(10).fill(0);

// Waits (bounded) for a console line that contains `texto`.
async function esperarConsola(consola, texto, plazo = 5000) {
  const fin = Date.now() + plazo;
  for (;;) {
    const linea = consola.find((c) => c.texto.includes(texto));
    if (linea) return linea;
    if (Date.now() > fin) throw new Error(`la consola no mostró "${texto}": ${JSON.stringify(consola)}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

describe('diálogo del ecualizador', () => {
  test('textos, controles y columnas de 10 y 30 bandas', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await esperarArranque(pagina);
    await pagina.click('#btnEqMaster');
    const fijo = await pagina.evaluate(() => ({
      barra: document.querySelector('#eqBody .dialog-toolbar').innerText.replace(/\s+/g, ' ').trim(),
      opciones: [...document.querySelectorAll('#eqModo option')].map((o) => [o.value, o.textContent]),
      preamp: ['min', 'max', 'step'].map((a) => document.getElementById('eqPreamp').getAttribute(a)),
      pre: document.querySelector('.eq-preamp .eq-band-label').textContent,
      banda: ['min', 'max', 'step'].map((a) => document.querySelector('#eqBandas .eq-slider-vertical').getAttribute(a)),
      rack: [document.getElementById('btnEqMaster').textContent, document.getElementById('btnEqMaster').title],
    }));
    assert.deepEqual(fijo, {
      barra: 'EQ activo Modo 10 bandas 30 bandas Reset plano',
      opciones: [['10', '10 bandas'], ['30', '30 bandas']],
      preamp: ['-12', '12', '0.5'],
      pre: 'PRE',
      banda: ['-12', '12', '0.5'],
      rack: ['EQ', 'Ecualizador MASTER'],
    });
    assert.deepEqual(await dialogo(pagina), {
      activo: false, modo: '10', preamp: '0', preampTexto: '0.0 dB', clases: 'eq-bands mode-10',
      valores: new Array(10).fill('0.0'), deslizadores: PLANO10,
      etiquetas: ['31.5', '63', '125', '250', '500', '1k', '2k', '4k', '8k', '16k'], rack: false,
    });
    // At start-up the defaults were sent once, before anything else of the restore.
    assert.deepEqual(await enviosEq(pagina), [{ activo: false, modo: 10, preampDb: 0, ganancias: PLANO10 }]);

    await pagina.selectOption('#eqModo', '30');
    const treinta = await dialogo(pagina);
    assert.equal(treinta.clases, 'eq-bands mode-30');
    assert.equal(treinta.etiquetas.length, 30);
    assert.deepEqual(treinta.etiquetas.slice(15, 23), ['800', '1k', '1.25k', '1.6k', '2k', '2.5k', '3.15k', '4k']);
    assert.deepEqual(await esperarEnvio(pagina, 2), { activo: false, modo: 30, preampDb: 0, ganancias: new Array(30).fill(0) });
    assert.equal((await eqGuardado(pagina)).modo, 30);
    await cerrar();
  });

  test('30 bandas en una ventana angosta: columnas de al menos 31 px que se desplazan de costado', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina({ ancho: 950, alto: 600 });
    await esperarArranque(pagina);
    await pagina.click('#btnEqMaster');
    const medir = () => pagina.evaluate(() => {
      const bandas = document.getElementById('eqBandas');
      const anchos = [...bandas.querySelectorAll('.eq-band')].map((b) => b.getBoundingClientRect().width);
      return { min: Math.min(...anchos), desborda: bandas.scrollWidth > bandas.clientWidth, caja: document.querySelector('#eqModal .modal-box').getBoundingClientRect().width };
    });
    const diez = await medir();
    assert.ok(diez.min >= 48 && !diez.desborda, JSON.stringify(diez));
    await pagina.selectOption('#eqModo', '30');
    const treinta = await medir();
    assert.ok(treinta.min >= 31 && treinta.desborda, JSON.stringify(treinta));
    await cerrar();
  });

  test('el interruptor envía un EQ activo y plano, marca EQ y lo guarda', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await esperarArranque(pagina);
    await pagina.click('#btnEqMaster');
    await pagina.click('#eqBody .interruptor');
    assert.deepEqual(await esperarEnvio(pagina, 2), { activo: true, modo: 10, preampDb: 0, ganancias: PLANO10 });
    await pagina.waitForFunction(() => document.getElementById('btnEqMaster').classList.contains('active'));
    assert.equal((await eqGuardado(pagina)).activo, true);
    await pagina.keyboard.press('Escape');
    await pagina.click('#btnEqMaster');
    assert.equal((await dialogo(pagina)).activo, true, 'al reabrir muestra el registro');
    await pagina.click('#eqBody .interruptor');
    await esperarEnvio(pagina, 3);
    await pagina.waitForFunction(() => !document.getElementById('btnEqMaster').classList.contains('active'));
    await cerrar();
  });

  test('un envío rechazado va a la consola; el registro ya quedó guardado', async () => {
    const { pagina, consola, cerrar } = await entorno.abrirPagina();
    await esperarArranque(pagina);
    await pagina.evaluate(() => window.__prueba.interceptores.set('audio_configurar_eq', () => Promise.reject('No se pudo bloquear la configuración EQ')));
    await pagina.click('#btnEqMaster');
    await pagina.click('#eqBody .interruptor');
    const mensaje = await esperarConsola(consola, 'No se pudo configurar el EQ MASTER:');
    assert.ok(mensaje?.texto.includes('No se pudo bloquear la configuración EQ'), JSON.stringify(consola));
    assert.equal((await eqGuardado(pagina)).activo, true, 'el cambio ya quedó guardado');
    await cerrar();
  });

  test('Reset plano en 30 bandas conserva las 10 bandas; volver a 10 envía las conservadas', async () => {
    const bandas10 = [1, -2, 3, -4, 5, -6, 7, -8, 9, -10];
    const { pagina, cerrar } = await entorno.abrirPagina({
      sesion: { eq: { activo: true, modo: 30, preamp: 3, bandas10, bandas30: new Array(30).fill(4) } },
    });
    await esperarArranque(pagina);
    assert.deepEqual((await enviosEq(pagina))[0], { activo: true, modo: 30, preampDb: 3, ganancias: new Array(30).fill(4) });
    await pagina.click('#btnEqMaster');
    assert.equal((await dialogo(pagina)).rack, true);
    const antes = (await enviosEq(pagina)).length;
    await pagina.click('#btnEqReset');
    assert.deepEqual(await esperarEnvio(pagina, antes + 1), { activo: true, modo: 30, preampDb: 0, ganancias: new Array(30).fill(0) });
    const vista = await dialogo(pagina);
    assert.deepEqual([vista.preampTexto, vista.valores], ['0.0 dB', new Array(30).fill('0.0')]);
    assert.deepEqual(await eqGuardado(pagina), { activo: true, modo: 30, preamp: 0, bandas10, bandas30: new Array(30).fill(0) });
    await pagina.selectOption('#eqModo', '10');
    assert.deepEqual(await esperarEnvio(pagina, antes + 2), { activo: true, modo: 10, preampDb: 0, ganancias: bandas10 });
    assert.deepEqual((await dialogo(pagina)).valores, bandas10.map((g) => g.toFixed(1)));
    await cerrar();
  });

  const restauraciones = [
    {
      nombre: 'modo "30" como texto, preamp 40, una ganancia ilegible, activo 1',
      eq: { activo: 1, modo: '30', preamp: 40, bandas10: new Array(9).fill(5), bandas30: [40, 'x', ...new Array(28).fill(-1)] },
      envio: { activo: false, modo: 30, preampDb: 12, ganancias: [12, 0, ...new Array(28).fill(-1)] },
      preampTexto: '12.0 dB',
    },
    {
      nombre: 'modo 20 y 10 bandas de 9 valores',
      eq: { activo: true, modo: 20, preamp: -2.5, bandas10: new Array(9).fill(5) },
      envio: { activo: true, modo: 10, preampDb: -2.5, ganancias: PLANO10 },
      preampTexto: '-2.5 dB',
    },
  ];
  for (const r of restauraciones) {
    test(`restauración: ${r.nombre}`, async () => {
      const { pagina, cerrar } = await entorno.abrirPagina({ sesion: { eq: r.eq } });
      await esperarArranque(pagina);
      assert.deepEqual(await enviosEq(pagina), [r.envio]);
      // The equaliser goes out before the processor.
      const orden = await pagina.evaluate(() => window.__prueba.llamadas.map((l) => l.comando)
        .filter((c) => c === 'audio_configurar_eq' || c === 'audio_configurar_dsp'));
      assert.deepEqual(orden, ['audio_configurar_eq', 'audio_configurar_dsp']);
      await pagina.click('#btnEqMaster');
      const vista = await dialogo(pagina);
      assert.equal(vista.modo, String(r.envio.modo));
      assert.equal(vista.preampTexto, r.preampTexto);
      assert.deepEqual(vista.deslizadores, r.envio.ganancias);
      assert.equal(vista.rack, r.envio.activo);
      await cerrar();
    });
  }
});

describe('el ecualizador en el sonido de MASTER', () => {
  test('una banda de +6 dB, el preamp y el interruptor cambian el nivel grabado de MASTER', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await esperarArranque(pagina);
    const sumidero = await sumideroMaster(entorno, 'prueba_eq_banda');
    try {
      await reproducirEnMaster(pagina, path.join(entorno.fixture, 'tono_1k.wav'), sumidero.id);
      const base = await nivelEstable(sumidero, 1000);
      assert.ok(Math.abs(base - -12.04) < 0.3, `tono a −12 dBFS, medido ${base}`);

      await pagina.click('#btnEqMaster');
      const bandasAntes = await pagina.evaluateHandle(() => document.querySelector('#eqBandas .eq-slider-vertical'));
      await pagina.click('#eqBody .interruptor');
      // The switch draws the bands anew once its send is answered; the keys are for the new sliders.
      await pagina.waitForFunction((viejo) => !viejo.isConnected, bandasAntes);
      // The 1 kHz slider, moved by keys: twelve steps of 0.5 dB, each one sent at once.
      const mil = pagina.locator('#eqBandas .eq-slider-vertical').nth(5);
      await mil.focus();
      for (let i = 0; i < 12; i += 1) await pagina.keyboard.press('ArrowUp');
      await pagina.waitForFunction(() => document.querySelectorAll('#eqBandas .eq-slider-value')[5].textContent === '6.0');
      const conBanda = await nivelEstable(sumidero, 1000, { cerca: base + 6 });
      assert.ok(Math.abs(conBanda - base - 6) < 0.3, `+6 dB en 1 kHz: ${conBanda - base}`);
      assert.deepEqual((await ultimoEq(pagina)).ganancias, [0, 0, 0, 0, 0, 6, 0, 0, 0, 0]);

      await pagina.locator('#eqPreamp').focus();
      for (let i = 0; i < 4; i += 1) await pagina.keyboard.press('ArrowDown');
      assert.equal(await pagina.textContent('#eqPreampValor'), '-2.0 dB');
      await nivelEstable(sumidero, 1000, { cerca: base + 4 });

      await fs.mkdir(artefactos, { recursive: true });
      await pagina.screenshot({ path: path.join(artefactos, 'ecualizador-10-bandas.png') });

      await pagina.click('#eqBody .interruptor');
      await nivelEstable(sumidero, 1000, { cerca: base });
    } finally {
      await detenerMaster(pagina);
      await sumidero.quitar();
    }
    await cerrar();
  });
});
