// The pointer drag and drop from the panes in a real Chromium: folders of the tree view, rows of
// the list view, the click that follows a drop, and the ways a drag ends without a drop.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { CLAVE_SESION, prepararEntorno } from './entorno.js';

const ejecutar = promisify(execFile);

// Sorted by name: Ahora 0, Poema 1, Roto 2 (not audio), Suelto 3.
const entorno = prepararEntorno({
  fixture: async (dir) => {
    const musica = path.join(dir, 'música');
    await fs.mkdir(path.join(musica, 'Canaro'), { recursive: true });
    await fs.mkdir(path.join(musica, 'Rotos'), { recursive: true });
    await ejecutar('ffmpeg', ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi',
      '-i', 'sine=frequency=440:sample_rate=22050:duration=1', '-c:a', 'pcm_s16le', path.join(musica, 'Suelto.wav')]);
    await fs.copyFile(path.join(musica, 'Suelto.wav'), path.join(musica, 'Canaro', 'Poema.wav'));
    await fs.copyFile(path.join(musica, 'Suelto.wav'), path.join(musica, 'Canaro', 'Ahora.wav'));
    await fs.writeFile(path.join(musica, 'Rotos', 'Roto.mp3'), 'no es audio'.repeat(200));
  },
});

// Opens the page on the fixture's library, in list mode, and waits until every file is measured
// (Suelto, the last in the list, shows its length).
async function abrir(vistaListados) {
  const abierta = await entorno.abrirPagina({
    sesion: { carpetaBiblioteca: path.join(entorno.fixture, 'música'), vistaListados, modoMaster: 'lista', listaLive: [] },
  });
  await abierta.pagina.waitForFunction(([clave]) => {
    const suelto = [...document.querySelectorAll('#tracks [data-index="3"]')].find((f) => f.textContent.includes('Suelto'));
    return suelto?.textContent.includes('00:01') && typeof JSON.parse(localStorage.getItem(clave) ?? '{}').guardadaEn === 'string';
  }, [CLAVE_SESION], { timeout: 20000 });
  return abierta;
}

async function centro(localizador) {
  await localizador.scrollIntoViewIfNeeded();
  const caja = await localizador.boundingBox();
  return { x: Math.round(caja.x + Math.min(80, caja.width / 2)), y: Math.round(caja.y + caja.height / 2) };
}

async function centroDelPanel(pagina) {
  const caja = await pagina.locator('#tandaTracks').boundingBox();
  return { x: Math.round(caja.x + caja.width / 2), y: Math.round(caja.y + caja.height / 2) };
}

async function arrastrar(pagina, desde, hasta, { soltar = true } = {}) {
  await pagina.mouse.move(desde.x, desde.y);
  await pagina.mouse.down();
  await pagina.mouse.move(hasta.x, hasta.y, { steps: 10 });
  if (soltar) await pagina.mouse.up();
}

const etiqueta = (pagina) => pagina.evaluate(() => document.querySelector('.drag-ghost')?.textContent ?? null);
const rutasLive = (pagina) => pagina.evaluate((clave) => JSON.parse(localStorage.getItem(clave)).listaLive
  .map((e) => e.ruta.split('/').slice(-2).join('/')), CLAVE_SESION);
const carpetaDelArbol = (pagina, nombre) => pagina.locator('#tracks .explorer-folder-row', { hasText: nombre });

describe('carpetas del árbol', () => {
  test('la carpeta raíz entra entera, en el orden de la lista y sin el archivo que no se pudo medir', async () => {
    const { pagina, cerrar } = await abrir('arbol');
    const raiz = carpetaDelArbol(pagina, 'música').first();
    await arrastrar(pagina, await centro(raiz), await centroDelPanel(pagina), { soltar: false });
    assert.equal(await etiqueta(pagina), '📁 música (4 temas)');
    assert.equal(await raiz.evaluate((c) => c.classList.contains('dragging')), true);
    await pagina.mouse.up();
    assert.deepEqual(await rutasLive(pagina), ['Canaro/Ahora.wav', 'Canaro/Poema.wav', 'música/Suelto.wav']);
    // The release was a click on nothing: the folder stays open.
    assert.equal(await raiz.getAttribute('aria-expanded'), 'true');
    await cerrar();
  });

  test('una carpeta cuyos temas fallaron todos no inserta nada', async () => {
    const { pagina, cerrar } = await abrir('arbol');
    await arrastrar(pagina, await centro(carpetaDelArbol(pagina, 'Rotos')), await centroDelPanel(pagina), { soltar: false });
    assert.equal(await etiqueta(pagina), '📁 Rotos (1 temas)');
    await pagina.mouse.up();
    assert.deepEqual(await rutasLive(pagina), []);
    assert.equal(await pagina.locator('#tandaTracks .empty-tanda').count(), 1);
    await cerrar();
  });

  test('soltar la carpeta sobre sí misma no la abre ni la cierra; pasado el bloqueo, un clic sí', async () => {
    const { pagina, cerrar } = await abrir('arbol');
    const canaro = carpetaDelArbol(pagina, 'Canaro');
    const desde = await centro(canaro);
    await arrastrar(pagina, desde, { x: desde.x + 40, y: desde.y + 30 }, { soltar: false });
    await pagina.mouse.move(desde.x, desde.y, { steps: 4 });
    await pagina.mouse.up();
    assert.equal(await canaro.getAttribute('aria-expanded'), 'false');
    await pagina.waitForTimeout(300);
    await pagina.mouse.click(desde.x, desde.y);
    assert.equal(await canaro.getAttribute('aria-expanded'), 'true');
    await cerrar();
  });
});

describe('filas de la lista', () => {
  const fila = (pagina, i) => pagina.locator(`#tracks .track-row[data-index="${i}"]`);
  const elegida = (pagina, i) => fila(pagina, i).evaluate((f) => f.classList.contains('selected'));

  test('5 px es un clic que elige la fila; 6 px es un arrastre y su clic no elige nada', async () => {
    const { pagina, cerrar } = await abrir('lista');
    const a = await centro(fila(pagina, 0));
    await arrastrar(pagina, a, { x: a.x + 5, y: a.y });
    assert.equal(await elegida(pagina, 0), true);

    const b = await centro(fila(pagina, 1));
    await arrastrar(pagina, b, { x: b.x, y: b.y + 6 }, { soltar: false });
    assert.equal(await etiqueta(pagina), 'Poema');
    await pagina.mouse.up();
    assert.equal(await elegida(pagina, 1), false);
    assert.equal(await elegida(pagina, 0), true);
    assert.deepEqual(await rutasLive(pagina), [], 'soltada fuera del panel no inserta nada');
    await cerrar();
  });

  test('una fila que no se pudo medir no se arrastra', async () => {
    const { pagina, cerrar } = await abrir('lista');
    assert.equal(await fila(pagina, 2).evaluate((f) => f.classList.contains('invalid')), true);
    await arrastrar(pagina, await centro(fila(pagina, 2)), await centroDelPanel(pagina), { soltar: false });
    assert.equal(await etiqueta(pagina), null);
    await pagina.mouse.up();
    assert.deepEqual(await rutasLive(pagina), []);
    await cerrar();
  });

  for (const [caso, terminar] of [
    ['un pointercancel', (p) => p.evaluate(() => document.dispatchEvent(new PointerEvent('pointercancel', { pointerId: 99, bubbles: true })))],
    ['la ventana que pierde el foco', (p) => p.evaluate(() => window.dispatchEvent(new Event('blur')))],
  ]) {
    test(`${caso} termina el arrastre sin soltar nada`, async () => {
      const { pagina, cerrar } = await abrir('lista');
      await arrastrar(pagina, await centro(fila(pagina, 3)), await centroDelPanel(pagina), { soltar: false });
      assert.equal(await etiqueta(pagina), 'Suelto');
      await terminar(pagina);
      const despues = await pagina.evaluate(() => ({
        etiqueta: document.querySelector('.drag-ghost') !== null,
        cuerpo: document.body.classList.contains('pointer-dragging'),
        panel: document.getElementById('tandaTracks').classList.contains('drag-over'),
        arrastrada: document.querySelectorAll('.dragging').length,
      }));
      assert.deepEqual(despues, { etiqueta: false, cuerpo: false, panel: false, arrastrada: 0 });
      await pagina.mouse.up();
      assert.deepEqual(await rutasLive(pagina), []);
      await cerrar();
    });
  }
});
