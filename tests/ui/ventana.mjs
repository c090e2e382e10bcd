// The real program's window for the page's tests: a virtual display with a window manager, the
// program started with a page-side agent, page code run inside the real web view, the native GTK
// dialogs answered with the keyboard, and the program killed or closed and started again with the
// same user folders (so local storage and dialog grants carry over, as for a DJ).
//
// The agent is a script that the test program (corvalo2-prueba-ventana) adds to the page. It asks
// this process for work over loopback HTTP (a fresh token in every path), runs each function it
// gets inside the page and sends the result back; it also forwards the page's console and errors.
// Nothing of it is in the shipped program.
//
//   const escritorio = await iniciarEscritorio();          // once per test file
//   const v = await abrirVentana({ usuario: dirHome });   // the program, page loaded
//   await v.esperar(() => document.querySelector('#tracks .track-row') !== null);
//   const titulo = await v.evaluar((sel) => document.querySelector(sel).textContent, '#currentTitle');
//   await v.elegirRuta(/Seleccioná/, '/tmp/musica', { carpeta: true });
//   await v.matar();  ...  await escritorio.cerrar();
import { execFile, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, before } from 'node:test';

const ejecutarArchivo = promisify(execFile);
const aqui = path.dirname(fileURLToPath(import.meta.url));
const raiz = path.resolve(aqui, '../..');

export const PROGRAMA = process.env.CORVALO_PROGRAMA_PRUEBA ?? path.join(raiz, 'build', 'tests', 'corvalo2-prueba-ventana');
export const ARTEFACTOS = process.env.CORVALO_ARTEFACTOS ?? path.join(raiz, 'build', 'artifacts');

const pausa = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `prueba` (async allowed) every `cada` ms until it gives a truthy value, which it returns;
// after `plazo` ms it throws with `descripcion`, the last value seen and what `detalle()` adds
// (the end of a program's standard error). A call of `prueba` that does not answer counts
// against the same bound: the wait never outlasts `plazo` by more than one poll.
const AGOTADO = Symbol('agotado');
export async function esperarQue(prueba, { plazo = 15000, cada = 50, descripcion = 'la condición', detalle } = {}) {
  const fin = Date.now() + plazo;
  let ultimo;
  const fallo = () => {
    const extra = detalle ? detalle() : '';
    return new Error(`no se cumplió ${descripcion} en ${plazo} ms (último valor: ${JSON.stringify(ultimo)})${extra ? `\n${extra}` : ''}`);
  };
  for (;;) {
    let reloj;
    const agotado = new Promise((r) => { reloj = setTimeout(() => r(AGOTADO), Math.max(0, fin - Date.now()) + cada); });
    const intento = Promise.resolve().then(prueba);
    intento.catch(() => {});
    try {
      const valor = await Promise.race([intento, agotado]);
      if (valor === AGOTADO) throw fallo();
      ultimo = valor;
    } finally {
      clearTimeout(reloj);
    }
    if (ultimo) return ultimo;
    if (Date.now() > fin) throw fallo();
    await pausa(cada);
  }
}

// The last lines of a program's standard error, to go with a failure.
export function finDeErrores(errores, nombre = 'del programa', caracteres = 4000) {
  const t = String(errores ?? '').slice(-caracteres);
  return `--- final del error estándar ${nombre} ---\n${t || '(vacío)'}`;
}

async function xdotool(...argumentos) {
  const { stdout } = await ejecutarArchivo('xdotool', argumentos, { timeout: 20000 });
  return stdout.trim();
}

// SIGTERM, and SIGKILL when the process has not ended within `plazo` ms.
// Bounded too: a process that never started (no pid) or that SIGKILL does not end within
// another `plazo` is left behind with a warning rather than holding the test.
async function terminarProceso(hijo, plazo = 5000) {
  if (!hijo || hijo.pid === undefined || hijo.exitCode !== null || hijo.signalCode !== null) return;
  const fin = new Promise((r) => hijo.once('exit', () => r(true)));
  hijo.kill();
  const matar = setTimeout(() => hijo.kill('SIGKILL'), plazo);
  let reloj;
  const terminado = await Promise.race([fin, new Promise((r) => { reloj = setTimeout(() => r(false), 2 * plazo); })]);
  clearTimeout(matar);
  clearTimeout(reloj);
  if (!terminado) console.error(`el proceso ${hijo.pid} (${hijo.spawnfile}) no terminó ni con SIGKILL`);
}

// The programs started by abrirVentana and not yet ended by matar or cerrar.
const ventanasAbiertas = new Set();

// Every process this harness starts (display, window manager, program) until it ends: when the
// test process exits for any reason, none of them is left running.
const procesosVivos = new Set();
function seguir(hijo) {
  procesosVivos.add(hijo);
  hijo.once('exit', () => procesosVivos.delete(hijo));
  hijo.once('error', () => procesosVivos.delete(hijo));
  return hijo;
}
function matarVivos() {
  for (const hijo of procesosVivos) {
    try { hijo.kill('SIGKILL'); } catch { /* already gone */ }
  }
}
process.once('exit', matarVivos);
// The test runner ends a file's process with a signal when it gives up on it (its timeout).
for (const senal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
  process.once(senal, () => {
    matarVivos();
    process.exit(128 + os.constants.signals[senal]);
  });
}

// A virtual display of its own (Xvfb picks a free number and tells it), with openbox on it.
// Sets DISPLAY for this process and the programs it starts. Needs a session bus: run the test file
// under dbus-run-session (the CTest entries do).
//
// A display or window manager that ends by itself while starting (openbox was seen to end with
// status 1 at once on a busy machine) is started again, up to three times in all; a start that
// does not answer within `plazo` is not, so the whole stays bounded.
export async function iniciarEscritorio({ ancho = 1600, alto = 900, plazo = 60000 } = {}) {
  for (let intento = 1; ; intento += 1) {
    try {
      return await iniciarEscritorioUnaVez({ ancho, alto, plazo });
    } catch (error) {
      if (!error.terminoAlArrancar || intento === 3) throw error;
      process.stderr.write(`# el escritorio no arrancó (intento ${intento}): ${error.message.split('\n')[0]}; se vuelve a iniciar\n`);
    }
  }
}

async function iniciarEscritorioUnaVez({ ancho, alto, plazo }) {
  // -noreset: the server must not reset when its last client leaves (a probe of wmctrl before
  // openbox has connected would otherwise pull the display from under it).
  const xvfb = seguir(spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${ancho}x${alto}x24`, '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
  }));
  let erroresX = '';
  xvfb.stderr.setEncoding('utf8');
  xvfb.stderr.on('data', (t) => { erroresX += t; });
  let wm = null;
  let erroresWm = '';
  // Whatever was started goes again when the start fails: a display left running would keep
  // this process (and the test) alive until CTest's limit.
  const cerrar = async () => {
    await Promise.all([wm && terminarProceso(wm), terminarProceso(xvfb)]);
  };
  try {
    const numero = await new Promise((resolver, rechazar) => {
      let texto = '';
      const reloj = setTimeout(() => rechazar(new Error(`Xvfb no indicó su pantalla en ${plazo} ms\n${finDeErrores(erroresX, 'de Xvfb')}`)), plazo);
      xvfb.stdio[3].on('data', (t) => {
        texto += t;
        if (texto.includes('\n')) { clearTimeout(reloj); resolver(texto.trim()); }
      });
      xvfb.once('error', (e) => { clearTimeout(reloj); rechazar(e); });
      xvfb.once('exit', (c, senal) => {
        clearTimeout(reloj);
        rechazar(Object.assign(new Error(`Xvfb terminó (${senal ?? c})\n${finDeErrores(erroresX, 'de Xvfb')}`), { terminoAlArrancar: true }));
      });
    });
    process.env.DISPLAY = `:${numero}`;
    wm = seguir(spawn('openbox', [], { stdio: ['ignore', 'ignore', 'pipe'], env: process.env }));
    wm.stderr.setEncoding('utf8');
    wm.stderr.on('data', (t) => { erroresWm += t; });
    await esperarQue(async () => {
      if (wm.exitCode !== null || wm.signalCode !== null) {
        // What it wrote may still be on its way when the exit is seen.
        await new Promise((listo) => { if (wm.stderr.readableEnded) listo(); else { wm.stderr.once('end', listo); setTimeout(listo, 1000); } });
        throw Object.assign(new Error(`openbox terminó (${wm.signalCode ?? wm.exitCode}) al arrancar\n${finDeErrores(erroresWm, 'de openbox')}`),
          { terminoAlArrancar: true });
      }
      try {
        await ejecutarArchivo('wmctrl', ['-m'], { timeout: 5000 });
        return true;
      } catch {
        return false;
      }
    }, {
      plazo, cada: 100, descripcion: 'que openbox responda',
      detalle: () => `${finDeErrores(erroresWm, 'de openbox')}\n${finDeErrores(erroresX, 'de Xvfb')}`,
    });
  } catch (error) {
    await cerrar();
    throw error;
  }
  return {
    pantalla: process.env.DISPLAY,
    // Ends both, with a bound: an X server that does not end on SIGTERM (seen once on a busy
    // machine) would otherwise keep the test process alive until the test's timeout.
    cerrar,
  };
}

// The usual set-up of a test file: the virtual display for the whole file and a scratch folder
// (`entorno.tmp`) for the DJ's folders and the test's files, both removed at the end.
export function prepararEscritorio(prefijo = 'corvalo-ventana-') {
  const entorno = { escritorio: null, tmp: null };
  before(async () => {
    entorno.escritorio = await iniciarEscritorio();
    entorno.tmp = await fs.mkdtemp(path.join(os.tmpdir(), prefijo));
  });
  after(async () => {
    // A program that a failed test left open goes first, then the display it was on.
    for (const v of [...ventanasAbiertas]) await v.matar().catch(() => {});
    await entorno.escritorio?.cerrar();
    // The web view's own processes may still be writing their caches for a moment after the end.
    if (entorno.tmp) await fs.rm(entorno.tmp, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  });
  return entorno;
}

function agente(puerto, ficha, retener) {
  return `(function () {
  "use strict";
  const BASE = "http://127.0.0.1:${puerto}/${ficha}";
  // Held: nothing of the page runs (its scripts come after this one) until the test lets it go.
  // Each synchronous request is answered within a second, so no request is ever held long
  // enough for the web view to give up on it.
  if (${retener ? 'true' : 'false'}) {
    for (;;) {
      const x = new XMLHttpRequest();
      try {
        x.open("GET", BASE + "/retener", false);
        x.send();
      } catch (e) {
        break;  // the test is gone
      }
      if (x.status !== 204) break;
    }
  }
  let secuencia = 0;
  const textoDe = (v) => {
    if (typeof v === "string") return v;
    if (v instanceof Error) return v.message;
    try { const t = JSON.stringify(v); return t === undefined ? String(v) : t; } catch (e) { return String(v); }
  };
  const enviar = (ruta, cuerpo) => fetch(BASE + ruta, { method: "POST", body: JSON.stringify(cuerpo) });
  for (const tipo of ["log", "info", "warn", "error", "debug"]) {
    const original = console[tipo].bind(console);
    console[tipo] = (...a) => {
      original(...a);
      enviar("/consola", { n: secuencia++, tipo, texto: a.map(textoDe).join(" ") }).catch(() => {});
    };
  }
  window.addEventListener("error", (e) => { enviar("/consola", { n: secuencia++, tipo: "pageerror", texto: String(e.message) }).catch(() => {}); });
  window.addEventListener("unhandledrejection", (e) => { enviar("/consola", { n: secuencia++, tipo: "pageerror", texto: "promesa rechazada sin atender: " + textoDe(e.reason) }).catch(() => {}); });
  async function ejecutar(orden) {
    let respuesta;
    try {
      const f = (0, eval)("(" + orden.fuente + ")");
      const valor = await f(...orden.args);
      respuesta = { id: orden.id, ok: true, valor: valor === undefined ? null : valor };
    } catch (e) {
      respuesta = { id: orden.id, ok: false, error: textoDe(e) + (e && e.stack ? "\\n" + e.stack : "") };
    }
    try { await enviar("/resultado", respuesta); } catch (e) { await enviar("/resultado", { id: orden.id, ok: false, error: "resultado no serializable: " + e }); }
  }
  (async function bucle() {
    for (;;) {
      try {
        const r = await fetch(BASE + "/orden");
        if (r.status === 200) ejecutar(await r.json());
      } catch (e) {
        await new Promise((r) => setTimeout(r, 200));
      }
    }
  })();
})();
`;
}

// Starts the program with the agent and waits until the page has started (its theme applied).
//   usuario: the home folder (XDG folders inside it); the same folder again is the same DJ.
//   entorno: further environment variables (PULSE_SERVER comes from this process's environment).
//   retenerPagina: the page's own scripts wait until `soltarPagina()`; resolves once the window
//     is shown, without waiting for the page (then `esperarArranque()` after letting it go).
//   plazoEvaluar: the bound of every `evaluar` (the page's answer), in ms.
export async function abrirVentana({
  usuario, programa = PROGRAMA, entorno = {}, plazoArranque = 60000, retenerPagina = false,
  plazoEvaluar = 120000,
} = {}) {
  if (!usuario) throw new Error('abrirVentana necesita la carpeta del usuario');
  if (!process.env.DISPLAY) throw new Error('sin pantalla: llamá a iniciarEscritorio() antes');
  await fs.mkdir(usuario, { recursive: true });

  const ficha = crypto.randomBytes(16).toString('hex');
  const ordenes = [];
  const esperandoOrden = [];
  const pendientes = new Map();
  const consola = [];
  let siguienteId = 1;
  let idPrincipal = '';
  const pagina = { suelta: !retenerPagina };

  function entregar() {
    while (ordenes.length && esperandoOrden.length) {
      const respuesta = esperandoOrden.shift();
      const cuerpo = JSON.stringify(ordenes.shift());
      respuesta.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
      respuesta.end(cuerpo);
    }
  }

  const servidor = http.createServer(async (pedido, respuesta) => {
    const prefijo = `/${ficha}/`;
    if (!pedido.url.startsWith(prefijo)) {
      respuesta.writeHead(404).end();
      return;
    }
    const ruta = pedido.url.slice(prefijo.length - 1);
    if (pedido.method === 'GET' && ruta === '/retener') {
      const soltar = () => {
        if (!respuesta.destroyed) respuesta.writeHead(pagina.suelta ? 200 : 204, { 'access-control-allow-origin': '*' }).end();
      };
      if (pagina.suelta) soltar();
      else setTimeout(soltar, 1000);
      return;
    }
    if (pedido.method === 'GET' && ruta === '/orden') {
      esperandoOrden.push(respuesta);
      // An empty answer now and then, so that a connection is never held for ever.
      const plazo = setTimeout(() => {
        const i = esperandoOrden.indexOf(respuesta);
        if (i >= 0) {
          esperandoOrden.splice(i, 1);
          respuesta.writeHead(204, { 'access-control-allow-origin': '*' }).end();
        }
      }, 20000);
      respuesta.on('close', () => {
        clearTimeout(plazo);
        const i = esperandoOrden.indexOf(respuesta);
        if (i >= 0) esperandoOrden.splice(i, 1);
      });
      entregar();
      return;
    }
    if (pedido.method === 'POST') {
      const partes = [];
      for await (const p of pedido) partes.push(p);
      respuesta.writeHead(204, { 'access-control-allow-origin': '*' }).end();
      let cuerpo;
      try {
        cuerpo = JSON.parse(Buffer.concat(partes).toString('utf8'));
      } catch {
        return;
      }
      if (ruta === '/resultado') {
        const p = pendientes.get(cuerpo.id);
        if (!p) return;
        pendientes.delete(cuerpo.id);
        if (cuerpo.ok) p.resolver(cuerpo.valor);
        else p.rechazar(new Error(`en la página: ${cuerpo.error}`));
      } else if (ruta === '/consola') {
        consola.push(cuerpo);
        consola.sort((a, b) => a.n - b.n);
      }
      return;
    }
    respuesta.writeHead(405).end();
  });
  await new Promise((r) => servidor.listen(0, '127.0.0.1', r));
  const puerto = servidor.address().port;

  const guion = path.join(usuario, `.agente-${ficha}.js`);
  await fs.writeFile(guion, agente(puerto, ficha, retenerPagina), 'utf8');

  const variables = {
    ...process.env,
    HOME: usuario,
    XDG_CONFIG_HOME: path.join(usuario, '.config'),
    XDG_DATA_HOME: path.join(usuario, '.local', 'share'),
    XDG_CACHE_HOME: path.join(usuario, '.cache'),
    XDG_STATE_HOME: path.join(usuario, '.local', 'state'),
    NO_AT_BRIDGE: '1',
    GDK_BACKEND: 'x11',
    LIBGL_ALWAYS_SOFTWARE: '1',
    ASAN_OPTIONS: `${process.env.ASAN_OPTIONS ? `${process.env.ASAN_OPTIONS}:` : ''}detect_leaks=0`,
    CORVALO_PRUEBA_GUION: guion,
    ...entorno,
  };
  const proceso = seguir(spawn(programa, [], { env: variables, stdio: ['ignore', 'pipe', 'pipe'] }));
  let salida = '';
  let errores = '';
  proceso.stdout.setEncoding('utf8');
  proceso.stderr.setEncoding('utf8');
  proceso.stdout.on('data', (t) => { salida += t; });
  proceso.stderr.on('data', (t) => { errores += t; });
  let terminado = null;
  const fin = new Promise((resolver) => {
    proceso.once('exit', (codigo, senal) => {
      terminado = { codigo, senal };
      // What the program said last on standard error tells why it ended early (a sanitizer's
      // report, a fatal GTK message), so it goes with the failure.
      const ultimo = errores.slice(-6000);
      for (const p of pendientes.values()) {
        p.rechazar(new Error(`el programa terminó (${senal ?? codigo}) antes de responder a ${p.fuente.slice(0, 80)}${ultimo ? `\n--- error estándar del programa ---\n${ultimo}` : ''}`));
      }
      pendientes.clear();
      resolver(terminado);
    });
  });

  async function liberar() {
    ventanasAbiertas.delete(ventana);
    for (const r of esperandoOrden.splice(0)) r.destroy();
    servidor.closeAllConnections?.();
    await new Promise((r) => servidor.close(r));
    await fs.rm(guion, { force: true });
  }

  const ventana = {
    proceso,
    consola,
    get salida() { return salida; },
    get errores() { return errores; },
    get terminado() { return terminado; },
    fin,

    // Runs `funcion` inside the page with `args` (JSON values) and resolves with its result
    // (awaited there when it is a promise; it must be JSON-serialisable).
    // A page that does not answer within `plazoEvaluar` rejects it with the end of the
    // program's standard error.
    evaluar(funcion, ...args) {
      if (terminado) return Promise.reject(new Error(`el programa ya terminó (${terminado.senal ?? terminado.codigo})`));
      const id = siguienteId++;
      const fuente = funcion.toString();
      return new Promise((resolver, rechazar) => {
        const reloj = setTimeout(() => {
          pendientes.delete(id);
          const i = ordenes.findIndex((o) => o.id === id);
          if (i >= 0) ordenes.splice(i, 1);
          rechazar(new Error(`la página no respondió en ${plazoEvaluar} ms a ${fuente.slice(0, 120)}\n${finDeErrores(errores)}`));
        }, plazoEvaluar);
        pendientes.set(id, {
          resolver: (v) => { clearTimeout(reloj); resolver(v); },
          rechazar: (e) => { clearTimeout(reloj); rechazar(e); },
          fuente,
        });
        ordenes.push({ id, fuente, args });
        entregar();
      });
    },

    // Evaluates `funcion` in the page until it gives a truthy value, which it returns.
    esperar(funcion, { plazo = 15000, args = [], descripcion } = {}) {
      return esperarQue(() => ventana.evaluar(funcion, ...args), {
        plazo, cada: 50, descripcion: descripcion ?? funcion.toString().slice(0, 120), detalle: () => finDeErrores(errores),
      });
    },

    // The session record the page has stored (null when there is none).
    sesion: () => ventana.evaluar(() => JSON.parse(localStorage.getItem('corvalo2.sesion.v1') ?? 'null')),

    // The session record of the page's next save, as it writes it (seen from inside the write, so
    // that a caller can act right after a save). Rejected when no save comes within `plazo` ms.
    siguienteGuardado: ({ plazo = 10000 } = {}) => ventana.evaluar((ms) => new Promise((resolver, rechazar) => {
      const escribir = Storage.prototype.setItem;
      const reloj = setTimeout(() => {
        Storage.prototype.setItem = escribir;
        rechazar(new Error(`la página no guardó la sesión en ${ms} ms`));
      }, ms);
      Storage.prototype.setItem = function setItem(clave, valor) {
        escribir.call(this, clave, valor);
        if (this !== localStorage || clave !== 'corvalo2.sesion.v1') return;
        Storage.prototype.setItem = escribir;
        clearTimeout(reloj);
        resolver(JSON.parse(valor));
      };
    }), plazo),

    // Waits until the MASTER device select lists every one of `ids`: the start-up has then
    // finished its restore and its device listing.
    esperarSalidas: (ids, { plazo = 30000 } = {}) => ventana.esperar(
      (lista) => lista.every((id) => [...document.getElementById('masterDevice').options].some((o) => o.value === id)),
      { args: [[].concat(ids)], plazo, descripcion: `las salidas ${[].concat(ids).join(', ')} en la lista` },
    ),

    // Console lines of the page so far whose text contains `texto`.
    lineas: (texto) => consola.filter((l) => l.texto.includes(texto)),

    // The main window's X id: the visible window titled "Corvalo 2" found at start-up, before any
    // dialog of the page (which can carry the same title and process id) was shown.
    async idVentana() {
      if (idPrincipal) return idPrincipal;
      idPrincipal = await esperarQue(async () => {
        const ids = await xdotool('search', '--onlyvisible', '--pid', String(proceso.pid), '--name', '^Corvalo 2$').catch(() => '');
        return ids.split('\n').filter(Boolean)[0] ?? '';
      }, { plazo: 20000, descripcion: 'la ventana principal', detalle: () => finDeErrores(errores) });
      return idPrincipal;
    },

    // Waits for a visible window of the program whose title matches `titulo` (a RegExp source
    // or RegExp, as xdotool takes it) other than the main window; resolves with its X id.
    async esperarDialogo(titulo, { plazo = 20000 } = {}) {
      const principal = await ventana.idVentana();
      const patron = titulo instanceof RegExp ? titulo.source : titulo;
      return esperarQue(async () => {
        const ids = await xdotool('search', '--onlyvisible', '--name', patron).catch(() => '');
        return ids.split('\n').filter((v) => v && v !== principal)[0] ?? '';
      }, { plazo, cada: 100, descripcion: `un diálogo titulado ${patron}`, detalle: () => finDeErrores(errores) });
    },

    // A close request, as the title-bar button or Alt+F4 makes it: the window manager asks the
    // window to close.
    async pedirCierre() {
      const id = await ventana.idVentana();
      await ejecutarArchivo('wmctrl', ['-i', '-c', id], { timeout: 10000 });
    },

    // Lets a page opened with `retenerPagina` start.
    soltarPagina() {
      pagina.suelta = true;
    },

    // Resolves once the page has started (its theme applied); rejects when the program ends first.
    async esperarArranque({ plazo = plazoArranque } = {}) {
      await esperarQue(async () => {
        if (terminado) throw new Error(`el programa terminó al arrancar (${terminado.senal ?? terminado.codigo}): ${errores}`);
        // An answer that comes after its 5 s turn is dropped; a start that ends the program is
        // reported above, not as this check's rejection.
        const listo = ventana.evaluar(() => document.readyState === 'complete' && document.documentElement.hasAttribute('data-theme'));
        listo.catch(() => {});
        return Promise.race([listo, pausa(5000).then(() => false)]);
      }, { plazo, cada: 100, descripcion: 'que la página arranque', detalle: () => finDeErrores(errores) });
    },

    // Focuses the X window `id` and presses keys (xdotool names: "Return", "Escape", "ctrl+l").
    async teclas(id, ...teclas) {
      await xdotool('windowactivate', '--sync', id).catch(() => {});
      await xdotool('windowfocus', '--sync', id).catch(() => {});
      for (const tecla of teclas) await xdotool('key', '--clearmodifiers', tecla);
    },

    // Types text into the focused widget of window `id`. Plain ASCII is typed key by key; a text
    // with other characters (accents) is pasted from the clipboard, since xdotool types those
    // through a key it remaps for a moment, which a busy client can read after the mapping is back.
    //
    // The clipboard's owner (an xclip of our own, verbose: it reports every transfer it has served)
    // has to stay until the receiver has asked for the text, which a busy client does whenever it
    // gets to it. Resolves with `tomado` (the text was typed, or a transfer was served after the
    // paste key, within `plazo` ms) and `soltar()`, which ends the owner. Without `retener` the
    // owner is ended here, once the text was taken or the bound is over; with it the caller ends it
    // (in a `finally`) once it knows the text has arrived, so a late second request is served too.
    async escribir(id, texto, { retener = false, plazo = 5000 } = {}) {
      await xdotool('windowactivate', '--sync', id).catch(() => {});
      if (/^[\x20-\x7e]*$/.test(texto)) {
        await xdotool('type', '--clearmodifiers', '--delay', '40', texto);
        return { tomado: true, soltar: async () => {} };
      }
      const portapapeles = seguir(spawn('xclip', ['-verbose', '-quiet', '-selection', 'clipboard', '-i'],
        { stdio: ['pipe', 'ignore', 'pipe'] }));
      // xclip -verbose says "Waiting for selection request number N" once at the start and again
      // after each transfer of the text it has served (not after a TARGETS query).
      let salida = '';
      const servidas = () => {
        const numeros = [...salida.matchAll(/selection request number (\d+)/g)].map((m) => Number(m[1]));
        return numeros.length ? Math.max(...numeros) - 1 : 0;
      };
      portapapeles.stderr.setEncoding('utf8');
      portapapeles.stderr.on('data', (d) => { salida += d; });
      portapapeles.stdin.on('error', () => {});
      portapapeles.stdin.end(texto);
      let soltado = false;
      const soltar = async () => {
        if (soltado) return;
        soltado = true;
        await terminarProceso(portapapeles);
      };
      try {
        await esperarQue(async () => {
          try {
            const { stdout } = await ejecutarArchivo('xclip', ['-selection', 'clipboard', '-o'], { timeout: 5000 });
            return stdout === texto;
          } catch {
            return false;
          }
        }, { plazo: 10000, descripcion: 'el texto en el portapapeles' });
        // The check above was one transfer: counted before the paste, so that it is not taken
        // for the receiver's.
        await esperarQue(() => servidas() >= 1, { plazo: 5000, descripcion: 'la transferencia de la prueba del portapapeles' });
        const antes = servidas();
        await xdotool('key', '--clearmodifiers', 'ctrl+v');
        const tomado = await esperarQue(() => servidas() > antes, { plazo, descripcion: 'que se pida el texto pegado' })
          .then(() => true, () => false);
        if (!retener) await soltar();
        return { tomado, soltar };
      } catch (error) {
        await soltar();
        throw error;
      }
    },

    // Answers the native question titled `titulo` with `teclas` (xdotool names) and waits until it
    // has closed. On a busy machine a key can reach the dialog before it takes the focus and be
    // lost: while the same dialog is still shown some seconds later, the keys are sent again, so
    // they must do the same when sent twice ("Right" to the next button stops at the last one;
    // "Tab" would wrap round).
    async responderConTeclas(titulo, ...teclas) {
      const id = await ventana.esperarDialogo(titulo);
      const patron = titulo instanceof RegExp ? titulo.source : titulo;
      const cerrada = async () => {
        const ids = await xdotool('search', '--onlyvisible', '--name', patron).catch(() => '');
        return !ids.split('\n').includes(id);
      };
      for (let intento = 1; ; intento += 1) {
        await ventana.teclas(id, ...teclas);
        try {
          await esperarQue(cerrada, { plazo: 4000, descripcion: 'que la pregunta se cierre', detalle: () => finDeErrores(errores) });
          return;
        } catch (error) {
          if (intento === 3) throw error;
        }
      }
    },

    // Answers the native question titled `titulo` with its default button (Return: OK, the
    // confirming button unless the question makes the other one its default) or Escape.
    responderPregunta: (titulo, aceptar = true) => ventana.responderConTeclas(titulo, aceptar ? 'Return' : 'Escape'),

    // Answers the GTK file chooser titled `titulo` with `ruta`, typed into its location entry
    // (the name entry of a save dialog) and accepted: a folder chooser (carpeta: true) chooses the
    // typed folder itself. Events go through XTEST to the focused window, as a person's keys would;
    // GTK ignores keys sent to a window directly.
    //
    // On a busy machine a key can be lost before the dialog takes the focus: while the dialog is
    // still shown some seconds later, the whole sequence is sent again (up to three times), each
    // key group only while the dialog is still shown and active, so that no key reaches the main
    // window once the dialog has closed. A second typing replaces the first: in an open or folder
    // chooser Ctrl+L shows and focuses the location entry, which selects its text, but hides it
    // again when it already had the focus; Ctrl+A then selects the entry's text, and with the
    // focus on the file list instead the path's leading "/" (or a paste) opens the entry again
    // with just that. A pasted path keeps its clipboard owner until the dialog has closed.
    async elegirRuta(titulo, ruta, { carpeta = false, guardar = false } = {}) {
      const id = await ventana.esperarDialogo(titulo);
      const patron = titulo instanceof RegExp ? titulo.source : titulo;
      const mostrado = async () => {
        const ids = await xdotool('search', '--onlyvisible', '--name', patron).catch(() => '');
        return ids.split('\n').includes(id);
      };
      const activo = async () => {
        await xdotool('windowactivate', '--sync', id).catch(() => {});
        return (await mostrado()) && (await xdotool('getactivewindow').catch(() => '')) === id;
      };
      const alDialogo = async (...teclas) => {
        if (!(await activo())) return false;
        await ventana.teclas(id, ...teclas);
        return true;
      };
      const sueltas = [];
      const secuencia = async () => {
        if (guardar) {
          if (!(await alDialogo('ctrl+a'))) return;
        } else {
          // Out of "Recent" first (there the accept button stays off and Return does nothing).
          if (!(await alDialogo('alt+Home'))) return;
          await pausa(300);
          if (!(await alDialogo('ctrl+l', 'ctrl+a'))) return;
        }
        if (!(await activo())) return;
        const { tomado, soltar } = await ventana.escribir(id, ruta, { retener: true });
        sueltas.push(soltar);
        // A paste nobody asked for left the entry as it was: no accept on that.
        if (!tomado) return;
        await pausa(300); // the entry's inline completion runs on an idle callback of its own
        // Delete drops a completion that GTK has appended, selected, after the typed text.
        await alDialogo('Delete', carpeta ? 'alt+s' : 'Return');
      };
      try {
        for (let intento = 1; ; intento += 1) {
          await secuencia();
          try {
            await esperarQue(async () => !(await mostrado()), {
              plazo: intento < 3 ? 6000 : 10000,
              descripcion: 'que el diálogo de archivos se cierre',
              detalle: () => finDeErrores(errores),
            });
            return;
          } catch (error) {
            if (intento === 3) throw error;
          }
        }
      } finally {
        for (const soltar of sueltas) await soltar();
      }
    },

    // Cancels the GTK file chooser titled `titulo`.
    async cancelarDialogo(titulo) {
      const id = await ventana.esperarDialogo(titulo);
      await ventana.teclas(id, 'Escape');
    },

    // Real pointer input through XTEST, in the page's CSS pixels (the web view at scale 1); a point
    // may lie outside the window. `origenPagina()` finds where the page's (0, 0) is on the screen:
    // the pointer is put over the window and the page reports where it saw it. Call it again after
    // the window has moved or changed its size.
    async origenPagina() {
      const id = await ventana.idVentana();
      await xdotool('windowactivate', '--sync', id).catch(() => {});
      const geometria = Object.fromEntries((await xdotool('getwindowgeometry', '--shell', id))
        .split('\n').map((l) => l.split('=')).map(([k, n]) => [k, Number(n)]));
      await ventana.evaluar(() => {
        window.__origenPuntero = null;
        addEventListener('pointermove', (e) => {
          window.__origenPuntero = { x: e.screenX - e.clientX, y: e.screenY - e.clientY };
        }, { once: true, capture: true });
      });
      let paso = 0;
      ventana.origen = await esperarQue(async () => {
        paso = (paso + 1) % 20;
        await xdotool('mousemove', '--sync', String(geometria.X + 200 + paso), String(geometria.Y + 200 + paso));
        return ventana.evaluar(() => window.__origenPuntero);
      }, { plazo: 10000, cada: 100, descripcion: 'que la página vea el puntero', detalle: () => finDeErrores(errores) });
      return ventana.origen;
    },
    async moverPuntero(x, y, { pasos = 1 } = {}) {
      const origen = ventana.origen ?? await ventana.origenPagina();
      const desde = ventana.punteroEn ?? { x, y };
      for (let i = 1; i <= pasos; i += 1) {
        const px = desde.x + ((x - desde.x) * i) / pasos;
        const py = desde.y + ((y - desde.y) * i) / pasos;
        await xdotool('mousemove', '--sync', String(Math.round(origen.x + px)), String(Math.round(origen.y + py)));
      }
      ventana.punteroEn = { x, y };
    },
    presionarPuntero: () => xdotool('mousedown', '1'),
    soltarPuntero: () => xdotool('mouseup', '1'),
    // Clicks where the pointer is, `veces` in a row (2: a double click) from one process, so that
    // a busy machine does not stretch them past the double-click time.
    clicPuntero: ({ veces = 1 } = {}) => xdotool('click', '--repeat', String(veces), '--delay', '80', '1'),

    // A point of the first element matching `selector`, in page coordinates, after scrolling it
    // into view: `fy` of its height from its top, and at most 60 px in from its left edge (`fx`,
    // a fraction of its width, instead when given).
    puntoDe(selector, { fy = 0.5, fx } = {}) {
      return ventana.evaluar((s, f, g) => {
        const e = document.querySelector(s);
        if (!e) throw new Error(`no hay ${s}`);
        e.scrollIntoView({ block: 'nearest' });
        const r = e.getBoundingClientRect();
        const x = g === null ? r.left + Math.min(60, r.width / 2) : r.left + r.width * g;
        return { x: Math.round(x), y: Math.round(r.top + r.height * f) };
      }, selector, fy, fx ?? null);
    },
    // A real click (or double click) on the element matching `selector`.
    async clic(selector, { veces = 1, fy, fx } = {}) {
      const p = await ventana.puntoDe(selector, { fy, fx });
      await ventana.moverPuntero(p.x, p.y);
      await ventana.clicPuntero({ veces });
    },
    // A drag as a hand does it: press at `desde`, a few moves past the threshold, release over
    // `hasta` (points in page coordinates; `soltar: false` keeps the button down).
    async arrastrar(desde, hasta, { soltar = true } = {}) {
      await ventana.moverPuntero(desde.x, desde.y);
      await ventana.presionarPuntero();
      await ventana.moverPuntero(desde.x + 8, desde.y + 8, { pasos: 2 });
      await ventana.moverPuntero(hasta.x, hasta.y, { pasos: 6 });
      if (soltar) await ventana.soltarPuntero();
    },

    // Takes the window out of its maximised state and gives it this size at the screen's top left,
    // so that the screen has room outside it.
    async dejarDeMaximizar(ancho, alto) {
      const id = await ventana.idVentana();
      await ejecutarArchivo('wmctrl', ['-i', '-r', id, '-b', 'remove,maximized_vert,maximized_horz'], { timeout: 10000 });
      await xdotool('windowsize', '--sync', id, String(ancho), String(alto)).catch(() => {});
      await xdotool('windowmove', '--sync', id, '0', '0').catch(() => {});
      await esperarQue(() => ventana.evaluar((a) => innerWidth <= a, ancho), { plazo: 10000, descripcion: 'la ventana con su tamaño nuevo' });
      ventana.origen = null;
    },

    // A PNG of the main window into `archivo` (a name under the artifacts folder, or a path).
    async captura(archivo) {
      const destino = path.isAbsolute(archivo) ? archivo : path.join(ARTEFACTOS, archivo);
      await fs.mkdir(path.dirname(destino), { recursive: true });
      const id = await ventana.idVentana();
      await ejecutarArchivo('import', ['-window', id, destino], { timeout: 30000 });
      return destino;
    },

    // Ends the program at once, as a crash or a power cut would (nothing of the page runs).
    async matar() {
      if (!terminado) proceso.kill('SIGKILL');
      await fin;
      await liberar();
    },

    // Closes the window as the page does after the DJ confirms, and waits for the program to end.
    async cerrar({ plazo = 20000 } = {}) {
      if (!terminado) {
        ventana.evaluar(() => window.__CORVALO__.invocar('plugin:window|destroy', {})).catch(() => {});
        const plazoFin = setTimeout(() => proceso.kill('SIGKILL'), plazo);
        await fin;
        clearTimeout(plazoFin);
      }
      await liberar();
      return terminado;
    },
  };

  ventanasAbiertas.add(ventana);
  try {
    if (!retenerPagina) await ventana.esperarArranque();
    await ventana.idVentana();
  } catch (error) {
    await ventana.matar();
    throw error;
  }
  return ventana;
}
