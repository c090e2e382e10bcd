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
