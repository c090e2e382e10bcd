// The MASTER and CUE transport: loads, play/pause, seek, volume, the status poll, the automatic advance and the fade-out.
// PENDIENTE: interface only; the bodies land with their issue.
export function reproducirEntradaLive() {}
export function cargarEnMaster() {}
export function centrarFilaActual() {}
export function esperarYAvanzar() {}
export function desvanecerMaster() {}
export function consultarReproductores() {}
export function previsualizarEnCue() {}
export function detenerCue() {}
export function marcarFilaSonando() {}
export function marcarFilaElegida() {}
export function conectarTransporteCue() {}
export function conectarTransporteMaster() {}
export function conectarVolumenMaster() {}
