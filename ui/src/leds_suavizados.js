// The VU LEDs' 45 ms colour ease. A LED whose look (unlit, lit, held peak) changes is marked with
// the look it had (data-desde) and shows the half-way colour (style sheet) until the mark is
// cleared, 45 ms after the change; one timer clears every mark that is due. The changes of one
// turn count as one (a LED lit and marked as the peak in the same tick eases from unlit to peak,
// one that comes back to its look is not eased); a LED that changes again in a later turn while
// still marked eases from the look it had then.
const DURACION_SUAVIZADO_MS = 45;
// Timers and the page clock are coarse by up to a millisecond: a mark due that close is cleared.
const HOLGURA_MS = 1;

const pendientes = new Map(); // LED → {antes, desde, turno}
let temporizador = null;

// The page's turn: the changes of one meter tick share it, the next tick has another.
let turno = 0;
let finDeTurnoPedido = false;
function turnoActual() {
  if (!finDeTurnoPedido) {
    finDeTurnoPedido = true;
    queueMicrotask(() => {
      finDeTurnoPedido = false;
      turno += 1;
    });
  }
  return turno;
}

function aspectoLed(led) {
  if (led.classList.contains('peak-hold')) return 'pico';
  return led.classList.contains('encendido') ? 'encendido' : 'apagado';
}

function quitarMarca(led) {
  pendientes.delete(led);
  delete led.dataset.desde;
}

function limpiarVencidos() {
  temporizador = null;
  const ahora = performance.now();
  for (const [led, p] of pendientes) {
    if (ahora - p.desde >= DURACION_SUAVIZADO_MS - HOLGURA_MS) quitarMarca(led);
  }
  programar(ahora);
}

function programar(ahora) {
  if (temporizador !== null || pendientes.size === 0) return;
  let primero = Infinity;
  for (const p of pendientes.values()) primero = Math.min(primero, p.desde);
  temporizador = setTimeout(limpiarVencidos, Math.max(0, primero + DURACION_SUAVIZADO_MS - ahora));
}

// Sets or clears `clase` on `led`; when its look changes, eases it from the look it had before
// the first change of this turn.
export function cambiarLed(led, clase, activa) {
  if (led.classList.contains(clase) === activa) return;
  const ahora = performance.now();
  const t = turnoActual();
  const previo = pendientes.get(led);
  const mismoTurno = previo?.turno === t;
  const antes = mismoTurno ? previo.antes : aspectoLed(led);
  led.classList.toggle(clase, activa);
  if (aspectoLed(led) === antes) {
    // Back to where this turn started (or a class that does not change the look): no new ease.
    if (mismoTurno) quitarMarca(led);
    return;
  }
  pendientes.set(led, { antes, desde: mismoTurno ? previo.desde : ahora, turno: t });
  if (led.dataset.desde !== antes) led.dataset.desde = antes;
  programar(ahora);
}

// LEDs taken out of the page (the look changed) ease no more.
export function olvidarSuavizados() {
  pendientes.clear();
  if (temporizador !== null) clearTimeout(temporizador);
  temporizador = null;
}
