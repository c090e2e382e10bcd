// The bridge's answers in the real window: each request is answered once, with its own value, also
// when the answer comes later from another thread (the test program's "prueba_en_hilo"); a request
// dropped unanswered rejects with a text; and a page reload or a crash of the page's process while
// answers are pending leaves the program running, with a working bridge for the page loaded since.
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { abrirVentana, esperarQue, prepararEscritorio } from './ventana.mjs';

const entorno = prepararEscritorio('corvalo-puente-');

// Evaluates in the page with a bound: an order taken by a page that is being replaced is lost
// with it, so each try gives up after a few seconds and the next one goes to the new page.
function esperarPagina(v, fn, descripcion) {
  return esperarQue(async () => {
    const r = v.evaluar(fn);
    r.catch(() => {});
    return Promise.race([r, new Promise((res) => setTimeout(() => res(false), 4000))]);
  }, { plazo: 60000, cada: 200, descripcion });
}

async function procesoWeb(pid) {
  for (const e of await fs.readdir('/proc')) {
    if (!/^\d+$/.test(e)) continue;
    const stat = await fs.readFile(`/proc/${e}/stat`, 'utf8').catch(() => '');
    const nombre = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (ppid === pid && nombre.startsWith('WebKitWebProc')) return Number(e);
  }
  return 0;
}

// The bridge answers the new page as it should.
async function puenteSano(v) {
  assert.equal(await v.evaluar(() => window.__CORVALO__.invocar('plugin:app|name', {})), 'Corvalo 2');
  assert.deepEqual(await v.evaluar(() => Promise.all([1, 2, 3].map((k) => window.__CORVALO__.invocar(
    'prueba_en_hilo', { ms: 50 * k, valor: { k } })))), [{ k: 1 }, { k: 2 }, { k: 3 }]);
  assert.equal(v.terminado, null, 'el programa sigue');
}

test('cada pedido recibe una respuesta, la suya, también desde otro hilo', async () => {
  const v = await abrirVentana({ usuario: path.join(entorno.tmp, 'hilos') });
  try {
    const r = await v.evaluar(async () => {
      const c = window.__CORVALO__;
      const n = 300;
      const valores = await Promise.all(Array.from({ length: n }, (_, k) => c.invocar('prueba_en_hilo', {
        ms: (k * 7) % 40, valor: { k, texto: `ñandú ${k}`, lista: [k, null, true] },
      })));
      const bien = valores.every((x, k) => x.k === k && x.texto === `ñandú ${k}` && x.lista[0] === k && x.lista[1] === null);
      const sinRespuesta = await c.invocar('prueba_sin_respuesta', { ms: 20 }).then(() => 'resuelta', (e) => e);
      const desconocido = await c.invocar('no_existe_tal_cosa', {}).then(() => 'resuelta', (e) => e);
      const sinArgs = await c.invocar('plugin:fs|read_text_file', {}).then(() => 'resuelta', (e) => e);
      const ciclo = {};
      ciclo.a = ciclo;
      const noSerializable = await c.invocar('prueba_en_hilo', ciclo).then(() => 'resuelta', (e) => typeof e);
      // A value that is the answer's own text, as a command could give it.
      const texto = await c.invocar('prueba_en_hilo', { valor: '[0,"no es un error"]' });
      return { bien, sinRespuesta, desconocido, sinArgs, noSerializable, texto };
    });
    assert.deepEqual(r, {
      bien: true,
      sinRespuesta: 'Sin respuesta de la aplicación para prueba_sin_respuesta',
      desconocido: 'Comando desconocido: no_existe_tal_cosa',
      sinArgs: 'Falta el argumento path',
      noSerializable: 'string',
      texto: '[0,"no es un error"]',
    });
  } finally {
    await v.cerrar();
  }
});

test('una recarga de la página con respuestas pendientes no rompe nada', async () => {
  const v = await abrirVentana({ usuario: path.join(entorno.tmp, 'recarga') });
  try {
    await v.evaluar(() => {
      window.__vieja = true;
      for (let k = 0; k < 100; k += 1) window.__CORVALO__.invocar('prueba_en_hilo', { ms: 1500, valor: k });
      for (let k = 0; k < 20; k += 1) window.__CORVALO__.invocar('prueba_sin_respuesta', { ms: 1500 });
      setTimeout(() => location.reload(), 0);
      return true;
    });
    await esperarPagina(v, () => !window.__vieja && document.readyState === 'complete', 'la página recargada');
    // The old page's answers come due while the new page runs.
    await new Promise((r) => setTimeout(r, 2500));
    await puenteSano(v);
  } finally {
    await v.cerrar();
  }
});

test('el proceso de la página muere con respuestas pendientes: la página vuelve y el puente responde', async () => {
  const v = await abrirVentana({ usuario: path.join(entorno.tmp, 'caida') });
  try {
    await v.evaluar(() => {
      window.__vieja = true;
      for (let k = 0; k < 100; k += 1) window.__CORVALO__.invocar('prueba_en_hilo', { ms: 1500, valor: k });
      return true;
    });
    const web = await esperarQue(() => procesoWeb(v.proceso.pid), { descripcion: 'el proceso de la página' });
    process.kill(web, 'SIGKILL');
    await esperarPagina(v, () => !window.__vieja && document.readyState === 'complete', 'la página cargada otra vez');
    await new Promise((r) => setTimeout(r, 2500));
    await puenteSano(v);
  } finally {
    await v.cerrar();
  }
});
