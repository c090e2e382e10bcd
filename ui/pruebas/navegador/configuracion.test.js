// The configuration dialog in a real Chromium: the output device listing (from the real runner's
// audio server, or a listing the double gives in its place), the DJ's choices, and the settings.
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { describe, test } from 'node:test';
import { CLAVE_SESION, prepararEntorno } from './entorno.js';

const entorno = prepararEntorno({
  fixture: async (dir) => {
    await fs.mkdir(path.join(dir, 'musica', 'Di Sarli'), { recursive: true });
    await fs.writeFile(path.join(dir, 'musica', 'Di Sarli', 'Bahía Blanca.mp3'), '');
    await fs.writeFile(path.join(dir, 'musica', 'Otro.mp3'), '');
  },
});

const d = (id, esDefault = false) => ({ id, nombre: `Salida ${id.toUpperCase()}`, default: esDefault });

// A listing the double answers in place of the runner; `listas` are given one per call, the last
// one again for every further call.
function conListados(...listas) {
  return `(() => {
    const listas = ${JSON.stringify(listas)};
    let n = 0;
    window.__prueba.interceptores.set('obtener_dispositivos_audio', () => listas[Math.min(n++, listas.length - 1)]);
  })();`;
}

async function abrir(opciones = {}) {
  const p = await entorno.abrirPagina(opciones);
  await esperarListado(p.pagina);
  return p;
}

const esperarListado = (pagina) => pagina.waitForFunction(() => {
  const texto = document.getElementById('audioDeviceStatus').textContent;
  return !texto.startsWith('Detectando') && !texto.startsWith('Consultando');
});

const elegidos = (pagina) => pagina.evaluate(() => ({
  master: document.getElementById('masterDevice').value,
  cue: document.getElementById('cueDevice').value,
  estado: document.getElementById('audioDeviceStatus').textContent,
}));

const sesionGuardada = (pagina) => pagina.evaluate((clave) => JSON.parse(localStorage.getItem(clave)), CLAVE_SESION);

describe('salidas de audio', () => {
  test('las salidas del servidor de audio: MASTER la predeterminada, CUE la siguiente', async () => {
    const { pagina, cerrar } = await abrir();
    const opciones = await pagina.$$eval('#masterDevice option', (o) => o.map((x) => [x.value, x.textContent]));
    assert.deepEqual(opciones.slice(0, 3), [
      ['pulse:corvalo_prueba_s16', 'Prueba S16 44100 Hz (Predeterminado)'],
      ['pulse:corvalo_prueba_f32', 'Prueba F32 48000 Hz'],
      ['pulse:corvalo_prueba_s24', 'Prueba S24 48000 Hz'],
    ]);
    assert.deepEqual(await pagina.$$eval('#cueDevice option', (o) => o.map((x) => x.value)), opciones.map(([v]) => v));
    assert.deepEqual(await elegidos(pagina), {
      master: 'pulse:corvalo_prueba_s16',
      cue: 'pulse:corvalo_prueba_f32',
      estado: `El sistema detectó ${opciones.length} salidas. Seleccioná CUE y MASTER.`,
    });
    // The listing is followed by a save of the two ids.
    await pagina.waitForFunction((clave) => JSON.parse(localStorage.getItem(clave))?.dispositivoCue, CLAVE_SESION);
    const guardada = await sesionGuardada(pagina);
    assert.equal(guardada.dispositivoMaster, 'pulse:corvalo_prueba_s16');
    assert.equal(guardada.dispositivoCue, 'pulse:corvalo_prueba_f32');
    await cerrar();
  });

  const casos = [
    {
      caso: 'una sola salida, la predeterminada: las dos la muestran, en singular',
      listas: [[d('a', true)]],
      esperado: { master: 'a', cue: 'a', estado: 'El sistema detectó 1 salida. Seleccioná CUE y MASTER.' },
    },
    {
      caso: 'tres, la segunda predeterminada',
      listas: [[d('a'), d('b', true), d('c')]],
      esperado: { master: 'b', cue: 'a', estado: 'El sistema detectó 3 salidas. Seleccioná CUE y MASTER.' },
    },
    {
      caso: 'tres, ninguna predeterminada',
      listas: [[d('a'), d('b'), d('c')]],
      esperado: { master: 'a', cue: 'b', estado: 'El sistema detectó 3 salidas. Seleccioná CUE y MASTER.' },
    },
    {
      caso: 'la MASTER guardada ya no está: queda la preselección',
      listas: [[d('a'), d('b', true)]],
      sesion: { dispositivoMaster: 'ya-no-esta', dispositivoCue: 'b' },
      esperado: { master: 'b', cue: 'b', estado: 'El sistema detectó 2 salidas. Seleccioná CUE y MASTER.' },
    },
    {
      caso: 'ninguna salida',
      listas: [[]],
      esperado: { master: '', cue: '', estado: 'No se detectaron salidas de audio desde el sistema.' },
    },
  ];
  for (const { caso, listas, sesion, esperado } of casos) {
    test(caso, async () => {
      const { pagina, cerrar } = await abrir({ antes: conListados(...listas), sesion });
      assert.deepEqual(await elegidos(pagina), esperado);
      await cerrar();
    });
  }

  test('las elecciones del DJ siguen después de "↻ Detectar dispositivos" mientras sus salidas estén', async () => {
    const { pagina, cerrar } = await abrir({
      sesion: { dispositivoMaster: 'c', dispositivoCue: 'd' },
      antes: conListados(
        [d('a', true), d('b'), d('c'), d('d')],
        [d('a', true), d('b'), d('c'), d('d')],
        // b (MASTER's pick) is gone: the stored c; d (CUE's pick) is gone and so is the stored d:
        // the preselection.
        [d('a', true), d('c'), d('e')],
      ),
    });
    assert.deepEqual(await elegidos(pagina), { master: 'c', cue: 'd', estado: 'El sistema detectó 4 salidas. Seleccioná CUE y MASTER.' });
    await pagina.click('#btnConfig');
    await pagina.selectOption('#masterDevice', 'b');
    assert.equal(await pagina.textContent('#audioDeviceStatus'), 'MASTER seleccionado: Salida B.');
    await pagina.selectOption('#cueDevice', 'd');
    assert.equal(await pagina.textContent('#audioDeviceStatus'), 'CUE seleccionado: Salida D.');
    assert.equal((await sesionGuardada(pagina)).dispositivoMaster, 'b');
    await pagina.click('#btnRefreshAudioDevices');
    await esperarListado(pagina);
    assert.deepEqual(await elegidos(pagina), { master: 'b', cue: 'd', estado: 'El sistema detectó 4 salidas. Seleccioná CUE y MASTER.' });
    await pagina.click('#btnRefreshAudioDevices');
    await esperarListado(pagina);
    assert.deepEqual(await elegidos(pagina), { master: 'c', cue: 'c', estado: 'El sistema detectó 3 salidas. Seleccioná CUE y MASTER.' });
    await cerrar();
  });

  test('un listado que falla lo dice y deja las opciones que había', async () => {
    const { pagina, consola, cerrar } = await abrir();
    const antes = await elegidos(pagina);
    await pagina.evaluate(() => window.__prueba.interceptores.set('obtener_dispositivos_audio', () => {
      throw 'No se pudieron enumerar las salidas de audio: Connection refused';
    }));
    await pagina.click('#btnConfig');
    await pagina.click('#btnRefreshAudioDevices');
    await esperarListado(pagina);
    assert.deepEqual(await elegidos(pagina), {
      ...antes, estado: 'Error consultando el sistema: No se pudieron enumerar las salidas de audio: Connection refused',
    });
    assert.ok(consola.some((m) => m.tipo === 'error' && m.texto.startsWith('Error consultando dispositivos nativos:')));
    await cerrar();
  });
});

describe('ajustes', () => {
  test('el diálogo muestra lo guardado al abrirse', async () => {
    const { pagina, cerrar } = await abrir({
      sesion: { configLive: { fadeSegundos: 7, pausaSegundos: 3 }, modoMaster: 'lista', vistaListados: 'arbol', temaVisual: 'claro' },
    });
    await pagina.click('#btnConfig');
    const controles = await pagina.evaluate(() => Object.fromEntries(
      ['configFadeSegundos', 'configPausaSegundos', 'configModoMaster', 'configVistaListados', 'configTemaVisual']
        .map((id) => [id, document.getElementById(id).value])
        .concat(['configFadeValor', 'configPausaValor'].map((id) => [id, document.getElementById(id).textContent])),
    ));
    assert.deepEqual(controles, {
      configFadeSegundos: '7', configPausaSegundos: '3', configModoMaster: 'lista', configVistaListados: 'arbol',
      configTemaVisual: 'claro', configFadeValor: '7 s', configPausaValor: '3 s',
    });
    await cerrar();
  });

  test('fade, pausa, modo y tema se aplican y guardan al moverlos', async () => {
    const { pagina, cerrar } = await abrir({ sesion: { modoMaster: 'tandas' } });
    await pagina.click('#btnConfig');
    await pagina.fill('#configFadeSegundos', '7');
    await pagina.fill('#configPausaSegundos', '4');
    assert.equal(await pagina.textContent('#configFadeValor'), '7 s');
    assert.equal(await pagina.textContent('#configPausaValor'), '4 s');
    assert.deepEqual((await sesionGuardada(pagina)).configLive, { fadeSegundos: 7, pausaSegundos: 4 });

    await pagina.selectOption('#configModoMaster', 'lista');
    assert.equal(await pagina.textContent('#masterListTitle'), 'Lista de reproducción');
    assert.equal((await sesionGuardada(pagina)).modoMaster, 'lista');
    await pagina.selectOption('#configTemaVisual', 'oscuro');
    assert.equal(await pagina.getAttribute('html', 'data-theme'), 'oscuro');
    assert.equal((await sesionGuardada(pagina)).temaVisual, 'oscuro');
    await cerrar();
  });

  test('la vista de árbol se aplica al momento con el texto de la búsqueda', async () => {
    const { pagina, cerrar } = await abrir({ sesion: { carpetaBiblioteca: path.join(entorno.fixture, 'musica') } });
    await pagina.waitForSelector('#tracks .track-row');
    await pagina.fill('#searchMusic', 'bahía');
    await pagina.click('#btnConfig');
    await pagina.selectOption('#configVistaListados', 'arbol');
    assert.equal((await sesionGuardada(pagina)).vistaListados, 'arbol');
    // The pane now shows the tree view's results for the search text: the match, not the rest.
    const antes = await pagina.evaluate(() => document.getElementById('tracks').innerHTML);
    await pagina.selectOption('#configVistaListados', 'lista');
    const lista = await pagina.evaluate(() => document.getElementById('tracks').innerHTML);
    assert.notEqual(antes, lista);
    for (const html of [antes, lista]) {
      assert.ok(html.includes('Bahía Blanca') && !html.includes('Otro'), html);
    }
    await cerrar();
  });
});
