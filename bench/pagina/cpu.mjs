// CPU used by a program and every process below it (WebKit's web and network processes), read
// from /proc over a stretch of wall time.
import fs from 'node:fs/promises';

const TICKS = 100; // clock ticks per second of /proc (USER_HZ)

// utime + stime of one process, in ticks, with its parent's pid and its name.
async function leerStat(pid) {
  const texto = await fs.readFile(`/proc/${pid}/stat`, 'utf8');
  const campos = texto.slice(texto.lastIndexOf(')') + 2).split(' ');
  return { ppid: Number(campos[1]), ticks: Number(campos[11]) + Number(campos[12]), nombre: texto.slice(texto.indexOf('(') + 1, texto.lastIndexOf(')')) };
}

// The process `raizPid` and all of its descendants, each with its ticks so far.
async function arbol(raizPid) {
  const todos = new Map();
  for (const entrada of await fs.readdir('/proc')) {
    if (!/^\d+$/.test(entrada)) continue;
    try {
      todos.set(Number(entrada), await leerStat(entrada));
    } catch {
      // ended meanwhile
    }
  }
  const dentro = new Set([raizPid]);
  for (let cambio = true; cambio;) {
    cambio = false;
    for (const [pid, s] of todos) {
      if (!dentro.has(pid) && dentro.has(s.ppid)) {
        dentro.add(pid);
        cambio = true;
      }
    }
  }
  return [...dentro].filter((pid) => todos.has(pid)).map((pid) => ({ pid, ...todos.get(pid) }));
}

// Percent of one core used by each process of the tree during `segundos` of wall time (a process
// started meanwhile counts from zero), and their total.
export async function cpuDurante(raizPid, segundos) {
  const antes = await arbol(raizPid);
  const t0 = process.hrtime.bigint();
  await new Promise((r) => setTimeout(r, segundos * 1000));
  const despues = await arbol(raizPid);
  const medido = Number(process.hrtime.bigint() - t0) / 1e9;
  const filas = despues.map((p) => {
    const a = antes.find((x) => x.pid === p.pid);
    return { pid: p.pid, nombre: p.nombre, porcentaje: (100 * (p.ticks - (a?.ticks ?? 0))) / TICKS / medido };
  });
  return { filas, total: filas.reduce((s, f) => s + f.porcentaje, 0), segundos: medido };
}

// `veces` back-to-back stretches of `segundos` each: every stretch's total, their minimum and
// median, and each process's median by name (the program, WebKit's web and network processes).
export async function cpuRepetido(raizPid, segundos, veces = 3) {
  const tramos = [];
  for (let i = 0; i < veces; i += 1) tramos.push(await cpuDurante(raizPid, segundos));
  const mediana = (valores) => {
    const orden = [...valores].sort((a, b) => a - b);
    return orden.length % 2 ? orden[orden.length >> 1] : (orden[orden.length / 2 - 1] + orden[orden.length / 2]) / 2;
  };
  const totales = tramos.map((t) => t.total);
  const nombres = [...new Set(tramos.flatMap((t) => t.filas.map((f) => f.nombre)))];
  const porProceso = nombres.map((nombre) => ({
    nombre,
    mediana: mediana(tramos.map((t) => t.filas.filter((f) => f.nombre === nombre).reduce((s, f) => s + f.porcentaje, 0))),
  }));
  return { totales, minimo: Math.min(...totales), mediana: mediana(totales), porProceso };
}
