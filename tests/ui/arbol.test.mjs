// The folder tree view in the real window: a library folder chosen through the real GTK dialog,
// its durations measured by WebKit's own media element, the tree with only its root open, the search
// by folder name, the root dragged into LIVE and its first track played on MASTER (recorded on a
// sink of the test's own), and after a restart the tree again, from the saved session.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { abrirVentana, finDeErrores, prepararEscritorio } from './ventana.mjs';
import { arrastrarRaizALive, filasVisibles } from './arbol_pagina.mjs';
import { crearReferencia, crearSumidero, frecuenciaDominante, tramosDeSonido, generarTono } from './sonido.mjs';

const entorno = prepararEscritorio('corvalo-arbol-');

// The sink `id` chosen as the output `salida` ('masterDevice' or 'cueDevice'), LIVE as a plain list,
// the tree view, and the library folder `musica` chosen through the real GTK dialog.
async function elegirBibliotecaEnArbol(v, salida, id, musica) {
  await v.evaluar((sal, ident) => {
    const cambiar = (elemento, valor) => {
      const e = document.getElementById(elemento);
      e.value = valor;
      e.dispatchEvent(new Event('change'));
    };
    cambiar(sal, ident);
    cambiar('configModoMaster', 'lista');
    cambiar('configVistaListados', 'arbol');
    document.getElementById('btnAddFolder').click();
  }, salida, id);
  await v.elegirRuta('^Seleccionar carpeta de música$', musica, { carpeta: true });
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

  // The first track's stretch is measured on the recording without the server's own breaks.
  const referencia = await crearReferencia('corvalo_arbol_ref');
  const sumidero = await crearSumidero('corvalo_arbol', { referencia });
  const usuario = path.join(entorno.tmp, 'dj');
  let v = await abrirVentana({ usuario });
  try {
    await v.esperarSalidas(sumidero.id);
    await elegirBibliotecaEnArbol(v, 'masterDevice', sumidero.id, musica);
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
    }, { desde, plazo: 30000, detalle: () => finDeErrores(v.errores) });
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

    // The restored MASTER entry marks its tree row as playing; the next MASTER start takes the mark
    // off it, as it does from a list row.
    await v.esperarSalidas(sumidero.id);
    await v.evaluar((id) => {
      const select = document.getElementById('masterDevice');
      select.value = id;
      select.dispatchEvent(new Event('change'));
      for (const nombre of ['Canaro', '1935']) {
        [...document.querySelectorAll('#tracks .explorer-folder-row')].find((f) => f.textContent.includes(nombre)).click();
      }
    }, sumidero.id);
    const sonando = () => v.evaluar(() => [...document.querySelectorAll('#tracks .playing')]
      .map((f) => f.querySelector('.explorer-name').textContent));
    assert.deepEqual(await sonando(), ['Ahora']);
    await v.evaluar(() => {
      document.querySelector('#tandaTracks .tanda-row[data-tanda-index="1"]').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    });
    await v.esperar(() => document.getElementById('currentTitle').textContent === 'Milonga'
      && document.getElementById('btnPlay').textContent === '⏸', { plazo: 20000 });
    assert.deepEqual(await sonando(), []);
    await v.evaluar(() => document.getElementById('btnPlay').click());
  } finally {
    await v.cerrar();
    await sumidero.quitar();
    await referencia.quitar();
  }
});

// 2000 tracks in 40 folders: one short file linked under every name. Track n (1..2000, index n - 1
// in the sorted list) is "Tema NNNN Milonga" or "Tema NNNN Vals" in "Orquesta OO", 50 per folder.
async function bibliotecaGrande(raiz) {
  const modelo = path.join(raiz, 'modelo.wav');
  await generarTono(modelo, 0.3, 440);
  const musica = path.join(raiz, 'Velada grande');
  for (let o = 1; o <= 40; o += 1) {
    const carpeta = path.join(musica, `Orquesta ${String(o).padStart(2, '0')}`);
    await fs.mkdir(carpeta, { recursive: true });
    for (let k = 0; k < 50; k += 1) {
      const n = (o - 1) * 50 + k + 1;
      await fs.link(modelo, path.join(carpeta, `${nombreGrande(n)}.wav`));
    }
  }
  return musica;
}

const nombreGrande = (n) => `Tema ${String(n).padStart(4, '0')} ${n % 2 ? 'Vals' : 'Milonga'}`;

// The search rows wholly inside the pane, top to bottom, as [index, name]; how many rows the pane
// holds; how tall its body is; and how many rows fit in it.
function vistaBusqueda(v) {
  return v.evaluar(() => {
    const panel = document.getElementById('tracks');
    const caja = panel.getBoundingClientRect();
    const filas = [...panel.querySelectorAll('.explorer-file-row')];
    const vistas = filas.filter((f) => {
      const r = f.getBoundingClientRect();
      return r.top >= caja.top - 0.5 && r.bottom <= caja.bottom + 0.5;
    }).sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);
    return {
      vistas: vistas.map((f) => [Number(f.dataset.index), f.querySelector('.explorer-name').textContent]),
      enDocumento: filas.length,
      alto: panel.querySelector('.track-list-body')?.offsetHeight ?? null,
      caben: Math.floor(panel.clientHeight / 30),
    };
  });
}

// The rows in view are consecutive matches from the one at the top, and they fill the pane.
function comprobarVista(vista, primera, coincidencias, que) {
  assert.ok(vista.vistas.length >= vista.caben - 1, `${que}: ${vista.vistas.length} filas a la vista de ${vista.caben}`);
  const desde = coincidencias.indexOf(primera);
  assert.ok(desde >= 0, `${que}: la primera fila ${primera}`);
  assert.deepEqual(vista.vistas, coincidencias.slice(desde, desde + vista.vistas.length).map((n) => [n - 1, nombreGrande(n)]), que);
}

// Each key as the search box gets it: one more character, and its input event.
function teclear(v, texto) {
  return v.evaluar((t) => {
    const caja = document.getElementById('searchMusic');
    caja.focus();
    for (const letra of t) {
      caja.value += letra;
      caja.dispatchEvent(new InputEvent('input', { bubbles: true, data: letra, inputType: 'insertText' }));
    }
  }, texto);
}

test('búsqueda en el árbol con 2000 temas: solo las filas a la vista, las correctas al desplazar, y se eligen, preescuchan y arrastran', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  const musica = await bibliotecaGrande(entorno.tmp);
  const sumidero = await crearSumidero(`corvalo_arbol_grande_${process.pid}`);
  const v = await abrirVentana({ usuario: path.join(entorno.tmp, 'dj-grande') });
  try {
    await v.esperarSalidas(sumidero.id);
    await elegirBibliotecaEnArbol(v, 'cueDevice', sumidero.id, musica);
    await v.esperar(() => document.getElementById('libraryCount').textContent === '2000 temas', { plazo: 60000 });

    // Typed a key at a time: every keystroke matches every path, and only the rows around the view
    // are in the document.
    await teclear(v, 'orquesta');
    const todas = Array.from({ length: 2000 }, (_, i) => i + 1);
    let vista = await vistaBusqueda(v);
    assert.equal(vista.alto, 2000 * 30);
    assert.ok(vista.enDocumento <= vista.caben + 100, `${vista.enDocumento} filas en el documento`);
    comprobarVista(vista, 1, todas, 'arriba');

    // A folder name narrows the matches to its tracks: "orquesta 1" is folders 10 to 19.
    await teclear(v, ' 1');
    const carpetas10a19 = todas.filter((n) => n >= 451 && n <= 950);
    vista = await vistaBusqueda(v);
    assert.equal(vista.alto, 500 * 30);
    comprobarVista(vista, 451, carpetas10a19, 'orquesta 1, arriba');

    // Scrolled far down and to the end: the rows drawn there are the right ones.
    for (const [arriba, primera] of [[300 * 30, 751], [1e6, null]]) {
      await v.evaluar((y) => { document.getElementById('tracks').scrollTop = y; }, arriba);
      const ultima = primera === null ? 950 : null;
      await v.esperar((p, u) => {
        const panel = document.getElementById('tracks');
        const caja = panel.getBoundingClientRect();
        const nombres = [...panel.querySelectorAll('.explorer-file-row')].filter((f) => {
          const r = f.getBoundingClientRect();
          return r.top >= caja.top - 0.5 && r.bottom <= caja.bottom + 0.5;
        }).map((f) => Number(f.dataset.index) + 1);
        return p !== null ? nombres.includes(p) && !nombres.includes(p - 1) : nombres.includes(u);
      }, { args: [primera, ultima] });
      vista = await vistaBusqueda(v);
      comprobarVista(vista, primera ?? vista.vistas[0][0] + 1, carpetas10a19, `desplazada a ${arriba}`);
      if (primera === null) assert.deepEqual(vista.vistas.at(-1), [949, nombreGrande(950)]);
      assert.ok(vista.enDocumento <= vista.caben + 100, `${vista.enDocumento} filas en el documento`);
    }

    // A row far down is picked with the real pointer; scrolled away and back it is still the only
    // one marked. A double click previews it on CUE; a drag puts it into LIVE.
    await v.evaluar(() => { document.getElementById('tracks').scrollTop = 310 * 30; });
    const fila = '#tracks .explorer-file-row[data-index="769"]';
    await v.esperar((s) => document.querySelector(s) !== null, { args: [fila] });
    await v.clic(fila);
    await v.esperar((s) => document.querySelector(s).classList.contains('selected'), { args: [fila] });
    await v.evaluar(() => { document.getElementById('tracks').scrollTop = 0; });
    await v.esperar(() => document.querySelector('#tracks .explorer-file-row[data-index="450"]') !== null);
    assert.equal(await v.evaluar(() => document.querySelectorAll('#tracks .selected').length), 0);
    await v.evaluar(() => { document.getElementById('tracks').scrollTop = 310 * 30; });
    await v.esperar((s) => document.querySelector(s) !== null, { args: [fila] });
    assert.deepEqual(await v.evaluar(() => [...document.querySelectorAll('#tracks .selected')].map((f) => f.dataset.index)), ['769']);

    await v.clic(fila, { veces: 2 });
    await v.esperar((n) => document.getElementById('cueTitle').textContent === n, { args: [nombreGrande(770)] });
    await v.arrastrar(await v.puntoDe(fila), await v.puntoDe('#tandaTracks'));
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 1);
    assert.deepEqual(await v.evaluar(() => [...document.querySelectorAll('#tandaTracks .tanda-title')].map((e) => e.textContent)),
      [nombreGrande(770)]);
  } finally {
    await v.cerrar();
    await sumidero.quitar();
  }
});
