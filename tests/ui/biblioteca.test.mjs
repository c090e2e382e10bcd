// The library and cortinas panes in the real window: a folder of the six formats picked through the
// real GTK folder dialog, every length measured by WebKit's own media element over the shell's
// local-file URLs, a corrupt file marked; then, after the program is closed and started again, the
// folder scanned again from the saved session with no dialog (its grant survived), and the splitter
// and the theme as the DJ left them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import fs from 'node:fs/promises';
import path from 'node:path';
import { abrirVentana, prepararEscritorio } from './ventana.mjs';
import { codificar } from './sonido.mjs';

const entorno = prepararEscritorio('corvalo-biblioteca-');

// One file per format, each of its own length (2..7 s), so that a length shown on the wrong row
// would be seen. Pink noise rather than a pure tone, so that the compressed files have the size of
// real music: a Vorbis file of a few kilobytes (a pure tone) sometimes gets a length estimated from
// its first pages in WebKit's media back end.
async function llenarCarpeta(carpeta) {
  const largos = {};
  let segundos = 2;
  for (const formato of ['wav', 'flac', 'mp3', 'ogg', 'm4a', 'aac']) {
    const archivo = `Tema ${formato}.${formato}`;
    await codificar(path.join(carpeta, archivo), formato, segundos, `anoisesrc=d=${segundos}:c=pink:seed=${segundos}:a=0.2`);
    largos[archivo] = `00:0${segundos}`;
    segundos += 1;
  }
  // An mp3 that is only noise: nothing can read it.
  await fs.writeFile(path.join(carpeta, 'Roto.mp3'), Buffer.alloc(8192, 0x3c));
  return largos;
}

// What the DJ sees of each row: file name (from the path), duration text and whether it is invalid.
function filas(v) {
  return v.evaluar(() => [...document.querySelectorAll('#tracks .track-row')].map((f) => ({
    archivo: f.dataset.path.split('/').pop(),
    duracion: f.querySelector('.track-duration').textContent,
    invalida: f.classList.contains('invalid'),
  })));
}

function todasMedidas(v) {
  return v.esperar(() => {
    const celdas = [...document.querySelectorAll('#tracks .track-duration')];
    return celdas.length === 7 && celdas.every((c) => c.textContent !== '...');
  }, { plazo: 60000 });
}

test('biblioteca en la ventana real: diálogo, duraciones de los seis formatos y la sesión tras reiniciar', async () => {
  const musica = path.join(entorno.tmp, 'Música');
  await fs.mkdir(musica);
  const largos = await llenarCarpeta(musica);
  const usuario = path.join(entorno.tmp, 'dj');

  let v = await abrirVentana({ usuario });
  try {
    await v.evaluar(() => document.getElementById('btnAddFolder').click());
    await v.elegirRuta('^Seleccionar carpeta de música$', musica, { carpeta: true });
    await v.esperar(() => document.getElementById('libraryCount').textContent === '7 temas');
    await todasMedidas(v);
    const vistas = await filas(v);
    for (const [archivo, texto] of Object.entries(largos)) {
      const fila = vistas.find((f) => f.archivo === archivo);
      assert.deepEqual(fila, { archivo, duracion: texto, invalida: false }, archivo);
    }
    assert.deepEqual(vistas.find((f) => f.archivo === 'Roto.mp3'), { archivo: 'Roto.mp3', duracion: '⚠ Error', invalida: true });
    // The raw AAC file has no declared length, and the web view's media element gives none: its
    // length is the engine's reading, after the element's time-out.
    assert.ok(v.lineas('Archivo no reproducible:').every((l) => l.texto.includes('Roto.mp3')));

    // The DJ moves the splitter to 40 % with the pointer and picks the light theme.
    const division = await v.evaluar(() => {
      const divisor = document.getElementById('librarySplitter');
      const pila = document.getElementById('libraryStack').getBoundingClientRect();
      const d = divisor.getBoundingClientRect();
      const evento = (tipo, y) => new PointerEvent(tipo, {
        bubbles: true, cancelable: true, pointerId: 1, isPrimary: true, pointerType: 'mouse', button: 0,
        buttons: tipo === 'pointerup' ? 0 : 1, clientX: d.left + 30, clientY: y,
      });
      divisor.dispatchEvent(evento('pointerdown', d.top + 4));
      window.dispatchEvent(evento('pointermove', pila.top + pila.height * 0.4));
      window.dispatchEvent(evento('pointerup', pila.top + pila.height * 0.4));
      const tema = document.getElementById('configTemaVisual');
      tema.value = 'claro';
      tema.dispatchEvent(new Event('change', { bubbles: true }));
      return JSON.parse(localStorage.getItem('corvalo2.sesion.v1')).divisionBiblioteca;
    });
    assert.ok(Math.abs(division - 40) < 1, String(division));
    await v.esperar(() => JSON.parse(localStorage.getItem('corvalo2.sesion.v1')).temaVisual === 'claro');
    await v.cerrar();

    // Started again: the stored folder is listed again with no dialog, and measured again.
    v = await abrirVentana({ usuario });
    await v.esperar(() => document.getElementById('libraryCount').textContent === '7 temas');
    await todasMedidas(v);
    const otraVez = await filas(v);
    assert.deepEqual(otraVez.map((f) => f.duracion).sort(), vistas.map((f) => f.duracion).sort());
    const vista = await v.evaluar(() => ({
      altura: parseFloat(document.getElementById('libraryStack').style.getPropertyValue('--music-pane-height')),
      tema: document.documentElement.dataset.theme,
      recarga: document.getElementById('btnRefreshLibrary').disabled,
    }));
    assert.equal(vista.altura, division);
    assert.equal(vista.tema, 'claro');
    assert.equal(vista.recarga, false);
    // The light theme's readable shades, as this web view computes them: an off button keeps full
    // opacity and takes the secondary text colour, the accent text is the darker shade, and the
    // danger actions' hover tint (a colour mix over a theme variable) is a real colour.
    const tonos = await v.evaluar(() => {
      const color = (css) => {
        const e = document.createElement('span');
        e.style.color = css;
        document.body.append(e);
        const c = getComputedStyle(e).color;
        e.remove();
        return c;
      };
      const apagado = document.createElement('button');
      apagado.disabled = true;
      document.body.append(apagado);
      const boton = { color: getComputedStyle(apagado).color, opacidad: getComputedStyle(apagado).opacity };
      apagado.remove();
      return {
        boton,
        secundario: color('var(--muted)'),
        acento: color('var(--accent-text)'),
        tinte: color('color-mix(in srgb, var(--danger-text) 12%, transparent)'),
      };
    });
    assert.equal(tonos.boton.opacidad, '1');
    assert.equal(tonos.boton.color, tonos.secundario);
    assert.equal(tonos.acento, 'rgb(122, 88, 0)');
    assert.match(tonos.tinte, /^(rgba|color)\(/, tonos.tinte);
    assert.notEqual(tonos.tinte, 'rgba(0, 0, 0, 0)');
    assert.ok(!v.consola.some((l) => /La última carpeta de Biblioteca no está disponible/.test(l.texto ?? l)), 'sin error al recuperar');
    await v.captura('biblioteca-reiniciada.png');
  } finally {
    await v.cerrar();
  }
});
