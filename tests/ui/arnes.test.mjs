// The window harness itself, on the real program: page code runs in the web view, the page's
// console reaches the test, a GTK folder dialog is answered with a path, a kill and a restart keep
// the DJ's storage and grant, and a sound played through the bridge is recorded on a sink of the
// test's own. The sound helpers' reference stream tells a break of the sound server itself from
// a break of the stream recorded.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { abrirVentana, esperarQue, prepararEscritorio } from './ventana.mjs';
import { crearReferencia, crearSumidero, frecuenciaDominante, tramosDeSonido, generarTono } from './sonido.mjs';

const ejecutar = promisify(execFile);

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
  // Measured without the sound server's own breaks.
  const referencia = await crearReferencia('corvalo_arnes_ref');
  const sumidero = await crearSumidero('corvalo_arnes', { referencia });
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
    await referencia.quitar();
  }
});

// On a server of the test's own, a tone played by `paplay` with an output's kind of buffer (40 ms)
// is recorded beside the reference. Freezing the server for 200 ms breaks both recordings at that
// instant: the reference takes it out. Freezing the player for 300 ms breaks only the tone: that
// break stays.
test('la referencia quita de una grabación los cortes del servidor y deja los del que toca', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  const script = path.join(import.meta.dirname, '../audio/servidor_prueba.sh');
  const dir = path.join(entorno.tmp, 'servidor');
  const { stdout } = await ejecutar(script, ['start', dir], { timeout: 30000 });
  const anterior = process.env.PULSE_SERVER;
  process.env.PULSE_SERVER = stdout.trim().split('\n').at(-1).replace(/^PULSE_SERVER=/, '');
  const servidor = Number(await fs.readFile(path.join(dir, 'pid'), 'utf8'));
  let referencia = null;
  let sumidero = null;
  let jugador = null;
  try {
    referencia = await crearReferencia('arnes_referencia');
    sumidero = await crearSumidero('arnes_tono', { referencia });
    const tono = path.join(entorno.tmp, 'largo.wav');
    await generarTono(tono, 4, 440, { tasa: 48000 });
    const desde = sumidero.marca();
    jugador = spawn('paplay', ['--latency-msec=40', '--device=arnes_tono', tono], { env: process.env, stdio: 'ignore' });
    const segundosSonando = () => tramosDeSonido(sumidero.muestras().subarray(desde * 2)).reduce((s, x) => s + x.fin - x.inicio, 0);
    const congelar = async (pid, ms) => {
      process.kill(pid, 'SIGSTOP');
      await new Promise((r) => setTimeout(r, ms));
      process.kill(pid, 'SIGCONT');
    };
    await esperarQue(() => segundosSonando() > 1, { plazo: 10000, descripcion: 'el primer segundo del tono' });
    await congelar(servidor, 200);
    await esperarQue(() => segundosSonando() > 2, { plazo: 10000, descripcion: 'el segundo segundo del tono' });
    await congelar(jugador.pid, 300);
    await sumidero.esperar((m) => {
      const tr = tramosDeSonido(m);
      return tr.length > 0 && m.length / 2 / sumidero.frecuencia > tr.at(-1).fin + 0.5 && segundosSonando() > 3.9;
    }, { desde, plazo: 20000 });

    const crudo = tramosDeSonido(sumidero.muestras().subarray(desde * 2));
    assert.ok(crudo.length >= 3, `sin la referencia, el tono se oye cortado dos veces: ${JSON.stringify(crudo)}`);
    const limpio = tramosDeSonido(sumidero.desde(desde));
    assert.equal(limpio.length, 2, `con la referencia queda solo el corte del que toca: ${JSON.stringify(limpio)}`);
    assert.ok(sumidero.quitados.length >= 1 && sumidero.quitados.every((q) => q.segundos < 0.5), JSON.stringify(sumidero.quitados));
    const corte = limpio[1].inicio - limpio[0].fin;
    assert.ok(corte > 0.2, `el corte del que toca sigue: ${corte.toFixed(3)} s`);
    const sonado = limpio.reduce((s, x) => s + x.fin - x.inicio, 0);
    assert.ok(Math.abs(sonado - 4) < 0.1, `sonaron ${sonado.toFixed(3)} s`);
  } finally {
    jugador?.kill('SIGKILL');
    await sumidero?.quitar();
    await referencia?.quitar();
    process.env.PULSE_SERVER = anterior;
    await ejecutar(script, ['stop', dir], { timeout: 30000 }).catch(() => {});
  }
});
