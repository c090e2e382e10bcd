// The MASTER processor dialog, its record and the rack buttons.
// PENDIENTE: interface only; the bodies land with their issue.
import { abrirDialogo, cerrarDialogo, conectarCierreDialogo } from './dialogos.js';
export function restaurarDsp() {}
export function guardarDsp() {}
export function actualizarRack() {}
export function enviarDsp() {}
export function construirProcesador() {}
export function abrirProcesador() {
  construirProcesador();
  abrirDialogo(document.getElementById('dspModal'));
}
export function cerrarProcesador() {
  cerrarDialogo(document.getElementById('dspModal'));
}
export function conectarProcesador() {
  const botones = [document.getElementById('btnAudioProcessor'), ...document.querySelectorAll('.rack-button[data-procesador]')];
  for (const boton of botones) boton.addEventListener('click', abrirProcesador);
  conectarCierreDialogo(document.getElementById('dspModal'), cerrarProcesador);
}
