// A whole evening in the real window, driven as a DJ drives it: the library and cortinas folders
// chosen in the native folder dialogs, the outputs, pause and fade set in the configuration dialog
// with the keyboard, three tandas built with real pointer drags (one of them a whole folder from
// the tree view) and one of them moved by its header, a track pre-listened on CUE while MASTER
// plays, the equaliser switched on in the middle of a track, a fade-out from the on-air row, a
// power cut in the middle of the second tanda and the evening picked up again, the list saved as a
// playlist and opened again, and the window closed through its question.
//
// The room and the headphones are null sinks of the test's own, recorded for the whole run; the
// order of the tracks, the pauses, the fade and the resume are measured on what the room heard.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import fs from 'node:fs/promises';
import path from 'node:path';
import { abrirVentana, esperarQue, finDeErrores, prepararEscritorio } from './ventana.mjs';
import { codificar, crearReferencia, crearSumidero, nivelFrecuenciaDb, tonoDeTramo, tramosDeSonido } from './sonido.mjs';

const ejecutar = promisify(execFile);
const entorno = prepararEscritorio('corvalo-milonga-');
const TITULO_AVISO = '^Corvalo 2$';
const TITULO_SALIDA = '^Confirmar salida de Corvalo 2$';
const PAUSA_S = 2;
const FADE_S = 3;
// The page starts the next entry on the first status poll (200 ms) after the end, then waits the
// pause; the load and the output's buffer come on top, and a busy machine runs timers late.
const HOLGURA_PAUSA_S = 1.0;
const FORMATOS = ['wav', 'flac', 'mp3', 'ogg', 'm4a', 'aac'];

const TITULOS = [
  'Poema', 'Ahora', 'Canción de cuna', 'Así se baila el tango', 'Bahía Blanca', 'El Choclo', 'Café Domínguez',
  'Niño bien', 'La Cumparsita', 'Milonga de mis amores', 'Corazón de oro', 'Sueño de juventud', 'Qué noche',
  'Pájaro ciego', 'Lágrimas y sonrisas', 'Malena', 'Quejas de bandoneón', 'Recuerdo', 'Gallo ciego',
  'Mañanitas de Montmartre', 'Remembranza', 'Adiós Nonino', 'Nostalgias', 'Paciencia', 'Tinta roja', 'Sur',
  'Garúa', 'Cristal', 'Uno', 'Naranjo en flor', 'Barrio de tango', 'Los mareados', 'Percal', 'Yuyo verde',
  'A la gran muñeca', 'Canaro en París', 'Danzarín', 'Emancipación', 'La yumba', 'Mala junta',
];
// Folders by orchestra, with how many tracks each holds (40 in all).
const CARPETAS = [
  ['Francisco Canaro/1935', 7], ["Juan D'Arienzo", 7], ['Carlos Di Sarli/Años 40', 7], ['Osvaldo Pugliese', 3],
  ['Aníbal Troilo/Instrumentales 1941', 7], ['Varios', 6], ['', 3],
];
// Tracks with a part to play: their length (2 s otherwise) and, for the equaliser's, its tone.
const EQ = { carpeta: 'Francisco Canaro/1935', n: 2, segundos: 10, hz: 1000 };
const LARGOS = [
  EQ,
  { carpeta: 'Osvaldo Pugliese', n: 2, segundos: 10 }, // cut by the power failure
  { carpeta: 'Aníbal Troilo/Instrumentales 1941', n: 1, segundos: 8 }, // faded out
  { carpeta: 'Carlos Di Sarli/Años 40', n: 4, segundos: 6 }, // pre-listened on CUE
];

// The library: each track a tone of its own (50 Hz apart, 1 kHz kept for the equaliser's track),
// formats in turn, numbered names with accents and blanks in nested folders; and four cortinas.
async function crearColeccion(raiz) {
  const musica = path.join(raiz, 'Música');
  const cortinas = path.join(raiz, 'Cortinas del DJ');
  const libres = [];
  for (let i = 0; libres.length < 48; i += 1) if (200 + 50 * i !== EQ.hz) libres.push(200 + 50 * i);
  const temas = [];
  let t = 0;
  for (const [carpeta, cuantos] of CARPETAS) {
    for (let n = 1; n <= cuantos; n += 1) {
      const especial = LARGOS.find((l) => l.carpeta === carpeta && l.n === n);
      const formato = especial ? 'flac' : FORMATOS[t % FORMATOS.length];
      const nombre = `${String(n).padStart(2, '0')} ${TITULOS[t]}`;
      temas.push({
        carpeta, n, nombre, ruta: path.join(musica, carpeta, `${nombre}.${formato}`),
        segundos: especial?.segundos ?? 2, hz: especial?.hz ?? libres[t],
      });
      t += 1;
    }
  }
  const listaCortinas = ['Cortina uno.mp3', 'Cortina dos.ogg', 'Cortina tres.wav', 'Cortina cuatro.m4a']
    .map((archivo, i) => ({ nombre: archivo.replace(/\.[^.]+$/, ''), ruta: path.join(cortinas, archivo), segundos: 2, hz: libres[40 + i] }));
  await fs.mkdir(cortinas, { recursive: true });
  const todos = [...temas, ...listaCortinas];
  for (const { ruta } of todos) await fs.mkdir(path.dirname(ruta), { recursive: true });
  // A few encoders at a time: forty ffmpeg processes at once would only slow a busy machine down.
  for (let i = 0; i < todos.length; i += 6) {
    await Promise.all(todos.slice(i, i + 6).map(({ ruta, segundos, hz }) => codificar(
      ruta, path.extname(ruta).slice(1), segundos, `sine=frequency=${hz}:sample_rate=44100:duration=${segundos}`,
    )));
  }
  return { musica, cortinas, temas, cortinasLista: listaCortinas };
}

const tema = (coleccion, carpeta, n) => coleccion.temas.find((x) => x.carpeta === carpeta && x.n === n);

// The row of the library or cortinas list that shows `ruta`, as a selector by its index.
async function filaDe(v, contenedor, ruta) {
  const indice = await v.evaluar((c, r) => [...document.querySelectorAll(`#${c} .track-row`)]
    .find((f) => f.dataset.path === r)?.dataset.index ?? null, contenedor, ruta);
  assert.ok(indice !== null, `${ruta} no está en #${contenedor}`);
  return `#${contenedor} .track-row[data-index="${indice}"]`;
}

// Focuses a form control of the page and gives it keys, as the DJ's Tab and keys would: the
// control's own popup is never opened, so nothing waits on it.
async function conTeclas(v, id, ...teclas) {
  await v.evaluar((e) => document.getElementById(e).focus(), id);
  await v.teclas(await v.idVentana(), ...teclas);
}

// Picks `valor` in the select `id` with the arrow keys.
async function elegirOpcion(v, id, valor) {
  const { actual, destino } = await v.evaluar((e, val) => {
    const opciones = [...document.getElementById(e).options].map((o) => o.value);
    return { actual: document.getElementById(e).selectedIndex, destino: opciones.indexOf(val) };
  }, id, valor);
  assert.ok(destino >= 0, `${valor} no está en #${id}`);
  const tecla = destino > actual ? 'Down' : 'Up';
  await conTeclas(v, id, ...Array(Math.abs(destino - actual)).fill(tecla));
  await v.esperar((e, val) => document.getElementById(e).value === val, { args: [id, valor] });
}

// Sets a range input to `valor` with Home and the right arrow.
async function fijarRango(v, id, valor) {
  const pasos = await v.evaluar((e, val) => {
    const r = document.getElementById(e);
    return Math.round((val - Number(r.min)) / Number(r.step || 1));
  }, id, valor);
  await conTeclas(v, id, 'Home', ...Array(pasos).fill('Right'));
  await v.esperar((e, val) => Number(document.getElementById(e).value) === val, { args: [id, valor] });
}

// The stored LIVE list as tandas: one array of entry names per block, in order.
async function tandasGuardadas(v) {
  const s = await v.sesion();
  return s.bloquesMaster.map((b) => s.listaLive.filter((e) => e.bloqueMaster === b.id).map((e) => e.nombre));
}

// Opens the LIVE actions menu and picks one of its items, with the pointer.
async function accion(v, id) {
  await v.clic('#btnListaAcciones');
  await v.esperar((i) => document.getElementById(i)?.offsetParent !== null, { args: [id] });
  await v.clic(`#${id}`);
}

// A native notice: waits for it and answers it with Return.
const aceptarAviso = (v) => v.responderPregunta(TITULO_AVISO, true);

// The stretches of sound on a recording, each with the tone it carries.
function tramosConTono(sumidero, m, candidatas, opciones) {
  return tramosDeSonido(m, sumidero.frecuencia, opciones)
    .map((tr) => ({ ...tr, hz: tonoDeTramo(m, tr, candidatas, { tasa: sumidero.frecuencia }) }));
}

const trozo = (s, m, desde, hasta) => m.subarray(Math.round(desde * s.frecuencia) * s.canales, Math.round(hasta * s.frecuencia) * s.canales);

// The recordings are measured without the server's own breaks, so a time counted in frames
// recorded since a mark is not a time of what `desde` gives from that mark. These carry a time
// from one to the other, with `quitados` (the sink's, read right after that `desde`): a time
// inside a break falls where the break was taken out.
function aRecorte(segundos, quitados) {
  let antes = 0;
  for (const q of quitados) {
    const crudo = q.inicio + antes;
    if (segundos <= crudo) break;
    if (segundos < crudo + q.segundos) return q.inicio;
    antes += q.segundos;
  }
  return segundos - antes;
}
const aCrudo = (segundos, quitados) => segundos + quitados.filter((q) => q.inicio <= segundos).reduce((n, q) => n + q.segundos, 0);

// Whether the program's main window still exists.
async function ventanaAbierta(v) {
  const { stdout } = await ejecutar('xdotool', ['search', '--onlyvisible', '--pid', String(v.proceso.pid), '--name', '^Corvalo 2$'])
    .catch(() => ({ stdout: '' }));
  return stdout.trim() !== '';
}

test('una milonga entera en la ventana real', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  const col = await crearColeccion(entorno.tmp);
  const candidatas = [...col.temas, ...col.cortinasLista].map((x) => x.hz);
  // Both recordings are measured without the server's own breaks.
  const referencia = await crearReferencia('corvalo_milonga_ref');
  const sala = await crearSumidero('corvalo_milonga_sala', { descripcion: 'Sala del salón', referencia });
  const auriculares = await crearSumidero('corvalo_milonga_auriculares', { descripcion: 'Auriculares del DJ', referencia });
  const usuario = path.join(entorno.tmp, 'dj');
  const medidas = {};
  let v = await abrirVentana({ usuario });
  const detalle = () => finDeErrores(v.errores);
  try {
    // First start: both folders through the native folder dialogs.
    await v.esperarSalidas([sala.id, auriculares.id]);
    await v.clic('#btnAddFolder');
    await v.elegirRuta('^Seleccionar carpeta de música$', col.musica, { carpeta: true });
    await v.clic('#btnAddCurtainsFolder');
    await v.elegirRuta('^Seleccionar carpeta de cortinas musicales$', col.cortinas, { carpeta: true });
    await v.esperar(() => document.querySelectorAll('#tracks .track-row').length === 40
      && document.querySelectorAll('#curtainTracks .track-row').length === 4, { plazo: 30000 });
    // Every length measured, none failed.
    await v.esperar(() => [...document.querySelectorAll('#tracks .track-duration, #curtainTracks .track-duration')]
      .every((c) => /^\d\d:\d\d$/.test(c.textContent)), { plazo: 120000, descripcion: 'todas las duraciones medidas' });
    const largos = await v.evaluar(() => Object.fromEntries([...document.querySelectorAll('#tracks .track-row, #curtainTracks .track-row')]
      .map((f) => [f.dataset.path, f.querySelector('.track-duration').textContent])));
    for (const x of [...col.temas, ...col.cortinasLista]) {
      assert.equal(largos[x.ruta], `00:${String(x.segundos).padStart(2, '0')}`, x.ruta);
    }
    await v.captura('milonga-1-biblioteca.png');

    // The configuration dialog: outputs, fade and pause with the keyboard; the tree view and back.
    await v.clic('#btnConfig');
    await v.esperar(() => document.getElementById('configModal').classList.contains('open'));
    await elegirOpcion(v, 'masterDevice', sala.id);
    await elegirOpcion(v, 'cueDevice', auriculares.id);
    await fijarRango(v, 'configFadeSegundos', FADE_S);
    await fijarRango(v, 'configPausaSegundos', PAUSA_S);
    await elegirOpcion(v, 'configVistaListados', 'arbol');
    await v.esperar(() => document.querySelector('#tracks .explorer-folder-row') !== null);
    await v.captura('milonga-2-configuracion-arbol.png');
    await elegirOpcion(v, 'configVistaListados', 'lista');
    await v.esperar(() => document.querySelectorAll('#tracks .track-row').length === 40);
    await v.clic('#btnConfigCerrarAbajo');
    assert.deepEqual(await v.evaluar(() => [
      document.getElementById('configFadeValor').textContent, document.getElementById('configPausaValor').textContent,
    ]), [`${FADE_S} s`, `${PAUSA_S} s`]);
    await esperarQue(async () => {
      const s = await v.sesion();
      return s?.dispositivoMaster === sala.id && s?.dispositivoCue === auriculares.id && s;
    }, { descripcion: 'las salidas elegidas en la sesión' });

    // Tanda 1 and 2 from the list view: three tracks each, dragged in order, and a cortina.
    const canaro = [1, 2, 3].map((n) => tema(col, 'Francisco Canaro/1935', n));
    const troilo = [1, 2, 3].map((n) => tema(col, 'Aníbal Troilo/Instrumentales 1941', n));
    const pugliese = [1, 2, 3].map((n) => tema(col, 'Osvaldo Pugliese', n));
    const [k1, k2, k3] = col.cortinasLista;
    const filasLive = () => v.evaluar(() => document.querySelectorAll('#tandaTracks .tanda-row').length);
    async function llenarTanda(temas, cortina) {
      await v.clic('#btnNuevaTanda');
      await v.esperar(() => document.querySelector('.master-bloque-vacio') !== null);
      let n = await filasLive();
      for (const [i, x] of temas.entries()) {
        const destino = i === 0 ? await v.puntoDe('.master-bloque-vacio')
          : await v.puntoDe(`.tanda-row[data-tanda-index="${n - 1}"]`, { fy: 0.8 });
        await v.arrastrar(await v.puntoDe(await filaDe(v, 'tracks', x.ruta)), destino);
        await v.esperar((k) => document.querySelectorAll('#tandaTracks .tanda-row').length === k, { args: [n + 1] });
        n += 1;
      }
      await v.arrastrar(await v.puntoDe(await filaDe(v, 'curtainTracks', cortina.ruta)),
        await v.puntoDe(`.tanda-row[data-tanda-index="${n - 1}"]`, { fy: 0.5 }));
      await v.esperar((k) => document.querySelectorAll('#tandaTracks .tanda-row').length === k, { args: [n + 1] });
    }
    await llenarTanda(canaro, k1);
    await llenarTanda(troilo, k2);

    // Tanda 3: the whole Pugliese folder from the tree view, then its cortina.
    await v.clic('#btnConfig');
    await elegirOpcion(v, 'configVistaListados', 'arbol');
    await v.clic('#btnConfigCerrarAbajo');
    await v.clic('#btnNuevaTanda');
    await v.esperar(() => document.querySelector('.master-bloque-vacio') !== null);
    const carpeta = await v.evaluar(() => {
      const cabecera = [...document.querySelectorAll('#tracks .explorer-folder-row')]
        .find((f) => f.querySelector('.explorer-name')?.textContent === 'Osvaldo Pugliese');
      cabecera.scrollIntoView({ block: 'nearest' });
      const r = cabecera.getBoundingClientRect();
      return { x: Math.round(r.left + 40), y: Math.round(r.top + r.height / 2) };
    });
    await v.arrastrar(carpeta, await v.puntoDe('.master-bloque-vacio'));
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 11);
    const cortinaArbol = await v.evaluar((nombre) => {
      const fila = [...document.querySelectorAll('#curtainTracks .explorer-file-row')]
        .find((f) => f.textContent.includes(nombre));
      fila.scrollIntoView({ block: 'nearest' });
      const r = fila.getBoundingClientRect();
      return { x: Math.round(r.left + 40), y: Math.round(r.top + r.height / 2) };
    }, k3.nombre);
    await v.arrastrar(cortinaArbol, await v.puntoDe('.tanda-row[data-tanda-index="10"]'));
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 12);
    await v.clic('#btnConfig');
    await elegirOpcion(v, 'configVistaListados', 'lista');
    await v.clic('#btnConfigCerrarAbajo');

    // The third tanda moved above the second by its header.
    await v.arrastrar(await v.puntoDe('.master-bloque:nth-child(3) .master-bloque-textos'),
      await v.puntoDe('.master-bloque:nth-child(2)', { fy: 0.1 }));
    const orden = [[...canaro, k1], [...pugliese, k3], [...troilo, k2]];
    await esperarQue(async () => JSON.stringify(await tandasGuardadas(v)) === JSON.stringify(orden.map((b) => b.map((x) => x.nombre))),
      { descripcion: 'las tres tandas en su orden' });
    const enLive = orden.flat();
    await v.captura('milonga-3-tandas.png');

    // Play. Tanda 1's second track is the equaliser's: once it has sounded for a while, the 1 kHz
    // band is raised 6 dB and the equaliser switched on, in its dialog, with the keyboard.
    const inicio = sala.marca();
    const inicioAuriculares = auriculares.marca();
    await v.clic('#btnPlay');
    await sala.esperar((m) => {
      const tr = tramosConTono(sala, m, candidatas);
      return tr.length >= 2 && tr[1].hz === EQ.hz && tr[1].fin - tr[1].inicio > 1.5;
    }, { desde: inicio, plazo: 30000, detalle });
    const antesEq = sala.marca();
    await v.clic('#btnEqMaster');
    await v.esperar(() => document.querySelectorAll('#eqBandas .eq-slider-vertical').length === 10);
    const banda1k = await v.evaluar(() => [...document.querySelectorAll('#eqBandas .eq-band-label')].findIndex((e) => e.textContent === '1k'));
    await v.evaluar((i) => { document.querySelectorAll('#eqBandas .eq-slider-vertical')[i].id = 'eqBanda1kPrueba'; }, banda1k);
    // Keys until the band shows +6 dB, as the DJ watches it. On a busy machine keys can reach the
    // page late or not at all: after each burst the band is left to settle (it reaches +6 dB or
    // holds still), then what is missing is sent again, or what landed late past +6 dB is taken
    // back with Down.
    const banda = () => v.evaluar(() => Number(document.getElementById('eqBanda1kPrueba').value));
    await esperarQue(async () => {
      const valor = await banda();
      if (valor === 6) return true;
      const pasos = Math.round(Math.abs(6 - valor) / 0.5);
      await conTeclas(v, 'eqBanda1kPrueba', ...Array(pasos).fill(valor < 6 ? 'Up' : 'Down'));
      let antes = NaN;
      await esperarQue(async () => {
        const ahora = await banda();
        const quieta = ahora === 6 || ahora === antes;
        antes = ahora;
        return quieta;
      }, { plazo: 5000, cada: 250 }).catch(() => {});
      return false;
    }, { plazo: 30000, cada: 0, descripcion: 'la banda de 1 kHz en +6 dB' });
    await v.clic('#eqActivo');
    await v.esperar(() => document.getElementById('eqActivo').checked);
    const conEq = sala.marca();
    await v.clic('#btnEqCerrar');

    // CUE pre-listens a Di Sarli track on the headphones while MASTER plays.
    const cuePrevio = tema(col, 'Carlos Di Sarli/Años 40', 4);
    await v.clic(await filaDe(v, 'tracks', cuePrevio.ruta), { veces: 2 });
    const enCue = await auriculares.esperar((m) => {
      const tr = tramosConTono(auriculares, m, candidatas);
      return tr.length >= 1 && tr[0].fin - tr[0].inicio > cuePrevio.segundos - 0.3 && tr;
    }, { desde: inicioAuriculares, plazo: 20000, detalle });
    assert.equal(enCue[0].hz, cuePrevio.hz);

    // The equaliser's track: 6 dB louder at 1 kHz once the equaliser was on.
    const eqTramo = await sala.esperar((m) => {
      const tr = tramosConTono(sala, m, candidatas);
      return tr.length >= 3 && tr[1];
    }, { desde: inicio, plazo: 30000, detalle });
    const mEq = sala.desde(inicio);
    const tAntes = aRecorte((antesEq - inicio) / sala.frecuencia, sala.quitados);
    const tCon = aRecorte((conEq - inicio) / sala.frecuencia, sala.quitados);
    const nivelAntes = nivelFrecuenciaDb(trozo(sala, mEq, Math.max(eqTramo.inicio + 0.2, tAntes - 1), tAntes), EQ.hz, sala.frecuencia);
    // The last second of the track, well after the page showed the equaliser on.
    assert.ok(tCon + 0.5 < eqTramo.fin - 1.1, `el ecualizador se encendió ${(eqTramo.fin - tCon).toFixed(2)} s antes del final del tema`);
    const nivelCon = nivelFrecuenciaDb(trozo(sala, mEq, eqTramo.fin - 1.1, eqTramo.fin - 0.1), EQ.hz, sala.frecuencia);
    medidas.ecualizadorDb = nivelCon - nivelAntes;
    assert.ok(Math.abs(medidas.ecualizadorDb - 6) < 0.5, `el ecualizador subió ${medidas.ecualizadorDb.toFixed(2)} dB`);

    // The power cut: in the middle of tanda 2's second track (10 s).
    const corte = pugliese[1];
    await sala.esperar((m) => {
      const tr = tramosConTono(sala, m, candidatas);
      const ultimo = tr[tr.length - 1];
      return ultimo?.hz === corte.hz && ultimo.fin - ultimo.inicio > 4;
    }, { desde: inicio, plazo: 90000, detalle });
    // The cut comes right after a save, so that the saved position is as new as the save lets it
    // be, whatever the load of the machine; what had been recorded at that save is kept.
    const ultimoGuardado = await v.siguienteGuardado();
    const alGuardar = sala.desde(inicio);
    // How long after that save the recording was taken (the reply can come late on a busy machine).
    const trasGuardar = Math.max(0, (Date.now() - Date.parse(ultimoGuardado.guardadaEn)) / 1000);
    await v.matar();
    const trasCorte = sala.marca();
    await sala.esperar((m) => m.length / sala.canales / sala.frecuencia > 0.5, { desde: trasCorte, plazo: 5000, detalle });
    const antesDelCorte = tramosConTono(sala, sala.desde(inicio), candidatas);
    const oido = antesDelCorte[antesDelCorte.length - 1].fin - antesDelCorte[antesDelCorte.length - 1].inicio;
    // Heard of the cut track at the last save: what had been recorded when it was seen, less the
    // time since the save (the recording runs behind the output, so this is never more than had
    // sounded then).
    const hastaGuardar = tramosConTono(sala, alGuardar, candidatas);
    assert.equal(hastaGuardar[hastaGuardar.length - 1]?.hz, corte.hz);
    const oidoAlGuardar = hastaGuardar[hastaGuardar.length - 1].fin - hastaGuardar[hastaGuardar.length - 1].inicio - trasGuardar;

    // Started again: folders, tandas, played marks, the current entry and its position are back.
    v = await abrirVentana({ usuario });
    await v.esperar((titulo) => document.querySelectorAll('#tracks .track-row').length === 40
      && document.querySelectorAll('#curtainTracks .track-row').length === 4
      && document.querySelectorAll('#tandaTracks .tanda-row').length === 12
      && document.getElementById('currentTitle').textContent === titulo, { args: [corte.nombre], plazo: 60000 });
    const vuelta = await v.evaluar(() => ({
      tocadas: [...document.querySelectorAll('#tandaTracks .tanda-row.played')].map((f) => Number(f.dataset.tandaIndex)),
      alAire: [...document.querySelectorAll('#tandaTracks .tanda-row.on-air')].map((f) => Number(f.dataset.tandaIndex)),
      play: document.getElementById('btnPlay').textContent,
    }));
    assert.deepEqual(vuelta, { tocadas: [0, 1, 2, 3, 4], alAire: [5], play: '▶' });
    assert.deepEqual(await tandasGuardadas(v), orden.map((b) => b.map((x) => x.nombre)));
    const guardada = (await v.sesion()).posicionMaster;
    // What the page saved last before the cut is what comes back (or a later save, should one have
    // slipped in before the cut), and never past what was heard by more than the output's buffer.
    assert.ok(guardada >= ultimoGuardado.posicionMaster, `posición guardada ${guardada} s; la página guardó ${ultimoGuardado.posicionMaster} s antes del corte`);
    assert.ok(guardada > 0 && guardada <= oido + 0.1, `posición guardada ${guardada} s, oída hasta ${oido.toFixed(2)} s`);
    // MASTER stays silent until Play.
    const quieto = sala.marca();
    await sala.esperar((m) => m.length / sala.canales / sala.frecuencia > 1, { desde: quieto, plazo: 5000, detalle });
    assert.deepEqual(tramosDeSonido(sala.desde(quieto), sala.frecuencia), []);
    await v.captura('milonga-4-tras-el-corte.png');

    const reanuda = sala.marca();
    await v.clic('#btnPlay');
    // The rest of the cut track, tanda 2's last track and cortina, then tanda 3's first track.
    await sala.esperar((m) => {
      const tr = tramosConTono(sala, m, candidatas);
      return tr.length >= 4 && tr[3].hz === troilo[0].hz && tr[3].fin - tr[3].inicio > 2 && tr;
    }, { desde: reanuda, plazo: 40000, detalle });
    const tramoFade = troilo[0];
    // The fade-out from the on-air row, two seconds into the track.
    await v.clic('#tandaTracks .tanda-row.on-air .tanda-fade');
    const pedidoFade = sala.marca();
    const trasFade = await sala.esperar((m) => {
      const tr = tramosConTono(sala, m, candidatas, { umbralDb: -70 });
      const i = tr.findIndex((x) => x.hz === tramoFade.hz);
      return i >= 0 && tr.length > i + 1 && tr[i + 1].fin - tr[i + 1].inicio > 0.5 && tr;
    }, { desde: reanuda, plazo: 40000, detalle });
    await v.clic('#btnPlay'); // pause
    const mr = sala.desde(reanuda);
    const quitadosR = sala.quitados;
    const iFade = trasFade.findIndex((x) => x.hz === tramoFade.hz);
    assert.deepEqual(trasFade.slice(0, iFade + 2).map((x) => x.hz), [corte.hz, pugliese[2].hz, k3.hz, tramoFade.hz, troilo[1].hz]);
    // Resume: what sounded of the cut track after Play is what was left after the saved position.
    const resto = trasFade[0].fin - trasFade[0].inicio;
    medidas.reanudacion = { oidoAlUltimoGuardado: oidoAlGuardar, oidoAntesDelCorte: oido, guardada, retomadaEn: corte.segundos - resto };
    medidas.reanudacion.diferencia = medidas.reanudacion.retomadaEn - oido;
    // The last save before the cut wrote the position of the last status poll (every 200 ms):
    // behind what had sounded at that save by one poll period, with room for a poll answered late
    // on a busy machine, and the resume within what the output's buffer adds past what was heard.
    assert.ok(medidas.reanudacion.retomadaEn > oidoAlGuardar - 0.9 && medidas.reanudacion.diferencia < 0.3,
      `retomó en ${medidas.reanudacion.retomadaEn.toFixed(2)} s; se oyó hasta ${oidoAlGuardar.toFixed(2)} s al último guardado, ${oido.toFixed(2)} s al corte`);
    // The fade: from the request the level falls to silence over the configured time.
    const fadeTramo = trasFade[iFade];
    const tPedido = aRecorte((pedidoFade - reanuda) / sala.frecuencia, quitadosR);
    const ventanas = [];
    for (let x = tPedido - 0.3; x < fadeTramo.fin; x += 0.05) {
      ventanas.push({ t: x, db: nivelFrecuenciaDb(trozo(sala, mr, x, x + 0.05), tramoFade.hz, sala.frecuencia) });
    }
    // The fall starts where the tone's level first drops a fifth of a decibel below the full level
    // before the request (a 50 ms window of a steady tone varies by far less).
    const lleno = ventanas[0].db;
    const empiezaCaida = ventanas.find((w) => w.db < lleno - 0.2)?.t ?? NaN;
    medidas.fade = { caidaS: fadeTramo.fin - empiezaCaida };
    assert.ok(Math.abs(medidas.fade.caidaS - FADE_S) < 0.4, `el fade duró ${medidas.fade.caidaS.toFixed(2)} s`);
    medidas.fade.pausaDespuesS = trasFade[iFade + 1].inicio - fadeTramo.fin;
    assert.ok(medidas.fade.pausaDespuesS >= PAUSA_S - 0.05 && medidas.fade.pausaDespuesS <= PAUSA_S + HOLGURA_PAUSA_S,
      `pausa tras el fade ${medidas.fade.pausaDespuesS.toFixed(2)} s`);

    // The whole recording up to here: the LIVE order, and every pause between entries.
    const todo = tramosConTono(sala, sala.desde(inicio), candidatas);
    const oidos = todo.map((x) => x.hz);
    // The cut track sounds twice: before the power cut and after Play.
    const esperados = [...enLive.slice(0, 6), ...enLive.slice(5, 10)].map((x) => x.hz);
    assert.deepEqual(oidos.slice(0, esperados.length), esperados);
    const pausas = [];
    for (let i = 1; i < esperados.length; i += 1) {
      if (i === 6) continue; // the power cut and the restart
      // After the faded entry: measured above from the end of its fall, which lies below the
      // threshold of these stretches.
      if (esperados[i - 1] === tramoFade.hz) continue;
      pausas.push(todo[i].inicio - todo[i - 1].fin);
    }
    medidas.pausasS = pausas.map((p) => Number(p.toFixed(3)));
    for (const p of pausas) assert.ok(p >= PAUSA_S - 0.05 && p <= PAUSA_S + HOLGURA_PAUSA_S, `pausa de ${p.toFixed(3)} s`);
    // Nothing of the CUE preview reached the room: while the headphones played it (both
    // recordings were marked at the same moment), the room has none of its tone. The preview's
    // times go to the room's recording through the frames recorded since the marks.
    const mAuriculares = auriculares.desde(inicioAuriculares);
    const quitadosAuriculares = auriculares.quitados;
    const mSala = sala.desde(inicio);
    const quitadosSala = sala.quitados;
    const enSala = (x) => aRecorte(aCrudo(x, quitadosAuriculares), quitadosSala);
    const cueEnAuriculares = nivelFrecuenciaDb(trozo(auriculares, mAuriculares, enCue[0].inicio + 0.1,
      enCue[0].fin - 0.1), cuePrevio.hz, auriculares.frecuencia);
    const cueEnSala = nivelFrecuenciaDb(trozo(sala, mSala, enSala(enCue[0].inicio + 0.1), enSala(enCue[0].fin - 0.1)),
      cuePrevio.hz, sala.frecuencia);
    medidas.preescuchaDb = { auriculares: Number(cueEnAuriculares.toFixed(1)), sala: Number(cueEnSala.toFixed(1)) };
    assert.ok(cueEnAuriculares > -25 && cueEnSala < cueEnAuriculares - 40, JSON.stringify(medidas.preescuchaDb));

    // The LIVE list saved as a playlist, cleared, opened again, and its first entry played.
    const lista = path.join(entorno.tmp, 'Milonga del sábado.m3u8');
    await accion(v, 'btnGuardarLista');
    await v.elegirRuta('^Guardar lista LIVE$', lista, { guardar: true });
    await aceptarAviso(v);
    const texto = await fs.readFile(lista, 'utf8');
    assert.deepEqual(texto.split('\n').filter((l) => l && !l.startsWith('#')), enLive.map((x) => x.ruta));
    await accion(v, 'btnLimpiarLista');
    await aceptarAviso(v);
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 0);
    await accion(v, 'btnAbrirLista');
    await v.elegirRuta('^Abrir lista LIVE$', lista);
    await aceptarAviso(v);
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 12);
    const deNuevo = sala.marca();
    await v.clic('.tanda-row[data-tanda-index="0"]', { veces: 2 });
    const primera = await sala.esperar((m) => {
      const tr = tramosConTono(sala, m, candidatas);
      return tr.length >= 1 && tr[0].fin - tr[0].inicio > 1 && tr[0];
    }, { desde: deNuevo, plazo: 20000, detalle });
    assert.equal(primera.hz, enLive[0].hz);
    await v.captura('milonga-5-lista-abierta.png');

    // What the room heard, for the record of the run.
    console.log(`medidas de la milonga: ${JSON.stringify(medidas)}`);

    // The window's close button: the question comes; "Seguir reproduciendo" keeps the program and
    // its sound, "Sí, cerrar" ends it with status 0.
    await v.pedirCierre();
    await v.esperarDialogo(TITULO_SALIDA);
    await v.captura('milonga-6-pregunta.png');
    const antesDeSeguir = sala.marca();
    // Return takes the default button, "Seguir reproduciendo".
    await v.responderConTeclas(TITULO_SALIDA, 'Return');
    await sala.esperar((m) => tramosDeSonido(m, sala.frecuencia).some((x) => x.fin - x.inicio > 0.3),
      { desde: antesDeSeguir, plazo: 15000, detalle });
    assert.equal(v.terminado, null);
    assert.ok(await ventanaAbierta(v));

    await v.pedirCierre();
    // The right arrow moves the focus to "Sí, cerrar".
    await v.responderConTeclas(TITULO_SALIDA, 'Right', 'Return');
    const fin = await Promise.race([v.fin, new Promise((r) => setTimeout(() => r(null), 20000))]);
    assert.deepEqual(fin, { codigo: 0, senal: null });
  } finally {
    await v.cerrar();
    await sala.quitar();
    await auriculares.quitar();
    await referencia.quitar();
  }
});
