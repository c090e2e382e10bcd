// The folder tree view in the real window: a library folder chosen through the real GTK dialog,
// its durations measured by WebKit's own media element, the tree with only its root open, the search
// by folder name, the root dragged into LIVE and its first track played on MASTER (recorded on a
// sink of the test's own), and after a restart the tree again, from the saved session.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { abrirVentana, prepararEscritorio } from './ventana.mjs';
import { crearSumidero, frecuenciaDominante, tramosDeSonido, generarTono } from './sonido.mjs';

const entorno = prepararEscritorio('corvalo-arbol-');

// The visible tree rows of the library pane, top to bottom.
function filasVisibles(v) {
  return v.evaluar(() => [...document.querySelectorAll('#tracks .explorer-row')]
    .filter((f) => f.offsetParent !== null)
    .map((f) => [...f.querySelectorAll('.explorer-arrow, .explorer-name, .explorer-count, .explorer-duration')]
      .map((c) => c.textContent).join(' ')));
}

// A press on the root folder's header, a move past the threshold and a release over the LIVE list,
// as the pointer would send them.
function arrastrarRaizALive(v) {
  return v.evaluar(() => {
    const cabecera = document.querySelector('#tracks .explorer-folder-row');
    const a = cabecera.getBoundingClientRect();
    const b = document.getElementById('tandaTracks').getBoundingClientRect();
    const evento = (tipo, x, y) => new PointerEvent(tipo, {
      bubbles: true, cancelable: true, composed: true, pointerId: 1, isPrimary: true, pointerType: 'mouse',
      button: 0, buttons: tipo === 'pointerup' ? 0 : 1, clientX: x, clientY: y,
    });
    cabecera.dispatchEvent(evento('pointerdown', a.left + 20, a.top + a.height / 2));
    document.dispatchEvent(evento('pointermove', a.left + 40, a.top + 30));
    const etiqueta = document.querySelector('.drag-ghost')?.textContent ?? null;
    document.dispatchEvent(evento('pointermove', b.left + b.width / 2, b.top + b.height / 2));
    document.dispatchEvent(evento('pointerup', b.left + b.width / 2, b.top + b.height / 2));
    return etiqueta;
  });
}

test('árbol de la biblioteca en la ventana real: carpetas, búsqueda, arrastre a LIVE y sonido en MASTER', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  // Sorted by name: Ahora 0 (660 Hz), Milonga 1, Poema 2, Roto 3, Suelto 4.
  const musica = path.join(entorno.tmp, 'Música del DJ');
  const tonos = { 'Canaro/1935/Poema.wav': 440, 'Canaro/1935/Ahora.wav': 660, 'Di Sarli/Milonga.wav': 550, 'Suelto.wav': 330 };
  for (const [relativa, hz] of Object.entries(tonos)) {
    await fs.mkdir(path.dirname(path.join(musica, relativa)), { recursive: true });
    await generarTono(path.join(musica, relativa), 1.5, hz);
  }
  await fs.mkdir(path.join(musica, 'Rotos'), { recursive: true });
  await fs.writeFile(path.join(musica, 'Rotos', 'Roto.mp3'), 'no es audio'.repeat(100));

  const sumidero = await crearSumidero('corvalo_arbol');
  const usuario = path.join(entorno.tmp, 'dj');
  let v = await abrirVentana({ usuario });
  try {
    await v.esperarSalidas(sumidero.id);
    await v.evaluar((id) => {
      const cambiar = (elemento, valor) => {
        const e = document.getElementById(elemento);
        e.value = valor;
        e.dispatchEvent(new Event('change'));
      };
      cambiar('masterDevice', id);
      cambiar('configModoMaster', 'lista');
      cambiar('configVistaListados', 'arbol');
      document.getElementById('btnAddFolder').click();
    }, sumidero.id);
    await v.elegirRuta('^Seleccionar carpeta de música$', musica, { carpeta: true });
    await v.esperar(() => document.querySelector('#tracks .explorer-folder-row') !== null);
    await v.esperar(() => document.getElementById('libraryCount').textContent === '5 temas');
    // The durations pass has measured every file with the web view's media element.
    await v.esperar(() => [...document.querySelectorAll('#tracks .explorer-duration')].every((c) => c.textContent === '00:01'),
      { plazo: 30000 });
    assert.deepEqual(await filasVisibles(v), [
      '▾ Música del DJ 5', '▸ Canaro 2', '▸ Di Sarli 1', '▸ Rotos 1', 'Suelto 00:01',
    ]);
    await v.evaluar(() => {
      for (const nombre of ['Canaro', '1935', 'Rotos']) {
        [...document.querySelectorAll('#tracks .explorer-folder-row')].find((f) => f.textContent.includes(nombre)).click();
      }
    });
    await v.esperar(() => document.querySelector('#tracks .explorer-file-row.invalid') !== null
      || [...document.querySelectorAll('#tracks .explorer-duration')].some((c) => c.textContent === '⚠ Error'), { plazo: 30000 });
    assert.deepEqual(await filasVisibles(v), [
      '▾ Música del DJ 5', '▾ Canaro 2', '▾ 1935 2', 'Ahora 00:01', 'Poema 00:01', '▸ Di Sarli 1', '▾ Rotos 1', 'Roto ⚠ Error',
      'Suelto 00:01',
    ]);

    // A search by folder name finds the files below it; clearing it leaves only the root open.
    await v.evaluar(() => {
      const caja = document.getElementById('searchMusic');
      caja.value = 'canaro';
      caja.dispatchEvent(new Event('input'));
    });
    assert.deepEqual(await filasVisibles(v), ['Ahora 00:01', 'Poema 00:01']);
    await v.evaluar(() => {
      const caja = document.getElementById('searchMusic');
      caja.value = '';
      caja.dispatchEvent(new Event('input'));
    });
    assert.deepEqual(await filasVisibles(v), [
      '▾ Música del DJ 5', '▸ Canaro 2', '▸ Di Sarli 1', '▸ Rotos 1', 'Suelto 00:01',
    ]);

    // The root into LIVE: every valid track, in list order; the first one plays on MASTER.
    assert.equal(await arrastrarRaizALive(v), '📁 Música del DJ (5 temas)');
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 4);
    const lista = await v.evaluar(() => {
      window.dispatchEvent(new Event('pagehide'));
      return JSON.parse(localStorage.getItem('corvalo2.sesion.v1')).listaLive.map((e) => e.ruta);
    });
    assert.deepEqual(lista, ['Canaro/1935/Ahora.wav', 'Di Sarli/Milonga.wav', 'Canaro/1935/Poema.wav', 'Suelto.wav']
      .map((r) => path.join(musica, r)));

    const desde = sumidero.marca();
    await v.evaluar(() => {
      document.querySelector('#tandaTracks .tanda-row').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    });
    const tramos = await sumidero.esperar((m) => {
      const t2 = tramosDeSonido(m);
      return t2.length >= 1 && t2[0].fin - t2[0].inicio > 1.2 && t2;
    }, { desde, plazo: 30000 });
    const m = sumidero.desde(desde);
    const primero = m.subarray(Math.round(tramos[0].inicio * sumidero.frecuencia) * 2,
      Math.round(Math.min(tramos[0].fin, tramos[0].inicio + 1.2) * sumidero.frecuencia) * 2);
    assert.equal(frecuenciaDominante(primero, [330, 440, 550, 660]), 660);
    await v.evaluar(() => document.getElementById('btnPlay').click());

    // After a restart the saved folder and view come back as the tree, root open only.
    await v.matar();
    v = await abrirVentana({ usuario });
    await v.esperar(() => document.getElementById('libraryCount').textContent === '5 temas');
    assert.deepEqual((await filasVisibles(v)).map((f) => f.replace(/ (\.\.\.|00:01)$/, '')), [
      '▾ Música del DJ 5', '▸ Canaro 2', '▸ Di Sarli 1', '▸ Rotos 1', 'Suelto',
    ]);
  } finally {
    await v.cerrar();
    await sumidero.quitar();
  }
});
