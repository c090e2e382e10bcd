// The LIVE list in the real window: tandas built with the real pointer (XTEST presses, moves and
// releases reaching WebKitGTK), a block moved by its header, a release outside the window, a
// tanda renamed through the web view's own prompt and deleted through the real GTK question, an
// entry played to its end on MASTER, and after a power cut the same evening again.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { abrirVentana, esperarQue, prepararEscritorio } from './ventana.mjs';
import { crearSumidero, generarTono } from './sonido.mjs';
import { capturaEstable } from './capturas.mjs';

const entorno = prepararEscritorio('corvalo-lista-live-');
const TITULO_AVISO = '^Corvalo 2$';
const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

// The stored list as tandas, one text per block: its entries in order, curtains marked "~".
function tandasGuardadas(v) {
  return v.evaluar(() => {
    const s = JSON.parse(localStorage.getItem('corvalo2.sesion.v1'));
    return s.bloquesMaster.map((b) => s.listaLive.filter((e) => e.bloqueMaster === b.id)
      .map((e) => (e.origen === 'cortinas' ? `~${e.nombre}` : e.nombre)).join(' '));
  });
}

function filasLive(v) {
  return v.evaluar(() => [...document.querySelectorAll('#tandaTracks .tanda-row .tanda-title')].map((t) => t.textContent));
}

const sinArrastre = (v) => v.evaluar(() => !document.body.classList.contains('pointer-dragging')
  && document.querySelector('.drag-ghost') === null && !document.getElementById('tandaTracks').classList.contains('drag-over'));

// Renames the first tanda through the web view's own text prompt. The prompt blocks the page's
// script while it is open, so the page cannot say when it is shown: the answer is typed, and when
// the page then stays silent (the keys came before the prompt) it is typed again; a name that came
// out different (keys lost half way) is corrected by renaming again.
async function renombrarPrimeraTanda(v, texto, esperado) {
  const nombreActual = () => Promise.race([
    v.evaluar(() => document.querySelector('.master-bloque .master-bloque-nombre').textContent),
    pausa(4000).then(() => null),
  ]);
  let abierto = false;
  for (let intento = 1; intento <= 5; intento += 1) {
    if (!abierto) {
      await v.evaluar(() => setTimeout(() => document.querySelector('.master-bloque [title="Renombrar"]').click(), 50));
      await pausa(300 * intento);
    }
    const id = await v.idVentana();
    await v.teclas(id, 'ctrl+a');
    await v.escribir(id, texto);
    await v.teclas(id, 'Return');
    const nombre = await nombreActual();
    if (nombre === esperado) return nombre;
    abierto = nombre === null;
  }
  throw new Error('el aviso de texto no tomó la respuesta');
}

test('tandas con el puntero real, renombradas y borradas con sus diálogos, tocadas en MASTER y de vuelta tras un corte', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  const musica = path.join(entorno.tmp, 'música');
  const cortinas = path.join(entorno.tmp, 'cortinas');
  await fs.mkdir(musica, { recursive: true });
  await fs.mkdir(cortinas, { recursive: true });
  // Sorted by name: Alma 0 (1.5 s), Bahía 1 (long, so it is still on air at the end), Cielo 2, Duelo 3.
  const largos = { 'Alma.wav': 1.5, 'Bahía.wav': 40, 'Cielo.wav': 1.5, 'Duelo.wav': 1.5 };
  for (const [nombre, segundos] of Object.entries(largos)) {
    await generarTono(path.join(musica, nombre), segundos, 440, { db: -12 });
  }
  await generarTono(path.join(cortinas, 'Cortina.wav'), 1, 660, { db: -12 });

  const sumidero = await crearSumidero('corvalo_lista_live');
  const usuario = path.join(entorno.tmp, 'dj');
  let v = await abrirVentana({ usuario });
  try {
    await v.esperarSalidas(sumidero.id);
    await v.evaluar((id) => {
      const select = document.getElementById('masterDevice');
      select.value = id;
      select.dispatchEvent(new Event('change'));
      setTimeout(() => document.getElementById('btnAddFolder').click(), 0);
    }, sumidero.id);
    await v.elegirRuta('^Seleccionar carpeta de música$', musica, { carpeta: true });
    await v.evaluar(() => setTimeout(() => document.getElementById('btnAddCurtainsFolder').click(), 0));
    await v.elegirRuta('^Seleccionar carpeta de cortinas musicales$', cortinas, { carpeta: true });
    await v.esperar(() => document.querySelectorAll('#tracks .track-row').length === 4
      && document.querySelectorAll('#curtainTracks .track-row').length === 1
      && document.getElementById('duracion-1')?.textContent === '00:40', { plazo: 30000 });

    // Tandas mode is the default: without a tanda a drop has nowhere to go.
    await v.arrastrar(await v.puntoDe('#tracks .track-row[data-index="0"]'), await v.puntoDe('#tandaTracks'));
    await v.esperar(() => !document.body.classList.contains('pointer-dragging'));
    assert.deepEqual(await filasLive(v), []);

    await v.evaluar(() => document.getElementById('btnNuevaTanda').click());
    await v.arrastrar(await v.puntoDe('#tracks .track-row[data-index="0"]'), await v.puntoDe('.master-bloque-vacio'));
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 1);
    await v.arrastrar(await v.puntoDe('#tracks .track-row[data-index="1"]'), await v.puntoDe('.tanda-row[data-tanda-index="0"]', { fy: 0.8 }));
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 2);
    // The curtain dropped at the top of its tanda ends up last in it.
    await v.arrastrar(await v.puntoDe('#curtainTracks .track-row[data-index="0"]'), await v.puntoDe('.tanda-row[data-tanda-index="0"]', { fy: 0.2 }));
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 3);
    assert.deepEqual(await tandasGuardadas(v), ['Alma Bahía ~Cortina']);

    await v.evaluar(() => document.getElementById('btnNuevaTanda').click());
    await v.arrastrar(await v.puntoDe('#tracks .track-row[data-index="2"]'), await v.puntoDe('.master-bloque-vacio'));
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 4);
    // Onto the lower half of the first tanda's curtain: it goes in before the curtain.
    await v.arrastrar(await v.puntoDe('#tracks .track-row[data-index="3"]'), await v.puntoDe('.tanda-row.master-cortina', { fy: 0.8 }));
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 5);
    assert.deepEqual(await tandasGuardadas(v), ['Alma Bahía Duelo ~Cortina', 'Cielo']);

    // The second tanda by its header above the first, and back down with its button.
    await v.arrastrar(await v.puntoDe('.master-bloque:nth-child(2) .master-bloque-textos'), await v.puntoDe('.master-bloque:nth-child(1)', { fy: 0.1 }));
    await v.esperar(() => document.querySelector('.master-bloque .tanda-title')?.textContent === 'Cielo');
    assert.deepEqual(await tandasGuardadas(v), ['Cielo', 'Alma Bahía Duelo ~Cortina']);
    await v.evaluar(() => document.querySelector('.master-bloque [title="Bajar"]').click());
    assert.deepEqual(await tandasGuardadas(v), ['Alma Bahía Duelo ~Cortina', 'Cielo']);

    // Released outside the window: the drag ends and nothing is dropped.
    await v.dejarDeMaximizar(1100, 700);
    const lejos = await v.evaluar(() => ({ x: innerWidth + 150, y: 200 }));
    await v.arrastrar(await v.puntoDe('#tracks .track-row[data-index="0"]'), await v.puntoDe('.tanda-row[data-tanda-index="1"]'), { soltar: false });
    // WebKit handles each pointer event a moment after XTEST has moved the pointer.
    await v.esperar(() => document.getElementById('tandaTracks').classList.contains('drag-over'));
    await v.moverPuntero(lejos.x, lejos.y, { pasos: 4 });
    await v.soltarPuntero();
    const vuelta = await v.puntoDe('.tanda-row[data-tanda-index="2"]');
    await v.moverPuntero(vuelta.x, vuelta.y, { pasos: 4 });
    await esperarQue(() => sinArrastre(v), { plazo: 10000, descripcion: 'el arrastre terminado' });
    assert.deepEqual(await tandasGuardadas(v), ['Alma Bahía Duelo ~Cortina', 'Cielo']);

    // Renamed through the web view's own text prompt; markup stays text.
    assert.equal(await renombrarPrimeraTanda(v, 'Di Sarli <i>40</i>', '1. Di Sarli <i>40</i>'), '1. Di Sarli <i>40</i>');

    // The delete question, answered in the real GTK dialog: Cancel keeps the tanda, OK removes it.
    const eliminarSegunda = () => v.evaluar(() => setTimeout(() => document.querySelector('.master-bloque:nth-child(2) [title="Eliminar tanda"]').click(), 0));
    await eliminarSegunda();
    await v.responderPregunta(TITULO_AVISO, false);
    assert.deepEqual(await tandasGuardadas(v), ['Alma Bahía Duelo ~Cortina', 'Cielo']);
    await eliminarSegunda();
    await v.responderPregunta(TITULO_AVISO, true);
    await v.esperar(() => document.querySelectorAll('.master-bloque').length === 1);
    assert.deepEqual(await tandasGuardadas(v), ['Alma Bahía Duelo ~Cortina']);

    // A real double click on the first row: it plays to its end, is struck through, and the next
    // one is on air.
    const primera = await v.puntoDe('.tanda-row[data-tanda-index="0"]');
    await v.moverPuntero(primera.x, primera.y);
    await v.clicPuntero({ veces: 2 });
    await v.esperar(() => document.querySelector('.tanda-row[data-tanda-index="0"]')?.classList.contains('played')
      && document.querySelector('.tanda-row.on-air')?.dataset.tandaIndex === '1', { plazo: 30000 });
    // The on-air row pulses and the position moves: the picture never stays still for long.
    await v.moverPuntero(5, 5);
    await capturaEstable(v, 'lista_live-ventana.png', { quieto: 1000, plazo: 6000 });

    // A power cut, and the same evening comes back.
    const antes = await filasLive(v);
    await v.matar();
    v = await abrirVentana({ usuario });
    await v.esperar((n) => document.querySelectorAll('#tandaTracks .tanda-row').length === n
      && document.querySelectorAll('#curtainTracks .track-row').length === 1, { args: [antes.length], plazo: 30000 });
    assert.deepEqual(await filasLive(v), antes);
    assert.deepEqual(await tandasGuardadas(v), ['Alma Bahía Duelo ~Cortina']);
    assert.equal(await v.evaluar(() => document.querySelector('.master-bloque-nombre').textContent), '1. Di Sarli <i>40</i>');
    assert.equal(await v.evaluar(() => document.querySelector('.tanda-row[data-tanda-index="0"]').classList.contains('played')), true);
  } finally {
    await v.cerrar();
    await sumidero.quitar();
  }
});

// What the LIVE panel shows: the rows wholly in view, top to bottom, as [index, number text, name];
// where every drawn row stands; how many rows the document holds; and how far the end of the
// contents lies below the last drawn row.
function vistaLive(v) {
  return v.evaluar(() => {
    const panel = document.getElementById('tandaTracks');
    const caja = panel.getBoundingClientRect();
    const filas = [...panel.querySelectorAll('.tanda-row')];
    const vistas = filas.filter((f) => {
      const r = f.getBoundingClientRect();
      return r.top >= caja.top - 0.5 && r.bottom <= caja.bottom + 0.5;
    });
    const ultima = filas.at(-1);
    return {
      vistas: vistas.map((f) => [Number(f.dataset.tandaIndex), f.querySelector('.tanda-number').textContent,
        f.querySelector('.tanda-title').textContent]),
      arribas: Object.fromEntries(filas.map((f) => [f.dataset.tandaIndex, f.getBoundingClientRect().top])),
      arriba: panel.scrollTop,
      enDocumento: filas.length,
      caben: Math.floor(panel.clientHeight / 44),
      restoAbajo: ultima ? panel.scrollHeight - (ultima.getBoundingClientRect().bottom - caja.top + panel.scrollTop) : null,
    };
  });
}

const nombreLive = (i) => `Tema ${String(i + 1).padStart(4, '0')}`;

// The rows in view are consecutive entries that fill the panel, each with its own number and name.
function comprobarFilas(vista, que, nombres) {
  // (a tanda header or the panel's padding can take up to two rows' room)
  assert.ok(vista.vistas.length >= vista.caben - 2, `${que}: ${vista.vistas.length} filas a la vista de ${vista.caben}`);
  assert.ok(vista.enDocumento <= vista.caben + 100, `${que}: ${vista.enDocumento} filas en el documento`);
  const desde = vista.vistas[0][0];
  assert.deepEqual(vista.vistas, vista.vistas.map((_, k) => [desde + k, String(desde + k + 1), nombres[desde + k]]), que);
}

// Scrolls the panel and waits for the frame that draws what came into view.
// Waits until the panel's scroll has stood still for six frames: a smooth scroll of the page's own
// (Next brings the current entry to the middle that way) has ended and will not move it again.
function scrollQuieto(v) {
  return v.esperar(() => new Promise((resolver) => {
    const panel = document.getElementById('tandaTracks');
    const vistos = [];
    const paso = () => {
      vistos.push(panel.scrollTop);
      if (vistos.length < 6) requestAnimationFrame(paso);
      else resolver(vistos.every((y) => y === vistos[0]));
    };
    requestAnimationFrame(paso);
  }), { descripcion: 'que el panel LIVE deje de desplazarse' });
}

async function desplazarLive(v, arriba) {
  await scrollQuieto(v);
  const antes = await vistaLive(v);
  await v.evaluar((y) => { document.getElementById('tandaTracks').scrollTop = y; }, arriba);
  await v.esperar(() => new Promise((resolver) => requestAnimationFrame(() => requestAnimationFrame(() => {
    const panel = document.getElementById('tandaTracks');
    const caja = panel.getBoundingClientRect();
    resolver([...panel.querySelectorAll('.tanda-row')].some((f) => {
      const r = f.getBoundingClientRect();
      return r.top >= caja.top && r.bottom <= caja.bottom;
    }));
  }))));
  await scrollQuieto(v);
  return { antes, despues: await vistaLive(v) };
}

test('una lista LIVE de 3000 entradas: solo las filas cerca de la vista, las correctas al desplazar, en tandas y en lista; al aire, tocadas, arrastre y quitar', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  const TOTAL = 3000;
  const tono = path.join(entorno.tmp, 'tono.wav');
  await generarTono(tono, 0.5, 440, { db: -12 });
  const lista = path.join(entorno.tmp, 'larga.m3u8');
  const nombres = Array.from({ length: TOTAL }, (_, i) => nombreLive(i));
  await fs.writeFile(lista, ['#EXTM3U', ...nombres.flatMap((n) => [`#EXTINF:1,${n}`, tono])].join('\n'));

  const sumidero = await crearSumidero('corvalo_lista_live_larga');
  const v = await abrirVentana({ usuario: path.join(entorno.tmp, 'dj-larga') });
  try {
    await v.esperarSalidas(sumidero.id);
    await v.evaluar((id) => {
      const select = document.getElementById('masterDevice');
      select.value = id;
      select.dispatchEvent(new Event('change'));
      // The pause after an entry outlasts what follows: the marks stay still meanwhile.
      const pausa = document.getElementById('configPausaSegundos');
      pausa.value = '10';
      pausa.dispatchEvent(new Event('input'));
      document.getElementById('btnListaAcciones').click();
      setTimeout(() => document.getElementById('btnAbrirLista').click(), 0);
    }, sumidero.id);
    await v.elegirRuta('^Abrir lista LIVE$', lista);
    await v.responderPregunta(TITULO_AVISO, true);
    await v.esperar((n) => document.getElementById('tandaCount').textContent === `${n} temas · 50:00`, { args: [TOTAL] });

    for (const modo of ['tandas', 'lista']) {
      await v.evaluar((m) => {
        const select = document.getElementById('configModoMaster');
        select.value = m;
        select.dispatchEvent(new Event('change'));
      }, modo);
      await v.esperar((m) => document.getElementById('tandaTracks').classList.contains('master-agrupado') === (m === 'tandas'),
        { args: [modo] });
      let { despues: vista } = await desplazarLive(v, 0);
      comprobarFilas(vista, `${modo}, arriba`, nombres);
      assert.equal(vista.vistas[0][0], 0);

      // Far down, and on by less and by more than what is drawn around the view, and back: every
      // drawn row moves by exactly the scroll, so what is left out stands in at its full height.
      for (const arriba of [1500 * 44, 1500 * 44 + 300, 1500 * 44 + 1300, 1500 * 44 - 2000]) {
        const { antes, despues } = await desplazarLive(v, arriba);
        comprobarFilas(despues, `${modo}, desplazada a ${arriba}`, nombres);
        const comunes = Object.keys(despues.arribas).filter((i) => i in antes.arribas);
        if (arriba !== 1500 * 44) assert.ok(comunes.length > 0, `${modo}: filas en común al desplazar a ${arriba}`);
        for (const i of comunes) {
          const movida = antes.arribas[i] - despues.arribas[i];
          assert.ok(Math.abs(movida - (despues.arriba - antes.arriba)) < 0.5, `${modo}: la fila ${i} se movió ${movida} px`);
        }
      }
      // The end: the last entry is the last row, at the end of the contents.
      ({ despues: vista } = await desplazarLive(v, 1e7));
      comprobarFilas(vista, `${modo}, al final`, nombres);
      assert.equal(vista.vistas.at(-1)[0], TOTAL - 1);
      assert.ok(vista.restoAbajo >= 0 && vista.restoAbajo <= 30, `${modo}: ${vista.restoAbajo} px tras la última fila`);
    }

    // A row far down played with a real double click: struck through at its end, also once it has
    // left the document and come back.
    await desplazarLive(v, 2000 * 44);
    await v.clic('.tanda-row[data-tanda-index="2003"]', { veces: 2 });
    await v.esperar(() => document.querySelector('.tanda-row[data-tanda-index="2003"]')?.classList.contains('played'), { plazo: 20000 });
    await desplazarLive(v, 0);
    assert.equal(await v.evaluar(() => document.querySelector('.tanda-row[data-tanda-index="2003"]')), null);
    // Next starts the following entry, far from the view, and brings it to the middle of the panel.
    await v.evaluar(() => document.getElementById('btnNext').click());
    await v.esperar(() => {
      const panel = document.getElementById('tandaTracks');
      const actual = panel.querySelector('.tanda-row[data-tanda-index="2004"]');
      if (!actual || !(actual.classList.contains('on-air') || actual.classList.contains('played'))) return false;
      const caja = panel.getBoundingClientRect();
      const r = actual.getBoundingClientRect();
      return Math.abs((r.top + r.bottom) / 2 - (caja.top + caja.bottom) / 2) < 30;
    }, { plazo: 20000 });
    assert.equal(await v.evaluar(() => document.querySelector('.tanda-row[data-tanda-index="2003"]').classList.contains('played')), true);

    // A row dragged with the real pointer onto the upper half of the row three below it, then
    // another one removed with its "×": the rows, their numbers and the stored list follow.
    await desplazarLive(v, 2005 * 44);
    await v.arrastrar(await v.puntoDe('.tanda-row[data-tanda-index="2010"]'),
      await v.puntoDe('.tanda-row[data-tanda-index="2013"]', { fy: 0.25 }));
    const esperados = [...nombres];
    esperados.splice(2012, 0, ...esperados.splice(2010, 1));
    await v.esperar((n) => document.querySelector('.tanda-row[data-tanda-index="2012"] .tanda-title')?.textContent === n,
      { args: [esperados[2012]] });
    await v.evaluar(() => document.querySelector('.tanda-row[data-tanda-index="2000"] .tanda-remove').click());
    esperados.splice(2000, 1);
    await v.esperar((n) => document.getElementById('tandaCount').textContent.startsWith(`${n} temas`), { args: [TOTAL - 1] });
    assert.deepEqual((await v.sesion()).listaLive.map((e) => e.nombre), esperados);
    const tras = await vistaLive(v);
    assert.deepEqual(tras.vistas.filter(([i]) => i >= 2005 && i <= 2012).map(([i, n, nombre]) => [i, n, nombre]),
      tras.vistas.filter(([i]) => i >= 2005 && i <= 2012).map(([i]) => [i, String(i + 1), esperados[i]]));
  } finally {
    await v.cerrar();
    await sumidero.quitar();
  }
});
