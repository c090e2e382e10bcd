// The frame of the page: start-up order, the question asked before the window closes, and the
// wiring of the three modal dialogs to the buttons that open them.
import { cerrarVentana, preguntar } from './puente.js';
import { abrirDialogo, conectarCierreDialogo } from './dialogos.js';
import { cargarConfigLive, leerSesion } from './sesion.js';

export const PREGUNTA_CIERRE = Object.freeze({
  texto: '¿Querés cerrar Corvalo 2? Si hay música sonando en MASTER, se detendrá.',
  titulo: 'Confirmar salida de Corvalo 2',
  tipo: 'warning',
  si: 'Sí, cerrar',
  no: 'Seguir reproduciendo',
});

// The page's elements, looked up once at start-up.
export const elementos = {};

// The stored session as read at the start of iniciarInterfaz (null when there was none).
export let sesionInicial = null;

// Handler of the window's close request. Listening to it keeps the window open; it closes only
// when the DJ confirms. Asked at every request.
export async function confirmarCierre() {
  try {
    const cerrar = await preguntar(PREGUNTA_CIERRE.texto, PREGUNTA_CIERRE);
    if (cerrar) await cerrarVentana();
  } catch (error) {
    console.error('No se pudo confirmar el cierre; Corvalo permanece abierto:', error);
  }
}

function buscarElementos() {
  for (const id of ['btnConfig', 'btnAudioProcessor', 'btnEqMaster', 'configModal', 'eqModal', 'dspModal']) {
    elementos[id] = document.getElementById(id);
  }
  elementos.botonesRack = [...document.querySelectorAll('.rack-button[data-procesador]')];
}

// Each overlay with the buttons that open it; all three share the ways of closing.
function conectarDialogos() {
  const aperturas = [
    [elementos.configModal, [elementos.btnConfig]],
    [elementos.eqModal, [elementos.btnEqMaster]],
    [elementos.dspModal, [elementos.btnAudioProcessor, ...elementos.botonesRack]],
  ];
  for (const [overlay, botones] of aperturas) {
    conectarCierreDialogo(overlay);
    for (const boton of botones) boton.addEventListener('click', () => abrirDialogo(overlay));
  }
}

// Rows never allow text selection, and while a pointer drag runs (class on the body) every element
// shows the grabbing cursor and nothing can be selected.
function agregarEstilosArrastre() {
  const estilo = document.createElement('style');
  estilo.textContent = [
    '.track-row, .tanda-row { user-select: none; -webkit-user-select: none; }',
    'body.pointer-dragging, body.pointer-dragging * {',
    '  cursor: grabbing !important; user-select: none !important; -webkit-user-select: none !important;',
    '}',
  ].join('\n');
  document.head.appendChild(estilo);
}

// Starts the page once the document is ready.
export function iniciarInterfaz() {
  buscarElementos();
  sesionInicial = leerSesion();
  conectarDialogos();
  agregarEstilosArrastre();
  cargarConfigLive();
}
