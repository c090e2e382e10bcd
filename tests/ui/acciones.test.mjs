// The LIVE actions menu in the real window: a playlist written by another program (byte-order mark,
// CRLF, invalid UTF-8) opened through the real GTK open dialog, the LIVE list saved through the real
// save dialog and its bytes checked, the list cleared through the native question, the saved file
// opened again and played on MASTER (recorded on a sink of the test's own), and an entry whose file
// does not exist failing with the native load message when its turn comes.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { abrirVentana, esperarQue, finDeErrores, prepararEscritorio } from './ventana.mjs';
import { crearReferencia, crearSumidero, tramosPorFrecuencia, generarTono } from './sonido.mjs';

const TITULO_AVISO = '^Corvalo 2$';
const entorno = prepararEscritorio('corvalo-acciones-');

// Records every notice and question the page shows, while the shell still shows them for real.
function registrarAvisos(v) {
  return v.evaluar(() => {
    window.__avisos = [];
    for (const nombre of ['alert', 'confirm']) {
      const original = window[nombre];
      window[nombre] = (texto) => {
        window.__avisos.push(String(texto));
        return original(texto);
      };
    }
  });
}

// Answers the next native notice or question and returns its text.
async function contestarAviso(v, cuantosAntes, aceptar = true) {
  const texto = await v.esperar((n) => window.__avisos.length > n && window.__avisos[n], { args: [cuantosAntes] });
  await v.responderPregunta(TITULO_AVISO, aceptar);
  return texto;
}

const cantidadAvisos = (v) => v.evaluar(() => window.__avisos.length);

function elegirAccion(v, id) {
  return v.evaluar((item) => {
    document.getElementById('btnListaAcciones').click();
    document.getElementById(item).click();
  }, id);
}

function filasLive(v) {
  return v.evaluar(() => [...document.querySelectorAll('#tandaTracks .tanda-row')].map((f) => f.getAttribute('title') ?? f.textContent));
}

const sesionLive = async (v) => (await v.sesion())?.listaLive ?? null;

test('abrir, guardar, limpiar y volver a abrir una lista en la ventana real, y tocarla en MASTER', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  const musica = path.join(entorno.tmp, 'música');
  await fs.mkdir(musica, { recursive: true });
  const uno = path.join(musica, 'Uno.wav');
  const dos = path.join(musica, 'Dos, con coma.wav');
  await generarTono(uno, 1.2, 440);
  await generarTono(dos, 1.2, 660);
  const falta = path.join(musica, 'Falta');
  // Another program's playlist: BOM, CRLF, a directive, an invalid byte in a title and in a path.
  const ajena = path.join(entorno.tmp, 'ajena.m3u8');
  await fs.writeFile(ajena, Buffer.concat([
    Buffer.from(`\uFEFF#EXTM3U\r\n#PLAYLIST:Milonga\r\n#EXTINF:1.5,Primero \r\n${uno}\r\n\r\n${dos}\r\n#EXTINF:-1,Mal`, 'utf8'),
    Buffer.from([0xff]),
    Buffer.from(`\r\n${falta}`, 'utf8'),
    Buffer.from([0xc3]),
    Buffer.from('.wav\r\n', 'utf8'),
  ]));

  // The tones are told apart on the recording without the server's own breaks.
  const referencia = await crearReferencia('corvalo_acciones_ref');
  const sumidero = await crearSumidero('corvalo_acciones', { referencia });
  const v = await abrirVentana({ usuario: path.join(entorno.tmp, 'dj') });
  try {
    await registrarAvisos(v);
    await v.esperarSalidas(sumidero.id);
    await v.evaluar((id) => {
      const select = document.getElementById('masterDevice');
      select.value = id;
      select.dispatchEvent(new Event('change'));
      const pausa = document.getElementById('configPausaSegundos');
      pausa.value = '1';
      pausa.dispatchEvent(new Event('input'));
      const modo = document.getElementById('configModoMaster');
      modo.value = 'lista';
      modo.dispatchEvent(new Event('change'));
    }, sumidero.id);

    // Open the other program's playlist into the empty list: no question, a notice.
    let n = await cantidadAvisos(v);
    await elegirAccion(v, 'btnAbrirLista');
    await v.elegirRuta('^Abrir lista LIVE$', ajena);
    assert.equal(await contestarAviso(v, n),
      'Lista cargada: 3 temas.\n\nLas rutas originales se conservaron sin depender de Biblioteca.');
    const abierta = await esperarQue(async () => {
      const l = await sesionLive(v);
      return l?.length === 3 && l;
    }, { descripcion: 'la lista abierta en la sesión' });
    assert.deepEqual(abierta.map((e) => [e.ruta, e.titulo, e.duracion]), [
      [uno, 'Primero', 1.5],
      [dos, 'Dos, con coma', 0],
      [`${falta}\uFFFD.wav`, 'Mal\uFFFD', 0],
    ]);

    // Save it through the real save dialog: exactly the playlist format, nothing else.
    const guardada = path.join(entorno.tmp, 'guardada.m3u8');
    n = await cantidadAvisos(v);
    await elegirAccion(v, 'btnGuardarLista');
    await v.elegirRuta('^Guardar lista LIVE$', guardada, { guardar: true });
    assert.equal(await contestarAviso(v, n), 'Lista guardada correctamente.\n\n3 temas.');
    assert.deepEqual(await fs.readFile(guardada), Buffer.from(
      `#EXTM3U\n#EXTINF:2,Primero\n${uno}\n#EXTINF:0,Dos, con coma\n${dos}\n#EXTINF:0,Mal\uFFFD\n${falta}\uFFFD.wav\n`,
      'utf8',
    ));

    // Clear: Cancel keeps the list, OK empties it.
    const pregunta = '¿Limpiar los 3 temas de LIVE?\n\nNo se detendrá el audio MASTER que esté sonando.';
    n = await cantidadAvisos(v);
    await elegirAccion(v, 'btnLimpiarLista');
    assert.equal(await contestarAviso(v, n, false), pregunta);
    assert.equal((await filasLive(v)).length, 3);
    n = await cantidadAvisos(v);
    await elegirAccion(v, 'btnLimpiarLista');
    assert.equal(await contestarAviso(v, n, true), pregunta);
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 0);

    // Open the saved file again and play it from its first entry.
    n = await cantidadAvisos(v);
    await elegirAccion(v, 'btnAbrirLista');
    await v.elegirRuta('^Abrir lista LIVE$', guardada);
    assert.equal(await contestarAviso(v, n),
      'Lista cargada: 3 temas.\n\nLas rutas originales se conservaron sin depender de Biblioteca.');
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 3);

    const desde = sumidero.marca();
    n = await cantidadAvisos(v);
    await v.evaluar(() => {
      document.querySelector('#tandaTracks .tanda-row').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    });
    // Told apart by their tones: with no pause between entries the silence can be very short.
    const tramos = await sumidero.esperar((m) => {
      const t2 = tramosPorFrecuencia(m, [440, 660]).filter((x) => x.fin - x.inicio >= 0.1);
      return t2.length >= 2 && t2[1].fin - t2[1].inicio > 1 && t2;
    }, { desde, plazo: 30000, detalle: () => finDeErrores(v.errores) });
    assert.deepEqual(tramos.slice(0, 2).map((t) => t.hz), [440, 660]);

    // The third entry's file does not exist: its turn shows the native load failure.
    const aviso = await contestarAviso(v, n);
    assert.equal(aviso, `No se pudo reproducir este archivo en MASTER.\n\nEl archivo no existe: ${falta}\uFFFD.wav`);
  } finally {
    await v.cerrar();
    await sumidero.quitar();
    await referencia.quitar();
  }
});

// A file past the whole-file read bound (8 MiB) is refused by the shell before it is read: the open
// fails with its own text and the reason, and the LIVE list stays as it was. A file of exactly the
// bound still opens. Both hold one entry and many directive lines, so that only the size differs.
test('una lista de más de 8 MiB no se abre y LIVE queda como estaba', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  const limite = 8 * 1024 * 1024;
  const lista = (bytes, titulo) => {
    const cabeza = `#EXTM3U\n#EXTINF:1,${titulo}\n/música/${titulo}.wav\n`;
    const relleno = Buffer.alloc(bytes - Buffer.byteLength(cabeza), '#'.padEnd(79, 'x') + '\n');
    return Buffer.concat([Buffer.from(cabeza), relleno]);
  };
  const pequena = path.join(entorno.tmp, 'pequeña.m3u8');
  const grande = path.join(entorno.tmp, 'grande.m3u8');
  const justa = path.join(entorno.tmp, 'justa.m3u8');
  await fs.writeFile(pequena, '#EXTM3U\n#EXTINF:1,Uno\n/música/Uno.wav\n#EXTINF:1,Dos\n/música/Dos.wav\n');
  await fs.writeFile(grande, lista(limite + 1, 'Grande'));
  await fs.writeFile(justa, lista(limite, 'Justa'));
  assert.equal((await fs.stat(grande)).size, limite + 1);
  assert.equal((await fs.stat(justa)).size, limite);

  const v = await abrirVentana({ usuario: path.join(entorno.tmp, 'dj-grande') });
  try {
    await registrarAvisos(v);
    let n = await cantidadAvisos(v);
    await elegirAccion(v, 'btnAbrirLista');
    await v.elegirRuta('^Abrir lista LIVE$', pequena);
    assert.match(await contestarAviso(v, n), /^Lista cargada: 2 temas\./);
    const antes = await esperarQue(async () => {
      const l = await sesionLive(v);
      return l?.length === 2 && l;
    }, { descripcion: 'la lista pequeña en la sesión' });
    const filasAntes = await filasLive(v);

    n = await cantidadAvisos(v);
    await elegirAccion(v, 'btnAbrirLista');
    await v.elegirRuta('^Abrir lista LIVE$', grande);
    assert.equal(await contestarAviso(v, n), 'No se pudo abrir la lista.\n\n'
      + `No se pudo leer el archivo ${grande}: pesa más de 8 MiB, lo máximo que se lee de una vez`);
    assert.deepEqual(await filasLive(v), filasAntes);
    assert.deepEqual(await sesionLive(v), antes);

    n = await cantidadAvisos(v);
    await elegirAccion(v, 'btnAbrirLista');
    await v.elegirRuta('^Abrir lista LIVE$', justa);
    assert.equal(await contestarAviso(v, n), '¿Reemplazar los 2 temas actuales de LIVE por 1 temas del archivo?'
      + '\n\nEl audio MASTER que esté sonando no se interrumpirá.');
    assert.match(await contestarAviso(v, n + 1), /^Lista cargada: 1 temas\./);
    await esperarQue(async () => (await sesionLive(v))?.[0]?.titulo === 'Justa', { descripcion: 'la lista justa en la sesión' });
  } finally {
    await v.cerrar();
  }
});
