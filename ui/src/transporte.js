// The MASTER and CUE transport: loads, play/pause, previous/next, seek and volume, the 200 ms status
// poll that drives both displays, the end of an entry with the pause before the next one, the
// MASTER fade-out, and the CUE preview of the library and cortinas panes.
import { alerta, invocar, textoDeError } from './puente.js';
import { estado } from './estado.js';
import { guardarSesion } from './sesion.js';
import {
  centrarFilaLive, marcarFilaBiblioteca, mostrarDuracionCortina, vistaCue, vistaMaster,
} from './transporte_vista.js';

export const AVISOS = Object.freeze({
  sinRuta: 'No se puede reproducir esta pista: falta la ruta del archivo.',
  invalido: 'Este archivo no puede reproducirse.',
  sinSalidaMaster: 'Seleccioná una salida MASTER.',
  sinSalidaCue: 'Seleccioná una salida CUE.',
  falloMaster: 'No se pudo reproducir este archivo en MASTER.',
  falloCue: 'No se pudo reproducir este archivo en CUE.',
  salidaMasterPerdida: 'Se perdió la salida MASTER: la lista LIVE se detuvo en este tema. Cuando la salida vuelva, tocá Play para hacerlo sonar.',
});

// The load errors that are the file's own (missing, unreadable, not decodable); any other failure
// of a load is the output's (the device gone, the server not answering).
const ERRORES_DE_ARCHIVO = [
  'El archivo no existe:',
  'No se pudo abrir el archivo de audio:',
  'No se pudo decodificar el archivo de audio:',
  'No se pudo reproducir el archivo de audio:',
];

function esErrorDeArchivo(texto) {
  return ERRORES_DE_ARCHIVO.some((prefijo) => texto.startsWith(prefijo));
}

// Follows what a slot holds as far as the page knows it. Status replies come back in any order
// with the loads: a reply asked before a load, or while one was on its way, may describe the
// previous file, so it is taken only when no load began since it was asked and its `ruta` is the
// one the last successful load put there. A stop counts as a load of nothing.
export function crearSeguimiento() {
  let generacion = 0;
  let enCurso = 0;
  let ruta = null;
  return {
    empezar() {
      generacion += 1;
      enCurso += 1;
    },
    // A failed load leaves the previous file on the slot, but no longer as what the page plays:
    // its replies (its end among them) are not taken until the next load succeeds, or until the
    // page takes that file up again (`retomar`).
    terminar(exito, rutaNueva) {
      enCurso -= 1;
      ruta = exito ? rutaNueva : null;
    },
    // What the slot already holds: a page reloaded under it, or a previous track that plays on
    // after a file was refused.
    retomar(rutaActual) {
      ruta = rutaActual;
    },
    foto: () => ({ generacion, libre: enCurso === 0 }),
    ruta: () => ruta,
    vigente: (foto, registro) => foto.libre && foto.generacion === generacion && ruta !== null && registro.ruta === ruta,
  };
}

// The LIVE panel is redrawn whenever the transport changes what it shows (an entry starts, ends or
// gets its length, the pause before the next one begins). The start-up hands in the redraw.
let redibujarLive = () => {};

export function conectarRedibujoLive(redibujar) {
  redibujarLive = redibujar;
}

const seguimientoMaster = crearSeguimiento();
const seguimientoCue = crearSeguimiento();

// Only a finite length above 0 counts as known.
const conocida = (duracion) => typeof duracion === 'number' && Number.isFinite(duracion) && duracion > 0;

const enLista = (indice, lista) => Number.isInteger(indice) && indice >= 0 && indice < lista.length;

function entradaActual() {
  return enLista(estado.indiceLiveActual, estado.listaLive) ? estado.listaLive[estado.indiceLiveActual] : null;
}

function listaCue(origen) {
  return origen === 'cortinas' ? estado.temasCortinas : estado.temasBiblioteca;
}

function cancelarAvance() {
  if (estado.avancePendiente !== null) clearTimeout(estado.avancePendiente);
  estado.avancePendiente = null;
}

// Anything that starts an entry ends a pause and a fade in progress.
function reiniciarEspera() {
  cancelarAvance();
  estado.esperandoSiguiente = false;
  estado.fadeEnCurso = false;
}

// ---- MASTER ----

export async function reproducirEntradaLive(indice) {
  if (!enLista(indice, estado.listaLive)) return;
  const entrada = estado.listaLive[indice];
  if (!entrada?.ruta) {
    console.error('Pista LIVE sin ruta de archivo:', entrada);
    alerta(AVISOS.sinRuta);
    return;
  }
  reiniciarEspera();
  estado.indiceLiveActual = indice;
  try {
    return await cargarEnMaster(entrada);
  } finally {
    redibujarLive();
    requestAnimationFrame(centrarFilaActual);
  }
}

export async function cargarEnMaster(entrada) {
  if (entrada.valido === false) {
    alerta(AVISOS.invalido);
    return 'archivo';
  }
  const dispositivoId = vistaMaster.dispositivo();
  if (!dispositivoId) {
    alerta(AVISOS.sinSalidaMaster);
    return;
  }
  // The resume position belongs to the restored entry only; taken before the load, as the polls
  // go on writing the position meanwhile.
  const reanudar = estado.entradaAReanudar === entrada ? estado.posicionMaster : 0;

  // What MASTER plays until this load has succeeded: a track of the list that has not ended.
  const rutaSonando = !estado.finMasterAtendido && !cargaFallida ? seguimientoMaster.ruta() : null;
  entradaSinEmpezar = null;

  estado.indiceSonando = -1;
  estado.finMasterAtendido = false;
  marcarFilaSonando();
  vistaMaster.mostrarTema(entrada.nombre, entrada.archivo);
  vistaMaster.mostrarProgreso(0);
  vistaMaster.mostrarTiempo(0);
  vistaMaster.mostrarTotal(conocida(entrada.duracion) ? entrada.duracion : null);

  let duracion;
  seguimientoMaster.empezar();
  try {
    duracion = await invocar('audio_cargar_reproducir', {
      reproductor: 'master', ruta: entrada.ruta, dispositivoId, volumen: vistaMaster.volumen() / 100,
    });
    seguimientoMaster.terminar(true, entrada.ruta);
    cargaFallida = false;
    entradaCargada = entrada;
  } catch (error) {
    seguimientoMaster.terminar(false);
    cargaFallida = true;
    console.error('No se pudo reproducir MASTER:', error);
    vistaMaster.mostrarSonando(false);
    const texto = textoDeError(error);
    if (!esErrorDeArchivo(texto)) {
      alerta(`${AVISOS.salidaMasterPerdida}\n\n${texto}`);
      return 'salida';
    }
    alerta(`${AVISOS.falloMaster}\n\n${texto}`);
    if (rutaSonando !== null) {
      // The file was refused while the previous track plays on: the page goes on following that
      // track, and its end passes this entry over.
      seguimientoMaster.retomar(rutaSonando);
      cargaFallida = false;
      entradaSinEmpezar = entrada;
    }
    return 'archivo';
  }

  if (conocida(duracion)) {
    entrada.duracion = duracion;
    vistaMaster.mostrarTotal(duracion);
    const cortina = estado.temasCortinas.findIndex((t) => t.ruta === entrada.ruta);
    if (cortina >= 0) mostrarDuracionCortina(cortina, duracion);
    redibujarLive();
  }

  if (estado.entradaAReanudar !== null) {
    estado.entradaAReanudar = null;
    if (reanudar > 0) {
      try {
        await invocar('audio_seek', { reproductor: 'master', segundos: reanudar });
      } catch (error) {
        console.warn('No se pudo recuperar la posición MASTER:', error);
      }
    }
  }
  vistaMaster.mostrarSonando(true);
  guardarSesion();
  return 'cargado';
}

let playMasterEnCurso = false;
// The entry whose end was last handled: MASTER still holds its finished track.
let entradaTerminada = null;
// The last MASTER load failed: what MASTER still holds is not the current entry.
let cargaFallida = false;
// The current entry when its file was refused while the previous track played on; the end of that
// track is not this entry's end.
let entradaSinEmpezar = null;
// The entry of the last successful MASTER load.
let entradaCargada = null;

// Play/pause of MASTER. Without a current entry it starts the first one. After the current
// entry has ended, MASTER still holds the finished track, which play/pause cannot bring back: Play
// then starts the entry that follows it, or the same entry again from its start when it is the last.
// When the current entry is another one (a start that was refused), Play starts that entry.
// A press while the previous one is still being handled is ignored: after a restart a second press
// would load the entry again, after the first load had used up the resume, and start it from 0.
export async function reproducirPausarMaster() {
  if (playMasterEnCurso) return;
  playMasterEnCurso = true;
  try {
    await alternarMaster();
  } finally {
    playMasterEnCurso = false;
  }
}

async function alternarMaster() {
  const cantidad = estado.listaLive.length;
  const actual = estado.indiceLiveActual;
  if (!enLista(actual, estado.listaLive)) {
    if (cantidad > 0) await reproducirEntradaLive(0);
    return;
  }
  if (estado.finMasterAtendido || cargaFallida) {
    const siguiente = entradaTerminada === estado.listaLive[actual] && actual + 1 < cantidad;
    await reproducirEntradaLive(siguiente ? actual + 1 : actual);
    return;
  }
  try {
    const sonando = await invocar('audio_play_pause', { reproductor: 'master' });
    vistaMaster.mostrarSonando(sonando === true);
  } catch {
    // Nothing loaded (as after a restart): start the current entry, which resumes a restored one.
    await reproducirEntradaLive(estado.indiceLiveActual);
  }
}

export async function anteriorMaster() {
  reiniciarEspera();
  const cantidad = estado.listaLive.length;
  if (cantidad === 0) return;
  const actual = estado.indiceLiveActual;
  await reproducirEntradaLive(actual <= 0 ? cantidad - 1 : actual - 1);
}

export async function siguienteMaster() {
  reiniciarEspera();
  const cantidad = estado.listaLive.length;
  if (cantidad === 0) return;
  const siguiente = estado.indiceLiveActual + 1;
  await reproducirEntradaLive(siguiente >= cantidad ? 0 : siguiente);
}

async function moverMaster(porcentaje) {
  const entrada = entradaActual();
  if (!entrada || !conocida(entrada.duracion)) return;
  try {
    await invocar('audio_seek', { reproductor: 'master', segundos: (porcentaje / 100) * entrada.duracion });
    estado.finMasterAtendido = false;
  } catch (error) {
    console.error('No se pudo mover la reproducción MASTER:', error);
  }
}

export function centrarFilaActual() {
  centrarFilaLive(estado.indiceLiveActual);
}

// The pause between an ended entry and the next one.
export function esperarYAvanzar() {
  cancelarAvance();
  estado.esperandoSiguiente = true;
  estado.fadeEnCurso = false;
  vistaMaster.mostrarSonando(false);
  redibujarLive();
  const pausa = Math.max(0, Number(estado.configLive.pausaSegundos) || 0);
  estado.avancePendiente = setTimeout(() => {
    estado.avancePendiente = null;
    estado.esperandoSiguiente = false;
    // The entry after the current one at this moment: the first when the current one was removed.
    const siguiente = estado.indiceLiveActual + 1;
    const inicio = enLista(siguiente, estado.listaLive)
      ? avanzarA(siguiente)
      : Promise.resolve(redibujarLive());
    inicio.catch((error) => console.error('No se pudo iniciar el siguiente tema:', error));
  }, pausa * 1000);
}

// The start at the end of the pause. An entry whose file cannot be played is passed over with its
// alert and the one after it starts at once: the room has already had its pause. A lost output
// stops here.
async function avanzarA(indice) {
  let i = indice;
  while (enLista(i, estado.listaLive)) {
    const resultado = await reproducirEntradaLive(i);
    if (resultado !== 'archivo' || estado.indiceLiveActual !== i || estado.avancePendiente !== null) return;
    i += 1;
  }
}

export async function desvanecerMaster() {
  if (!entradaActual() || estado.fadeEnCurso || estado.esperandoSiguiente) return;
  estado.fadeEnCurso = true;
  try {
    await invocar('audio_fade_out_master', { segundos: estado.configLive.fadeSegundos });
  } catch (error) {
    estado.fadeEnCurso = false;
    console.error('No se pudo iniciar Fade Out:', error);
  }
}

// MASTER's output died under the current entry: its track did not end. The list stops here, with
// the entry not marked played, and Play starts it again once the output is back.
function atenderSalidaPerdida() {
  estado.finMasterAtendido = true;
  estado.fadeEnCurso = false;
  entradaTerminada = null;
  entradaSinEmpezar = null;
  cancelarAvance();
  estado.esperandoSiguiente = false;
  vistaMaster.mostrarSonando(false);
  redibujarLive();
  alerta(AVISOS.salidaMasterPerdida);
}

// The current entry's track has ended (naturally or by a fade): mark it played and go on.
function atenderFinMaster() {
  estado.finMasterAtendido = true;
  estado.fadeEnCurso = false;
  const entrada = entradaActual();
  entradaTerminada = entrada;
  if (!entrada) return;
  // Under an entry that never started, the track that ended is the one loaded before it.
  const terminada = entrada === entradaSinEmpezar ? entradaCargada : entrada;
  if (terminada) terminada.reproducido = true;
  entradaSinEmpezar = null;
  if (estado.indiceLiveActual + 1 < estado.listaLive.length) {
    esperarYAvanzar();
    return;
  }
  estado.esperandoSiguiente = false;
  vistaMaster.mostrarSonando(false);
  vistaMaster.mostrarProgreso(100);
  redibujarLive();
}

function mostrarPosicion(vista, registro, duracionPropia) {
  const posicion = typeof registro.posicion === 'number' && Number.isFinite(registro.posicion) ? registro.posicion : 0;
  vista.mostrarTiempo(posicion);
  const duracion = conocida(registro.duracion) ? registro.duracion : (conocida(duracionPropia) ? duracionPropia : null);
  if (duracion !== null) {
    vista.mostrarTotal(duracion);
    // An ended track stands at its end: the position the player reports after the end can fall a
    // few frames short of the length, which would put the slider back from 100.
    vista.mostrarProgreso(registro.finalizado === true ? 100 : Math.min(100, (posicion / duracion) * 100));
  }
  vista.mostrarSonando(registro.reproduciendo === true);
  return posicion;
}

function actualizarMaster(registro) {
  // The previous track, still playing under an entry whose file was refused, does not show as it.
  if (entradaSinEmpezar !== null && entradaActual() === entradaSinEmpezar) vistaMaster.mostrarSonando(registro.reproduciendo === true);
  else estado.posicionMaster = mostrarPosicion(vistaMaster, registro, entradaActual()?.duracion);
  if (registro.finalizado === true && !estado.finMasterAtendido) {
    if (registro.salida_perdida === true) atenderSalidaPerdida();
    else atenderFinMaster();
  }
}

// When the page is loaded again under a running program (its web process ended and the window
// reloaded it), MASTER may still hold the session's current entry: the page takes it up as on air,
// so that its position shows, its end is seen and the list goes on. At a start of the program MASTER
// holds nothing and the restored entry stays stopped. Answers whether it was taken up.
export async function retomarMaster(entrada) {
  let registro;
  try {
    registro = await invocar('audio_estado', { reproductor: 'master' });
  } catch (error) {
    console.error('Error consultando reproductores nativos:', error);
    return false;
  }
  if (registro?.cargado !== true || registro.salida_perdida === true || registro.ruta !== entrada?.ruta) return false;
  if (entradaActual() !== entrada || estado.entradaAReanudar !== entrada) return false;
  seguimientoMaster.retomar(entrada.ruta);
  estado.entradaAReanudar = null;
  estado.finMasterAtendido = false;
  entradaTerminada = null;
  entradaSinEmpezar = null;
  entradaCargada = entrada;
  cargaFallida = false;
  vistaMaster.mostrarSonando(registro.reproduciendo === true);
  redibujarLive();
  return true;
}

function actualizarCue(registro) {
  mostrarPosicion(vistaCue, registro, listaCue(estado.origenCue)[estado.indiceCue]?.duracion);
  if (registro.finalizado === true && !estado.finCueAtendido) {
    estado.finCueAtendido = true;
    vistaCue.mostrarSonando(false);
    vistaCue.mostrarProgreso(100);
  }
}

// The status poll of both slots, every 200 ms (its tick is skipped while it runs).
export async function consultarReproductores() {
  const fotoMaster = seguimientoMaster.foto();
  const fotoCue = seguimientoCue.foto();
  // Both answers are awaited even when one fails, so that the poll never overlaps itself.
  const respuestas = await Promise.allSettled([
    invocar('audio_estado', { reproductor: 'master' }),
    invocar('audio_estado', { reproductor: 'cue' }),
  ]);
  const fallo = respuestas.find((r) => r.status === 'rejected');
  if (fallo) {
    console.error('Error consultando reproductores nativos:', fallo.reason);
    return;
  }
  const [master, cue] = respuestas.map((r) => r.value);
  if (master?.cargado === true && seguimientoMaster.vigente(fotoMaster, master)) actualizarMaster(master);
  if (cue?.cargado === true && seguimientoCue.vigente(fotoCue, cue)) actualizarCue(cue);
}

// ---- CUE ----

export async function previsualizarEnCue(indice, origen = estado.origenCue) {
  const fuente = origen === 'cortinas' ? 'cortinas' : 'biblioteca';
  const lista = listaCue(fuente);
  if (!enLista(indice, lista)) return;
  const tema = lista[indice];
  if (tema.valido === false) {
    alerta(AVISOS.invalido);
    return;
  }
  const dispositivoId = vistaCue.dispositivo();
  if (!dispositivoId) {
    alerta(AVISOS.sinSalidaCue);
    return;
  }
  estado.indiceCue = indice;
  estado.origenCue = fuente;
  estado.finCueAtendido = false;
  vistaCue.mostrarTema(tema.nombre, tema.archivo);
  vistaCue.mostrarProgreso(0);
  vistaCue.mostrarTiempo(0);
  vistaCue.mostrarTotal(conocida(tema.duracion) ? tema.duracion : null);

  seguimientoCue.empezar();
  try {
    const duracion = await invocar('audio_cargar_reproducir', {
      reproductor: 'cue', ruta: tema.ruta, dispositivoId, volumen: vistaCue.volumen() / 100,
    });
    seguimientoCue.terminar(true, tema.ruta);
    if (conocida(duracion)) {
      tema.duracion = duracion;
      vistaCue.mostrarTotal(duracion);
    }
    vistaCue.mostrarSonando(true);
  } catch (error) {
    seguimientoCue.terminar(false);
    console.error('No se pudo reproducir en CUE:', error);
    vistaCue.mostrarSonando(false);
    alerta(`${AVISOS.falloCue}\n\n${textoDeError(error)}`);
  }
}

// Play/pause of CUE. Before the first preview it previews the first playable library track; when
// the slot was emptied by Stop, or its track has ended, it previews the same track from its start.
export async function reproducirPausarCue() {
  if (estado.indiceCue === -1) {
    const primero = estado.temasBiblioteca.findIndex((t) => t.valido !== false);
    if (primero >= 0) await previsualizarEnCue(primero, 'biblioteca');
    return;
  }
  if (estado.finCueAtendido) {
    await previsualizarEnCue(estado.indiceCue, estado.origenCue);
    return;
  }
  try {
    const sonando = await invocar('audio_play_pause', { reproductor: 'cue' });
    vistaCue.mostrarSonando(sonando === true);
  } catch {
    await previsualizarEnCue(estado.indiceCue, estado.origenCue);
  }
}

export async function detenerCue() {
  seguimientoCue.empezar();
  try {
    await invocar('audio_detener', { reproductor: 'cue' });
  } catch (error) {
    console.error('No se pudo detener CUE:', error);
  } finally {
    seguimientoCue.terminar(true, null);
  }
  estado.finCueAtendido = false;
  vistaCue.mostrarSonando(false);
  vistaCue.mostrarProgreso(0);
  vistaCue.mostrarTiempo(0);
}

export async function anteriorCue() {
  const cantidad = listaCue(estado.origenCue).length;
  if (cantidad === 0) return;
  await previsualizarEnCue(estado.indiceCue <= 0 ? cantidad - 1 : estado.indiceCue - 1, estado.origenCue);
}

export async function siguienteCue() {
  const cantidad = listaCue(estado.origenCue).length;
  if (cantidad === 0) return;
  const siguiente = estado.indiceCue + 1;
  await previsualizarEnCue(siguiente >= cantidad ? 0 : siguiente, estado.origenCue);
}

async function moverCue(porcentaje) {
  const tema = estado.indiceCue >= 0 ? listaCue(estado.origenCue)[estado.indiceCue] : null;
  if (!tema || !conocida(tema.duracion)) return;
  try {
    await invocar('audio_seek', { reproductor: 'cue', segundos: (porcentaje / 100) * tema.duracion });
    estado.finCueAtendido = false;
  } catch (error) {
    console.error('No se pudo mover la reproducción CUE:', error);
  }
}

// ---- library rows ----

export function marcarFilaSonando() {
  marcarFilaBiblioteca('playing', estado.indiceSonando);
}

export function marcarFilaElegida() {
  marcarFilaBiblioteca('selected', estado.indiceElegidoBiblioteca);
}

// ---- wiring ----

function alFallar(nombre) {
  return (error) => console.error(`Error en ${nombre}:`, error);
}

function enviarVolumen(reproductor, valor) {
  invocar('audio_volumen', { reproductor, volumen: valor / 100 })
    .catch((error) => console.error(`No se pudo cambiar el volumen ${reproductor.toUpperCase()}:`, error));
}

export function conectarTransporteMaster() {
  vistaMaster.alPulsar('boton', () => reproducirPausarMaster().catch(alFallar('Play MASTER')));
  vistaMaster.alPulsar('anterior', () => anteriorMaster().catch(alFallar('Anterior MASTER')));
  vistaMaster.alPulsar('siguiente', () => siguienteMaster().catch(alFallar('Siguiente MASTER')));
  vistaMaster.alSoltarProgreso((valor) => { moverMaster(valor); });
}

export function conectarVolumenMaster() {
  vistaMaster.alMoverVolumen((valor) => {
    enviarVolumen('master', valor);
    guardarSesion({ volumenMaster: valor });
  });
}

export function conectarTransporteCue() {
  vistaCue.alPulsar('boton', () => reproducirPausarCue().catch(alFallar('Play CUE')));
  vistaCue.alPulsar('detener', () => detenerCue().catch(alFallar('Stop CUE')));
  vistaCue.alPulsar('anterior', () => anteriorCue().catch(alFallar('Anterior CUE')));
  vistaCue.alPulsar('siguiente', () => siguienteCue().catch(alFallar('Siguiente CUE')));
  vistaCue.alSoltarProgreso((valor) => { moverCue(valor); });
  vistaCue.alMoverVolumen((valor) => {
    enviarVolumen('cue', valor);
    guardarSesion({ volumenCue: valor });
  });
}
