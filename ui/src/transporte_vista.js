// The two players' displays and the rows the transport marks. The transport's logic reaches the
// page only through here. Texts and slider values are written only when they change, so the
// 200 ms status poll costs no layout while nothing moves.
import { formatearTiempo } from './texto.js';
import { ALTO_FILA_LIVE, posicionFilaLive } from './ventana_live.js';

const porId = (id) => document.getElementById(id);

function ponerTexto(elemento, texto) {
  if (elemento && elemento.textContent !== texto) elemento.textContent = texto;
}

function ponerValor(elemento, valor) {
  const texto = String(valor);
  if (elemento && elemento.value !== texto) elemento.value = texto;
}

function crearVista(ids) {
  const cache = new Map();
  const el = (rol) => {
    if (!cache.has(rol)) cache.set(rol, porId(ids[rol]));
    return cache.get(rol);
  };
  let arrastrando = false;
  return {
    mostrarTema(titulo, subtitulo) {
      ponerTexto(el('titulo'), String(titulo ?? ''));
      ponerTexto(el('subtitulo'), String(subtitulo ?? ''));
    },
    mostrarTiempo(segundos) {
      ponerTexto(el('tiempo'), formatearTiempo(segundos));
    },
    // null or an unknown length shows "00:00".
    mostrarTotal(segundos) {
      ponerTexto(el('total'), formatearTiempo(segundos ?? 0));
    },
    // The poll does not move the thumb under the DJ's pointer; the DJ's own release does.
    mostrarProgreso(porcentaje) {
      if (!arrastrando) ponerValor(el('progreso'), Math.round(porcentaje));
    },
    mostrarSonando(sonando) {
      ponerTexto(el('boton'), sonando ? '⏸' : '▶');
    },
    progreso: () => Number(el('progreso').value),
    volumen: () => Number(el('volumen').value),
    dispositivo: () => el('dispositivo')?.value ?? '',
    // Wires the position slider: `alSoltar` runs on release with the slider's value.
    alSoltarProgreso(alSoltar) {
      const deslizador = el('progreso');
      deslizador.addEventListener('pointerdown', () => { arrastrando = true; });
      deslizador.addEventListener('change', () => {
        arrastrando = false;
        alSoltar(Number(deslizador.value));
      });
      // A press released without a change (no 'change' event) must not freeze the display.
      deslizador.addEventListener('pointerup', () => { setTimeout(() => { arrastrando = false; }, 0); });
    },
    alMoverVolumen(alMover) {
      const deslizador = el('volumen');
      deslizador.addEventListener('input', () => alMover(Number(deslizador.value)));
    },
    alPulsar(rol, accion) {
      el(rol).addEventListener('click', accion);
    },
  };
}

export const vistaMaster = crearVista({
  titulo: 'currentTitle', subtitulo: 'currentArtist', boton: 'btnPlay', anterior: 'btnPrevious',
  siguiente: 'btnNext', tiempo: 'currentTime', progreso: 'progress', total: 'totalTime',
  volumen: 'volume', dispositivo: 'masterDevice',
});

export const vistaCue = crearVista({
  titulo: 'cueTitle', subtitulo: 'cueArtist', boton: 'btnCuePlay', anterior: 'btnCuePrevious',
  siguiente: 'btnCueNext', detener: 'btnCueStop', tiempo: 'cueCurrentTime', progreso: 'cueProgress',
  total: 'cueTotalTime', volumen: 'cueVolume', dispositivo: 'cueDevice',
});

// The track rows of both panes' views: the list's and the folder tree's file rows.
const FILAS_DE_TEMA = ['.track-row', '.explorer-file-row'];

// Gives `clase` to the library pane's track row with that data-index only (none for -1), after
// taking it from every track row of both panes, in either view.
export function marcarFilaBiblioteca(clase, indice) {
  const marcadas = FILAS_DE_TEMA.flatMap((fila) => [`#tracks ${fila}.${clase}`, `#curtainTracks ${fila}.${clase}`]);
  for (const fila of document.querySelectorAll(marcadas.join(', '))) {
    fila.classList.remove(clase);
  }
  if (!Number.isInteger(indice) || indice < 0) return;
  for (const fila of document.querySelectorAll(FILAS_DE_TEMA.map((f) => `#tracks ${f}[data-index="${indice}"]`).join(', '))) {
    fila.classList.add(clase);
  }
}

// Scrolls the LIVE list so that the row of entry `indice` sits in its vertical centre. A row far
// from the view is not drawn: its place comes from the panel's layout, and it is drawn on the way.
export function centrarFilaLive(indice) {
  const lista = porId('tandaTracks');
  if (!lista) return;
  const fila = lista.querySelector(`.tanda-row[data-tanda-index="${indice}"]`);
  let arriba;
  if (fila) {
    const caja = lista.getBoundingClientRect();
    const rect = fila.getBoundingClientRect();
    arriba = lista.scrollTop + (rect.top - caja.top) - (lista.clientHeight - rect.height) / 2;
  } else {
    const posicion = posicionFilaLive(indice);
    if (posicion === null) return;
    arriba = posicion - (lista.clientHeight - ALTO_FILA_LIVE) / 2;
  }
  lista.scrollTo({ top: Math.max(0, arriba), behavior: 'smooth' });
}

// The duration cell of the curtains pane row `indice`, when that row is shown.
export function mostrarDuracionCortina(indice, segundos) {
  ponerTexto(porId(`cortina-duracion-${indice}`), formatearTiempo(segundos));
}
