// The folder tree view of both panes in a real Chromium, over a fixture of real audio files (and
// two that are not audio): structure, opening and closing, the search by relative path, file rows
// that behave like list rows, and folders dragged into LIVE.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { CLAVE_SESION, prepararEntorno } from './entorno.js';

const ejecutar = promisify(execFile);

// Library (sorted by name: Ahora 0, Bahía Blanca 1, Milonga Sentimental 2, Poema 3, Roto 1 4,
// Roto 2 5, Suelto 6) and curtains (Cortina A 0, Cortina B 1).
const BIBLIOTECA = {
  'Canaro/1935/Poema.wav': 2,
  'Canaro/1935/Ahora.wav': 3,
  'Canaro/Milonga Sentimental.wav': 2,
  'Di Sarli/Bahía Blanca.wav': 4,
  'Suelto.wav': 2,
};
const ROTOS = ['Rotos/Roto 1.mp3', 'Rotos/Roto 2.mp3'];
const CORTINAS = { 'Cortina A.wav': 2, 'Sub/Cortina B.wav': 3 };

async function escribirTonos(raiz, archivos) {
  for (const [relativa, segundos] of Object.entries(archivos)) {
    const destino = path.join(raiz, relativa);
    await fs.mkdir(path.dirname(destino), { recursive: true });
    await ejecutar('sox', ['-n', '-r', '44100', '-c', '2', '-b', '16', destino, 'synth', String(segundos), 'sine', '440', 'vol', '0.3']);
  }
}

const entorno = prepararEntorno({
  fixture: async (dir) => {
    await escribirTonos(path.join(dir, 'musica'), BIBLIOTECA);
    await escribirTonos(path.join(dir, 'cortinas'), CORTINAS);
    for (const roto of ROTOS) {
      await fs.mkdir(path.dirname(path.join(dir, 'musica', roto)), { recursive: true });
      await fs.writeFile(path.join(dir, 'musica', roto), 'esto no es audio'.repeat(64));
    }
  },
});

const carpeta = (nombre) => path.join(entorno.fixture, nombre);

// A page in the tree view with both folders restored, once both durations passes have ended.
async function abrirArbol({ modoMaster = 'lista', ...resto } = {}) {
  const abierta = await entorno.abrirPagina({
    sesion: {
      vistaListados: 'arbol', modoMaster, carpetaBiblioteca: carpeta('musica'), carpetaCortinas: carpeta('cortinas'), ...resto,
    },
  });
  await esperar(() => abierta.consola.some((m) => m.texto === 'Lectura de duraciones terminada'), 'las duraciones de la biblioteca');
  await abierta.pagina.waitForFunction(() => [...document.querySelectorAll('#curtainTracks .explorer-duration')]
    .every((c) => /^\d\d:\d\d$/.test(c.textContent)));
  return abierta;
}

async function esperar(condicion, que, plazoMs = 30000) {
  const limite = Date.now() + plazoMs;
  while (!condicion()) {
    if (Date.now() > limite) throw new Error(`no llegó ${que} en ${plazoMs} ms`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// The visible rows of a pane, top to bottom, as short texts: "▾ 📁 name (count)" or "♫ name duration".
function filasVisibles(pagina, contenedor) {
  return pagina.evaluate((id) => [...document.querySelectorAll(`#${id} .explorer-row`)]
    .filter((f) => f.offsetParent !== null)
    .map((f) => {
      const texto = (clase) => f.querySelector(clase)?.textContent ?? '';
      const sangria = Number(getComputedStyle(f).getPropertyValue('--tree-depth'));
      return f.classList.contains('explorer-folder-row')
        ? `${sangria}:${texto('.explorer-arrow')} 📁 ${texto('.explorer-name')} (${texto('.explorer-count')})`
        : `${sangria}:♫ ${texto('.explorer-name')} ${texto('.explorer-duration')}`;
    }), contenedor);
}

async function clicCarpeta(pagina, nombre, contenedor = 'tracks') {
  await pagina.locator(`#${contenedor} .explorer-folder-row`, { hasText: nombre }).first().click();
}

async function arrastrar(pagina, desde, hasta) {
  const a = await desde.boundingBox();
  const b = await pagina.locator(hasta).boundingBox();
  await pagina.mouse.move(a.x + 30, a.y + a.height / 2);
  await pagina.mouse.down();
  await pagina.mouse.move(a.x + 40, a.y + a.height / 2 + 10, { steps: 3 });
  await pagina.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 6 });
  await pagina.mouse.up();
}

function listaLiveGuardada(pagina) {
  return pagina.evaluate((clave) => {
    window.dispatchEvent(new Event('pagehide'));
    return JSON.parse(localStorage.getItem(clave)).listaLive;
  }, CLAVE_SESION);
}

function buscar(pagina, id, texto) {
  return pagina.fill(`#${id}`, texto);
}

describe('vista de árbol', () => {
  test('solo la raíz abierta; carpetas primero y por nombre; cantidades, sangrías, rutas y duraciones', async () => {
    const { pagina, cerrar } = await abrirArbol();
    assert.deepEqual(await filasVisibles(pagina, 'tracks'), [
      '0:▾ 📁 musica (7)',
      '1:▸ 📁 Canaro (3)',
      '1:▸ 📁 Di Sarli (1)',
      '1:▸ 📁 Rotos (2)',
      '1:♫ Suelto 00:02',
    ]);
    assert.deepEqual(await filasVisibles(pagina, 'curtainTracks'), [
      '0:▾ 📁 cortinas (2)',
      '1:▸ 📁 Sub (1)',
      '1:♫ Cortina A 00:02',
    ]);
    const detalle = await pagina.evaluate(() => {
      const raiz = document.querySelector('#tracks .explorer-folder-row');
      const canaro = document.querySelectorAll('#tracks .explorer-folder-row')[1];
      const suelto = document.querySelector('#tracks .explorer-file-row');
      const cortina = document.querySelector('#curtainTracks .explorer-file-row');
      const izquierda = (f) => f.querySelector('.explorer-arrow, .explorer-icon').getBoundingClientRect().left - f.getBoundingClientRect().left;
      return {
        bloque: raiz.parentElement.className,
        tituloRaiz: raiz.querySelector('.explorer-name').title,
        tituloCanaro: canaro.querySelector('.explorer-name').title,
        sangrias: [izquierda(raiz), izquierda(canaro), izquierda(suelto)],
        suelto: {
          clases: suelto.className, indice: suelto.dataset.index, ruta: suelto.dataset.path,
          titulo: suelto.querySelector('.explorer-name').title, celda: suelto.querySelector('.explorer-duration').id,
          arrastrable: suelto.draggable,
        },
        celdaCortina: cortina.querySelector('.explorer-duration').id,
        conteos: [document.getElementById('libraryCount').textContent, document.getElementById('curtainsCount').textContent],
      };
    });
    assert.equal(detalle.bloque, 'explorer-folder-block open');
    assert.equal(detalle.tituloRaiz, carpeta('musica'));
    assert.equal(detalle.tituloCanaro, path.join(carpeta('musica'), 'Canaro'));
    // 8 px for folders and 25 px for files, then 17 px per level.
    assert.deepEqual(detalle.sangrias, [8, 8 + 17, 25 + 17]);
    assert.deepEqual(detalle.suelto, {
      clases: 'explorer-row explorer-file-row', indice: '6', ruta: path.join(carpeta('musica'), 'Suelto.wav'),
      titulo: 'Suelto', celda: 'duracion-6', arrastrable: false,
    });
    assert.equal(detalle.celdaCortina, 'cortina-duracion-0');
    assert.deepEqual(detalle.conteos, ['7 temas', '2 cortinas']);

    // Opening and closing; the failed files show their error, their folder still counts them.
    await clicCarpeta(pagina, 'Canaro');
    await clicCarpeta(pagina, '1935');
    await clicCarpeta(pagina, 'Rotos');
    assert.deepEqual(await filasVisibles(pagina, 'tracks'), [
      '0:▾ 📁 musica (7)',
      '1:▾ 📁 Canaro (3)',
      '2:▾ 📁 1935 (2)',
      '3:♫ Ahora 00:03',
      '3:♫ Poema 00:02',
      '2:♫ Milonga Sentimental 00:02',
      '1:▸ 📁 Di Sarli (1)',
      '1:▾ 📁 Rotos (2)',
      '2:♫ Roto 1 ⚠ Error',
      '2:♫ Roto 2 ⚠ Error',
      '1:♫ Suelto 00:02',
    ]);
    assert.equal(await pagina.locator('#tracks .explorer-file-row', { hasText: 'Roto 1' }).getAttribute('class'),
      'explorer-row explorer-file-row invalid');
    await clicCarpeta(pagina, 'Canaro');
    await clicCarpeta(pagina, 'musica');
    assert.deepEqual(await filasVisibles(pagina, 'tracks'), ['0:▸ 📁 musica (7)']);

    // A folder's click stays with its header, yet it still closes the LIVE actions menu.
    await pagina.click('#btnListaAcciones');
    await clicCarpeta(pagina, 'musica');
    assert.equal(await pagina.evaluate(() => document.getElementById('menuListaAcciones').hidden), true);
    await cerrar();
  });

  test('la búsqueda encuentra por carpeta en el árbol y no en la lista; después solo la raíz queda abierta', async () => {
    const { pagina, cerrar } = await abrirArbol();
    await clicCarpeta(pagina, 'Di Sarli');
    await buscar(pagina, 'searchMusic', '  CANARO ');
    assert.deepEqual(await filasVisibles(pagina, 'tracks'), [
      '0:♫ Ahora 00:03', '0:♫ Milonga Sentimental 00:02', '0:♫ Poema 00:02',
    ]);
    assert.deepEqual(await pagina.$$eval('#tracks .explorer-file-row', (f) => f.map((e) => e.dataset.index)), ['0', '2', '3']);
    await buscar(pagina, 'searchMusic', '1935/p');
    assert.deepEqual(await filasVisibles(pagina, 'tracks'), ['0:♫ Poema 00:02']);
    await buscar(pagina, 'searchMusic', 'zzz');
    assert.equal(await pagina.textContent('#tracks'), 'No hay coincidencias.');

    await buscar(pagina, 'searchMusic', 'canaro');
    await pagina.evaluate(() => {
      const select = document.getElementById('configVistaListados');
      select.value = 'lista';
      select.dispatchEvent(new Event('change'));
    });
    assert.equal(await pagina.textContent('#tracks'), 'No hay coincidencias.');
    await pagina.evaluate(() => {
      const select = document.getElementById('configVistaListados');
      select.value = 'arbol';
      select.dispatchEvent(new Event('change'));
    });
    assert.equal((await filasVisibles(pagina, 'tracks')).length, 3);

    await buscar(pagina, 'searchMusic', '');
    assert.deepEqual(await filasVisibles(pagina, 'tracks'), [
      '0:▾ 📁 musica (7)', '1:▸ 📁 Canaro (3)', '1:▸ 📁 Di Sarli (1)', '1:▸ 📁 Rotos (2)', '1:♫ Suelto 00:02',
    ]);
    // The curtains search works over the curtains folder the same way.
    await buscar(pagina, 'searchCurtains', 'sub');
    assert.deepEqual(await filasVisibles(pagina, 'curtainTracks'), ['0:♫ Cortina B 00:03']);
    await cerrar();
  });

  test('las filas de archivo se eligen, se preescuchan en CUE y no si fallaron', async () => {
    const { pagina, cerrar } = await abrirArbol();
    await clicCarpeta(pagina, 'Canaro');
    const milonga = pagina.locator('#tracks .explorer-file-row', { hasText: 'Milonga' });
    const suelto = pagina.locator('#tracks .explorer-file-row', { hasText: 'Suelto' });
    await milonga.click();
    await suelto.click();
    assert.deepEqual(await pagina.$$eval('#tracks .selected', (f) => f.map((e) => e.dataset.index)), ['6']);
    // The selection is the pane's: a new rendering marks the same track again.
    await buscar(pagina, 'searchMusic', 'suel');
    assert.deepEqual(await pagina.$$eval('#tracks .selected', (f) => f.map((e) => e.dataset.index)), ['6']);
    await buscar(pagina, 'searchMusic', '');
    await clicCarpeta(pagina, 'Canaro');

    const cargas = () => pagina.evaluate(() => window.__prueba.llamadas
      .filter((l) => l.comando === 'audio_cargar_reproducir').map((l) => [l.args.reproductor, l.args.ruta]));
    await milonga.dblclick();
    await pagina.waitForFunction(() => window.__prueba.llamadas.some((l) => l.comando === 'audio_cargar_reproducir'));
    assert.deepEqual(await cargas(), [['cue', path.join(carpeta('musica'), 'Canaro', 'Milonga Sentimental.wav')]]);
    await pagina.waitForFunction(() => document.getElementById('cueTitle').textContent === 'Milonga Sentimental');

    await clicCarpeta(pagina, 'Rotos');
    await pagina.locator('#tracks .explorer-file-row', { hasText: 'Roto 1' }).dblclick();
    await pagina.locator('#curtainTracks .explorer-file-row', { hasText: 'Cortina A' }).dblclick();
    await pagina.waitForFunction(() => window.__prueba.llamadas.filter((l) => l.comando === 'audio_cargar_reproducir').length === 2);
    assert.deepEqual(await cargas(), [
      ['cue', path.join(carpeta('musica'), 'Canaro', 'Milonga Sentimental.wav')],
      ['cue', path.join(carpeta('cortinas'), 'Cortina A.wav')],
    ]);
    await cerrar();
  });
});

test('la entrada restaurada de MASTER marca su tema de la biblioteca como sonando', async () => {
  const ruta = path.join(carpeta('musica'), 'Canaro', 'Milonga Sentimental.wav');
  const { pagina, cerrar } = await abrirArbol({
    listaLive: [{ nombre: 'Milonga Sentimental', archivo: 'Milonga Sentimental.wav', ruta, extension: 'wav', duracion: 2, valido: true, idTanda: '1-1' }],
    indiceLiveActual: 0,
  });
  await clicCarpeta(pagina, 'Canaro');
  assert.deepEqual(await pagina.$$eval('#tracks .playing', (f) => f.map((e) => e.dataset.index)), ['2']);
  assert.equal(await pagina.locator('#curtainTracks .playing').count(), 0);
  await cerrar();
});

describe('arrastrar carpetas del árbol a LIVE', () => {
  test('la raíz inserta todos los temas válidos en el orden de la lista; la etiqueta nombra la carpeta', async () => {
    const { pagina, cerrar } = await abrirArbol();
    const raiz = pagina.locator('#tracks .explorer-folder-row').first();
    const a = await raiz.boundingBox();
    await pagina.mouse.move(a.x + 30, a.y + a.height / 2);
    await pagina.mouse.down();
    await pagina.mouse.move(a.x + 60, a.y + 40, { steps: 4 });
    assert.equal(await pagina.textContent('.drag-ghost'), '📁 musica (7 temas)');
    const b = await pagina.locator('#tandaTracks').boundingBox();
    await pagina.mouse.move(b.x + b.width / 2, b.y + b.height / 2, { steps: 6 });
    await pagina.mouse.up();
    const lista = await listaLiveGuardada(pagina);
    assert.deepEqual(lista.map((e) => e.nombre), ['Ahora', 'Bahía Blanca', 'Milonga Sentimental', 'Poema', 'Suelto']);
    assert.ok(lista.every((e) => e.valido === true && !('origen' in e)));

    // Clicks are ignored only for a moment after the drop: the folder toggles again soon after.
    const flecha = () => pagina.textContent('#tracks .explorer-folder-row .explorer-arrow');
    const limite = Date.now() + 5000;
    while ((await flecha()) === '▾' && Date.now() < limite) await raiz.click();
    assert.equal(await flecha(), '▸', 'la carpeta no volvió a responder a los clics después de soltar');

    await cerrar();
  });

  test('una carpeta de archivos fallidos no inserta nada; una de cortinas entra como cortinas en su tanda', async () => {
    const { pagina, cerrar } = await abrirArbol({ modoMaster: 'tandas' });
    await pagina.click('#btnNuevaTanda');
    await arrastrar(pagina, pagina.locator('#tracks .explorer-folder-row', { hasText: 'Rotos' }), '.master-bloque');
    assert.deepEqual(await listaLiveGuardada(pagina), []);

    await arrastrar(pagina, pagina.locator('#tracks .explorer-folder-row', { hasText: 'Di Sarli' }), '.master-bloque');
    await arrastrar(pagina, pagina.locator('#curtainTracks .explorer-folder-row').first(), '.master-bloque');
    const lista = await listaLiveGuardada(pagina);
    assert.deepEqual(lista.map((e) => [e.nombre, e.origen ?? null]), [
      ['Bahía Blanca', null], ['Cortina A', 'cortinas'], ['Cortina B', 'cortinas'],
    ]);
    assert.equal(new Set(lista.map((e) => e.bloqueMaster)).size, 1);
    await cerrar();
  });

  test('una fila de archivo del árbol se arrastra como una de la lista; una fallida no', async () => {
    const { pagina, cerrar } = await abrirArbol();
    await clicCarpeta(pagina, 'Rotos');
    await arrastrar(pagina, pagina.locator('#tracks .explorer-file-row', { hasText: 'Roto 2' }), '#tandaTracks');
    assert.equal(await pagina.locator('.drag-ghost').count(), 0);
    await arrastrar(pagina, pagina.locator('#tracks .explorer-file-row', { hasText: 'Suelto' }), '#tandaTracks');
    assert.deepEqual((await listaLiveGuardada(pagina)).map((e) => e.nombre), ['Suelto']);
    await cerrar();
  });
});
