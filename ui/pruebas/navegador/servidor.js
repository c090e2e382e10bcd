// Test server for the page's browser tests, on 127.0.0.1 only:
//  - serves the built page (dist/) at "/index.html" and "/assets/...", as the shell does;
//  - relays the page's application commands (through the bridge double) to a real
//    corvalo2-comandos process, one JSON line per request, answers in order;
//  - answers the double's folder and text-file operations from a fixture tree, refusing paths
//    outside it, and serves the fixture's files (with byte ranges) for local-file URLs.
import { spawn, execFile } from 'node:child_process';
import { createReadStream } from 'node:fs';
import fs from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { promisify } from 'node:util';

const ejecutar = promisify(execFile);

const TIPOS = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.mp3': 'audio/mpeg',
  '.wav': 'audio/wav',
  '.flac': 'audio/flac',
  '.ogg': 'audio/ogg',
  '.m4a': 'audio/mp4',
  '.aac': 'audio/aac',
  '.m3u8': 'audio/x-mpegurl; charset=utf-8',
  '.m3u': 'audio/x-mpegurl',
};

// The real command runner: requests go out as JSON lines, and each stdout line answers the oldest
// request still waiting.
export class Ejecutor {
  constructor(programa, entorno) {
    this.esperando = [];
    this.errores = '';
    this.terminado = null;
    this.proceso = spawn(programa, [], { stdio: ['pipe', 'pipe', 'pipe'], env: entorno });
    this.proceso.stderr.setEncoding('utf8');
    this.proceso.stderr.on('data', (texto) => { this.errores += texto; });
    this.proceso.on('error', (error) => this.fallarTodo(`No se pudo iniciar ${programa}: ${error.message}`));
    this.proceso.on('exit', (codigo, senal) => {
      this.terminado = `corvalo2-comandos terminó (${senal ?? codigo})`;
      this.fallarTodo(this.terminado);
    });
    const lineas = readline.createInterface({ input: this.proceso.stdout });
    lineas.on('line', (linea) => {
      const siguiente = this.esperando.shift();
      if (!siguiente) return;
      try {
        siguiente.resolver(JSON.parse(linea));
      } catch {
        siguiente.resolver({ err: `Respuesta ilegible del ejecutor: ${linea}` });
      }
    });
  }

  fallarTodo(texto) {
    for (const { resolver } of this.esperando.splice(0)) resolver({ err: texto });
  }

  // Resolves with the runner's answer object: {ok: value} or {err: text}.
  enviar(cmd, args = {}) {
    if (this.terminado) return Promise.resolve({ err: this.terminado });
    return new Promise((resolver) => {
      this.esperando.push({ resolver });
      this.proceso.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
    });
  }

  async cerrar() {
    if (this.terminado) return;
    const fin = new Promise((resolver) => this.proceso.once('exit', resolver));
    this.proceso.stdin.end();
    const plazo = setTimeout(() => this.proceso.kill('SIGKILL'), 10000);
    await fin;
    clearTimeout(plazo);
  }
}

// The private audio server of the tests, when the project has its script. Returns the variables
// for the runner and a stop function; without the script (or when it fails) the runner goes on
// without sound, which commands that do not touch audio do not need.
async function iniciarAudio(script) {
  try {
    await fs.access(script);
  } catch {
    return { activo: false, entorno: {}, parar: async () => {} };
  }
  const dir = await fs.mkdtemp(path.join(os.tmpdir(), 'corvalo-ui-audio-'));
  try {
    const { stdout } = await ejecutar('bash', [script, 'start', dir], { timeout: 30000 });
    const linea = stdout.split('\n').find((l) => l.startsWith('PULSE_SERVER='));
    if (!linea) throw new Error('no PULSE_SERVER line');
    return {
      activo: true,
      entorno: { PULSE_SERVER: linea.slice('PULSE_SERVER='.length) },
      parar: async () => {
        await ejecutar('bash', [script, 'stop', dir], { timeout: 30000 }).catch(() => {});
        await fs.rm(dir, { recursive: true, force: true });
      },
    };
  } catch (error) {
    console.warn(`servidor de audio de prueba no disponible: ${error.message}`);
    await fs.rm(dir, { recursive: true, force: true });
    return { activo: false, entorno: {}, parar: async () => {} };
  }
}

function dentroDe(raiz, ruta) {
  const relativa = path.relative(raiz, ruta);
  return relativa === '' || (!relativa.startsWith('..') && !path.isAbsolute(relativa));
}

async function leerCuerpo(pedido) {
  const partes = [];
  for await (const parte of pedido) partes.push(parte);
  return Buffer.concat(partes).toString('utf8');
}

function responderJson(respuesta, valor, estado = 200) {
  const cuerpo = JSON.stringify(valor);
  respuesta.writeHead(estado, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(cuerpo) });
  respuesta.end(cuerpo);
}

export async function iniciarServidor({ dist, fixture, programa, scriptAudio }) {
  const raizDist = await fs.realpath(dist);
  await fs.mkdir(fixture, { recursive: true });
  const raizFixture = await fs.realpath(fixture);

  const audio = await iniciarAudio(scriptAudio);
  const ejecutor = new Ejecutor(programa, { ...process.env, ...audio.entorno });

  // Resolves a path the page names to one inside the fixture tree, or throws the shell's refusal.
  async function rutaPermitida(ruta) {
    if (typeof ruta !== 'string' || !path.isAbsolute(ruta)) throw `Ruta fuera del alcance permitido: ${ruta}`;
    const normal = path.resolve(ruta);
    let real = normal;
    try {
      real = await fs.realpath(normal);
    } catch {
      real = path.join(await fs.realpath(path.dirname(normal)).catch(() => path.dirname(normal)), path.basename(normal));
    }
    if (!dentroDe(raizFixture, real)) throw `Ruta fuera del alcance permitido: ${ruta}`;
    return real;
  }

  async function operacionArchivos(comando, args) {
    const ruta = await rutaPermitida(args?.path);
    try {
      switch (comando) {
        case 'plugin:fs|read_dir': {
          const entradas = await fs.readdir(ruta, { withFileTypes: true });
          return entradas.map((e) => ({
            name: e.name, isDirectory: e.isDirectory(), isFile: e.isFile(), isSymlink: e.isSymbolicLink(),
          }));
        }
        case 'plugin:fs|read_text_file':
          return await fs.readFile(ruta, 'utf8');
        case 'plugin:fs|write_text_file':
          await fs.writeFile(ruta, String(args.contents ?? ''), 'utf8');
          return null;
        case 'plugin:fs|exists':
          return await fs.access(ruta).then(() => true, () => false);
        default:
          throw `Operación no permitida: ${comando}`;
      }
    } catch (error) {
      if (typeof error === 'string') throw error;
      throw `${error.code ?? 'Error'}: ${error.message}`;
    }
  }

  async function invocar(comando, args) {
    if (typeof comando !== 'string') return { err: 'Pedido sin nombre de comando' };
    if (comando.startsWith('plugin:fs|')) {
      try {
        return { ok: await operacionArchivos(comando, args) };
      } catch (error) {
        return { err: String(error) };
      }
    }
    if (comando.startsWith('plugin:')) return { err: `Operación no permitida: ${comando}` };
    return ejecutor.enviar(comando, args ?? {});
  }

  async function servirArchivo(pedido, respuesta, archivo) {
    const datos = await fs.stat(archivo);
    if (!datos.isFile()) throw new Error('no es un archivo');
    const tipo = TIPOS[path.extname(archivo).toLowerCase()] ?? 'application/octet-stream';
    const cabeceras = { 'content-type': tipo, 'accept-ranges': 'bytes', 'cache-control': 'no-store' };
    const rango = /^bytes=(\d*)-(\d*)$/.exec(pedido.headers.range ?? '');
    if (rango && (rango[1] !== '' || rango[2] !== '')) {
      let inicio;
      let fin;
      if (rango[1] === '') {
        inicio = Math.max(0, datos.size - Number(rango[2]));
        fin = datos.size - 1;
      } else {
        inicio = Number(rango[1]);
        fin = rango[2] === '' ? datos.size - 1 : Math.min(Number(rango[2]), datos.size - 1);
      }
      if (inicio >= datos.size || inicio > fin) {
        respuesta.writeHead(416, { 'content-range': `bytes */${datos.size}` });
        respuesta.end();
        return;
      }
      respuesta.writeHead(206, {
        ...cabeceras, 'content-range': `bytes ${inicio}-${fin}/${datos.size}`, 'content-length': fin - inicio + 1,
      });
      if (pedido.method === 'HEAD') respuesta.end();
      else createReadStream(archivo, { start: inicio, end: fin }).pipe(respuesta);
      return;
    }
    respuesta.writeHead(200, { ...cabeceras, 'content-length': datos.size });
    if (pedido.method === 'HEAD') respuesta.end();
    else createReadStream(archivo).pipe(respuesta);
  }

  const servidor = http.createServer(async (pedido, respuesta) => {
    try {
      const url = new URL(pedido.url, 'http://127.0.0.1');
      if (pedido.method === 'POST' && url.pathname === '/__prueba/invocar') {
        const { comando, args } = JSON.parse(await leerCuerpo(pedido));
        responderJson(respuesta, await invocar(comando, args));
        return;
      }
      if (pedido.method !== 'GET' && pedido.method !== 'HEAD') {
        respuesta.writeHead(405).end();
        return;
      }
      if (url.pathname.startsWith('/__prueba/archivo/')) {
        const ruta = url.pathname.slice('/__prueba/archivo'.length).split('/').map(decodeURIComponent).join('/');
        await servirArchivo(pedido, respuesta, await rutaPermitida(ruta));
        return;
      }
      const pedida = url.pathname === '/' ? '/index.html' : decodeURIComponent(url.pathname);
      const archivo = path.resolve(raizDist, `.${pedida}`);
      if (!dentroDe(raizDist, archivo)) throw new Error('fuera de dist');
      await servirArchivo(pedido, respuesta, archivo);
    } catch {
      if (!respuesta.headersSent) respuesta.writeHead(404, { 'content-type': 'text/plain' });
      respuesta.end();
    }
  });

  await new Promise((resolver, rechazar) => {
    servidor.once('error', rechazar);
    servidor.listen(0, '127.0.0.1', resolver);
  });
  const { port } = servidor.address();

  return {
    url: `http://127.0.0.1:${port}`,
    fixture: raizFixture,
    ejecutor,
    audioActivo: audio.activo,
    // The private audio server's address, for tests that record a sink's monitor (null without it).
    pulseServer: audio.entorno.PULSE_SERVER ?? null,
    async cerrar() {
      servidor.closeAllConnections?.();
      await new Promise((resolver) => servidor.close(resolver));
      await ejecutor.cerrar();
      await audio.parar();
    },
  };
}
