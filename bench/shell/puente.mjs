// The CPU of one bridge round trip in the real window (WebKitGTK under Xvfb, the test build of the
// program): the page calls a command N times in a row, each awaited, and the CPU time that the
// program and its web processes used meanwhile, less what they use in the same time with the page
// left alone (its own polls keep running), is divided by N. Two kinds of call: the smallest
// (plugin:app|version, a short text) and the page's polls in turn (level, processor meters, both
// players' status, spectrum: answers of 30 to 200 bytes). Three runs of each; min and median.
//
//   cmake --build build --target corvalo2-prueba-ventana
//   dbus-run-session -- node bench/shell/puente.mjs [N]
//
// CORVALO_PROGRAMA_PRUEBA names the program (default build/tests/corvalo2-prueba-ventana); the
// program's own switches apply (CORVALO_COMPOSICION=siempre|nunca).
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { abrirVentana, iniciarEscritorio } from '../../tests/ui/ventana.mjs';

const VUELTAS = Number(process.argv[2] ?? 3000);
const CORRIDAS = 3;
const TICKS = 100; // clock ticks per second of /proc (USER_HZ)

// utime + stime, in seconds, of `raiz` and every process below it.
async function cpuArbol(raiz) {
  const procesos = new Map();
  for (const e of await fs.readdir('/proc')) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const t = await fs.readFile(`/proc/${e}/stat`, 'utf8');
      const c = t.slice(t.lastIndexOf(')') + 2).split(' ');
      procesos.set(Number(e), { ppid: Number(c[1]), ticks: Number(c[11]) + Number(c[12]) });
    } catch {
      // ended meanwhile
    }
  }
  const dentro = new Set([raiz]);
  for (let cambio = true; cambio;) {
    cambio = false;
    for (const [pid, p] of procesos) if (!dentro.has(pid) && dentro.has(p.ppid)) { dentro.add(pid); cambio = true; }
  }
  let ticks = 0;
  for (const pid of dentro) ticks += procesos.get(pid)?.ticks ?? 0;
  return { total: ticks / TICKS, programa: (procesos.get(raiz)?.ticks ?? 0) / TICKS };
}

const ahora = () => Number(process.hrtime.bigint()) / 1e9;

// CPU seconds and wall seconds while `trabajo` runs.
async function medir(pid, trabajo) {
  const c0 = await cpuArbol(pid);
  const t0 = ahora();
  const resultado = await trabajo();
  const t1 = ahora();
  const c1 = await cpuArbol(pid);
  return { cpu: c1.total - c0.total, programa: c1.programa - c0.programa, pared: t1 - t0, resultado };
}

const mediana = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const fmt = (v) => `mín ${Math.min(...v).toFixed(0)}  mediana ${mediana(v).toFixed(0)}  (${v.map((x) => x.toFixed(0)).join(' ')})`;

const escritorio = await iniciarEscritorio();
const tmp = await fs.mkdtemp(path.join(os.tmpdir(), 'corvalo-bench-puente-'));
const v = await abrirVentana({ usuario: path.join(tmp, 'dj') });
try {
  // Past the start-up's restore and device listing: only the page's polls are left.
  await new Promise((r) => setTimeout(r, 3000));
  const llamadas = {
    'plugin:app|version': [['plugin:app|version', {}]],
    sondeos: [['audio_nivel_master', {}], ['audio_medidas_dsp', {}], ['audio_estado', { reproductor: 'master' }],
      ['audio_estado', { reproductor: 'cue' }], ['audio_espectro', {}]],
  };
  console.log(`${os.loadavg()[0].toFixed(1)} de carga media (1 min), ${os.cpus().length} núcleos; composición: ${process.env.CORVALO_COMPOSICION || 'la de la máquina'}`);
  console.log(`${VUELTAS} idas y vueltas por el puente, ${CORRIDAS} corridas`);
  for (const [nombre, lista] of Object.entries(llamadas)) {
    const porVuelta = [];
    const delPrograma = [];
    const latencia = [];
    for (let i = 0; i < CORRIDAS; i += 1) {
      const carga = await medir(v.proceso.pid, () => v.evaluar(async (n, l) => {
        for (let k = 0; k < n; k += 1) await window.__CORVALO__.invocar(...l[k % l.length]);
        return n;
      }, VUELTAS, lista));
      const quieta = await medir(v.proceso.pid, () => new Promise((r) => setTimeout(r, carga.pared * 1000)));
      const neto = carga.cpu - (quieta.cpu * carga.pared) / quieta.pared;
      porVuelta.push((neto / VUELTAS) * 1e6);
      delPrograma.push(((carga.programa - (quieta.programa * carga.pared) / quieta.pared) / VUELTAS) * 1e6);
      latencia.push((carga.pared / VUELTAS) * 1e6);
    }
    console.log(`  ${nombre}`);
    console.log(`    CPU por vuelta (programa + procesos web, µs): ${fmt(porVuelta)}`);
    console.log(`      de ellos, el programa (µs):                 ${fmt(delPrograma)}`);
    console.log(`    tiempo por vuelta (µs):                       ${fmt(latencia)}`);
  }
} finally {
  await v.cerrar();
  await escritorio.cerrar();
  await fs.rm(tmp, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
