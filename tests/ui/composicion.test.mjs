// The web view's compositing as the program chooses it: forced off or on with CORVALO_COMPOSICION,
// and by default off on a machine without a render node. Each way the page is painted in the
// window (a colour the page shows is read back from the screen), and the web process composites
// (its compositor thread runs) only when it should.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { promisify } from 'node:util';
import { abrirVentana, esperarQue, prepararEscritorio } from './ventana.mjs';

const ejecutarArchivo = promisify(execFile);
const entorno = prepararEscritorio('corvalo-composicion-');

// The processes below `raiz`, with their names.
async function descendientes(raiz) {
  const padres = new Map();
  for (const e of await fs.readdir('/proc')) {
    if (!/^\d+$/.test(e)) continue;
    try {
      const stat = await fs.readFile(`/proc/${e}/stat`, 'utf8');
      const campos = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      padres.set(Number(e), { ppid: Number(campos[1]), nombre: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) });
    } catch {
      // ended meanwhile
    }
  }
  const dentro = new Set([raiz]);
  for (let cambio = true; cambio;) {
    cambio = false;
    for (const [pid, p] of padres) if (!dentro.has(pid) && dentro.has(p.ppid)) { dentro.add(pid); cambio = true; }
  }
  return [...dentro].filter((pid) => pid !== raiz && padres.has(pid)).map((pid) => ({ pid, ...padres.get(pid) }));
}

// The names of the web process's threads.
async function hilosProcesoWeb(v) {
  const web = (await descendientes(v.proceso.pid)).find((p) => p.nombre.startsWith('WebKitWebProc'));
  assert.ok(web, 'el proceso de la página corre');
  const hilos = await fs.readdir(`/proc/${web.pid}/task`);
  return Promise.all(hilos.map((t) => fs.readFile(`/proc/${web.pid}/task/${t}/comm`, 'utf8').then((n) => n.trim(), () => '')));
}

// WebKit names its compositing thread "ThreadedCompositor" (the kernel keeps the last 15 letters).
const compone = (hilos) => hilos.some((h) => /Compositor$/.test(h));

// A square of a colour of the test's own at the page's top left, read back from the window on the
// screen until it shows.
async function pintaLaPagina(v, nombre) {
  await v.evaluar(() => {
    const d = document.createElement('div');
    d.style.cssText = 'position:fixed;left:0;top:0;width:120px;height:120px;z-index:99999;background:rgb(13,201,77)';
    document.body.append(d);
  });
  const id = await v.idVentana();
  const archivo = path.join(entorno.tmp, `${nombre}.txt`);
  await esperarQue(async () => {
    await ejecutarArchivo('import', ['-window', id, '-crop', '1x1+60+60', archivo], { timeout: 30000 });
    const texto = await fs.readFile(archivo, 'utf8');
    return /\(13,201,77\)|#0DC94D/i.test(texto);
  }, { plazo: 20000, cada: 250, descripcion: `el color de la página en la pantalla (${nombre})` });
}

async function enVentana(nombre, valor, prueba) {
  const v = await abrirVentana({ usuario: path.join(entorno.tmp, nombre), entorno: { CORVALO_COMPOSICION: valor } });
  try {
    await prueba(v);
  } finally {
    await v.cerrar();
  }
}

async function hayNodoDeRender() {
  let nombres = [];
  try {
    nombres = (await fs.readdir('/dev/dri')).filter((n) => n.startsWith('renderD'));
  } catch {
    return false;
  }
  for (const n of nombres) {
    try {
      await (await fs.open(path.join('/dev/dri', n), 'r+')).close();
      return true;
    } catch {
      // not this one
    }
  }
  return false;
}

test('forzada a "nunca", la página se pinta sin componer', async () => {
  await enVentana('nunca', 'nunca', async (v) => {
    await pintaLaPagina(v, 'nunca');
    assert.equal(compone(await hilosProcesoWeb(v)), false, 'sin hilo de composición');
  });
});

test('forzada a "siempre", la página se pinta compuesta, también sin GPU', async () => {
  await enVentana('siempre', 'siempre', async (v) => {
    await pintaLaPagina(v, 'siempre');
    assert.equal(compone(await hilosProcesoWeb(v)), true, 'con hilo de composición');
  });
});

test('sin elegir, una máquina sin nodo de render no compone', async (t) => {
  if (await hayNodoDeRender()) {
    t.skip('esta máquina tiene un nodo de render: decide la política propia de WebKit');
    return;
  }
  await enVentana('maquina', '', async (v) => {
    await pintaLaPagina(v, 'maquina');
    assert.equal(compone(await hilosProcesoWeb(v)), false, 'sin hilo de composición');
  });
});
