// The close question in the real window, with the window manager's close request (what the
// title-bar button and Alt+F4 send) and the real GTK question answered from the keyboard. While
// MASTER plays to the room, Return, keypad Enter and Space keep the program and the sound going;
// the confirming button, one arrow key away, ends both. A close request that comes while the page
// is still starting is asked once the page listens; a page that never starts does not keep the
// window from closing.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import path from 'node:path';
import { abrirVentana, esperarQue, finDeErrores, prepararEscritorio } from './ventana.mjs';
import { crearReferencia, crearSumidero, generarTono, tramosDeSonido } from './sonido.mjs';

const PREGUNTA = '^Confirmar salida de Corvalo 2$';
const RETENIDO = 'pedido de cierre antes de que la página lo escuche';
const entorno = prepararEscritorio('corvalo-cierre-');

// Resolves once the sink has played an unbroken second and a half of sound that goes on at least
// two seconds after `desde` (a mark): the program is still playing, not a buffer running out.
// `v` is the window, whose standard error a failed wait shows.
function sigueSonando(s, desde, v) {
  return s.esperar((m) => {
    const tramos = tramosDeSonido(m);
    return tramos.some((t) => t.fin - t.inicio >= 1.5 && t.fin >= 2);
  }, { desde, plazo: 20000, detalle: () => finDeErrores(v.errores) });
}

test('Return, Enter y Espacio en la pregunta de cierre siguen reproduciendo; "Sí, cerrar" termina', async (t) => {
  if (!process.env.PULSE_SERVER) {
    t.skip('sin servidor de audio de prueba');
    return;
  }
  const tono = path.join(entorno.tmp, 'tanda.wav');
  await generarTono(tono, 120, 440);
  // The unbroken stretches are looked for on the recording without the server's own breaks.
  const referencia = await crearReferencia('corvalo_cierre_ref');
  const master = await crearSumidero('corvalo_cierre_master', { referencia });
  const v = await abrirVentana({ usuario: path.join(entorno.tmp, 'dj') });
  try {
    await v.esperarSalidas([master.id]);
    const inicio = master.marca();
    await v.evaluar((ruta, id) => window.__CORVALO__.invocar('audio_cargar_reproducir', {
      reproductor: 'master', ruta, dispositivoId: id, volumen: 1,
    }), tono, master.id);
    await sigueSonando(master, inicio, v);

    for (const tecla of ['Return', 'KP_Enter', 'space']) {
      await v.pedirCierre();
      await v.responderConTeclas(PREGUNTA, tecla);
      const respondida = master.marca();
      await sigueSonando(master, respondida, v).catch((error) => {
        throw v.terminado ? new Error(`${tecla} cerró el programa (${JSON.stringify(v.terminado)})`) : error;
      });
      assert.equal(v.terminado, null, `${tecla} cerró el programa`);
      const estado = await v.evaluar(() => window.__CORVALO__.invocar('audio_estado', { reproductor: 'master' }));
      assert.equal(estado.reproduciendo, true, `${tecla}: ${JSON.stringify(estado)}`);
    }

    // The confirming button is the one to the right of the default; the arrow stops at the last
    // button, so a key sent again cannot come back to the other one.
    await v.pedirCierre();
    await v.responderConTeclas(PREGUNTA, 'Right', 'Return');
    const fin = await esperarQue(() => v.terminado, { plazo: 20000, descripcion: 'que el programa termine' });
    assert.equal(fin.codigo, 0, v.errores);
    // The room falls silent with the program (after what the sink had already been given).
    const despues = master.marca();
    const silencio = await master.esperar((m) => m.length / master.canales >= master.frecuencia && m, { desde: despues, plazo: 10000 });
    assert.deepEqual(tramosDeSonido(silencio.subarray(Math.round(0.3 * master.frecuencia) * master.canales)), []);
  } finally {
    await v.cerrar();
    await master.quitar();
    await referencia.quitar();
  }
});

test('un pedido de cierre mientras la página arranca se pregunta en cuanto la página lo escucha', async () => {
  const v = await abrirVentana({ usuario: path.join(entorno.tmp, 'arranque'), retenerPagina: true });
  try {
    // Twice, as an impatient click would: still one question.
    await v.pedirCierre();
    await v.pedirCierre();
    await esperarQue(() => v.terminado || v.errores.includes(RETENIDO), { plazo: 20000, descripcion: 'que el pedido llegue' });
    assert.equal(v.terminado, null, `la ventana se cerró sin preguntar: ${v.errores}`);

    v.soltarPagina();
    await v.esperarArranque();
    await v.responderConTeclas(PREGUNTA, 'Escape');
    assert.equal(await v.evaluar(() => document.title), 'Corvalo 2');
    assert.equal(v.terminado, null);

    // From now on every request asks at once.
    await v.pedirCierre();
    await v.responderConTeclas(PREGUNTA, 'Return');
    assert.equal(await v.evaluar(() => document.documentElement.dataset.theme), 'azul');
    assert.equal(v.terminado, null);
    assert.equal(v.errores.split(RETENIDO).length - 1, 1, v.errores);
  } finally {
    await v.cerrar();
  }
});

test('una página que nunca arranca no impide cerrar la ventana', async () => {
  const v = await abrirVentana({ usuario: path.join(entorno.tmp, 'colgada'), retenerPagina: true });
  try {
    await v.pedirCierre();
    const fin = await esperarQue(() => v.terminado, { plazo: 60000, descripcion: 'que el programa termine' });
    assert.equal(fin.codigo, 0, v.errores);
    assert.match(v.errores, /la página no escuchó el pedido de cierre en 10 s; la ventana se cierra/);
  } finally {
    await v.matar();
  }
});
