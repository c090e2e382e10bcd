// Sound on MASTER for the browser tests of the equaliser, the processor and the meters: tones
// encoded at test time, played on MASTER through the page's own bridge (the same runner the page
// talks to), and a recorded sink to measure what MASTER plays.
//
//   await crearTono(path.join(dir, 'tono.wav'), { hz: 1000, amplitud: 0.25 });
//   const s = await sumideroMaster(entorno, 'prueba_eq');     // own null sink, recorded
//   await reproducirEnMaster(pagina, ruta, s.id);
//   const db = await nivelEstable(s, 1000);                   // dBFS of 1 kHz, once it is steady
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { crearSumidero, nivelFrecuenciaDb } from '../../../tests/ui/sonido.mjs';

const ejecutar = promisify(execFile);

// A stereo sine (or silence with hz 0) as 16-bit WAV at 48 kHz; `segundos` long enough for a test.
export async function crearTono(ruta, { hz = 1000, amplitud = 0.25, segundos = 40, tasa = 48000 } = {}) {
  const sintesis = hz > 0 ? ['synth', String(segundos), 'sine', String(hz), 'vol', String(amplitud)]
    : ['trim', '0', String(segundos)];
  await ejecutar('sox', ['-n', '-r', String(tasa), '-c', '2', '-b', '16', ruta, ...sintesis], { timeout: 60000 });
  return ruta;
}

// A null sink of the test's own on the test server's private audio server, recorded from now on.
export async function sumideroMaster(entorno, nombre) {
  if (!entorno.servidor.pulseServer) throw new Error('el servidor de prueba no tiene servidor de audio');
  process.env.PULSE_SERVER = entorno.servidor.pulseServer;
  return crearSumidero(nombre);
}

// Loads and plays a file on MASTER at full volume through the page's bridge.
export function reproducirEnMaster(pagina, ruta, dispositivoId, volumen = 1) {
  return pagina.evaluate(
    ([r, d, v]) => window.__CORVALO__.invocar('audio_cargar_reproducir', {
      reproductor: 'master', ruta: r, dispositivoId: d, volumen: v,
    }),
    [ruta, dispositivoId, volumen],
  );
}

export function detenerMaster(pagina) {
  return pagina.evaluate(() => window.__CORVALO__.invocar('audio_detener', { reproductor: 'master' }).catch(() => null));
}

export function ordenMaster(pagina, comando, args = {}) {
  return pagina.evaluate(([c, a]) => window.__CORVALO__.invocar(c, { reproductor: 'master', ...a }), [comando, args]);
}

const VENTANA_S = 0.1;

// The level of `hz` in the last 100 ms recorded (1 kHz and its like fit a whole number of cycles).
export function nivelReciente(sumidero, hz) {
  const m = sumidero.muestras();
  const cuadros = Math.round(VENTANA_S * sumidero.frecuencia);
  if (m.length < cuadros * sumidero.canales) return -Infinity;
  return nivelFrecuenciaDb(m.subarray(m.length - cuadros * sumidero.canales), hz, sumidero.frecuencia, sumidero.canales);
}

// Waits until the level of `hz` is steady (three windows 100 ms apart within 0.1 dB) and, when
// `cerca` is given, within `tolerancia` dB of it; resolves with that level. Rejects after `plazo`
// with the last levels seen.
export async function nivelEstable(sumidero, hz, { cerca, tolerancia = 0.3, plazo = 15000 } = {}) {
  const fin = Date.now() + plazo;
  const vistos = [];
  for (;;) {
    vistos.push(nivelReciente(sumidero, hz));
    const ultimos = vistos.slice(-3);
    const estable = ultimos.length === 3 && ultimos.every(Number.isFinite)
      && Math.max(...ultimos) - Math.min(...ultimos) < 0.1;
    const promedio = ultimos.reduce((a, b) => a + b, 0) / ultimos.length;
    if (estable && (cerca === undefined || Math.abs(promedio - cerca) <= tolerancia)) return promedio;
    if (Date.now() > fin) {
      throw new Error(`${hz} Hz en ${sumidero.nombre}: sin nivel estable${cerca === undefined ? '' : ` cerca de ${cerca.toFixed(2)} dB`}; últimos: ${vistos.slice(-6).map((v) => v.toFixed(2)).join(', ')}`);
    }
    await new Promise((r) => setTimeout(r, 100));
  }
}
