// The MASTER transport in the real window: the DJ picks the outputs, opens a LIVE list through the
// real GTK dialog and presses Play; the list plays on MASTER in order with the configured pause
// (recorded on sinks of the test's own), nothing on CUE. The program is killed in the middle of the
// second entry and started again: the list, its tandas, the current entry and its position come
// back, MASTER stays silent, and Play resumes within a second of where it was.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { abrirVentana, esperarQue, finDeErrores, prepararEscritorio } from './ventana.mjs';
import { codificar, crearReferencia, crearSumidero, tonoDeTramo, tramosDeSonido, generarTono } from './sonido.mjs';

const PAUSA_S = 1;
// One poll period, the load and the output's buffer, with room for a machine so busy that timers
// run late.
const HOLGURA_PAUSA_S = 1.0;
const entorno = prepararEscritorio('corvalo-transporte-');

const TONOS = [
  { archivo: 'Uno.wav', segundos: 1.2, hz: 440 },
  { archivo: 'Dos.wav', segundos: 8, hz: 660 },
  { archivo: 'Tres.wav', segundos: 1.2, hz: 880 },
  { archivo: 'Cortina.wav', segundos: 0.8, hz: 1320 },
];
const FRECUENCIAS = TONOS.map((t) => t.hz);

function frecuenciaDe(sumidero, m, tramo) {
  return tonoDeTramo(m, tramo, FRECUENCIAS, { tasa: sumidero.frecuencia });
}

function elegirAccion(v, id) {
  return v.evaluar((item) => {
    document.getElementById('btnListaAcciones').click();
    document.getElementById(item).click();
  }, id);
}

const pantallaMaster = (v) => v.evaluar(() => ({
  titulo: document.getElementById('currentTitle').textContent,
  tiempo: document.getElementById('currentTime').textContent,
  play: document.getElementById('btnPlay').textContent,
  filas: document.querySelectorAll('#tandaTracks .tanda-row').length,
  tandas: document.querySelectorAll('#tandaTracks .master-bloque').length,
  alAire: [...document.querySelectorAll('#tandaTracks .tanda-row.on-air')].map((f) => f.dataset.tandaIndex),
  tocadas: [...document.querySelectorAll('#tandaTracks .tanda-row.played')].map((f) => f.dataset.tandaIndex),
}));

const sesion = async (v) => (await v.sesion()) ?? {};

test('la lista LIVE suena en la ventana real y un reinicio en medio de la segunda entrada la retoma', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  const musica = path.join(entorno.tmp, 'música');
  await fs.mkdir(musica, { recursive: true });
  for (const { archivo, segundos, hz } of TONOS) {
    await generarTono(path.join(musica, archivo), segundos, hz);
  }
  const lista = path.join(entorno.tmp, 'milonga.m3u8');
  await fs.writeFile(lista, ['#EXTM3U', ...TONOS.flatMap(({ archivo, segundos }) => [
    `#EXTINF:${Math.round(segundos)},${archivo.replace('.wav', '')}`, path.join(musica, archivo),
  ])].join('\n'), 'utf8');

  // The stretches and pauses are measured on MASTER's recording without the server's own breaks.
  const referencia = await crearReferencia('corvalo_transporte_ref');
  const master = await crearSumidero('corvalo_transporte_master', { referencia });
  const cue = await crearSumidero('corvalo_transporte_cue');
  const usuario = path.join(entorno.tmp, 'dj');
  let v = await abrirVentana({ usuario });
  const detalle = () => finDeErrores(v.errores);
  try {
    await v.esperarSalidas([master.id, cue.id]);
    await v.evaluar((idMaster, idCue, pausa) => {
      const cambiar = (id, valor, evento) => {
        const e = document.getElementById(id);
        e.value = valor;
        e.dispatchEvent(new Event(evento));
      };
      cambiar('masterDevice', idMaster, 'change');
      cambiar('cueDevice', idCue, 'change');
      cambiar('configPausaSegundos', String(pausa), 'input');
    }, master.id, cue.id, PAUSA_S);
    await elegirAccion(v, 'btnAbrirLista');
    await v.elegirRuta('^Abrir lista LIVE$', lista);
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 4);

    const desde = master.marca();
    const desdeCue = cue.marca();
    await v.evaluar(() => document.getElementById('btnPlay').click());
    // The first entry, the pause, and three seconds of the second one.
    const tramos = await master.esperar((m) => {
      const tr = tramosDeSonido(m);
      return tr.length === 2 && tr[1].fin - tr[1].inicio > 3 && tr;
    }, { desde, plazo: 30000, detalle });
    const m = master.desde(desde);
    assert.deepEqual(tramos.map((tr) => frecuenciaDe(master, m, tr)), [440, 660]);
    assert.ok(Math.abs(tramos[0].fin - tramos[0].inicio - 1.2) < 0.1, `dura ${tramos[0].fin - tramos[0].inicio}`);
    const hueco = tramos[1].inicio - tramos[0].fin;
    assert.ok(hueco >= PAUSA_S - 0.03 && hueco <= PAUSA_S + HOLGURA_PAUSA_S, `pausa ${hueco.toFixed(3)} s`);
    assert.deepEqual(tramosDeSonido(cue.desde(desdeCue)), []);
    // The periodic save has written a position of the second entry.
    await v.esperar(() => {
      const s = JSON.parse(localStorage.getItem('corvalo2.sesion.v1') ?? '{}');
      return s.indiceLiveActual === 1 && s.posicionMaster > 2;
    });

    // The kill comes right after a save, so that the saved position is as new as the save lets it
    // be, whatever the load of the machine; what had been recorded at that save is kept.
    const ultimoGuardado = await v.siguienteGuardado();
    const alGuardar = master.desde(desde);
    // How long after that save the recording was taken (the reply can come late on a busy machine).
    const trasGuardar = Math.max(0, (Date.now() - Date.parse(ultimoGuardado.guardadaEn)) / 1000);
    await v.matar();
    // Killed: the sink falls silent with the program. How much of the second entry was heard.
    const silencio = master.marca();
    await master.esperar((mm) => mm.length / master.canales / master.frecuencia > 0.5, { desde: silencio, plazo: 5000, detalle });
    assert.deepEqual(tramosDeSonido(master.desde(silencio).subarray(Math.round(0.2 * master.frecuencia) * master.canales)), []);
    const hastaMatar = tramosDeSonido(master.desde(desde));
    assert.equal(hastaMatar.length, 2, JSON.stringify(hastaMatar));
    const oido = hastaMatar[1].fin - hastaMatar[1].inicio;
    // Heard of the second entry at the last save: what had been recorded when it was seen, less the
    // time since the save (the recording runs behind the output, so this is never more than had
    // sounded then).
    const hastaGuardar = tramosDeSonido(alGuardar);
    assert.equal(hastaGuardar.length, 2, JSON.stringify(hastaGuardar));
    const oidoAlGuardar = hastaGuardar[1].fin - hastaGuardar[1].inicio - trasGuardar;

    v = await abrirVentana({ usuario });
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 4
      && document.getElementById('currentTitle').textContent === 'Dos');
    const guardada = await sesion(v);
    const p = guardada.posicionMaster;
    // What the page saved last before the kill is what comes back (or a later save, should one
    // have slipped in before the kill).
    assert.equal(guardada.indiceLiveActual, 1);
    assert.ok(p >= ultimoGuardado.posicionMaster, `posición guardada ${p} s; la página guardó ${ultimoGuardado.posicionMaster} s antes de morir`);
    // A save writes the position of the last status poll (every 200 ms): behind what had sounded at
    // that save by one poll period, with room for a poll answered late on a busy machine; and never
    // past what was heard by more than the output's buffer.
    assert.ok(p > oidoAlGuardar - 0.6 && p <= oido + 0.1,
      `posición guardada ${p} s; oída hasta ${oidoAlGuardar.toFixed(2)} s al guardar, ${oido.toFixed(2)} s al morir`);
    const vista = await pantallaMaster(v);
    const mmss = (s) => `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(Math.floor(s % 60)).padStart(2, '0')}`;
    assert.deepEqual(vista, {
      titulo: 'Dos', tiempo: mmss(p), play: '▶', filas: 4, tandas: vista.tandas, alAire: ['1'], tocadas: ['0'],
    });
    assert.ok(vista.tandas >= 1, 'las tandas vuelven');
    // Nothing sounds until the DJ presses Play.
    const quieto = master.marca();
    await master.esperar((mm) => mm.length / master.canales / master.frecuencia > 1, { desde: quieto, plazo: 5000, detalle });
    assert.deepEqual(tramosDeSonido(master.desde(quieto)), []);

    const reanuda = master.marca();
    await v.evaluar(() => document.getElementById('btnPlay').click());
    const resto = await master.esperar((mm) => {
      const tr = tramosDeSonido(mm);
      return tr.length >= 2 && tr;
    }, { desde: reanuda, plazo: 30000, detalle });
    const mr = master.desde(reanuda);
    assert.deepEqual(resto.slice(0, 2).map((tr) => frecuenciaDe(master, mr, tr)), [660, 880]);
    // The rest of the second entry is what was left after the saved position.
    const quedaba = 8 - p;
    const duro = resto[0].fin - resto[0].inicio;
    assert.ok(Math.abs(duro - quedaba) < 0.3, `sonó ${duro.toFixed(2)} s de los ${quedaba.toFixed(2)} s que quedaban`);
    const retomada = 8 - duro;
    assert.ok(retomada > oidoAlGuardar - 0.9 && retomada < oido + 0.4,
      `retomó en ${retomada.toFixed(2)} s; se había oído hasta ${oidoAlGuardar.toFixed(2)} s al guardar, ${oido.toFixed(2)} s al morir`);
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row.played').length >= 2, { plazo: 15000 });
  } finally {
    await v.cerrar();
    await master.quitar();
    await cue.quitar();
    await referencia.quitar();
  }
});

// Each status poll writes a slot's time when it differs from what is shown: a text of the test's
// own in its place is overwritten by the next poll, and the slider is written in that same poll.
function siguienteSondeo(v, { tiempo, progreso }) {
  return v.evaluar((idTiempo, idProgreso) => new Promise((resolver) => {
    const celda = document.getElementById(idTiempo);
    celda.textContent = '--:--';
    const observador = new MutationObserver(() => {
      if (celda.textContent === '--:--') return;
      observador.disconnect();
      resolver(Number(document.getElementById(idProgreso).value));
    });
    observador.observe(celda, { childList: true, characterData: true, subtree: true });
  }), tiempo, progreso);
}

test('un tema terminado deja el deslizador en 100 en los sondeos que siguen: el final de la lista en MASTER y la preescucha en CUE', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  // Short files of formats whose position after the end falls a few frames short of the length
  // the decoder gives, more than half a percent of it.
  const musica = path.join(entorno.tmp, 'final');
  await fs.mkdir(musica, { recursive: true });
  await codificar(path.join(musica, 'Cue.mp3'), 'mp3', 0.7);
  await codificar(path.join(musica, 'Master.ogg'), 'ogg', 0.7);

  const sumidero = await crearSumidero('corvalo_transporte_final');
  const v = await abrirVentana({ usuario: path.join(entorno.tmp, 'dj-final') });
  try {
    await v.esperarSalidas(sumidero.id);
    await v.evaluar((id) => {
      const cambiar = (e, valor) => {
        const el = document.getElementById(e);
        el.value = valor;
        el.dispatchEvent(new Event('change'));
      };
      cambiar('masterDevice', id);
      cambiar('cueDevice', id);
      cambiar('configModoMaster', 'lista');
      document.getElementById('btnAddFolder').click();
    }, sumidero.id);
    await v.elegirRuta('^Seleccionar carpeta de música$', musica, { carpeta: true });
    // Sorted by name: Cue 0, Master 1.
    await v.esperar(() => document.querySelectorAll('#tracks .track-row').length === 2);
    await v.arrastrar(await v.puntoDe('#tracks .track-row[data-index="1"]'), await v.puntoDe('#tandaTracks'));
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 1);

    const casos = [
      {
        slot: 'master', tiempo: 'currentTime', progreso: 'progress', boton: 'btnPlay',
        empezar: () => v.evaluar(() => document.getElementById('btnPlay').click()),
        // The list's only entry has ended: it is marked played.
        terminado: () => v.evaluar(() => document.querySelector('#tandaTracks .tanda-row.played') !== null),
      },
      {
        slot: 'cue', tiempo: 'cueCurrentTime', progreso: 'cueProgress', boton: 'btnCuePlay',
        empezar: () => v.evaluar(() => {
          document.querySelector('#tracks .track-row[data-index="0"]').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
        }),
        terminado: async () => true,
      },
    ];
    for (const caso of casos) {
      await caso.empezar();
      await v.esperar((s) => window.__CORVALO__.invocar('audio_estado', { reproductor: s }).then((e) => e.finalizado), {
        args: [caso.slot], plazo: 20000,
      });
      await esperarQue(caso.terminado, { descripcion: `el final atendido en ${caso.slot}` });
      await v.esperar((b) => document.getElementById(b).textContent === '▶', { args: [caso.boton] });
      const estado = await v.evaluar((s) => window.__CORVALO__.invocar('audio_estado', { reproductor: s }), caso.slot);
      const valores = [];
      for (let i = 0; i < 4; i += 1) valores.push(await siguienteSondeo(v, caso));
      assert.deepEqual(valores, [100, 100, 100, 100], `${caso.slot}: posición ${estado.posicion} s de ${estado.duracion} s`);
    }
  } finally {
    await v.cerrar();
    await sumidero.quitar();
  }
});
