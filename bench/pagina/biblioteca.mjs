// Benchmark of the library pane in the real window (WebKitGTK under Xvfb, the test build of the
// program) with a generated library of 10 000 short files in 500 nested folders:
//  1. from the folder choice (the GTK dialog's answer, seen as the pane's "Analizando" placeholder)
//     to the 10 000 rows drawn and painted;
//  2. a search keystroke's redraw, from the input event to the next painted frame (and, apart, the
//     filter and row building that the input event runs), for texts that match many, some and no rows,
//     in the list view and in the folder tree view;
//  3. the durations pass: the median time per file over its first files.
//
//   cmake --build build --target corvalo2-prueba-ventana
//   dbus-run-session -- node bench/pagina/biblioteca.mjs
//
// CORVALO_PROGRAMA_PRUEBA names the program (default build/tests/corvalo2-prueba-ventana);
// CORVALO_BENCH_DURACIONES the number of files timed in the durations pass (default 400).
import { execFile } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { abrirVentana, iniciarEscritorio } from '../../tests/ui/ventana.mjs';

const ejecutar = promisify(execFile);
const CARPETAS_ARRIBA = 25;
const CARPETAS_ABAJO = 20; // 25 × 20 = 500 folders, each with 20 files
const ARCHIVOS_POR_CARPETA = 20;
const TOTAL = CARPETAS_ARRIBA * CARPETAS_ABAJO * ARCHIVOS_POR_CARPETA;
const DURACIONES = Number(process.env.CORVALO_BENCH_DURACIONES ?? 400);

// One short file per format, hard-linked under every name, so that 10 000 files take seconds to make.
async function generarBiblioteca(raiz) {
  const modelos = {};
  for (const [ext, codec] of [['mp3', ['-c:a', 'libmp3lame', '-b:a', '128k']], ['flac', ['-c:a', 'flac']], ['wav', ['-c:a', 'pcm_s16le']]]) {
    modelos[ext] = path.join(raiz, `modelo.${ext}`);
    await ejecutar('ffmpeg', ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi',
      '-i', 'anoisesrc=d=1.5:c=pink:a=0.2', '-ar', '44100', '-ac', '2', ...codec, modelos[ext]]);
  }
  const musica = path.join(raiz, 'biblioteca');
  const formatos = Object.keys(modelos);
  let n = 0;
  for (let a = 0; a < CARPETAS_ARRIBA; a += 1) {
    for (let b = 0; b < CARPETAS_ABAJO; b += 1) {
      const carpeta = path.join(musica, `Orquesta ${a + 1}`, `Disco ${b + 1}`);
      await fs.mkdir(carpeta, { recursive: true });
      for (let c = 0; c < ARCHIVOS_POR_CARPETA; c += 1) {
        const ext = formatos[n % formatos.length];
        await fs.link(modelos[ext], path.join(carpeta, `Tema ${n + 1} ${['Poema', 'Milonga', 'Vals'][n % 3]}.${ext}`));
        n += 1;
      }
    }
  }
  return musica;
}

function mediana(valores) {
  const orden = [...valores].sort((x, y) => x - y);
  return orden[Math.floor(orden.length / 2)];
}

async function main() {
  const tmp = await fs.mkdtemp(path.join(os.tmpdir(), 'corvalo-bench-biblioteca-'));
  const escritorio = await iniciarEscritorio();
  let v;
  try {
    const musica = await generarBiblioteca(tmp);
    v = await abrirVentana({ usuario: path.join(tmp, 'dj') });

    // Marks, on the page clock, the placeholder's appearance and the first painted frame with
    // every row, and each duration cell's first measured text.
    await v.evaluar((total) => {
      const marcas = { analizando: null, dibujado: null, duraciones: [] };
      window.__marcas = marcas;
      const tracks = document.getElementById('tracks');
      new MutationObserver(() => {
        if (marcas.analizando === null && tracks.querySelector('h3')?.textContent === 'Analizando biblioteca...') {
          marcas.analizando = performance.now();
        }
        const conteo = document.getElementById('libraryCount').textContent;
        if (marcas.contado === undefined && conteo === `${total} temas`) marcas.contado = performance.now();
        if (marcas.analizando !== null && marcas.dibujado === null && conteo === `${total} temas` && tracks.querySelector('.track-row')) {
          marcas.dibujado = -1;
          requestAnimationFrame(() => requestAnimationFrame(() => { marcas.dibujado = performance.now(); }));
        }
      }).observe(tracks, { childList: true, subtree: true });
      new MutationObserver((cambios) => {
        for (const cambio of cambios) {
          const celda = cambio.target.nodeType === 1 ? cambio.target : cambio.target.parentElement;
          if (celda?.classList?.contains('track-duration') && celda.textContent !== '...') {
            marcas.duraciones.push({ indice: Number(celda.id.replace('duracion-', '')), t: performance.now() });
          }
        }
      }).observe(tracks, { childList: true, subtree: true, characterData: true });
      document.getElementById('btnAddFolder').click();
    }, TOTAL);
    await v.elegirRuta('^Seleccionar carpeta de música$', musica, { carpeta: true });
    await v.esperar(() => window.__marcas.dibujado > 0, { plazo: 120000 });
    const lista = await v.evaluar(() => window.__marcas.dibujado - window.__marcas.analizando);
    const recorrido = await v.evaluar(() => window.__marcas.contado - window.__marcas.analizando);

    console.log(`elección de carpeta → lista dibujada: ${lista.toFixed(0)} ms (recorrido y orden: ${recorrido.toFixed(0)} ms)`);

    // Only the rows near the view exist, so the pass is watched on rows further down: the list is
    // scrolled there, and the times at which consecutive rows get their length give the time per file.
    // The view is put just above the last row timed, so that the rows timed are among those drawn.
    const desde = Math.max(10, DURACIONES - 30);
    await v.evaluar((d) => { document.getElementById('tracks').scrollTop = (d - 2) * 34; }, DURACIONES);
    await v.esperar((n) => window.__marcas.duraciones.some((m) => m.indice >= n), { plazo: 900000, args: [DURACIONES] });
    const marcasDuracion = (await v.evaluar(() => window.__marcas.duraciones))
      .filter((m) => m.indice >= desde && m.indice <= DURACIONES).sort((a, b) => a.indice - b.indice);
    const porArchivo = marcasDuracion.slice(1).filter((m, i) => m.indice === marcasDuracion[i].indice + 1)
      .map((m, i) => m.t - marcasDuracion[i].t);
    const inicioPasada = await v.evaluar(() => window.__marcas.dibujado);
    const promedio = (marcasDuracion.at(-1).t - inicioPasada) / (marcasDuracion.at(-1).indice + 1);

    // Keystrokes while the durations pass goes on, as a DJ would type: in the list view, then in the
    // folder tree view, whose search matches the paths below the folder (so "te" matches every track).
    const busquedas = ['t', 'te', 'tema 1', 'tema 12', 'tema 123', 'milonga', 'zzz', ''];
    const teclear = (vista) => v.evaluar((textos, modo) => {
      const select = document.getElementById('configVistaListados');
      if (select.value !== modo) {
        select.value = modo;
        select.dispatchEvent(new Event('change'));
      }
      const una = (t) => new Promise((resolver) => {
        const caja = document.getElementById('searchMusic');
        const inicio = performance.now();
        caja.value = t;
        caja.dispatchEvent(new Event('input', { bubbles: true }));
        const armado = performance.now() - inicio;
        // The body of a long result is as tall as all its rows, drawn or not.
        const cuerpo = document.querySelector('#tracks .track-list-body');
        const alto = modo === 'arbol' ? 30 : 34;
        const filas = cuerpo ? Math.round(cuerpo.offsetHeight / alto) : document.querySelectorAll('#tracks .explorer-file-row').length;
        requestAnimationFrame(() => requestAnimationFrame(() => resolver({ texto: t, filas, armado, ms: performance.now() - inicio })));
      });
      return textos.reduce((antes, t) => antes.then(async (hechas) => [...hechas, await una(t)]), Promise.resolve([]));
    }, busquedas, vista);
    const teclas = await teclear('lista');
    const teclasArbol = await teclear('arbol');
    await v.evaluar(() => {
      const select = document.getElementById('configVistaListados');
      select.value = 'lista';
      select.dispatchEvent(new Event('change'));
    });

    console.log(`biblioteca: ${TOTAL} archivos en ${CARPETAS_ARRIBA * CARPETAS_ABAJO} carpetas`);
    for (const [vista, medidas] of [['lista', teclas], ['árbol', teclasArbol]]) {
      for (const t of medidas) {
        console.log(`${vista}: tecla "${t.texto}" (${t.filas} filas): ${t.ms.toFixed(1)} ms hasta el cuadro pintado (${t.armado.toFixed(1)} ms de filtro y filas)`);
      }
      console.log(`${vista}: tecla, mediana: ${mediana(medidas.map((t) => t.ms)).toFixed(1)} ms; peor: ${Math.max(...medidas.map((t) => t.ms)).toFixed(1)} ms`);
    }
    console.log(`duraciones: mediana ${mediana(porArchivo).toFixed(1)} ms por archivo (filas ${desde}..${DURACIONES}); `
      + `promedio desde el dibujo de la lista: ${promedio.toFixed(1)} ms por archivo`);
  } finally {
    await v?.cerrar();
    await escritorio.cerrar();
    await fs.rm(tmp, { recursive: true, force: true });
  }
}

await main();
