// The window harness itself, on the real program: page code runs in the web view, the page's
// console reaches the test, a GTK folder dialog is answered with a path, a kill and a restart keep
// the DJ's storage and grant, and a sound played through the bridge is recorded on a sink of the
// test's own.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { abrirVentana, prepararEscritorio } from './ventana.mjs';
import { crearSumidero, frecuenciaDominante, tramosDeSonido, generarTono } from './sonido.mjs';

const entorno = prepararEscritorio('corvalo-arnes-');

test('la página corre en la ventana real y su elección de carpeta sobrevive a un reinicio', async () => {
  const usuario = path.join(entorno.tmp, 'dj');
  const musica = path.join(entorno.tmp, 'música con espacios');
  await fs.mkdir(path.join(musica, 'canción ñ'), { recursive: true });
  await fs.writeFile(path.join(musica, 'canción ñ', 'nota.txt'), 'hola', 'utf8');

  let v = await abrirVentana({ usuario });
  try {
    assert.equal(await v.evaluar(() => location.href), 'corvalo://app/index.html');
    await v.esperar(() => true);
    assert.ok(v.lineas('Corvalo 2 iniciado').length >= 1, 'la consola de la página llega a la prueba');
    assert.equal(await v.evaluar(async (a, b) => a + b, 2, 3), 5);
    await assert.rejects(v.evaluar(() => { throw new Error('a propósito'); }), /a propósito/);

    const eleccion = v.evaluar((titulo) => window.__CORVALO__.invocar('plugin:dialog|open', {
      directory: true, recursive: true, multiple: false, title: titulo,
    }), 'Carpeta del arnés');
    eleccion.catch(() => {});
    await v.elegirRuta('^Carpeta del arnés$', musica, { carpeta: true });
    assert.equal(await eleccion, musica);
    await v.evaluar(() => localStorage.setItem('arnes', 'sigue'));
    await v.matar();

    v = await abrirVentana({ usuario });
    assert.equal(await v.evaluar(() => localStorage.getItem('arnes')), 'sigue');
    const entradas = await v.evaluar((ruta) => window.__CORVALO__.invocar('plugin:fs|read_dir', { path: ruta }), musica);
    assert.deepEqual(entradas.map((e) => e.name), ['canción ñ']);
  } finally {
    await v.cerrar();
  }
});

test('un tono pedido por la página se graba en un sumidero propio', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  const tono = path.join(entorno.tmp, 'tono.wav');
  await generarTono(tono, 0.8, 660, { db: -6 });
  const sumidero = await crearSumidero('corvalo_arnes');
  const v = await abrirVentana({ usuario: path.join(entorno.tmp, 'dj-sonido') });
  try {
    const desde = sumidero.marca();
    const duracion = await v.evaluar((ruta, id) => window.__CORVALO__.invocar('audio_cargar_reproducir', {
      reproductor: 'cue', ruta, dispositivoId: id, volumen: 1,
    }), tono, sumidero.id);
    assert.ok(Math.abs(duracion - 0.8) < 0.05, `duración ${duracion}`);
    const tramos = await sumidero.esperar((m) => {
      const t = tramosDeSonido(m);
      return t.length === 1 && t[0].fin - t[0].inicio > 0.7 && m.length / 2 / sumidero.frecuencia > t[0].fin + 0.2 && t;
    }, { desde, plazo: 20000 });
    const m = sumidero.desde(desde);
    const tramo = m.subarray(Math.round(tramos[0].inicio * 48000) * 2, Math.round(tramos[0].fin * 48000) * 2);
    assert.equal(frecuenciaDominante(tramo, [440, 660, 880]), 660);
  } finally {
    await v.cerrar();
    await sumidero.quitar();
  }
});
