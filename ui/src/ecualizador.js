// The MASTER equaliser dialog and its record.
// PENDIENTE: interface only; the bodies land with their issue.
import { abrirDialogo, cerrarDialogo, conectarCierreDialogo } from './dialogos.js';
export function etiquetaFrecuencia() {}
export function sanearEq() {}
export function guardarEq() {}
export function enviarEq() {}
export function construirEcualizador() {}
export function abrirEcualizador() {
  construirEcualizador();
  abrirDialogo(document.getElementById('eqModal'));
}
export function cerrarEcualizador() {
  cerrarDialogo(document.getElementById('eqModal'));
}
export function conectarEcualizador() {
  document.getElementById('btnEqMaster').addEventListener('click', abrirEcualizador);
  conectarCierreDialogo(document.getElementById('eqModal'), cerrarEcualizador);
}
