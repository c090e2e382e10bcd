// The configuration dialog and the output device selects.
// PENDIENTE: interface only; the bodies land with their issue.
import { abrirDialogo, cerrarDialogo, conectarCierreDialogo } from './dialogos.js';
export function abrirConfiguracion() {
  llenarControlesConfig();
  abrirDialogo(document.getElementById('configModal'));
}
export function cerrarConfiguracion() {
  cerrarDialogo(document.getElementById('configModal'));
}
export function llenarControlesConfig() {}
export function detectarSalidas() {}
export function mostrarEstadoSalidas() {}
export function anunciarSalidaElegida() {}
export function conectarConfiguracion() {
  document.getElementById('btnConfig').addEventListener('click', abrirConfiguracion);
  conectarCierreDialogo(document.getElementById('configModal'), cerrarConfiguracion);
}
export function conectarDispositivos() {}
