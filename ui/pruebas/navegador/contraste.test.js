// Readable contrast of every control, in every state and every theme, measured in a real Chromium
// from the computed styles. For each text of a control (and its keyboard focus ring) the colour
// that reaches the screen is composed from the page's own backgrounds and opacities, from the root
// down, and compared with what lies right behind it (WCAG 2 contrast ratio). States: at rest,
// under the pointer, with keyboard focus, pressed, and, for the controls that the page disables,
// disabled. The page's own marks on and around controls (selected rows, the entry on air and its
// pulse, played entries, the chosen tanda, a rack button on) come from a stored evening, so each
// control is read in those surroundings too. The browser's placeholders in empty fields and the
// rows' own texts are not controls and are not read here.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { prepararEntorno } from './entorno.js';

const ejecutar = promisify(execFile);

// Text of a control; a lone glyph ("×", "▶", "⚙") and the focus ring, which are read as shapes,
// need less (WCAG 2: 1.4.3, 1.4.11). A disabled control must still be readable, and look off.
const PISOS = { texto: 4.5, glifo: 3, anillo: 3 };
const PISO_DESACTIVADO = 3;
const TEMAS = ['oscuro', 'azul', 'claro'];

const TEMAS_BIBLIOTECA = ['01 Poema', '02 Nostalgias', '03 Malena'];
const CORTINAS = ['Cortina A'];

const entorno = prepararEntorno({
  fixture: async (dir) => {
    await fs.mkdir(path.join(dir, 'musica'), { recursive: true });
    await fs.mkdir(path.join(dir, 'cortinas'), { recursive: true });
    const primero = path.join(dir, 'musica', `${TEMAS_BIBLIOTECA[0]}.wav`);
    await ejecutar('ffmpeg', ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi',
      '-i', 'sine=frequency=440:sample_rate=22050:duration=2', '-c:a', 'pcm_s16le', primero]);
    for (const nombre of TEMAS_BIBLIOTECA.slice(1)) await fs.copyFile(primero, path.join(dir, 'musica', `${nombre}.wav`));
    for (const nombre of CORTINAS) await fs.copyFile(primero, path.join(dir, 'cortinas', `${nombre}.wav`));
  },
});

function entrada(nombre, bloque, extra = {}) {
  const cortina = nombre.startsWith('Cortina');
  return {
    nombre,
    archivo: `${nombre}.wav`,
    ruta: path.join(entorno.fixture, cortina ? 'cortinas' : 'musica', `${nombre}.wav`),
    extension: 'wav',
    duracion: 2,
    valido: true,
    idTanda: `1-${nombre}`,
    bloqueMaster: bloque,
    ...(cortina ? { origen: 'cortinas' } : {}),
    ...extra,
  };
}

// An evening under way: a played entry, the one on air, one to come, a curtain, two tandas.
function velada(tema, vistaListados) {
  return {
    temaVisual: tema,
    vistaListados,
    carpetaBiblioteca: path.join(entorno.fixture, 'musica'),
    carpetaCortinas: path.join(entorno.fixture, 'cortinas'),
    modoMaster: 'tandas',
    bloquesMaster: [
      { id: 'b1', color: '#285a85', nombre: 'Tanda b1' },
      { id: 'b2', color: '#69478c', nombre: 'Tanda b2' },
    ],
    bloqueElegido: 'b2',
    listaLive: [
      entrada('01 Poema', 'b1', { reproducido: true }),
      entrada('02 Nostalgias', 'b1'),
      entrada('Cortina A', 'b1'),
      entrada('03 Malena', 'b2'),
    ],
    indiceLiveActual: 1,
  };
}

// Installed in the page: finds the controls of a region, and measures what a control shows.
function instalarMedidor() {
  const CONTROLES = [
    'button', 'select', 'input:not([type="hidden"])', 'textarea', 'a[href]', '[role="button"]',
    '[role="menuitem"]', 'label.interruptor',
  ].join(',');
  // The controls that the page itself disables at times: refresh without a folder, the fade while
  // one runs, a tanda's moves at either end.
  const DESACTIVABLES = '.refresh-button, .tanda-fade, .master-bloque-boton[data-accion="subir"], .master-bloque-boton[data-accion="bajar"]';

  const lienzo = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
  // Any CSS colour as {r, g, b, a} (0-255, alpha 0-1).
  function color(texto) {
    let m = /^rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)$/.exec(texto);
    if (m) return { r: +m[1], g: +m[2], b: +m[3], a: m[4] === undefined ? 1 : +m[4] };
    m = /^color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.e-]+))?\)$/.exec(texto);
    if (m) return { r: m[1] * 255, g: m[2] * 255, b: m[3] * 255, a: m[4] === undefined ? 1 : +m[4] };
    lienzo.clearRect(0, 0, 1, 1);
    lienzo.fillStyle = texto;
    lienzo.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = lienzo.getImageData(0, 0, 1, 1).data;
    return { r, g, b, a: a / 255 };
  }
  const sobre = (c, fondo) => ({
    r: c.r * c.a + fondo.r * (1 - c.a), g: c.g * c.a + fondo.g * (1 - c.a), b: c.b * c.a + fondo.b * (1 - c.a), a: 1,
  });
  const mezcla = (c, fondo, t) => ({
    r: c.r * t + fondo.r * (1 - t), g: c.g * t + fondo.g * (1 - t), b: c.b * t + fondo.b * (1 - t), a: 1,
  });
  const luminancia = (c) => {
    const canal = (v) => {
      const s = v / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * canal(c.r) + 0.7152 * canal(c.g) + 0.0722 * canal(c.b);
  };
  const contraste = (a, b) => {
    const [x, y] = [luminancia(a), luminancia(b)].sort((p, q) => q - p);
    return (x + 0.05) / (y + 0.05);
  };
  const hex = (c) => `#${[c.r, c.g, c.b].map((v) => Math.round(v).toString(16).padStart(2, '0')).join('')}`;

  // The painted layers from the root down to `el`: background colour and opacity of each.
  function capas(el) {
    const lista = [];
    for (let e = el; e && e.nodeType === 1; e = e.parentElement) {
      const s = getComputedStyle(e);
      lista.unshift({ fondo: color(s.backgroundColor), opacidad: Number(s.opacity) });
    }
    return lista;
  }
  // Composes the layers over the white canvas, and `tinta` painted on the last one: the pixel of
  // the ink and the pixel beside it. A layer with opacity is blended with what lies behind it as
  // a whole (its own background and everything in it).
  function componer(lista, tinta, { sinFondoPropio = false } = {}) {
    const paso = (i, detras) => {
      const capa = lista[i];
      const propio = sinFondoPropio && i === lista.length - 1 ? { r: 0, g: 0, b: 0, a: 0 } : capa.fondo;
      const fondo = sobre(propio, detras);
      const r = i === lista.length - 1 ? { fondo, tinta: sobre(tinta, fondo) } : paso(i + 1, fondo);
      return capa.opacidad >= 1 ? r : {
        fondo: mezcla(r.fondo, detras, capa.opacidad), tinta: mezcla(r.tinta, detras, capa.opacidad),
      };
    };
    return paso(0, { r: 255, g: 255, b: 255, a: 1 });
  }

  const visible = (el) => {
    const s = getComputedStyle(el);
    if (s.visibility !== 'visible' || Number(s.opacity) === 0) return false;
    const r = el.getBoundingClientRect();
    return r.width > 1 && r.height > 1 && r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
  };

  const propio = (el) => [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent).join('').trim();
  function textoMostrado(el) {
    if (el instanceof HTMLSelectElement) return el.selectedOptions[0]?.textContent.trim() ?? '';
    if (el instanceof HTMLInputElement) return ['text', 'search', 'number', ''].includes(el.type) ? el.value.trim() : '';
    return propio(el);
  }
  const letras = (t) => (t.match(/\p{L}/gu) ?? []).length;
  // Emoji are drawn in their own colours, whatever the text colour is.
  const soloEmoji = (t) => /^[\p{Extended_Pictographic}\u{FE0F}\s]+$/u.test(t);

  function nombre(el) {
    const texto = (el.textContent || el.getAttribute('aria-label') || el.value || '').trim().replace(/\s+/g, ' ').slice(0, 30);
    const id = el.id ? `#${el.id}` : `${el.tagName.toLowerCase()}.${[...el.classList].join('.')}`;
    return `${id} "${texto}"`;
  }

  let controles = [];
  window.__contraste = {
    // The visible controls inside `ambito` that the pointer can reach; each gets a mark for the
    // test's selectors. Resolves with their names and whether they can be disabled.
    marcar(ambito) {
      for (const e of document.querySelectorAll('[data-control]')) e.removeAttribute('data-control');
      for (const e of document.querySelectorAll('[data-foco], [data-bajo-puntero]')) {
        e.removeAttribute('data-foco');
        e.removeAttribute('data-bajo-puntero');
      }
      const raiz = ambito ? document.querySelector(ambito) : document;
      controles = [...raiz.querySelectorAll(CONTROLES)].filter((el) => {
        if (!visible(el)) return false;
        const r = el.getBoundingClientRect();
        const arriba = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return arriba && (el.contains(arriba) || arriba.contains(el));
      });
      controles.forEach((el, i) => {
        el.setAttribute('data-control', String(i));
        // The pointer over a control is over everything around it too (a row, a block).
        for (let e = el; e && e.nodeType === 1; e = e.parentElement) e.setAttribute('data-bajo-puntero', '');
        // The keyboard focus is on the control, or on the hidden box inside a switch.
        const foco = el instanceof HTMLLabelElement ? el.control : el;
        if (foco && foco.tabIndex >= 0 && !foco.disabled) foco.setAttribute('data-foco', '');
      });
      return controles.map((el, i) => ({ i, nombre: nombre(el) }));
    },
    // A point of the page where no control is, for the pointer to rest on.
    reposo() {
      for (const [x, y] of [[2, 2], [innerWidth - 3, 2], [2, innerHeight - 3], [innerWidth - 3, innerHeight - 3], [innerWidth / 2, 2]]) {
        const el = document.elementFromPoint(x, y);
        if (el && !el.closest(CONTROLES)) return { x, y };
      }
      throw new Error('no hay ningún lugar sin controles para el puntero');
    },
    // Every control read in the state it is in (disabled first, each as it was after), with the
    // row on air at pulse step `pulso` when one is given.
    medirTodos(desactivar, pulso) {
      const alAire = document.querySelector('#tandaTracks .tanda-row.on-air');
      if (alAire && pulso !== undefined) alAire.dataset.pulso = pulso;
      const antes = controles.map((el) => el.disabled);
      if (desactivar) for (const el of controles) if (el.matches(DESACTIVABLES)) el.disabled = true;
      const lecturas = controles.map((el, i) => ({ i, desactivado: el.matches(':disabled'), medidas: window.__contraste.medir(i) }))
        .filter((l) => !desactivar || l.desactivado);
      controles.forEach((el, i) => { if (antes[i] !== undefined) el.disabled = antes[i]; });
      return lecturas;
    },
    // What control `i` shows now: each of its texts against what lies behind it, and its focus
    // ring (outline) against what surrounds the control.
    medir(i) {
      const control = controles[i];
      const lecturas = [];
      for (const el of [control, ...control.querySelectorAll('*')]) {
        if (!visible(el)) continue;
        const texto = textoMostrado(el);
        if (texto === '' || soloEmoji(texto)) continue;
        const s = getComputedStyle(el);
        const tinta = color(s.webkitTextFillColor || s.color);
        const { fondo, tinta: pixel } = componer(capas(el), tinta);
        lecturas.push({
          que: texto.slice(0, 24), clase: letras(texto) >= 2 ? 'texto' : 'glifo',
          tinta: hex(pixel), fondo: hex(fondo), razon: contraste(pixel, fondo),
        });
      }
      // The page's own rings (the browser's "auto" ring is drawn in two tones of its own).
      for (const el of [control, ...control.querySelectorAll('*')]) {
        const s = getComputedStyle(el);
        if (!visible(el) || s.outlineStyle === 'none' || s.outlineStyle === 'auto' || !(parseFloat(s.outlineWidth) > 0)) continue;
        const { fondo, tinta: pixel } = componer(capas(el), color(s.outlineColor), { sinFondoPropio: true });
        lecturas.push({ que: 'anillo de foco', clase: 'anillo', tinta: hex(pixel), fondo: hex(fondo), razon: contraste(pixel, fondo) });
      }
      return lecturas;
    },
  };
}

// Settled states only: no transition is half-way when a colour is read.
const SIN_TRANSICIONES = '*, *::before, *::after { transition: none !important; animation: none !important; }';

// The scenes of one page: what is on the screen, and the region whose controls are measured.
// The entry on air pulses, a step every 0.4 s (its timer writes the step, data-pulso): its controls
// are read at rest and at the brightest step, set in the same turn as the reading.
const ESCENAS = [
  { nombre: 'página', ambito: null, pulso: '0' },
  { nombre: 'en lo más alto del pulso', ambito: '#tandaTracks .tanda-row.on-air', pulso: '3' },
  { nombre: 'acciones LIVE', abrir: ['#btnListaAcciones'], ambito: '#menuListaAcciones' },
  { nombre: 'opciones del vúmetro', abrir: ['#btnVuOpciones'], ambito: '#menuVuOpciones' },
  { nombre: 'configuración', abrir: ['#btnConfig'], ambito: '#configModal' },
  { nombre: 'ecualizador', abrir: ['#btnEqMaster'], ambito: '#eqModal' },
  ...['agc', 'mb', 'comp', 'exciter', 'stereo', 'hpf', 'bass', 'limiter'].map((p) => ({
    nombre: `procesador ${p}`,
    abrir: [p === 'agc' ? '#btnAudioProcessor' : `.rack-button[data-procesador="${p}"]`],
    ambito: '#dspModal',
  })),
];

// Each state is put on every control of the scene at once (the browser's own forced states, as
// its developer tools force them), then every control is read: no rule of the style sheet makes
// one control's look depend on another's state, except a row's on the controls inside it, and a
// control inside a row is only ever hovered or pressed with its row.
const ESTADOS = {
  'en reposo': {},
  'bajo el puntero': { '[data-bajo-puntero]': ['hover'] },
  'con el foco': { '[data-foco]': ['focus', 'focus-visible'] },
  'presionado': { '[data-bajo-puntero]': ['hover'], '[data-control]': ['hover', 'active'] },
  'desactivado': {},
};

async function medirEscena(pagina, cdp, escena, tema, vista) {
  const fallos = [];
  const controles = await pagina.evaluate((ambito) => window.__contraste.marcar(ambito), escena.ambito);
  assert.ok(controles.length > 0, `${escena.nombre}: ningún control`);
  const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
  const forzados = new Set();
  const forzar = async (grupos) => {
    const porNodo = new Map();
    for (const [selector, estados] of Object.entries(grupos)) {
      const { nodeIds } = await cdp.send('DOM.querySelectorAll', { nodeId: root.nodeId, selector });
      for (const n of nodeIds) porNodo.set(n, [...new Set([...(porNodo.get(n) ?? []), ...estados])]);
    }
    for (const n of forzados) if (!porNodo.has(n)) porNodo.set(n, []);
    forzados.clear();
    await Promise.all([...porNodo].map(([nodeId, estados]) => {
      if (estados.length) forzados.add(nodeId);
      return cdp.send('CSS.forcePseudoState', { nodeId, forcedPseudoClasses: estados });
    }));
  };
  const reposo = await pagina.evaluate(() => window.__contraste.reposo());
  await pagina.mouse.move(reposo.x, reposo.y);
  let medidas = 0;
  for (const [estado, grupos] of Object.entries(ESTADOS)) {
    await forzar(grupos);
    const lecturas = await pagina.evaluate(([desactivar, pulso]) => window.__contraste.medirTodos(desactivar, pulso),
      [estado === 'desactivado', escena.pulso]);
    await forzar({});
    for (const { i, desactivado, medidas: deEste } of lecturas) {
      for (const l of deEste) {
        medidas += 1;
        const piso = desactivado && l.clase !== 'anillo' ? PISO_DESACTIVADO : PISOS[l.clase];
        if (l.razon < piso) {
          fallos.push(`${tema} · ${vista} · ${escena.nombre} · ${controles[i].nombre} · ${desactivado ? 'desactivado' : estado}: `
            + `${l.que} ${l.tinta} sobre ${l.fondo} = ${l.razon.toFixed(2)}:1 (mínimo ${piso}:1)`);
        }
      }
    }
  }
  return { fallos, medidas };
}

describe('contraste de los controles', () => {
  for (const tema of TEMAS) {
    for (const vista of ['lista', 'arbol']) {
      test(`${tema}, bibliotecas en ${vista}: cada control en cada estado se lee`, async () => {
        const { pagina, contexto, cerrar } = await entorno.abrirPagina({ sesion: velada(tema, vista), ancho: 1440, alto: 900 });
        await pagina.waitForFunction((n) => document.querySelectorAll('#tandaTracks .tanda-row').length === n
          && document.querySelectorAll('#tracks .track-row, #tracks .explorer-file-row').length >= 1, 4);
        await pagina.addStyleTag({ content: SIN_TRANSICIONES });
        await pagina.evaluate(instalarMedidor);
        // A selected row in each pane and a rack button on, as the DJ leaves them.
        await pagina.click('#tracks .track-row, #tracks .explorer-file-row');
        await pagina.click('#curtainTracks .track-row, #curtainTracks .explorer-file-row');
        const cdp = await contexto.newCDPSession(pagina);
        await cdp.send('DOM.enable');
        await cdp.send('CSS.enable');

        const fallos = [];
        let medidas = 0;
        for (const escena of vista === 'lista' ? ESCENAS : ESCENAS.slice(0, 2)) {
          for (const selector of escena.abrir ?? []) await pagina.click(selector);
          const r = await medirEscena(pagina, cdp, escena, tema, vista);
          fallos.push(...r.fallos);
          medidas += r.medidas;
          if (escena.abrir) {
            await pagina.keyboard.press('Escape');
            await pagina.mouse.click(2, 2);
          }
        }
        assert.ok(medidas > 100, `solo ${medidas} medidas`);
        assert.deepEqual(fallos, []);
        await cerrar();
      });
    }
  }
});
