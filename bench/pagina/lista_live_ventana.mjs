// The LIVE list's benchmark in the real window (WebKitGTK under a virtual display), over 400
// entries in 100 tandas (CORVALO_BENCH_TANDAS tandas of four entries instead): the redraw when one thing changes (a tanda chosen), the redraw when every
// row is renumbered (the first entry removed), and one pointer move of a drag across the tandas,
// gaps between them included; each with the style and layout it causes. WebKit's clock counts
// whole milliseconds.
//
//   tests/audio/servidor_prueba.sh con /tmp/servidor dbus-run-session -- node bench/pagina/lista_live_ventana.mjs
//
// CORVALO_PROGRAMA_PRUEBA names the window's test build (default build/tests/corvalo2-prueba-ventana).
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { abrirVentana, iniciarEscritorio } from '../../tests/ui/ventana.mjs';
import { POR_TANDA, sesionDeVelada, TANDAS } from './velada.mjs';

const RESERVA = 60;
const TANDAS_BENCH = Number(process.env.CORVALO_BENCH_TANDAS ?? TANDAS);

// The page saves its own (empty) list every second, so a record written from outside survives only
// a kill that comes before that save: written, killed at once, and tried again when it was lost.
async function ventanaConVelada(usuario) {
  let v = await abrirVentana({ usuario });
  const filas = RESERVA + TANDAS_BENCH * POR_TANDA;
  for (let intento = 1; ; intento += 1) {
    await v.esperar(() => JSON.parse(localStorage.getItem('corvalo2.sesion.v1') ?? 'null')?.guardadaEn);
    await v.evaluar((texto) => localStorage.setItem('corvalo2.sesion.v1', texto), JSON.stringify(sesionDeVelada('tandas', RESERVA, TANDAS_BENCH)));
    await new Promise((r) => setTimeout(r, 150));
    await v.matar();
    v = await abrirVentana({ usuario });
    try {
      // Restored: the count reads every entry (only the rows near the view may be drawn).
      await v.esperar((n) => document.getElementById('tandaCount').textContent.startsWith(`${n} temas`)
        && document.querySelector('#tandaTracks .tanda-row') !== null, { args: [filas], plazo: 30000 });
      return v;
    } catch (error) {
      if (intento === 8) throw error;
    }
  }
}

function medir(v) {
  return v.evaluar(async (repeticiones) => {
    const panel = document.getElementById('tandaTracks');
    // Only the tandas near the view are drawn: the view is put where it shows what is clicked, and
    // the redraw that follows is waited for.
    const irA = async (y) => {
      panel.scrollTop = y;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    };
    const cifras = (tiempos) => {
      const orden = [...tiempos].sort((a, b) => a - b);
      return { mediana: orden[orden.length >> 1], p90: orden[Math.floor(orden.length * 0.9)], muestras: orden.length };
    };
    const cronometrar = (accion, n) => {
      const tiempos = [];
      for (let i = 0; i < n; i += 1) {
        const inicio = performance.now();
        accion(i);
        void panel.scrollHeight;
        tiempos.push(performance.now() - inicio);
      }
      return cifras(tiempos);
    };
    const clic = (elemento) => {
      if (!elemento) throw new Error(`sin elemento: arriba ${panel.scrollTop}, ${panel.querySelectorAll('.master-bloque').length} tandas y ${panel.querySelectorAll('.tanda-row').length} filas dibujadas`);
      elemento.dispatchEvent(new MouseEvent('click', { bubbles: true, button: 0 }));
    };

    // Two tandas just below the reserve, chosen in turn; then the first entry removed, at the top.
    await irA(document.querySelector('.master-bloque').offsetHeight);
    const elegir = cronometrar((i) => clic(document.querySelectorAll('.master-bloque-cab .master-bloque-textos')[1 + (i % 2)]), repeticiones);
    await irA(0);
    const renumerar = cronometrar(() => clic(document.querySelector('.tanda-row[data-tanda-index="0"] .tanda-remove')), repeticiones);

    const caja = panel.getBoundingClientRect();
    const fila = panel.querySelector('.tanda-row:not(.on-air)');
    const origen = fila.getBoundingClientRect();
    const comun = { bubbles: true, cancelable: true, pointerId: 7, pointerType: 'mouse', isPrimary: true };
    const puntero = (tipo, x, y, botones) => new PointerEvent(tipo, { ...comun, button: tipo === 'pointermove' ? -1 : 0, buttons: botones, clientX: x, clientY: y });
    fila.dispatchEvent(puntero('pointerdown', origen.left + 40, origen.top + 10, 1));
    document.dispatchEvent(puntero('pointermove', origen.left + 60, origen.top + 30, 1));
    const mover = cronometrar((i) => document.dispatchEvent(
      puntero('pointermove', caja.left + 120, caja.top + 10 + ((i * 37) % Math.max(1, caja.height - 20)), 1)), repeticiones * 4);
    document.dispatchEvent(puntero('pointerup', 2, 2, 0));
    return { elegir, renumerar, mover };
  }, RESERVA - 10);
}

const usuario = await fs.mkdtemp(path.join(os.tmpdir(), 'corvalo-bench-live-'));
const escritorio = await iniciarEscritorio();
let v;
try {
  v = await ventanaConVelada(usuario);
  const { elegir, renumerar, mover } = await medir(v);
  const linea = (nombre, c) => console.log(`${nombre}: mediana ${c.mediana} ms, p90 ${c.p90} ms (${c.muestras} muestras)`);
  console.log(`WebKitGTK, modo tandas, ${TANDAS_BENCH * POR_TANDA} entradas en ${TANDAS_BENCH} tandas (y la reserva)`);
  linea('  redibujo al elegir una tanda, con estilo y disposición', elegir);
  linea('  redibujo con todas las filas renumeradas, con estilo y disposición', renumerar);
  linea('  un movimiento del puntero durante un arrastre', mover);
} finally {
  await v?.matar();
  await escritorio.cerrar();
  await fs.rm(usuario, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}
