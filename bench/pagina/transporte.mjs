// Benchmark of the MASTER transport in the real window (WebKitGTK under Xvfb, the test build of the
// program, sinks of its own on the private audio server):
//  1. the CPU that the program and its web processes use over 60 s while MASTER plays and the
//     page's polls run (status 200 ms, VU 50 ms, spectrum and processor meters 150 ms), and again
//     with the page's CSS animations stopped, to show their share;
//  2. the gap between an entry's last sample and the next entry's first one on the sink, with a
//     pause of 0, over a list of short tones.
//
//   cmake --build build --target corvalo2-prueba-ventana
//   export "$(tests/audio/servidor_prueba.sh start /tmp/srv)"
//   dbus-run-session -- node bench/pagina/transporte.mjs
//
// CORVALO_PROGRAMA_PRUEBA names the program (default build/tests/corvalo2-prueba-ventana);
// CORVALO_BENCH_SEGUNDOS shortens the CPU measurement.
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { abrirVentana, iniciarEscritorio } from '../../tests/ui/ventana.mjs';
import { crearSumidero, tramosDeSonido } from '../../tests/ui/sonido.mjs';
import { cpuDurante } from './cpu.mjs';

const ejecutar = promisify(execFile);
const SEGUNDOS_CPU = Number(process.env.CORVALO_BENCH_SEGUNDOS ?? 60);
const ENTRADAS_HUECO = 8;

async function tono(ruta, segundos, hz) {
  await ejecutar('sox', ['-q', '-n', '-r', '44100', '-c', '2', ruta, 'synth', String(segundos), 'sine', String(hz), 'gain', '-8']);
}

async function abrirLista(v, lista) {
  await v.evaluar(() => {
    document.getElementById('btnListaAcciones').click();
    document.getElementById('btnAbrirLista').click();
  });
  await v.elegirRuta('^Abrir lista LIVE$', lista);
}

async function prepararVentana(usuario, sumidero, pausa) {
  const v = await abrirVentana({ usuario });
  await v.esperarSalidas(sumidero.id);
  await v.evaluar((id, p) => {
    const cambiar = (elemento, valor, evento) => {
      const e = document.getElementById(elemento);
      e.value = valor;
      e.dispatchEvent(new Event(evento));
    };
    cambiar('masterDevice', id, 'change');
    cambiar('configPausaSegundos', String(p), 'input');
  }, sumidero.id, pausa);
  return v;
}

async function escribirLista(ruta, archivos) {
  await fs.writeFile(ruta, ['#EXTM3U', ...archivos.flatMap((a) => [`#EXTINF:1,${path.basename(a)}`, a])].join('\n'), 'utf8');
}

async function medirTramo(v, que) {
  const { filas, total, segundos } = await cpuDurante(v.proceso.pid, SEGUNDOS_CPU);
  const sigue = await v.evaluar(() => document.getElementById('btnPlay').textContent);
  console.log(`CPU durante ${segundos.toFixed(1)} s ${que} (${sigue}):`);
  for (const f of filas) console.log(`  ${f.nombre.padEnd(18)} ${f.porcentaje.toFixed(2)} % de un núcleo`);
  console.log(`  total              ${total.toFixed(2)} % de un núcleo (objetivo < 5 %)`);
}

async function medirCpu(tmp, sumidero) {
  const largo = path.join(tmp, 'largo.wav');
  await tono(largo, 2 * SEGUNDOS_CPU + 20, 440);
  const lista = path.join(tmp, 'cpu.m3u8');
  await escribirLista(lista, [largo]);
  const v = await prepararVentana(path.join(tmp, 'dj-cpu'), sumidero, 0);
  try {
    await abrirLista(v, lista);
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 1);
    await v.evaluar(() => document.getElementById('btnPlay').click());
    await v.esperar(() => document.getElementById('btnPlay').textContent === '⏸');
    await new Promise((r) => setTimeout(r, 3000));
    await medirTramo(v, 'con MASTER sonando');
    // The same with the page's CSS animations stopped (the on-air row's pulse and the like), to
    // tell their share from that of the polls and their updates.
    await v.evaluar(() => {
      const estilo = document.createElement('style');
      estilo.textContent = '*, *::before, *::after { animation: none !important; transition: none !important; }';
      document.head.append(estilo);
    });
    await medirTramo(v, 'con MASTER sonando, sin animaciones CSS');
  } finally {
    await v.cerrar();
  }
}

async function medirHueco(tmp, sumidero) {
  const frecuencias = [440, 660];
  const archivos = [];
  for (let i = 0; i < ENTRADAS_HUECO; i += 1) {
    const ruta = path.join(tmp, `corto${i}.wav`);
    await tono(ruta, 0.8, frecuencias[i % 2]);
    archivos.push(ruta);
  }
  const lista = path.join(tmp, 'huecos.m3u8');
  await escribirLista(lista, archivos);
  const v = await prepararVentana(path.join(tmp, 'dj-hueco'), sumidero, 0);
  try {
    await abrirLista(v, lista);
    await v.esperar((n) => document.querySelectorAll('#tandaTracks .tanda-row').length === n, { args: [ENTRADAS_HUECO] });
    const desde = sumidero.marca();
    await v.evaluar(() => document.getElementById('btnPlay').click());
    // Consecutive tones touch when the gap is tiny: split by frequency is not needed, as every
    // gap above one 10 ms window shows as silence; a gap below it would join two stretches.
    const tramos = await sumidero.esperar((m) => {
      const t = tramosDeSonido(m, sumidero.frecuencia, { silencioMinMs: 5 });
      return t.length >= ENTRADAS_HUECO && m.length / 2 / sumidero.frecuencia > t.at(-1).fin + 0.3 && t;
    }, { desde, plazo: 60000 }).catch(() => tramosDeSonido(sumidero.desde(desde), sumidero.frecuencia, { silencioMinMs: 5 }));
    const huecos = [];
    for (let i = 1; i < tramos.length; i += 1) huecos.push((tramos[i].inicio - tramos[i - 1].fin) * 1000);
    const orden = [...huecos].sort((a, b) => a - b);
    console.log(`Hueco entre entradas con pausa 0 (${tramos.length} tramos de ${ENTRADAS_HUECO} entradas):`);
    console.log(`  cada uno (ms): ${huecos.map((h) => h.toFixed(0)).join(', ')}`);
    console.log(`  mediana ${orden[Math.floor(orden.length / 2)]?.toFixed(0)} ms, máximo ${orden.at(-1)?.toFixed(0)} ms (objetivo < 300 ms)`);
  } finally {
    await v.cerrar();
  }
}

const escritorio = await iniciarEscritorio();
const tmp = await fs.mkdtemp(path.join(os.tmpdir(), 'corvalo-bench-transporte-'));
const sumidero = await crearSumidero('corvalo_bench_transporte');
try {
  await medirHueco(tmp, sumidero);
  await medirCpu(tmp, sumidero);
} finally {
  await sumidero.quitar();
  await escritorio.cerrar();
  await fs.rm(tmp, { recursive: true, force: true });
}
