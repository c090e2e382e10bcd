// Benchmark of the processor dialog's spectrum and meters and of the VU meter in the real window
// (WebKitGTK under Xvfb, the test build of the program, a sink of its own on the private audio
// server), with MASTER playing pink noise:
//  1. the CPU that the program and its web processes use over 60 s with the processor dialog open,
//     the spectrum on (all polls running), and again with the dialog closed (VU, meters and status
//     polls running);
//  2. the page's own time per spectrum tick (from the tick's first canvas call to its last) and per
//     VU tick (from its first LED class change to its last), measured inside the page with
//     performance.now() around the canvas and class-list calls of those ticks.
//
//   cmake --build build --target corvalo2-prueba-ventana
//   export "$(tests/audio/servidor_prueba.sh start /tmp/srv)"
//   dbus-run-session -- node bench/pagina/dsp_vumetro.mjs
//
// CORVALO_PROGRAMA_PRUEBA names the program (default build/tests/corvalo2-prueba-ventana);
// CORVALO_BENCH_SEGUNDOS shortens each CPU measurement.
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { abrirVentana, iniciarEscritorio } from '../../tests/ui/ventana.mjs';
import { crearSumidero } from '../../tests/ui/sonido.mjs';
import { cpuDurante } from './cpu.mjs';

const ejecutar = promisify(execFile);
const SEGUNDOS = Number(process.env.CORVALO_BENCH_SEGUNDOS ?? 60);
// Installed in the page: times the spectrum ticks by their canvas calls and the VU ticks by their
// LED class changes. Only this page's own tokens and its spectrum canvas count.
function instalarMedicion() {
  const m = { espectro: [], vu: [] };
  window.__medicion = m;
  const lienzo = document.getElementById('spectrumCanvas');
  const proto = CanvasRenderingContext2D.prototype;
  const { drawImage, fill } = proto;
  let inicio = null;
  let fin = null;
  proto.drawImage = function (...a) {
    if (this.canvas === lienzo) {
      if (inicio !== null && fin !== null) m.espectro.push(fin - inicio);
      inicio = performance.now();
      fin = null;
    }
    return drawImage.apply(this, a);
  };
  proto.fill = function (...a) {
    const r = fill.apply(this, a);
    if (this.canvas === lienzo) fin = performance.now();
    return r;
  };
  const { toggle } = DOMTokenList.prototype;
  let vuInicio = null;
  let vuFin = null;
  DOMTokenList.prototype.toggle = function (token, ...resto) {
    if (token !== 'encendido' && token !== 'peak-hold') return toggle.call(this, token, ...resto);
    const ahora = performance.now();
    if (vuFin === null || ahora - vuFin > 15) {
      if (vuInicio !== null) m.vu.push(vuFin - vuInicio);
      vuInicio = ahora;
    }
    const r = toggle.call(this, token, ...resto);
    vuFin = performance.now();
    return r;
  };
}

function resumen(valores) {
  if (valores.length === 0) return { n: 0 };
  const orden = [...valores].sort((a, b) => a - b);
  const q = (p) => orden[Math.min(orden.length - 1, Math.floor(p * orden.length))];
  return {
    n: valores.length,
    media: valores.reduce((a, b) => a + b, 0) / valores.length,
    p50: q(0.5),
    p95: q(0.95),
    max: orden.at(-1),
  };
}

const ms = (x) => (x === undefined ? '-' : `${x.toFixed(3)} ms`);

async function principal() {
  const tmp = await fs.mkdtemp(path.join(os.tmpdir(), 'corvalo-bench-dsp-'));
  const escritorio = await iniciarEscritorio();
  const ruido = path.join(tmp, 'ruido.wav');
  await ejecutar('sox', ['-q', '-n', '-r', '48000', '-c', '2', '-b', '16', ruido, 'synth', String(3 * SEGUNDOS + 60), 'pinknoise', 'vol', '0.3']);
  const sumidero = await crearSumidero('corvalo_bench_dsp');
  const v = await abrirVentana({ usuario: path.join(tmp, 'dj') });
  try {
    await v.esperarSalidas(sumidero.id);
    await v.evaluar((ruta, id) => window.__CORVALO__.invocar('audio_cargar_reproducir', {
      reproductor: 'master', ruta, dispositivoId: id, volumen: 1,
    }), ruido, sumidero.id);
    await v.evaluar(instalarMedicion);

    await v.evaluar(() => {
      document.querySelector('.rack-button[data-procesador="comp"]').click();
      document.getElementById('spectrumOn').click();
    });
    await v.esperar(() => window.__medicion.espectro.length >= 5, { plazo: 20000 });
    await v.evaluar(() => { window.__medicion.espectro.length = 0; window.__medicion.vu.length = 0; });
    const abierto = await cpuDurante(v.proceso.pid, SEGUNDOS);
    const ticksAbierto = await v.evaluar(() => ({ espectro: window.__medicion.espectro.slice(), vu: window.__medicion.vu.slice() }));

    await v.evaluar(() => document.getElementById('btnDspCerrar').click());
    await new Promise((r) => setTimeout(r, 2000));
    await v.evaluar(() => { window.__medicion.vu.length = 0; });
    const cerrado = await cpuDurante(v.proceso.pid, SEGUNDOS);
    const ticksCerrado = await v.evaluar(() => ({ vu: window.__medicion.vu.slice() }));

    console.log(`CPU en % de un núcleo durante ${SEGUNDOS} s, MASTER con ruido rosa (${os.cpus().length} núcleos, carga ${os.loadavg().map((x) => x.toFixed(1)).join(' ')})`);
    for (const [nombre, r] of [['diálogo abierto, espectro encendido', abierto], ['diálogo cerrado (vúmetro)', cerrado]]) {
      console.log(`  ${nombre}: total ${r.total.toFixed(2)} %`);
      for (const f of r.filas) console.log(`    ${f.nombre.padEnd(16)} ${f.porcentaje.toFixed(2)} %`);
    }
    const e = resumen(ticksAbierto.espectro);
    const va = resumen(ticksAbierto.vu);
    const vc = resumen(ticksCerrado.vu);
    console.log('Trabajo de la página por tic (performance.now en la página):');
    console.log(`  espectro, diálogo abierto: ${e.n} tics (${(e.n / SEGUNDOS).toFixed(1)}/s), media ${ms(e.media)}, p50 ${ms(e.p50)}, p95 ${ms(e.p95)}, máx ${ms(e.max)}`);
    console.log(`  vúmetro, diálogo abierto: ${va.n} tics (${(va.n / SEGUNDOS).toFixed(1)}/s), media ${ms(va.media)}, p50 ${ms(va.p50)}, p95 ${ms(va.p95)}, máx ${ms(va.max)}`);
    console.log(`  vúmetro, diálogo cerrado: ${vc.n} tics (${(vc.n / SEGUNDOS).toFixed(1)}/s), media ${ms(vc.media)}, p50 ${ms(vc.p50)}, p95 ${ms(vc.p95)}, máx ${ms(vc.max)}`);
  } finally {
    await v.evaluar(() => window.__CORVALO__.invocar('audio_detener', { reproductor: 'master' })).catch(() => {});
    await v.cerrar();
    await sumidero.quitar();
    await escritorio.cerrar();
    await fs.rm(tmp, { recursive: true, force: true });
  }
}

await principal();
