// What goes wrong in a real evening, in the real window with the sound recorded on sinks of the
// test's own: the MASTER output lost in the middle of a track (its sink unloaded, as a USB interface
// pulled out), a broken and a vanished file in the list, a double click on a row's remove button,
// a crash of the page's web process while MASTER plays, and a stored session with elements that are
// not entries or blocks.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { abrirVentana, esperarQue, finDeErrores, prepararEscritorio } from './ventana.mjs';
import { crearReferencia, crearSumidero, generarTono, tonoDeTramo, tramosDeSonido } from './sonido.mjs';

const ejecutar = promisify(execFile);
const CLAVE = 'corvalo2.sesion.v1';
const entorno = prepararEscritorio('corvalo-averias-');

const entrada = (ruta, nombre, duracion) => ({
  ruta, nombre, archivo: path.basename(ruta), extension: path.extname(ruta).slice(1), duracion, valido: true,
  idTanda: `${nombre}-${Math.random()}`,
});

async function tonos(carpeta, lista) {
  await fs.mkdir(carpeta, { recursive: true });
  const entradas = [];
  for (const { nombre, segundos, hz } of lista) {
    const ruta = path.join(carpeta, `${nombre}.wav`);
    await generarTono(ruta, segundos, hz);
    entradas.push(entrada(ruta, nombre, segundos));
  }
  return entradas;
}

// The DJ's stored session, as a previous run left it: written by a first start of the program,
// whose own saves are kept from overwriting it, and kept by the web view across the kill. The
// folders in `carpetas` are chosen in the real folder dialog first, so that the page may read them.
async function sembrarSesion(usuario, registro, { carpetas = [] } = {}) {
  const v = await abrirVentana({ usuario });
  try {
    for (const carpeta of carpetas) {
      const eleccion = v.evaluar((titulo) => window.__CORVALO__.invocar('plugin:dialog|open', {
        directory: true, recursive: true, multiple: false, title: titulo,
      }), 'Carpeta del DJ');
      eleccion.catch(() => {});
      await v.elegirRuta('^Carpeta del DJ$', carpeta, { carpeta: true });
      assert.equal(await eleccion, carpeta);
    }
    await v.evaluar((clave, texto) => {
      localStorage.setItem(clave, texto);
      Storage.prototype.setItem = () => {};
    }, CLAVE, JSON.stringify(registro));
  } finally {
    await v.matar();
  }
}

// Every notice the page shows, recorded (the shell still shows it, without waiting).
function registrarAvisos(v) {
  return v.evaluar(() => {
    window.__avisos = [];
    const original = window.alert;
    window.alert = (texto) => {
      window.__avisos.push(String(texto));
      return original(texto);
    };
  });
}
const avisos = (v) => v.evaluar(() => window.__avisos);

const pantalla = (v) => v.evaluar(() => ({
  titulo: document.getElementById('currentTitle').textContent,
  play: document.getElementById('btnPlay').textContent,
  filas: [...document.querySelectorAll('#tandaTracks .tanda-row')].map((f) => f.querySelector('.tanda-title')?.textContent),
  alAire: [...document.querySelectorAll('#tandaTracks .tanda-row.on-air')].map((f) => Number(f.dataset.tandaIndex)),
  tocadas: [...document.querySelectorAll('#tandaTracks .tanda-row.played')].map((f) => Number(f.dataset.tandaIndex)),
}));

const segundos = (sumidero, m) => m.length / sumidero.canales / sumidero.frecuencia;

function tonoDe(sumidero, m, tramo, frecuencias) {
  return tonoDeTramo(m, tramo, frecuencias, { tasa: sumidero.frecuencia });
}

async function abrirConSalida(usuario, sumidero) {
  const v = await abrirVentana({ usuario });
  await v.esperarSalidas([sumidero.id]);
  await v.esperar((id) => document.getElementById('masterDevice').value === id, { args: [sumidero.id] });
  return v;
}

const sinServidor = (t) => {
  if (process.env.PULSE_SERVER) return false;
  t.skip('sin servidor de audio de prueba');
  return true;
};

test('una salida MASTER perdida a mitad del tema detiene la lista con un aviso; de vuelta, Play suena ese tema', async (t) => {
  if (sinServidor(t)) return;
  const FRECUENCIAS = [440, 660, 880, 1320];
  const lista = await tonos(path.join(entorno.tmp, 'perdida'), FRECUENCIAS.map((hz, i) => ({ nombre: `Tema${i + 1}`, segundos: 8, hz })));
  const nombre = 'corvalo_averias_usb';
  // The stretches are counted on the recordings without the server's own breaks.
  const referencia = await crearReferencia('corvalo_averias_usb_ref');
  let master = await crearSumidero(nombre, { referencia });
  const usuario = path.join(entorno.tmp, 'dj-perdida');
  await sembrarSesion(usuario, {
    listaLive: lista, modoMaster: 'lista', indiceLiveActual: -1, dispositivoMaster: master.id,
    configLive: { fadeSegundos: 5, pausaSegundos: 0 },
  });
  const v = await abrirConSalida(usuario, master);
  const detalle = () => finDeErrores(v.errores);
  try {
    await registrarAvisos(v);
    const desde = master.marca();
    await v.evaluar(() => document.getElementById('btnPlay').click());
    await master.esperar((m) => {
      const tr = tramosDeSonido(m);
      return tr.length === 1 && segundos(master, m) - tr[0].inicio > 2;
    }, { desde, plazo: 20000, detalle });

    // The interface is pulled out while the first entry plays.
    await master.quitar();
    const [aviso] = await esperarQue(async () => {
      const a = await avisos(v);
      return a.length > 0 && a;
    }, { plazo: 10000, descripcion: 'el aviso de la salida perdida' });
    assert.match(aviso, /^Se perdió la salida MASTER/);

    // Plugged in again: the same sink, the same id. Over the next seconds the list stays where it
    // was: nothing sounds, no other notice, nothing marked played.
    master = await crearSumidero(nombre, { referencia });
    const vuelta = master.marca();
    await master.esperar((m) => segundos(master, m) > 3, { desde: vuelta, plazo: 10000, detalle });
    assert.deepEqual(tramosDeSonido(master.desde(vuelta)), []);
    assert.equal((await avisos(v)).length, 1, JSON.stringify(await avisos(v)));
    const quieta = await pantalla(v);
    assert.deepEqual({ titulo: quieta.titulo, play: quieta.play, alAire: quieta.alAire, tocadas: quieta.tocadas },
      { titulo: 'Tema1', play: '▶', alAire: [0], tocadas: [] });
    assert.equal((await v.sesion()).indiceLiveActual, 0);

    // Play sounds the entry that was on air.
    const play = master.marca();
    await v.evaluar(() => document.getElementById('btnPlay').click());
    const tramo = await master.esperar((m) => {
      const tr = tramosDeSonido(m);
      return tr.length === 1 && segundos(master, m) - tr[0].inicio > 1 && tr[0];
    }, { desde: play, plazo: 20000, detalle });
    assert.equal(tonoDe(master, master.desde(play), tramo, FRECUENCIAS), 440);
    assert.equal((await pantalla(v)).play, '⏸');
  } finally {
    await v.cerrar();
    await master.quitar();
    await referencia.quitar();
  }
});

test('un archivo roto y uno desaparecido en la lista se pasan de largo con su aviso y cuestan una sola pausa', async (t) => {
  if (sinServidor(t)) return;
  const PAUSA_S = 3;
  const carpeta = path.join(entorno.tmp, 'rotos');
  const [uno, tres] = await tonos(carpeta, [{ nombre: 'Uno', segundos: 1.5, hz: 440 }, { nombre: 'Tres', segundos: 1.5, hz: 880 }]);
  const roto = path.join(carpeta, 'Roto.wav');
  await fs.writeFile(roto, 'esto no es un archivo de audio\n'.repeat(200));
  const falta = path.join(carpeta, 'Falta.wav');
  // The stretches and the gap between them are measured without the server's own breaks; the
  // pause itself is far longer than any of those and stays.
  const referencia = await crearReferencia('corvalo_averias_rotos_ref');
  const master = await crearSumidero('corvalo_averias_rotos', { referencia });
  const usuario = path.join(entorno.tmp, 'dj-rotos');
  await sembrarSesion(usuario, {
    listaLive: [uno, entrada(roto, 'Roto', 180), entrada(falta, 'Falta', 180), tres], modoMaster: 'lista',
    indiceLiveActual: -1, dispositivoMaster: master.id, configLive: { fadeSegundos: 5, pausaSegundos: PAUSA_S },
  });
  const v = await abrirConSalida(usuario, master);
  try {
    await registrarAvisos(v);
    const desde = master.marca();
    await v.evaluar(() => document.getElementById('btnPlay').click());
    const tramos = await master.esperar((m) => {
      const tr = tramosDeSonido(m);
      return tr.length === 2 && segundos(master, m) - tr[1].inicio > 1 && tr;
    }, { desde, plazo: 30000, detalle: () => finDeErrores(v.errores) });
    const m = master.desde(desde);
    assert.deepEqual(tramos.map((tr) => tonoDe(master, m, tr, [440, 880])), [440, 880]);
    const hueco = tramos[1].inicio - tramos[0].fin;
    t.diagnostic(`de Uno a Tres: ${hueco.toFixed(3)} s con una pausa de ${PAUSA_S} s`);
    // One pause, the poll period, the failed loads and the next one, with room for a busy machine;
    // two pauses would be at least twice the pause.
    assert.ok(hueco >= PAUSA_S - 0.03 && hueco < 2 * PAUSA_S - 0.2, `de Uno a Tres: ${hueco.toFixed(3)} s`);
    const a = await avisos(v);
    assert.equal(a.length, 2, JSON.stringify(a));
    assert.match(a[0], /^No se pudo reproducir este archivo en MASTER\.\n\nNo se pudo decodificar el archivo de audio: /);
    assert.equal(a[1], `No se pudo reproducir este archivo en MASTER.\n\nEl archivo no existe: ${falta}`);
    await v.esperar(() => document.querySelector('#tandaTracks .tanda-row[data-tanda-index="3"]')?.classList.contains('played'), { plazo: 10000 });
    const fin = await pantalla(v);
    assert.deepEqual(fin.tocadas.filter((i) => i === 0 || i === 3), [0, 3]);
  } finally {
    await v.cerrar();
    await master.quitar();
    await referencia.quitar();
  }
});

test('un doble clic en la × de una fila LIVE quita una sola entrada y no pone nada al aire', async (t) => {
  if (sinServidor(t)) return;
  const FRECUENCIAS = [440, 550, 660, 770, 880, 990];
  const lista = await tonos(path.join(entorno.tmp, 'quitar'), FRECUENCIAS.map((hz, i) => ({ nombre: `Tema${i + 1}`, segundos: i === 0 ? 60 : 2, hz })));
  // "Without a break" is judged on the recording without the server's own breaks.
  const referencia = await crearReferencia('corvalo_averias_quitar_ref');
  const master = await crearSumidero('corvalo_averias_quitar', { referencia });
  const usuario = path.join(entorno.tmp, 'dj-quitar');
  // Tandas mode, the entries in one block.
  const bloque = { id: 'b-1', color: '#285a85', nombre: 'Tanda' };
  await sembrarSesion(usuario, {
    listaLive: lista.map((e) => ({ ...e, bloqueMaster: bloque.id })), modoMaster: 'tandas', bloquesMaster: [bloque],
    bloqueElegido: bloque.id, indiceLiveActual: -1, dispositivoMaster: master.id,
  });
  const v = await abrirConSalida(usuario, master);
  const detalle = () => finDeErrores(v.errores);
  try {
    await registrarAvisos(v);
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 6);
    // A click on the MASTER title, after the double click, is handled after both of its clicks.
    await v.evaluar(() => {
      window.__marcas = 0;
      document.getElementById('currentTitle').addEventListener('click', () => { window.__marcas += 1; });
    });
    let marcas = 0;
    const dobleClicEnQuitar = async () => {
      await v.clic('#tandaTracks .tanda-row[data-tanda-index="1"] .tanda-remove', { veces: 2, fx: 0.5 });
      await v.clic('#currentTitle', { fx: 0.5 });
      marcas += 1;
      await v.esperar((n) => window.__marcas >= n, { args: [marcas] });
    };
    // Nothing on air: a double click on the second row's × removes that row only.
    await dobleClicEnQuitar();
    let vista = await pantalla(v);
    assert.deepEqual(vista.filas, ['Tema1', 'Tema3', 'Tema4', 'Tema5', 'Tema6']);
    assert.deepEqual(vista.alAire, []);
    assert.equal(vista.titulo, 'Ningún tema al aire');

    // With the first entry on air, a double click on the × of the row under it removes that row
    // only, and the room's track goes on.
    const desde = master.marca();
    await v.evaluar(() => document.getElementById('btnPlay').click());
    await master.esperar((m) => {
      const tr = tramosDeSonido(m);
      return tr.length === 1 && segundos(master, m) - tr[0].inicio > 1;
    }, { desde, plazo: 20000, detalle });
    await v.esperar(() => document.querySelector('#tandaTracks .tanda-row.on-air .tanda-fade') !== null);
    for (const quedan of [['Tema1', 'Tema4', 'Tema5', 'Tema6'], ['Tema1', 'Tema5', 'Tema6']]) {
      const antes = master.marca();
      await dobleClicEnQuitar();
      // Two seconds of sound after the double click: still the first entry, without a break.
      await master.esperar((m) => segundos(master, m) > 2, { desde: antes, plazo: 10000, detalle });
      const m = master.desde(antes);
      const tr = tramosDeSonido(m);
      assert.equal(tr.length, 1, JSON.stringify(tr));
      assert.equal(tonoDe(master, m, tr[0], FRECUENCIAS), 440);
      vista = await pantalla(v);
      assert.deepEqual({ filas: vista.filas, alAire: vista.alAire, titulo: vista.titulo },
        { filas: quedan, alAire: [0], titulo: 'Tema1' });
    }
    assert.deepEqual(await avisos(v), []);
  } finally {
    await v.cerrar();
    await master.quitar();
    await referencia.quitar();
  }
});

// The web process of the window's page: a child of the program.
async function procesoDeLaPagina(pid) {
  const { stdout } = await ejecutar('pgrep', ['-P', String(pid), '-f', 'WebKitWebProcess']).catch(() => ({ stdout: '' }));
  return stdout.split('\n').filter(Boolean).map(Number)[0] ?? null;
}

test('una caída del proceso de la página mientras MASTER suena: la página vuelve, retoma el tema y la lista sigue', async (t) => {
  if (sinServidor(t)) return;
  const FRECUENCIAS = [440, 660, 880];
  const lista = await tonos(path.join(entorno.tmp, 'caida'), [
    { nombre: 'Uno', segundos: 12, hz: 440 }, { nombre: 'Dos', segundos: 2, hz: 660 }, { nombre: 'Tres', segundos: 2, hz: 880 },
  ]);
  // The stretches and the first one's length are measured without the server's own breaks.
  const referencia = await crearReferencia('corvalo_averias_caida_ref');
  const master = await crearSumidero('corvalo_averias_caida', { referencia });
  const usuario = path.join(entorno.tmp, 'dj-caida');
  await sembrarSesion(usuario, {
    listaLive: lista, modoMaster: 'lista', indiceLiveActual: -1, dispositivoMaster: master.id,
    configLive: { fadeSegundos: 5, pausaSegundos: 0.5 },
  });
  const v = await abrirConSalida(usuario, master);
  const detalle = () => finDeErrores(v.errores);
  try {
    const desde = master.marca();
    await v.evaluar(() => document.getElementById('btnPlay').click());
    await master.esperar((m) => {
      const tr = tramosDeSonido(m);
      return tr.length === 1 && segundos(master, m) - tr[0].inicio > 3;
    }, { desde, plazo: 20000, detalle });
    // The periodic save has the first entry as current.
    await v.esperar(() => JSON.parse(localStorage.getItem('corvalo2.sesion.v1') ?? '{}').indiceLiveActual === 0);

    const web = await procesoDeLaPagina(v.proceso.pid);
    assert.ok(web, 'el proceso de la página');
    process.kill(web, 'SIGKILL');
    await esperarQue(() => v.errores.includes('se vuelve a cargar'), { plazo: 10000, descripcion: 'que el programa recargue la página' });
    await v.esperarArranque();

    // The reloaded page shows the first entry on air and playing, without a word to the room.
    await v.esperar(() => document.getElementById('currentTitle').textContent === 'Uno'
      && document.getElementById('btnPlay').textContent === '⏸'
      && document.querySelector('#tandaTracks .tanda-row.on-air')?.dataset.tandaIndex === '0', { plazo: 10000 });

    const tramos = await master.esperar((m) => {
      const tr = tramosDeSonido(m);
      return tr.length === 3 && segundos(master, m) - tr[2].inicio > 1 && tr;
    }, { desde, plazo: 30000, detalle });
    const m = master.desde(desde);
    assert.deepEqual(tramos.map((tr) => tonoDe(master, m, tr, FRECUENCIAS)), FRECUENCIAS);
    assert.ok(Math.abs(tramos[0].fin - tramos[0].inicio - 12) < 0.15, `Uno sonó ${tramos[0].fin - tramos[0].inicio} s`);
    await v.esperar(() => [...document.querySelectorAll('#tandaTracks .tanda-row.played')].length === 3, { plazo: 10000 });
    // No notice was shown: it would still be open, as notices do not wait.
    await assert.rejects(v.esperarDialogo('^Corvalo 2$', { plazo: 1000 }));
  } finally {
    await v.cerrar();
    await master.quitar();
    await referencia.quitar();
  }
});

test('un null en la lista LIVE o en los bloques guardados: se deja fuera, la biblioteca se lee y se sigue guardando', async (t) => {
  if (sinServidor(t)) return;
  const musica = path.join(entorno.tmp, 'biblioteca-null');
  const [uno, dos] = await tonos(musica, [{ nombre: 'Uno', segundos: 1, hz: 440 }, { nombre: 'Dos', segundos: 1, hz: 660 }]);
  const usuario = path.join(entorno.tmp, 'dj-null');
  const bloque = { id: 'b-1', color: '#285a85', nombre: 'Primera' };
  await sembrarSesion(usuario, {
    listaLive: [{ ...uno, bloqueMaster: 'b-1' }, null, 7, { ...dos, bloqueMaster: 'b-1' }], bloquesMaster: [null, bloque],
    indiceLiveActual: 3, posicionMaster: 0.5, volumenMaster: 40, carpetaBiblioteca: musica, futura: { sigue: true },
  }, { carpetas: [musica] });
  const v = await abrirVentana({ usuario });
  try {
    // The library is scanned, the list restored without the elements that are not entries, its
    // current entry followed.
    await v.esperar(() => document.querySelectorAll('#tracks .track-row').length === 2, { plazo: 20000 });
    const vista = await pantalla(v);
    assert.deepEqual({ filas: vista.filas, alAire: vista.alAire, titulo: vista.titulo }, { filas: ['Uno', 'Dos'], alAire: [1], titulo: 'Dos' });
    // A change of the volume is saved.
    await v.evaluar(() => {
      const e = document.getElementById('volume');
      e.value = '55';
      e.dispatchEvent(new Event('input'));
    });
    const guardada = await esperarQue(async () => {
      const s = await v.sesion();
      return s?.volumenMaster === 55 && s;
    }, { plazo: 5000, descripcion: 'la sesión guardada con el volumen nuevo' });
    assert.deepEqual(guardada.listaLive.map((e) => e.nombre), ['Uno', 'Dos']);
    assert.deepEqual(guardada.bloquesMaster, [bloque]);
    assert.equal(guardada.indiceLiveActual, 1);
    assert.deepEqual(guardada.futura, { sigue: true });
    assert.deepEqual(v.consola.filter((l) => l.tipo === 'pageerror'), []);
  } finally {
    await v.cerrar();
  }
});
