// The LIVE actions menu in a real Chromium: the menu itself, saving the LIVE list as an M3U8 file,
// opening one in its place and clearing the list, with the shell's dialogs answered by the test.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { CLAVE_SESION, prepararEntorno } from './entorno.js';

// A playlist as another program may write it: byte-order mark, CRLF, an invalid UTF-8 byte in a
// title and in a path, a negative and a fractional duration, a path with no "#EXTINF:" line.
const LISTA_AJENA = Buffer.concat([
  Buffer.from('\uFEFF#EXTM3U\r\n#PLAYLIST:Milonga\r\n#EXTINF:-1,Radio\r\n/m/radio.mp3\r\n', 'utf8'),
  Buffer.from('#EXTINF:215.6,Poema \xff\r\n/m/Poema', 'latin1'),
  Buffer.from([0xc3]),
  Buffer.from('.flac\r\n\r\n/m/Canaro/Sin informacion.OGG\r\n', 'utf8'),
]);

const entorno = prepararEntorno({
  fixture: async (dir) => {
    await fs.mkdir(path.join(dir, 'listas'), { recursive: true });
    await fs.writeFile(path.join(dir, 'listas', 'ajena.m3u8'), LISTA_AJENA);
    await fs.writeFile(path.join(dir, 'listas', 'comentarios.m3u'), '#EXTM3U\n\n# nada\n#EXTINF:10,Sin ruta\n', 'utf8');
    await fs.writeFile(path.join(dir, 'listas', 'marcas.m3u8'),
      '#EXTM3U\n#EXTINF:10,<img src=x onerror="window.roto=1">\n/m/a.mp3\n/m/<b>&amp;<i>.mp3\n', 'utf8');
    await fs.writeFile(path.join(dir, 'listas', 'dos.m3u8'), '#EXTM3U\n#EXTINF:100,Uno\n/m/1.mp3\n#EXTINF:200,Dos\n/m/2.mp3\n', 'utf8');
  },
});

const carpetaListas = () => path.join(entorno.fixture, 'listas');

function entradaLive(n, campos = {}) {
  return {
    nombre: `Tema ${n}`, archivo: `t${n}.mp3`, ruta: `/m/t${n}.mp3`, extension: 'mp3', duracion: 60 + n,
    valido: true, idTanda: `1-${n}`, ...campos,
  };
}

// The oldest native dialog the page is waiting on, once there is one: {comando, args}.
async function dialogo(pagina) {
  const manejador = await pagina.waitForFunction(() => {
    const p = window.__prueba.pendientes[0];
    return p ? { comando: p.comando, args: p.args } : null;
  });
  return manejador.jsonValue();
}

async function contestar(pagina, valor) {
  return pagina.evaluate((v) => window.__prueba.responder(v), valor);
}

// Waits for the next native dialog, checks it is a message with that text and answers it.
async function aviso(pagina, texto, respuesta = true) {
  const { comando, args } = await dialogo(pagina);
  assert.equal(comando, 'plugin:dialog|message');
  assert.equal(args.message, texto);
  await contestar(pagina, respuesta);
  return args;
}

async function ningunDialogo(pagina) {
  // Every dialog is asked for in the same task as the click that leads to it or right after an
  // awaited bridge answer; a round trip through the page's event loop lets those land first.
  await pagina.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.deepEqual(await pagina.evaluate(() => window.__prueba.pendientes.map((p) => p.comando)), []);
}

// Commands that would start, stop, pause, seek or fade a player, sent since call number `desde`.
function ordenesDeReproduccion(pagina, desde) {
  return pagina.evaluate((n) => window.__prueba.llamadas.slice(n).map((l) => l.comando)
    .filter((c) => c.startsWith('audio_') && c !== 'audio_estado' && c !== 'audio_nivel_master'
      && !c.startsWith('audio_espectro') && !c.startsWith('audio_medidas')), desde);
}

const cantidadLlamadas = (pagina) => pagina.evaluate(() => window.__prueba.llamadas.length);

// The LIVE rows as [title, type, duration].
function filasLive(pagina) {
  return pagina.$$eval('#tandaTracks .tanda-row', (filas) => filas.map((f) => ['.tanda-title', '.tanda-type', '.tanda-duration']
    .map((c) => f.querySelector(c)?.textContent ?? null)));
}

async function elegir(pagina, id) {
  await pagina.click('#btnListaAcciones');
  await pagina.click(`#${id}`);
}

// The stored session once it satisfies the condition (a function of the record, run in the page).
async function sesionCuando(pagina, condicion) {
  const manejador = await pagina.waitForFunction(`(() => {
    const s = JSON.parse(localStorage.getItem(${JSON.stringify(CLAVE_SESION)}) ?? 'null');
    return s && (${condicion.toString()})(s) ? s : null;
  })()`);
  return manejador.jsonValue();
}

// The page saves nothing before its start-up restore has finished; the first record it writes
// (with its save time) therefore holds the restored LIVE list.
const sesionRestaurada = (pagina) => sesionCuando(pagina, (s) => typeof s.guardadaEn === 'string');

describe('menú de acciones', () => {
  test('el botón lo muestra y lo oculta; afuera o Escape lo cierran', async () => {
    const { pagina, cerrar } = await abrirPaginaSinLista();
    const menu = () => pagina.evaluate(() => ({
      oculto: document.getElementById('menuListaAcciones').hidden,
      visible: getComputedStyle(document.getElementById('menuListaAcciones')).display !== 'none',
      expandido: document.getElementById('btnListaAcciones').getAttribute('aria-expanded'),
    }));
    const boton = await pagina.evaluate(() => {
      const b = document.getElementById('btnListaAcciones');
      return { texto: b.textContent, titulo: b.title };
    });
    assert.deepEqual(boton, { texto: 'ACCIONES ▾', titulo: 'Acciones sobre la lista LIVE' });
    assert.deepEqual(await menu(), { oculto: true, visible: false, expandido: 'false' });
    const items = await pagina.evaluate(() => [...document.getElementById('menuListaAcciones').children].map((e) => ({
      texto: e.textContent, separador: e.getAttribute('role') === 'separator', peligro: e.classList.contains('meter-actions-danger'),
    })));
    assert.deepEqual(items, [
      { texto: 'Guardar lista...', separador: false, peligro: false },
      { texto: 'Abrir lista...', separador: false, peligro: false },
      { texto: '', separador: true, peligro: false },
      { texto: 'Limpiar lista', separador: false, peligro: true },
    ]);

    // The button's click does not reach the page.
    await pagina.evaluate(() => {
      window.clicsEnDocumento = 0;
      document.addEventListener('click', () => { window.clicsEnDocumento += 1; });
    });
    await pagina.click('#btnListaAcciones');
    assert.deepEqual(await menu(), { oculto: false, visible: true, expandido: 'true' });
    assert.equal(await pagina.evaluate(() => window.clicsEnDocumento), 0);
    await pagina.click('#btnListaAcciones');
    assert.deepEqual(await menu(), { oculto: true, visible: false, expandido: 'false' });

    // A click inside the menu's box (not on an item) keeps it; one outside closes it.
    await pagina.click('#btnListaAcciones');
    await pagina.click('.meter-actions-separator', { force: true });
    assert.equal((await menu()).oculto, false);
    await pagina.click('#tandaTracks');
    assert.deepEqual(await menu(), { oculto: true, visible: false, expandido: 'false' });

    await pagina.click('#btnListaAcciones');
    await pagina.keyboard.press('Escape');
    assert.deepEqual(await menu(), { oculto: true, visible: false, expandido: 'false' });

    // The open menu lies above the column's other elements and inside the window.
    await pagina.click('#btnListaAcciones');
    const caja = await pagina.evaluate(() => {
      const r = document.getElementById('menuListaAcciones').getBoundingClientRect();
      const b = document.getElementById('btnListaAcciones').getBoundingClientRect();
      const centro = document.elementFromPoint(r.left + r.width / 2, r.top + 10);
      return {
        encima: r.bottom <= b.top, dentro: r.left >= 0 && r.right <= innerWidth && r.top >= 0,
        alcanzable: document.getElementById('menuListaAcciones').contains(centro),
      };
    });
    assert.deepEqual(caja, { encima: true, dentro: true, alcanzable: true });
    await cerrar();
  });
});

describe('guardar', () => {
  test('una lista vacía solo avisa', async () => {
    const { pagina, cerrar } = await abrirPaginaSinLista();
    await elegir(pagina, 'btnGuardarLista');
    assert.equal(await pagina.evaluate(() => document.getElementById('menuListaAcciones').hidden), true);
    await aviso(pagina, 'La lista LIVE está vacía.');
    await ningunDialogo(pagina);
    await cerrar();
  });

  test('escribe el archivo exacto: sin marca de orden de bytes, LF, segundos redondeados, títulos en una línea', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina({
      sesion: {
        modoMaster: 'lista',
        listaLive: [
          entradaLive(1, { nombre: 'Poema', duracion: 215.6, bloqueMaster: 'b1', reproducido: true }),
          entradaLive(2, { nombre: 'Dos\r\nlíneas', duracion: 100.5 }),
          entradaLive(3, { nombre: '', ruta: '/m/Cortinas/c1.wav', duracion: null, origen: 'cortinas' }),
          entradaLive(4, { nombre: 'Niño & «ñandú»', titulo: 'De la lista', duracion: 0.4 }),
        ],
      },
    });
    const destino = path.join(carpetaListas(), 'guardada.m3u8');
    await fs.writeFile(destino, 'contenido anterior que se reemplaza, más largo que la lista nueva'.repeat(20));
    await sesionRestaurada(pagina);
    await elegir(pagina, 'btnGuardarLista');
    const pedido = await dialogo(pagina);
    assert.deepEqual(pedido, {
      comando: 'plugin:dialog|save',
      args: { title: 'Guardar lista LIVE', defaultPath: 'Corvalo-Lista.m3u8', filters: [{ name: 'Lista M3U8', extensions: ['m3u8'] }] },
    });
    await contestar(pagina, destino);
    await aviso(pagina, 'Lista guardada correctamente.\n\n4 temas.');
    const bytes = await fs.readFile(destino);
    assert.deepEqual(bytes, Buffer.from(
      '#EXTM3U\n#EXTINF:216,Poema\n/m/t1.mp3\n#EXTINF:101,Dos  líneas\n/m/t2.mp3\n'
      + '#EXTINF:0,c1.wav\n/m/Cortinas/c1.wav\n#EXTINF:0,De la lista\n/m/t4.mp3\n',
      'utf8',
    ));
    await cerrar();
  });

  test('una ruta con salto de línea queda fuera del archivo y el aviso lo cuenta', async () => {
    const { pagina, cerrar } = await entorno.abrirPagina({
      sesion: {
        modoMaster: 'lista',
        listaLive: [entradaLive(1), entradaLive(2, { ruta: '/m/raro\n/etc/passwd' }), entradaLive(3, { ruta: '/m/otro\r.mp3' })],
      },
    });
    const destino = path.join(carpetaListas(), 'con-saltos.m3u8');
    await sesionRestaurada(pagina);
    await elegir(pagina, 'btnGuardarLista');
    await dialogo(pagina);
    await contestar(pagina, destino);
    await aviso(pagina, 'Lista guardada correctamente.\n\n1 temas.\n\n'
      + '2 temas no se guardaron: su ruta tiene un salto de línea y no entra en una línea de la lista.');
    assert.equal(await fs.readFile(destino, 'utf8'), '#EXTM3U\n#EXTINF:61,Tema 1\n/m/t1.mp3\n');
    await cerrar();
  });

  test('diálogo cancelado: nada más; escritura rechazada: aviso con el error y la consola', async () => {
    const { pagina, consola, cerrar } = await entorno.abrirPagina({ sesion: { modoMaster: 'lista', listaLive: [entradaLive(1)] } });
    await sesionRestaurada(pagina);
    await elegir(pagina, 'btnGuardarLista');
    await dialogo(pagina);
    await contestar(pagina, null);
    await ningunDialogo(pagina);

    await elegir(pagina, 'btnGuardarLista');
    await dialogo(pagina);
    await contestar(pagina, '/fuera/de/la/prueba.m3u8');
    await aviso(pagina, 'No se pudo guardar la lista.\n\nRuta fuera del alcance permitido: /fuera/de/la/prueba.m3u8');
    assert.ok(consola.some((m) => m.tipo === 'error' && m.texto.startsWith('Error guardando lista M3U8:')));
    await cerrar();
  });
});

describe('abrir', () => {
  test('lista vacía: se carga sin pregunta, con las reglas de línea, y se guarda de vuelta', async () => {
    const { pagina, cerrar } = await abrirPaginaSinLista();
    await elegir(pagina, 'btnAbrirLista');
    const pedido = await dialogo(pagina);
    assert.deepEqual(pedido, {
      comando: 'plugin:dialog|open',
      args: {
        directory: false, recursive: false, multiple: false, title: 'Abrir lista LIVE',
        filters: [{ name: 'Listas de reproducción', extensions: ['m3u8', 'm3u'] }],
      },
    });
    await contestar(pagina, path.join(carpetaListas(), 'ajena.m3u8'));
    await aviso(pagina, 'Lista cargada: 3 temas.\n\nLas rutas originales se conservaron sin depender de Biblioteca.');
    const sesion = await sesionCuando(pagina, (s) => s.listaLive?.length === 3);
    assert.deepEqual(
      sesion.listaLive.map((e) => [e.ruta, e.titulo, e.nombre, e.extension, e.duracion, e.valido, e.reproducido, 'origen' in e]),
      [
        ['/m/radio.mp3', 'Radio', 'Radio', 'mp3', 0, true, false, false],
        ['/m/Poema\uFFFD.flac', 'Poema \uFFFD', 'Poema \uFFFD', 'flac', 215.6, true, false, false],
        ['/m/Canaro/Sin informacion.OGG', 'Sin informacion', 'Sin informacion', 'ogg', 0, true, false, false],
      ],
    );
    assert.equal(sesion.indiceLiveActual, -1);
    assert.ok(sesion.listaLive.every((e, i) => new RegExp(`^\\d+-${i}-0\\.\\d+`).test(e.idTanda)), JSON.stringify(sesion.listaLive));
    // -1 shows as an unknown length, 215.6 as 03:35; the type comes from the file's extension.
    assert.deepEqual(await filasLive(pagina), [
      ['Radio', 'MP3', '--:--'], ['Poema \uFFFD', 'FLAC', '03:35'], ['Sin informacion', 'OGG', '--:--'],
    ]);

    const destino = path.join(carpetaListas(), 'vuelta.m3u8');
    await elegir(pagina, 'btnGuardarLista');
    await dialogo(pagina);
    await contestar(pagina, destino);
    await aviso(pagina, 'Lista guardada correctamente.\n\n3 temas.');
    assert.equal(await fs.readFile(destino, 'utf8'),
      '#EXTM3U\n#EXTINF:0,Radio\n/m/radio.mp3\n#EXTINF:216,Poema \uFFFD\n/m/Poema\uFFFD.flac\n'
      + '#EXTINF:0,Sin informacion\n/m/Canaro/Sin informacion.OGG\n');
    await cerrar();
  });

  test('reemplazar pregunta con las cantidades; Cancelar no cambia nada, Aceptar reemplaza', async () => {
    const original = [entradaLive(1, { reproducido: true }), entradaLive(2), entradaLive(3)];
    const { pagina, cerrar } = await entorno.abrirPagina({
      sesion: { modoMaster: 'lista', listaLive: original, indiceLiveActual: 1, posicionMaster: 0 },
    });
    const antes = await sesionRestaurada(pagina);
    const pregunta = '¿Reemplazar los 3 temas actuales de LIVE por 2 temas del archivo?\n\n'
      + 'El audio MASTER que esté sonando no se interrumpirá.';

    await elegir(pagina, 'btnAbrirLista');
    await dialogo(pagina);
    await contestar(pagina, path.join(carpetaListas(), 'dos.m3u8'));
    const args = await aviso(pagina, pregunta, false);
    assert.equal(args.buttons, 'OkCancel');
    await ningunDialogo(pagina);
    // A later save still holds the list as it was.
    await pagina.evaluate(() => window.dispatchEvent(new Event('pagehide')));
    const tras = await sesionCuando(pagina, (s) => s.listaLive?.length === 3);
    assert.deepEqual([tras.listaLive, tras.indiceLiveActual, tras.bloquesMaster],
      [antes.listaLive, antes.indiceLiveActual, antes.bloquesMaster]);

    const llamadas = await cantidadLlamadas(pagina);
    await elegir(pagina, 'btnAbrirLista');
    await dialogo(pagina);
    await contestar(pagina, path.join(carpetaListas(), 'dos.m3u8'));
    await aviso(pagina, pregunta, true);
    await aviso(pagina, 'Lista cargada: 2 temas.\n\nLas rutas originales se conservaron sin depender de Biblioteca.');
    assert.deepEqual(await ordenesDeReproduccion(pagina, llamadas), []);
    const despues = await sesionCuando(pagina, (s) => s.listaLive?.length === 2);
    assert.deepEqual(despues.listaLive.map((e) => [e.ruta, e.titulo, e.duracion]), [['/m/1.mp3', 'Uno', 100], ['/m/2.mp3', 'Dos', 200]]);
    assert.equal(despues.indiceLiveActual, -1);
    await cerrar();
  });

  test('una lista guardada en modo tandas vuelve como una sola tanda sin cortinas', async () => {
    const bloques = [{ id: 'b1', color: '#285a85', nombre: 'Canaro' }, { id: 'b2', color: '#69478c', nombre: 'Di Sarli' }];
    const { pagina, cerrar } = await entorno.abrirPagina({
      sesion: {
        modoMaster: 'tandas',
        bloquesMaster: bloques,
        bloqueElegido: 'b2',
        listaLive: [
          entradaLive(1, { bloqueMaster: 'b1' }), entradaLive(2, { bloqueMaster: 'b1' }),
          entradaLive(3, { bloqueMaster: 'b1', origen: 'cortinas', nombre: 'Cortina 1' }),
          entradaLive(4, { bloqueMaster: 'b2', reproducido: true }),
          entradaLive(5, { bloqueMaster: 'b2', origen: 'cortinas', nombre: 'Cortina 2' }),
        ],
      },
    });
    await sesionRestaurada(pagina);
    await pagina.waitForFunction(() => document.querySelectorAll('#tandaTracks .master-bloque').length === 2);
    const destino = path.join(carpetaListas(), 'tandas.m3u8');
    await elegir(pagina, 'btnGuardarLista');
    await dialogo(pagina);
    await contestar(pagina, destino);
    await aviso(pagina, 'Lista guardada correctamente.\n\n5 temas.');

    await elegir(pagina, 'btnAbrirLista');
    await dialogo(pagina);
    await contestar(pagina, destino);
    await aviso(pagina, '¿Reemplazar los 5 temas actuales de LIVE por 5 temas del archivo?\n\n'
      + 'El audio MASTER que esté sonando no se interrumpirá.', true);
    await aviso(pagina, 'Lista cargada: 5 temas.\n\nLas rutas originales se conservaron sin depender de Biblioteca.');
    const panel = await pagina.evaluate(() => ({
      bloques: document.querySelectorAll('#tandaTracks .master-bloque').length,
      filas: document.querySelectorAll('#tandaTracks .tanda-row').length,
      cortinas: document.querySelectorAll('#tandaTracks .master-cortina').length,
      reproducidas: document.querySelectorAll('#tandaTracks .played').length,
      alAire: document.querySelectorAll('#tandaTracks .on-air').length,
    }));
    assert.deepEqual(panel, { bloques: 1, filas: 5, cortinas: 0, reproducidas: 0, alAire: 0 });
    const sesion = await sesionCuando(pagina, (s) => s.listaLive?.length === 5 && s.bloquesMaster?.length === 1);
    assert.deepEqual(sesion.listaLive.map((e) => e.nombre), ['Tema 1', 'Tema 2', 'Cortina 1', 'Tema 4', 'Cortina 2']);
    assert.ok(sesion.listaLive.every((e) => e.bloqueMaster === sesion.bloquesMaster[0].id && !('origen' in e)));
    assert.equal(sesion.bloqueElegido, sesion.bloquesMaster[0].id);
    await cerrar();
  });

  test('títulos y rutas con marcas se muestran tal como están escritos', async () => {
    const { pagina, cerrar } = await abrirPaginaSinLista();
    await elegir(pagina, 'btnAbrirLista');
    await dialogo(pagina);
    await contestar(pagina, path.join(carpetaListas(), 'marcas.m3u8'));
    await aviso(pagina, 'Lista cargada: 2 temas.\n\nLas rutas originales se conservaron sin depender de Biblioteca.');
    await pagina.waitForFunction(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 2);
    assert.deepEqual((await filasLive(pagina)).map((f) => f[0]), ['<img src=x onerror="window.roto=1">', '<b>&amp;<i>']);
    assert.deepEqual(await pagina.evaluate(() => ({
      marcas: document.querySelectorAll('#tandaTracks img, #tandaTracks b, #tandaTracks i').length, roto: window.roto ?? null,
      titulo: document.querySelector('#tandaTracks .tanda-title').title,
    })), { marcas: 0, roto: null, titulo: '<img src=x onerror="window.roto=1">' });
    await cerrar();
  });

  test('sin pistas, diálogo cancelado o archivo ilegible: la lista queda', async () => {
    const { pagina, consola, cerrar } = await entorno.abrirPagina({ sesion: { modoMaster: 'lista', listaLive: [entradaLive(1)] } });
    await sesionRestaurada(pagina);

    await elegir(pagina, 'btnAbrirLista');
    await dialogo(pagina);
    await contestar(pagina, path.join(carpetaListas(), 'comentarios.m3u'));
    await aviso(pagina, 'El archivo no contiene pistas.');
    await ningunDialogo(pagina);

    await elegir(pagina, 'btnAbrirLista');
    await dialogo(pagina);
    await contestar(pagina, null);
    await ningunDialogo(pagina);

    await elegir(pagina, 'btnAbrirLista');
    await dialogo(pagina);
    await contestar(pagina, path.join(carpetaListas(), 'no-existe.m3u8'));
    const { args } = await dialogo(pagina);
    assert.match(args.message, /^No se pudo abrir la lista\.\n\nENOENT: /);
    await contestar(pagina, true);
    assert.ok(consola.some((m) => m.tipo === 'error' && m.texto.startsWith('Error abriendo lista M3U8:')));

    await pagina.evaluate(() => window.dispatchEvent(new Event('pagehide')));
    const sesion = await sesionCuando(pagina, (s) => Array.isArray(s.listaLive));
    assert.deepEqual(sesion.listaLive.map((e) => e.ruta), ['/m/t1.mp3']);
    await cerrar();
  });
});

describe('limpiar', () => {
  test('lista vacía: nada; Cancelar no cambia nada; Aceptar vacía la lista y sus tandas', async () => {
    const vacia = await abrirPaginaSinLista();
    await elegir(vacia.pagina, 'btnLimpiarLista');
    await ningunDialogo(vacia.pagina);
    await vacia.cerrar();

    const bloques = [{ id: 'b1', color: '#285a85', nombre: 'Tanda' }];
    const lista = [entradaLive(1, { bloqueMaster: 'b1' }), entradaLive(2, { bloqueMaster: 'b1' })];
    const { pagina, cerrar } = await entorno.abrirPagina({
      sesion: { modoMaster: 'tandas', listaLive: lista, bloquesMaster: bloques, bloqueElegido: 'b1', indiceLiveActual: 0 },
    });
    const antes = await sesionRestaurada(pagina);
    const pregunta = '¿Limpiar los 2 temas de LIVE?\n\nNo se detendrá el audio MASTER que esté sonando.';

    await elegir(pagina, 'btnLimpiarLista');
    await aviso(pagina, pregunta, false);
    await pagina.evaluate(() => window.dispatchEvent(new Event('pagehide')));
    const tras = await sesionCuando(pagina, (s) => s.listaLive?.length === 2);
    assert.deepEqual([tras.listaLive, tras.bloquesMaster, tras.bloqueElegido, tras.indiceLiveActual],
      [antes.listaLive, antes.bloquesMaster, antes.bloqueElegido, antes.indiceLiveActual]);

    const llamadas = await cantidadLlamadas(pagina);
    await elegir(pagina, 'btnLimpiarLista');
    await aviso(pagina, pregunta, true);
    await ningunDialogo(pagina);
    assert.deepEqual(await ordenesDeReproduccion(pagina, llamadas), []);
    const despues = await sesionCuando(pagina, (s) => s.listaLive?.length === 0);
    assert.deepEqual([despues.bloquesMaster, despues.bloqueElegido, despues.indiceLiveActual], [[], null, -1]);
    await cerrar();
  });
});

function abrirPaginaSinLista() {
  return entorno.abrirPagina();
}
