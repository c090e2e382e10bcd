// Benchmark of the LIVE panel in Debian's Chromium, over 400 entries in 100 tandas: the redraw
// (grouping, session save, the panel brought up to date, and the layout that follows) when one
// thing changes (a tanda chosen: what most redraws of an evening are) and when every row changes
// (the first entry removed, so every later row gets a new number), and one pointer move of a drag
// over that list (target, indicators, label, and their layout), in tandas mode and, for the move,
// over the same 400 rows in list mode.
//
//   npm --prefix ui run build && node bench/pagina/lista_live.mjs
//
// CORVALO_DIST names the built page (default ui/dist), CORVALO_COMANDOS the command runner.
// The page is driven only through its own DOM events; it has no benchmark hooks.
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { iniciarServidor } from '../../ui/pruebas/navegador/servidor.js';
import { abrirNavegador } from '../../ui/pruebas/navegador/navegador.js';
import { POR_TANDA, sesionDeVelada, TANDAS } from './velada.mjs';

const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const dist = process.env.CORVALO_DIST ?? path.join(raiz, 'ui', 'dist');
const programa = process.env.CORVALO_COMANDOS ?? path.join(raiz, 'build', 'corvalo2-comandos');
const CLAVE_SESION = 'corvalo2.sesion.v1';
const REPETICIONES = 60;

function mediana(valores) {
  const orden = [...valores].sort((a, b) => a - b);
  const medio = Math.floor(orden.length / 2);
  return orden.length % 2 ? orden[medio] : (orden[medio - 1] + orden[medio]) / 2;
}

function percentil(valores, p) {
  const orden = [...valores].sort((a, b) => a - b);
  return orden[Math.min(orden.length - 1, Math.floor(p * orden.length))];
}

async function abrir(navegador, url, sesion, filas = TANDAS * POR_TANDA) {
  const contexto = await navegador.newContext({ viewport: { width: 1280, height: 800 } });
  await contexto.addInitScript({ path: path.join(raiz, 'ui', 'pruebas', 'navegador', 'doble_puente.js') });
  await contexto.addInitScript(([clave, texto]) => localStorage.setItem(clave, texto), [CLAVE_SESION, JSON.stringify(sesion)]);
  const pagina = await contexto.newPage();
  await pagina.goto(`${url}/index.html`);
  await pagina.waitForFunction(([clave, n]) => document.querySelectorAll('#tandaTracks .tanda-row').length === n
    && typeof JSON.parse(localStorage.getItem(clave) ?? '{}').guardadaEn === 'string', [CLAVE_SESION, filas], { timeout: 30000 });
  return { pagina, contexto };
}

// Each redraw is one click on a tanda header (it chooses that tanda and redraws); reading the
// layout afterwards adds the style and layout work of the new panel.
function medirRedibujos(pagina, repeticiones) {
  return pagina.evaluate((n) => {
    const tiempos = [];
    const guion = [];
    for (let i = 0; i < n; i += 1) {
      const cabecera = document.querySelectorAll('.master-bloque-cab .master-bloque-textos')[i % 2 === 0 ? 1 : 0];
      const inicio = performance.now();
      cabecera.dispatchEvent(new MouseEvent('click', { bubbles: true, button: 0 }));
      guion.push(performance.now() - inicio);
      void document.getElementById('tandaTracks').scrollHeight;
      tiempos.push(performance.now() - inicio);
    }
    return { tiempos, guion };
  }, repeticiones);
}

// Each redraw is a click on the first row's remove button: every row after it changes its number.
function medirQuitas(pagina, repeticiones) {
  return pagina.evaluate((n) => {
    const tiempos = [];
    for (let i = 0; i < n; i += 1) {
      const quitar = document.querySelector('.tanda-row[data-tanda-index="0"] .tanda-remove');
      const inicio = performance.now();
      quitar.dispatchEvent(new MouseEvent('click', { bubbles: true, button: 0 }));
      void document.getElementById('tandaTracks').scrollHeight;
      tiempos.push(performance.now() - inicio);
    }
    return tiempos;
  }, repeticiones);
}

// A drag started on one row, then pointer moves spread over the visible list.
function medirMovimientos(pagina, repeticiones) {
  return pagina.evaluate((n) => {
    const panel = document.getElementById('tandaTracks');
    const caja = panel.getBoundingClientRect();
    const fila = panel.querySelector('.tanda-row:not(.on-air)');
    const origen = fila.getBoundingClientRect();
    const comun = { bubbles: true, cancelable: true, pointerId: 7, pointerType: 'mouse', isPrimary: true };
    fila.dispatchEvent(new PointerEvent('pointerdown', { ...comun, button: 0, buttons: 1, clientX: origen.left + 40, clientY: origen.top + 10 }));
    document.dispatchEvent(new PointerEvent('pointermove', { ...comun, button: -1, buttons: 1, clientX: origen.left + 60, clientY: origen.top + 30 }));
    const tiempos = [];
    for (let i = 0; i < n; i += 1) {
      const y = caja.top + 10 + ((i * 37) % Math.max(1, caja.height - 20));
      const inicio = performance.now();
      document.dispatchEvent(new PointerEvent('pointermove', { ...comun, button: -1, buttons: 1, clientX: caja.left + 120, clientY: y }));
      void document.body.offsetHeight;
      tiempos.push(performance.now() - inicio);
    }
    // Released outside the panel: nothing is dropped.
    document.dispatchEvent(new PointerEvent('pointerup', { ...comun, button: 0, buttons: 0, clientX: 2, clientY: 2 }));
    return tiempos;
  }, repeticiones);
}

function informe(nombre, tiempos) {
  console.log(`${nombre}: mediana ${mediana(tiempos).toFixed(2)} ms, p90 ${percentil(tiempos, 0.9).toFixed(2)} ms, `
    + `mín ${Math.min(...tiempos).toFixed(2)} ms (${tiempos.length} muestras)`);
}

const fixture = await fs.mkdtemp(path.join(os.tmpdir(), 'corvalo-bench-live-'));
const servidor = await iniciarServidor({ dist, fixture, programa });
const navegador = await abrirNavegador();
try {
  for (const modo of ['tandas', 'lista']) {
    const { pagina, contexto } = await abrir(navegador, servidor.url, sesionDeVelada(modo));
    console.log(`Modo ${modo}: ${TANDAS * POR_TANDA} entradas${modo === 'tandas' ? ` en ${TANDAS} tandas` : ''}`);
    if (modo === 'tandas') {
      await medirRedibujos(pagina, 10);
      const { tiempos, guion } = await medirRedibujos(pagina, REPETICIONES);
      informe('  redibujo al elegir una tanda (guion, con el guardado de la sesión)', guion);
      informe('  redibujo al elegir una tanda, con estilo y disposición', tiempos);
    }
    await medirMovimientos(pagina, 20);
    informe('  un movimiento del puntero durante un arrastre', await medirMovimientos(pagina, REPETICIONES * 4));
    await contexto.close();
  }
  const { pagina, contexto } = await abrir(navegador, servidor.url, sesionDeVelada('tandas', REPETICIONES + 10), TANDAS * POR_TANDA + REPETICIONES + 10);
  await medirQuitas(pagina, 10);
  informe('Modo tandas, 400 entradas o más: redibujo con todas las filas renumeradas, con estilo y disposición',
    await medirQuitas(pagina, REPETICIONES));
  await contexto.close();
} finally {
  await navegador.close();
  await servidor.cerrar();
  await fs.rm(fixture, { recursive: true, force: true });
}
