// The splitter between the library and cortinas panes: the library pane's share of the stack, in
// percent, dragged with the pointer and kept in the session.
import { estado } from './estado.js';
import { guardarSesion } from './sesion.js';

export const DIVISION_INICIAL = 62;
const MINIMO = 25;
const MAXIMO = 75;

// 0 or anything that is not a number gives 62; the rest is kept within 25..75, fractions allowed.
// A numeric text counts as its number; true, false, null, lists and records are not numbers.
export function sanearDivision(valor) {
  const numero = typeof valor === 'number' || typeof valor === 'string' ? Number(valor) : Number.NaN;
  if (!numero || Number.isNaN(numero)) return DIVISION_INICIAL;
  return Math.min(MAXIMO, Math.max(MINIMO, numero));
}

export function aplicarDivision(valor, guardar = true) {
  const division = sanearDivision(valor);
  estado.divisionBiblioteca = division;
  document.getElementById('libraryStack')?.style.setProperty('--music-pane-height', `${division}%`);
  if (guardar) guardarSesion({ divisionBiblioteca: division });
}

// A primary-button press on the splitter: every pointer move sets the share from the pointer's height
// in the stack, without saving; the release (or a cancel) ends the drag and saves once.
export function arrastrarDivisor(evento) {
  if (evento.button !== 0) return;
  evento.preventDefault();
  const divisor = document.getElementById('librarySplitter');
  const pila = document.getElementById('libraryStack');
  divisor.classList.add('dragging');
  document.body.classList.add('resizing-library');

  const mover = (e) => {
    const caja = pila.getBoundingClientRect();
    if (caja.height > 0) aplicarDivision(((e.clientY - caja.top) / caja.height) * 100, false);
  };
  const soltar = () => {
    window.removeEventListener('pointermove', mover);
    window.removeEventListener('pointerup', soltar);
    window.removeEventListener('pointercancel', soltar);
    divisor.classList.remove('dragging');
    document.body.classList.remove('resizing-library');
    guardarSesion({ divisionBiblioteca: estado.divisionBiblioteca });
  };
  window.addEventListener('pointermove', mover);
  window.addEventListener('pointerup', soltar);
  window.addEventListener('pointercancel', soltar);
}
