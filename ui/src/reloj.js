// The page's one clock for what it does at a fixed period: the polls, the on-air pulse and the
// periodic save. Its step divides every period; each task runs on the steps of its own period,
// counted from the step at which it was added, so the tasks that are due together run in one turn.
// With a timer of their own each, they drift apart and wake the page, the web process and the
// program at about thirty different moments a second while nothing plays; on the one clock, at
// twenty.
const PASO_MS = 50;

const tareas = [];
let pasos = 0;
let temporizador = null;

// A task that throws is reported and leaves the others of its step running, as its own timer would.
function alPaso() {
  pasos += 1;
  for (const t of tareas) {
    if ((pasos - t.desde) % t.cada !== 0) continue;
    try {
      t.tarea();
    } catch (error) {
      console.error(error);
    }
  }
}

// Runs `tarea` every `periodoMs` (a multiple of the step) from now until the page closes.
export function cadaPeriodo(tarea, periodoMs) {
  tareas.push({ tarea, cada: Math.max(1, Math.round(periodoMs / PASO_MS)), desde: pasos });
  if (temporizador === null) temporizador = setInterval(alPaso, PASO_MS);
}
