// The configuration dialog: LIVE list mode, the MASTER and CUE outputs, fade-out length, pause
// between entries, pane view and theme. Every control acts and saves at once; the dialog itself
// keeps no state and shows the page state whenever it opens.
import { invocar, textoDeError } from './puente.js';
import { estado } from './estado.js';
import { abrirDialogo, cerrarDialogo, conectarCierreDialogo } from './dialogos.js';
import { guardarConfigLive, guardarSesion } from './sesion.js';
import { aplicarTema, temaVisual } from './temas.js';
import { renderizarListaLive } from './lista_live.js';
import { renderizarBiblioteca, renderizarCortinas } from './biblioteca.js';

export const TEXTOS_SALIDAS = Object.freeze({
  consultando: 'Consultando directamente las salidas del sistema...',
  ninguna: 'No se detectaron salidas de audio desde el sistema.',
  error: 'Error consultando el sistema: ',
});

const porId = (id) => document.getElementById(id);

// The option's label for one listed device.
export function textoDispositivo(dispositivo) {
  return `${dispositivo.nombre}${dispositivo.default === true ? ' (Predeterminado)' : ''}`;
}

export function textoDetectadas(cantidad) {
  return `El sistema detectó ${cantidad} salida${cantidad === 1 ? '' : 's'}. Seleccioná CUE y MASTER.`;
}

// Which device each select shows after a listing. MASTER: the default device, else the first; CUE:
// the first device other than MASTER's (the same one when only one is listed). For each select
// separately the DJ's choice wins: the device it showed before, when still listed; then the id
// stored for it in the session read at start-up; then the preselection.
export function elegirDispositivos(dispositivos, { anteriorMaster, anteriorCue, guardadoMaster, guardadoCue } = {}) {
  if (dispositivos.length === 0) return { master: null, cue: null };
  const ids = dispositivos.map((d) => d.id);
  const listado = (id) => typeof id === 'string' && ids.includes(id);
  const predeterminado = dispositivos.find((d) => d.default === true) ?? dispositivos[0];
  const otro = dispositivos.find((d) => d.id !== predeterminado.id) ?? predeterminado;
  const decidir = (anterior, guardado, preseleccion) => {
    if (listado(anterior)) return anterior;
    if (listado(guardado)) return guardado;
    return preseleccion;
  };
  return {
    master: decidir(anteriorMaster, guardadoMaster, predeterminado.id),
    cue: decidir(anteriorCue, guardadoCue, otro.id),
  };
}

export function mostrarEstadoSalidas(texto) {
  const linea = porId('audioDeviceStatus');
  if (linea) linea.textContent = texto;
}

// "{MASTER|CUE} seleccionado: {device}." for the DJ's own change of a select.
export function anunciarSalidaElegida(select, etiqueta) {
  const opcion = select.selectedIndex >= 0 ? select.options[select.selectedIndex] : null;
  mostrarEstadoSalidas(`${etiqueta} seleccionado: ${opcion ? opcion.textContent : 'sin dispositivo'}.`);
}

function llenarSelect(select, dispositivos, elegido) {
  const opciones = dispositivos.map((d) => {
    const opcion = document.createElement('option');
    opcion.value = String(d.id);
    opcion.textContent = textoDispositivo(d);
    return opcion;
  });
  select.replaceChildren(...opciones);
  if (elegido !== null) select.value = elegido;
}

// Lists the output devices into both selects. Values set here are not the DJ's changes: nothing
// is announced or saved (the periodic save takes them).
export async function detectarSalidas() {
  const selectMaster = porId('masterDevice');
  const selectCue = porId('cueDevice');
  mostrarEstadoSalidas(TEXTOS_SALIDAS.consultando);
  let respuesta;
  try {
    respuesta = await invocar('obtener_dispositivos_audio', {});
  } catch (error) {
    console.error('Error consultando dispositivos nativos:', error);
    mostrarEstadoSalidas(TEXTOS_SALIDAS.error + textoDeError(error));
    return;
  }
  const previos = { anteriorMaster: selectMaster.value, anteriorCue: selectCue.value };
  const dispositivos = Array.isArray(respuesta)
    ? respuesta.filter((d) => d && typeof d === 'object' && typeof d.id === 'string')
    : [];
  if (dispositivos.length === 0) {
    selectMaster.replaceChildren();
    selectCue.replaceChildren();
    mostrarEstadoSalidas(TEXTOS_SALIDAS.ninguna);
    return;
  }
  const elegidos = elegirDispositivos(dispositivos, {
    ...previos,
    guardadoMaster: estado.sesionInicial?.dispositivoMaster,
    guardadoCue: estado.sesionInicial?.dispositivoCue,
  });
  llenarSelect(selectMaster, dispositivos, elegidos.master);
  llenarSelect(selectCue, dispositivos, elegidos.cue);
  mostrarEstadoSalidas(textoDetectadas(dispositivos.length));
}

// Shows the page state in the dialog's controls.
export function llenarControlesConfig() {
  const { fadeSegundos, pausaSegundos } = estado.configLive;
  const poner = (id, propiedad, valor) => {
    const elemento = porId(id);
    if (elemento) elemento[propiedad] = valor;
  };
  poner('configFadeSegundos', 'value', String(fadeSegundos));
  poner('configFadeValor', 'textContent', `${fadeSegundos} s`);
  poner('configPausaSegundos', 'value', String(pausaSegundos));
  poner('configPausaValor', 'textContent', `${pausaSegundos} s`);
  poner('configModoMaster', 'value', estado.modoMaster);
  poner('configVistaListados', 'value', estado.vistaListados);
  poner('configTemaVisual', 'value', temaVisual);
}

export function abrirConfiguracion() {
  llenarControlesConfig();
  abrirDialogo(porId('configModal'));
}

export function cerrarConfiguracion() {
  cerrarDialogo(porId('configModal'));
}

function alMoverDeslizador(id, campo) {
  porId(id).addEventListener('input', (evento) => {
    estado.configLive[campo] = Number(evento.target.value);
    llenarControlesConfig();
    guardarConfigLive();
  });
}

function textoBusqueda(id) {
  return porId(id)?.value ?? '';
}

export function conectarConfiguracion() {
  porId('btnConfig').addEventListener('click', abrirConfiguracion);
  conectarCierreDialogo(porId('configModal'), cerrarConfiguracion);

  porId('configModoMaster').addEventListener('change', (evento) => {
    estado.modoMaster = evento.target.value === 'lista' ? 'lista' : 'tandas';
    renderizarListaLive();
  });
  alMoverDeslizador('configFadeSegundos', 'fadeSegundos');
  alMoverDeslizador('configPausaSegundos', 'pausaSegundos');
  porId('configVistaListados').addEventListener('change', (evento) => {
    estado.vistaListados = evento.target.value === 'arbol' ? 'arbol' : 'lista';
    guardarSesion({ vistaListados: estado.vistaListados });
    renderizarBiblioteca(textoBusqueda('searchMusic'));
    renderizarCortinas(textoBusqueda('searchCurtains'));
  });
  porId('configTemaVisual').addEventListener('change', (evento) => aplicarTema(evento.target.value));
}

// The device selects and the "↻ Detectar dispositivos" button.
export function conectarDispositivos() {
  porId('btnRefreshAudioDevices').addEventListener('click', () => {
    detectarSalidas().catch((error) => console.error('Error consultando dispositivos nativos:', error));
  });
  for (const [id, etiqueta, clave] of [['masterDevice', 'MASTER', 'dispositivoMaster'], ['cueDevice', 'CUE', 'dispositivoCue']]) {
    const select = porId(id);
    select.addEventListener('change', () => {
      anunciarSalidaElegida(select, etiqueta);
      if (select.value) guardarSesion({ [clave]: select.value });
    });
  }
}
