// The MASTER and CUE transport in a real Chromium, through the bridge double to the real command
// runner and the private audio server: tones generated for the test play on the null sinks, and
// what the sinks play is recorded from their monitors and measured.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, beforeEach, describe, test } from 'node:test';
import { prepararEntorno } from './entorno.js';
import {
  crearReferencia, crearSumidero, frecuenciaDominante, rmsDb, tramosDeSonido, tramosPorFrecuencia,
} from '../../../tests/ui/sonido.mjs';

const ejecutar = promisify(execFile);

// The outputs the page preselects on the test server: its default sink, and the next one for CUE.
const SALIDA_MASTER = 'pulse:corvalo_prueba_s16';
const SALIDA_CUE = 'pulse:corvalo_prueba_f32';
// What the poll may add to a pause: one poll period, the load, and the output's buffer, on a
// machine so busy that the page's timers and the runner's load run late (0.6 s was exceeded at a
// load of 23 on 15 cores). Still well apart from the 2 s pause measured beside it; the benchmark
// measures the real figure (about 0.2 s).
const HOLGURA_PAUSA_S = 1.0;

// name → [seconds, frequency]
const TONOS = {
  'musica/la.wav': [1.2, 440],
  'musica/mi.wav': [1.2, 660],
  'musica/la_agudo.wav': [1.2, 880],
  'musica/largo.wav': [12, 550],
  'cortinas/cortina.wav': [0.8, 1320],
  'cortinas/cortina_dos.wav': [0.8, 1760],
  'preescucha/cue.wav': [1.5, 1000],
};

const entorno = prepararEntorno({
  fixture: async (dir) => {
    await Promise.all(['musica', 'cortinas', 'preescucha'].map((d) => fs.mkdir(path.join(dir, d), { recursive: true })));
    await Promise.all(Object.entries(TONOS).map(([archivo, [segundos, hz]]) => ejecutar('sox', [
      '-n', '-r', '44100', '-c', '2', '-b', '16', path.join(dir, archivo), 'synth', String(segundos), 'sine', String(hz), 'vol', '0.5',
    ])));
  },
});

const enFixture = (relativa) => path.join(entorno.fixture, relativa);

function entrada(relativa, extra = {}) {
  const archivo = path.basename(relativa);
  return {
    nombre: archivo.replace(/\.[^.]+$/, ''), archivo, ruta: enFixture(relativa), extension: 'wav',
    duracion: TONOS[relativa][0], valido: true, idTanda: `${archivo}-${Math.random()}`,
    ...(relativa.startsWith('cortinas/') ? { origen: 'cortinas' } : {}),
    ...extra,
  };
}

function sesionCon(rutas, extra = {}) {
  return { modoMaster: 'lista', listaLive: rutas.map((r) => entrada(r)), indiceLiveActual: -1, posicionMaster: 0, ...extra };
}

// Opens the page and waits until the start-up device listing has filled the selects.
async function abrir(opciones = {}) {
  const p = await entorno.abrirPagina(opciones);
  await p.pagina.waitForFunction(() => /detect|No se detectaron|Error/.test(document.getElementById('audioDeviceStatus').textContent)
    && !document.getElementById('audioDeviceStatus').textContent.startsWith('Consultando'));
  return p;
}

const llamadas = (pagina, comando) => pagina.evaluate((c) => window.__prueba.llamadas.filter((l) => l.comando === c).map((l) => l.args), comando);
const alertas = (pagina) => pagina.evaluate(() => window.__prueba.llamadas
  .filter((l) => l.comando === 'plugin:dialog|message' && l.args.kind === 'info').map((l) => l.args.message));
const filaAlAire = (pagina) => pagina.evaluate(() => {
  const fila = document.querySelector('#tandaTracks .tanda-row.on-air');
  return fila ? Number(fila.dataset.tandaIndex) : -1;
});
const estadoNativo = async (reproductor) => (await entorno.servidor.ejecutor.enviar('audio_estado', { reproductor })).ok;

async function esperarAlAire(pagina, indice, plazo = 10000) {
  await pagina.waitForFunction((i) => document.querySelector(`#tandaTracks .tanda-row.on-air[data-tanda-index="${i}"]`), indice, { timeout: plazo });
}

// Waits until the MASTER clock shows at least `segundos` (on a busy machine a late poll can skip a
// second of its text), and gives the seconds it shows then with the slider and the total read in
// that same moment, as one poll wrote them.
async function esperarRelojMaster(pagina, segundos, plazo = 10000) {
  const h = await pagina.waitForFunction((minimo) => {
    const m = /^(\d+):(\d{2})$/.exec(document.getElementById('currentTime').textContent);
    const visto = m ? Number(m[1]) * 60 + Number(m[2]) : -1;
    return visto >= minimo && {
      segundos: visto,
      progreso: Number(document.getElementById('progress').value),
      total: document.getElementById('totalTime').textContent,
    };
  }, segundos, { timeout: plazo });
  return h.jsonValue();
}

async function esperarCargas(pagina, n, plazo = 15000) {
  await pagina.waitForFunction((c) => window.__prueba.llamadas.filter((l) => l.comando === 'audio_cargar_reproducir'
    && l.args.reproductor === 'master').length >= c, n, { timeout: plazo });
}

async function esperarNativo(reproductor, condicion, plazo = 10000) {
  const limite = Date.now() + plazo;
  for (;;) {
    const r = await estadoNativo(reproductor);
    if (condicion(r)) return r;
    if (Date.now() > limite) throw new Error(`el estado de ${reproductor} no llegó: ${JSON.stringify(r)}`);
    await new Promise((resolver) => setTimeout(resolver, 50));
  }
}

// Each test finds both slots empty, whatever the previous one left playing.
beforeEach(async () => {
  await entorno.servidor.ejecutor.enviar('audio_detener', { reproductor: 'master' });
  await entorno.servidor.ejecutor.enviar('audio_detener', { reproductor: 'cue' });
});

describe('MASTER: inicio, anterior y siguiente', () => {
  test('siguiente en la última va a la primera; anterior en la primera va a la última', async () => {
    const { pagina, cerrar } = await abrir({ sesion: sesionCon(['musica/largo.wav', 'musica/la.wav', 'musica/largo.wav']) });
    await pagina.dblclick('#tandaTracks .tanda-row[data-tanda-index="2"]');
    await esperarAlAire(pagina, 2);
    await pagina.click('#btnNext');
    await esperarAlAire(pagina, 0);
    await pagina.click('#btnPrevious');
    await esperarAlAire(pagina, 2);
    await esperarCargas(pagina, 3);
    const cargas = await llamadas(pagina, 'audio_cargar_reproducir');
    assert.deepEqual(cargas.map((c) => path.basename(c.ruta)), ['largo.wav', 'largo.wav', 'largo.wav']);
    assert.deepEqual(cargas[0], { reproductor: 'master', ruta: enFixture('musica/largo.wav'), dispositivoId: SALIDA_MASTER, volumen: 0.8 });
    await pagina.waitForFunction(() => document.getElementById('btnPlay').textContent === '⏸');
    assert.equal(await pagina.textContent('#currentTitle'), 'largo');
    assert.equal(await pagina.textContent('#totalTime'), '00:12');
    await cerrar();
  });

  test('Play con la lista vacía no hace nada', async () => {
    const { pagina, cerrar } = await abrir({ sesion: sesionCon([]) });
    await pagina.click('#btnPlay');
    await pagina.click('#btnNext');
    await pagina.click('#btnPrevious');
    // A command sent now is answered after anything those clicks could have sent.
    await pagina.evaluate(() => window.__CORVALO__.invocar('audio_estado', { reproductor: 'master' }));
    const transporte = ['audio_cargar_reproducir', 'audio_play_pause', 'audio_seek', 'audio_fade_out_master', 'audio_detener'];
    const enviados = await pagina.evaluate((t) => window.__prueba.llamadas.map((l) => l.comando).filter((c) => t.includes(c)), transporte);
    assert.deepEqual(enviados, []);
    assert.equal(await pagina.textContent('#btnPlay'), '▶');
    await cerrar();
  });

  test('sin salida MASTER: aviso, la entrada queda actual y MASTER sigue con lo anterior', async () => {
    const { pagina, cerrar } = await abrir({ sesion: sesionCon(['musica/largo.wav', 'musica/la.wav']) });
    await pagina.dblclick('#tandaTracks .tanda-row[data-tanda-index="0"]');
    await esperarNativo('master', (r) => r.reproduciendo);
    // The outputs disappear: a new listing finds none.
    await pagina.evaluate(() => window.__prueba.interceptores.set('obtener_dispositivos_audio', () => []));
    await pagina.click('#btnConfig');
    await pagina.click('#btnRefreshAudioDevices');
    await pagina.waitForFunction(() => document.getElementById('masterDevice').options.length === 0);
    await pagina.keyboard.press('Escape');
    await pagina.dblclick('#tandaTracks .tanda-row[data-tanda-index="1"]');
    await pagina.waitForFunction(() => window.__prueba.llamadas.some((l) => l.args?.message === 'Seleccioná una salida MASTER.'));
    await esperarAlAire(pagina, 1);
    const nativo = await estadoNativo('master');
    assert.equal(nativo.ruta, enFixture('musica/largo.wav'));
    assert.equal(nativo.reproduciendo, true);
    assert.equal((await llamadas(pagina, 'audio_cargar_reproducir')).length, 1);
    await cerrar();
  });

  test('una carga que falla cita el mensaje nativo', async () => {
    const sesion = sesionCon(['musica/la.wav']);
    sesion.listaLive[0].ruta = enFixture('musica/no_existe.wav');
    const { pagina, cerrar } = await abrir({ sesion });
    await pagina.dblclick('#tandaTracks .tanda-row[data-tanda-index="0"]');
    await pagina.waitForFunction(() => window.__prueba.llamadas.some((l) => l.args?.message?.startsWith('No se pudo reproducir')));
    assert.deepEqual(await alertas(pagina), [`No se pudo reproducir este archivo en MASTER.\n\nEl archivo no existe: ${enFixture('musica/no_existe.wav')}`]);
    assert.equal(await pagina.textContent('#btnPlay'), '▶');
    await cerrar();
  });
});

describe('MASTER: el fin de una entrada y la pausa', () => {
  test('el fin de la última: queda actual, tocada, barra al 100 y ▶; Play la vuelve a empezar', async () => {
    const { pagina, cerrar } = await abrir({ sesion: sesionCon(['musica/la.wav']) });
    await pagina.click('#btnPlay');
    await pagina.waitForFunction(() => document.querySelector('#tandaTracks .tanda-row.played'), null, { timeout: 10000 });
    await pagina.waitForFunction(() => document.getElementById('progress').value === '100');
    assert.equal(await filaAlAire(pagina), 0);
    assert.equal(await pagina.textContent('#btnPlay'), '▶');
    await pagina.click('#btnPlay');
    await esperarCargas(pagina, 2);
    assert.equal((await llamadas(pagina, 'audio_cargar_reproducir'))[1].ruta, enFixture('musica/la.wav'));
    assert.equal((await llamadas(pagina, 'audio_play_pause')).length, 0);
    await cerrar();
  });

  test('la actual quitada durante la pausa: al terminar la pausa empieza la primera', async () => {
    const { pagina, cerrar } = await abrir({
      sesion: sesionCon(['musica/la_agudo.wav', 'musica/la.wav', 'musica/mi.wav'], { configLive: { fadeSegundos: 5, pausaSegundos: 2 } }),
    });
    await pagina.dblclick('#tandaTracks .tanda-row[data-tanda-index="1"]');
    // The pause runs: no row is on air.
    await pagina.waitForFunction(() => document.querySelector('#tandaTracks .tanda-row.played')
      && !document.querySelector('#tandaTracks .tanda-row.on-air'), null, { timeout: 10000 });
    await pagina.click('#tandaTracks .tanda-row[data-tanda-index="1"] .tanda-remove');
    await esperarCargas(pagina, 2, 6000);
    const cargas = await llamadas(pagina, 'audio_cargar_reproducir');
    assert.equal(cargas[1].ruta, enFixture('musica/la_agudo.wav'));
    await esperarAlAire(pagina, 0);
    await cerrar();
  });

  test('el pedido de fade se rechaza durante un fade y durante la pausa', async () => {
    const { pagina, cerrar } = await abrir({
      sesion: sesionCon(['musica/largo.wav', 'musica/la.wav'], { configLive: { fadeSegundos: 2, pausaSegundos: 3 } }),
    });
    await pagina.dblclick('#tandaTracks .tanda-row[data-tanda-index="0"]');
    await esperarNativo('master', (r) => r.reproduciendo);
    await pagina.waitForSelector('#tandaTracks .tanda-row.on-air .tanda-fade:not([disabled])');
    await pagina.click('#tandaTracks .tanda-row.on-air .tanda-fade');
    await pagina.waitForSelector('#tandaTracks .tanda-row.on-air .tanda-fade[disabled]');
    await pagina.click('#tandaTracks .tanda-row.on-air .tanda-fade', { force: true });
    // The fade ends, the pause begins: the row and its button are gone.
    await pagina.waitForFunction(() => document.querySelector('#tandaTracks .tanda-row.played')
      && !document.querySelector('#tandaTracks .tanda-fade'), null, { timeout: 10000 });
    assert.deepEqual(await llamadas(pagina, 'audio_fade_out_master'), [{ segundos: 2 }]);
    await cerrar();
  });

  test('un estado con duración 0 toma el total de la entrada', async () => {
    const { pagina, cerrar } = await abrir({ sesion: sesionCon(['musica/largo.wav'], {}) });
    await pagina.evaluate(() => window.__prueba.interceptores.set('audio_estado', async (args, seguir) => {
      const r = await seguir(args);
      return args.reproductor === 'master' ? { ...r, duracion: 0 } : r;
    }));
    // The load answers 0 too, so only the entry's own length (12 s) is known.
    await pagina.evaluate(() => window.__prueba.interceptores.set('audio_cargar_reproducir', async (args, seguir) => {
      await seguir(args);
      return 0;
    }));
    await pagina.click('#btnPlay');
    const reloj = await esperarRelojMaster(pagina, 2);
    assert.equal(reloj.total, '00:12');
    // The slider stands where the clock's second lies in the 12 s (the slider moves in whole steps).
    const desde = (reloj.segundos / 12) * 100 - 1;
    const hasta = ((reloj.segundos + 1) / 12) * 100 + 1;
    assert.ok(reloj.progreso >= desde && reloj.progreso <= hasta, `barra ${reloj.progreso} con el reloj en ${reloj.segundos} s`);
    await cerrar();
  });

  test('un estado pedido antes de una carga y contestado después no adelanta la lista', async () => {
    const { pagina, cerrar } = await abrir({ sesion: sesionCon(['musica/la.wav', 'musica/largo.wav', 'musica/mi.wav']) });
    // The double holds back the first MASTER status that reports the end (the runner was asked at
    // once), so the page has not seen the end of the first entry when the DJ starts another one.
    await pagina.evaluate(() => {
      window.__retenidas = [];
      window.__prueba.interceptores.set('audio_estado', async (args, seguir) => {
        const r = await seguir(args);
        if (args.reproductor !== 'master' || !r.finalizado) return r;
        window.__prueba.interceptores.delete('audio_estado');
        return new Promise((soltar) => window.__retenidas.push(() => soltar(r)));
      });
    });
    await pagina.click('#btnPlay');
    await pagina.waitForFunction(() => window.__retenidas.length === 1, null, { timeout: 10000 });
    await pagina.dblclick('#tandaTracks .tanda-row[data-tanda-index="1"]');
    await esperarNativo('master', (r) => r.ruta?.endsWith('largo.wav') && r.reproduciendo);
    await pagina.waitForFunction(() => document.getElementById('btnPlay').textContent === '⏸');
    await pagina.evaluate(() => window.__retenidas.splice(0).forEach((soltar) => soltar()));
    // The clock was set back to 0 by the second load: a second on it is the second entry's own.
    await esperarRelojMaster(pagina, 1);
    assert.equal(await filaAlAire(pagina), 1);
    assert.deepEqual(await pagina.$$eval('#tandaTracks .tanda-row.played', (f) => f.map((x) => x.dataset.tandaIndex)), []);
    assert.equal((await llamadas(pagina, 'audio_cargar_reproducir')).length, 2);
    await cerrar();
  });
});

describe('MASTER: reanudar después de un reinicio', () => {
  const restaurada = () => sesionCon(['musica/la.wav', 'musica/largo.wav'], { indiceLiveActual: 1, posicionMaster: 6.5 });

  test('Play reanuda la entrada restaurada en su posición', async () => {
    const { pagina, cerrar } = await abrir({ sesion: restaurada() });
    assert.equal(await pagina.textContent('#currentTime'), '00:06');
    await pagina.click('#btnPlay');
    const nativo = await esperarNativo('master', (r) => r.reproduciendo && r.posicion >= 6.5);
    assert.ok(nativo.posicion < 8, `posición ${nativo.posicion}`);
    assert.deepEqual(await llamadas(pagina, 'audio_seek'), [{ reproductor: 'master', segundos: 6.5 }]);
    assert.equal((await llamadas(pagina, 'audio_play_pause')).length, 1);
    await cerrar();
  });

  test('doble clic en otra entrada empieza en 0 y la posición no se aplica después', async () => {
    const { pagina, cerrar } = await abrir({ sesion: restaurada() });
    await pagina.dblclick('#tandaTracks .tanda-row[data-tanda-index="0"]');
    await esperarAlAire(pagina, 0);
    await pagina.dblclick('#tandaTracks .tanda-row[data-tanda-index="1"]');
    await esperarAlAire(pagina, 1);
    await esperarNativo('master', (r) => r.ruta?.endsWith('largo.wav') && r.reproduciendo);
    const nativo = await estadoNativo('master');
    assert.ok(nativo.posicion < 3, `posición ${nativo.posicion}`);
    assert.deepEqual(await llamadas(pagina, 'audio_seek'), []);
    await cerrar();
  });
});

describe('posición, volumen y filas', () => {
  test('la barra MASTER al soltarse mueve el tema; los volúmenes se envían y se guardan', async () => {
    const { pagina, cerrar } = await abrir({ sesion: sesionCon(['musica/largo.wav']) });
    await pagina.click('#btnPlay');
    await esperarNativo('master', (r) => r.reproduciendo);
    await pagina.fill('#progress', '50');
    const nativo = await esperarNativo('master', (r) => r.posicion >= 6);
    assert.ok(nativo.posicion < 7.5, `posición ${nativo.posicion}`);
    assert.deepEqual(await llamadas(pagina, 'audio_seek'), [{ reproductor: 'master', segundos: 6 }]);
    await pagina.fill('#volume', '50');
    await pagina.fill('#cueVolume', '30');
    const volumenes = await llamadas(pagina, 'audio_volumen');
    assert.deepEqual(volumenes.at(-2), { reproductor: 'master', volumen: 0.5 });
    assert.deepEqual(volumenes.at(-1), { reproductor: 'cue', volumen: 0.3 });
    const guardada = await pagina.evaluate((c) => JSON.parse(localStorage.getItem(c)), 'corvalo2.sesion.v1');
    assert.equal(guardada.volumenMaster, 50);
    assert.equal(guardada.volumenCue, 30);
    await cerrar();
  });

  test('la fila de la biblioteca del tema restaurado queda marcada hasta el siguiente inicio', async () => {
    const sesion = sesionCon(['musica/mi.wav', 'musica/la.wav'], {
      indiceLiveActual: 0, posicionMaster: 0.5, carpetaBiblioteca: enFixture('musica'), carpetaCortinas: enFixture('cortinas'),
    });
    const { pagina, cerrar } = await abrir({ sesion });
    // Sorted by name: la, la_agudo, largo, mi.
    await pagina.waitForSelector('#tracks .track-row.playing[data-index="3"]');
    await pagina.click('#curtainTracks .track-row[data-index="0"]');
    await pagina.click('#tracks .track-row[data-index="1"]');
    const marcadas = () => pagina.evaluate(() => ({
      elegidas: [...document.querySelectorAll('.track-row.selected')].map((f) => `${f.closest('[id]').id}:${f.dataset.index}`),
      sonando: [...document.querySelectorAll('.track-row.playing')].map((f) => f.dataset.index),
    }));
    assert.deepEqual(await marcadas(), { elegidas: ['tracks:1'], sonando: ['3'] });
    await pagina.dblclick('#tandaTracks .tanda-row[data-tanda-index="1"]');
    await esperarAlAire(pagina, 1);
    assert.deepEqual((await marcadas()).sonando, []);
    await cerrar();
  });

  test('la entrada que empieza queda centrada en la lista LIVE', async () => {
    const rutas = Array.from({ length: 40 }, () => 'musica/largo.wav');
    const { pagina, cerrar } = await abrir({ sesion: sesionCon(rutas) });
    await pagina.locator('#tandaTracks .tanda-row[data-tanda-index="19"]').dblclick();
    await esperarAlAire(pagina, 19);
    await pagina.click('#btnNext');
    await esperarAlAire(pagina, 20);
    await pagina.waitForFunction(() => {
      const lista = document.getElementById('tandaTracks').getBoundingClientRect();
      const fila = document.querySelector('#tandaTracks .tanda-row[data-tanda-index="20"]').getBoundingClientRect();
      return Math.abs((fila.top + fila.height / 2) - (lista.top + lista.height / 2)) < fila.height / 2;
    });
    await cerrar();
  });
});

describe('CUE', () => {
  const conCarpetas = (extra = {}) => sesionCon([], {
    carpetaBiblioteca: enFixture('musica'), carpetaCortinas: enFixture('cortinas'), ...extra,
  });
  const esperarCue = (pagina, titulo) => pagina.waitForFunction(
    (t) => document.getElementById('cueTitle').textContent === t && document.getElementById('btnCuePlay').textContent === '⏸',
    titulo, { timeout: 10000 },
  );

  test('Play después de Stop vuelve a empezar el mismo tema', async () => {
    const { pagina, cerrar } = await abrir({ sesion: conCarpetas() });
    await pagina.waitForSelector('#curtainTracks .track-row[data-index="1"]');
    await pagina.dblclick('#curtainTracks .track-row[data-index="1"]');
    await esperarCue(pagina, 'cortina_dos');
    await pagina.click('#btnCueStop');
    await pagina.waitForFunction(() => document.getElementById('btnCuePlay').textContent === '▶');
    assert.equal((await estadoNativo('cue')).cargado, false);
    assert.equal(await pagina.textContent('#cueTitle'), 'cortina_dos');
    await pagina.click('#btnCuePlay');
    const nativo = await esperarNativo('cue', (r) => r.reproduciendo);
    assert.equal(nativo.ruta, enFixture('cortinas/cortina_dos.wav'));
    assert.equal(nativo.dispositivo_id, SALIDA_CUE);
    await cerrar();
  });

  test('un tema de CUE que termina muestra ▶ y 100 y nada más empieza', async () => {
    const { pagina, cerrar } = await abrir({ sesion: conCarpetas() });
    await pagina.waitForSelector('#curtainTracks .track-row[data-index="0"]');
    await pagina.dblclick('#curtainTracks .track-row[data-index="0"]');
    await pagina.waitForFunction(() => document.getElementById('cueProgress').value === '100'
      && document.getElementById('btnCuePlay').textContent === '▶', null, { timeout: 10000 });
    assert.equal((await llamadas(pagina, 'audio_cargar_reproducir')).length, 1);
    await cerrar();
  });

  test('anterior y siguiente quedan en la lista del tema de CUE y dan la vuelta', async () => {
    const { pagina, cerrar } = await abrir({ sesion: conCarpetas() });
    await pagina.waitForSelector('#curtainTracks .track-row[data-index="1"]');
    await pagina.waitForSelector('#tracks .track-row[data-index="0"]');
    await pagina.dblclick('#curtainTracks .track-row[data-index="1"]');
    await esperarCue(pagina, 'cortina_dos');
    await pagina.click('#btnCueNext');
    await esperarCue(pagina, 'cortina');
    await pagina.click('#btnCuePrevious');
    await esperarCue(pagina, 'cortina_dos');
    // A double click on a library row previews the library, and Previous then wraps there.
    await pagina.dblclick('#tracks .track-row[data-index="0"]');
    const primero = await pagina.textContent('#tracks .track-row[data-index="0"] .track-title');
    await esperarCue(pagina, primero);
    await pagina.click('#btnCuePrevious');
    const ultimo = await pagina.$$eval('#tracks .track-row', (f) => f.at(-1).querySelector('.track-title').textContent);
    await esperarCue(pagina, ultimo);
    const rutas = (await llamadas(pagina, 'audio_cargar_reproducir')).map((c) => path.relative(entorno.fixture, c.ruta));
    assert.deepEqual(rutas.slice(0, 3), ['cortinas/cortina_dos.wav', 'cortinas/cortina.wav', 'cortinas/cortina_dos.wav']);
    assert.ok(rutas.slice(3).every((r) => r.startsWith('musica/')), rutas.join(', '));
    await cerrar();
  });
});

describe('sonido en los sumideros', () => {
  // Sinks of the test's own, chosen as the DJ's stored outputs; what they play is recorded from
  // their creation on, beside a reference stream, and measured without the sound server's own
  // breaks.
  let referencia;
  let master;
  let cue;
  before(async () => {
    process.env.PULSE_SERVER = entorno.servidor.pulseServer;
    referencia = await crearReferencia('corvalo_transporte_ref');
    master = await crearSumidero('corvalo_transporte_master', { referencia });
    cue = await crearSumidero('corvalo_transporte_cue', { referencia });
  });
  after(async () => {
    await master?.quitar();
    await cue?.quitar();
    await referencia?.quitar();
  });

  const conSalidas = (sesion) => ({ ...sesion, dispositivoMaster: master.id, dispositivoCue: cue.id });
  const segundos = (s, m) => m.length / s.canales / s.frecuencia;
  const FRECUENCIAS = Object.values(TONOS).map(([, hz]) => hz);
  // The tone of a stretch, from its first half second.
  function tonoDe(s, m, tramo) {
    const a = Math.round(tramo.inicio * s.frecuencia) * s.canales;
    const b = Math.round(Math.min(tramo.fin, tramo.inicio + 0.5) * s.frecuencia) * s.canales;
    return frecuenciaDominante(m.subarray(a, b), FRECUENCIAS, s.frecuencia, s.canales);
  }
  // Waits for `n` stretches, the last one over for 0.2 s.
  const esperarTramos = (s, desde, n, plazo) => s.esperar((m) => {
    const t = tramosDeSonido(m, s.frecuencia);
    return t.length >= n && segundos(s, m) > t[n - 1].fin + 0.2 && t;
  }, { desde, plazo });

  test('la lista LIVE suena en MASTER en orden con la pausa configurada, nada en CUE', async () => {
    const pausa = 2;
    const orden = ['musica/la.wav', 'musica/mi.wav', 'musica/la_agudo.wav', 'cortinas/cortina.wav'];
    const { pagina, cerrar } = await abrir({
      sesion: conSalidas(sesionCon(orden, { configLive: { fadeSegundos: 5, pausaSegundos: pausa } })),
    });
    const desde = master.marca();
    const desdeCue = cue.marca();
    await pagina.click('#btnPlay');
    const medidos = await esperarTramos(master, desde, 4, 30000);
    const m = master.desde(desde);
    assert.equal(medidos.length, 4, JSON.stringify(medidos));
    assert.deepEqual(medidos.map((t) => tonoDe(master, m, t)), orden.map((a) => TONOS[a][1]));
    orden.forEach((archivo, i) => {
      const dura = medidos[i].fin - medidos[i].inicio;
      assert.ok(Math.abs(dura - TONOS[archivo][0]) < 0.1, `${archivo} dura ${dura}`);
    });
    for (let i = 1; i < 4; i += 1) {
      const hueco = medidos[i].inicio - medidos[i - 1].fin;
      assert.ok(hueco >= pausa - 0.03 && hueco <= pausa + HOLGURA_PAUSA_S, `pausa ${i}: ${hueco.toFixed(3)} s`);
    }
    assert.deepEqual(tramosDeSonido(cue.desde(desdeCue), cue.frecuencia), []);
    await pagina.waitForFunction(() => document.querySelectorAll('#tandaTracks .tanda-row.played').length === 4);
    await cerrar();
  });

  test('con pausa 0 la siguiente entrada sigue enseguida', async () => {
    const { pagina, cerrar } = await abrir({ sesion: conSalidas(sesionCon(['musica/la.wav', 'musica/mi.wav'])) });
    const desde = master.marca();
    await pagina.click('#btnPlay');
    // Told apart by their tones: with no pause the silence between them can be a few milliseconds.
    const [a, b] = await master.esperar((m) => {
      const t = tramosPorFrecuencia(m, [440, 660], master.frecuencia).filter((x) => x.fin - x.inicio >= 0.1);
      return t.length >= 2 && segundos(master, m) > t[1].fin + 0.2 && t;
    }, { desde, plazo: 15000 });
    assert.deepEqual([a.hz, b.hz], [440, 660]);
    const hueco = b.inicio - a.fin;
    assert.ok(hueco >= 0 && hueco <= HOLGURA_PAUSA_S, `hueco ${hueco.toFixed(3)} s`);
    await cerrar();
  });

  test('la preescucha suena solo en CUE mientras MASTER sigue', async () => {
    const { pagina, cerrar } = await abrir({
      sesion: conSalidas(sesionCon(['musica/largo.wav'], { carpetaBiblioteca: enFixture('preescucha') })),
    });
    await pagina.waitForSelector('#tracks .track-row[data-index="0"]');
    const desde = master.marca();
    const desdeCue = cue.marca();
    await pagina.click('#btnPlay');
    await master.esperar((mm) => tramosDeSonido(mm, master.frecuencia).some((t) => t.fin - t.inicio > 1), { desde, plazo: 10000 });
    await pagina.click('#btnCuePlay');
    const [preescucha] = await esperarTramos(cue, desdeCue, 1, 10000);
    assert.equal(tonoDe(cue, cue.desde(desdeCue), preescucha), 1000);
    assert.ok(Math.abs(preescucha.fin - preescucha.inicio - 1.5) < 0.1, JSON.stringify(preescucha));
    const enMaster = tramosDeSonido(master.desde(desde), master.frecuencia);
    assert.equal(enMaster.length, 1, JSON.stringify(enMaster));
    assert.equal(tonoDe(master, master.desde(desde), enMaster[0]), 550);
    assert.equal((await estadoNativo('master')).reproduciendo, true);
    await cerrar();
  });

  test('un fade de 3 s se oye durante 3 s y la siguiente entra después de la pausa', async () => {
    const pausa = 1;
    const { pagina, cerrar } = await abrir({
      sesion: conSalidas(sesionCon(['musica/largo.wav', 'musica/mi.wav'], { configLive: { fadeSegundos: 5, pausaSegundos: pausa } })),
    });
    await pagina.click('#btnConfig');
    await pagina.fill('#configFadeSegundos', '3');
    assert.equal(await pagina.textContent('#configFadeValor'), '3 s');
    await pagina.click('#btnConfigCerrar');
    const desde = master.marca();
    await pagina.click('#btnPlay');
    await master.esperar((mm) => tramosDeSonido(mm, master.frecuencia).some((t) => t.fin - t.inicio > 1), { desde, plazo: 10000 });
    await pagina.click('#tandaTracks .tanda-row.on-air .tanda-fade');
    const [largo, siguiente] = await esperarTramos(master, desde, 2, 20000);
    const m = master.desde(desde);
    assert.equal(tonoDe(master, m, siguiente), 660);
    // The fade lowers the amplitude linearly: from 75 % to 25 % of the steady level takes half of it.
    const ventana = 0.01;
    const amplitud = (t) => {
      const a = Math.round(t * master.frecuencia) * master.canales;
      return 10 ** (rmsDb(m.subarray(a, a + Math.round(ventana * master.frecuencia) * master.canales)) / 20);
    };
    const estable = amplitud(largo.inicio + 0.2);
    const cuando = (fraccion) => {
      for (let t = largo.inicio + 0.2; t < largo.fin; t += ventana) if (amplitud(t) < estable * fraccion) return t;
      return largo.fin;
    };
    const duracion = 2 * (cuando(0.25) - cuando(0.75));
    assert.ok(Math.abs(duracion - 3) < 0.3, `fade de ${duracion.toFixed(2)} s`);
    const finFade = cuando(0.75) + 0.75 * duracion;
    const hueco = siguiente.inicio - finFade;
    assert.ok(hueco >= pausa - 0.1 && hueco <= pausa + HOLGURA_PAUSA_S,
      `pausa ${hueco.toFixed(3)} s: ${JSON.stringify({ largo, siguiente, finFade, duracion })}`);
    await cerrar();
  });
});
