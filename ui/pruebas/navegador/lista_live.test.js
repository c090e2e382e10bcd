// The LIVE list and the pointer drag and drop in a real Chromium: real pointer input (press, move in
// steps, release), the real library panes scanning a fixture of real audio files, the session
// record as the list's only memory, and the bridge double answering the native questions.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { artefactos, CLAVE_SESION, prepararEntorno } from './entorno.js';

const ejecutar = promisify(execFile);

const TEMAS = ['01 Poema', '02 Nostalgias', '03 Malena', '04 Gallo ciego', '05 Uno', '06 Sur'];
const CORTINAS = ['Cortina A', 'Cortina B'];

async function codificar(destino, segundos) {
  await ejecutar('ffmpeg', ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi',
    '-i', `sine=frequency=440:sample_rate=22050:duration=${segundos}`, '-c:a', 'pcm_s16le', destino]);
}

const entorno = prepararEntorno({
  fixture: async (dir) => {
    await fs.mkdir(path.join(dir, 'musica'), { recursive: true });
    await fs.mkdir(path.join(dir, 'cortinas'), { recursive: true });
    await codificar(path.join(dir, 'musica', `${TEMAS[0]}.wav`), 2);
    for (const nombre of TEMAS.slice(1)) await fs.copyFile(path.join(dir, 'musica', `${TEMAS[0]}.wav`), path.join(dir, 'musica', `${nombre}.wav`));
    for (const nombre of CORTINAS) await codificar(path.join(dir, 'cortinas', `${nombre}.wav`), 1);
  },
});

// A stored LIVE entry, as the page itself stores one. "~Nombre" is a curtain.
function entrada(texto, { bloque, reproducido, duracion = 180 } = {}) {
  const cortina = texto.startsWith('~');
  const nombre = texto.replace('~', '');
  const e = {
    nombre,
    archivo: `${nombre}.wav`,
    ruta: path.join(entorno.fixture, cortina ? 'cortinas' : 'musica', `${nombre}.wav`),
    extension: 'wav',
    duracion,
    valido: true,
    idTanda: `1-${nombre}`,
  };
  if (cortina) e.origen = 'cortinas';
  if (bloque) e.bloqueMaster = bloque;
  if (reproducido) e.reproducido = true;
  return e;
}

const COLORES = ['#285a85', '#69478c', '#286b58'];
function bloques(...ids) {
  return ids.map((id, i) => ({ id, color: COLORES[i % 3], nombre: `Tanda ${id}` }));
}

// The evening used by the tandas tests: three tandas, the first two closed by their curtains.
function velada(extra = {}) {
  return {
    modoMaster: 'tandas',
    bloquesMaster: bloques('b1', 'b2', 'b3'),
    bloqueElegido: 'b1',
    listaLive: [
      entrada('A', { bloque: 'b1' }), entrada('B', { bloque: 'b1' }), entrada('~K1', { bloque: 'b1' }),
      entrada('C', { bloque: 'b2' }), entrada('D', { bloque: 'b2' }), entrada('~K2', { bloque: 'b2' }),
      entrada('E', { bloque: 'b3' }), entrada('F', { bloque: 'b3' }),
    ],
    ...extra,
  };
}

function conCarpetas(sesion) {
  return {
    carpetaBiblioteca: path.join(entorno.fixture, 'musica'),
    carpetaCortinas: path.join(entorno.fixture, 'cortinas'),
    ...sesion,
  };
}

// Opens the page with a stored session and waits until its restore has finished: both panes listed
// and the first record of the run saved.
async function abrir(sesion, opciones = {}) {
  const abierta = await entorno.abrirPagina({ sesion: conCarpetas(sesion), ...opciones });
  await esperarRestauracion(abierta.pagina);
  return abierta;
}

async function esperarRestauracion(pagina) {
  await pagina.waitForFunction(([clave, temas, cortinas]) => {
    const guardada = JSON.parse(localStorage.getItem(clave) ?? 'null');
    return document.querySelectorAll('#tracks .track-row').length === temas
      && document.querySelectorAll('#curtainTracks .track-row').length === cortinas
      && typeof guardada?.guardadaEn === 'string';
  }, [CLAVE_SESION, TEMAS.length, CORTINAS.length], { timeout: 15000 });
}

function guardada(pagina) {
  return pagina.evaluate((clave) => JSON.parse(localStorage.getItem(clave)), CLAVE_SESION);
}

// The stored list as tandas: one text per block, its entries in order, curtains marked "~".
async function tandasGuardadas(pagina) {
  const sesion = await guardada(pagina);
  return sesion.bloquesMaster.map((b) => sesion.listaLive
    .filter((e) => e.bloqueMaster === b.id)
    .map((e) => (e.origen === 'cortinas' ? `~${e.nombre}` : e.nombre)).join(' '));
}

function filasLive(pagina) {
  return pagina.$$eval('#tandaTracks .tanda-row', (filas) => filas.map((f) => f.querySelector('.tanda-title').textContent));
}

async function centro(localizador, { fraccionY = 0.5, dx = 0 } = {}) {
  await localizador.scrollIntoViewIfNeeded();
  const caja = await localizador.boundingBox();
  assert.ok(caja, 'el elemento debe estar a la vista');
  return { x: Math.round(caja.x + caja.width / 2 + dx), y: Math.round(caja.y + caja.height * fraccionY) };
}

// A real pointer drag: press, move in steps, and release unless told not to.
async function arrastrar(pagina, desde, hasta, { pasos = 10, soltar = true } = {}) {
  await pagina.mouse.move(desde.x, desde.y);
  await pagina.mouse.down();
  await pagina.mouse.move(hasta.x, hasta.y, { steps: pasos });
  if (soltar) await pagina.mouse.up();
}

const filaBiblioteca = (pagina, i) => pagina.locator(`#tracks .track-row[data-index="${i}"]`);
const filaCortina = (pagina, i) => pagina.locator(`#curtainTracks .track-row[data-index="${i}"]`);
const filaLive = (pagina, i) => pagina.locator(`#tandaTracks .tanda-row[data-tanda-index="${i}"]`);
const cabecera = (pagina, id) => pagina.locator(`.master-bloque[data-bloque="${id}"] > .master-bloque-cab .master-bloque-textos`);

function indicadores(pagina) {
  return pagina.evaluate(() => ({
    antes: [...document.querySelectorAll('#tandaTracks .drop-before')].map((f) => f.dataset.tandaIndex),
    despues: [...document.querySelectorAll('#tandaTracks .drop-after')].map((f) => f.dataset.tandaIndex),
    bloque: [...document.querySelectorAll('#tandaTracks .master-bloque')]
      .filter((b) => /bloque-drop/.test(b.className))
      .map((b) => `${b.dataset.bloque}:${[...b.classList].filter((c) => c.startsWith('bloque-drop')).join(',')}`),
    panel: document.getElementById('tandaTracks').classList.contains('drag-over'),
    cuerpo: document.body.classList.contains('pointer-dragging'),
    etiqueta: document.querySelector('.drag-ghost')?.textContent ?? null,
  }));
}

async function sinArrastre(pagina) {
  const estado = await indicadores(pagina);
  assert.deepEqual(estado, { antes: [], despues: [], bloque: [], panel: false, cuerpo: false, etiqueta: null });
}

// The native questions and notices wait in the bridge double until the test answers them.
function esperarDialogo(pagina) {
  return pagina.waitForFunction(() => window.__prueba.pendientes.length > 0
    && window.__prueba.pendientes[0].args, null, { timeout: 5000 })
    .then(() => pagina.evaluate(() => window.__prueba.pendientes[0].args));
}

function responder(pagina, valor) {
  return pagina.evaluate((v) => window.__prueba.responder(v), valor);
}

describe('modo lista', () => {
  const sesionLista = () => ({ modoMaster: 'lista', listaLive: ['A', 'B', 'C', 'D', 'E', 'F', 'G'].map((n) => entrada(n)) });

  test('cabecera, cuenta y filas: número, tipo, duración, "--:--" sin duración', async () => {
    const lista = sesionLista().listaLive;
    lista[1].duracion = null;
    lista[2].extension = '';
    lista[2].archivo = 'C.flac';
    const { pagina, cerrar } = await abrir({ modoMaster: 'lista', listaLive: lista });
    const vista = await pagina.evaluate(() => ({
      titulo: document.getElementById('masterListTitle').textContent,
      cuenta: document.getElementById('tandaCount').textContent,
      nuevaOculta: document.getElementById('btnNuevaTanda').hidden,
      agrupado: document.getElementById('tandaTracks').classList.contains('master-agrupado'),
      filas: [...document.querySelectorAll('.tanda-row')].slice(0, 3).map((f) => ({
        numero: f.querySelector('.tanda-number').textContent,
        tipo: f.querySelector('.tanda-type').textContent,
        duracion: f.querySelector('.tanda-duration').textContent,
        arrastrable: f.draggable,
      })),
    }));
    assert.equal(vista.titulo, 'Lista de reproducción');
    assert.equal(vista.cuenta, '7 temas · 18:00');
    assert.equal(vista.nuevaOculta, true);
    assert.equal(vista.agrupado, false);
    assert.deepEqual(vista.filas, [
      { numero: '1', tipo: 'WAV', duracion: '03:00', arrastrable: false },
      { numero: '2', tipo: 'WAV', duracion: '--:--', arrastrable: false },
      { numero: '3', tipo: 'FLAC', duracion: '03:00', arrastrable: false },
    ]);
    await cerrar();
  });

  test('un tema de la biblioteca soltado en medio de la lista va al final', async () => {
    const { pagina, cerrar } = await abrir(sesionLista());
    await arrastrar(pagina, await centro(filaBiblioteca(pagina, 2)), await centro(filaLive(pagina, 3)), { soltar: false });
    const durante = await indicadores(pagina);
    assert.equal(durante.etiqueta, TEMAS[2]);
    assert.deepEqual(durante.antes.concat(durante.despues).length, 1, 'una sola línea indica el hueco');
    assert.equal(durante.panel, true);
    assert.equal(durante.cuerpo, true);
    await pagina.mouse.up();
    assert.deepEqual(await filasLive(pagina), ['A', 'B', 'C', 'D', 'E', 'F', 'G', TEMAS[2]]);
    await sinArrastre(pagina);
    const sesion = await guardada(pagina);
    assert.equal(sesion.listaLive.at(-1).nombre, TEMAS[2]);
    assert.equal(sesion.listaLive.at(-1).bloqueMaster, undefined);
    await cerrar();
  });

  test('la fila 2 soltada en la mitad superior de la fila 5 queda entre las antiguas 4 y 5', async () => {
    const { pagina, cerrar } = await abrir(sesionLista());
    await arrastrar(pagina, await centro(filaLive(pagina, 2)), await centro(filaLive(pagina, 5), { fraccionY: 0.25 }), { soltar: false });
    const durante = await indicadores(pagina);
    assert.deepEqual(durante.antes, ['5']);
    assert.deepEqual(durante.despues, []);
    assert.equal(await filaLive(pagina, 2).evaluate((f) => f.classList.contains('dragging')), true);
    await pagina.mouse.up();
    assert.deepEqual(await filasLive(pagina), ['A', 'B', 'D', 'E', 'C', 'F', 'G']);
    await sinArrastre(pagina);
    await cerrar();
  });

  test('debajo de la última fila la línea va después de ella y la fila pasa al final', async () => {
    const { pagina, cerrar } = await abrir({ modoMaster: 'lista', listaLive: ['A', 'B', 'C'].map((n) => entrada(n)) });
    const panel = await pagina.locator('#tandaTracks').boundingBox();
    await arrastrar(pagina, await centro(filaLive(pagina, 0)), { x: Math.round(panel.x + 100), y: Math.round(panel.y + panel.height - 20) }, { soltar: false });
    assert.deepEqual((await indicadores(pagina)).despues, ['2']);
    await pagina.mouse.up();
    assert.deepEqual(await filasLive(pagina), ['B', 'C', 'A']);
    await cerrar();
  });

  test('con la lista vacía, soltar en cualquier punto del panel la llena con ese tema', async () => {
    const { pagina, cerrar } = await abrir({ modoMaster: 'lista', listaLive: [] });
    assert.equal(await pagina.locator('#tandaTracks .empty-tanda').count(), 1);
    const panel = await pagina.locator('#tandaTracks').boundingBox();
    await arrastrar(pagina, await centro(filaCortina(pagina, 1)), { x: Math.round(panel.x + 40), y: Math.round(panel.y + panel.height * 0.8) });
    assert.deepEqual(await filasLive(pagina), ['Cortina B']);
    // List mode marks curtains in no way.
    assert.equal(await filaLive(pagina, 0).locator('.tanda-type').textContent(), 'WAV');
    assert.equal((await guardada(pagina)).listaLive[0].origen, 'cortinas');
    await cerrar();
  });

  test('soltar fuera del panel no cambia nada', async () => {
    const { pagina, cerrar } = await abrir(sesionLista());
    await arrastrar(pagina, await centro(filaBiblioteca(pagina, 0)), await centro(pagina.locator('.master-meter')), { soltar: false });
    assert.equal((await indicadores(pagina)).panel, false);
    await pagina.mouse.up();
    assert.equal((await filasLive(pagina)).length, 7);
    await sinArrastre(pagina);
    await cerrar();
  });
});

describe('umbral y clics', () => {
  test('5 px es un clic (elige la tanda); 6 px es un arrastre y el clic que lo cierra no hace nada', async () => {
    const { pagina, cerrar } = await abrir(velada());
    const b2 = await centro(cabecera(pagina, 'b2'));
    await arrastrar(pagina, b2, { x: b2.x + 3, y: b2.y + 4 }, { pasos: 2 });
    assert.equal((await guardada(pagina)).bloqueElegido, 'b2');
    assert.equal(await pagina.locator('.master-bloque.elegido').getAttribute('data-bloque'), 'b2');

    const b3 = await centro(cabecera(pagina, 'b3'));
    await arrastrar(pagina, b3, { x: b3.x + 6, y: b3.y }, { pasos: 2, soltar: false });
    assert.equal((await indicadores(pagina)).etiqueta, 'Tanda b3');
    await pagina.mouse.up();
    // Dropped on its own place: nothing moves, and the click of that release chooses nothing.
    assert.deepEqual((await guardada(pagina)).bloquesMaster.map((b) => b.id), ['b1', 'b2', 'b3']);
    assert.equal((await guardada(pagina)).bloqueElegido, 'b2');
    await sinArrastre(pagina);

    // Once the 250 ms have passed, a click chooses again.
    await pagina.waitForTimeout(300);
    await pagina.mouse.click(b3.x, b3.y);
    assert.equal((await guardada(pagina)).bloqueElegido, 'b3');
    await cerrar();
  });

  test('pulsar en FADEOUT o en quitar nunca empieza un arrastre', async () => {
    const { pagina, cerrar } = await abrir(velada({ indiceLiveActual: 3 }));
    const fade = filaLive(pagina, 3).locator('.tanda-fade');
    assert.equal(await fade.textContent(), '◢ FADEOUT / DESVANECER');
    assert.equal(await pagina.locator('.tanda-fade').count(), 1);
    for (const boton of [fade, filaLive(pagina, 1).locator('.tanda-remove')]) {
      const desde = await centro(boton);
      await arrastrar(pagina, desde, { x: desde.x - 60, y: desde.y + 90 }, { soltar: false });
      await sinArrastre(pagina);
      await pagina.mouse.up();
    }
    assert.deepEqual(await tandasGuardadas(pagina), ['A B ~K1', 'C D ~K2', 'E F']);
    await cerrar();
  });

  test('FADEOUT pide el desvanecimiento a MASTER; su doble clic no pone la fila al aire', async () => {
    const { pagina, cerrar } = await abrir(velada({ indiceLiveActual: 3 }));
    const llamadas = (nombre) => pagina.evaluate((n) => window.__prueba.llamadas.filter((l) => l.comando === n).map((l) => l.args), nombre);
    await filaLive(pagina, 3).locator('.tanda-fade').click();
    await pagina.waitForFunction(() => window.__prueba.llamadas.some((l) => l.comando === 'audio_fade_out_master'));
    assert.deepEqual(await llamadas('audio_fade_out_master'), [{ segundos: 5 }]);
    // Nothing is loaded on MASTER here, so the fade is refused and the button comes back.
    await pagina.waitForFunction(() => document.querySelector('.tanda-fade')?.disabled === false);
    await filaLive(pagina, 3).locator('.tanda-fade').dblclick();
    await pagina.waitForFunction(() => window.__prueba.llamadas.filter((l) => l.comando === 'audio_fade_out_master').length >= 2);
    await filaLive(pagina, 1).dblclick();
    await pagina.waitForFunction(() => document.querySelector('.tanda-row.on-air')?.dataset.tandaIndex === '1');
    // A start is a load on MASTER, or the notice that no MASTER output is chosen.
    const arranques = await pagina.evaluate(() => window.__prueba.llamadas.filter((l) => l.comando === 'audio_cargar_reproducir'
      || l.args?.message === 'Seleccioná una salida MASTER.').length);
    assert.equal(arranques, 1, 'solo el doble clic en la fila intenta ponerla al aire');
    await cerrar();
  });

  test('la fila al aire: ▶ en lugar del número, FADEOUT; quitarla deja la lista sin entrada actual', async () => {
    const { pagina, cerrar } = await abrir(velada({ indiceLiveActual: 4 }));
    const alAire = filaLive(pagina, 4);
    assert.equal(await alAire.evaluate((f) => f.classList.contains('on-air')), true);
    assert.equal(await alAire.locator('.tanda-number .live-playing-indicator').textContent(), '▶');
    await filaLive(pagina, 1).locator('.tanda-remove').click();
    assert.equal((await guardada(pagina)).indiceLiveActual, 3);
    assert.equal(await filaLive(pagina, 3).evaluate((f) => f.classList.contains('on-air')), true);
    await filaLive(pagina, 3).locator('.tanda-remove').click();
    const sesion = await guardada(pagina);
    assert.equal(sesion.indiceLiveActual, -1);
    assert.equal(await pagina.locator('.on-air').count(), 0);
    assert.deepEqual(sesion.listaLive.map((e) => e.nombre), ['A', 'K1', 'C', 'K2', 'E', 'F']);
    await cerrar();
  });
});

describe('modo tandas', () => {
  test('bloques: nombre con su número, cuenta sin cortinas y tiempo con ellas, botones y colores', async () => {
    const sesion = velada();
    sesion.listaLive[2].duracion = 30;
    const { pagina, cerrar } = await abrir(sesion);
    const vista = await pagina.evaluate(() => ({
      titulo: document.getElementById('masterListTitle').textContent,
      nueva: !document.getElementById('btnNuevaTanda').hidden,
      agrupado: document.getElementById('tandaTracks').classList.contains('master-agrupado'),
      bloques: [...document.querySelectorAll('.master-bloque')].map((b) => ({
        nombre: b.querySelector('.master-bloque-nombre').textContent,
        cuenta: b.querySelector('.master-bloque-cuenta').textContent,
        color: b.style.getPropertyValue('--bloque-color'),
        deshabilitados: [...b.querySelectorAll('.master-bloque-cab button')].filter((x) => x.disabled).map((x) => x.title),
        cortinas: [...b.querySelectorAll('.tanda-row.master-cortina .tanda-type')].map((x) => x.textContent),
      })),
    }));
    assert.equal(vista.titulo, 'Tandas MASTER');
    assert.equal(vista.nueva, true);
    assert.equal(vista.agrupado, true);
    assert.deepEqual(vista.bloques, [
      { nombre: '1. Tanda b1', cuenta: '2 temas · 06:30', color: '#285a85', deshabilitados: ['Subir'], cortinas: ['CORTINA'] },
      { nombre: '2. Tanda b2', cuenta: '2 temas · 09:00', color: '#69478c', deshabilitados: [], cortinas: ['CORTINA'] },
      { nombre: '3. Tanda b3', cuenta: '2 temas · 06:00', color: '#286b58', deshabilitados: ['Bajar'], cortinas: [] },
    ]);
    await cerrar();
  });

  test('un tema soltado en la mitad inferior de la cortina entra antes de ella y su tanda queda elegida', async () => {
    const { pagina, cerrar } = await abrir(velada());
    await arrastrar(pagina, await centro(filaBiblioteca(pagina, 5)), await centro(filaLive(pagina, 5), { fraccionY: 0.8 }), { soltar: false });
    const durante = await indicadores(pagina);
    assert.deepEqual(durante.antes, ['5'], 'la línea va sobre la cortina');
    assert.deepEqual(durante.bloque, ['b2:bloque-drop-target']);
    await pagina.mouse.up();
    assert.deepEqual(await tandasGuardadas(pagina), ['A B ~K1', `C D ${TEMAS[5]} ~K2`, 'E F']);
    assert.equal((await guardada(pagina)).bloqueElegido, 'b2');
    await sinArrastre(pagina);
    await cerrar();
  });

  test('una cortina soltada arriba de una tanda termina al final de ella', async () => {
    const { pagina, cerrar } = await abrir(velada());
    await arrastrar(pagina, await centro(filaCortina(pagina, 0)), await centro(filaLive(pagina, 6), { fraccionY: 0.2 }), { soltar: false });
    assert.deepEqual((await indicadores(pagina)).antes, ['6']);
    await pagina.mouse.up();
    assert.deepEqual(await tandasGuardadas(pagina), ['A B ~K1', 'C D ~K2', 'E F ~Cortina A']);
    assert.equal(await filaLive(pagina, 8).evaluate((f) => f.classList.contains('master-cortina')), true);
    await cerrar();
  });

  test('mover una fila a otra tanda corrige la posición y la entrada actual la sigue', async () => {
    const { pagina, cerrar } = await abrir(velada({ indiceLiveActual: 0 }));
    // A (on air) onto the upper half of D.
    await arrastrar(pagina, await centro(filaLive(pagina, 0), { dx: -60 }), await centro(filaLive(pagina, 4), { fraccionY: 0.3 }));
    assert.deepEqual(await tandasGuardadas(pagina), ['B ~K1', 'C A D ~K2', 'E F']);
    const sesion = await guardada(pagina);
    assert.equal(sesion.listaLive[sesion.indiceLiveActual].nombre, 'A');
    assert.equal(await pagina.locator('.tanda-row.on-air .tanda-title').textContent(), 'A');
    await cerrar();
  });

  test('un redibujo en medio del arrastre: la suelta usa las filas tal como quedaron dibujadas', async () => {
    const { pagina, cerrar } = await abrir(velada());
    await arrastrar(pagina, await centro(filaLive(pagina, 0), { dx: -60 }), await centro(filaLive(pagina, 4), { fraccionY: 0.7 }), { soltar: false });
    // Anything that redraws the list meanwhile (here a new tanda; in the evening, the status poll).
    await pagina.evaluate(() => document.getElementById('btnNuevaTanda').dispatchEvent(new MouseEvent('click', { bubbles: true })));
    assert.equal(await pagina.locator('.master-bloque').count(), 4);
    const d = await centro(filaLive(pagina, 4), { fraccionY: 0.3 });
    await pagina.mouse.move(d.x, d.y, { steps: 3 });
    assert.deepEqual((await indicadores(pagina)).antes, ['4']);
    await pagina.mouse.up();
    assert.deepEqual(await tandasGuardadas(pagina), ['B ~K1', 'C A D ~K2', 'E F', '']);
    await sinArrastre(pagina);
    await cerrar();
  });

  test('sin bloques una suelta no tiene destino; tras "+ Nueva tanda" llena la tanda nueva', async () => {
    const { pagina, cerrar } = await abrir({ modoMaster: 'tandas', listaLive: [], bloquesMaster: [] });
    assert.equal(await pagina.locator('#tandaTracks .empty-tanda').count(), 1);
    const panel = await pagina.locator('#tandaTracks').boundingBox();
    const enPanel = { x: Math.round(panel.x + panel.width / 2), y: Math.round(panel.y + 60) };
    await arrastrar(pagina, await centro(filaBiblioteca(pagina, 0)), enPanel, { soltar: false });
    assert.equal((await indicadores(pagina)).panel, false);
    await pagina.mouse.up();
    assert.deepEqual((await guardada(pagina)).listaLive, []);

    await pagina.click('#btnNuevaTanda');
    assert.equal(await pagina.locator('.master-bloque .master-bloque-vacio').textContent(), 'Arrastrá temas o cortinas aquí');
    // The library's own durations pass measures the 2 s file; the entry copies what it knows then.
    await pagina.waitForFunction(() => document.getElementById('duracion-0')?.textContent === '00:02', null, { timeout: 15000 });
    await arrastrar(pagina, await centro(filaBiblioteca(pagina, 0)), await centro(pagina.locator('.master-bloque-vacio')));
    assert.deepEqual(await tandasGuardadas(pagina), [TEMAS[0]]);
    assert.equal(await pagina.locator('#tandaCount').textContent(), '1 tema · 00:02');
    await cerrar();
  });

  test('la primera de tres tandas arrastrada bajo la última pasa al final; soltada en su lugar no cambia', async () => {
    const { pagina, cerrar } = await abrir(velada({ indiceLiveActual: 7 }));
    const ultima = await pagina.locator('.master-bloque[data-bloque="b3"]').boundingBox();
    await arrastrar(pagina, await centro(cabecera(pagina, 'b1')), { x: Math.round(ultima.x + 80), y: Math.round(ultima.y + ultima.height - 4) }, { soltar: false });
    assert.deepEqual((await indicadores(pagina)).bloque, ['b3:bloque-drop-after']);
    assert.equal(await pagina.locator('.master-bloque[data-bloque="b1"]').evaluate((b) => b.classList.contains('dragging')), true);
    await pagina.mouse.up();
    const sesion = await guardada(pagina);
    assert.deepEqual(sesion.bloquesMaster.map((b) => b.id), ['b2', 'b3', 'b1']);
    assert.deepEqual(sesion.listaLive.map((e) => e.nombre), ['C', 'D', 'K2', 'E', 'F', 'A', 'B', 'K1']);
    assert.equal(sesion.listaLive[sesion.indiceLiveActual].nombre, 'F');

    // b3 (now the second block) onto its own upper half.
    const b3 = await centro(cabecera(pagina, 'b3'));
    await arrastrar(pagina, b3, { x: b3.x + 30, y: b3.y + 2 });
    assert.deepEqual((await guardada(pagina)).bloquesMaster.map((b) => b.id), ['b2', 'b3', 'b1']);
    await cerrar();
  });

  test('los botones ↑ y ↓ mueven la tanda con sus temas', async () => {
    const { pagina, cerrar } = await abrir(velada());
    await pagina.locator('.master-bloque[data-bloque="b2"] [title="Subir"]').click();
    assert.deepEqual((await guardada(pagina)).bloquesMaster.map((b) => b.id), ['b2', 'b1', 'b3']);
    await pagina.locator('.master-bloque[data-bloque="b2"] [title="Bajar"]').click();
    await pagina.locator('.master-bloque[data-bloque="b2"] [title="Bajar"]').click();
    assert.deepEqual(await tandasGuardadas(pagina), ['A B ~K1', 'E F', 'C D ~K2']);
    assert.deepEqual((await filasLive(pagina)), ['A', 'B', 'K1', 'E', 'F', 'C', 'D', 'K2']);
    await cerrar();
  });
});

describe('renombrar y eliminar tandas', () => {
  test('renombrar: el texto del aviso de la página; un nombre con marcas se muestra como texto', async () => {
    const { pagina, cerrar } = await abrir(velada());
    const boton = pagina.locator('.master-bloque[data-bloque="b2"] [title="Renombrar"]');
    const responderPrompt = (accion) => new Promise((resolver) => {
      pagina.once('dialog', async (dialogo) => {
        resolver({ tipo: dialogo.type(), mensaje: dialogo.message(), valor: dialogo.defaultValue() });
        await accion(dialogo);
      });
    });

    let visto = responderPrompt((d) => d.accept('  <b>Di Sarli</b> & "40s"  '));
    await boton.click();
    assert.deepEqual(await visto, { tipo: 'prompt', mensaje: 'Nombre de la tanda', valor: 'Tanda b2' });
    const nombre = pagina.locator('.master-bloque[data-bloque="b2"] .master-bloque-nombre');
    await pagina.waitForFunction(() => document.querySelector('.master-bloque[data-bloque="b2"] .master-bloque-nombre').textContent !== '2. Tanda b2');
    assert.equal(await nombre.textContent(), '2. <b>Di Sarli</b> & "40s"');
    assert.equal(await pagina.locator('#tandaTracks b').count(), 0);

    for (const accion of [(d) => d.accept('   '), (d) => d.dismiss()]) {
      visto = responderPrompt(accion);
      await boton.click();
      assert.equal((await visto).valor, '<b>Di Sarli</b> & "40s"');
    }
    assert.equal((await guardada(pagina)).bloquesMaster[1].nombre, '<b>Di Sarli</b> & "40s"');
    await cerrar();
  });

  test('un nombre de tema con marcas se muestra tal cual en la fila y su título', async () => {
    const nombre = '<img src=x onerror="window.__inyectado=1"> Café & "Mañanitas"';
    const e = entrada('A');
    e.nombre = nombre;
    const { pagina, cerrar } = await abrir({ modoMaster: 'lista', listaLive: [e] });
    const titulo = filaLive(pagina, 0).locator('.tanda-title');
    assert.equal(await titulo.textContent(), nombre);
    assert.equal(await titulo.getAttribute('title'), nombre);
    assert.equal(await pagina.locator('#tandaTracks img').count(), 0);
    assert.equal(await pagina.evaluate(() => window.__inyectado), undefined);
    await cerrar();
  });

  test('eliminar: Cancelar no toca nada; OK quita la tanda con sus cortinas y la entrada actual sigue', async () => {
    const { pagina, cerrar } = await abrir(velada({ indiceLiveActual: 6, bloqueElegido: 'b2' }));
    const eliminar = () => pagina.locator('.master-bloque[data-bloque="b2"] [title="Eliminar tanda"]').click();

    await eliminar();
    const pregunta = await esperarDialogo(pagina);
    assert.deepEqual(pregunta, { message: '¿Eliminar esta tanda y sus temas?', buttons: 'OkCancel' });
    await responder(pagina, false);
    await pagina.waitForFunction(() => window.__prueba.pendientes.length === 0);
    assert.deepEqual(await tandasGuardadas(pagina), ['A B ~K1', 'C D ~K2', 'E F']);
    assert.equal((await guardada(pagina)).indiceLiveActual, 6);

    await eliminar();
    await esperarDialogo(pagina);
    await responder(pagina, true);
    await pagina.waitForFunction(() => document.querySelectorAll('.master-bloque').length === 2);
    const sesion = await guardada(pagina);
    assert.deepEqual(await tandasGuardadas(pagina), ['A B ~K1', 'E F']);
    assert.equal(sesion.listaLive[sesion.indiceLiveActual].nombre, 'E');
    assert.equal(sesion.indiceLiveActual, 3);
    assert.equal(sesion.bloqueElegido, null);
    await cerrar();
  });

  test('la tanda de la entrada actual no se elimina, tampoco si pasa a serlo mientras se pregunta', async () => {
    const { pagina, cerrar } = await abrir(velada({ indiceLiveActual: 1 }));
    await pagina.locator('.master-bloque[data-bloque="b1"] [title="Eliminar tanda"]').click();
    assert.deepEqual(await esperarDialogo(pagina), { message: 'No se puede eliminar la tanda actual.', kind: 'info' });
    await responder(pagina, true);

    await pagina.locator('.master-bloque[data-bloque="b3"] [title="Eliminar tanda"]').click();
    assert.equal((await esperarDialogo(pagina)).message, '¿Eliminar esta tanda y sus temas?');
    // While the question is open, E of that tanda goes on air.
    await filaLive(pagina, 6).dblclick();
    await pagina.waitForFunction(() => document.querySelector('.tanda-row.on-air')?.dataset.tandaIndex === '6');
    await responder(pagina, true);
    const aviso = await pagina.waitForFunction(() => window.__prueba.llamadas
      .filter((l) => l.args?.message === 'No se puede eliminar la tanda actual.').length === 2, null, { timeout: 5000 });
    assert.ok(aviso);
    assert.deepEqual(await tandasGuardadas(pagina), ['A B ~K1', 'C D ~K2', 'E F']);
    await cerrar();
  });
});

describe('sesión', () => {
  test('lo armado arrastrando vuelve igual al recargar la página', async () => {
    const { pagina, cerrar } = await abrir(velada());
    await arrastrar(pagina, await centro(filaBiblioteca(pagina, 3)), await centro(filaLive(pagina, 6), { fraccionY: 0.8 }));
    await pagina.click('#btnNuevaTanda');
    await arrastrar(pagina, await centro(filaCortina(pagina, 1)), await centro(pagina.locator('.master-bloque-vacio')));
    const antes = await tandasGuardadas(pagina);
    assert.deepEqual(antes, ['A B ~K1', 'C D ~K2', `E ${TEMAS[3]} F`, '~Cortina B']);
    const filasAntes = await filasLive(pagina);
    await pagina.reload();
    await pagina.waitForFunction((n) => document.querySelectorAll('#tandaTracks .tanda-row').length === n
      && document.querySelectorAll('#curtainTracks .track-row').length === 2, filasAntes.length, { timeout: 15000 });
    assert.deepEqual(await filasLive(pagina), filasAntes);
    assert.deepEqual(await tandasGuardadas(pagina), antes);
    await cerrar();
  });
});

describe('soltar fuera de la ventana', () => {
  test('una suelta que la página no ve termina el arrastre sin soltar nada', async () => {
    const { pagina, cerrar } = await abrir(velada());
    const cdp = await pagina.context().newCDPSession(pagina);
    const desde = await centro(filaBiblioteca(pagina, 1));
    const sobre = await centro(filaLive(pagina, 3));
    await arrastrar(pagina, desde, sobre, { soltar: false });
    assert.equal((await indicadores(pagina)).cuerpo, true);
    // The pointer comes back into the page with the button already released somewhere else.
    await cdp.send('Input.dispatchMouseEvent', { type: 'mouseMoved', x: sobre.x + 5, y: sobre.y + 5, button: 'none', buttons: 0 });
    await pagina.waitForFunction(() => !document.body.classList.contains('pointer-dragging'), null, { timeout: 5000 });
    await sinArrastre(pagina);
    assert.deepEqual(await tandasGuardadas(pagina), ['A B ~K1', 'C D ~K2', 'E F']);
    await pagina.mouse.up();
    await cerrar();
  });

  test('una suelta fuera de la ventana termina el arrastre sin soltar nada', async () => {
    const { pagina, cerrar } = await abrir(velada());
    await arrastrar(pagina, await centro(filaLive(pagina, 0)), { x: 1400, y: -40 }, { soltar: false });
    await pagina.mouse.up();
    await sinArrastre(pagina);
    assert.deepEqual(await tandasGuardadas(pagina), ['A B ~K1', 'C D ~K2', 'E F']);
    await cerrar();
  });
});

// Blocks and rows out of view are not laid out; they take the height they announce, so a list that
// the DJ has scrolled does not jump when it is redrawn.
describe('listas largas', () => {
  // Tandas of three tracks and a curtain; t5 is empty, t7 has a single track.
  function nocheLarga() {
    const bloquesMaster = bloques(...Array.from({ length: 30 }, (_, t) => `t${t}`));
    const listaLive = bloquesMaster.flatMap(({ id }, t) => {
      if (t === 5) return [];
      if (t === 7) return [entrada(`T${t}-1`, { bloque: id })];
      return [`T${t}-1`, `T${t}-2`, `T${t}-3`, `~K${t}`].map((n) => entrada(n, { bloque: id }));
    });
    return { modoMaster: 'tandas', bloquesMaster, bloqueElegido: 't0', listaLive, indiceLiveActual: 40 };
  }

  // Scrolls the list and lets two frames pass, so that what came into view has been laid out.
  function desplazar(pagina, arriba) {
    return pagina.evaluate(async (y) => {
      document.getElementById('tandaTracks').scrollTop = y;
      await new Promise((listo) => requestAnimationFrame(() => requestAnimationFrame(listo)));
      return document.getElementById('tandaTracks').scrollTop;
    }, arriba);
  }

  function vistaDelPanel(pagina) {
    return pagina.evaluate(() => {
      const panel = document.getElementById('tandaTracks');
      const caja = panel.getBoundingClientRect();
      // The first row in view, and where it stands.
      const fila = [...panel.querySelectorAll('.tanda-row')].find((f) => f.getBoundingClientRect().top >= caja.top);
      return { scrollTop: panel.scrollTop, fila: fila?.dataset.tandaIndex ?? null, y: fila ? fila.getBoundingClientRect().top - caja.top : null };
    });
  }

  test('tandas: cada bloque mide lo anunciado y un redibujo deja la lista donde estaba', async () => {
    const { pagina, cerrar } = await abrir(nocheLarga());
    const distintas = await pagina.evaluate(async () => {
      const panel = document.getElementById('tandaTracks');
      const caja = panel.getBoundingClientRect();
      const vistas = [];
      for (let arriba = 0; arriba < panel.scrollHeight; arriba += caja.height / 2) {
        panel.scrollTop = arriba;
        await new Promise((listo) => requestAnimationFrame(() => requestAnimationFrame(listo)));
        for (const bloque of panel.querySelectorAll('.master-bloque')) {
          const r = bloque.getBoundingClientRect();
          if (r.bottom < caja.top || r.top > caja.bottom) continue;
          const filas = Math.max(1, bloque.querySelectorAll('.tanda-row').length);
          if (r.height !== 48 + 44 * filas) vistas.push(`${bloque.dataset.bloque}: ${r.height} px con ${filas} filas`);
        }
      }
      return vistas;
    });
    assert.deepEqual(distintas, []);

    assert.equal(await desplazar(pagina, 1800), 1800);
    const antes = await vistaDelPanel(pagina);
    assert.notEqual(antes.fila, null);
    // A click on a header in view chooses that tanda, which redraws the whole list.
    const cab = await pagina.evaluate(() => {
      const caja = document.getElementById('tandaTracks').getBoundingClientRect();
      const visible = [...document.querySelectorAll('.master-bloque-cab')].find((c) => c.getBoundingClientRect().top > caja.top + 10);
      const r = visible.querySelector('.master-bloque-textos').getBoundingClientRect();
      return { x: Math.round(r.left + 10), y: Math.round(r.top + r.height / 2), id: visible.parentElement.dataset.bloque };
    });
    await pagina.mouse.click(cab.x, cab.y);
    assert.equal((await guardada(pagina)).bloqueElegido, cab.id);
    assert.deepEqual(await vistaDelPanel(pagina), antes);
    await cerrar();
  });

  test('lista: las filas miden 44 px y quitar una fila de más abajo no mueve las de arriba', async () => {
    const nombres = Array.from({ length: 120 }, (_, i) => `T${i}`);
    const { pagina, cerrar } = await abrir({ modoMaster: 'lista', listaLive: nombres.map((n) => entrada(n)) });
    assert.equal(await pagina.evaluate(() => document.getElementById('tandaTracks').scrollHeight), 20 + 44 * 120);
    assert.equal(await desplazar(pagina, 2000), 2000);
    const antes = await vistaDelPanel(pagina);
    await filaLive(pagina, Number(antes.fila) + 3).locator('.tanda-remove').click();
    assert.equal((await guardada(pagina)).listaLive.length, 119);
    assert.deepEqual(await vistaDelPanel(pagina), antes);
    await cerrar();
  });
});

describe('aspecto', () => {
  for (const tema of ['oscuro', 'azul', 'claro']) {
    test(`una velada en tandas en el tema "${tema}"`, async () => {
      const sesion = velada({ temaVisual: tema, indiceLiveActual: 4 });
      sesion.listaLive[0].reproducido = true;
      sesion.listaLive[1].reproducido = true;
      sesion.listaLive[2].reproducido = true;
      sesion.listaLive[3].reproducido = true;
      sesion.bloquesMaster = [
        { id: 'b1', color: '#286b58', nombre: 'Di Sarli' },
        { id: 'b2', color: '#69478c', nombre: 'Troilo' },
        { id: 'b3', color: '#86602e', nombre: 'Biagi — milongas' },
      ];
      const { pagina, cerrar } = await abrir(sesion, { ancho: 1400, alto: 900 });
      await pagina.emulateMedia({ reducedMotion: 'reduce' });
      const vista = await pagina.evaluate(() => {
        const estilo = (selector) => getComputedStyle(document.querySelector(selector));
        return {
          tachado: estilo('.tanda-row.played .tanda-title').textDecorationLine,
          opacidad: Number(estilo('.tanda-row.played .tanda-info').opacity),
          barra: estilo('.tanda-row.on-air').boxShadow,
          // The pulse's brightest step, written as its timer writes it, and the row at rest.
          pulsoQuieto: (() => {
            const f = document.querySelector('.tanda-row.on-air');
            f.dataset.pulso = '3';
            const alto = getComputedStyle(f).backgroundColor;
            delete f.dataset.pulso;
            return alto === getComputedStyle(f).backgroundColor;
          })(),
          borde: estilo('.tanda-row.master-cortina').borderTopStyle,
          cortina: estilo('.tanda-row.master-cortina .tanda-type').fontWeight,
          contorno: estilo('.master-bloque.elegido').outlineStyle,
        };
      });
      assert.equal(vista.tachado, 'line-through');
      assert.ok(vista.opacidad > 0.4 && vista.opacidad < 0.6, String(vista.opacidad));
      assert.match(vista.barra, /inset/);
      assert.equal(vista.pulsoQuieto, true, 'sin pulso cuando el sistema pide menos movimiento');
      assert.equal(vista.borde, 'dashed');
      assert.ok(Number(vista.cortina) >= 700);
      assert.equal(vista.contorno, 'solid');
      await fs.mkdir(artefactos, { recursive: true });
      await pagina.locator('.live-column').screenshot({ path: path.join(artefactos, `lista_live-${tema}.png`) });
      await cerrar();
    });
  }

  test('la fila al aire late salvo que el sistema pida menos movimiento', async () => {
    const { pagina, cerrar } = await abrir(velada({ indiceLiveActual: 0 }));
    // Each step the pulse's timer writes is a colour of its own (the timing: repintado.test.js).
    const colores = await filaLive(pagina, 0).evaluate((f) => ['0', '1', '2', '3'].map((paso) => {
      f.dataset.pulso = paso;
      return getComputedStyle(f).backgroundColor;
    }));
    assert.equal(new Set(colores).size, 4, JSON.stringify(colores));
    await cerrar();
  });
});
