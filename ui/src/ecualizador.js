// The MASTER equaliser dialog and its record. The page keeps its own copy of the settings (`eq`),
// saves it in the session and sends it whole to the native side after every change; the native
// side applies the latest one it receives.
import { abrirDialogo, cerrarDialogo, conectarCierreDialogo } from './dialogos.js';
import { invocar } from './puente.js';
import { guardarSesion } from './sesion.js';

export const frecuenciasEq10 = Object.freeze([31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000]);
export const frecuenciasEq30 = Object.freeze([
  25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600, 2000,
  2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000,
]);

export const LIMITE_DB = 12;

// The one equaliser record of the page. Both gain lists live whatever the mode.
export const eq = {
  activo: false,
  modo: 10,
  preamp: 0,
  bandas10: new Array(10).fill(0),
  bandas30: new Array(30).fill(0),
};

export function frecuenciasDelModo(modo) {
  return modo === 30 ? frecuenciasEq30 : frecuenciasEq10;
}

function bandasActuales() {
  return eq.modo === 30 ? eq.bandas30 : eq.bandas10;
}

// Below 1 kHz the plain number; from there on kilohertz with a "k", whole or with two decimals
// less one trailing zero (1.25k, 1.6k, 12.5k).
export function etiquetaFrecuencia(frecuencia) {
  if (frecuencia < 1000) return String(frecuencia);
  const khz = frecuencia / 1000;
  return `${Number.isInteger(khz) ? String(khz) : khz.toFixed(2).replace(/0$/, '')}k`;
}

export function textoDb(valor) {
  return Number(valor).toFixed(1);
}

// A stored value as a gain: 0 when it does not read as a number, then kept within ±12 dB.
function gananciaGuardada(valor) {
  const numero = Number(valor);
  if (Number.isNaN(numero)) return 0;
  return Math.min(LIMITE_DB, Math.max(-LIMITE_DB, numero));
}

function listaGuardada(valor, largo) {
  return Array.isArray(valor) && valor.length === largo ? valor.map(gananciaGuardada) : null;
}

// Takes a stored record into `eq`, repairing it field by field. A list of the wrong length keeps
// the gains already in place for that mode; anything but a record changes nothing.
export function sanearEq(guardado) {
  if (guardado === null || typeof guardado !== 'object' || Array.isArray(guardado)) return;
  eq.activo = guardado.activo === true;
  eq.modo = Number(guardado.modo) === 30 ? 30 : 10;
  eq.preamp = gananciaGuardada(guardado.preamp);
  eq.bandas10 = listaGuardada(guardado.bandas10, 10) ?? eq.bandas10;
  eq.bandas30 = listaGuardada(guardado.bandas30, 30) ?? eq.bandas30;
}

export function guardarEq() {
  guardarSesion({
    eq: {
      activo: eq.activo,
      modo: eq.modo,
      preamp: eq.preamp,
      bandas10: [...eq.bandas10],
      bandas30: [...eq.bandas30],
    },
  });
}

// The arguments of audio_configurar_eq: only the gains of the mode in use.
export function argumentosEq() {
  return { activo: eq.activo, modo: eq.modo, preampDb: eq.preamp, ganancias: [...bandasActuales()] };
}

function marcarBotonRack() {
  document.getElementById('btnEqMaster')?.classList.toggle('active', eq.activo);
}

export async function enviarEq() {
  try {
    await invocar('audio_configurar_eq', argumentosEq());
    marcarBotonRack();
  } catch (error) {
    console.error('No se pudo configurar el EQ MASTER:', error);
  }
}

function crearBanda(indice, frecuencia, ganancia) {
  const columna = document.createElement('div');
  columna.className = 'eq-band';

  const valor = document.createElement('span');
  valor.className = 'eq-slider-value';
  valor.textContent = textoDb(ganancia);

  const caja = document.createElement('div');
  caja.className = 'eq-slider-caja';
  const deslizador = document.createElement('input');
  deslizador.type = 'range';
  deslizador.className = 'eq-slider-vertical';
  deslizador.min = String(-LIMITE_DB);
  deslizador.max = String(LIMITE_DB);
  deslizador.step = '0.5';
  deslizador.value = String(ganancia);
  deslizador.dataset.indice = String(indice);
  deslizador.setAttribute('aria-label', `${etiquetaFrecuencia(frecuencia)} Hz`);
  caja.appendChild(deslizador);

  const etiqueta = document.createElement('span');
  etiqueta.className = 'eq-band-label';
  etiqueta.textContent = etiquetaFrecuencia(frecuencia);

  columna.append(valor, caja, etiqueta);
  return columna;
}

// Fills the dialog from `eq`; the band columns of the current mode are rebuilt from scratch.
export function construirEcualizador() {
  const bandas = document.getElementById('eqBandas');
  if (!bandas) return;
  document.getElementById('eqActivo').checked = eq.activo;
  document.getElementById('eqModo').value = String(eq.modo);
  document.getElementById('eqPreamp').value = String(eq.preamp);
  document.getElementById('eqPreampValor').textContent = `${textoDb(eq.preamp)} dB`;

  bandas.className = `eq-bands mode-${eq.modo}`;
  const ganancias = bandasActuales();
  const columnas = document.createDocumentFragment();
  frecuenciasDelModo(eq.modo).forEach((frecuencia, i) => columnas.appendChild(crearBanda(i, frecuencia, ganancias[i])));
  bandas.replaceChildren(columnas);
  marcarBotonRack();
}

export function abrirEcualizador() {
  construirEcualizador();
  abrirDialogo(document.getElementById('eqModal'));
}

export function cerrarEcualizador() {
  cerrarDialogo(document.getElementById('eqModal'));
}

async function alCambiarActivo(evento) {
  eq.activo = evento.target.checked;
  guardarEq();
  await enviarEq();
  construirEcualizador();
}

function alCambiarModo(evento) {
  eq.modo = evento.target.value === '30' ? 30 : 10;
  guardarEq();
  construirEcualizador();
  enviarEq();
}

function alMoverPreamp(evento) {
  eq.preamp = Number(evento.target.value);
  document.getElementById('eqPreampValor').textContent = `${textoDb(eq.preamp)} dB`;
  guardarEq();
  enviarEq();
}

function alMoverBanda(evento) {
  const deslizador = evento.target;
  if (!deslizador.classList.contains('eq-slider-vertical')) return;
  const indice = Number(deslizador.dataset.indice);
  const ganancias = bandasActuales();
  if (!(indice >= 0 && indice < ganancias.length)) return;
  ganancias[indice] = Number(deslizador.value);
  deslizador.closest('.eq-band').querySelector('.eq-slider-value').textContent = textoDb(ganancias[indice]);
  guardarEq();
  enviarEq();
}

// Flat: preamp and the current mode's gains to 0; the other mode's gains and the switch stay.
function alReiniciar() {
  eq.preamp = 0;
  if (eq.modo === 30) eq.bandas30 = new Array(30).fill(0);
  else eq.bandas10 = new Array(10).fill(0);
  guardarEq();
  construirEcualizador();
  enviarEq();
}

export function conectarEcualizador() {
  document.getElementById('btnEqMaster').addEventListener('click', abrirEcualizador);
  document.getElementById('eqActivo').addEventListener('change', alCambiarActivo);
  document.getElementById('eqModo').addEventListener('change', alCambiarModo);
  document.getElementById('eqPreamp').addEventListener('input', alMoverPreamp);
  document.getElementById('eqBandas').addEventListener('input', alMoverBanda);
  document.getElementById('btnEqReset').addEventListener('click', alReiniciar);
  conectarCierreDialogo(document.getElementById('eqModal'), cerrarEcualizador);
}
