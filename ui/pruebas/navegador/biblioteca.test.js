// The library and cortinas panes in a real Chromium: the folder dialog through the bridge double, the
// walk over a fixture tree of real audio files encoded here, the sort, the rows, the search, the
// durations measured by the media element, refresh, overlapping scans, failures and the splitter.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { CLAVE_SESION, prepararEntorno } from './entorno.js';
import { codificar } from '../../../tests/ui/sonido.mjs';

// The library fixture: names that test the sort (digit runs, case, accents), extensions in upper
// case, files that are not audio, a name with markup characters, nested folders and a corrupt file.
const MUSICA = [
  ['Canción 10.mp3', 2], ['Canción 2.mp3', 2], ['a.mp3', 1], ['A.wav', 1], ['Árbol.flac', 1], ['arbol.ogg', 1],
  ['Tema.MP3', 1], ['.mp3', 1], ['Rock & <b>Roll "x" \'y\'.wav', 1],
  ['Sub/Zeta.m4a', 3], ['Sub/Hondo/Beta.aac', 2], ['Otra/Gamma.flac', 1],
];
const NO_AUDIO = ['notas.txt', 'sin punto', 'Sub/portada.jpg'];

const entorno = prepararEntorno({
  fixture: async (dir) => {
    const musica = path.join(dir, 'musica');
    await fs.mkdir(path.join(musica, 'Sub', 'Hondo'), { recursive: true });
    await fs.mkdir(path.join(musica, 'Otra'), { recursive: true });
    for (const [nombre, segundos] of MUSICA) {
      const formato = nombre.slice(nombre.lastIndexOf('.') + 1).toLowerCase();
      await codificar(path.join(musica, nombre), formato, segundos);
    }
    await codificar(path.join(musica, 'Otra', 'Sin soporte.m4a'), 'alac', 3);
    for (const nombre of NO_AUDIO) await fs.writeFile(path.join(musica, nombre), 'no es audio\n');
    await fs.writeFile(path.join(musica, 'roto.mp3'), Buffer.alloc(4096, 0x5a));
    await fs.mkdir(path.join(dir, 'cortinas'));
    await codificar(path.join(dir, 'cortinas', 'Cortina 1.wav'), 'wav', 1);
    await codificar(path.join(dir, 'cortinas', 'Cortina 2.ogg'), 'ogg', 1);
    await fs.mkdir(path.join(dir, 'vacia'));
    await fs.writeFile(path.join(dir, 'vacia', 'leeme.txt'), 'nada\n');
    // A long library: one short file under 1500 names, in 30 folders.
    await codificar(path.join(dir, 'modelo.wav'), 'wav', 1);
    for (let c = 0; c < 30; c += 1) {
      const sub = path.join(dir, 'grande', `Carpeta ${c + 1}`);
      await fs.mkdir(sub, { recursive: true });
      for (let i = 0; i < 50; i += 1) await fs.link(path.join(dir, 'modelo.wav'), path.join(sub, `Tema ${c * 50 + i + 1}.wav`));
    }
    await fs.mkdir(path.join(dir, 'otra'));
    await codificar(path.join(dir, 'otra', 'Solo.wav'), 'wav', 1);
  },
});

const AUDIO = new Set(['mp3', 'wav', 'flac', 'm4a', 'aac', 'ogg']);
const colacion = new Intl.Collator('es', { numeric: true, sensitivity: 'base' });

// What the page should list: the same depth-first walk over the same listing order, then the sort.
async function esperados(carpeta) {
  const lista = [];
  async function recorrer(dir) {
    for (const e of await fs.readdir(dir, { withFileTypes: true })) {
      if (e.isDirectory()) await recorrer(path.join(dir, e.name));
      else if (e.isFile()) {
        const punto = e.name.lastIndexOf('.');
        if (punto >= 0 && AUDIO.has(e.name.slice(punto + 1).toLowerCase())) {
          lista.push({ nombre: e.name.slice(0, punto), ruta: `${dir}/${e.name}` });
        }
      }
    }
  }
  await recorrer(carpeta);
  return lista.sort((a, b) => colacion.compare(a.nombre, b.nombre));
}

const carpeta = (nombre) => path.join(entorno.fixture, nombre);

function guardada(pagina) {
  return pagina.evaluate((clave) => JSON.parse(localStorage.getItem(clave) ?? 'null'), CLAVE_SESION);
}

function filas(pagina, contenedor = 'tracks') {
  return pagina.$$eval(`#${contenedor} .track-row`, (lista) => lista.map((f) => ({
    clase: f.className,
    indice: f.dataset.index,
    ruta: f.dataset.path,
    numero: f.querySelector('.track-number').textContent,
    titulo: f.querySelector('.track-title').textContent,
    tooltip: f.querySelector('.track-title').title,
    celdas: [...f.children].map((c) => c.className),
    orquesta: f.querySelector('.track-orchestra').textContent,
    anio: f.querySelector('.track-year').textContent,
    duracion: f.querySelector('.track-duration').textContent,
    idDuracion: f.querySelector('.track-duration').id,
    arrastrable: f.getAttribute('draggable'),
  })));
}

async function esperarDialogo(pagina) {
  await pagina.waitForFunction(() => window.__prueba.pendientes.length > 0, null, { timeout: 10000 });
}

// Opens a folder through the pane's button and answers the folder dialog with `ruta`.
async function elegir(pagina, boton, ruta) {
  await pagina.click(`#${boton}`);
  await esperarDialogo(pagina);
  return pagina.evaluate((r) => window.__prueba.responder(r), ruta);
}

async function esperarFilas(pagina, n, contenedor = 'tracks') {
  await pagina.waitForFunction(([c, total]) => document.querySelectorAll(`#${c} .track-row`).length === total,
    [contenedor, n], { timeout: 15000 });
}

async function esperarDuraciones(pagina, contenedor = 'tracks') {
  await pagina.waitForFunction((c) => {
    const celdas = [...document.querySelectorAll(`#${c} .track-duration`)];
    return celdas.length > 0 && celdas.every((d) => d.textContent !== '...');
  }, contenedor, { timeout: 60000 });
}

// Holds every listing of one folder until the test lets it go.
async function retenerListado(pagina, ruta) {
  await pagina.evaluate((r) => {
    window.__soltarListado = [];
    window.__prueba.interceptores.set('plugin:fs|read_dir', (args, seguir) => {
      if (args.path !== r) return seguir();
      return new Promise((resolver) => window.__soltarListado.push(() => {
        const respuesta = seguir();
        resolver(respuesta);
        return respuesta;
      }));
    });
  }, ruta);
}

// Lets the held listings go and resolves once their answers have reached the page and everything
// that they set going without a further request has run.
async function soltarListado(pagina) {
  await pagina.waitForFunction(() => window.__soltarListado?.length > 0, null, { timeout: 10000 });
  await pagina.evaluate(async () => {
    window.__prueba.interceptores.delete('plugin:fs|read_dir');
    await Promise.allSettled(window.__soltarListado.splice(0).map((soltar) => soltar()));
    await new Promise((r) => { setTimeout(r, 0); });
  });
}

// Console lines arrive from the browser asynchronously: wait, with a bound, until one is there.
async function esperarConsola(consola, condicion, plazoMs = 10000) {
  const limite = Date.now() + plazoMs;
  while (!consola.some(condicion)) {
    if (Date.now() > limite) assert.fail('la línea de consola esperada no llegó');
    await new Promise((r) => setTimeout(r, 20));
  }
}

describe('elegir y recorrer una carpeta', () => {
  test('el diálogo, el recorrido en profundidad, el orden, las filas y las duraciones de los seis formatos', async () => {
    const { pagina, consola, cerrar } = await entorno.abrirPagina();
    const inicial = await pagina.evaluate(() => ({
      biblioteca: document.querySelector('#tracks h3').textContent,
      conteo: document.getElementById('libraryCount').textContent,
      recarga: document.getElementById('btnRefreshLibrary').disabled,
    }));
    assert.deepEqual(inicial, { biblioteca: 'Tu biblioteca está vacía', conteo: '0 temas', recarga: true });

    const dialogo = await elegir(pagina, 'btnAddFolderEmpty', carpeta('musica'));
    assert.deepEqual(dialogo, {
      comando: 'plugin:dialog|open',
      args: { directory: true, recursive: true, multiple: false, title: 'Seleccionar carpeta de música' },
    });
    const lista = await esperados(carpeta('musica'));
    await esperarFilas(pagina, lista.length);

    const vistas = await filas(pagina);
    assert.equal(await pagina.textContent('#libraryCount'), `${lista.length} temas`);
    assert.deepEqual(vistas.map((f) => f.ruta), lista.map((t) => t.ruta));
    assert.deepEqual(vistas.map((f) => f.titulo), lista.map((t) => t.nombre));
    assert.deepEqual(vistas.map((f) => f.numero), lista.map((_, i) => String(i + 1)));
    for (const [i, f] of vistas.entries()) {
      assert.equal(f.indice, String(i));
      assert.equal(f.idDuracion, `duracion-${i}`);
      assert.equal(f.tooltip, f.titulo);
      assert.deepEqual([f.orquesta, f.anio, f.arrastrable], ['—', '—', 'false']);
      assert.deepEqual(f.celdas, ['track-number', 'track-title', 'track-orchestra', 'track-year', 'track-duration']);
    }
    const titulos = vistas.map((f) => f.titulo);
    // Digit runs as numbers; case and accents do not count, equal names keep the walk order.
    assert.ok(titulos.indexOf('Canción 2') < titulos.indexOf('Canción 10'));
    assert.ok(titulos.includes('Tema') && titulos.includes('') && titulos.includes('Zeta') && titulos.includes('Beta'));
    assert.ok(!titulos.some((t) => /notas|sin punto|portada/.test(t)));
    assert.ok(vistas.some((f) => f.ruta === `${carpeta('musica')}/Sub/Hondo/Beta.aac`));
    // A name with markup shows as text, in the cell and in its tooltip.
    const marcado = vistas.find((f) => f.titulo.startsWith('Rock'));
    assert.equal(marcado.titulo, 'Rock & <b>Roll "x" \'y\'');
    assert.equal(marcado.tooltip, marcado.titulo);
    assert.equal(await pagina.locator('#tracks b').count(), 0);

    assert.equal((await guardada(pagina)).carpetaBiblioteca, carpeta('musica'));
    assert.equal(await pagina.evaluate(() => document.getElementById('btnRefreshLibrary').disabled), false);
    assert.ok(consola.some((m) => m.texto === `Carpeta seleccionada: ${carpeta('musica')}`));
    assert.ok(consola.some((m) => m.texto === `${lista.length} archivos encontrados`));

    await esperarDuraciones(pagina);
    const medidas = await filas(pagina);
    const porNombre = Object.fromEntries(medidas.map((f) => [path.basename(f.ruta), f]));
    for (const [nombre, segundos] of MUSICA) {
      assert.equal(porNombre[path.basename(nombre)].duracion, `00:0${segundos}`, nombre);
      assert.ok(!porNombre[path.basename(nombre)].clase.includes('invalid'), nombre);
    }
    // The media element could not read it; the engine's own reading gave its length.
    assert.deepEqual([porNombre['Sin soporte.m4a'].duracion, porNombre['Sin soporte.m4a'].clase.includes('invalid')], ['00:03', false]);
    const respaldo = await pagina.evaluate(() => window.__prueba.llamadas
      .filter((l) => l.comando === 'obtener_duracion_audio').map((l) => l.args.ruta.split('/').pop()));
    // Ogg lengths are the engine's first (the web view of the program estimates them).
    assert.deepEqual(respaldo.sort(), ['roto.mp3', 'Sin soporte.m4a', 'arbol.ogg'].sort());
    assert.equal(porNombre['roto.mp3'].duracion, '⚠ Error');
    assert.match(porNombre['roto.mp3'].clase, /\binvalid\b/);
    assert.ok(consola.some((m) => m.tipo === 'warning' && m.texto.startsWith(`Archivo no reproducible: ${carpeta('musica')}/roto.mp3`)));
    assert.ok(consola.some((m) => m.texto === 'Leyendo duraciones con el motor de audio...'));
    await esperarConsola(consola, (m) => m.texto === 'Lectura de duraciones terminada');
    await cerrar();
  });

  test('una carpeta sin audio y las cortinas vacías', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await elegir(pagina, 'btnAddFolder', carpeta('vacia'));
    await pagina.waitForFunction(() => document.querySelector('#tracks h3')?.textContent === 'No encontramos música');
    assert.equal(await pagina.textContent('#tracks p'), 'No hay archivos de audio compatibles.');
    assert.equal(await pagina.textContent('#libraryCount'), '0 temas');

    await elegir(pagina, 'btnAddCurtainsFolder', carpeta('vacia'));
    await pagina.waitForSelector('#btnAddCurtainsFolderEmptyDynamic');
    assert.equal(await pagina.textContent('#curtainTracks h3'), 'Sin cortinas musicales');
    assert.equal(await pagina.textContent('#curtainsCount'), '0 cortinas');
    // The pane's own button picks a folder again.
    const dialogo = await elegir(pagina, 'btnAddCurtainsFolderEmptyDynamic', carpeta('cortinas'));
    assert.equal(dialogo.args.title, 'Seleccionar carpeta de cortinas musicales');
    await esperarFilas(pagina, 2, 'curtainTracks');
    const cortinas = await filas(pagina, 'curtainTracks');
    assert.deepEqual(cortinas.map((f) => [f.titulo, f.idDuracion]), [['Cortina 1', 'cortina-duracion-0'], ['Cortina 2', 'cortina-duracion-1']]);
    assert.ok(cortinas.every((f) => f.clase.startsWith('track-row curtain-row')));
    await esperarDuraciones(pagina, 'curtainTracks');
    assert.deepEqual((await filas(pagina, 'curtainTracks')).map((f) => f.duracion), ['00:01', '00:01']);
    assert.equal((await guardada(pagina)).carpetaCortinas, carpeta('cortinas'));
    await cerrar();
  });

  test('un diálogo cancelado no hace nada; una carpeta ilegible lo dice y deja la anterior', async () => {
    const { pagina, consola, cerrar } = await entorno.abrirPagina();
    await elegir(pagina, 'btnAddFolder', null);
    assert.equal(await pagina.textContent('#tracks h3'), 'Tu biblioteca está vacía');

    await elegir(pagina, 'btnAddFolder', carpeta('otra'));
    await esperarFilas(pagina, 1);
    await elegir(pagina, 'btnAddFolder', carpeta('no-existe'));
    await esperarDialogo(pagina);
    const aviso = await pagina.evaluate(() => window.__prueba.responder(undefined));
    assert.equal(aviso.args.kind, 'info');
    assert.match(aviso.args.message, /^No se pudo leer la carpeta\.\n\n.+/);
    assert.ok(consola.some((m) => m.tipo === 'error' && m.texto.startsWith('Error leyendo biblioteca:')));
    assert.equal((await guardada(pagina)).carpetaBiblioteca, carpeta('otra'));
    // The refresh button still rescans the previous folder.
    await pagina.click('#btnRefreshLibrary');
    await esperarFilas(pagina, 1);
    assert.equal((await filas(pagina))[0].titulo, 'Solo');
    await cerrar();
  });

  test('dos elecciones que se pisan: gana la última', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await retenerListado(pagina, carpeta('musica'));
    await elegir(pagina, 'btnAddFolder', carpeta('musica'));
    await pagina.waitForFunction(() => document.querySelector('#tracks h3')?.textContent === 'Analizando biblioteca...');
    await elegir(pagina, 'btnAddFolder', carpeta('otra'));
    await esperarFilas(pagina, 1);
    await soltarListado(pagina);
    // The overtaken scan stopped at its first answer: it listed none of the music folder's
    // sub-folders and drew nothing.
    const listadas = await pagina.evaluate(() => window.__prueba.llamadas
      .filter((l) => l.comando === 'plugin:fs|read_dir').map((l) => l.args.path));
    assert.deepEqual(listadas.filter((r) => r.startsWith(`${carpeta('musica')}/`)), []);
    assert.deepEqual((await filas(pagina)).map((f) => f.titulo), ['Solo']);
    assert.equal((await guardada(pagina)).carpetaBiblioteca, carpeta('otra'));
    await cerrar();
  });
});

describe('búsqueda', () => {
  const casos = [
    { texto: 'canción', titulos: ['Canción 2', 'Canción 10'] },
    { texto: '  CANCIÓN 1 ', titulos: ['Canción 10'] },
    { texto: 'cancion', titulos: [] },
    { texto: 'árbol', titulos: ['Árbol'] },
    { texto: '<b>', titulos: ['Rock & <b>Roll "x" \'y\''] },
    { texto: '', todos: true },
  ];
  test('por nombre, sin distinguir mayúsculas, con los números de la lista entera', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await elegir(pagina, 'btnAddFolder', carpeta('musica'));
    const lista = await esperados(carpeta('musica'));
    await esperarFilas(pagina, lista.length);
    for (const caso of casos) {
      await pagina.fill('#searchMusic', caso.texto);
      const vistas = await filas(pagina);
      if (caso.todos) {
        assert.equal(vistas.length, lista.length);
        continue;
      }
      assert.deepEqual(vistas.map((f) => f.titulo), caso.titulos, caso.texto);
      for (const f of vistas) assert.equal(f.numero, String(lista.findIndex((t) => t.ruta === f.ruta) + 1));
      if (caso.titulos.length === 0) {
        assert.equal(await pagina.textContent('#tracks .empty-state'), 'No hay coincidencias.');
      }
    }
    assert.equal(await pagina.textContent('#libraryCount'), `${lista.length} temas`);
    await cerrar();
  });
});

describe('una biblioteca larga', () => {
  test('las filas a la vista se dibujan al desplazarse, y la búsqueda recorre la lista entera', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await elegir(pagina, 'btnAddFolder', carpeta('grande'));
    await pagina.waitForFunction(() => document.getElementById('libraryCount').textContent === '1500 temas', null, { timeout: 20000 });
    await pagina.waitForSelector('#tracks .track-row[data-index="0"]');
    const arriba = await pagina.evaluate(() => {
      const tracks = document.getElementById('tracks');
      return { filas: tracks.querySelectorAll('.track-row').length, alto: tracks.scrollHeight };
    });
    assert.ok(arriba.filas < 200, `filas dibujadas: ${arriba.filas}`);
    assert.equal(arriba.alto, 1500 * 34);
    // Scrolled to the end, the last rows are there, numbered by their place in the whole list.
    await pagina.evaluate(() => { document.getElementById('tracks').scrollTop = 1e6; });
    await pagina.waitForSelector('#tracks .track-row[data-index="1499"]');
    const ultima = pagina.locator('#tracks .track-row[data-index="1499"]');
    assert.equal(await ultima.locator('.track-number').textContent(), '1500');
    assert.equal(await ultima.locator('.track-title').textContent(), 'Tema 1500');
    assert.ok(await ultima.isVisible());
    // A click on a row drawn after the scroll selects it like any other.
    await pagina.click('#curtainsCount');
    await ultima.click();
    await pagina.waitForSelector('#tracks .track-row[data-index="1499"].selected');
    await pagina.fill('#searchMusic', 'tema 149');
    const halladas = await filas(pagina);
    assert.deepEqual(halladas.map((f) => f.titulo), ['Tema 149', ...Array.from({ length: 10 }, (_, i) => `Tema ${1490 + i}`)]);
    await cerrar();
  });
});

describe('filas', () => {
  test('clic elige, doble clic preescucha en CUE; un archivo roto no se preescucha ni se arrastra', async (t) => {
    if (!entorno.servidor.audioActivo) {
      t.skip('sin servidor de audio de prueba no hay salida CUE');
      return;
    }
    const { pagina, cerrar } = await entorno.abrirPagina();
    await elegir(pagina, 'btnAddCurtainsFolder', carpeta('cortinas'));
    await esperarFilas(pagina, 2, 'curtainTracks');
    await pagina.click('#curtainTracks .track-row[data-index="1"]');
    await pagina.click('#curtainTracks .track-row[data-index="0"]');
    assert.deepEqual((await filas(pagina, 'curtainTracks')).map((f) => f.clase.includes('selected')), [true, false]);

    await elegir(pagina, 'btnAddFolder', carpeta('musica'));
    const lista = await esperados(carpeta('musica'));
    await esperarFilas(pagina, lista.length);
    await pagina.click('#tracks .track-row[data-index="2"]');
    await pagina.waitForSelector('#tracks .track-row[data-index="2"].selected');
    assert.equal(await pagina.locator('#curtainTracks .selected').count(), 0);

    // The preview needs the CUE output, which the device listing picks at start-up.
    await pagina.waitForFunction(() => document.getElementById('cueDevice')?.value, null, { timeout: 15000 });
    await pagina.dblclick('#tracks .track-row[data-index="0"]');
    await pagina.waitForFunction(() => window.__prueba.llamadas.some((l) => l.comando === 'audio_cargar_reproducir'));
    const carga = await pagina.evaluate(() => window.__prueba.llamadas.find((l) => l.comando === 'audio_cargar_reproducir').args);
    assert.equal(carga.reproductor, 'cue');
    assert.equal(carga.ruta, lista[0].ruta);

    await esperarDuraciones(pagina);
    const roto = lista.findIndex((t) => t.ruta.endsWith('/roto.mp3'));
    const cargasAntes = await pagina.evaluate(() => window.__prueba.llamadas.filter((l) => l.comando === 'audio_cargar_reproducir').length);
    await pagina.dblclick(`#tracks .track-row[data-index="${roto}"]`);
    const fila = pagina.locator(`#tracks .track-row[data-index="${roto}"]`);
    const caja = await fila.boundingBox();
    await pagina.mouse.move(caja.x + 40, caja.y + caja.height / 2);
    await pagina.mouse.down();
    await pagina.mouse.move(caja.x + 300, caja.y + 200, { steps: 8 });
    const arrastrando = await pagina.evaluate(() => document.body.classList.contains('pointer-dragging'));
    await pagina.mouse.up();
    assert.equal(arrastrando, false);
    // A preview would have asked for the load by now: the double click's handler runs synchronously.
    await pagina.evaluate(() => new Promise((r) => setTimeout(r, 50)));
    const cargasDespues = await pagina.evaluate(() => window.__prueba.llamadas.filter((l) => l.comando === 'audio_cargar_reproducir').length);
    assert.equal(cargasDespues, cargasAntes);
    await cerrar();
  });
});

describe('recargar', () => {
  test('el botón gira mientras recorre y no guarda', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await elegir(pagina, 'btnAddFolder', carpeta('otra'));
    await esperarFilas(pagina, 1);
    const antes = (await guardada(pagina)).carpetaBiblioteca;
    await retenerListado(pagina, carpeta('otra'));
    await pagina.click('#btnRefreshLibrary');
    const girando = await pagina.evaluate(() => {
      const b = document.getElementById('btnRefreshLibrary');
      return { clase: b.classList.contains('refreshing'), deshabilitado: b.disabled, animacion: getComputedStyle(b).animationDuration };
    });
    assert.deepEqual(girando, { clase: true, deshabilitado: true, animacion: '0.8s' });
    await soltarListado(pagina);
    await pagina.waitForFunction(() => !document.getElementById('btnRefreshLibrary').classList.contains('refreshing'));
    assert.equal(await pagina.evaluate(() => document.getElementById('btnRefreshLibrary').disabled), false);
    await esperarFilas(pagina, 1);
    assert.equal((await guardada(pagina)).carpetaBiblioteca, antes);
    await cerrar();
  });
});

describe('divisor', () => {
  const casos = [[10, '25%'], [90, '75%'], [0, '62%'], ['nada', '62%'], [47.3, '47.3%'], [undefined, '62%']];
  for (const [guardado, esperado] of casos) {
    test(`división guardada ${JSON.stringify(guardado)} → ${esperado}`, async () => {
      const { pagina, cerrar } = await entorno.abrirPagina({ sesion: { divisionBiblioteca: guardado } });
      await pagina.waitForFunction(
        (e) => document.getElementById('libraryStack').style.getPropertyValue('--music-pane-height') === e, esperado);
      await cerrar();
    });
  }

  test('arrastrar cambia la altura al mover y guarda al soltar', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina();
    await pagina.waitForFunction((clave) => localStorage.getItem(clave) !== null, CLAVE_SESION);
    const pila = await pagina.locator('#libraryStack').boundingBox();
    const divisor = await pagina.locator('#librarySplitter').boundingBox();
    assert.equal(await pagina.getAttribute('#librarySplitter', 'title'), 'Arrastrá para cambiar el tamaño');
    await pagina.mouse.move(divisor.x + 50, divisor.y + 4);
    await pagina.mouse.down();
    await pagina.mouse.move(divisor.x + 50, pila.y + pila.height * 0.4, { steps: 5 });
    const durante = await pagina.evaluate(() => ({
      divisor: document.getElementById('librarySplitter').classList.contains('dragging'),
      cuerpo: document.body.classList.contains('resizing-library'),
      altura: parseFloat(document.getElementById('libraryStack').style.getPropertyValue('--music-pane-height')),
    }));
    assert.equal(durante.divisor && durante.cuerpo, true);
    assert.ok(Math.abs(durante.altura - 40) < 1, String(durante.altura));
    assert.notEqual((await guardada(pagina)).divisionBiblioteca, durante.altura);
    await pagina.mouse.move(divisor.x + 50, pila.y + pila.height * 0.1, { steps: 3 });
    await pagina.mouse.up();
    const despues = await pagina.evaluate(() => ({
      clases: document.getElementById('librarySplitter').classList.contains('dragging') || document.body.classList.contains('resizing-library'),
      altura: document.getElementById('libraryStack').style.getPropertyValue('--music-pane-height'),
      musica: document.getElementById('musicPane').getBoundingClientRect().height,
    }));
    assert.deepEqual([despues.clases, despues.altura], [false, '25%']);
    assert.equal((await guardada(pagina)).divisionBiblioteca, 25);
    assert.ok(Math.abs(despues.musica - pila.height * 0.25) < 2 || despues.musica >= 118);
    await cerrar();
  });
});
