// Shared set-up of the page's browser tests: the built page, the real command runner behind the
// test server (with the private audio server when the project has it), a fixture tree for the
// double's folder and file operations, and Debian's Chromium.
//
//   const entorno = prepararEntorno({ fixture: async (dir) => { ...write files... } });
//   const p = await entorno.abrirPagina({ sesion });   // in a test, after `before` has run
//
// CORVALO_DIST names the built page (default ui/dist), so that several builds can be tested side by
// side; CORVALO_COMANDOS the runner and CORVALO_ARTEFACTOS the screenshot folder.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { iniciarServidor } from './servidor.js';
import { abrirNavegador } from './navegador.js';

export const aqui = path.dirname(fileURLToPath(import.meta.url));
export const ui = path.resolve(aqui, '../..');
export const raiz = path.resolve(ui, '..');
export const dist = process.env.CORVALO_DIST ?? path.join(ui, 'dist');
export const artefactos = process.env.CORVALO_ARTEFACTOS ?? path.join(raiz, 'build', 'artifacts');
export const programa = process.env.CORVALO_COMANDOS ?? path.join(raiz, 'build', 'corvalo2-comandos');
export const CLAVE_SESION = 'corvalo2.sesion.v1';

export function prepararEntorno({ fixture: llenarFixture } = {}) {
  const entorno = { servidor: null, navegador: null, fixture: null };

  before(async () => {
    await fs.access(path.join(dist, 'index.html')).catch(() => {
      throw new Error(`falta la página construida en ${dist}: corré "npm run build" antes de las pruebas del navegador`);
    });
    await fs.access(programa).catch(() => {
      throw new Error(`falta el ejecutor de comandos en ${programa} (compilá el objetivo corvalo2-comandos)`);
    });
    const fixture = await fs.mkdtemp(path.join(os.tmpdir(), 'corvalo-ui-fixture-'));
    if (llenarFixture) await llenarFixture(fixture);
    entorno.servidor = await iniciarServidor({
      dist,
      fixture,
      programa,
      scriptAudio: path.join(raiz, 'tests', 'audio', 'servidor_prueba.sh'),
    });
    entorno.fixture = entorno.servidor.fixture;
    entorno.navegador = await abrirNavegador();
  });

  after(async () => {
    await entorno.navegador?.close();
    if (entorno.servidor) {
      await entorno.servidor.cerrar();
      await fs.rm(entorno.servidor.fixture, { recursive: true, force: true });
    }
  });

  // A fresh browser context (own storage) with the bridge double, optionally a stored session
  // (an object, or a text stored as it stands), and the page loaded and started.
  entorno.abrirPagina = async ({ ancho = 1280, alto = 800, sesion, antes } = {}) => {
    const contexto = await entorno.navegador.newContext({ viewport: { width: ancho, height: alto } });
    await contexto.addInitScript({ path: path.join(aqui, 'doble_puente.js') });
    if (sesion !== undefined) {
      await contexto.addInitScript(
        ([clave, texto]) => {
          if (!sessionStorage.getItem('sesion-puesta')) {
            localStorage.setItem(clave, texto);
            sessionStorage.setItem('sesion-puesta', '1');
          }
        },
        [CLAVE_SESION, typeof sesion === 'string' ? sesion : JSON.stringify(sesion)],
      );
    }
    if (antes) await contexto.addInitScript(antes);
    const pagina = await contexto.newPage();
    const consola = [];
    pagina.on('console', (mensaje) => consola.push({ tipo: mensaje.type(), texto: mensaje.text() }));
    const erroresPagina = [];
    pagina.on('pageerror', (error) => erroresPagina.push(error));
    await pagina.goto(`${entorno.servidor.url}/index.html`);
    await pagina.waitForFunction(() => document.documentElement.hasAttribute('data-theme'));
    return {
      pagina,
      contexto,
      consola,
      erroresPagina,
      async cerrar() {
        assert.deepEqual(erroresPagina, [], 'la página no debe lanzar errores');
        await contexto.close();
      },
    };
  };

  return entorno;
}
