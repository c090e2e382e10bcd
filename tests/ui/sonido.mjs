// Sound for the page's tests: a null sink of the test's own on the private PulseAudio server, its
// monitor recorded from the moment the sink exists, and the measurements the tests make on it.
// PULSE_SERVER must name the server (the CTest fixture and the browser test server set it).
//
//   const s = await crearSumidero('prueba_lista');   // s.id is "pulse:prueba_lista"
//   ... the page plays on s.id ...
//   const tramos = await s.esperar((m) => tramosDeSonido(m, s.frecuencia).length >= 3, { plazo: 20000 });
//   await s.quitar();
//
// On a busy machine the server itself can stop rendering for a moment; its sinks then render
// silence for the streams it could not feed, and a recorded tone breaks in two. A reference
// stream played by the server's own player on a sink of its own breaks at the same instant:
//   const ref = await crearReferencia('prueba_lista_ref');
//   const s = await crearSumidero('prueba_lista', { referencia: ref });
// and `esperar` and `desde` then give the recording with those breaks taken out.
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
export async function crearSumidero(nombre, { descripcion = nombre, referencia = null } = {}) {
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
  let ultimoDato = 0;
  const esperandoDatos = [];
  grabador.stdout.on('data', (trozo) => {
    ultimoDato = performance.now();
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
  let termino = null;
  grabador.once('exit', (codigo, senal) => { termino = senal ?? codigo; });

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

  // The frames recorded from `marca` on, without the breaks the reference also has at the same
  // instant. Both recordings are lined up by the frames each had delivered last.
  let quitados = [];
  function recorte(marca) {
    const m = muestras().subarray(marca * CANALES);
    if (!referencia) return m;
    const desfase = referencia.sumidero.marca() - bytes / 4 / CANALES + marca;
    const r = quitarCortesDelServidor(m, referencia.sumidero.muestras(), desfase);
    quitados = r.quitados;
    return r.muestras;
  }

  // What was recorded, for a failed wait: its length, its stretches of sound, the breaks taken out.
  function resumen(marca) {
    const m = recorte(marca);
    const tramos = tramosDeSonido(m);
    const s = (x) => x.toFixed(2);
    return `grabados ${s(m.length / CANALES / FRECUENCIA)} s (el último dato hace ${Math.round(performance.now() - ultimoDato)} ms`
      + `${termino !== null ? `, parec terminó: ${termino} ${errores.trim()}` : ''}); pico ${picoDb(m).toFixed(1)} dB;`
      + ` ${tramos.length} tramos de sonido: ${tramos.slice(0, 12).map((t) => `${s(t.inicio)}–${s(t.fin)}`).join(', ')}`
      + `${tramos.length > 12 ? ', …' : ''}`
      + `${referencia ? `; cortes del servidor quitados: ${quitados.map((q) => `${s(q.inicio)} s (${Math.round(q.segundos * 1000)} ms)`).join(', ') || 'ninguno'}` : ''}`;
  }

  return {
    nombre,
    id: `pulse:${nombre}`,
    frecuencia: FRECUENCIA,
    canales: CANALES,
    // Frames recorded so far: a mark to measure from.
    marca: () => bytes / 4 / CANALES,
    muestras,
    // The frames from `desde` (a mark) on (with a reference, without the server's breaks).
    desde: (marca) => recorte(marca),
    // The server's breaks taken out by the last `desde` or check of `esperar`: where each began in
    // what is left, in seconds, and how long it was.
    get quitados() { return quitados; },
    // Waits until condicion(muestras from `desde`) is true (checked every 50 ms) and resolves with
    // its value; rejects after `plazo` ms with what was recorded and `detalle()` (for example the
    // end of the program's standard error).
    async esperar(condicion, { plazo = 20000, desde = 0, detalle } = {}) {
      const fin = Date.now() + plazo;
      for (;;) {
        const valor = condicion(recorte(desde));
        if (valor) return valor;
        if (Date.now() > fin) {
          throw new Error(`${nombre}: la condición no se cumplió en ${plazo} ms: ${condicion.toString().slice(0, 200)}\n`
            + `${resumen(desde)}${detalle ? `\n${detalle()}` : ''}`);
        }
        await new Promise((r) => setTimeout(r, 50));
      }
    },
    async quitar() {
      grabador.kill();
      await pactl('unload-module', modulo).catch(() => {});
    },
  };
}

// A reference stream: a steady 1 kHz tone played by the server's own player (`pacat`, fed by sox,
// with a shorter buffer than the program's outputs) on a null sink of its own, recorded like any
// other. It sounds once this resolves; `quitar` ends it.
export async function crearReferencia(nombre) {
  const sumidero = await crearSumidero(nombre);
  const tocar = spawn('sh', ['-c', `exec sox -q -n -t raw -r ${FRECUENCIA} -e signed -b 16 -c ${CANALES} - synth 7200 sine 1000 vol 0.3`
    + ` | exec pacat --raw --format=s16le --rate=${FRECUENCIA} --channels=${CANALES} --latency-msec=10`
    + ` --client-name=corvalo-referencia --device=${nombre}`], { env: entornoPulse(), stdio: 'ignore', detached: true });
  const parar = () => { try { process.kill(-tocar.pid, 'SIGKILL'); } catch { /* ended */ } };
  process.once('exit', parar);
  try {
    await sumidero.esperar((m) => tramosDeSonido(m).length > 0, { plazo: 15000 });
  } catch (error) {
    parar();
    await sumidero.quitar();
    throw new Error(`la referencia no suena: ${error.message}`);
  }
  return {
    sumidero,
    async quitar() {
      parar();
      process.removeListener('exit', parar);
      await sumidero.quitar();
    },
  };
}

// Runs of at least `minimo` frames from frame `desde` to `hasta` where every sample is at or
// below −60 dB: the test tones never stay that low for more than a frame at a zero crossing.
function silencios(m, desde, hasta, minimo) {
  const r = [];
  let racha = 0;
  for (let c = desde; c <= hasta; c += 1) {
    let mudo = c < hasta;
    for (let k = 0; mudo && k < CANALES; k += 1) mudo = Math.abs(m[c * CANALES + k]) <= 0.001;
    if (mudo) racha += 1;
    else {
      if (racha >= minimo) r.push({ desde: c - racha, cuadros: racha });
      racha = 0;
    }
  }
  return r;
}

// First and last sounding frame (above −40 dB), or null.
function extension(m) {
  const sonoro = (c) => {
    for (let k = 0; k < CANALES; k += 1) if (Math.abs(m[c * CANALES + k]) >= 0.01) return true;
    return false;
  };
  const frames = Math.floor(m.length / CANALES);
  let a = 0;
  while (a < frames && !sonoro(a)) a += 1;
  if (a === frames) return null;
  let b = frames;
  while (!sonoro(b - 1)) b -= 1;
  return { inicio: a, fin: b };
}

// `m` without each silence inside its sound that the reference recording `r` also has at the
// same instant (within 30 ms, and ours no more than 30 ms longer than the reference's): the
// server's, not the program's. `desfase` is frame 0 of `m` as a frame of `r`. Any other silence
// stays. Returns the samples and what was taken out (where it began in what is left, in seconds).
export function quitarCortesDelServidor(m, r, desfase, tasa = FRECUENCIA) {
  const e = extension(m);
  const er = extension(r);
  if (!e || !er) return { muestras: m, quitados: [] };
  const margen = 0.030 * tasa;
  // Only the part of the reference that lies beside our sound.
  const suyos = silencios(r, Math.max(er.inicio, Math.floor(desfase + e.inicio - margen)),
    Math.min(er.fin, Math.ceil(desfase + e.fin + margen)), 3);
  if (suyos.length === 0) return { muestras: m, quitados: [] };
  const quitar = silencios(m, e.inicio, e.fin, 8).filter((h) => {
    const a = h.desde + desfase;
    const b = a + h.cuadros;
    return suyos.some((s) => s.desde + s.cuadros + margen >= a && s.desde - margen <= b && h.cuadros <= s.cuadros + margen);
  });
  if (quitar.length === 0) return { muestras: m, quitados: [] };
  const quitadas = quitar.reduce((n, h) => n + h.cuadros, 0);
  const salida = new Float32Array(m.length - quitadas * CANALES);
  const quitados = [];
  let leido = 0;
  let escrito = 0;
  for (const h of quitar) {
    salida.set(m.subarray(leido * CANALES, h.desde * CANALES), escrito * CANALES);
    escrito += h.desde - leido;
    quitados.push({ inicio: escrito / tasa, segundos: h.cuadros / tasa });
    leido = h.desde + h.cuadros;
  }
  salida.set(m.subarray(leido * CANALES), escrito * CANALES);
  return { muestras: salida, quitados };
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
