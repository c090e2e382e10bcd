// The frame of the page: the question asked before the window closes, the order in which the page
// starts, and what one area has another do. What each region does lives in the module named for it.
//
// The page's modules stand in three layers, and each imports only from its own layer or the ones
// below it, never in a circle (ESLint checks both, see eslint.config.js):
//   start-up  principal.js, marco.js, restauracion.js (the restore of the saved session)
//   areas     library and tree (biblioteca, arbol, filas, ventana_filas, duraciones, division), LIVE
//             (lista_live, arrastre), transport and its view (transporte, transporte_vista),
//             configuration (configuracion, temas), equaliser, processor, meters, VU, actions
//   base      estado, puente, texto, dialogos, the page's clock and its polls (reloj, sondeos), the
//             pure models (lista_live_modelo, m3u, arrastre_destino, ventana_live) and the session
//             record (sesion: read, merge-save, repair)
// Where an area must set off another that does not sit below it (the transport redraws LIVE, a LIVE
// row starts MASTER, a drop inserts into LIVE, the library's restored rows find the restored entry),
// the start-up hands it that action in enlazarAreas.
import { cerrarVentana, preguntar } from './puente.js';
import { estado } from './estado.js';
import { registrarSondeo } from './sondeos.js';
import { guardadoPeriodico, iniciarGuardadoPeriodico, leerSesion } from './sesion.js';
import { cargarConfigLive, restaurarEntradaActual, restaurarSesion } from './restauracion.js';
import {
  actualizarBotonesRecarga, aplicarDivision, conectarBusquedas, conectarCarpetas, conectarRestauracionBiblioteca,
} from './biblioteca.js';
import {
  conectarListaLive, conectarMasterLive, insertarCarpetaEnLive, insertarCortina, insertarTemaBiblioteca, moverBloque,
  moverEntrada, renderizarListaLive,
} from './lista_live.js';
import { conectarSoltarEnLive } from './arrastre.js';
import {
  conectarConfiguracion, conectarDispositivos, detectarSalidas, llenarControlesConfig,
} from './configuracion.js';
import {
  conectarRedibujoLive, consultarReproductores, conectarTransporteCue, conectarTransporteMaster, conectarVolumenMaster,
  desvanecerMaster, reproducirEntradaLive,
} from './transporte.js';
import { conectarEcualizador } from './ecualizador.js';
import { conectarProcesador } from './procesador.js';
import { sondeoEspectro, sondeoMedidasDsp } from './medidores.js';
import { iniciarVumetro, sondeoVumetro } from './vumetro.js';
import { conectarAcciones } from './acciones.js';

export const PREGUNTA_CIERRE = Object.freeze({
  texto: '¿Querés cerrar Corvalo 2? Si hay música sonando en MASTER, se detendrá.',
  titulo: 'Confirmar salida de Corvalo 2',
  tipo: 'warning',
  si: 'Sí, cerrar',
  no: 'Seguir reproduciendo',
  // A stray Return in the booth must not stop the room's music.
  porDefecto: 'no',
});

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

// One start-up step: a failure inside it is that area's own; the start goes on with the next step.
function paso(nombre, accion) {
  try {
    accion();
  } catch (error) {
    console.error(`No se pudo iniciar ${nombre}:`, error);
  }
}

// Hands each area what it sets off in another, before anything on the page runs.
function enlazarAreas() {
  conectarRestauracionBiblioteca(restaurarEntradaActual);
  conectarRedibujoLive(renderizarListaLive);
  conectarMasterLive({ reproducir: reproducirEntradaLive, desvanecer: desvanecerMaster });
  conectarSoltarEnLive({ insertarTemaBiblioteca, insertarCortina, insertarCarpetaEnLive, moverEntrada, moverBloque });
}

// Starts the page once the document is ready, in a fixed order.
export function iniciarInterfaz() {
  enlazarAreas();
  estado.sesionInicial = leerSesion();
  paso('el vúmetro', iniciarVumetro);

  paso('el CUE', conectarTransporteCue);
  paso('las acciones LIVE', conectarAcciones);
  paso('el MASTER', conectarTransporteMaster);
  paso('la configuración', conectarConfiguracion);
  paso('el volumen MASTER', conectarVolumenMaster);
  paso('el ecualizador', conectarEcualizador);
  paso('el procesador', conectarProcesador);
  paso('la lista LIVE', conectarListaLive);

  registrarSondeo(sondeoEspectro, 150);
  registrarSondeo(sondeoMedidasDsp, 150);
  registrarSondeo(sondeoVumetro, 50);
  registrarSondeo(consultarReproductores, 200);

  paso('las búsquedas', conectarBusquedas);
  paso('los dispositivos', conectarDispositivos);
  paso('las carpetas', conectarCarpetas);
  paso('los botones de recarga', actualizarBotonesRecarga);

  agregarEstilosArrastre();
  paso('el guardado periódico', iniciarGuardadoPeriodico);
  paso('la configuración LIVE', cargarConfigLive);
  paso('los controles de configuración', llenarControlesConfig);
  paso('la división', () => aplicarDivision(estado.sesionInicial?.divisionBiblioteca ?? 62, false));
  if (!estado.sesionInicial) paso('la lista LIVE', renderizarListaLive);

  (async () => {
    try {
      await restaurarSesion();
    } catch (error) {
      console.error('No se pudo restaurar la sesión:', error);
    }
    try {
      await detectarSalidas();
    } finally {
      guardadoPeriodico();
    }
  })().catch((error) => console.error('No se pudieron detectar las salidas:', error));
}
