// Records what a sink of the private test audio server plays (its monitor source) from a Node test,
// and measures it: the stretches of sound with their frequency, and the level over time.
//
//   const g = await grabarSumidero(servidor.pulseServer, 'corvalo_prueba_s16', 44100);
//   ... play ...
//   await g.esperar((m) => tramos(m).length >= 3, 20000);
//   const t = tramos(g.muestras());   // [{inicio, fin, hz}] in seconds of the recording
//   await g.detener();
import { spawn } from 'node:child_process';

const VENTANA_S = 0.01;

// Starts parec on the sink's monitor at the sink's own rate (another rate could switch an idle
// sink's rate), mono float; resolves once the first samples have arrived.
export async function grabarSumidero(pulseServer, sumidero, frecuencia) {
  if (!pulseServer) throw new Error('sin servidor de audio de prueba');
  const proceso = spawn('parec', [
    '-d', `${sumidero}.monitor`, '--raw', '--format=float32le', `--rate=${frecuencia}`, '--channels=1',
    '--latency-msec=10', '--client-name=corvalo-prueba-grabacion',
  ], { env: { ...process.env, PULSE_SERVER: pulseServer }, stdio: ['ignore', 'pipe', 'pipe'] });
  const partes = [];
  let bytes = 0;
  let errores = '';
  let terminado = false;
  proceso.stderr.setEncoding('utf8');
  proceso.stderr.on('data', (texto) => { errores += texto; });
  const fin = new Promise((resolver) => proceso.once('exit', () => { terminado = true; resolver(); }));
  proceso.stdout.on('data', (parte) => { partes.push(parte); bytes += parte.length; });

  const muestras = () => {
    const todo = Buffer.concat(partes);
    const n = Math.floor(todo.length / 4);
    const copia = new Float32Array(n);
    for (let i = 0; i < n; i += 1) copia[i] = todo.readFloatLE(i * 4);
    return copia;
  };

  const grabacion = {
    frecuencia,
    muestras,
    segundos: () => bytes / 4 / frecuencia,
    // Waits until `condicion(muestras)` holds, checking every 100 ms; fails at the deadline.
    async esperar(condicion, plazoMs, que = 'la condición') {
      const limite = Date.now() + plazoMs;
      for (;;) {
        if (condicion(muestras(), frecuencia)) return;
        if (terminado) throw new Error(`la grabación terminó: ${errores}`);
        if (Date.now() > limite) throw new Error(`no se cumplió ${que} en ${plazoMs} ms`);
        await new Promise((resolver) => setTimeout(resolver, 100));
      }
    },
    async detener() {
      if (!terminado) proceso.kill('SIGTERM');
      await fin;
      return muestras();
    },
  };
  await grabacion.esperar(() => bytes >= 4 * Math.round(frecuencia * 0.05), 10000, 'las primeras muestras');
  return grabacion;
}

// Level in dB (RMS) and frequency (from zero crossings) of each 10 ms window.
export function ventanas(muestras, frecuencia) {
  const largo = Math.round(frecuencia * VENTANA_S);
  const resultado = [];
  for (let inicio = 0; inicio + largo <= muestras.length; inicio += largo) {
    let suma = 0;
    let cruces = 0;
    for (let i = inicio; i < inicio + largo; i += 1) {
      suma += muestras[i] * muestras[i];
      if (i > inicio && (muestras[i - 1] < 0) !== (muestras[i] < 0)) cruces += 1;
    }
    const rms = Math.sqrt(suma / largo);
    resultado.push({ t: inicio / frecuencia, db: rms > 0 ? 20 * Math.log10(rms) : -200, hz: cruces / 2 / VENTANA_S });
  }
  return resultado;
}

// Stretches of sound above `umbralDb`, each with start and end in seconds and its median frequency.
// Gaps shorter than `huecoMinimoS` do not split a stretch.
export function tramos(muestras, frecuencia, { umbralDb = -40, huecoMinimoS = 0.05, largoMinimoS = 0.05 } = {}) {
  const lista = [];
  let actual = null;
  for (const v of ventanas(muestras, frecuencia)) {
    if (v.db > umbralDb) {
      if (actual && v.t - actual.fin <= huecoMinimoS) {
        actual.fin = v.t + VENTANA_S;
        actual.hz.push(v.hz);
      } else {
        actual = { inicio: v.t, fin: v.t + VENTANA_S, hz: [v.hz] };
        lista.push(actual);
      }
    }
  }
  return lista
    .filter((t) => t.fin - t.inicio >= largoMinimoS)
    .map((t) => {
      const orden = [...t.hz].sort((a, b) => a - b);
      return { inicio: t.inicio, fin: t.fin, hz: orden[Math.floor(orden.length / 2)] };
    });
}

// The level in dB of the window at second `t` of the recording.
export function nivelEn(muestras, frecuencia, t) {
  const v = ventanas(muestras, frecuencia);
  return v[Math.min(v.length - 1, Math.max(0, Math.floor(t / VENTANA_S)))]?.db ?? -200;
}
