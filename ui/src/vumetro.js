// The MASTER VU meter: the look the DJ chose (kept in local storage), the LED columns, the
// ballistics and the 50 ms poll of the MASTER peaks. The peaks are taken after the processing chain
// and before the volume and the fade, so neither of them lowers the meter.
import { cambiarLed, olvidarSuavizados } from './leds_suavizados.js';
import { invocar } from './puente.js';

export const CLAVE_VUMETRO = 'corvalo2.vumetro.v1';
export const ESTILOS_VU = Object.freeze(['cuadrados', 'redondos', 'barras']);
export const SEGMENTOS_VU = Object.freeze([16, 24, 32]);
const ASPECTO_INICIAL = Object.freeze({ estilo: 'cuadrados', segmentos: 24 });

const LIBERACION = 0.86;
const CAIDA_PICO = 0.965;
const RETENCION_PICO_MS = 1300;

export const aspectoVumetro = { ...ASPECTO_INICIAL };

export const estadoVumetro = { l: 0, r: 0, peakL: 0, peakR: 0, peakLHasta: 0, peakRHasta: 0 };

// The stored look: each field only when it holds one of its values ("24" as text counts).
export function leerAspecto(texto) {
  const aspecto = { ...ASPECTO_INICIAL };
  let guardado;
  try {
    guardado = JSON.parse(texto);
  } catch {
    return aspecto;
  }
  if (guardado === null || typeof guardado !== 'object') return aspecto;
  if (ESTILOS_VU.includes(guardado.estilo)) aspecto.estilo = guardado.estilo;
  const segmentos = Number(guardado.segmentos);
  if (SEGMENTOS_VU.includes(segmentos)) aspecto.segmentos = segmentos;
  return aspecto;
}

export function zonaLed(i, n) {
  const p = i / n;
  if (p >= 0.85) return 'roja';
  if (p >= 0.68) return 'amarilla';
  return 'verde';
}

export function nivelADb(valor) {
  if (typeof valor !== 'number' || !Number.isFinite(valor) || valor <= 0.00001) return -60;
  return Math.min(0, Math.max(-60, 20 * Math.log10(valor)));
}

export function dbAPorcentaje(db) {
  return Math.min(100, Math.max(0, ((db + 60) / 60) * 100));
}

// How many LEDs a level lights (rounded), and which one shows a peak (rounded up; none at 0).
export function ledsEncendidos(p, n) {
  return Math.min(n, Math.max(0, Math.round((p * n) / 100)));
}

export function indiceLedPico(p, n) {
  if (!(p > 0)) return -1;
  return Math.min(n - 1, Math.max(0, Math.ceil((p * n) / 100) - 1));
}

// One ballistic step of a channel {nivel, pico, hasta} for the raw peak x at time `ahora`:
// instant attack, release by 0.86 per tick; the peak follows the raw x, holds 1300 ms and then
// falls by 0.965 per tick, never below the level.
export function pasoBalistica(canal, x, ahora) {
  const nivel = x >= canal.nivel ? x : Math.max(x, canal.nivel * LIBERACION);
  let { pico, hasta } = canal;
  if (x >= pico) {
    pico = x;
    hasta = ahora + RETENCION_PICO_MS;
  } else if (ahora > hasta) {
    pico = Math.max(nivel, pico * CAIDA_PICO);
  }
  return { nivel, pico, hasta };
}

// The meter's elements, looked up once, with what was last written to them: each tick writes only
// what changed (the LEDs that go on or off, the one that takes or loses the peak, a height that
// moved), so a meter standing still repaints nothing and a moving one only its changed LEDs.
const vista = { medidor: null, canales: { l: null, r: null } };

function elementosCanal(canal) {
  if (!vista.canales[canal] && typeof document !== 'undefined') {
    const relleno = document.getElementById(canal === 'l' ? 'vuLeft' : 'vuRight');
    if (!relleno) return null;
    vista.canales[canal] = {
      pista: relleno.parentElement,
      relleno,
      pico: document.getElementById(canal === 'l' ? 'vuPeakLeft' : 'vuPeakRight'),
      leds: [],
      encendidos: 0,
      ledPico: -1,
      alto: null,
      fondo: null,
    };
  }
  return vista.canales[canal];
}

// Only the LEDs between the previous lit count and the new one change (each change eased).
export function encenderLeds(canal, p) {
  const el = elementosCanal(canal);
  const leds = el?.leds ?? [];
  if (leds.length === 0) return;
  const encendidos = ledsEncendidos(p, leds.length);
  for (let i = Math.min(el.encendidos, encendidos); i < Math.max(el.encendidos, encendidos); i += 1) {
    cambiarLed(leds[i], 'encendido', i < encendidos);
  }
  el.encendidos = encendidos;
}

export function marcarLedPico(canal, p) {
  const el = elementosCanal(canal);
  const leds = el?.leds ?? [];
  if (leds.length === 0) return;
  const marcado = indiceLedPico(p, leds.length);
  if (marcado === el.ledPico) return;
  if (el.ledPico >= 0) cambiarLed(leds[el.ledPico], 'peak-hold', false);
  if (marcado >= 0) cambiarLed(leds[marcado], 'peak-hold', true);
  el.ledPico = marcado;
}

function guardarAspecto() {
  try {
    globalThis.localStorage?.setItem(CLAVE_VUMETRO, JSON.stringify(aspectoVumetro));
  } catch (error) {
    console.warn('No se pudo guardar el aspecto del vúmetro:', error);
  }
}

function columnaLeds(n) {
  const columna = document.createElement('div');
  columna.className = 'vu-led-array';
  columna.style.setProperty('--led-count', String(n));
  const leds = [];
  for (let i = 0; i < n; i += 1) {
    const led = document.createElement('div');
    led.className = 'vu-led';
    led.dataset.zona = zonaLed(i, n);
    leds.push(led);
  }
  columna.append(...leds);
  return { columna, leds };
}

export function construirLedsVumetro() {
  const medidor = document.querySelector('.master-meter');
  if (medidor) medidor.dataset.vuEstilo = aspectoVumetro.estilo;
  olvidarSuavizados();
  for (const canal of ['l', 'r']) {
    const el = elementosCanal(canal);
    if (!el) continue;
    el.pista.querySelector('.vu-led-array')?.remove();
    el.leds = [];
    // New LEDs start all off, none marked.
    el.encendidos = 0;
    el.ledPico = -1;
    if (aspectoVumetro.estilo === 'barras') continue;
    const { columna, leds } = columnaLeds(aspectoVumetro.segmentos);
    el.pista.appendChild(columna);
    el.leds = leds;
  }
  guardarAspecto();
}

function crearSelect(id, etiqueta, opciones, valor) {
  const campo = document.createElement('label');
  campo.className = 'meter-visual-field';
  const texto = document.createElement('span');
  texto.textContent = etiqueta;
  const select = document.createElement('select');
  select.id = id;
  for (const [v, t] of opciones) select.add(new Option(t, v));
  select.value = String(valor);
  campo.append(texto, select);
  return campo;
}

function crearOpciones() {
  const control = document.createElement('div');
  control.className = 'meter-visual';

  const boton = document.createElement('button');
  boton.type = 'button';
  boton.id = 'btnVuOpciones';
  boton.className = 'meter-actions-button';
  boton.textContent = 'VÚMETRO ▾';
  boton.setAttribute('aria-expanded', 'false');
  boton.setAttribute('aria-controls', 'menuVuOpciones');

  const menu = document.createElement('div');
  menu.id = 'menuVuOpciones';
  menu.className = 'meter-visual-menu';
  menu.hidden = true;
  menu.append(
    crearSelect('vuEstilo', 'Visualización', [
      ['cuadrados', 'LED cuadrados'], ['redondos', 'LED redondos'], ['barras', 'Barras continuas'],
    ], aspectoVumetro.estilo),
    crearSelect('vuSegmentos', 'Segmentos por canal', [['16', '16 LED'], ['24', '24 LED'], ['32', '32 LED']],
      aspectoVumetro.segmentos),
  );
  control.append(boton, menu);

  const mostrarMenu = (abierto) => {
    menu.hidden = !abierto;
    boton.setAttribute('aria-expanded', abierto ? 'true' : 'false');
  };
  boton.addEventListener('click', () => mostrarMenu(menu.hidden));
  document.addEventListener('pointerdown', (evento) => {
    if (!menu.hidden && !control.contains(evento.target)) mostrarMenu(false);
  });
  menu.querySelector('#vuEstilo').addEventListener('change', (evento) => {
    aspectoVumetro.estilo = evento.target.value;
    construirLedsVumetro();
  });
  menu.querySelector('#vuSegmentos').addEventListener('change', (evento) => {
    aspectoVumetro.segmentos = Number(evento.target.value);
    construirLedsVumetro();
  });
  return control;
}

// Start-up: the stored look, the options control before the LIVE actions, the LED columns.
export function iniciarVumetro() {
  let texto = null;
  try {
    texto = globalThis.localStorage?.getItem(CLAVE_VUMETRO) ?? null;
  } catch {
    texto = null;
  }
  Object.assign(aspectoVumetro, leerAspecto(texto));
  const medidor = document.querySelector('.master-meter');
  if (medidor) {
    const acciones = document.getElementById('meterActions');
    const opciones = crearOpciones();
    if (acciones && acciones.parentElement === medidor) medidor.insertBefore(opciones, acciones);
    else medidor.appendChild(opciones);
  }
  construirLedsVumetro();
}

function mostrarCanal(canal, nivel, pico) {
  const pNivel = dbAPorcentaje(nivelADb(nivel));
  const pPico = dbAPorcentaje(nivelADb(pico));
  const el = elementosCanal(canal);
  if (el) {
    const alto = `${pNivel}%`;
    const fondo = `${pPico}%`;
    if (alto !== el.alto) {
      el.relleno.style.height = alto;
      el.alto = alto;
    }
    if (el.pico && fondo !== el.fondo) {
      el.pico.style.bottom = fondo;
      el.fondo = fondo;
    }
  }
  encenderLeds(canal, pNivel);
  marcarLedPico(canal, pPico);
}

export function balisticaVumetro(valor, canal, ahora = performance.now()) {
  const numero = Number(valor);
  const x = Number.isNaN(numero) ? 0 : Math.min(1, Math.max(0, numero));
  const claves = canal === 'r'
    ? { nivel: 'r', pico: 'peakR', hasta: 'peakRHasta' }
    : { nivel: 'l', pico: 'peakL', hasta: 'peakLHasta' };
  const e = estadoVumetro;
  const siguiente = pasoBalistica({ nivel: e[claves.nivel], pico: e[claves.pico], hasta: e[claves.hasta] }, x, ahora);
  e[claves.nivel] = siguiente.nivel;
  e[claves.pico] = siguiente.pico;
  e[claves.hasta] = siguiente.hasta;
  mostrarCanal(canal === 'r' ? 'r' : 'l', siguiente.nivel, siguiente.pico);
}

export async function sondeoVumetro() {
  let izquierdo = 0;
  let derecho = 0;
  try {
    const nivel = await invocar('audio_nivel_master');
    izquierdo = nivel?.left ?? 0;
    derecho = nivel?.right ?? 0;
  } catch {
    // A failed read counts as silence for this tick.
  }
  balisticaVumetro(izquierdo, 'l');
  balisticaVumetro(derecho, 'r');
}
