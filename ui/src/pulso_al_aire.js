// The on-air row pulses gently and its "▶" beats, a step every 0.4 s on the page's clock
// (reloj.js): each step is written into the row's and the symbol's data attributes, and the style
// sheet turns each step into a colour (live.css). CSS animations would do the same with less code,
// but even in steps they keep WebKit rendering the page far more often than their steps change
// (about twenty updates a second for the two of them, where the colours change two and a half
// times), and without a GPU every update is a paint in the web process and a copy in the program's.
// A step writes only when a row is on air and the system does not ask for reduced motion, and then
// only the one or two attributes whose step changed.

import { cadaPeriodo } from './reloj.js';

const PASO_MS = 400;
// The row's background, in thirds of the way to its brightest: up in three steps and down again,
// 2.4 s the round.
const PULSO = ['0', '1', '2', '3', '2', '1'];
// The symbol's colour, in halves of the way to its faintest and back: 1.6 s the round.
const LATIDO = ['0', '1', '2', '1'];

let paso = 0;
let iniciado = false;

function menosMovimiento() {
  return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
}

function poner(elemento, clave, valor) {
  if (elemento && elemento.dataset[clave] !== valor) elemento.dataset[clave] = valor;
}

// One step: the row on air (in either LIVE mode) and its symbol take the step's colours.
function avanzarPulso() {
  paso = (paso + 1) % (PULSO.length * LATIDO.length);
  if (menosMovimiento()) return;
  const fila = document.querySelector('#tandaTracks .tanda-row.on-air');
  if (!fila) return;
  poner(fila, 'pulso', PULSO[paso % PULSO.length]);
  poner(fila.querySelector('.live-playing-indicator'), 'latido', LATIDO[paso % LATIDO.length]);
}

// Started once with the LIVE panel; it runs until the page closes.
export function iniciarPulsoAlAire() {
  if (iniciado) return;
  iniciado = true;
  cadaPeriodo(avanzarPulso, PASO_MS);
}
