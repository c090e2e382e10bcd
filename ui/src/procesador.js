// The MASTER processor dialog, its record and the rack buttons. The dialog shows one processor at a
// time; the page's record (`dsp`) holds all of them, is saved in the session and is sent whole to
// the native side after every change.
import { abrirDialogo, cerrarDialogo, conectarCierreDialogo } from './dialogos.js';
import { estado } from './estado.js';
import { invocar } from './puente.js';
import { guardarSesion } from './sesion.js';

export const BANDAS_MB = 5;
const SUFIJOS_BANDA = ['On', 'Threshold', 'Ratio', 'Attack', 'Release', 'Gain'];
const BANDA_POR_DEFECTO = [1, -18, 2, 20, 200, 0];

function clavesBanda(k) {
  return SUFIJOS_BANDA.map((sufijo) => `mb${k}${sufijo}`);
}

function defectosBandas() {
  const valores = {};
  for (let k = 0; k < BANDAS_MB; k += 1) {
    clavesBanda(k).forEach((clave, i) => { valores[clave] = BANDA_POR_DEFECTO[i]; });
  }
  return valores;
}

// The start values, in the record's key order.
export const dspPorDefecto = Object.freeze({
  mbActivo: false,
  ...defectosBandas(),
  agcActivo: false,
  agcObjetivo: -20,
  agcMax: 6,
  agcMin: -12,
  agcRecuperacion: 3000,
  agcGate: -45,
  compActivo: false,
  compThreshold: -18,
  compRatio: 2.5,
  compAttack: 15,
  compRelease: 180,
  compMakeup: 0,
  limiterActivo: true,
  limiterCeiling: -0.5,
  limiterRelease: 80,
  exciterActivo: false,
  exciterAmount: 12,
  exciterFreq: 6000,
  stereoActivo: false,
  stereoWidth: 100,
  hpfActivo: false,
  hpfHz: 30,
  monoBassActivo: false,
  monoBassHz: 120,
});

// The one processor record of the page.
export const dsp = { ...dspPorDefecto };

const uno = (valor) => valor.toFixed(1);

function control(etiqueta, clave, min, max, paso, unidad, formato) {
  return Object.freeze({ etiqueta, clave, min, max, paso, unidad, formato });
}

// The six controls of multiband band k.
export function controlesBanda(k) {
  return [
    control('BANDA ACTIVA (0/1)', `mb${k}On`, 0, 1, 1, ''),
    control('THRESHOLD', `mb${k}Threshold`, -48, 0, 1, ' dB'),
    control('RATIO', `mb${k}Ratio`, 1, 10, 0.5, ':1'),
    control('ATTACK', `mb${k}Attack`, 1, 100, 1, ' ms'),
    control('RELEASE', `mb${k}Release`, 40, 1000, 10, ' ms'),
    control('GAIN', `mb${k}Gain`, -6, 6, 0.5, ' dB'),
  ];
}

function procesador(titulo, subtitulo, claveActivo, controles) {
  return Object.freeze({ titulo, subtitulo, claveActivo, controles: Object.freeze(controles) });
}

export const tablaProcesadores = Object.freeze({
  mb: procesador('MULTIBANDA MASTER', 'Cinco bandas · reducción de ganancia estéreo vinculada', 'mbActivo', []),
  agc: procesador('AGC MASTER', 'Nivel automático RMS · solamente MASTER', 'agcActivo', [
    control('OBJETIVO', 'agcObjetivo', -30, -12, 1, ' dBFS'),
    control('GANANCIA MÁXIMA', 'agcMax', 0, 12, 1, ' dB'),
    control('GANANCIA MÍNIMA', 'agcMin', -18, 0, 1, ' dB'),
    control('RECUPERACIÓN', 'agcRecuperacion', 500, 10000, 500, ' ms'),
    control('UMBRAL DE SILENCIO', 'agcGate', -65, -30, 1, ' dBFS'),
  ]),
  comp: procesador('COMPRESOR MASTER', 'Control de dinámica · solamente SONANDO EN PISTA', 'compActivo', [
    control('THRESHOLD', 'compThreshold', -48, 0, 1, ' dB'),
    control('RATIO', 'compRatio', 1, 10, 0.5, '', (v) => `${uno(v)}:1`),
    control('ATTACK', 'compAttack', 1, 100, 1, ' ms'),
    control('RELEASE', 'compRelease', 40, 1000, 10, ' ms'),
    control('MAKEUP', 'compMakeup', -6, 12, 0.5, ' dB'),
  ]),
  exciter: procesador('EXCITER MASTER', 'Presencia y armónicos de alta frecuencia · solamente MASTER', 'exciterActivo', [
    control('AMOUNT', 'exciterAmount', 0, 35, 1, ' %'),
    control('FRECUENCIA', 'exciterFreq', 2500, 12000, 250, '', (v) => `${uno(v / 1000)} kHz`),
  ]),
  stereo: procesador('STEREO WIDTH MASTER', 'Control de amplitud estéreo · 100% = original', 'stereoActivo', [
    control('WIDTH', 'stereoWidth', 0, 150, 5, ' %'),
  ]),
  hpf: procesador('FILTRO SUBSÓNICO MASTER', 'Elimina energía muy grave innecesaria', 'hpfActivo', [
    control('CORTE', 'hpfHz', 15, 60, 1, ' Hz'),
  ]),
  bass: procesador('MONO BASS MASTER', 'Centra las frecuencias graves por debajo del corte', 'monoBassActivo', [
    control('POR DEBAJO DE', 'monoBassHz', 60, 250, 5, ' Hz'),
  ]),
  limiter: procesador('LIMITADOR MASTER', 'Protección final de picos · último proceso antes del VU', 'limiterActivo', [
    control('CEILING', 'limiterCeiling', -12, 0, 0.1, '', (v) => `${uno(v)} dB`),
    control('RELEASE', 'limiterRelease', 20, 500, 10, ' ms'),
  ]),
});

export const TEXTO_CADENA = 'EQ → HPF / AGC / EXCITER / STEREO / BASS → MULTIBANDA → COMP → LIMIT → VU → MASTER';

// The controls that the dialog shows for one processor (the multiband shows the chosen band).
export function controlesDe(clave, banda = estado.bandaElegida) {
  return clave === 'mb' ? controlesBanda(banda) : tablaProcesadores[clave].controles;
}

export function textoValor(descriptor, valor) {
  return descriptor.formato ? descriptor.formato(valor) : `${valor}${descriptor.unidad}`;
}

// A stored record over the defaults, as stored: older records get the keys they lack, and keys
// this page does not know are kept and saved back.
export function restaurarDsp(guardado) {
  if (guardado === null || typeof guardado !== 'object' || Array.isArray(guardado)) return;
  for (const clave of Object.keys(dsp)) delete dsp[clave];
  Object.assign(dsp, dspPorDefecto, guardado);
}

export function guardarDsp() {
  guardarSesion({ dsp: { ...dsp } });
}

// The 26 arguments of audio_configurar_dsp, in the command's order: seven keys renamed, the
// exciter amount and the stereo width from percent to fractions.
export function argumentosDsp(d = dsp) {
  const n = (clave) => Number(d[clave]);
  const b = (clave) => Boolean(d[clave]);
  const mbBandas = [];
  for (let k = 0; k < BANDAS_MB; k += 1) mbBandas.push(clavesBanda(k).map(n));
  return {
    mbActivo: b('mbActivo'),
    mbBandas,
    agcActivo: b('agcActivo'),
    agcObjetivo: n('agcObjetivo'),
    agcMax: n('agcMax'),
    agcMin: n('agcMin'),
    agcRecuperacion: n('agcRecuperacion'),
    agcGate: n('agcGate'),
    compActivo: b('compActivo'),
    compThresholdDb: n('compThreshold'),
    compRatio: n('compRatio'),
    compAttackMs: n('compAttack'),
    compReleaseMs: n('compRelease'),
    compMakeupDb: n('compMakeup'),
    limiterActivo: b('limiterActivo'),
    limiterCeilingDb: n('limiterCeiling'),
    limiterReleaseMs: n('limiterRelease'),
    hpfActivo: b('hpfActivo'),
    hpfHz: n('hpfHz'),
    exciterActivo: b('exciterActivo'),
    exciterAmount: n('exciterAmount') / 100,
    exciterFreqHz: n('exciterFreq'),
    stereoActivo: b('stereoActivo'),
    stereoWidth: n('stereoWidth') / 100,
    monoBassActivo: b('monoBassActivo'),
    monoBassHz: n('monoBassHz'),
  };
}

export function actualizarRack() {
  for (const boton of document.querySelectorAll('.rack-button[data-procesador]')) {
    const info = tablaProcesadores[boton.dataset.procesador];
    if (info) boton.classList.toggle('active', Boolean(dsp[info.claveActivo]));
  }
}

export async function enviarDsp() {
  try {
    await invocar('audio_configurar_dsp', argumentosDsp());
    actualizarRack();
  } catch (error) {
    console.error('No se pudo configurar DSP MASTER:', error);
  }
}

// One control: header with label and value, the slider at the record's value, and the range
// under it. The value text is read back from the slider, so a stored value outside the range
// shows as the nearest end.
export function crearControlProcesador(descriptor) {
  const caja = document.createElement('div');
  caja.className = 'processor-control';

  const cabecera = document.createElement('div');
  cabecera.className = 'processor-control-header';
  const etiqueta = document.createElement('span');
  etiqueta.className = 'processor-control-label';
  etiqueta.textContent = descriptor.etiqueta;
  const valor = document.createElement('span');
  valor.className = 'processor-control-value';
  cabecera.append(etiqueta, valor);

  const deslizador = document.createElement('input');
  deslizador.type = 'range';
  deslizador.min = String(descriptor.min);
  deslizador.max = String(descriptor.max);
  deslizador.step = String(descriptor.paso);
  deslizador.value = String(dsp[descriptor.clave]);
  deslizador.dataset.clave = descriptor.clave;
  deslizador.setAttribute('aria-label', descriptor.etiqueta);
  valor.textContent = textoValor(descriptor, Number(deslizador.value));

  const escala = document.createElement('div');
  escala.className = 'processor-scale';
  const minimo = document.createElement('span');
  minimo.textContent = `${descriptor.min}${descriptor.unidad}`;
  const maximo = document.createElement('span');
  maximo.textContent = `${descriptor.max}${descriptor.unidad}`;
  escala.append(minimo, maximo);

  caja.append(cabecera, deslizador, escala);
  document.getElementById('processorControles').appendChild(caja);
}

export function construirProcesador() {
  actualizarRack();
  const clave = estado.procesadorVisible;
  const info = tablaProcesadores[clave];
  if (!info || !document.getElementById('processorControles')) return;
  document.getElementById('processorTitle').textContent = info.titulo;
  document.getElementById('processorSubtitle').textContent = info.subtitulo;
  document.getElementById('processorActivo').checked = Boolean(dsp[info.claveActivo]);
  document.getElementById('processorControles').replaceChildren();
  document.getElementById('dspBody').dataset.procesador = clave;

  const esMultibanda = clave === 'mb';
  document.getElementById('mbPanel').hidden = !esMultibanda;
  if (esMultibanda) {
    for (const boton of document.querySelectorAll('#mbPanel [data-banda]')) {
      boton.classList.toggle('active', Number(boton.dataset.banda) === estado.bandaElegida);
    }
  }
  for (const descriptor of controlesDe(clave)) crearControlProcesador(descriptor);
  document.getElementById('processorChainText').textContent = TEXTO_CADENA;
}

export function abrirProcesador(clave) {
  if (!Object.hasOwn(tablaProcesadores, clave)) return;
  estado.procesadorVisible = clave;
  construirProcesador();
  abrirDialogo(document.getElementById('dspModal'));
}

export function cerrarProcesador() {
  cerrarDialogo(document.getElementById('dspModal'));
}

function alMoverControl(evento) {
  const deslizador = evento.target;
  const clave = deslizador.dataset?.clave;
  if (!clave) return;
  const descriptor = controlesDe(estado.procesadorVisible).find((d) => d.clave === clave);
  if (!descriptor) return;
  dsp[clave] = Number(deslizador.value);
  deslizador.closest('.processor-control').querySelector('.processor-control-value').textContent =
    textoValor(descriptor, dsp[clave]);
  guardarDsp();
  enviarDsp();
}

async function alCambiarActivo(evento) {
  dsp[tablaProcesadores[estado.procesadorVisible].claveActivo] = evento.target.checked;
  guardarDsp();
  await enviarDsp();
  actualizarRack();
}

// Start values for what the dialog shows (on the multiband, only the band shown) and for the
// processor's switch, so the limiter turns on and every other processor off.
function alReiniciar() {
  const clave = estado.procesadorVisible;
  for (const { clave: c } of controlesDe(clave)) dsp[c] = dspPorDefecto[c];
  const claveActivo = tablaProcesadores[clave].claveActivo;
  dsp[claveActivo] = dspPorDefecto[claveActivo];
  guardarDsp();
  construirProcesador();
  enviarDsp();
}

function alElegirBanda(evento) {
  const boton = evento.target.closest('[data-banda]');
  if (!boton) return;
  estado.bandaElegida = Number(boton.dataset.banda);
  construirProcesador();
}

export function conectarProcesador() {
  document.getElementById('btnAudioProcessor').addEventListener('click', () => abrirProcesador('agc'));
  for (const boton of document.querySelectorAll('.rack-button[data-procesador]')) {
    boton.addEventListener('click', () => abrirProcesador(boton.dataset.procesador));
  }
  document.getElementById('processorControles').addEventListener('input', alMoverControl);
  document.getElementById('processorActivo').addEventListener('change', alCambiarActivo);
  document.getElementById('btnDspReset').addEventListener('click', alReiniciar);
  document.getElementById('mbPanel').addEventListener('click', alElegirBanda);
  conectarCierreDialogo(document.getElementById('dspModal'), cerrarProcesador);
}
