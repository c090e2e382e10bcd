// Sound for the page's tests: a null sink of the test's own on the private PulseAudio server, its
// monitor recorded from the moment the sink exists, and the measurements the tests make on it.
// PULSE_SERVER must name the server (the CTest fixture and the browser test server set it).
//
//   const s = await crearSumidero('prueba_lista');   // s.id is "pulse:prueba_lista"
//   ... the page plays on s.id ...
//   const tramos = await s.esperar((m) => tramosDeSonido(m, s.frecuencia).length >= 3, { plazo: 20000 });
//   await s.quitar();
//
// A sink that nobody listens to goes idle, and the first stream on an idle sink can wait seconds
// before it is pulled: the recording keeps the sink awake for its whole life.
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';

const ejecutar = promisify(execFile);

export const FRECUENCIA = 48000;
export const CANALES = 2;

function entornoPulse() {
  if (!process.env.PULSE_SERVER) throw new Error('PULSE_SERVER no está definido: hace falta el servidor de audio de prueba');
  return process.env;
}

async function pactl(...argumentos) {
  const { stdout } = await ejecutar('pactl', argumentos, { env: entornoPulse(), timeout: 20000 });
  return stdout.trim();
}

// Loads a float32 stereo null sink named `nombre` and records its monitor until `quitar`.
export async function crearSumidero(nombre, { descripcion = nombre } = {}) {
  const modulo = await pactl(
    'load-module', 'module-null-sink', `sink_name=${nombre}`, 'format=float32le', `rate=${FRECUENCIA}`,
    `channels=${CANALES}`, `sink_properties=device.description=${descripcion.replace(/\s/g, '_')}`,
  );
  const grabador = spawn('parec', [
    '-d', `${nombre}.monitor`, '--format=float32le', `--rate=${FRECUENCIA}`, `--channels=${CANALES}`,
    '--latency-msec=10', '--raw', '--client-name=corvalo-grabador',
  ], { env: entornoPulse(), stdio: ['ignore', 'pipe', 'pipe'] });

  // A test that fails before `quitar` does not leave it recording.
  const alSalir = () => grabador.kill('SIGKILL');
  process.once('exit', alSalir);
  grabador.once('exit', () => process.removeListener('exit', alSalir));

  let partes = [];
  let bytes = 0;
  let sobrante = Buffer.alloc(0);
  let primerDato = null;
  const esperandoDatos = [];
  grabador.stdout.on('data', (trozo) => {
    const todo = sobrante.length ? Buffer.concat([sobrante, trozo]) : trozo;
    const util = todo.length - (todo.length % 4);
    if (util > 0) {
      partes.push(todo.subarray(0, util));
      bytes += util;
    }
    sobrante = todo.subarray(util);
    if (primerDato === null) {
      primerDato = Date.now();
      for (const r of esperandoDatos.splice(0)) r();
    }
  });
  let errores = '';
  grabador.stderr.on('data', (t) => { errores += t; });

  // The monitor delivers before the sink is handed to anyone.
  await new Promise((resolver, rechazar) => {
    const plazo = setTimeout(() => rechazar(new Error(`el monitor de ${nombre} no entregó audio: ${errores}`)), 15000);
    esperandoDatos.push(() => { clearTimeout(plazo); resolver(); });
    grabador.once('exit', () => { clearTimeout(plazo); rechazar(new Error(`parec terminó: ${errores}`)); });
  });

  // Everything recorded so far, one Float32Array of interleaved stereo samples.
  function muestras() {
    if (partes.length > 1) partes = [Buffer.concat(partes)];
    const b = partes[0] ?? Buffer.alloc(0);
    return new Float32Array(b.buffer, b.byteOffset, b.length / 4);
  }

  return {
    nombre,
    id: `pulse:${nombre}`,
    frecuencia: FRECUENCIA,
    canales: CANALES,
    // Frames recorded so far: a mark to measure from.
    marca: () => bytes / 4 / CANALES,
    muestras,
    // The frames from `desde` (a mark) on.
    desde: (marca) => muestras().subarray(marca * CANALES),
    // Waits until condicion(muestras) is true (checked every 50 ms) and resolves with its value;
    // rejects after `plazo` ms with what was recorded.
    async esperar(condicion, { plazo = 20000, desde = 0 } = {}) {
      const fin = Date.now() + plazo;
      for (;;) {
        const valor = condicion(muestras().subarray(desde * CANALES));
        if (valor) return valor;
        if (Date.now() > fin) throw new Error(`${nombre}: la condición no se cumplió en ${plazo} ms`);
        await new Promise((r) => setTimeout(r, 50));
      }
    },
    async quitar() {
      grabador.kill();
      await pactl('unload-module', modulo).catch(() => {});
    },
  };
}

// Peak level in dBFS of interleaved samples (−Infinity for silence).
export function picoDb(m) {
  let pico = 0;
  for (let i = 0; i < m.length; i += 1) pico = Math.max(pico, Math.abs(m[i]));
  return pico > 0 ? 20 * Math.log10(pico) : -Infinity;
}

// RMS level in dBFS of interleaved samples (−Infinity for silence).
export function rmsDb(m) {
  if (m.length === 0) return -Infinity;
  let suma = 0;
  for (let i = 0; i < m.length; i += 1) suma += m[i] * m[i];
  const rms = Math.sqrt(suma / m.length);
  return rms > 0 ? 20 * Math.log10(rms) : -Infinity;
}

// Level of one frequency in the left channel (Goertzel), in dBFS of a full-scale sine.
export function nivelFrecuenciaDb(m, frecuencia, tasa = FRECUENCIA, canales = CANALES) {
  const n = Math.floor(m.length / canales);
  if (n === 0) return -Infinity;
  const w = (2 * Math.PI * frecuencia) / tasa;
  const c = 2 * Math.cos(w);
  let s1 = 0;
  let s2 = 0;
  for (let i = 0; i < n; i += 1) {
    const s = m[i * canales] + c * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const potencia = s1 * s1 + s2 * s2 - c * s1 * s2;
  const amplitud = (2 * Math.sqrt(Math.max(potencia, 0))) / n;
  return amplitud > 0 ? 20 * Math.log10(amplitud) : -Infinity;
}

// The frequency among `candidatas` that is loudest in the samples.
export function frecuenciaDominante(m, candidatas, tasa = FRECUENCIA, canales = CANALES) {
  let mejor = null;
  let nivel = -Infinity;
  for (const f of candidatas) {
    const n = nivelFrecuenciaDb(m, f, tasa, canales);
    if (n > nivel) { nivel = n; mejor = f; }
  }
  return mejor;
}

// The stretches of sound: windows of `ventanaMs` whose peak is above `umbralDb`, joined when the
// silence between them is shorter than `silencioMinMs`. Times in seconds from the first sample.
export function tramosDeSonido(m, tasa = FRECUENCIA, { umbralDb = -40, ventanaMs = 10, silencioMinMs = 60, canales = CANALES } = {}) {
  const ventana = Math.max(1, Math.round((tasa * ventanaMs) / 1000));
  const umbral = 10 ** (umbralDb / 20);
  const frames = Math.floor(m.length / canales);
  const tramos = [];
  let actual = null;
  for (let inicio = 0; inicio < frames; inicio += ventana) {
    const fin = Math.min(frames, inicio + ventana);
    let pico = 0;
    for (let i = inicio * canales; i < fin * canales; i += 1) pico = Math.max(pico, Math.abs(m[i]));
    const t0 = inicio / tasa;
    const t1 = fin / tasa;
    if (pico >= umbral) {
      if (actual && t0 - actual.fin < silencioMinMs / 1000) actual.fin = t1;
      else {
        actual = { inicio: t0, fin: t1 };
        tramos.push(actual);
      }
    }
  }
  return tramos;
}

// The tone of a stretch (from `tramosDeSonido`): the loudest of `candidatas` over its first
// `segundos` (or all of it, when shorter).
export function tonoDeTramo(m, tramo, candidatas, { tasa = FRECUENCIA, canales = CANALES, segundos = 0.5 } = {}) {
  const a = Math.round(tramo.inicio * tasa) * canales;
  const b = Math.round(Math.min(tramo.fin, tramo.inicio + segundos) * tasa) * canales;
  return frecuenciaDominante(m.subarray(a, b), candidatas, tasa, canales);
}

// ffmpeg's encoder arguments for each audio format the program takes, and Apple Lossless in an m4a
// (which the engine reads and a browser's media element does not).
export const CODECS = Object.freeze({
  wav: ['-c:a', 'pcm_s16le'],
  flac: ['-c:a', 'flac'],
  mp3: ['-c:a', 'libmp3lame', '-b:a', '128k'],
  ogg: ['-c:a', 'libvorbis'],
  m4a: ['-c:a', 'aac', '-b:a', '96k'],
  aac: ['-c:a', 'aac', '-b:a', '96k', '-f', 'adts'],
  alac: ['-c:a', 'alac'],
});

// Encodes a generated source (an ffmpeg lavfi source; a 440 Hz sine of `segundos` by default) as
// 44.1 kHz stereo into `destino`, in `formato` (a key of CODECS).
export async function codificar(destino, formato, segundos, fuente = `sine=frequency=440:sample_rate=44100:duration=${segundos}`) {
  await ejecutar('ffmpeg', ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i', fuente,
    '-ar', '44100', '-ac', '2', ...CODECS[formato], destino], { timeout: 60000 });
}

// The stretches of each tone: windows of `ventanaMs` above `umbralDb` labelled with the loudest of
// `candidatas`, consecutive windows of one label joined. Unlike `tramosDeSonido`, two tones that
// follow each other with little or no silence between them stay apart. Times in seconds.
export function tramosPorFrecuencia(m, candidatas, tasa = FRECUENCIA, { umbralDb = -40, ventanaMs = 10, canales = CANALES } = {}) {
  const ventana = Math.max(1, Math.round((tasa * ventanaMs) / 1000));
  const umbral = 10 ** (umbralDb / 20);
  const frames = Math.floor(m.length / canales);
  const tramos = [];
  let actual = null;
  for (let inicio = 0; inicio + ventana <= frames; inicio += ventana) {
    const trozo = m.subarray(inicio * canales, (inicio + ventana) * canales);
    let pico = 0;
    for (let i = 0; i < trozo.length; i += 1) pico = Math.max(pico, Math.abs(trozo[i]));
    const t0 = inicio / tasa;
    const t1 = (inicio + ventana) / tasa;
    if (pico < umbral) {
      actual = null;
      continue;
    }
    const hz = frecuenciaDominante(trozo, candidatas, tasa, canales);
    if (actual && actual.hz === hz && Math.abs(actual.fin - t0) < 1e-9) actual.fin = t1;
    else {
      actual = { hz, inicio: t0, fin: t1 };
      tramos.push(actual);
    }
  }
  return tramos;
}

// Writes a stereo sine of `segundos` at `hz` into `ruta` with sox: at `db` dB of full scale
// (`volumen`, a linear factor, instead when given), at `tasa` Hz, in `bits` bits when given; another
// of sox's wave shapes with `forma` ('square': every sample at the full level, so that a level can
// be read from a handful of samples).
export async function generarTono(ruta, segundos, hz, { db = -8, volumen, tasa = 44100, bits, forma = 'sine' } = {}) {
  const formato = bits ? ['-b', String(bits)] : [];
  const nivel = volumen !== undefined ? ['vol', String(volumen)] : ['gain', String(db)];
  await ejecutar('sox', ['-q', '-n', '-r', String(tasa), '-c', '2', ...formato, ruta, 'synth', String(segundos), forma, String(hz), ...nivel],
    { timeout: 60000 });
}
