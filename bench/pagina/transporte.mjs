// Benchmark of the MASTER transport in the real window (WebKitGTK under Xvfb, the test build of the
// program, sinks of its own on the private audio server):
//  1. the gap between an entry's last sample and the next entry's first one on the sink, with a
//     pause of 0, over a list of short tones;
//  2. the CPU that the program and its web processes use while MASTER plays a music-like signal
//     (pink noise under a tremolo, so the VU meter moves) with its LIVE row on air and the page's
//     polls running (status 200 ms, VU 50 ms, spectrum and processor meters 150 ms), then paused
//     (the floor: the polls and the on-air row), each also with the page's animations and
//     transitions stopped, side by side (playing, also with only the CSS transitions stopped; the
//     VU LEDs' colour ease is the page's own and runs in both). Each figure is the minimum and median of 3 stretches, in
//     % of one core. It runs once per compositing choice, each in a window of its own: the
//     machine's own, and forced off and on.
//
//   cmake --build build --target corvalo2-prueba-ventana
//   export "$(tests/audio/servidor_prueba.sh start /tmp/srv)"
//   dbus-run-session -- node bench/pagina/transporte.mjs
//
// CORVALO_PROGRAMA_PRUEBA names the program (default build/tests/corvalo2-prueba-ventana);
// CORVALO_BENCH_SEGUNDOS sets each CPU stretch (12 s), CORVALO_BENCH_VECES their number (3);
// CORVALO_BENCH_COMPOSICION the choices to run, among propia, nunca and siempre (all three);
// CORVALO_BENCH_SOLO_CPU=1 leaves the gaps out.
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { abrirVentana, iniciarEscritorio } from '../../tests/ui/ventana.mjs';
import { crearSumidero, tramosDeSonido } from '../../tests/ui/sonido.mjs';
import { cpuRepetido } from './cpu.mjs';

const ejecutar = promisify(execFile);
const SEGUNDOS_CPU = Number(process.env.CORVALO_BENCH_SEGUNDOS ?? 12);
const VECES = Number(process.env.CORVALO_BENCH_VECES ?? 3);
const ELEGIDAS = (process.env.CORVALO_BENCH_COMPOSICION ?? 'propia,nunca,siempre').split(',').filter(Boolean);
const SOLO_CPU = process.env.CORVALO_BENCH_SOLO_CPU === '1';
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
  // The page tells the DJ the list was loaded: the notice is answered, as a DJ would, so that it
  // does not stand over the meters while they are measured.
  await v.responderPregunta('^Corvalo 2$', true);
}

async function prepararVentana(usuario, sumidero, pausa, entorno = {}) {
  const v = await abrirVentana({ usuario, entorno });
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

// A music-like signal: pink noise under a deep tremolo, so that the VU meter keeps moving.
async function musica(ruta, segundos) {
  await ejecutar('sox', ['-q', '-n', '-r', '44100', '-c', '2', ruta, 'synth', String(segundos), 'pinknoise', 'tremolo', '1.7', '90', 'gain', '-4']);
}

// The page's CSS animations and transitions stopped (or only its transitions), or given back.
function animaciones(v, paradas, { soloTransiciones = false } = {}) {
  return v.evaluar((p, solo) => {
    document.getElementById('bench-sin-animaciones')?.remove();
    if (!p) return;
    const estilo = document.createElement('style');
    estilo.id = 'bench-sin-animaciones';
    estilo.textContent = solo ? '*, *::before, *::after { transition: none !important; }'
      : '*, *::before, *::after { animation: none !important; transition: none !important; }';
    document.head.append(estilo);
  }, paradas, soloTransiciones);
}

// How many different lit-LED counts the left VU column shows over a second: 1 when it stands still.
async function movimientoVu(v) {
  return v.evaluar(async () => {
    const vistos = new Set();
    for (let i = 0; i < 10; i += 1) {
      vistos.add(document.querySelectorAll('.meter-track .vu-led.encendido').length);
      await new Promise((r) => setTimeout(r, 100));
    }
    return vistos.size;
  });
}

const cifra = (x) => `${x.toFixed(1)} %`;

async function medirTramo(v, que) {
  const movimiento = await movimientoVu(v);
  const r = await cpuRepetido(v.proceso.pid, SEGUNDOS_CPU, VECES);
  const boton = await v.evaluar(() => document.getElementById('btnPlay').textContent);
  const procesos = r.porProceso.map((p) => `${p.nombre} ${cifra(p.mediana)}`).join(', ');
  console.log(`  ${que.padEnd(34)} mín ${cifra(r.minimo).padStart(7)}  mediana ${cifra(r.mediana).padStart(7)}`
    + `  (${r.totales.map((t) => t.toFixed(1)).join(' / ')}; ${procesos}; vúmetro: ${movimiento} niveles en 1 s; al final ${boton})`);
  return r;
}

// Each compositing choice in a window of its own: the machine's own, and each one forced. Until
// the shell's switch is there, WebKit's own variable forces "never" as well.
const COMPOSICIONES = {
  propia: {},
  nunca: { CORVALO_COMPOSICION: 'nunca', WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
  siempre: { CORVALO_COMPOSICION: 'siempre' },
};

async function medirCpu(tmp, sumidero, composicion) {
  const largo = path.join(tmp, 'musica.flac');
  await fs.access(largo).catch(() => musica(largo, 4 * VECES * SEGUNDOS_CPU + 120));
  const lista = path.join(tmp, 'cpu.m3u8');
  await escribirLista(lista, [largo]);
  const v = await prepararVentana(path.join(tmp, `dj-cpu-${composicion}`), sumidero, 0, COMPOSICIONES[composicion]);
  try {
    await abrirLista(v, lista);
    await v.esperar(() => document.querySelectorAll('#tandaTracks .tanda-row').length === 1);
    await v.evaluar(() => document.getElementById('btnPlay').click());
    await v.esperar(() => document.getElementById('btnPlay').textContent === '⏸'
      && document.querySelector('#tandaTracks .tanda-row.on-air'));
    await new Promise((r) => setTimeout(r, 3000));
    console.log(`CPU, composición ${composicion}: ${VECES} tramos de ${SEGUNDOS_CPU} s, % de un núcleo, programa + procesos web`
      + ` (${os.cpus().length} núcleos, carga ${os.loadavg().map((x) => x.toFixed(1)).join(' ')}; objetivo: 8 % sonando, 3 % en pausa):`);
    await medirTramo(v, 'sonando, fila LIVE al aire');
    // Side by side: the same with every animation and transition stopped, to tell their share
    // from that of the polls and the updates they cause.
    await animaciones(v, true, { soloTransiciones: true });
    await medirTramo(v, 'sonando, sin transiciones');
    await animaciones(v, true);
    await medirTramo(v, 'sonando, sin animaciones');
    await animaciones(v, false);
    // Paused, once the VU meter has fallen to the floor: only the polls and the on-air row.
    await v.evaluar(() => document.getElementById('btnPlay').click());
    await v.esperar(() => document.getElementById('btnPlay').textContent === '▶'
      && document.querySelectorAll('.vu-led.encendido, .vu-led.peak-hold').length === 0, { plazo: 30000 });
    await medirTramo(v, 'en pausa, fila LIVE al aire');
    await animaciones(v, true);
    await medirTramo(v, 'en pausa, sin animaciones');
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
  if (!SOLO_CPU) await medirHueco(tmp, sumidero);
  for (const composicion of ELEGIDAS) await medirCpu(tmp, sumidero, composicion);
} finally {
  await sumidero.quitar();
  await escritorio.cerrar();
  await fs.rm(tmp, { recursive: true, force: true });
}
