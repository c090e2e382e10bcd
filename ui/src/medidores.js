// The processor meters and the 31-band spectrum of the processor dialog, fed by two polls that run
// for the page's whole life. The native analyser only runs while the dialog shows it.
import { dialogoAbierto } from './dialogos.js';
import { estado } from './estado.js';
import { invocar } from './puente.js';

export const frecuenciasEspectro = Object.freeze([
  20, 25, 31.5, 40, 50, 63, 80, 100, 125, 160, 200, 250, 315, 400, 500, 630, 800, 1000, 1250, 1600,
  2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000,
]);

export const BANDAS_ESPECTRO = 31;
export const PISO_DB = -90;
export const SEGMENTOS = 24;
const DB_POR_SEGMENTO = 3.75;
const FRESCURA_MS = 650;
const RETENCION_PICO_MS = 900;

// The canvas, in its own pixels.
export const LIENZO = Object.freeze({ ancho: 620, alto: 180 });
const COLOR_FONDO = '#0b1118';
const COLOR_REJILLA = '#293641';
const COLOR_TEXTO = '#aab8c5';
const COLOR_APAGADO = '#202c35';
const COLOR_ROJO = '#ef5350';
const COLOR_AMARILLO = '#e3bc35';
const COLOR_VERDE = '#35c77b';
const COLOR_PICO = '#e8e8d0';
const LINEAS_DB = [0, -15, -30, -45, -60, -75, -90];

export function nuevoEstadoEspectro() {
  return {
    modoEspectroEnviado: -1,
    ultimoContador: null,
    momentoFresco: 0,
    nivelBarra: new Array(BANDAS_ESPECTRO).fill(PISO_DB),
    nivelPico: new Array(BANDAS_ESPECTRO).fill(PISO_DB),
    picoHasta: new Array(BANDAS_ESPECTRO).fill(0),
  };
}

export const estadoEspectro = nuevoEstadoEspectro();

export function limpiarBarras(e) {
  e.momentoFresco = 0;
  e.nivelBarra.fill(PISO_DB);
  e.nivelPico.fill(PISO_DB);
  e.picoHasta.fill(0);
}

// The spectrum label of a band frequency: from 1 kHz on in kilohertz with a "k".
export function etiquetaEspectro(frecuencia) {
  return frecuencia < 1000 ? String(frecuencia) : `${frecuencia / 1000}k`;
}

// The levels a reply of audio_espectro lets the page draw. They count only while the native
// counter keeps moving: the first reply only records it, and 650 ms without a new spectrum
// (paused, ended, nothing loaded) gives the floor.
export function nivelesFrescos(e, respuesta, ahora) {
  const contador = Array.isArray(respuesta) ? respuesta[0] : undefined;
  const niveles = Array.isArray(respuesta) && Array.isArray(respuesta[1]) ? respuesta[1] : [];
  if (e.ultimoContador !== null && contador !== e.ultimoContador) e.momentoFresco = ahora;
  e.ultimoContador = contador;
  if (e.momentoFresco && ahora - e.momentoFresco < FRESCURA_MS) return niveles;
  return null;
}

function nivelDibujable(valor) {
  const numero = Number(valor);
  if (Number.isNaN(numero)) return PISO_DB;
  return Math.min(0, Math.max(PISO_DB, numero));
}

// One tick of the bars' ballistics: a bar rises at once and falls by `caida` dB; a peak holds
// 900 ms and then falls at the same rate, never below its bar.
export function avanzarBarras(e, niveles, caida, ahora) {
  for (let b = 0; b < BANDAS_ESPECTRO; b += 1) {
    const v = niveles ? nivelDibujable(niveles[b]) : PISO_DB;
    const barra = Math.max(v, e.nivelBarra[b] - caida);
    e.nivelBarra[b] = barra;
    if (barra >= e.nivelPico[b]) {
      e.nivelPico[b] = barra;
      e.picoHasta[b] = ahora + RETENCION_PICO_MS;
    } else if (ahora > e.picoHasta[b]) {
      e.nivelPico[b] = Math.max(barra, e.nivelPico[b] - caida);
    }
  }
}

// Segment s is lit from −90 + (s + 1) · 3.75 dB on: the top one only at 0 dB.
export function segmentosEncendidos(nivel) {
  let n = 0;
  while (n < SEGMENTOS && nivel >= PISO_DB + (n + 1) * DB_POR_SEGMENTO) n += 1;
  return n;
}

export function colorSegmento(s) {
  if (s >= 22) return COLOR_ROJO;
  if (s >= 18) return COLOR_AMARILLO;
  return COLOR_VERDE;
}

export const xBanda = (b) => 36 + b * 18.6;
export const ySegmento = (s) => 149 - 6 * s;
export const yDeDb = (db) => 8 - (db / 90) * 145;

// Fill, grid and band labels never change: drawn once and copied at every tick.
let fondoEspectro = null;

function dibujarFondo(ctx) {
  ctx.fillStyle = COLOR_FONDO;
  ctx.fillRect(0, 0, LIENZO.ancho, LIENZO.alto);
  ctx.font = '10px sans-serif';
  for (const d of LINEAS_DB) {
    const y = yDeDb(d);
    ctx.fillStyle = COLOR_REJILLA;
    ctx.fillRect(34, y, 580, 1);
    ctx.fillStyle = COLOR_TEXTO;
    ctx.fillText(String(d), 5, y + 3);
  }
  ctx.font = '9px sans-serif';
  ctx.fillStyle = COLOR_TEXTO;
  for (let b = 0; b < BANDAS_ESPECTRO; b += 3) {
    ctx.fillText(etiquetaEspectro(frecuenciasEspectro[b]), xBanda(b) - 1, 170);
  }
}

function fondo() {
  if (!fondoEspectro) {
    fondoEspectro = document.createElement('canvas');
    fondoEspectro.width = LIENZO.ancho;
    fondoEspectro.height = LIENZO.alto;
    dibujarFondo(fondoEspectro.getContext('2d'));
  }
  return fondoEspectro;
}

// The whole canvas: the background, then every segment grouped by colour (one path each, the
// rectangles never overlap), then the peak lines.
export function dibujarEspectro(ctx, e) {
  ctx.drawImage(fondo(), 0, 0);
  const trazos = new Map([[COLOR_APAGADO, []], [COLOR_VERDE, []], [COLOR_AMARILLO, []], [COLOR_ROJO, []]]);
  for (let b = 0; b < BANDAS_ESPECTRO; b += 1) {
    const x = xBanda(b);
    const encendidos = segmentosEncendidos(e.nivelBarra[b]);
    for (let s = 0; s < SEGMENTOS; s += 1) {
      trazos.get(s < encendidos ? colorSegmento(s) : COLOR_APAGADO).push(x, ySegmento(s));
    }
  }
  for (const [color, puntos] of trazos) {
    if (puntos.length === 0) continue;
    ctx.beginPath();
    for (let i = 0; i < puntos.length; i += 2) ctx.rect(puntos[i], puntos[i + 1], 14, 4);
    ctx.fillStyle = color;
    ctx.fill();
  }
  ctx.beginPath();
  let picos = 0;
  for (let b = 0; b < BANDAS_ESPECTRO; b += 1) {
    if (e.nivelPico[b] > PISO_DB) {
      ctx.rect(xBanda(b), yDeDb(e.nivelPico[b]), 14, 2);
      picos += 1;
    }
  }
  if (picos > 0) {
    ctx.fillStyle = COLOR_PICO;
    ctx.fill();
  }
}

function modalProcesador() {
  return document.getElementById('dspModal');
}

// The analyser tap the page wants: the chosen one while the dialog is open on a processor other
// than the multiband with the switch on, else off.
export function modoDeseado() {
  const encendido = document.getElementById('spectrumOn')?.checked === true;
  const modal = modalProcesador();
  if (!encendido || !modal || !dialogoAbierto(modal) || estado.procesadorVisible === 'mb') return 0;
  return Number(document.getElementById('spectrumMode').value) === 1 ? 1 : 2;
}

let contextoLienzo = null;

function contexto() {
  if (!contextoLienzo) contextoLienzo = document.getElementById('spectrumCanvas')?.getContext('2d', { alpha: false }) ?? null;
  return contextoLienzo;
}

export async function sondeoEspectro() {
  const e = estadoEspectro;
  try {
    const modo = modoDeseado();
    if (modo !== e.modoEspectroEnviado) {
      await invocar('audio_espectro_modo', { modo });
      e.modoEspectroEnviado = modo;
      limpiarBarras(e);
    }
    let niveles = null;
    const ahora = performance.now();
    if (modo !== 0) niveles = nivelesFrescos(e, await invocar('audio_espectro'), ahora);
    const modal = modalProcesador();
    if (!modal || !dialogoAbierto(modal)) return;
    const ctx = contexto();
    if (!ctx) return;
    avanzarBarras(e, niveles, Number(document.getElementById('spectrumFall').value) * 0.15, ahora);
    dibujarEspectro(ctx, e);
  } catch (error) {
    console.warn('Espectro', error);
  }
}

// Texts and bar heights of the processor meters from one reply of audio_medidas_dsp (ten dB
// values: input, AGC, COMP, LIMIT, output, then the five multiband gains).
export function lecturaMedidas(valores) {
  const v = (i) => Number(valores?.[i]);
  const silencio = v(0) < -100 && v(4) < -100;
  const medidas = [0, 1, 2, 3, 4].map((r) => {
    const esNivel = r === 0 || r === 4;
    const g = silencio && !esNivel ? 0 : v(r);
    const texto = g < -100 ? '−∞' : `${g > 0 ? '+' : ''}${g.toFixed(1)} dB`;
    const alto = esNivel ? ((g + 60) / 60) * 100 : (Math.abs(g) / 18) * 100;
    return { texto, alto: Math.min(100, Math.max(0, alto)) };
  });
  const bandas = [5, 6, 7, 8, 9].map((i) => {
    const g = silencio ? 0 : v(i);
    return { texto: `${g.toFixed(1)} dB`, alto: Math.min(100, (Math.abs(g) / 18) * 100) };
  });
  return { medidas, bandas };
}

let elementosMedidas = null;

function elementos() {
  if (!elementosMedidas) {
    const partes = (selector) => [...document.querySelectorAll(selector)].map((caja) => ({
      relleno: caja.querySelector('.dsp-bar-fill, .mb-bar-fill'),
      texto: caja.querySelector('output'),
      altura: null,
    }));
    elementosMedidas = { medidas: partes('#dspMedidas .dsp-medida'), bandas: partes('#mbPanel [data-banda]') };
  }
  return elementosMedidas;
}

// Text and height are written only when they change: meters that stand still (silence, a steady
// gain) cost the page no style work at all.
function mostrar(parte, { texto, alto }) {
  if (!parte?.texto || !parte.relleno) return;
  if (parte.texto.textContent !== texto) parte.texto.textContent = texto;
  const altura = `${alto}%`;
  if (parte.altura !== altura) {
    parte.relleno.style.height = altura;
    parte.altura = altura;
  }
}

export async function sondeoMedidasDsp() {
  try {
    const valores = await invocar('audio_medidas_dsp');
    const modal = modalProcesador();
    if (!modal || !dialogoAbierto(modal)) return;
    const { medidas, bandas } = lecturaMedidas(valores);
    const el = elementos();
    medidas.forEach((m, i) => mostrar(el.medidas[i], m));
    bandas.forEach((b, i) => mostrar(el.bandas[i], b));
  } catch (error) {
    console.warn('Medidas DSP', error);
  }
}
