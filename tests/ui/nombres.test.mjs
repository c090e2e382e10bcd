// File and folder names that are not valid UTF-8 (Latin-1 names from an older system) in the real
// window: listed readably in the tree, measured by WebKit's media element over the shell's local-file
// URLs, found by a search as the DJ types them, dragged into LIVE, kept in the session and in a saved
// playlist with paths that name the same files, and played on MASTER (recorded on a sink of the
// test's own).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { abrirVentana, finDeErrores, prepararEscritorio } from './ventana.mjs';
import { arrastrarRaizALive, filasVisibles } from './arbol_pagina.mjs';
import { crearReferencia, crearSumidero, generarTono, tramosPorFrecuencia } from './sonido.mjs';

const entorno = prepararEscritorio('corvalo-nombres-');

// A path of the library folder followed by components given as Latin-1 bytes.
const latin1 = (base, ...partes) => Buffer.concat([Buffer.from(base), ...partes.map((p) => Buffer.from(`/${p}`, 'latin1'))]);

function buscar(v, texto) {
  return v.evaluar((t) => {
    const caja = document.getElementById('searchMusic');
    caja.value = t;
    caja.dispatchEvent(new Event('input'));
  }, texto);
}

test('nombres Latin-1 en la ventana real: árbol legible, duraciones, búsqueda, sesión, lista guardada y sonido en MASTER', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  const musica = path.join(entorno.tmp, 'Música vieja');
  await fs.mkdir(latin1(musica, 'Tangós'), { recursive: true });
  // Encoded under a UTF-8 name, then given its Latin-1 name.
  for (const [partes, hz] of [[['Canción vieja.wav'], 440], [['Tangós', 'Café.wav'], 660]]) {
    const provisoria = path.join(entorno.tmp, `tono-${hz}.wav`);
    await generarTono(provisoria, 1.5, hz);
    await fs.rename(provisoria, latin1(musica, ...partes));
  }
  // As the page receives them: each byte that is not UTF-8 marked as U+EF00 plus the byte.
  const cafe = `${musica}/Tang\uEFF3s/Caf\uEFE9.wav`;
  const cancion = `${musica}/Canci\uEFF3n vieja.wav`;

  // The tones are told apart on the recording without the server's own breaks.
  const referencia = await crearReferencia('corvalo_nombres_ref');
  const sumidero = await crearSumidero('corvalo_nombres', { referencia });
  const v = await abrirVentana({ usuario: path.join(entorno.tmp, 'dj') });
  try {
    await v.esperarSalidas(sumidero.id);
    await v.evaluar((id) => {
      window.__avisos = [];
      const original = window.alert;
      window.alert = (texto) => {
        window.__avisos.push(String(texto));
        return original(texto);
      };
      const cambiar = (elemento, valor) => {
        const e = document.getElementById(elemento);
        e.value = valor;
        e.dispatchEvent(new Event('change'));
      };
      cambiar('masterDevice', id);
      cambiar('configModoMaster', 'lista');
      cambiar('configVistaListados', 'arbol');
      const pausa = document.getElementById('configPausaSegundos');
      pausa.value = '1';
      pausa.dispatchEvent(new Event('input'));
      document.getElementById('btnAddFolder').click();
    }, sumidero.id);
    await v.elegirRuta('^Seleccionar carpeta de música$', musica, { carpeta: true });
    await v.esperar(() => document.getElementById('libraryCount').textContent === '2 temas');
    await v.evaluar(() => [...document.querySelectorAll('#tracks .explorer-folder-row')]
      .find((f) => f.textContent.includes('Tang')).click());
    // Both measured by the media element: their paths reached the shell's file server intact.
    await v.esperar(() => {
      const celdas = [...document.querySelectorAll('#tracks .explorer-duration')];
      return celdas.length === 2 && celdas.every((c) => c.textContent === '00:01');
    }, { plazo: 30000 });
    assert.deepEqual(await filasVisibles(v), ['▾ Música vieja 2', '▾ Tangós 1', 'Café 00:01', 'Canción vieja 00:01']);
    assert.equal(await v.evaluar(() => document.querySelectorAll('#tracks .invalid').length), 0);

    // The DJ types the name as it reads.
    await buscar(v, 'canción');
    assert.deepEqual(await filasVisibles(v), ['Canción vieja 00:01']);
    await buscar(v, 'tangós');
    assert.deepEqual(await filasVisibles(v), ['Café 00:01']);
    await buscar(v, '');

    // Into LIVE and the session: readable names, paths that name the same files.
    await arrastrarRaizALive(v);
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 2);
    const sesion = await v.evaluar(() => {
      window.dispatchEvent(new Event('pagehide'));
      return JSON.parse(localStorage.getItem('corvalo2.sesion.v1')).listaLive.map((e) => [e.nombre, e.ruta]);
    });
    assert.deepEqual(sesion, [['Café', cafe], ['Canción vieja', cancion]]);

    // A saved playlist holds the same paths, which open again as the same entries.
    const guardada = path.join(entorno.tmp, 'vieja.m3u8');
    let n = await v.evaluar(() => window.__avisos.length);
    await v.evaluar(() => {
      document.getElementById('btnListaAcciones').click();
      document.getElementById('btnGuardarLista').click();
    });
    await v.elegirRuta('^Guardar lista LIVE$', guardada, { guardar: true });
    assert.equal(await v.esperar((k) => window.__avisos[k], { args: [n] }), 'Lista guardada correctamente.\n\n2 temas.');
    await v.responderPregunta('^Corvalo 2$', true);
    assert.equal(await fs.readFile(guardada, 'utf8'),
      `#EXTM3U\n#EXTINF:2,Café\n${cafe}\n#EXTINF:2,Canción vieja\n${cancion}\n`);

    // Played from the first entry: Café (660 Hz), then Canción vieja (440 Hz).
    const desde = sumidero.marca();
    n = await v.evaluar(() => window.__avisos.length);
    await v.evaluar(() => {
      document.querySelector('#tandaTracks .tanda-row').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    });
    const tramos = await sumidero.esperar((m) => {
      const t2 = tramosPorFrecuencia(m, [440, 660]).filter((x) => x.fin - x.inicio >= 0.1);
      return t2.length >= 2 && t2[1].fin - t2[1].inicio > 1 && t2;
    }, { desde, plazo: 30000, detalle: () => finDeErrores(v.errores) });
    assert.deepEqual(tramos.slice(0, 2).map((x) => x.hz), [660, 440]);
    assert.deepEqual(await v.evaluar((k) => window.__avisos.slice(k), n), [], 'ningún aviso de carga fallida');
  } finally {
    await v.cerrar();
    await sumidero.quitar();
    await referencia.quitar();
  }
});
