// The page frame in a real Chromium: start-up, themes, dialogs, layout, scrolling and selection,
// the close question, and a command round trip through the bridge double to the real runner.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { artefactos, CLAVE_SESION, dist, prepararEntorno } from './entorno.js';

// Every custom property of the three palettes, as the style sheet must give them.
const PALETAS = {
  oscuro: {
    '--bg': '#0b0d10', '--panel': '#12151a', '--panel-2': '#181c22', '--panel-3': '#20252d',
    '--border': '#292f39', '--text': '#f3f4f6', '--muted': '#929aa7', '--accent': '#d5a83f',
    '--accent-hover': '#e4ba58', '--accent-dark': '#2c2515', '--green': '#4ac985', '--chrome': '#101318',
    '--row-border': '#1e232a', '--row-hover': '#191d23', '--scroll-thumb': '#343b45',
    '--input-placeholder': '#747d89', '--radius': '10px',
  },
  azul: {
    '--bg': '#07111d', '--panel': '#0d1a28', '--panel-2': '#122338', '--panel-3': '#19314b',
    '--border': '#29445f', '--text': '#eef6ff', '--muted': '#93a9bf', '--accent': '#4aa3ff',
    '--accent-hover': '#73b8ff', '--accent-dark': '#102d49', '--green': '#55d69a', '--chrome': '#091725',
    '--row-border': '#152b40', '--row-hover': '#12263a', '--scroll-thumb': '#31516e',
    '--input-placeholder': '#718ba3', '--radius': '10px',
  },
  claro: {
    '--bg': '#edf1f5', '--panel': '#fff', '--panel-2': '#f3f5f7', '--panel-3': '#e4e9ee',
    '--border': '#c9d1d9', '--text': '#18212b', '--muted': '#66717d', '--accent': '#b88718',
    '--accent-hover': '#9f7310', '--accent-dark': '#fff0c7', '--green': '#238a55', '--chrome': '#f7f9fb',
    '--row-border': '#e0e5ea', '--row-hover': '#edf2f6', '--scroll-thumb': '#aab4be',
    '--input-placeholder': '#7d8791', '--radius': '10px',
  },
};

const entorno = prepararEntorno({
  fixture: async (dir) => {
    await fs.mkdir(path.join(dir, 'musica', 'Di Sarli'), { recursive: true });
    await fs.writeFile(path.join(dir, 'musica', 'lista.m3u8'), '#EXTM3U\n', 'utf8');
  },
});
const abrirPagina = (opciones) => entorno.abrirPagina(opciones);

function paletaCalculada(pagina) {
  return pagina.evaluate((nombres) => {
    const estilo = getComputedStyle(document.documentElement);
    return Object.fromEntries(nombres.map((n) => [n, estilo.getPropertyValue(n).trim()]));
  }, Object.keys(PALETAS.azul));
}

describe('arranque', () => {
  test('la compilación da exactamente la página, un script y una hoja de estilos', async () => {
    const archivos = (await fs.readdir(dist, { recursive: true, withFileTypes: true }))
      .filter((e) => e.isFile())
      .map((e) => path.relative(dist, path.join(e.parentPath ?? e.path, e.name)))
      .sort();
    assert.equal(archivos.length, 3, archivos.join(', '));
    // Picked by kind, not by sorted position: the hashes decide how the two assets sort.
    const estilo = archivos.find((a) => a.endsWith('.css')) ?? '';
    const guion = archivos.find((a) => a.endsWith('.js')) ?? '';
    assert.ok(archivos.includes('index.html'), archivos.join(', '));
    assert.match(estilo, /^assets\/index-[\w-]+\.css$/);
    assert.match(guion, /^assets\/index-[\w-]+\.js$/);
    const html = await fs.readFile(path.join(dist, 'index.html'), 'utf8');
    assert.ok(html.includes(`src="/${guion}"`) && html.includes(`href="/${estilo}"`));
  });

  test('documento, consola y oyente del cierre', async () => {
    const { pagina, consola, cerrar } = await abrirPagina();
    const documento = await pagina.evaluate(() => ({
      lang: document.documentElement.lang,
      titulo: document.title,
      scripts: [...document.scripts].map((s) => ({ tipo: s.type, src: new URL(s.src).pathname })),
      hojas: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => new URL(l.href).pathname),
      escuchaCierre: window.__prueba.oyentes.get('cerrar-solicitado')?.size ?? 0,
      tema: document.documentElement.dataset.theme,
      fuente: getComputedStyle(document.body).fontFamily,
      tamano: getComputedStyle(document.body).fontSize,
      despuesDelMarco: [...document.body.children].map((e) => e.id),
    }));
    assert.equal(documento.lang, 'es');
    assert.equal(documento.titulo, 'Corvalo 2');
    assert.equal(documento.scripts.length, 1);
    assert.equal(documento.scripts[0].tipo, 'module');
    assert.match(documento.scripts[0].src, /^\/assets\/index-[\w-]+\.js$/);
    assert.equal(documento.hojas.length, 1);
    assert.match(documento.hojas[0], /^\/assets\/index-[\w-]+\.css$/);
    assert.equal(documento.escuchaCierre, 1);
    assert.equal(documento.tema, 'azul');
    assert.equal(documento.fuente, '"Segoe UI", Inter, Arial, sans-serif');
    assert.equal(documento.tamano, '13px');
    assert.deepEqual(documento.despuesDelMarco, ['app', 'configModal', 'eqModal', 'dspModal']);
    assert.ok(consola.some((m) => m.texto === 'Corvalo 2 iniciado'));
    await cerrar();
  });
});

describe('estilos de arrastre', () => {
  test('filas sin selección y cursor de arrastre en todo el documento', async () => {
    const { pagina, cerrar } = await abrirPagina();
    const r = await pagina.evaluate(() => {
      const fila = document.createElement('div');
      fila.className = 'tanda-row';
      fila.textContent = 'Poema';
      document.getElementById('tandaTracks').appendChild(fila);
      const antes = getComputedStyle(document.getElementById('btnConfig')).cursor;
      document.body.classList.add('pointer-dragging');
      const durante = [fila, document.getElementById('btnConfig'), document.querySelector('.library-splitter')]
        .map((e) => getComputedStyle(e).cursor);
      return { seleccion: getComputedStyle(fila).userSelect, antes, durante };
    });
    assert.deepEqual(r, { seleccion: 'none', antes: 'pointer', durante: ['grabbing', 'grabbing', 'grabbing'] });
    await cerrar();
  });
});

describe('temas', () => {
  test('antes de que corra el script se ve la paleta base', async () => {
    const contexto = await entorno.navegador.newContext({ viewport: { width: 1280, height: 800 }, javaScriptEnabled: false });
    const pagina = await contexto.newPage();
    await pagina.goto(`${entorno.servidor.url}/index.html`);
    assert.equal(await pagina.evaluate(() => document.documentElement.hasAttribute('data-theme')), false);
    assert.deepEqual(await paletaCalculada(pagina), PALETAS.oscuro);
    await contexto.close();
  });

  const casos = [
    { nombre: 'sin sesión guardada', sesion: undefined, tema: 'azul' },
    { nombre: 'claro guardado', sesion: { temaVisual: 'claro' }, tema: 'claro' },
    { nombre: 'oscuro guardado', sesion: { temaVisual: 'oscuro' }, tema: 'oscuro' },
    { nombre: 'azul guardado', sesion: { temaVisual: 'azul' }, tema: 'azul' },
    { nombre: 'valor desconocido', sesion: { temaVisual: 'neon' }, tema: 'azul' },
    { nombre: 'mayúsculas no cuentan', sesion: { temaVisual: 'Claro' }, tema: 'azul' },
    { nombre: 'valor no textual', sesion: { temaVisual: 5 }, tema: 'azul' },
    { nombre: 'sesión ilegible', sesion: '{esto no es json', tema: 'azul', aviso: true },
  ];
  for (const caso of casos) {
    test(caso.nombre, async () => {
      const { pagina, consola, cerrar } = await abrirPagina({ sesion: caso.sesion });
      assert.equal(await pagina.evaluate(() => document.documentElement.dataset.theme), caso.tema);
      assert.deepEqual(await paletaCalculada(pagina), PALETAS[caso.tema]);
      const esquema = await pagina.evaluate(() => getComputedStyle(document.documentElement).colorScheme);
      assert.equal(esquema, caso.tema === 'claro' ? 'light' : 'dark');
      // Applied at start-up without saving: the stored theme stays as it was, even an unknown one
      // (later saves of the session carry it along untouched).
      const guardado = await pagina.evaluate((clave) => JSON.parse(localStorage.getItem(clave) ?? 'null'), CLAVE_SESION);
      const esperado = typeof caso.sesion === 'object' ? caso.sesion.temaVisual : undefined;
      assert.equal(guardado?.temaVisual, esperado);
      if (caso.aviso) {
        assert.ok(consola.some((m) => m.tipo === 'warning' && m.texto.startsWith('No se pudo leer la sesión guardada:')));
      }
      await cerrar();
    });
  }

  test('la paleta cambia en todo, diálogos abiertos incluidos', async () => {
    const { pagina, cerrar } = await abrirPagina({ sesion: { temaVisual: 'claro' } });
    await pagina.click('#btnConfig');
    const colores = await pagina.evaluate(() => ({
      fondo: getComputedStyle(document.body).backgroundColor,
      velo: getComputedStyle(document.getElementById('configModal')).backgroundColor,
      caja: getComputedStyle(document.querySelector('#configModal .modal-box')).backgroundColor,
      medidor: getComputedStyle(document.querySelector('.master-meter')).backgroundColor,
    }));
    assert.equal(colores.fondo, 'rgb(237, 241, 245)');
    assert.equal(colores.velo, 'rgba(30, 38, 46, 0.52)');
    assert.equal(colores.caja, 'rgb(16, 20, 25)');
    assert.equal(colores.medidor, 'rgb(13, 16, 20)');
    await cerrar();
  });
});

const DIALOGOS = [
  { id: 'configModal', titulo: 'CONFIGURACIÓN LIVE', abren: ['#btnConfig'], x: '#btnConfigCerrar', abajo: '#btnConfigCerrarAbajo' },
  { id: 'eqModal', titulo: 'ECUALIZADOR MASTER', abren: ['#btnEqMaster'], x: '#btnEqCerrar', abajo: '#btnEqCerrarAbajo' },
  {
    id: 'dspModal',
    titulo: 'PROCESADOR MASTER',
    // Each opener shows its own processor.
    titulos: {
      '#btnAudioProcessor': 'AGC MASTER',
      '.rack-button[data-procesador="mb"]': 'MULTIBANDA MASTER',
      '.rack-button[data-procesador="comp"]': 'COMPRESOR MASTER',
      '.rack-button[data-procesador="exciter"]': 'EXCITER MASTER',
      '.rack-button[data-procesador="stereo"]': 'STEREO WIDTH MASTER',
      '.rack-button[data-procesador="hpf"]': 'FILTRO SUBSÓNICO MASTER',
      '.rack-button[data-procesador="bass"]': 'MONO BASS MASTER',
      '.rack-button[data-procesador="limiter"]': 'LIMITADOR MASTER',
    },
    abren: ['#btnAudioProcessor', ...['mb', 'comp', 'exciter', 'stereo', 'hpf', 'bass', 'limiter'].map((p) => `.rack-button[data-procesador="${p}"]`)],
    x: '#btnDspCerrar',
    abajo: '#btnDspCerrarAbajo',
  },
];

function estadoDialogos(pagina) {
  return pagina.evaluate(() =>
    Object.fromEntries([...document.querySelectorAll('.eq-modal')].map((o) => [o.id, {
      abierto: o.classList.contains('open'),
      ariaHidden: o.getAttribute('aria-hidden'),
      visible: getComputedStyle(o).display !== 'none',
    }])));
}

async function soloAbierto(pagina, id, contexto = '') {
  const estado = await estadoDialogos(pagina);
  for (const [otro, e] of Object.entries(estado)) {
    const abierto = otro === id;
    assert.deepEqual(e, { abierto, ariaHidden: abierto ? 'false' : 'true', visible: abierto },
      `${otro} (abierto esperado: ${id}) ${contexto}`);
  }
}

// The dimmed area around the box: a point inside the overlay but outside the box.
async function puntoDelFondo(pagina, id) {
  const caja = await pagina.locator(`#${id} .modal-box`).boundingBox();
  return { x: Math.max(4, caja.x / 2), y: Math.max(4, caja.y / 2) };
}

describe('diálogos', () => {
  const formasDeCerrar = {
    '×': async (pagina, d) => pagina.click(d.x),
    'Cerrar': async (pagina, d) => pagina.click(d.abajo),
    'fondo': async (pagina, d) => {
      const p = await puntoDelFondo(pagina, d.id);
      await pagina.mouse.click(p.x, p.y);
    },
    'Escape': async (pagina) => pagina.keyboard.press('Escape'),
  };

  for (const d of DIALOGOS) {
    test(`${d.id}: cada botón lo abre y cada forma lo cierra`, async () => {
      const { pagina, cerrar } = await abrirPagina();
      await soloAbierto(pagina, null);
      const botones = await pagina.evaluate(([x, abajo]) => ({
        x: [document.querySelector(x).textContent, document.querySelector(x).title],
        abajo: document.querySelector(abajo).textContent,
      }), [d.x, d.abajo]);
      assert.deepEqual(botones, { x: ['×', 'Cerrar'], abajo: 'Cerrar' });
      const formas = Object.entries(formasDeCerrar);
      const pasos = Math.max(formas.length, d.abren.length);
      for (let i = 0; i < pasos; i += 1) {
        const abridor = d.abren[i % d.abren.length];
        const [forma, cerrarDialogo] = formas[i % formas.length];
        await pagina.click(abridor);
        await soloAbierto(pagina, d.id);
        assert.equal(await pagina.locator(`#${d.id} .modal-title`).innerText(), d.titulos?.[abridor] ?? d.titulo);
        await cerrarDialogo(pagina, d);
        await soloAbierto(pagina, null, `${abridor}, cerrado con ${forma}`);
      }
      await cerrar();
    });
  }

  test('un clic dentro de la caja nunca cierra', async () => {
    const { pagina, cerrar } = await abrirPagina();
    for (const d of DIALOGOS) {
      await pagina.click(d.abren[0]);
      for (const parte of ['.modal-title', '.modal-subtitle', '.modal-body', '.modal-footer-text', '.modal-header']) {
        const caja = await pagina.locator(`#${d.id} ${parte}`).boundingBox();
        if (!caja || caja.width === 0 || caja.height === 0) continue;
        await pagina.mouse.click(caja.x + caja.width / 2, caja.y + Math.min(caja.height / 2, 6));
        await soloAbierto(pagina, d.id);
      }
      // Pressed inside the box and released over the backdrop (a slider dragged past the edge).
      const titulo = await pagina.locator(`#${d.id} .modal-title`).boundingBox();
      const fondo = await puntoDelFondo(pagina, d.id);
      await pagina.mouse.move(titulo.x + 5, titulo.y + 5);
      await pagina.mouse.down();
      await pagina.mouse.move(fondo.x, fondo.y, { steps: 4 });
      await pagina.mouse.up();
      await soloAbierto(pagina, d.id);
      await pagina.keyboard.press('Escape');
      await soloAbierto(pagina, null);
    }
    await cerrar();
  });

  test('Escape sin diálogo abierto no hace nada; el velo cubre toda la ventana', async () => {
    const { pagina, cerrar } = await abrirPagina();
    await pagina.keyboard.press('Escape');
    await soloAbierto(pagina, null);
    await pagina.click('#btnAudioProcessor');
    const velo = await pagina.evaluate(() => {
      const o = document.getElementById('dspModal');
      const r = o.getBoundingClientRect();
      const e = getComputedStyle(o);
      return { x: r.x, y: r.y, ancho: r.width, alto: r.height, posicion: e.position, z: e.zIndex, filtro: e.backdropFilter };
    });
    assert.deepEqual(velo, { x: 0, y: 0, ancho: 1280, alto: 800, posicion: 'fixed', z: '10000', filtro: 'blur(3px)' });
    // A click where a page button lies lands on the backdrop: it closes the dialog and presses
    // nothing behind it.
    const { x, y } = await pagina.locator('#btnConfig').boundingBox();
    await pagina.mouse.click(x + 5, y + 5);
    await soloAbierto(pagina, null);
    await cerrar();
  });

  test('tamaños de las cajas', async () => {
    const casos = [
      { ancho: 1280, alto: 800, config: 620, eq: 1180, dsp: 650 },
      { ancho: 1000, alto: 700, config: 620, eq: 960, dsp: 650 },
      { ancho: 950, alto: 480, config: 620, eq: 912, dsp: 650 },
    ];
    for (const c of casos) {
      const { pagina, cerrar } = await abrirPagina({ ancho: c.ancho, alto: c.alto });
      for (const [id, boton, ancho] of [['configModal', '#btnConfig', c.config], ['eqModal', '#btnEqMaster', c.eq], ['dspModal', '#btnAudioProcessor', c.dsp]]) {
        await pagina.click(boton);
        const caja = await pagina.locator(`#${id} .modal-box`).boundingBox();
        assert.ok(Math.abs(caja.width - ancho) < 1, `${id} a ${c.ancho}px: ${caja.width}`);
        assert.ok(Math.abs(caja.x + caja.width / 2 - c.ancho / 2) < 1, `${id} centrado`);
        await pagina.keyboard.press('Escape');
      }
      await cerrar();
    }
  });
});

function geometria(pagina) {
  return pagina.evaluate(() => {
    const r = (sel) => {
      const b = document.querySelector(sel).getBoundingClientRect();
      return { x: b.x, y: b.y, ancho: b.width, alto: b.height };
    };
    return {
      cabecera: r('.app-header'),
      biblioteca: r('.library-column'),
      medidor: r('.master-meter'),
      live: r('.live-column'),
      creditoVisible: getComputedStyle(document.querySelector('.brand-credit')).display !== 'none',
      panelMusica: r('#musicPane'),
      divisor: r('#librarySplitter'),
      panelCortinas: r('#curtainsPane'),
      pila: r('#libraryStack'),
    };
  });
}

describe('disposición', () => {
  for (const caso of [
    { ancho: 1280, alto: 800, medidor: 108, credito: true },
    { ancho: 1001, alto: 700, medidor: 108, credito: true },
    { ancho: 1000, alto: 700, medidor: 98, credito: false },
    { ancho: 950, alto: 480, medidor: 98, credito: false },
  ]) {
    test(`${caso.ancho} × ${caso.alto}`, async () => {
      const { pagina, cerrar } = await abrirPagina({ ancho: caso.ancho, alto: caso.alto });
      const g = await geometria(pagina);
      assert.deepEqual(g.cabecera, { x: 0, y: 0, ancho: caso.ancho, alto: 60 });
      assert.equal(g.creditoVisible, caso.credito);
      assert.equal(g.medidor.ancho, caso.medidor);
      // 8 px inside the workspace's edges and between the columns; outer columns equal.
      assert.equal(g.biblioteca.x, 8);
      assert.equal(g.biblioteca.y, 68);
      assert.ok(Math.abs(g.medidor.x - (g.biblioteca.x + g.biblioteca.ancho + 8)) < 0.01);
      assert.ok(Math.abs(g.live.x - (g.medidor.x + g.medidor.ancho + 8)) < 0.01);
      assert.ok(Math.abs(g.live.x + g.live.ancho - (caso.ancho - 8)) < 0.01);
      assert.ok(Math.abs(g.biblioteca.ancho - g.live.ancho) < 0.01);
      for (const columna of [g.biblioteca, g.medidor, g.live]) {
        assert.ok(Math.abs(columna.y + columna.alto - (caso.alto - 8)) < 0.01);
      }
      // The stack: library pane 62 % (at least 118 px), splitter 8 px, curtains the rest (≥ 118 px).
      assert.equal(g.divisor.alto, 8);
      assert.ok(g.panelCortinas.alto >= 118 - 0.01);
      assert.ok(g.panelMusica.alto >= Math.min(Math.max(118, g.pila.alto * 0.62), g.pila.alto - 126) - 0.5);
      await cerrar();
    });
  }
});

describe('la página no se desplaza ni se selecciona', () => {
  test('desplazamiento', async () => {
    for (const [ancho, alto] of [[1280, 800], [950, 480]]) {
      const { pagina, cerrar } = await abrirPagina({ ancho, alto });
      await pagina.mouse.move(ancho / 2, alto / 2);
      await pagina.mouse.wheel(0, 2000);
      await pagina.keyboard.press('End');
      await pagina.keyboard.press('PageDown');
      await pagina.evaluate(() => window.scrollTo(0, 5000));
      const d = await pagina.evaluate(() => ({
        y: window.scrollY,
        x: window.scrollX,
        arriba: document.scrollingElement.scrollTop,
        sobraAlto: document.scrollingElement.scrollHeight - document.scrollingElement.clientHeight,
        sobraAncho: document.scrollingElement.scrollWidth - document.scrollingElement.clientWidth,
        html: getComputedStyle(document.documentElement).overflow,
        body: getComputedStyle(document.body).overflow,
      }));
      assert.deepEqual(d, { y: 0, x: 0, arriba: 0, sobraAlto: 0, sobraAncho: 0, html: 'hidden', body: 'hidden' });
      await cerrar();
    }
  });

  test('las listas se desplazan dentro de su región, con barras de 16 px', async () => {
    const { pagina, cerrar } = await abrirPagina();
    await pagina.evaluate(() => {
      for (const id of ['tracks', 'tandaTracks']) {
        const lista = document.getElementById(id);
        lista.replaceChildren(...Array.from({ length: 120 }, (_, i) => {
          const fila = document.createElement('div');
          fila.style.height = '30px';
          fila.textContent = `Tema ${i + 1}`;
          return fila;
        }));
      }
    });
    for (const id of ['tracks', 'tandaTracks']) {
      const caja = await pagina.locator(`#${id}`).boundingBox();
      await pagina.mouse.move(caja.x + caja.width / 2, caja.y + caja.height / 2);
      await pagina.mouse.wheel(0, 600);
      await pagina.waitForFunction((i) => document.getElementById(i).scrollTop > 0, id);
      const r = await pagina.evaluate((i) => {
        const lista = document.getElementById(i);
        return { barra: lista.offsetWidth - lista.clientWidth, pagina: document.scrollingElement.scrollTop };
      }, id);
      assert.deepEqual(r, { barra: 16, pagina: 0 }, id);
    }
    await cerrar();
  });

  test('arrastrar sobre los textos no selecciona nada', async () => {
    const { pagina, cerrar } = await abrirPagina();
    for (const [desde, hasta] of [['.brand-title', '.live-status'], ['#tracks h3', '#tracks p'], ['#currentTitle', '#masterListTitle']]) {
      const a = await pagina.locator(desde).boundingBox();
      const b = await pagina.locator(hasta).boundingBox();
      await pagina.mouse.move(a.x + 1, a.y + a.height / 2);
      await pagina.mouse.down();
      await pagina.mouse.move(b.x + b.width - 1, b.y + b.height / 2, { steps: 8 });
      await pagina.mouse.up();
      assert.equal(await pagina.evaluate(() => window.getSelection().toString()), '', `${desde} → ${hasta}`);
    }
    await pagina.mouse.dblclick(...Object.values(await pagina.locator('#cueArtist').boundingBox()).slice(0, 2).map((v) => v + 4));
    assert.equal(await pagina.evaluate(() => window.getSelection().toString()), '');
    await cerrar();
  });
});

describe('pregunta antes de cerrar', () => {
  async function pedirCierre(pagina) {
    await pagina.evaluate(() => window.__CORVALO__._emitir('cerrar-solicitado', {}));
    await pagina.waitForFunction(() => window.__prueba.pendientes.length > 0);
  }

  test('"Sí, cerrar" destruye la ventana; "Seguir reproduciendo" la deja; se pregunta cada vez', async () => {
    const { pagina, cerrar } = await abrirPagina();
    await pedirCierre(pagina);
    const primera = await pagina.evaluate(() => window.__prueba.responder(false));
    assert.deepEqual(primera, {
      comando: 'plugin:dialog|message',
      args: {
        message: '¿Querés cerrar Corvalo 2? Si hay música sonando en MASTER, se detendrá.',
        title: 'Confirmar salida de Corvalo 2',
        kind: 'warning',
        buttons: { ok: 'Sí, cerrar', cancel: 'Seguir reproduciendo' },
        defaultButton: 'cancel',
      },
    });
    await pagina.waitForTimeout(100);
    assert.equal(await pagina.evaluate(() => window.__prueba.destruido), 0);
    // The page goes on working.
    await pagina.click('#btnConfig');
    await soloAbierto(pagina, 'configModal');
    await pagina.keyboard.press('Escape');

    await pedirCierre(pagina);
    const segunda = await pagina.evaluate(() => window.__prueba.responder(true));
    assert.equal(segunda.args.buttons.ok, 'Sí, cerrar');
    await pagina.waitForFunction(() => window.__prueba.destruido === 1);
    // The dialogs and the window, apart from the commands that start-up and the polls send.
    const llamadas = await pagina.evaluate(() => window.__prueba.llamadas.map((l) => l.comando)
      .filter((c) => c.startsWith('plugin:dialog|') || c.startsWith('plugin:window|')));
    assert.deepEqual(llamadas, ['plugin:dialog|message', 'plugin:dialog|message', 'plugin:window|destroy']);
    await cerrar();
  });

  test('si la pregunta falla, queda abierta y lo dice en la consola', async () => {
    const { pagina, consola, cerrar } = await abrirPagina();
    await pedirCierre(pagina);
    await pagina.evaluate(() => window.__prueba.fallar('sin diálogos'));
    await pagina.waitForFunction(() => window.__prueba.pendientes.length === 0);
    await pagina.waitForTimeout(100);
    assert.equal(await pagina.evaluate(() => window.__prueba.destruido), 0);
    assert.ok(consola.some((m) => m.tipo === 'error'
      && m.texto === 'No se pudo confirmar el cierre; Corvalo permanece abierto: sin diálogos'));
    // It asks again at the next request.
    await pedirCierre(pagina);
    await pagina.evaluate(() => window.__prueba.responder(true));
    await pagina.waitForFunction(() => window.__prueba.destruido === 1);
    await cerrar();
  });
});

describe('puente hacia el lado nativo', () => {
  test('un comando ida y vuelta hasta corvalo2-comandos', async () => {
    const { pagina, cerrar } = await abrirPagina();
    const pedido = { reproductor: 'master' };
    const directo = await entorno.servidor.ejecutor.enviar('audio_estado', pedido);
    const desdeLaPagina = await pagina.evaluate(async (args) => {
      try {
        return { ok: await window.__CORVALO__.invocar('audio_estado', args) };
      } catch (error) {
        return { err: error };
      }
    }, pedido);
    assert.deepEqual(desdeLaPagina, directo);

    const desconocido = await pagina.evaluate(() =>
      window.__CORVALO__.invocar('comando_que_no_existe', {}).then(() => 'resuelto', (e) => e));
    assert.equal(typeof desconocido, 'string');
    assert.match(desconocido, /comando_que_no_existe/);
    await cerrar();
  });

  test('la lista de salidas llega del servidor de audio privado', async (t) => {
    if (!entorno.servidor.audioActivo) {
      t.skip('sin servidor de audio de prueba');
      return;
    }
    const { pagina, cerrar } = await abrirPagina();
    const salidas = await pagina.evaluate(() => window.__CORVALO__.invocar('obtener_dispositivos_audio', {}));
    assert.deepEqual(salidas.find((s) => s.default), {
      id: 'pulse:corvalo_prueba_s16', nombre: 'Prueba S16 44100 Hz', default: true,
    });
    await cerrar();
  });

  test('carpetas y textos de la estructura de prueba, nada fuera de ella', async () => {
    const { pagina, cerrar } = await abrirPagina();
    const raizFixture = entorno.servidor.fixture;
    const resultado = await pagina.evaluate(async (raiz) => {
      const p = window.__CORVALO__;
      const entradas = await p.invocar('plugin:fs|read_dir', { path: `${raiz}/musica` });
      const texto = await p.invocar('plugin:fs|read_text_file', { path: `${raiz}/musica/lista.m3u8` });
      const fuera = await p.invocar('plugin:fs|read_dir', { path: '/etc' }).then(() => 'leído', (e) => e);
      const subiendo = await p.invocar('plugin:fs|read_text_file', { path: `${raiz}/../../etc/passwd` }).then(() => 'leído', (e) => e);
      return { entradas: entradas.sort((a, b) => a.name.localeCompare(b.name)), texto, fuera, subiendo };
    }, raizFixture);
    assert.deepEqual(resultado.entradas, [
      { name: 'Di Sarli', isDirectory: true, isFile: false, isSymlink: false },
      { name: 'lista.m3u8', isDirectory: false, isFile: true, isSymlink: false },
    ]);
    assert.equal(resultado.texto, '#EXTM3U\n');
    assert.equal(resultado.fuera, 'Ruta fuera del alcance permitido: /etc');
    assert.match(resultado.subiendo, /^Ruta fuera del alcance permitido: /);
    await cerrar();
  });
});

describe('capturas', () => {
  test('cada tema a 1280 × 800', async () => {
    await fs.mkdir(artefactos, { recursive: true });
    for (const tema of ['azul', 'oscuro', 'claro']) {
      const { pagina, cerrar } = await abrirPagina({ sesion: { temaVisual: tema } });
      await pagina.screenshot({ path: path.join(artefactos, `pagina-${tema}.png`) });
      await pagina.click('#btnConfig');
      await pagina.screenshot({ path: path.join(artefactos, `pagina-${tema}-dialogo.png`) });
      await cerrar();
    }
    const { pagina, cerrar } = await abrirPagina({ ancho: 1000, alto: 640 });
    await pagina.screenshot({ path: path.join(artefactos, 'pagina-azul-1000.png') });
    await cerrar();
  });
});
