// The VU meter in a real Chromium over the real runner: its options control and stored look, the
// LED columns of each look, and the meter following a tone played on MASTER (not the volume), falling
// when MASTER pauses or the reading fails.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { artefactos, prepararEntorno } from './entorno.js';
import { crearTono, nivelEstable, ordenMaster, reproducirEnMaster, sumideroMaster } from './sonido_master.js';

const CLAVE_VUMETRO = 'corvalo2.vumetro.v1';

const entorno = prepararEntorno({
  fixture: async (dir) => {
    // −6 dBFS: 90 % of the meter, 22 of 24 LEDs lit, LED 21 marked.
    await crearTono(path.join(dir, 'tono_-6.wav'), { hz: 1000, amplitud: 0.5 });
  },
});

function vumetro(pagina) {
  return pagina.evaluate((clave) => {
    const medidor = document.querySelector('.master-meter');
    const columnas = [...medidor.querySelectorAll('.meter-track')].map((pista) => {
      const leds = [...pista.querySelectorAll('.vu-led-array .vu-led')];
      return {
        leds: leds.length,
        zonas: leds.map((l) => l.dataset.zona[0]).join(''),
        encendidos: leds.filter((l) => l.classList.contains('encendido')).length,
        pico: leds.findIndex((l) => l.classList.contains('peak-hold')),
        picos: leds.filter((l) => l.classList.contains('peak-hold')).length,
        cuenta: pista.querySelector('.vu-led-array')?.style.getPropertyValue('--led-count') ?? null,
        relleno: getComputedStyle(pista.querySelector('.meter-fill')).display,
        alto: parseFloat(pista.querySelector('.meter-fill').style.height) || 0,
        marcador: parseFloat(pista.querySelector('.meter-peak').style.bottom) || 0,
        anchoLed: leds[0] ? leds[0].getBoundingClientRect().width : null,
      };
    });
    return {
      estilo: medidor.dataset.vuEstilo,
      columnas,
      guardado: JSON.parse(localStorage.getItem(clave) ?? 'null'),
      hijos: [...medidor.children].map((e) => e.id || e.className),
      boton: document.getElementById('btnVuOpciones')?.textContent,
      expandido: document.getElementById('btnVuOpciones')?.getAttribute('aria-expanded'),
      menuOculto: document.getElementById('menuVuOpciones')?.hidden,
      selects: ['vuEstilo', 'vuSegmentos'].map((id) => document.getElementById(id)?.value),
    };
  }, CLAVE_VUMETRO);
}

async function esperarVu(pagina, condicion, { plazo = 10000, que = '' } = {}) {
  const fin = Date.now() + plazo;
  let v;
  for (;;) {
    v = await vumetro(pagina);
    if (condicion(v)) return v;
    if (Date.now() > fin) throw new Error(`vúmetro ${que}: ${JSON.stringify(v.columnas.map(({ encendidos, pico, alto, marcador }) => ({ encendidos, pico, alto, marcador })))}`);
    await pagina.waitForTimeout(50);
  }
}

const zonas = (n, verdes, amarillas) => 'v'.repeat(verdes) + 'a'.repeat(amarillas) + 'r'.repeat(n - verdes - amarillas);

describe('aspecto del vúmetro', () => {
  test('al arrancar: opciones antes de ACCIONES, 24 LED cuadrados por canal y el aspecto guardado', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    const v = await vumetro(pagina);
    assert.equal(v.estilo, 'cuadrados');
    assert.deepEqual(v.hijos.slice(-2), ['meter-visual', 'meterActions']);
    assert.deepEqual([v.boton, v.expandido, v.menuOculto, v.selects], ['VÚMETRO ▾', 'false', true, ['cuadrados', '24']]);
    for (const c of v.columnas) {
      assert.deepEqual([c.leds, c.zonas, c.cuenta, c.relleno], [24, zonas(24, 17, 4), '24', 'none']);
    }
    assert.deepEqual(v.guardado, { estilo: 'cuadrados', segmentos: 24 });
    const opciones = await pagina.evaluate(() => ['vuEstilo', 'vuSegmentos'].map((id) => ({
      etiqueta: document.getElementById(id).closest('label').firstElementChild.textContent,
      opciones: [...document.getElementById(id).options].map((o) => [o.value, o.textContent]),
    })));
    assert.deepEqual(opciones, [
      { etiqueta: 'Visualización', opciones: [['cuadrados', 'LED cuadrados'], ['redondos', 'LED redondos'], ['barras', 'Barras continuas']] },
      { etiqueta: 'Segmentos por canal', opciones: [['16', '16 LED'], ['24', '24 LED'], ['32', '32 LED']] },
    ]);
    await cerrar();
  });

  test('las marcas de la escala están a su nivel en la escala lineal de −60 a 0 dB', async () => {
    for (const alto of [800, 600]) {
      const { pagina, cerrar } = await entorno.abrirPagina({ alto });
      const marcas = await pagina.evaluate(() => {
        const pista = document.querySelector('.meter-track').getBoundingClientRect();
        return [...document.querySelectorAll('.meter-scale span')].map((s) => {
          const r = s.getBoundingClientRect();
          return [s.textContent, (pista.bottom - (r.top + r.height / 2)) / pista.height];
        });
      });
      const esperado = { 0: 1, '-6': 0.9, '-12': 0.8, '-24': 0.6, '-∞': 0 };
      assert.deepEqual(marcas.map(([t]) => t), Object.keys(esperado).sort((a, b) => esperado[b] - esperado[a]));
      for (const [texto, altura] of marcas) {
        assert.ok(Math.abs(altura - esperado[texto]) < 0.01, `${texto} a ${altura.toFixed(3)} de la pista (alto ${alto})`);
      }
      await cerrar();
    }
  });

  test('el menú se abre con su botón y se cierra con una pulsación fuera', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await pagina.click('#btnVuOpciones');
    assert.deepEqual(await pagina.evaluate(() => [document.getElementById('menuVuOpciones').hidden, document.getElementById('btnVuOpciones').getAttribute('aria-expanded')]), [false, 'true']);
    await pagina.click('#menuVuOpciones .meter-visual-field');
    assert.equal(await pagina.evaluate(() => document.getElementById('menuVuOpciones').hidden), false, 'dentro no cierra');
    await pagina.mouse.click(640, 400);
    assert.deepEqual(await pagina.evaluate(() => [document.getElementById('menuVuOpciones').hidden, document.getElementById('btnVuOpciones').getAttribute('aria-expanded')]), [true, 'false']);
    await pagina.click('#btnVuOpciones');
    await pagina.click('#btnVuOpciones');
    assert.equal(await pagina.evaluate(() => document.getElementById('menuVuOpciones').hidden), true, 'el botón alterna');
    await cerrar();
  });

  test('barras quita las columnas; 32 elegido en barras vale al volver a LED', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await pagina.click('#btnVuOpciones');
    await pagina.selectOption('#vuEstilo', 'barras');
    let v = await vumetro(pagina);
    assert.equal(v.estilo, 'barras');
    for (const c of v.columnas) assert.deepEqual([c.leds, c.relleno], [0, 'block']);
    const marcador = await pagina.evaluate(() => {
      const e = getComputedStyle(document.getElementById('vuPeakLeft'));
      return [e.opacity, e.height, e.backgroundColor];
    });
    assert.deepEqual(marcador, ['1', '2px', 'rgb(241, 212, 106)']);
    await pagina.selectOption('#vuSegmentos', '32');
    assert.deepEqual((await vumetro(pagina)).guardado, { estilo: 'barras', segmentos: 32 });
    await pagina.selectOption('#vuEstilo', 'redondos');
    v = await vumetro(pagina);
    for (const c of v.columnas) {
      assert.deepEqual([c.leds, c.zonas], [32, zonas(32, 22, 6)]);
      assert.ok(c.anchoLed <= 12, `LED redondo de ${c.anchoLed} px`);
    }
    assert.deepEqual(v.guardado, { estilo: 'redondos', segmentos: 32 });
    await cerrar();
  });

  // The meter's own poll drives each change (its reading taken over by the test): the LED is
  // read in the turn of the change, then at every frame until it shows its new look.
  const suavizados = [
    // name, LED (24, cuadrados), level before and after, its colour before and after, its glow after
    ['un LED verde que se enciende', 0, 0, 0.5, 'rgb(24, 42, 35)', 'rgb(69, 215, 129)', /rgba\(69, 215, 129/],
    ['el LED rojo que se enciende marcado como pico', 21, 0, 0.5, 'rgb(53, 32, 32)', 'rgb(255, 240, 160)', /rgba\(255, 240, 160/],
    ['un LED amarillo que se apaga', 20, 0.5, 0, 'rgb(240, 189, 70)', 'rgb(48, 42, 25)', /^none$/],
  ];
  const rgb = (texto) => texto.match(/\d+/g).map(Number);
  for (const [nombre, indice, antes, despues, inicial, final, brillo] of suavizados) {
    test(`${nombre} toma con el cambio el color intermedio y el suyo a los 45 ms`, async () => {
      const { pagina, cerrar } = await entorno.abrirPagina();
      const nivel = (x) => pagina.evaluate((v) => window.__prueba.interceptores.set('audio_nivel_master', () => ({ left: v, right: 0 })), x);
      await nivel(antes);
      await pagina.waitForFunction(([i, color]) => {
        const led = document.querySelectorAll('.meter-track')[0].querySelectorAll('.vu-led')[i];
        return led && getComputedStyle(led).backgroundColor === color;
      }, [indice, inicial], { timeout: 15000 });
      const lectura = pagina.evaluate(([i, color]) => new Promise((listo) => {
        const led = document.querySelectorAll('.meter-track')[0].querySelectorAll('.vu-led')[i];
        const serie = [];
        const observador = new MutationObserver(() => {
          observador.disconnect();
          const t0 = performance.now();
          const leer = () => [performance.now() - t0, getComputedStyle(led).backgroundColor, getComputedStyle(led).boxShadow];
          serie.push(leer());
          const fin = t0 + 5000;
          const seguir = () => {
            serie.push(leer());
            if (serie.at(-1)[1] === color || performance.now() > fin) listo(serie);
            else requestAnimationFrame(seguir);
          };
          requestAnimationFrame(seguir);
        });
        observador.observe(led, { attributes: true, attributeFilter: ['class'] });
      }), [indice, final]);
      await nivel(despues);
      const serie = await lectura;
      const medio = serie[0][1];
      const [de, a, m] = [rgb(inicial), rgb(final), rgb(medio)];
      for (let c = 0; c < 3; c += 1) assert.ok(Math.abs(m[c] - (de[c] + a[c]) / 2) <= 1, `color intermedio ${medio}`);
      // The half-way colour and nothing else until 45 ms (within the page clock's millisecond).
      for (const [ms, color] of serie) if (ms < 44) assert.equal(color, medio, JSON.stringify(serie));
      const [ms, color, sombra] = serie.at(-1);
      assert.ok(ms >= 44, JSON.stringify(serie));
      assert.equal(color, final, JSON.stringify(serie));
      assert.match(sombra, brillo);
      await cerrar();
    });
  }

  const guardados = [
    ['neon y 20', { estilo: 'neon', segmentos: 20 }, 'cuadrados', 24],
    ['redondos y "16" como texto', { estilo: 'redondos', segmentos: '16' }, 'redondos', 16],
    ['JSON ilegible', '{roto', 'cuadrados', 24],
  ];
  for (const [nombre, guardado, estilo, leds] of guardados) {
    test(`aspecto guardado: ${nombre}`, async () => {
      const texto = typeof guardado === 'string' ? guardado : JSON.stringify(guardado);
      // Stored once, before the page's script runs (a reload would keep what the page stored).
      const { pagina, cerrar } = await entorno.abrirPagina({
        antes: `if (!sessionStorage.getItem('vu-puesto')) {
          localStorage.setItem(${JSON.stringify(CLAVE_VUMETRO)}, ${JSON.stringify(texto)});
          sessionStorage.setItem('vu-puesto', '1');
        }`,
      });
      const v = await vumetro(pagina);
      assert.deepEqual([v.estilo, v.columnas[0].leds, v.selects, v.guardado], [estilo, leds, [estilo, String(leds)], { estilo, segmentos: leds }]);
      if (leds === 16) assert.equal(v.columnas[0].zonas, zonas(16, 11, 3));
      await cerrar();
    });
  }
});

describe('el vúmetro con sonido en MASTER', () => {
  async function conTono(t) {
    const p = await entorno.abrirPagina();
    const sumidero = await sumideroMaster(entorno, `prueba_vu_${Math.random().toString(36).slice(2, 8)}`);
    t.after(async () => {
      await entorno.servidor.ejecutor.enviar('audio_detener', { reproductor: 'master' });
      await sumidero.quitar();
    });
    await reproducirEnMaster(p.pagina, path.join(entorno.fixture, 'tono_-6.wav'), sumidero.id);
    return { ...p, sumidero };
  }

  const sonando = (v) => v.columnas.every((c) => c.encendidos === 22 && c.pico === 21 && c.picos === 1);

  test('sigue al tono, no al volumen, y cae al fondo cuando MASTER se pausa', async (t) => {
    const { pagina, sumidero, cerrar } = await conTono(t);
    const v = await esperarVu(pagina, sonando, { que: 'tono a −6 dBFS' });
    for (const c of v.columnas) assert.ok(Math.abs(c.alto - 90) < 0.1 && Math.abs(c.marcador - 90) < 0.1, JSON.stringify(c));
    // LED 21 is lit and in the red zone; the held peak still shows pale yellow.
    await pagina.waitForFunction(() => [...document.querySelectorAll('.vu-led.peak-hold')]
      .every((l) => getComputedStyle(l).backgroundColor === 'rgb(255, 240, 160)'), null, { timeout: 2000 });
    await nivelEstable(sumidero, 1000, { cerca: -6.02, tolerancia: 0.2 });

    // The MASTER volume slider down to 10: the sink gets 20 dB less, and the meter does not move.
    await pagina.locator('#volume').focus();
    await pagina.keyboard.press('Home');
    for (let i = 0; i < 10; i += 1) await pagina.keyboard.press('ArrowRight');
    assert.equal(await pagina.inputValue('#volume'), '10');
    await nivelEstable(sumidero, 1000, { cerca: -26.02, tolerancia: 0.3 });
    // The sink has been at −26 dB for several readings of the meter by now.
    await pagina.waitForFunction((k) => window.__prueba.llamadas.filter((l) => l.comando === 'audio_nivel_master').length >= k,
      (await pagina.evaluate(() => window.__prueba.llamadas.filter((l) => l.comando === 'audio_nivel_master').length)) + 3);
    assert.ok(sonando(await vumetro(pagina)), 'el vúmetro no sigue al volumen');

    // The level drops at once; the held peak takes about ten seconds to fall from −6 dB to the floor.
    await ordenMaster(pagina, 'audio_play_pause');
    const caido = await esperarVu(pagina, (x) => x.columnas.every((c) => c.encendidos === 0 && c.picos === 0 && c.alto === 0), { que: 'en pausa', plazo: 25000 });
    assert.equal(caido.columnas[0].marcador, 0);
    await cerrar();
  });

  test('una lectura fallida cuenta como silencio, sin nada en la consola', async (t) => {
    const { pagina, consola, cerrar } = await conTono(t);
    await esperarVu(pagina, sonando, { que: 'tono a −6 dBFS' });
    const lineas = consola.length;
    await pagina.evaluate(() => window.__prueba.interceptores.set('audio_nivel_master', () => Promise.reject('No se pudo bloquear MASTER')));
    await esperarVu(pagina, (x) => x.columnas.every((c) => c.encendidos === 0 && c.picos === 0), { que: 'lecturas fallidas', plazo: 25000 });
    assert.deepEqual(consola.slice(lineas).filter((c) => c.texto.includes('MASTER')), []);
    await cerrar();
  });

  test('capturas de los tres aspectos con el tono sonando', async (t) => {
    const { pagina, cerrar } = await conTono(t);
    await fs.mkdir(artefactos, { recursive: true });
    await pagina.click('#btnVuOpciones');
    for (const estilo of ['cuadrados', 'redondos', 'barras']) {
      await pagina.selectOption('#vuEstilo', estilo);
      await esperarVu(pagina, (v) => v.estilo === estilo && (estilo === 'barras' || sonando(v)), { que: estilo });
      await pagina.mouse.click(640, 400);
      await pagina.waitForFunction(() => document.getElementById('menuVuOpciones').hidden);
      await pagina.locator('.master-meter').screenshot({ path: path.join(artefactos, `vumetro-${estilo}.png`) });
      await pagina.click('#btnVuOpciones');
    }
    await cerrar();
  });
});
