// The saved session in a real Chromium: the first record, repaired values, keys of other versions
// carried along, the restore of the current entry, the guard that keeps a half-restored page from
// writing over the stored record while a scan is held, a stored folder that is gone, and the DJ
// starting an entry while the restore is still scanning.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { CLAVE_SESION, prepararEntorno } from './entorno.js';

const ejecutar = promisify(execFile);

async function codificar(destino, segundos) {
  await ejecutar('ffmpeg', ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi',
    '-i', `sine=frequency=440:sample_rate=44100:duration=${segundos}`, '-c:a', 'pcm_s16le', destino]);
}

const entorno = prepararEntorno({
  fixture: async (dir) => {
    await fs.mkdir(path.join(dir, 'musica'));
    await fs.mkdir(path.join(dir, 'cortinas'));
    await codificar(path.join(dir, 'musica', 'Alfa.wav'), 2);
    await codificar(path.join(dir, 'musica', 'Bravo.wav'), 3);
    await codificar(path.join(dir, 'cortinas', 'Cortina.wav'), 1);
  },
});

const ruta = (...partes) => path.join(entorno.fixture, ...partes);

function entrada(nombre, extra = {}) {
  return {
    nombre, archivo: `${nombre}.wav`, ruta: ruta('musica', `${nombre}.wav`), extension: 'wav', duracion: null, valido: true, ...extra,
  };
}

function guardada(pagina) {
  return pagina.evaluate((clave) => JSON.parse(localStorage.getItem(clave) ?? 'null'), CLAVE_SESION);
}

function textoGuardado(pagina) {
  return pagina.evaluate((clave) => localStorage.getItem(clave), CLAVE_SESION);
}

// The stored sessions of these tests carry no save time: its appearance marks the run's first save,
// which comes at the end of the restore.
async function esperarRestauracion(pagina) {
  await pagina.waitForFunction((clave) => typeof JSON.parse(localStorage.getItem(clave) ?? 'null')?.guardadaEn === 'string',
    CLAVE_SESION, { timeout: 15000 });
}

// Counts the page's reads of the session key: every save reads the stored record first, even one
// that the guard then skips, so the count tells that saves were attempted.
function contarLecturas() {
  const original = Storage.prototype.getItem;
  window.__lecturasSesion = 0;
  Storage.prototype.getItem = function getItem(clave) {
    if (clave === 'corvalo2.sesion.v1') window.__lecturasSesion += 1;
    return original.call(this, clave);
  };
}

// Holds every listing of one folder, from the page's first script on, until the test lets it go.
function retenerAlIniciar(carpeta) {
  return `(() => {
    window.__soltarListado = [];
    const instalar = () => window.__prueba.interceptores.set('plugin:fs|read_dir', (args, seguir) => {
      if (args.path !== ${JSON.stringify(carpeta)}) return seguir();
      return new Promise((resolver) => window.__soltarListado.push(() => resolver(seguir())));
    });
    instalar();
  })();`;
}

async function soltarListado(pagina) {
  await pagina.waitForFunction(() => window.__soltarListado?.length > 0, null, { timeout: 10000 });
  await pagina.evaluate(() => {
    window.__prueba.interceptores.delete('plugin:fs|read_dir');
    for (const soltar of window.__soltarListado.splice(0)) soltar();
  });
}

describe('primer arranque', () => {
  test('el primer dibujo de LIVE guarda el registro; tras las salidas se suman volúmenes y dispositivos', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await pagina.waitForFunction((clave) => JSON.parse(localStorage.getItem(clave) ?? 'null')?.volumenCue !== undefined,
      CLAVE_SESION, { timeout: 15000 });
    const registro = await guardada(pagina);
    assert.match(registro.guardadaEn, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.deepEqual({ ...registro, guardadaEn: undefined, dispositivoMaster: undefined, dispositivoCue: undefined }, {
      carpetaBiblioteca: null,
      carpetaCortinas: null,
      divisionBiblioteca: 62,
      vistaListados: 'lista',
      listaLive: [],
      modoMaster: 'tandas',
      bloquesMaster: registro.bloquesMaster,
      bloqueElegido: registro.bloqueElegido,
      indiceLiveActual: -1,
      posicionMaster: 0,
      guardadaEn: undefined,
      volumenMaster: 80,
      volumenCue: 65,
      dispositivoMaster: undefined,
      dispositivoCue: undefined,
    });
    assert.ok(Array.isArray(registro.bloquesMaster));
    if (entorno.servidor.audioActivo) {
      assert.match(registro.dispositivoMaster, /^pulse:/);
      assert.match(registro.dispositivoCue, /^pulse:/);
    }
    await cerrar();
  });

  test('un registro ilegible avisa y el primer guardado lo reemplaza', async () => {
    const { pagina, consola, cerrar } = await entorno.abrirPagina({ sesion: '{no es json' });
    await esperarRestauracion(pagina);
    assert.ok(consola.some((m) => m.tipo === 'warning' && m.texto.startsWith('No se pudo leer la sesión guardada:')));
    assert.equal((await guardada(pagina)).indiceLiveActual, -1);
    await cerrar();
  });
});

describe('valores guardados', () => {
  test('se reparan al restaurar y las claves ajenas sobreviven a los guardados', async () => {
    const sesion = {
      configLive: { fadeSegundos: 0, pausaSegundos: 25 },
      modoMaster: 'Lista',
      vistaListados: 'ARBOL',
      listaLive: [entrada('Alfa'), entrada('Bravo'), entrada('Alfa')],
      indiceLiveActual: 3,
      posicionMaster: -4,
      divisionBiblioteca: 90,
      volumenMaster: 33,
      volumenCue: 'fuerte',
      temaVisual: 'claro',
      deOtraVersion: { conservar: [1, 'dos'] },
    };
    const { pagina, cerrar } = await entorno.abrirPagina({ sesion });
    await esperarRestauracion(pagina);
    const vista = await pagina.evaluate(() => ({
      fade: document.getElementById('configFadeSegundos')?.value,
      pausa: document.getElementById('configPausaSegundos')?.value,
      volumen: document.getElementById('volume').value,
      volumenCue: document.getElementById('cueVolume').value,
      tema: document.documentElement.dataset.theme,
      titulo: document.getElementById('currentTitle').textContent,
      altura: document.getElementById('libraryStack').style.getPropertyValue('--music-pane-height'),
    }));
    assert.deepEqual(vista, {
      fade: '5', pausa: '10', volumen: '33', volumenCue: '65', tema: 'claro', titulo: 'Ningún tema al aire', altura: '75%',
    });
    // Two more periodic saves, each merged into the last one.
    for (let i = 0; i < 2; i += 1) {
      const antes = (await guardada(pagina)).guardadaEn;
      await pagina.waitForFunction(([clave, t]) => JSON.parse(localStorage.getItem(clave)).guardadaEn !== t, [CLAVE_SESION, antes]);
    }
    const registro = await guardada(pagina);
    assert.deepEqual(registro.deOtraVersion, { conservar: [1, 'dos'] });
    assert.deepEqual(registro.configLive, { fadeSegundos: 0, pausaSegundos: 25 });
    assert.equal(registro.modoMaster, 'tandas');
    assert.equal(registro.vistaListados, 'lista');
    assert.equal(registro.indiceLiveActual, -1);
    assert.equal(registro.posicionMaster, 0);
    assert.equal(registro.divisionBiblioteca, 75);
    assert.equal(registro.volumenMaster, 33);
    assert.equal(registro.listaLive.length, 3);
    await cerrar();
  });
});

describe('entrada actual', () => {
  test('se muestra detenida en su posición, y su fila de la biblioteca queda marcada tras el recorrido', async () => {
    const sesion = {
      carpetaBiblioteca: ruta('musica'),
      listaLive: [entrada('Alfa'), entrada('Bravo', { duracion: 120 })],
      indiceLiveActual: 1,
      posicionMaster: 30.6,
    };
    const { pagina, cerrar } = await entorno.abrirPagina({ sesion });
    await esperarRestauracion(pagina);
    const vista = await pagina.evaluate(() => ({
      titulo: document.getElementById('currentTitle').textContent,
      subtitulo: document.getElementById('currentArtist').textContent,
      tiempo: document.getElementById('currentTime').textContent,
      total: document.getElementById('totalTime').textContent,
      progreso: Number(document.getElementById('progress').value),
      play: document.getElementById('btnPlay').textContent,
      sonando: [...document.querySelectorAll('#tracks .track-row.playing')].map((f) => f.dataset.path),
    }));
    assert.deepEqual(vista, {
      titulo: 'Bravo', subtitulo: 'Bravo.wav', tiempo: '00:30', total: '02:00', progreso: 26, play: '▶', sonando: [ruta('musica', 'Bravo.wav')],
    });
    const registro = await guardada(pagina);
    assert.equal(registro.indiceLiveActual, 1);
    assert.equal(registro.posicionMaster, 30.6);
    assert.equal(await pagina.evaluate(() => window.__prueba.llamadas.some((l) => l.comando === 'audio_cargar_reproducir')), false);
    await cerrar();
  });
});

describe('restauración en curso', () => {
  test('mientras recorre una carpeta no se guarda nada; al terminar queda lo restaurado y el volumen movido', async () => {
    const sesion = {
      carpetaBiblioteca: ruta('musica'),
      carpetaCortinas: ruta('cortinas'),
      listaLive: [entrada('Alfa')],
      indiceLiveActual: 0,
      volumenMaster: 70,
      deOtraVersion: 'sí',
    };
    const { pagina, cerrar } = await entorno.abrirPagina({
      sesion, antes: `${contarLecturas.toString()}; contarLecturas(); ${retenerAlIniciar(ruta('musica'))}`,
    });
    const guardadoAntes = await textoGuardado(pagina);
    await pagina.waitForFunction(() => window.__soltarListado.length > 0, null, { timeout: 10000 });
    // The DJ moves the MASTER volume meanwhile, and periodic saves come and go.
    await pagina.evaluate(() => {
      const volumen = document.getElementById('volume');
      volumen.value = '41';
      volumen.dispatchEvent(new Event('input', { bubbles: true }));
    });
    const lecturas = await pagina.evaluate(() => window.__lecturasSesion);
    await pagina.waitForFunction((n) => window.__lecturasSesion >= n + 3, lecturas, { timeout: 10000 });
    assert.equal(await textoGuardado(pagina), guardadoAntes);

    await soltarListado(pagina);
    await pagina.waitForFunction((clave) => {
      const r = JSON.parse(localStorage.getItem(clave) ?? 'null');
      return r?.volumenMaster === 41 && r?.carpetaCortinas !== undefined;
    }, CLAVE_SESION, { timeout: 15000 });
    const registro = await guardada(pagina);
    assert.equal(registro.carpetaBiblioteca, ruta('musica'));
    assert.equal(registro.carpetaCortinas, ruta('cortinas'));
    assert.equal(registro.indiceLiveActual, 0);
    assert.equal(registro.deOtraVersion, 'sí');
    assert.deepEqual(registro.listaLive.map((e) => e.nombre), ['Alfa']);
    await cerrar();
  });

  test('si el DJ arranca otra entrada mientras recorre, la restauración no la pisa', async (t) => {
    if (!entorno.servidor.audioActivo) {
      t.skip('sin servidor de audio de prueba MASTER no puede arrancar');
      return;
    }
    const sesion = {
      carpetaBiblioteca: ruta('musica'),
      listaLive: [entrada('Alfa'), entrada('Bravo')],
      indiceLiveActual: 1,
      posicionMaster: 1.5,
      modoMaster: 'lista',
    };
    const { pagina, cerrar } = await entorno.abrirPagina({ sesion, antes: retenerAlIniciar(ruta('musica')) });
    await pagina.waitForFunction(() => window.__soltarListado.length > 0, null, { timeout: 10000 });
    await pagina.waitForFunction(() => document.getElementById('currentTitle').textContent === 'Bravo');
    // The DJ has an output chosen and starts the first entry with a double click.
    await pagina.evaluate(() => {
      const select = document.getElementById('masterDevice');
      const opcion = document.createElement('option');
      opcion.value = 'pulse:corvalo_prueba_s16';
      opcion.textContent = 'Prueba';
      select.appendChild(opcion);
      select.value = opcion.value;
    });
    await pagina.dblclick('#tandaTracks .tanda-row >> nth=0');
    await pagina.waitForFunction(() => window.__prueba.llamadas.some((l) => l.comando === 'audio_cargar_reproducir'), null, { timeout: 10000 });
    await pagina.waitForFunction(() => document.getElementById('currentTitle').textContent === 'Alfa', null, { timeout: 10000 });

    await soltarListado(pagina);
    await esperarRestauracion(pagina);
    assert.equal(await pagina.textContent('#currentTitle'), 'Alfa');
    const carga = await pagina.evaluate(() => window.__prueba.llamadas.filter((l) => l.comando === 'audio_cargar_reproducir'));
    assert.equal(carga.length, 1);
    assert.equal(carga[0].args.ruta, ruta('musica', 'Alfa.wav'));
    assert.equal((await guardada(pagina)).indiceLiveActual, 0);
    await pagina.evaluate(() => window.__CORVALO__.invocar('audio_detener', { reproductor: 'master' })).catch(() => {});
    await cerrar();
  });

  test('una carpeta guardada que ya no existe se informa en su panel y queda en el registro', async () => {
    const sesion = { carpetaBiblioteca: ruta('borrada'), carpetaCortinas: ruta('tampoco') };
    const { pagina, consola, cerrar } = await entorno.abrirPagina({ sesion });
    await esperarRestauracion(pagina);
    const vista = await pagina.evaluate(() => ({
      biblioteca: document.querySelector('#tracks h3')?.textContent,
      motivo: document.querySelector('#tracks p')?.textContent ?? '',
      cortinas: document.querySelector('#curtainTracks h3')?.textContent,
      recarga: document.getElementById('btnRefreshLibrary').disabled,
    }));
    assert.equal(vista.biblioteca, 'No se pudo recuperar Biblioteca');
    assert.equal(vista.cortinas, 'No se pudo recuperar Cortinas');
    assert.ok(vista.motivo.length > 0);
    assert.equal(vista.recarga, false);
    assert.ok(consola.some((m) => m.tipo === 'warning' && m.texto.startsWith('La última carpeta de Biblioteca no está disponible:')));
    assert.ok(consola.some((m) => m.tipo === 'warning' && m.texto.startsWith('La última carpeta de Cortinas no está disponible:')));
    const antes = (await guardada(pagina)).guardadaEn;
    await pagina.waitForFunction(([clave, t]) => JSON.parse(localStorage.getItem(clave)).guardadaEn !== t, [CLAVE_SESION, antes]);
    const registro = await guardada(pagina);
    assert.equal(registro.carpetaBiblioteca, ruta('borrada'));
    assert.equal(registro.carpetaCortinas, ruta('tampoco'));
    await cerrar();
  });
});
